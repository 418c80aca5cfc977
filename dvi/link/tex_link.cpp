// The typesetting link: the PSTeX operators that load the engine, start it on a main file,
// continue and restart it, tell it which source lines an edit invalidated, and keep the
// engine document's page index in step with the engine's DVI buffer.
#include "dvi/link/tex_link.h"
#include "dvi/document/dvi_state.h"
#include "dvi/link/pstex_operators.h"
#include "editor/editor.h"
#include "kernel/operands.h"
#include "platform/text_format.h"
#include "tansyl/tansyl.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Runs a TeX engine loaded as a library from PostScript operators and keeps the shown document in
// step with what it typesets. Operators and plain functions share one record, TeXLink. A run sets
// the busy flag, calls the engine with a pause condition and returns; Sync_DVI then copies the
// engine buffer's page index into the engine document, and the view hooks repaint. Edits go the
// other way: a buffer's first modified line, perhaps held for a while, reaches the engine through
// InvalidateBuffer. The engine must be loaded and its callbacks installed before any run, and
// engineDocument set before any sync.
TeXLinkState TeXLink;

namespace {

constexpr int kStatusTextMax = 64;
constexpr int kPauseStart = -1, kPauseLimit = -1000000;
constexpr char kTeXingText[] = "TeXing", kDrawingText[] = "Drawing";

// These names are references into TeXLink, not copies, so writing through one changes the shared
// record.
constexpr auto &ControlTexts = TeXLink.controlTexts;
constexpr auto &HeldChange = TeXLink.held;
constexpr int32_t &SyncedOutOfDate = TeXLink.syncedOutOfDate;
constexpr TeXLinkViewHooks &View = TeXLink.view;
constexpr auto &PageOffsets = TeXLink.pageOffsets;
constexpr auto &PageColorStacks = TeXLink.pageColorStacks;
constexpr auto &PageBackgrounds = TeXLink.pageBackgrounds;

// A call of the engine, with TeXLink.busy set around it for the cancel window.
template <class Call> int Busy(Call call) {
    // Both fields are atomic because the cancel window's thread reads them while this thread is
    // inside the engine. Relaxed order is enough as long as no other data is passed along with
    // them.
    TeXLink.busyMs.store(0, std::memory_order_relaxed);
    TeXLink.busy.store(1, std::memory_order_relaxed);
    int result = call();
    TeXLink.busyMs.store(0, std::memory_order_relaxed);
    TeXLink.busy.store(0, std::memory_order_relaxed);
    return result;
}

// Shows "TeXing" in the page field while the engine runs, and the text before it afterwards.
class TeXingStatus {
  public:
    // The text is copied because setting the field may overwrite the string that pageField points
    // at. At most 63 characters survive the copy.
    TeXingStatus() {
        snprintf(kept_, sizeof kept_, "%s", View.pageField ? View.pageField() : "");
        if (View.setPageField) View.setPageField(kTeXingText);
    }
    // Restores the field at the end of the scope, which is why callers open a block that closes
    // before they sync and repaint.
    ~TeXingStatus() {
        if (View.setPageField) View.setPageField(kept_);
    }

