// What the files of the PSEdit module share: the checks every operator makes, the operand
// helpers and the operators of each file, which psedit_module.cpp lists in its one table.
#pragma once

#include "editor/editor.h"
#include "kernel/operands.h"

namespace psedit {

// nowindow unless there is a current view (with a buffer).
PSNameId NeedView();
// nobuffer unless there is a current buffer.
PSNameId NeedBuffer();
// nobuffer, or protectedbuffer when the current buffer is read-only.
PSNameId NeedWritableBuffer();

// An integer operand taken as a column: its 16-bit value.
inline int32_t Column(int32_t n) {
    return int16_t(ps::integer(n));
}
// Pops n operands and pushes a position; the pushes stay within the loop's reserve.
inline void ReplaceWithPosition(int32_t n, int32_t line, int32_t column) {
    ps::pop(n);
    ps::push(PS_makeint(line));
    ps::push(PS_makeint(column));
}
// A string in VM holding a copy of the bytes; null type when VM is exhausted.
PSObject CopiedString(const void *bytes, int32_t length);
// A string or unicodestring over a native table (which lives as long as the process).
PSObject TableString(int type, void *table, int32_t length);
// Whether a buffer or view is still alive (a procedure may have killed it).
bool BufferAlive(const EditBuffer *buffer);

using Handler = PSNameId(int code, ps::OperatorCall &call);

// psedit_views.cpp: views, cursor and regions, windows.
Handler GetPosition, SetPosition, GetRegion, SetRegion, GetXRegion, GetViewSize, GetWindowSize,
    GetCursorChars, SetCursorChars, AlignCursor, CurrentScrollMargins, SetScrollMargins, AttachView,
    DetachView, ForAllViews, ViewDict, SelectView, GetWindowPosition, SetWindowPosition, ShowView,
    UpdateView, RedrawWindow;
// psedit_buffers.cpp: lines and positions, undo, buffers and files.
Handler BufferLength, LineValue, SetLineValue, Line, Shift, Dist, SearchLine, ComputeLine,
    ComputeLineCol, GroupUndo, Undo, UndoStatus, LoadBuffer, SyncBufferFileInfo, BufferFileInfo,
    ReloadBuffer, SaveBuffer, CurrentBufferName, RenameBuffer, BufferDict, BufferFlags,
    SetBufferFlags, CurrentBufferMargin, SetBufferMargin, ForAllBuffers, KillBuffer,
    CurrentBufferDefaults, SetBufferDefaults, ExitServer;
// psedit_text.cpp: searching, editing, the character tables and the TeX structure.
Handler BufferSearch, SearchText, Insert, Delete, InsertFile, CopyToFile, InsertSplitToken,
    CopyToClipboard, InsertClipboard, ClipboardStatus, ClipboardMappings, CharacterTable,
    DefaultCodePage, SearchTeXGroup, CheckTeXGroups, ScanTabular, ScanTabularColSpec, SkipArgument,
    SkipOptionalArgument, ScanCommand, CheckCommand;
// psedit_spelling.cpp: the tables of the lexer and the speller, spelling and parsing.
Handler ResetSpellCache, SetSpellDict, CurrentTable, SetTable, SetHighlightDict, SetSpellParams,
    CheckWord, CorrectionForAll, LookupWordOperator, ParseTeXLine, ParsedWordOperator;
// psedit_display.cpp: colours, the display font and the line-break marks.
Handler SetHighlightColor, CurrentHighlightColor, ChooseDisplayFont, GetDisplayFont, SetDisplayFont,
    CurrentLineBreakMarks, SetLineBreakMarks, SetSysColorTracking;

} // namespace psedit
