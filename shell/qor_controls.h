// The controls a script host's templates add: a static text that shows a copy of the bytes given
// to it, and the message indicator button.
#pragma once

#include "shell/qor_button.h"

#include <wx/stattext.h>
#include <wx/timer.h>

#include <cstddef>

// "QOR:Static": bytes that begin with FE FF or FF FE are UTF-16 of that order after the mark
// (a last odd byte is no part of it), other bytes 8-bit text.
class QORStatic : public wxStaticText {
  public:
    QORStatic(wxWindow *parent, wxWindowID id, const wxPoint &position, const wxSize &size);
    void SetBytes(const unsigned char *bytes, size_t count);
};

// "QOR:Alarm": a button whose face follows the message ring every 300 ms: "Messages/Errors"
// blinking with "Messages/Normal" while errors are counted, else "Messages/Warnings" while
// warnings are, else "Messages/Normal". Its creation counts the ring afresh.
class QORAlarm : public QORButton {
  public:
    QORAlarm(wxWindow *parent, wxWindowID id, const wxPoint &position, const wxSize &size);

  private:
    void OnTimer(wxTimerEvent &event);
    wxTimer timer_;
    bool blink_ = false;
};
