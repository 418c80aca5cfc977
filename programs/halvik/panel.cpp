// The documentation panel: building it, its handlers, listing a word's locations, requests
// from outside, and the document tree.
#include "programs/halvik/panel.h"

#include "programs/halvik/model.h"
#include "programs/halvik/qlistbox.h"
#include "tansyl/tansyl.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/config.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/srchctrl.h>
#include <wx/stattext.h>

#include <cstring>
#include <strings.h>

// clang-format off
wxBEGIN_EVENT_TABLE(Halvik, wxSplitterWindow)
    EVT_TREE_ITEM_ACTIVATED(kTreeId, Halvik::OnTreeActivate)
    EVT_LISTBOX(kWordListId, Halvik::OnIndexChanged)
    EVT_LISTBOX(kLocationListId, Halvik::OnTargetChanged)
    EVT_LISTBOX_DCLICK(kLocationListId, Halvik::OnTargetActivate)
    EVT_TEXT(kWordBoxId, Halvik::OnSearch)
    EVT_BUTTON(kGoToId, Halvik::OnGotoTarget)
    EVT_SPLITTER_SASH_POS_CHANGED(kSplitterId, Halvik::OnSashMOve)
wxEND_EVENT_TABLE();
// clang-format on

namespace {

constexpr int kDefaultSash = 300;
constexpr int kMinimumPane = 20;
constexpr int kBorder = 12;
constexpr int kWordListIndent = 44;
constexpr const char *kSplitterKey = "/MainFrame/Splitter";
constexpr const char *kNoSelection = "no selection in index";
constexpr size_t kMaxHighlightText = 511;

void Log(const char *text, const char *second, int kind) {
    LogMessageKind(text, second, kind);
}

std::string Utf8(const wxString &text) {
    return text.utf8_string();
}

bool EndsWithBmp(const std::string &path) {
    return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".bmp") == 0;
}

// The level caches of Tree_AddPath: the level-1 and level-2 items made last.
struct LevelCache {
    std::string text;
    wxTreeItemId item;
};
LevelCache Level1, Level2;

wxTreeItemId Tree_AddPath(wxTreeCtrl *tree, const std::string &title, const wxTreeItemId &root,
                          wxTreeItemId parent, int record) {
    std::string rest = title;
    for (size_t cut; (cut = rest.find('>')) != std::string::npos;) {
        const std::string level = rest.substr(0, cut);
        rest.erase(0, cut + 1);
        wxTreeItemId reused;
        if (parent == root) {
            if (Level1.item.IsOk() && strcasecmp(level.c_str(), Level1.text.c_str()) == 0)
                reused = Level1.item;
        } else if (Level1.item.IsOk() && parent == Level1.item) {
            if (Level2.item.IsOk() && strcasecmp(level.c_str(), Level2.text.c_str()) == 0)
                reused = Level2.item;
        } else {
            wxTreeItemIdValue cookie;
            for (wxTreeItemId child = tree->GetFirstChild(parent, cookie); child.IsOk();
                 child = tree->GetNextChild(parent, cookie))
                if (strcasecmp(Utf8(tree->GetItemText(child)).c_str(), level.c_str()) == 0) {
                    reused = child;
                    break;
                }
        }
        if (!reused.IsOk()) {
            reused = tree->AppendItem(parent, wxString::FromUTF8(level));
            if (parent == root) {
                Level1 = {level, reused};
                Level2 = {};
            } else if (Level1.item.IsOk() && parent == Level1.item) {
                Level2 = {level, reused};
            }
        }
        parent = reused;
    }
    wxTreeItemId leaf = tree->AppendItem(parent, wxString::FromUTF8(rest));
    if (parent == root) {
        Level1 = {rest, leaf};
        Level2 = {};
    } else if (Level1.item.IsOk() && parent == Level1.item) {
        Level2 = {rest, leaf};
    }
    (void)record;
    return leaf;
}

} // namespace

wxWindow *Make_Button(wxWindow *parent, int id, const char *text, const char *icon,
                      const char *tooltip, const wxSize &size) {
    wxWindow *button = nullptr;
    if (const char *found = TNSearch("Icon", icon)) {
        wxImage image;
        if (image.LoadFile(wxString::FromUTF8(found))) {
            if (EndsWithBmp(found)) image.SetMaskColour(192, 192, 192);
            button = new wxBitmapButton(parent, id, wxBitmap(image), wxDefaultPosition, size);
        }
    }
    if (!button) button = new wxButton(parent, id, wxString::FromUTF8(text));
    if (*tooltip) button->SetToolTip(wxString::FromUTF8(tooltip));
    return button;
}