  private:
    char kept_[kStatusTextMax];
};

// A returnAfterMs of 0 is used for runs that aren't time slices; Continue_TeX_Behind is the caller
// that passes a real limit.
TeXPauseCondition Pause(int32_t target, int32_t returnAfterMs = 0) {
    return TeXPauseCondition{kPauseStart, returnAfterMs, 0, target, kPauseLimit};
}

// Drops the engine's result: callers judge progress from the buffer and the page count afterwards.
void Continue(int32_t page, int32_t returnAfterMs) {
    TeXPauseCondition pause = Pause(page, returnAfterMs);
    Busy([&] { return TEX_CALL(ContinueTeX, &pause); });
}

// A string operand's text; rangecheck when it has max characters or more.
PSNameId Text(int32_t n, int max, std::string *text) {
    const PSObject &object = ps::operand(n);
    // Leaves room for a closing 0 in the fixed arrays: with max 32, 31 characters pass and 32 are
    // refused.
    if (object.length >= max) return PSErr.rangecheck;
    // Copies by length, as a PostScript string has no closing 0.
    text->assign(reinterpret_cast<const char *>(object.value.string), object.length);
    return 0;
}

// Call it after Sync_DVI, which sets totalPages. With 12 pages still complete, indexes 0 to 11
// stand and the view is told of a change from 12 on.
void RefreshAfterSync(const char *reason) {
    if (Dvi.kept.current && View.pagesChanged)
        View.pagesChanged(reason, Dvi.kept.current->totalPages);
    if (View.updatePreview) View.updatePreview();
}

// name tex.processor -: loads the installation's engine library, which only its name
// (kTeXEngineLibrary) asks for; once loaded it stays, as the engine may be running.
PSNameId Processor(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType})) return error;
    std::string name;
    if (PSNameId error = Text(0, kTeXProcessorPathMax, &name)) return error;
    // The load is tried only for the right name and only while no engine is ready, so repeating
    // the operator just pops its operand. On failure the operand stays on the stack.
    if (name != kTeXEngineLibrary || (!TeXLink.engineReady && !Load_TeX_Engine())) {
        LogMessage("ERROR: Can't load Ostrex DLL: ", name.c_str());
        return PSErr.undefinedfilename;
    }
    // Callbacks go in before engineReady is set, since that flag is what lets the other operators
    // call the engine.
    if (!TeXLink.engineReady) Install_TeX_Callbacks();
    TeXLink.engineReady = 1;
    ps::pop(1);
    return 0;
}

// unregistered, logged, while no engine is loaded.
PSNameId NeedEngine() {
    if (TeXLink.engineReady) return 0;
    LogMessage("ERROR: ", "The TeX engine is not loaded (tex.processor)");
    return PSErr.unregistered;
}

// file tcx fmt tex.start bool
PSNameId Start(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType, kStringType, kStringType})) return error;
    // Operand 0 is the top of the stack, so the strings are read in reverse: format, then tcx,
    // then file. Nothing is popped until all three and the engine have been checked.
    std::string format, tcx, file;
    if (PSNameId error = Text(0, kTeXNameMax, &format)) return error;
    if (PSNameId error = Text(1, kTeXNameMax, &tcx)) return error;
    if (PSNameId error = Text(2, kMainSourcePathMax, &file)) return error;
    if (PSNameId error = NeedEngine()) return error;
    ps::pop(3);
    snprintf(TeXLink.mainSourcePath, sizeof TeXLink.mainSourcePath, "%s", file.c_str());
    std::string label;
    // A label may follow the path: "paper.tex#intro" opens paper.tex and looks for intro. The path
    // is cut at the first '#'.
    if (char *hash = strchr(TeXLink.mainSourcePath, '#')) {
        label = hash + 1;
        *hash = 0;
    }
    DviDocument *before = Dvi.kept.current;
    DviDocument *document = DVI_Open_Document(TeXLink.mainSourcePath, Dvi.kept.current, 1);
    if (!document) {
        // The engine is not started and the current document stays as it was.
        ps::push(PS_makebool(false));
        return 0;
    }
    if (View.savePosition) View.savePosition();
    Dvi.kept.current = document;
    // Must be set before the sync below, because Sync_DVI ignores any document but this one.
    TeXLink.engineDocument = document;
    if (View.showDocument) View.showDocument(document);
    if (!label.empty()) {
        DviSearch search = {label.c_str(), int32_t(label.size()), 0, 0, -1, 0, 0, 0, nullptr};
        // The search comes before the engine starts, so it sees only pages the document already
        // has.
        if (DVI_Search_Label(document, &search, 0)) {
            if (View.jumpTo) View.jumpTo(search.page, 0);
        } else {
            LogMessage("ERROR: Can't find hyper label: ", label.c_str());
            if (View.newPage) View.newPage("tex.start");
        }
    } else if (document != before && View.jumpTo) {
        View.jumpTo(document->currentPage, 0);
    }
    // Pushed before the engine runs: true means the document was opened, not that typesetting
    // succeeded. The engine's result is only logged.
    ps::push(PS_makebool(true));

    std::string path = TeXLink.mainSourcePath;
    for (char &c : path)
        if (c == '\\') c = '/';
    // "work/paper.tex" gives the folder "work/" and the name "paper.tex"; a path without a slash
    // gives an empty folder.
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    snprintf(TeXLink.workDir, sizeof TeXLink.workDir, "%s", folder.c_str());
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::vector<std::string> words = {"tex.exe",        "-progname=" + format,
                                      "-fmt=" + format, "-int=scrollmode",
                                      "-ipc",           "-srcinfo=14"};
    if (!tcx.empty()) words.push_back("-tcx=" + tcx);
    words.push_back(path); // with its folder, where the engine finds the files it reads itself
    // The pointers lead into the strings of words, so nothing may be added to words once they are
    // taken. The closing null is not counted: without a tcx name the engine gets 7 arguments, with
    // one 8.
    std::vector<char *> arguments;
    for (std::string &word : words)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);

    LogMessage("Starting TeX: ", name.c_str());
    TeXLink.sourceView = CurrentView;
    int result;
    {
        TeXingStatus status;
        TeXPauseCondition pause = Pause(0);
        result =
            Busy([&] { return TEX_CALL(StartTeX, int(words.size()), arguments.data(), &pause); });
    }
    Sync_DVI(document, 0);
    // Page 0 is given because a new run replaces every page.
    if (View.pagesChanged) View.pagesChanged("RestartTeX", 0);
    if (View.updatePreview) View.updatePreview();
    LogFormat("TeX pausing condition: ", "%d", result);
    if (View.engineStarted) View.engineStarted();
    return 0;
}

