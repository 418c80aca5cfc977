// What the files of the PSEdit module share: the checks every operator makes, the operand
// helpers and the operators of each file, which psedit_module.cpp lists in its one table.
#pragma once

#include "editor/editor.h"
#include "kernel/operands.h"

namespace psedit {

// The operators in code order: X(code, name, handler, access); handlers shared by several rows run
// them by the code.
#define PSEDIT_OPERATORS(X)                                                                        \
    X(kGetCursor, "getcursor", GetPosition, Host)                                                  \
    X(kSetCursor, "setcursor", SetPosition, Host)                                                  \
    X(kGetView, "getview", GetPosition, Host)                                                      \
    X(kSetView, "setview", SetPosition, Host)                                                      \
    X(kGetRegionStart, "getregionstart", GetPosition, Host)                                        \
    X(kSetRegionStart, "setregionstart", SetPosition, Host)                                        \
    X(kGetRegionEnd, "getregionend", GetPosition, Host)                                            \
    X(kSetRegionEnd, "setregionend", SetPosition, Host)                                            \
    X(kGetRegion, "getregion", GetRegion, Host)                                                    \
    X(kSetRegion, "setregion", SetRegion, Host)                                                    \
    X(kGetXRegion, "getXregion", GetXRegion, Host)                                                 \
    X(kSetXRegion, "setXregion", SetRegion, Host)                                                  \
    X(kGetViewSize, "getviewsize", GetViewSize, Host)                                              \
    X(kSetViewSize, "setviewsize", Unregistered, Host)                                             \
    X(kGetWindowSize, "getwindowsize", GetWindowSize, Host)                                        \
    X(kBufferLength, "bufferlength", BufferLength, Host)                                           \
    X(kLineLength, "linelength", LineValue, Host)                                                  \
    X(kLineMarker, "linemarker", LineValue, Host)                                                  \
    X(kSetLineMarker, "setlinemarker", SetLineValue, Host)                                         \
    X(kLineWrap, "linewrap", LineValue, Host)                                                      \
    X(kSetLineWrap, "setlinewrap", SetLineValue, Host)                                             \
    X(kShift, "shift", Shift, Host)                                                                \
    X(kDist, "dist", Dist, Host)                                                                   \
    X(kLine, "line", Line, Host)                                                                   \
    X(kBufferSearch, "buffersearch", BufferSearch, Host)                                           \
    X(kSearchLine, "searchline", SearchLine, Host)                                                 \
    X(kComputeLine, "computeline", ComputeLine, Host)                                              \
    X(kComputeLineCol, "computelinecol", ComputeLineCol, Host)                                     \
    X(kSearchText, "searchtext", SearchText, Host)                                                 \
    X(kInsert, "insert", Insert, Host)                                                             \
    X(kDelete, "delete", Delete, Host)                                                             \
    X(kCopyToClipboard, "copytoclipboard", CopyToClipboard, Host)                                  \
    X(kInsertClipboard, "insertclipboard", InsertClipboard, Host)                                  \
    X(kClipboardStatus, "clipboardstatus", ClipboardStatus, Host)                                  \
    X(kClipboardMappings, "clipboardmappings", ClipboardMappings, Host)                            \
    X(kCopyToFile, "copytofile", CopyToFile, Host)                                                 \
    X(kInsertFile, "insertfile", InsertFile, Host)                                                 \
    X(kCopyToTeXInput, "copytoTeXinput", Unregistered, Host)                                       \
    X(kGetCursorChars, "getcursor+", GetCursorChars, Host)                                         \
    X(kSetCursorChars, "setcursor+", SetCursorChars, Host)                                         \
    X(kShiftChars, "shift+", Shift, Host)                                                          \
    X(kUcCode, "uccode", CharacterTable, Host)                                                     \
    X(kLcCode, "lccode", CharacterTable, Host)                                                     \
    X(kCatCode, "catcode", CharacterTable, Host)                                                   \
    X(kDisplayMapping, "displaymapping", CharacterTable, Host)                                     \
    X(kUcCodeWide, "uccode+", CharacterTable, Host)                                                \
    X(kUcCodeSpelling, "uccode-", CharacterTable, Host)                                            \
    X(kLcCodeWide, "lccode+", CharacterTable, Host)                                                \
    X(kLcCodeSpelling, "lccode-", CharacterTable, Host)                                            \
    X(kCatCodeWide, "catcode+", CharacterTable, Host)                                              \
    X(kCatCodeSpelling, "catcode-", CharacterTable, Host)                                          \
    X(kLoadBuffer, "loadbuffer", LoadBuffer, Host)                                                 \
    X(kSyncBufferFileInfo, "syncbufferfileinfo", SyncBufferFileInfo, Host)                         \
    X(kBufferFileInfo, "bufferfileinfo", BufferFileInfo, Host)                                     \
    X(kReloadBuffer, "reloadbuffer", ReloadBuffer, Host)                                           \
    X(kSaveBuffer, "savebuffer", SaveBuffer, Host)                                                 \
    X(kCurrentBuffer, "currentbuffer", CurrentBufferName, Host)                                    \
    X(kRenameBuffer, "renamebuffer", RenameBuffer, Host)                                           \
    X(kBufferDict, "bufferdict", BufferDict, Host)                                                 \
    X(kBufferFlags, "bufferflags", BufferFlags, Host)                                              \
    X(kSetBufferFlags, "setbufferflags", SetBufferFlags, Host)                                     \
    X(kCurrentBufferMargin, "currentbuffermargin", CurrentBufferMargin, Host)                      \
    X(kSetBufferMargin, "setbuffermargin", SetBufferMargin, Host)                                  \
    X(kForAllBuffers, "forallbuffers", ForAllBuffers, Host)                                        \
    X(kKillBuffer, "killbuffer", KillBuffer, Host)                                                 \
    X(kAttachView, "attachview", AttachView, Host)                                                 \
    X(kDetachView, "detachview", DetachView, Host)                                                 \
    X(kForAllViews, "forallviews", ForAllViews, Host)                                              \
    X(kViewDict, "viewdict", ViewDict, Host)                                                       \
    X(kSelectView, "selectview", SelectView, Host)                                                 \
    X(kGetWindowPosition, "getwindowposition", GetWindowPosition, Host)                            \
    X(kSetWindowPosition, "setwindowposition", SetWindowPosition, Host)                            \
    X(kShowView, "showview", ShowView, Host)                                                       \
    X(kUpdateView, "updateview", UpdateView, Host)                                                 \
    X(kRedrawWindow, "redrawwindow", RedrawWindow, Host)                                           \
    X(kSetHlColor, "sethlcolor", SetHighlightColor, Host)                                          \
    X(kCurrentHlColor, "currenthlcolor", CurrentHighlightColor, Doc)                               \
    X(kSetHilightDict, "sethilightdict", SetHighlightDict, Host)                                   \
    X(kExitServer, "exitserver", ExitServer, Host)                                                 \
    X(kChooseDisplayFont, "choosedisplayfont", ChooseDisplayFont, Host)                            \
    X(kGetDisplayFont, "getdisplayfont", GetDisplayFont, Doc)                                      \
    X(kSetDisplayFont, "setdisplayfont", SetDisplayFont, Host)                                     \
    X(kGroupUndo, "groupundo", GroupUndo, Host)                                                    \
    X(kUndo, "undo", Undo, Host)                                                                   \
    X(kRedo, "redo", Undo, Host)                                                                   \
    X(kUndoStatus, "undostatus", UndoStatus, Host)                                                 \
    X(kResetSpellCache, "resetspellcache", ResetSpellCache, Host)                                  \
    X(kSetSpellDict, "setspelldict", SetSpellDict, Host)                                           \
    X(kCurrentSpellDict, "currentspelldict", CurrentTable, Host)                                   \
    X(kSetSyntaxDict, "setsyntaxdict", SetTable, Host)                                             \
    X(kCurrentSyntaxDict, "currentsyntaxdict", CurrentTable, Host)                                 \
    X(kSetAccentsDict, "setaccentsdict", SetTable, Host)                                           \
    X(kCurrentAccentsDict, "currentaccentsdict", CurrentTable, Host)                               \
    X(kSetShortcuts, "setshortcuts", SetTable, Host)                                               \
    X(kCurrentShortcuts, "currentshortcuts", CurrentTable, Host)                                   \
    X(kSetSpellParams, "setspellparams", SetSpellParams, Host)                                     \
    X(kCheckWord, "checkword", CheckWord, Doc)                                                     \
    X(kCorrectionForAll, "correctionforall", CorrectionForAll, Doc)                                \
    X(kLookupWord, "WinEdtDIC.LookupWord", LookupWordOperator, Doc)                                \
    X(kParseTeXLine, "Parse-TeXLine", ParseTeXLine, Host)                                          \
    X(kParsedWord, "ParsedWord", ParsedWordOperator, Host)                                         \
    X(kAlignCursor, "aligncursor", AlignCursor, Host)                                              \
    X(kCurrentScrollMargins, "currentscrollmargins", CurrentScrollMargins, Doc)                    \
    X(kSetScrollMargins, "setscrollmargins", SetScrollMargins, Host)                               \
    X(kCurrentBufferDefaults, "currentbufferdefaults", CurrentBufferDefaults, Doc)                 \
    X(kSetBufferDefaults, "setbufferdefaults", SetBufferDefaults, Host)                            \
    X(kCurrentLineBreakMarks, "currentlinebreakmarks", CurrentLineBreakMarks, Doc)                 \
    X(kSetLineBreakMarks, "setlinebreakmarks", SetLineBreakMarks, Host)                            \
    X(kSetSysColorTracking, "setsyscolortracking", SetSysColorTracking, Host)                      \
    X(kSearchTeXGroup, "searchTeXgroup", SearchTeXGroup, Host)                                     \
    X(kCheckTeXGroups, "checkTeXgroups", CheckTeXGroups, Host)                                     \
    X(kScanLaTeXTabular, "scanLaTeXtabular", ScanTabular, Host)                                    \
    X(kScanLaTeXTabularColSpec, "scanLaTeXtabularcolspec", ScanTabularColSpec, Host)               \
    X(kSkipTeXArgument, "skipTeXargument", SkipArgument, Host)                                     \
    X(kSkipTeXOptArg, "skipTeXoptarg", SkipOptionalArgument, Host)                                 \
    X(kScanTeXCommand, "scanTeXcommand", ScanCommand, Host)                                        \
    X(kCheckTeXCommand, "checkTeXcommand", CheckCommand, Host)                                     \
    X(kInsplitok, "insplitok", InsertSplitToken, Host)                                             \
    X(kDefaultCodePage, "defaultcodepage", DefaultCodePage, Doc)

enum PSEditCode : int { PSEDIT_OPERATORS(PS_OPERATOR_CODE) kPSEditOperatorCount };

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
