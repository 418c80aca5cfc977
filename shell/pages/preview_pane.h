// The frame's page-view parts: the "Preview" pane with the page view (TeXView), the outline
// tree filled from the outline store, and the page view's share of event dispatch and of the GUI
// operators.
#pragma once

#include <cstdint>

struct EditView;
class MyFrame;
class wxWindow;

// The "Preview" pane with the page view, with a text caret or without one.
void AddPreviewPane(MyFrame &frame, bool caret);
// The outline, the progress dialog of print and export jobs and the print dialog.
void PreviewFrame_Install_Hooks();
// The outline tree filled from the outline store, and the outline hooks of the page view (the
// store, the tree and the pane).
void FillOutlineTree();
void OutlineTree_Install_Hooks();

// The page view, whose caret anchors the pop-up menus of an event without a view.
wxWindow *PreviewCaretWindow(EditView *view);
void SetPreviewEditingMode(bool on);
bool PreviewEditingMode();
// Window messages for the page view: WM_COMMAND 20005 prints the document, 20006 opens the
// printer set-up, 20021 and 20023 scroll it, a posted WM_COMMAND
// is its menu command, posted scroll messages 6 and 7 scroll it (8 ends a scroll).
bool PreviewMessage(bool post, int32_t message, int32_t wparam);
