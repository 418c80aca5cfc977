// The main frame's services to the editor, through the hooks the frame installs. Without a
// frame (the editor's own tools) a view's window is a TeXEdit in a plain frame of its own,
// titled with the buffer's name (no window at all in a program without the toolkit); closing
// it frees the view, and the exit request closes the top window.
#include "editor/editor_internal.h"
#include "editor/texedit.h"

#include <wx/app.h>
#include <wx/frame.h>

namespace {

constexpr int kFirstSourceFlag = 20, kEndFlags = 40;
constexpr int kPageWidth = 640, kPageHeight = 480;

int PlainAttach(EditView *view, int, int, int, int, int flag) {
    if (flag < 10) {
        ShowMessageBox("Unsupported AttachWindow(flag < 10, ....) under Velora/WX", "Velora", 0, 0,
                       kIconError);
        return 0;
    }
    if (flag < kFirstSourceFlag) {
        ShowMessageBox("Unsupported AttachWindow(flag < 20, ....) under Velora/WX", "Velora", 0, 0,
                       kIconError);
        return 0;
    }
    if (flag >= kEndFlags) {
        ShowMessageBox("Invalid AttachWindow(flag >= 40, ....) under Velora/WX", "Velora", 0, 0,
                       kIconError);
        return 1;
    }
    if (!wxTheApp || !view) return 1;
    const char *name = view->buffer && view->buffer->name ? view->buffer->name : "";
    auto *frame = new wxFrame(nullptr, wxID_ANY, wxString::From8BitData(name));
    auto *window = new TeXEdit(frame, view, wxID_ANY, wxDefaultPosition, wxDefaultSize, nullptr);
    frame->SetClientSize(kPageWidth, kPageHeight);
    frame->Show();
    window->SetFocus();
    return 1;
}

void PlainDetach(EditView *view) {
    TeXEdit *window = View_Window(view);
    if (!window) {
        view_free(view);
        return;
    }
    // The view goes now; the frame goes when the toolkit is idle.
    window->m_view = nullptr;
    view->window = nullptr;
    view_free(view);
    if (wxWindow *frame = window->GetParent())
        frame->Destroy();
    else
        window->Destroy();
}

void PlainExit() {
    edit_message("INFO: ", "ExitEditor ...", 2);
    if (wxTheApp && wxTheApp->GetTopWindow()) wxTheApp->GetTopWindow()->Close();
    edit_message("INFO: ", "after wxTheApp->getTopWindow()->Close(); ...", 2);
}

FrameServiceHooks FrameServices = {PlainAttach, PlainDetach, PlainExit};

} // namespace

void SetFrameServiceHooks(const FrameServiceHooks &hooks) {
    FrameServices.attach = hooks.attach ? hooks.attach : PlainAttach;
    FrameServices.detach = hooks.detach ? hooks.detach : PlainDetach;
    FrameServices.exit = hooks.exit ? hooks.exit : PlainExit;
}

int AttachWindow(EditView *view, int p1, int p2, int p3, int p4, int flag) {
    return FrameServices.attach(view, p1, p2, p3, p4, flag);
}

void DetachWindow(EditView *view) {
    FrameServices.detach(view);
}

void ExitEditor() {
    FrameServices.exit();
}
