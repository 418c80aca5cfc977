// QListBox: the virtual list of every word of the word index.
#pragma once

#include "programs/halvik/model.h"

#include <wx/vlbox.h>

class QListBox : public wxVListBox {
  public:
    QListBox() { Init(); }
    QListBox(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size) {
        Init();
        Create(parent, id, pos, size);
    }
    void Init();
    bool Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size);
    int Fill_WordIndex();
    int FindPrefix(const wxString &text, bool exact) const;
    virtual wxString GetString(int n) const;
    int TeX_Commands() const { return list_.tex_commands; }
    int LaTeX_Environments() const { return list_.latex_environments; }

  protected:
    void OnDrawItem(wxDC &dc, const wxRect &rect, size_t n) const override;
    wxCoord OnMeasureItem(size_t n) const override;

  private:
    int row_height_ = 12;
    WordList list_;

    wxDECLARE_DYNAMIC_CLASS(QListBox);
    wxDECLARE_EVENT_TABLE();
};