// Only records the request, so asking again before Restart_TeX_Engine clears it adds no second
// restart.
PSNameId Restart(int, ps::OperatorCall &) {
    TeXLink.restartRequest = 1;
    return 0;
}

// page tex.continue lastpage
PSNameId Continue(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    if (PSNameId error = NeedEngine()) return error;
    if (!Dvi.kept.current) return PSErr.nobuffer;
    TeXPauseCondition pause = Pause(ps::integer(0));
    {
        TeXingStatus status;
        LogMessage("INFO: ", "Before Continue TeX");
        Busy([&] { return TEX_CALL(ContinueTeX, &pause); });
        LogMessage("INFO: ", "After Continue TeX");
    }
    Sync_DVI(Dvi.kept.current, 0);
    LogMessage("INFO: ", "After Sync_DVI");
    // Page indexes start at 0, so 5 pages leave 4 on the stack, and a document without pages
    // leaves -1.
    ps::replace(1, PS_makeint(Dvi.kept.current->totalPages - 1));
    return 0;
}

// name tex.setuptcx bool
PSNameId SetupTcx(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType})) return error;
    if (PSNameId error = NeedEngine()) return error;
    std::string name;
    if (PSNameId error = Text(0, kTeXNameMax, &name)) return error;
    // An empty name is passed as null. Sync and repaint follow only when the engine reports a
    // change.
    int changed = TEX_CALL(Setup_TCX, name.empty() ? nullptr : name.c_str());
    if (changed) {
        Sync_DVI(Dvi.kept.current, 0);
        RefreshAfterSync("SetupTCX");
    }
    ps::replace(1, PS_makebool(changed != 0));
    return 0;
}

// Reaches the engine only if the buffer has a modified or held line; InvalidateBuffer returns
// early otherwise.
PSNameId Touch(int, ps::OperatorCall &) {
    if (!CurrentBuffer) return PSErr.nobuffer;
    InvalidateBuffer(CurrentBuffer);
    return 0;
}

// consoleline texerrorsource file line column true / false
PSNameId ErrorSource(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    int32_t consoleLine = ps::integer(0);
    const TeXErrorRecord *found = nullptr;
    for (int32_t i = TeXLink.errorCount - 1; i >= 0; --i) {
        if (TeXLink.errors[i].consoleLine <= consoleLine) {
            if (TeXLink.errors[i].consoleLine == consoleLine) found = &TeXLink.errors[i];
            break;
        }
    }
    bool known = false;
    // The record's buffer may have been closed since, so its pointer is compared with the live
    // buffers before it is followed. A null buffer matches none.
    for (EditBuffer *b = BufferList; found && b && !known; b = b->next)
        known = b == found->buffer;
    if (!known) {
        ps::replace(1, PS_makebool(false));
        return 0;
    }
    // One operand goes and four results come, a net growth of 3; checking first keeps the operand
    // in place on failure.
    if (PSNameId error = ps::room(3)) return error;
    ps::pop(1);
    if (PSNameId error = ps::push_string(found->buffer->name, true)) return error;
    ps::push(PS_makeint(found->line));
    ps::push(PS_makeint(found->column));
    ps::push(PS_makebool(true));
    return 0;
}

