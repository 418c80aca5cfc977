// The pane "Outline": the document outline of the page view's document as a tree, filled from
// the writer's outline store; and the outline hooks through which the page view reaches both.
#include "dvi/view/page_view.h"
#include "kernel/log.h"
#include "shell/frame.h"
#include "shell/pages/preview_pane.h"
#include "writer/writer.h"

#include <wx/treectrl.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int kBigEndianTitleMax = 256; // units

// The destination an item leads to.
class MyTreeItemData : public wxTreeItemData {
  public:
    explicit MyTreeItemData(const wxString &destination) : destination(destination) {}
    wxString destination;
};

// UTF-16 little-endian after FF FE, big-endian after FE FF, else 8-bit text ending at a 0.
wxString TitleText(const unsigned char *title, int32_t length) {
    if (length >= 2 && title[0] == 0xFF && title[1] == 0xFE) {
        wxString text;
        for (int32_t i = 2; i + 1 < length; i += 2) {
            wchar_t unit = wchar_t(title[i] | title[i + 1] << 8);
            if (!unit) break;
            text += unit;
        }
        return text;
    }
    if (length >= 2 && title[0] == 0xFE && title[1] == 0xFF) {
        wxString text;
        int32_t units = std::min(length / 2 - 1, int32_t(kBigEndianTitleMax));
        for (int32_t i = 0; i < units; ++i)
            text += wchar_t(title[2 + 2 * i] << 8 | title[3 + 2 * i]);
        return text;
    }
    std::string bytes(reinterpret_cast<const char *>(title), size_t(length));
    bytes.resize(strnlen(bytes.c_str(), bytes.size()));
    wxString text(bytes.c_str(), wxConvLocal);
    return text.empty() && !bytes.empty() ? wxString::From8BitData(bytes.c_str()) : text;
}

// The items by level, each below the last item of the level above it.
struct Filling {
    wxTreeCtrl *tree;
    std::vector<wxTreeItemId> parents; // parents[l]: where items of level l go
};

int AddItem(int32_t level, const unsigned char *title, int32_t length, const char *destination,
            void *data) {
    Filling &f = *static_cast<Filling *>(data);
    if (level < 0 || size_t(level) >= f.parents.size()) return 0;
    wxTreeItemId item = f.tree->AppendItem(f.parents[size_t(level)], TitleText(title, length), -1,
                                           -1, new MyTreeItemData(wxString(destination)));
    f.parents.resize(size_t(level) + 1);
    if (item.IsOk()) f.parents.push_back(item);
    return 0;
}

} // namespace

void FillOutlineTree() {
    if (!wxTheOutline) return;
    wxWindow *focus = wxWindow::FindFocus();
    wxTheOutline->Freeze();
    wxTheOutline->DeleteAllItems();
    wxTreeItemId root = wxTheOutline->GetRootItem();
    if (!root.IsOk()) root = wxTheOutline->AddRoot("Root");
    Filling filling = {wxTheOutline, {root}};
    Outline_Walk(AddItem, &filling);
    wxTheOutline->ExpandAll();
    wxTheOutline->Thaw();
    if (focus && wxWindow::FindFocus() != focus) focus->SetFocus();
}

void MyFrame::OnTreeActivate(wxTreeEvent &event) {
    LogMessageKind("INFO: MyFrame::OnTreeActivate ", "", 3);
    wxTreeItemId item = event.GetItem();
    if (!item.IsOk()) {
        LogMessageKind("ERROR: MyFrame::OnTreeActivate ", "invalid wxTreeItemId", 5);
        return;
    }
    auto *data =
        wxTheOutline ? static_cast<MyTreeItemData *>(wxTheOutline->GetItemData(item)) : nullptr;
    if (!data) {
        LogMessageKind("ERROR: MyFrame::OnTreeActivate ", "can't retrieve item data", 5);
        return;
    }
    std::string destination(data->destination.mb_str(wxConvLibc));
    LogMessageKind("INFO: MyFrame::OnTreeActivate Dest = ", destination.c_str(), 3);
    Goto_Label(destination.c_str());
}

void OutlineTree_Install_Hooks() {
    if (wxTheOutline && wxTheFrame)
        wxTheOutline->Bind(wxEVT_TREE_ITEM_ACTIVATED, &MyFrame::OnTreeActivate, wxTheFrame);
    // A document opening shows the pane and leaves the focus where it was.
    SetOutlineHooks({Outline_Reset, Outline_Walk, FillOutlineTree, ShowOutline, [] {
                         if (wxTheFrame)
                             wxTheFrame->CallAfter([] {
                                 if (wxTheOutline) wxTheFrame->ShowPane("Outline", true);
                             });
                     }});
}
