// What the files of the PSEdit module share: the checks every operator makes, the operand
// helpers and the operators of each file, which psedit_module.cpp lists in its one table.
#pragma once

#include "editor/editor.h"
#include "kernel/operands.h"

namespace psedit {

// The operators in code order: X(code, name, handler); handlers shared by several rows run
// them by the code.
#define PSEDIT_OPERATORS(X)                                                                        \
    X(kGetCursor, "getcursor", GetPosition)                                                        \
    X(kSetCursor, "setcursor", SetPosition)                                                        \
    X(kGetView, "getview", GetPosition)                                                            \
    X(kSetView, "setview", SetPosition)                                                            \
    X(kGetRegionStart, "getregionstart", GetPosition)                                              \
    X(kSetRegionStart, "setregionstart", SetPosition)                                              \
    X(kGetRegionEnd, "getregionend", GetPosition)                                                  \
    X(kSetRegionEnd, "setregionend", SetPosition)                                                  \
    X(kGetRegion, "getregion", GetRegion)                                                          \
    X(kSetRegion, "setregion", SetRegion)                                                          \
    X(kGetXRegion, "getXregion", GetXRegion)                                                       \
    X(kSetXRegion, "setXregion", SetRegion)                                                        \
    X(kGetViewSize, "getviewsize", GetViewSize)                                                    \
    X(kSetViewSize, "setviewsize", Unregistered)                                                   \
    X(kGetWindowSize, "getwindowsize", GetWindowSize)                                              \
    X(kBufferLength, "bufferlength", BufferLength)                                                 \
    X(kLineLength, "linelength", LineValue)                                                        \
    X(kLineMarker, "linemarker", LineValue)                                                        \
    X(kSetLineMarker, "setlinemarker", SetLineValue)                                               \
    X(kLineWrap, "linewrap", LineValue)                                                            \
    X(kSetLineWrap, "setlinewrap", SetLineValue)                                                   \
    X(kShift, "shift", Shift)                                                                      \
    X(kDist, "dist", Dist)                                                                         \
    X(kLine, "line", Line)                                                                         \
    X(kBufferSearch, "buffersearch", BufferSearch)                                                 \
    X(kSearchLine, "searchline", SearchLine)                                                       \
    X(kComputeLine, "computeline", ComputeLine)                                                    \
    X(kComputeLineCol, "computelinecol", ComputeLineCol)                                           \
    X(kSearchText, "searchtext", SearchText)                                                       \
    X(kInsert, "insert", Insert)                                                                   \
    X(kDelete, "delete", Delete)                                                                   \
    X(kCopyToClipboard, "copytoclipboard", CopyToClipboard)                                        \
    X(kInsertClipboard, "insertclipboard", InsertClipboard)                                        \
    X(kClipboardStatus, "clipboardstatus", ClipboardStatus)                                        \
    X(kClipboardMappings, "clipboardmappings", ClipboardMappings)                                  \
    X(kCopyToFile, "copytofile", CopyToFile)                                                       \
    X(kInsertFile, "insertfile", InsertFile)                                                       \
    X(kCopyToTeXInput, "copytoTeXinput", Unregistered)                                             \
    X(kGetCursorChars, "getcursor+", GetCursorChars)                                               \
    X(kSetCursorChars, "setcursor+", SetCursorChars)                                               \
    X(kShiftChars, "shift+", Shift)                                                                \
    X(kUcCode, "uccode", CharacterTable)                                                           \
    X(kLcCode, "lccode", CharacterTable)                                                           \
    X(kCatCode, "catcode", CharacterTable)                                                         \
    X(kDisplayMapping, "displaymapping", CharacterTable)                                           \
    X(kUcCodeWide, "uccode+", CharacterTable)                                                      \
    X(kUcCodeSpelling, "uccode-", CharacterTable)                                                  \
    X(kLcCodeWide, "lccode+", CharacterTable)                                                      \
    X(kLcCodeSpelling, "lccode-", CharacterTable)                                                  \
    X(kCatCodeWide, "catcode+", CharacterTable)                                                    \
    X(kCatCodeSpelling, "catcode-", CharacterTable)                                                \
    X(kLoadBuffer, "loadbuffer", LoadBuffer)                                                       \
    X(kSyncBufferFileInfo, "syncbufferfileinfo", SyncBufferFileInfo)                               \
    X(kBufferFileInfo, "bufferfileinfo", BufferFileInfo)                                           \
    X(kReloadBuffer, "reloadbuffer", ReloadBuffer)                                                 \
    X(kSaveBuffer, "savebuffer", SaveBuffer)                                                       \
    X(kCurrentBuffer, "currentbuffer", CurrentBufferName)                                          \
    X(kRenameBuffer, "renamebuffer", RenameBuffer)                                                 \
    X(kBufferDict, "bufferdict", BufferDict)                                                       \
    X(kBufferFlags, "bufferflags", BufferFlags)                                                    \
    X(kSetBufferFlags, "setbufferflags", SetBufferFlags)                                           \
    X(kCurrentBufferMargin, "currentbuffermargin", CurrentBufferMargin)                            \
    X(kSetBufferMargin, "setbuffermargin", SetBufferMargin)                                        \
    X(kForAllBuffers, "forallbuffers", ForAllBuffers)                                              \
    X(kKillBuffer, "killbuffer", KillBuffer)                                                       \
    X(kAttachView, "attachview", AttachView)                                                       \
    X(kDetachView, "detachview", DetachView)                                                       \
    X(kForAllViews, "forallviews", ForAllViews)                                                    \
    X(kViewDict, "viewdict", ViewDict)                                                             \
    X(kSelectView, "selectview", SelectView)                                                       \
    X(kGetWindowPosition, "getwindowposition", GetWindowPosition)                                  \
    X(kSetWindowPosition, "setwindowposition", SetWindowPosition)                                  \
    X(kShowView, "showview", ShowView)                                                             \
    X(kUpdateView, "updateview", UpdateView)                                                       \
    X(kRedrawWindow, "redrawwindow", RedrawWindow)                                                 \
    X(kSetHlColor, "sethlcolor", SetHighlightColor)                                                \
    X(kCurrentHlColor, "currenthlcolor", CurrentHighlightColor)                                    \
    X(kSetHilightDict, "sethilightdict", SetHighlightDict)                                         \
    X(kExitServer, "exitserver", ExitServer)                                                       \
    X(kChooseDisplayFont, "choosedisplayfont", ChooseDisplayFont)                                  \
    X(kGetDisplayFont, "getdisplayfont", GetDisplayFont)                                           \
    X(kSetDisplayFont, "setdisplayfont", SetDisplayFont)                                           \
    X(kGroupUndo, "groupundo", GroupUndo)                                                          \
    X(kUndo, "undo", Undo)                                                                         \
    X(kRedo, "redo", Undo)                                                                         \
    X(kUndoStatus, "undostatus", UndoStatus)                                                       \
    X(kResetSpellCache, "resetspellcache", ResetSpellCache)                                        \
    X(kSetSpellDict, "setspelldict", SetSpellDict)                                                 \
    X(kCurrentSpellDict, "currentspelldict", CurrentTable)                                         \
    X(kSetSyntaxDict, "setsyntaxdict", SetTable)                                                   \
    X(kCurrentSyntaxDict, "currentsyntaxdict", CurrentTable)                                       \
    X(kSetAccentsDict, "setaccentsdict", SetTable)                                                 \
    X(kCurrentAccentsDict, "currentaccentsdict", CurrentTable)                                     \
    X(kSetShortcuts, "setshortcuts", SetTable)                                                     \
    X(kCurrentShortcuts, "currentshortcuts", CurrentTable)                                         \
    X(kSetSpellParams, "setspellparams", SetSpellParams)                                           \
    X(kCheckWord, "checkword", CheckWord)                                                          \
    X(kCorrectionForAll, "correctionforall", CorrectionForAll)                                     \
    X(kLookupWord, "WinEdtDIC.LookupWord", LookupWordOperator)                                     \
    X(kParseTeXLine, "Parse-TeXLine", ParseTeXLine)                                                \
    X(kParsedWord, "ParsedWord", ParsedWordOperator)                                               \
    X(kAlignCursor, "aligncursor", AlignCursor)                                                    \
    X(kCurrentScrollMargins, "currentscrollmargins", CurrentScrollMargins)                         \
    X(kSetScrollMargins, "setscrollmargins", SetScrollMargins)                                     \
    X(kCurrentBufferDefaults, "currentbufferdefaults", CurrentBufferDefaults)                      \
    X(kSetBufferDefaults, "setbufferdefaults", SetBufferDefaults)                                  \
    X(kCurrentLineBreakMarks, "currentlinebreakmarks", CurrentLineBreakMarks)                      \
    X(kSetLineBreakMarks, "setlinebreakmarks", SetLineBreakMarks)                                  \
    X(kSetSysColorTracking, "setsyscolortracking", SetSysColorTracking)                            \
    X(kSearchTeXGroup, "searchTeXgroup", SearchTeXGroup)                                           \
    X(kCheckTeXGroups, "checkTeXgroups", CheckTeXGroups)                                           \
    X(kScanLaTeXTabular, "scanLaTeXtabular", ScanTabular)                                          \
    X(kScanLaTeXTabularColSpec, "scanLaTeXtabularcolspec", ScanTabularColSpec)                     \
    X(kSkipTeXArgument, "skipTeXargument", SkipArgument)                                           \
    X(kSkipTeXOptArg, "skipTeXoptarg", SkipOptionalArgument)                                       \
    X(kScanTeXCommand, "scanTeXcommand", ScanCommand)                                              \
    X(kCheckTeXCommand, "checkTeXcommand", CheckCommand)                                           \
    X(kInsplitok, "insplitok", InsertSplitToken)                                                   \
    X(kDefaultCodePage, "defaultcodepage", DefaultCodePage)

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