// string checktexcs bool
PSNameId CheckCS(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType})) return error;
    if (PSNameId error = NeedEngine()) return error;
    const PSObject &text = ps::operand(0);
    int defined = TEX_CALL(CheckTeXCS, reinterpret_cast<const char *>(text.value.string),
                           int32_t(text.length));
    ps::replace(1, PS_makebool(defined != 0));
    return 0;
}

enum TeXCode : int { PSTEX_LINK_OPERATORS(PS_OPERATOR_CODE) };
PS_OPERATOR_TABLES(PSTEX_LINK_OPERATORS, kTeXOperators, kTeXHandlers);

int PSTeX_Init() {
    // Both tables start as the identity for 0 to 255; only toControl has an entry 256.
    for (int i = 0; i < 256; ++i)
        ControlTexts.toControl[i] = ControlTexts.fromControl[i] = uint16_t(i);
    ControlTexts.toControl[256] = 0;
    ControlTexts.mode = 0;
    return 0;
}

PSNameId PSTeX_Dispatch(int code, const PSExecNode *node, const PSObject *op) {
    return ps::dispatch(kTeXHandlers, code, node, op);
}

const unsigned char *BufferBytes(DVIBUF *buffer, int32_t offset, int32_t *length) {
    const unsigned char *bytes = nullptr;
    *length = TEX_CALL(DVIBUF_Get, buffer, offset, &bytes);
    return *length > 0 ? bytes : nullptr;
}

int EngineFont(int32_t number, TeXFontInfo *info) {
    return TEX_CALL(GetTeXFontInfo, number, info);
}

} // namespace

void TeX_Set_View_Hooks(const TeXLinkViewHooks &hooks) {
    View = hooks;
}

bool DVI_Engine_Can_Continue(const DviDocument *document) {
    return document && document->engineBuffer && document->engineBuffer->paused;
}

PSOperatorModule PSTeX_Module() {
    return {kTeXOperators, PSTeX_Init, PSTeX_Dispatch, nullptr, nullptr, nullptr};
}

DVIBUF *DVI_Engine_Buffer() {
    return TeXLink.buffer;
}

void DVI_Engine_Index(DviDocument *document) {
    // The buffer must exist here; Sync_DVI checks that before calling.
    const DVIBUF &buffer = *TeXLink.buffer;
    int32_t pages = buffer.complete < 0 ? 0 : buffer.complete;
    // One entry more than there are pages: with 3 pages, entry 3 holds the end of the buffer, so
    // page i runs from entry i to entry i + 1.
    PageOffsets.resize(size_t(pages) + 1);
    PageColorStacks.resize(size_t(pages) + 1);
    PageBackgrounds.resize(size_t(pages) + 1);
    for (int32_t i = 0; i < pages; ++i) {
        PageOffsets[size_t(i)] = buffer.bopOffsets[i];
        PageColorStacks[size_t(i)] = buffer.colorStacks ? buffer.colorStacks[i] : nullptr;
        PageBackgrounds[size_t(i)] = buffer.backgrounds ? buffer.backgrounds[i] : nullptr;
    }
    PageOffsets[size_t(pages)] = buffer.bytes; // where the next page will begin
    PageColorStacks[size_t(pages)] = PageBackgrounds[size_t(pages)] = nullptr;
    document->totalPages = pages;
    // Taken anew on each call, since resizing the vectors can move their storage and leave earlier
    // pointers dangling. pageCounters, unlike these, points straight at the engine's array.
    document->pageOffsets = PageOffsets.data();
    document->pageCounters = buffer.count0;
    document->pageColorStacks = PageColorStacks.data();
    document->pageBackgrounds = PageBackgrounds.data();
    document->num = buffer.num;
    document->den = buffer.den;
    document->mag = buffer.mag;
    // A mag of 1200 gives a scale of 1.2.
    document->magScale = float(buffer.mag / 1000.0);
}

