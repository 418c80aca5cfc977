// PSEdit: the editor's operators for PostScript. The editor has no commands of its own; key
// bindings, menus and editing commands are procedures of the start-up files that work on the
// current buffer and view through these operators. This file holds the module's one table, its
// start and its dispatch; the operators live in the psedit_*.cpp files by concern.
#include "editor/psedit_internal.h"

#include <cstring>
#include <memory>

namespace {

using namespace psedit;

// Codes without an operator.
PSNameId Unregistered(int, ps::OperatorCall &) {
    return PSErr.unregistered;
}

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
static_assert(kPSEditOperatorCount == 119);
PS_OPERATOR_TABLES(PSEDIT_OPERATORS, kPSEditOperators, kPSEditHandlers);

// The six integer parameters, registered once for the process.
void RegisterParameters() {
    struct Parameter {
        const char *name;
        int32_t *variable;
    };
    const Parameter parameters[] = {
        {"BackupCopies", &BackupCopies},
        {"SpellTarget", &SpellTarget},
        {"SpellHighlighting", &SpellHighlighting},
        {"SpellMinWordLen", &SpellMinWordLen},
        {"SpellHandleAbbrevs", &SpellHandleAbbrevs},
        {"SpellComments", &SpellComments},
    };
    for (const Parameter &p : parameters)
        if (OptParam_Find(PS_nameid(p.name, kPSNameKeep)) == OptParamCount)
            PS_registeroptint(p.name, p.variable);
}

int PSEdit_Init() {
    EditorState::Module &m = Editor.module;
    std::destroy_at(&m);
    std::construct_at(&m);
    m.viewport_type = PS_nameid("viewporttype", kPSNameKeep);
    m.buffer_type = PS_nameid("buffertype", kPSNameKeep);
    std::memset(EditCategory, kCatOther, sizeof EditCategory);
    for (int c = 'A'; c <= 'Z'; ++c)
        EditCategory[c] = EditCategory[c + 'a' - 'A'] = kCatLetter;
    EditCategory[int(' ')] = EditCategory[int('\t')] = kCatSpace;
    EditCategory[int('\\')] = kCatEscape;
    EditCategory[int('%')] = kCatComment;
    for (int c = 0; c < 256; ++c)
        PasteMapping[c] = CopyMapping[c] = uint16_t(c);
    PasteMapping[256] = CopyMapping[256] = 0;
    for (int c = 0; c < 65536; ++c)
        EditUpperCase[c] = EditLowerCase[c] = uint16_t(c);
    RegisterParameters();
    return 0;
}

PSNameId PSEdit_Dispatch(int code, const PSExecNode *node, const PSObject *op) {
    return ps::dispatch(kPSEditHandlers, code, node, op);
}

// The tables PostScript gave live in VM: what a restore releases is forgotten.
void PSEdit_Restore(int level) {
    EditorState::Module &m = Editor.module;
    for (PSObject *object : {&m.highlight_list, &m.spell_dictionary, &m.syntax_dictionary,
                             &m.accents_dictionary, &m.shortcuts, &m.correction_procedure})
        if (PS_isnewer(object, level)) *object = PS_makeobject(kNullType);
}

} // namespace

PSOperatorModule PSEdit_Module() {
    return {kPSEditOperators, PSEdit_Init, PSEdit_Dispatch, nullptr, PSEdit_Restore, "PSEdit"};
}
