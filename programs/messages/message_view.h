// The message view: the shared message ring, newest at the bottom in the colour of its kind,
// read afresh at every paint and polled every 10 ms.
#pragma once

#include "platform/wx/text_lines.h"
#include "tansyl/tansyl.h"

#include <wx/timer.h>

class TDSView : public TextLinesView {
  public:
    TDSView(wxWindow *parent, wxWindowID id);
    ~TDSView() override;

    void LoadConfig();
    void SaveConfig();
    // The scroll bars for the messages held now, the newest at the bottom.
    void ScrollToNewest(bool repaint);

  private:
    void OnTimer(wxTimerEvent &event);
    void OnPaint(wxPaintEvent &event);
    void OnKeyDown(wxKeyEvent &event);
    void OnMouse(wxMouseEvent &event);
    void OnCopy(wxCommandEvent &event);
    void OnSaveAs(wxCommandEvent &event);
    void OnAbout(wxCommandEvent &event);
    void OnProperties(wxCommandEvent &event);

    wxTimer timer;
    TNSMessageCounters *counters;
    int32_t lastAdded = 0, lastHeld = 0;
    int shownMessages = 0; // the count the scroll bars were set for
};