void Sync_DVI(DviDocument *document, int prune) {
    LogMessageKind("ERROR: Sync_DVI ...", "", kTNSKindPlain);
    if (!document || !TeXLink.buffer || document != TeXLink.engineDocument) return;
    LogMessage("INFO: Sync_DVI - ", "Syncing ...");
    DVI_Engine_Index(document);
    const DVIBUF &buffer = *TeXLink.buffer;
    // Compared with the state at the last sync, so the warning is logged when a fatal error first
    // shows and not again at every sync.
    if (buffer.outOfDate != SyncedOutOfDate) {
        SyncedOutOfDate = buffer.outOfDate;
        if (SyncedOutOfDate)
            LogMessage("WARNING: TeX ended in a fatal error: ", "the pages shown are out of date");
    }
    if (prune && document->engineBuffer == TeXLink.buffer) {
        // Drops the fonts numbered from lowestInvalidFont up: with 7 as the limit, 7 and 9 go and
        // 3 stays. Holding the address of the link lets the head be removed like any other node;
        // after a removal it already leads to the next font, so it must not advance.
        for (DviFontDef **link = &document->fonts; *link;) {
            DviFontDef *font = *link;
            if (font->number >= buffer.lowestInvalidFont) {
                *link = font->next;
                xfree(font, "TeX");
            } else {
                link = &font->next;
            }
        }
    }
    // Callers that prune repaint through RefreshAfterSync instead.
    if (!prune) Update_All();
    if (View.pagesCounted) View.pagesCounted();
}

int Continue_TeX_To_Page(DviDocument *document, int32_t page) {
    if (!document) return 0;
    // With 5 pages, index 4 is there already and index 5 needs a run.
    if (page < document->totalPages) return 1;
    if (!DVI_Engine_Can_Continue(document)) return 0;
    {
        TeXingStatus status;
        Continue(page, 0);
    }
    Sync_DVI(document, 0);
    // totalPages changes only in the sync above, so the test has to come after it.
    return page < document->totalPages ? 1 : 0;
}

int Continue_TeX_Behind(DviDocument *document, int32_t page, int32_t ms) {
    if (document && page >= document->totalPages && DVI_Engine_Can_Continue(document)) {
        Continue(page, ms);
        // The index follows the pages made; a slice that made none leaves it (and the log).
        const DVIBUF &buffer = *TeXLink.buffer;
        // The order matters: pageOffsets is tested before its last entry is read. That entry is
        // the old end of the buffer, so a slice that added bytes without completing a page still
        // triggers a sync.
        if (document->engineBuffer != &buffer || !document->pageOffsets ||
            buffer.complete != document->totalPages ||
            buffer.bytes != document->pageOffsets[document->totalPages] ||
            buffer.outOfDate != SyncedOutOfDate)
            Sync_DVI(document, 0);
        if (page >= document->totalPages && DVI_Engine_Can_Continue(document)) return 0;
    }
    // Reached when the page exists or no further run is possible, a null document included; the
    // saved page text is put back just once.
    if (TeXLink.behind) {
        TeXLink.behind = 0;
        if (View.setPageField) View.setPageField(TeXLink.behindPageField.c_str());
    }
    return 1;
}

void Hold_Buffer_Change(EditBuffer *buffer) {
    // A first_modified_line equal to line_count means nothing is modified.
    if (!buffer || buffer->first_modified_line >= buffer->line_count) return;
    // There is only one slot, so another buffer's change is handed over first. That also empties
    // the slot, and the line below then starts afresh.
    if (HeldChange.buffer && HeldChange.buffer != buffer) Release_Held_Change();
    // Keeps the earliest line: 40 held and a new edit at 25 gives 25.
    HeldChange.line = HeldChange.buffer ? std::min(HeldChange.line, buffer->first_modified_line)
                                        : buffer->first_modified_line;
    HeldChange.buffer = buffer;
    // Marks the buffer as unmodified; from here on only the held record knows of the change.
    buffer->first_modified_line = buffer->line_count;
    buffer->first_modified_column = 0;
}

