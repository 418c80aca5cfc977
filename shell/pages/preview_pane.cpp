// The frame's page-view parts.
#include "shell/pages/preview_pane.h"

#include "dvi/view/page_view.h"
#include "dvi/view/texview.h"
#include "platform/wx/print_dialog.h"
#include "shell/frame.h"
#include "shell/status_bar.h"

// Creates the page view as the frame's centre pane and passes commands, scrolling and editing mode
// on to it. AddPreviewPane stores the view in wxTheView, the one piece of state the other
// functions share. They test it for null, so scrolling and editing mode have no effect until the
// pane exists.
void AddPreviewPane(MyFrame &frame, bool caret) {
    auto *view = new TeXView(&frame, caret ? 1 : 0, wxID_ANY, wxDefaultPosition, wxSize(150, 90));
    wxTheView = view;
    frame.Manager().AddPane(view, wxAuiPaneInfo().Name("Preview").CenterPane().PaneBorder(true));
}

void PreviewFrame_Install_Hooks() {
    OutlineTree_Install_Hooks();
    DVI_Set_Progress_Hooks({ProgressStartJob, ProgressUpdate, ProgressFinish, ProgressCancelled});
    platform::install_print_dialog();
}

wxWindow *PreviewCaretWindow(EditView *view) {
    return view ? nullptr : wxTheView;
}

void SetPreviewEditingMode(bool on) {
    if (wxTheView) wxTheView->editable = on;
}

bool PreviewEditingMode() {
    return wxTheView && wxTheView->editable;
}

bool PreviewMessage(bool post, int32_t message, int32_t wparam) {
    constexpr int32_t kCommand = 273, kHScroll = 276, kVScroll = 277;
    if (!post && message == kCommand && wparam == 20005) {
        (void)Print_Document();
    } else if (!post && message == kCommand && wparam == 20006) {
        Printer_Setup();
    } else if (!post && message == kCommand && (wparam == 20021 || wparam == 20023)) {
        if (wxTheView) wxTheView->Scroll(0, wparam == 20021 ? -2 : 2, 0);
    } else if (post && message == kCommand) {
        if (wxTheView) {
            // A posted command is queued, so its handler runs from the event loop after this
            // function has already returned true.
            wxCommandEvent event(wxEVT_MENU, wparam);
            wxTheView->GetEventHandler()->AddPendingEvent(event);
        }
    } else if (post && (message == kHScroll || message == kVScroll) && wparam >= 6 && wparam <= 8) {
        // Code 8 moves nothing but still counts as served; 6 scrolls by -3 and 7 by 3.
        if (wxTheView && wparam != 8)
            wxTheView->Scroll(message == kHScroll, wparam == 6 ? -3 : 3, 0);
    } else {
        return false;
    }
    return true;
}
