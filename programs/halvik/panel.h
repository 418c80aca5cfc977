// The documentation panel: the document tree beside the keyword search (word box, word list,
// locations and the buttons), and the opening of documents.
#pragma once

#include <wx/splitter.h>
#include <wx/treectrl.h>

#include <string>

class QListBox;
class wxButton;
class wxListBox;
class wxSearchCtrl;
class wxCommandEvent;

enum HalvikIds {
    kSplitterId = 6000,
    kTreeId = 6001,
    kWordBoxId = 6004,
    kWordListId = 6005,
    kLocationListId = 6006,
    kGoToId = 6007,
    kInternetId = 6008,
};

class Halvik : public wxSplitterWindow {
  public:
    Halvik(wxWindow *parent, const wxPoint &pos, const wxSize &size);
    ~Halvik() override;

    void Show_Topic(const wxString &word, bool open_single);
    int Parse_Command_Line(const char *text, bool exact);
    int Open_Document(const wxTreeItemId &item, const char *destination);
    int Open_Document_File(const std::string &text, const char *destination);
    void Fill_Tree();

    wxTreeCtrl *tree = nullptr;
    wxSearchCtrl *word_box = nullptr;
    QListBox *word_list = nullptr;
    wxListBox *location_list = nullptr;
    wxButton *go_to = nullptr;

  private:
    void OnTreeActivate(wxTreeEvent &event);
    void OnIndexChanged(wxCommandEvent &event);
    void OnTargetChanged(wxCommandEvent &event);
    void OnTargetActivate(wxCommandEvent &event);
    void OnSearch(wxCommandEvent &event);
    void OnGotoTarget(wxCommandEvent &event);
    void OnSashMOve(wxSplitterEvent &event);
    void Highlight_Document(const std::string &location);
    bool Download(const std::string &name, const std::string &local);
    void Start_Viewer(const std::vector<std::string> &argv);

    wxTreeItemId bold_item_;
    bool downloading_ = false;

    wxDECLARE_EVENT_TABLE();
};

// A bitmap button with the icon of that name when the tree has one, else a text button.
wxWindow *Make_Button(wxWindow *parent, int id, const char *text, const char *icon,
                      const char *tooltip, const wxSize &size);