bool Release_Held_Change(bool behind) {
    EditBuffer *buffer = HeldChange.buffer;
    bool alive = false;
    // The held pointer may belong to a closed buffer, so it is only compared, not followed, until
    // it is found in the list.
    for (EditBuffer *b = BufferList; b && buffer && !alive; b = b->next)
        alive = b == buffer;
    if (!alive) {
        HeldChange.buffer = nullptr;
        return false;
    }
    // The field is saved on the first release only; a second save would store "TeXing" itself as
    // the text to restore.
    if (behind && !TeXLink.behind) {
        TeXLink.behind = 1;
        TeXLink.behindPageField = View.pageField ? View.pageField() : "";
        if (View.setPageField) View.setPageField(kTeXingText);
    }
    InvalidateBuffer(buffer); // takes the held line
    return true;
}

void InvalidateBuffer(EditBuffer *buffer) {
    if (buffer && buffer == HeldChange.buffer) {
        HeldChange.buffer = nullptr;
        // Lines deleted since may have taken the held line's place at the end.
        int32_t line = std::min(HeldChange.line, std::max(buffer->line_count - 1, int32_t(0)));
        buffer->first_modified_line = std::min(buffer->first_modified_line, line);
    }
    // Returns with the modified line still set, held line merged in, so the change can be reported
    // once an engine is loaded.
    if (!TeXLink.engineReady) {
        LogMessage("WARNING-InvalidatePages: ", "Ostrex is yet not ready.");
        return;
    }
    if (!buffer || buffer->first_modified_line >= buffer->line_count) return;
    LogMessage("INFO: Modifications on buffer ", buffer->name);
    LogMessage("      TeXname = ", buffer->tex_name ? buffer->tex_name : "(NULL)");
    int32_t line = buf_logical_line_of(buffer, buffer->first_modified_line);
    const char *name = buffer->tex_name ? buffer->tex_name : Strip_TeX_Dir(buffer->name);
    TEX_CALL(InvalidatePages, name, line + 1);
    // Cleared only after the engine has been told.
    buffer->first_modified_line = buffer->line_count;
    buffer->first_modified_column = 0;
    if (Dvi.kept.current) {
        Sync_DVI(Dvi.kept.current, 1);
        RefreshAfterSync("InvalidateBuffer/Pages");
    }
}

void Restart_TeX_Engine() {
    // Cleared before the run, so that a request made during it isn't lost.
    TeXLink.restartRequest = 0;
    Busy([] { return TEX_CALL(RestartTeX); });
    Sync_DVI(Dvi.kept.current, 1);
    RefreshAfterSync("RestartTeX");
}

int Interrupt_TeX_Engine() {
    return TEX_CALL(SetTeXInterrupt, 1);
}

void TeX_State_Notifier(const char *text) {
    // Only the pointer is stored, so the text must stay valid for as long as another thread may
    // read it.
    TeXLink.stateText.store(text, std::memory_order_relaxed);
    // Null stands for no particular state: "TeXing" is shown during an engine call and "Drawing"
    // otherwise.
    const char *shown = text                                           ? text
                        : TeXLink.busy.load(std::memory_order_relaxed) ? kTeXingText
                                                                       : kDrawingText;
    if (View.setPageField) View.setPageField(shown);
}

int Install_TeX_Callbacks() {
    TNSSetStateNotifier(TeX_State_Notifier);
    // The buffer is stored before the DVI source is set, as DVI_Engine_Buffer and DVI_Engine_Index
    // both read it from TeXLink.
    TeXLink.buffer = TEX_CALL(DVIBUF_Init, 1);
    DVI_Set_Source({BufferBytes, DVI_Engine_Buffer, DVI_Engine_Index, EngineFont});
    TEX_CALL(Set_Input_Procs, TeX_Input_Open, input_line);
    TEX_CALL(Enable_StdIn_Redirection, 1);
    TEX_CALL(Set_InputExists_Proc, TeX_Input_Exists);
    TEX_CALL(Set_Output_Procs, TeX_Output_Open, TeX_Output_Write);
    TEX_CALL(Set_OutputSeek_Proc, TeXOutputSeek_Proc);
    TEX_CALL(Set_OutputClose_Proc, TeX_Output_Close);
    TEX_CALL(Enable_StdOut_Redirection, 1);
    TEX_CALL(Set_FileReVersion_Proc, TeX_File_ReVersion);
    // A refused error hook is only logged; the result depends on the buffer alone.
    if (!TEX_CALL(Set_Error_Hook, TeX_Error_Hook))
        LogMessage("WARNING: TeX Error Hook ", "isn't setup");
    return TeXLink.buffer != nullptr;
}