Halvik::Halvik(wxWindow *parent, const wxPoint &pos, const wxSize &size)
    : wxSplitterWindow(parent, kSplitterId, pos, size, wxSP_3D | wxSP_LIVE_UPDATE, "splitter") {
    const int sash = int(wxConfigBase::Get()->ReadLong(kSplitterKey, kDefaultSash));
    tree = new wxTreeCtrl(this, kTreeId, wxDefaultPosition, wxSize(100, 100),
                          wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxBORDER_STATIC |
                              wxCLIP_CHILDREN);
    tree->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_MENU));

    auto *pane = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                             wxBORDER_STATIC | wxTAB_TRAVERSAL);
    auto *column = new wxBoxSizer(wxVERTICAL);
    auto *heading = new wxStaticText(pane, wxID_ANY, "Index of (La)TeX Commands and Environments",
                                     wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    heading->SetFont(heading->GetFont().Bold());
    heading->SetForegroundColour(wxColour(0, 0, 100));
    column->Add(heading, 0, wxEXPAND | wxALL, 0);
    column->Add(new wxStaticText(pane, wxID_ANY, "Type a &Word, or select one from the list."), 0,
                wxEXPAND | wxLEFT, kBorder);
    word_box = new wxSearchCtrl(pane, kWordBoxId, wxEmptyString);
    column->Add(word_box, 0, wxEXPAND | wxALL, kBorder);
    auto *words = new wxBoxSizer(wxHORIZONTAL);
    word_list = new QListBox(pane, kWordListId, wxDefaultPosition, wxDefaultSize);
    words->Add(word_list, 1, wxEXPAND | wxLEFT, kWordListIndent);
    column->Add(words, 1, wxEXPAND | wxRIGHT, kBorder);
    column->Add(new wxStaticText(pane, wxID_ANY, "Then select a Location from the list."), 0,
                wxEXPAND | wxLEFT, kBorder);
    location_list = new wxListBox(pane, kLocationListId, wxDefaultPosition, wxDefaultSize, 0,
                                  nullptr, wxLB_SINGLE | wxLB_ALWAYS_SB);
    column->Add(location_list, 1, wxEXPAND | wxALL, kBorder);

    auto *buttons = new wxBoxSizer(wxHORIZONTAL);
    go_to = new wxButton(pane, kGoToId, "&Go To");
    go_to->SetToolTip("Go to the selected destination");
    const int side = go_to->GetBestSize().GetHeight();
    const wxSize square(side, side);
    struct ButtonSpec {
        int id;
        const char *text, *icon, *tooltip;
    };
    for (const ButtonSpec &spec :
         {ButtonSpec{wxID_HELP, "&Help", "help-contents", "Help on using the program"},
          ButtonSpec{kInternetId, "&Internet", "internet-web-browser",
                     "Go to internet based document collection."},
          ButtonSpec{wxID_ABOUT, "&About", "help-about", "About Halvik"}})
        buttons->Add(Make_Button(pane, spec.id, spec.text, spec.icon, spec.tooltip, square), 0,
                     wxALIGN_CENTER_VERTICAL);
    buttons->AddStretchSpacer(1);
    buttons->Add(go_to, 0, wxALIGN_CENTER_VERTICAL);
    column->Add(buttons, 0, wxEXPAND | wxALIGN_RIGHT | wxALL, kBorder);
    pane->SetSizerAndFit(column);

    SplitVertically(tree, pane, sash);
    SetMinimumPaneSize(kMinimumPane);
    go_to->Disable();
}

Halvik::~Halvik() {
    wxConfigBase::Get()->Write(kSplitterKey, long(GetSashPosition()));
}

void Halvik::Fill_Tree() {
    tree->Freeze();
    Level1 = {};
    Level2 = {};
    tree->DeleteAllItems();
    bold_item_ = wxTreeItemId();
    std::vector<DocumentRecord> &records = Catalogue();
    for (DocumentRecord &record : records)
        record.tree_item = nullptr;
    for (size_t i = 0; i < records.size(); ++i) {
        wxTreeItemId root = tree->GetRootItem();
        if (!root.IsOk()) root = tree->AddRoot(wxEmptyString);
        records[i].tree_item = Tree_AddPath(tree, records[i].title, root, root, int(i)).GetID();
    }
    tree->Thaw();
}

void Halvik::OnTreeActivate(wxTreeEvent &event) {
    Log("INFO: Halvik::OnTreeActivate ", "", 3);
    if (event.GetItem().IsOk())
        Open_Document(event.GetItem(), nullptr);
    else
        Log("ERROR: Halvik::OnTreeActivate ", "invalid wxTreeItemId", 5);
}

void Halvik::OnIndexChanged(wxCommandEvent &) {
    const int selected = word_list->GetSelection();
    if (selected == wxNOT_FOUND) {
        Log("WARNING: Halvik::OnIndexChanged ", kNoSelection, 4);
        return;
    }
    const wxString word = word_list->GetString(selected);
    Log("INFO: Halvik::OnIndexChanged to ", Utf8(word).c_str(), 3);
    Show_Topic(word, false);
}

