// The editor's state record and its one reset.
#include "editor/editor.h"

#include <memory>

EditorState Editor;

void edit_reset_state() {
    while (BufferList)
        buf_kill(BufferList);
    while (EditView *view = Editor.buffers.free_views) {
        Editor.buffers.free_views = view->next;
        edit_free(view);
    }
    if (Editor.editing.line_buffer) edit_free(Editor.editing.line_buffer);
    Lexer_Free();
    // The frees come first because this drops the pointers; the object keeps its address, so
    // references into it, such as the lexer's, stay bound.
    std::destroy_at(&Editor);
    std::construct_at(&Editor);
}