void Halvik::OnSearch(wxCommandEvent &) {
    const wxString text = word_box->GetValue();
    Log("INFO: Halvik::OnSearch of ", Utf8(text).c_str(), 3);
    if (text.empty()) return;
    const int n = word_list->FindPrefix(text, false);
    if (n < 0) return;
    word_list->SetSelection(n);
    Show_Topic(word_list->GetString(n), false);
}

void Halvik::OnTargetChanged(wxCommandEvent &) {
    Log("INFO: Halvik::OnTargetChanged ", "", 3);
    const int selected = location_list->GetSelection();
    go_to->Enable(selected != wxNOT_FOUND);
    if (selected != wxNOT_FOUND) Highlight_Document(Utf8(location_list->GetString(selected)));
}

void Halvik::OnTargetActivate(wxCommandEvent &) {
    Log("INFO: Halvik::OnTargetActivate ", "", 3);
    const int selected = location_list->GetSelection();
    if (selected == wxNOT_FOUND)
        Log("WARNING: Halvik::OnTargetActivate ", kNoSelection, 4);
    else
        Open_Document_File(Utf8(location_list->GetString(selected)), nullptr);
}

void Halvik::OnGotoTarget(wxCommandEvent &) {
    const int selected = location_list->GetSelection();
    if (selected == wxNOT_FOUND) {
        Log("WARNING: Halvik::OnGotoTarget ", kNoSelection, 4);
        return;
    }
    const std::string location = Utf8(location_list->GetString(selected));
    Log("INFO: Halvik::OnGotoTarget ", location.c_str(), 3);
    Open_Document_File(location, nullptr);
}

void Halvik::OnSashMOve(wxSplitterEvent &event) {
    wxSize first = GetWindow1() ? GetWindow1()->GetSize() : wxSize(0, 0);
    wxSize second = GetWindow2() ? GetWindow2()->GetSize() : wxSize(0, 0);
    char text[96];
    snprintf(text, sizeof text, "sash pos=%d, w1=%dx%d, w2=%dx%d", event.GetSashPosition(), first.x,
             first.y, second.x, second.y);
    Log("INFO: Halvik::OnSashMOve ", text, 3);
    event.Skip();
}

void Halvik::Show_Topic(const wxString &word, bool open_single) {
    const std::string text = Utf8(word);
    Log("INFO: Halvik::Show_Topic ", text.c_str(), 3);
    location_list->Clear();
    go_to->Disable();
    if (bold_item_.IsOk()) tree->SetItemBold(bold_item_, false);
    bold_item_ = wxTreeItemId();
    const std::vector<DocumentRecord> &records = Catalogue();
    if (KeywordEntry *keyword = Keyword_Find(text)) {
        int count = 0;
        for (KeywordTarget *target = keyword->targets; target; target = target->next, ++count)
            location_list->Append(
                wxString::FromUTF8(records[target->document].path + "#" + target->destination));
        if (count) location_list->SetSelection(0);
        if (open_single && count == 1)
            Open_Document_File(records[keyword->targets->document].path,
                               keyword->targets->destination);
    }
    if (!WordIndex_IsOpen()) return;
    if (uint32_t offset = WordIndex_Find(text)) {
        std::vector<std::string> locations;
        WordIndex_References(offset, text, &locations);
        for (const std::string &location : locations)
            location_list->Append(wxString::FromUTF8(location));
    }
}

void Halvik::Highlight_Document(const std::string &location) {
    if (location.size() > kMaxHighlightText) return;
    const std::string path = location.substr(0, location.find('#'));
    for (const DocumentRecord &record : Catalogue()) {
        if (strcasecmp(record.path.c_str(), path.c_str()) != 0) continue;
        if (!record.tree_item) return;
        const wxTreeItemId item(record.tree_item);
        tree->SelectItem(item);
        if (bold_item_.IsOk()) tree->SetItemBold(bold_item_, false);
        tree->SetItemBold(item, true);
        bold_item_ = item;
        return;
    }
}

int Halvik::Parse_Command_Line(const char *command, bool exact) {
    if (Halvik_Settings().trace) LogMessage("Received Command: ", command ? command : "");
    if (!command || !*command) return 1;
    std::string text = command;
    if (text[0] == '?') text.erase(0, 1);
    LogMessage("Search Keyword: ", text.c_str());
    if (!text.empty() && text[0] == '#') text.erase(0, 1);
    if (!text.empty() && text[0] == '.') {
        if (KeywordEntry *keyword = Keyword_Find(text)) {
            KeywordTarget *oldest = keyword->targets;
            while (oldest->next)
                oldest = oldest->next;
            Open_Document_File(Catalogue()[oldest->document].path, oldest->destination);
            return 1;
        }
    }
    wxString word = wxString::FromUTF8(text);
    word_box->SetValue(word);
    const int n = word_list->FindPrefix(word, exact);
    if (n >= 0) {
        word_list->SetSelection(n);
        word = word_list->GetString(n);
    }
    Show_Topic(word, true);
    return 1;
}
