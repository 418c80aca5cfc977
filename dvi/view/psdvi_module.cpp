// PSDvi: the current DVI document, its pages, searches, the source side of the page, the
// display switches, the position history and opening DVI files, for PostScript; and the page
// changes and document openings it announces to the start-up file.
#include "dvi/document/dvi_state.h"
#include "dvi/view/page_view_state.h"
#include "kernel/kernel.h"
#include "kernel/operands.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr int32_t kPathMax = 260;
constexpr int32_t kSpecialNameMax = 255;

// The page indicator text of control 306.
std::string PageIndicator() {
    DviDocument *d = Dvi.kept.current;
    const PageLayout &l = *Get_Page_Layout();
    char text[64];
    int32_t page = l.currentPage;
    if (page < 0 || page >= d->totalPages)
        snprintf(text, sizeof text, " *(%d) / %d", int(page + 1), int(d->totalPages));
    else if (d->pageCounters[page] == page + 1)
        snprintf(text, sizeof text, " %d / %d", int(page + 1), int(d->totalPages));
    else
        snprintf(text, sizeof text, " %ld(%d) / %d", long(d->pageCounters[page]), int(page + 1),
                 int(d->totalPages));
    std::string indicator = text;
    if (Engine_Can_Continue(d)) indicator += "+";
    return indicator;
}

void RunCustom(const char *procedure) {
    int32_t count = ps::operand_count();
    (void)PS_runstringcustom(procedure);
    if (ps::operand_count() > count) ps::pop_to(count);
}

PSNameId NeedDocument() {
    return Dvi.kept.current ? 0 : PSErr.nobuffer;
}

// --- operators ---

PSNameId SetSpecial(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType, kNameType})) return error;
    const PSObject &prefix = ps::operand(1);
    if (prefix.length > kSpecialNameMax) return PSErr.rangecheck;
    DVI_Set_Special(ps::text(prefix).c_str(), int(ps::operand(0).value.name.index()), 1);
    ps::pop(2);
    return 0;
}

PSNameId GetSpecial(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType})) return error;
    int kind = DVI_Get_Special(ps::text(ps::operand(0)).c_str());
    ps::replace(1, PS_makename(kind > 15 ? PSNameId(uint32_t(kind)) : PSNameId(), true));
    return 0;
}

PSNameId SetFlag(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kBooleanType, kIntegerType})) return error;
    int32_t n = ps::integer(0);
    if (n < 0 || n >= kShowSwitches) return PSErr.rangecheck;
    if (ps::operand(1).value.boolean)
        PV.showFlags |= 1u << n;
    else
        PV.showFlags &= ~(1u << n);
    if (n == kShowPageCache) PV.pageCacheBudget = Show_Flag(n) ? PV.maxPageCache : 0;
    ps::pop(2);
    return 0;
}

PSNameId CurrentFlag(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    int32_t n = ps::integer(0);
    if (n < 0 || n >= kShowSwitches) return PSErr.rangecheck;
    ps::replace(1, PS_makebool(Show_Flag(n)));
    return 0;
}

PSNameId SetTraceState(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    PV.traceState = ps::integer(0);
    ps::pop(1);
    return 0;
}

PSNameId CurrentTraceState(int, ps::OperatorCall &) {
    ps::push(PS_makeint(PV.traceState));
    return 0;
}

// A Unicode string over the table itself: what PostScript puts into it changes the map.
PSNameId FontEncToUnicode(int, ps::OperatorCall &) {
    if (PSNameId error = ps::room(1)) return error;
    PSObject table = PS_makeobject(kUnicodeStringType, kPSGlobal);
    table.length = 256;
    table.value.unicode = reinterpret_cast<char16_t *>(PV.charToUnicode);
    ps::push(table);
    return 0;
}

PSNameId FindNearestSource(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({ps::kNumber, ps::kNumber})) return error;
    int32_t i = SP_Hit_Test(int32_t(ps::number(1)), int32_t(ps::number(0)), 1);
    if (i < 0 || PV.stopPoints[i].line < 0 || PV.stopPoints[i].column < 0) {
        ps::replace(2, PS_makebool(false));
        return 0;
    }
    if (PSNameId error = ps::room(2)) return error;
    char file[kDviSourceFileMax];
    Get_Special_Source(PV.stopPoints[i].fileSpecial, file, sizeof file);
    ps::pop(2);
    if (PSNameId error = ps::push_string(file, true)) return error;
    ps::push(PS_makeint(PV.stopPoints[i].line));
    ps::push(PS_makeint(PV.stopPoints[i].column));
    ps::push(PS_makebool(true));
    return 0;
}

PSNameId PushRegion(int32_t set, const SourceSpot &start, const SourceSpot &end,
                    const PSObject *word) {
    if (!PV.source.pushRegion) return PSErr.unregistered;
    return PV.source.pushRegion(set, start, end, word);
}

PSNameId AtomicRegionOperator(int, ps::OperatorCall &) {
    return PushRegion(PV.atomicRegion.set, PV.atomicRegion.start, PV.atomicRegion.end, nullptr);
}

// The word is a Unicode string over the region's word buffer.
PSNameId MisspelledRegionOperator(int, ps::OperatorCall &) {
    MisspelledRegionRecord &r = PV.misspelledRegion;
    PSObject word = PS_makeobject(kUnicodeStringType, kPSGlobal);
    word.length = uint16_t(std::clamp(r.length, int32_t(0), int32_t(kMisspelledWordMax)));
    word.value.unicode = r.word;
    return PushRegion(r.set, r.start, r.end, &word);
}

PSNameId Hyperlink(int, ps::OperatorCall &) {
    if (!PV.hyperlink) {
        ps::push(PS_makebool(false));
        return 0;
    }
    if (PSNameId error = ps::push_string(PV.hyperlinkText, true)) return error;
    ps::push(PS_makeint(PV.hyperlink));
    ps::push(PS_makebool(true));
    return 0;
}

PSNameId CheckPage(int32_t page) {
    if (PSNameId error = NeedDocument()) return error;
    return page < 0 || page >= Dvi.kept.current->totalPages ? PSErr.rangecheck : 0;
}

PSNameId SetPage(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    int32_t page = ps::integer(0);
    if (PSNameId error = CheckPage(page)) return error;
    ps::pop(1);
    Dvi.kept.current->currentPage = page;
    Get_Page_Layout()->currentPage = page;
    New_Page("dvi.setpage");
    return 0;
}

PSNameId SetPagePos(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, ps::kNumber, ps::kNumber})) return error;
    int32_t page = ps::integer(2);
    float y = float(ps::number(0));
    if (PSNameId error = CheckPage(page)) return error;
    ps::pop(3);
    Dvi.kept.current->currentPage = page;
    Get_Page_Layout()->currentPage = page;
    New_Page("dvi.setpage");
    Jump_To(page, y);
    return 0;
}

PSNameId CurrentPage(int, ps::OperatorCall &) {
    ps::push(PS_makeint(Get_Page_Layout()->currentPage));
    return 0;
}

PSNameId TotalPages(int, ps::OperatorCall &) {
    ps::push(PS_makeint(Dvi.kept.current ? Dvi.kept.current->totalPages : -1));
    return 0;
}

PSNameId PageNumber(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    int32_t page = ps::integer(0);
    if (PSNameId error = CheckPage(page)) return error;
    ps::replace(1, PS_makeint(Dvi.kept.current->pageCounters[page]));
    return 0;
}

PSNameId FileName(int, ps::OperatorCall &) {
    if (PSNameId error = NeedDocument()) return error;
    return ps::push_string(Dvi.kept.current->path, true);
}

PSNameId CurrentMag(int, ps::OperatorCall &) {
    if (PSNameId error = NeedDocument()) return error;
    ps::push(PS_makereal(float(Dvi.kept.current->mag) / 1000));
    return 0;
}

PSNameId SearchText(int, ps::OperatorCall &) {
    if (PSNameId error = ps::need(2)) return error;
    const PSObject &text = ps::operand(1), &map = ps::operand(0);
    if (PS_type(text) != PS_type(map) ||
        (PS_type(text) != kStringType && PS_type(text) != kUnicodeStringType))
        return PSErr.typecheck;
    if (map.length != 256) return PSErr.rangecheck;
    if (PSNameId error = NeedDocument()) return error;
    bool unicode = PS_type(text) == kUnicodeStringType;
    std::u16string units;
    std::string bytes;
    uint16_t table[256];
    if (unicode) {
        const auto *u = reinterpret_cast<const char16_t *>(text.value.string);
        units.assign(u, text.length);
        memcpy(table, map.value.string, sizeof table);
    } else {
        bytes = ps::text(text);
    }
    ps::pop(2);
    int found = unicode ? DVI_Search_Text(units.data(), int32_t(units.size()), 1, table)
                        : DVI_Search_Text(bytes.data(), int32_t(bytes.size()), 0, nullptr);
    ps::push(PS_makebool(found != 0));
    return 0;
}

// column line file -> offset line column page /point (an exact hit), or the specials examined
// up to the best hits before and after, the line of the one before, page and /range; /nofile
// when no special names the file, /nosrcinfo when the document has no source specials.
PSNameId SearchSrcInfo(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType, kStringType})) return error;
    if (ps::operand(0).length >= kDviSourceFileMax) return PSErr.rangecheck;
    if (PSNameId error = NeedDocument()) return error;
    const SrcInfoResult *r = DVI_Find_SrcInfo(Dvi.kept.current, ps::text(ps::operand(0)).c_str(),
                                              ps::integer(1), ps::integer(2));
    if (!r) return PSErr.rangecheck;
    if (r->page < 0) {
        ps::replace(
            3, PS_makename(PS_nameid(r->page == -1 ? "nofile" : "nosrcinfo", kPSNameKeep), false));
        return 0;
    }
    if (PSNameId error = ps::room(2)) return error;
    ps::pop(3);
    bool exact = r->bestBefore == 0 || r->bestAfter == 0;
    if (exact)
        for (int32_t value : {r->offset, r->line, r->column})
            ps::push(PS_makeint(value));
    else
        for (int32_t value : {r->examinedBefore, r->examinedAfter, r->lineBefore})
            ps::push(PS_makeint(value));
    ps::push(PS_makeint(r->page));
    ps::push(PS_makename(PS_nameid(exact ? "point" : "range", kPSNameKeep), false));
    return 0;
}

PSNameId SelectSrcInfo(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType, ps::kNumber})) return error;
    int32_t first = ps::integer(2), second = ps::integer(1);
    float y = float(ps::number(0));
    ps::pop(3);
    Jump_To(Get_Page_Layout()->currentPage, y);
    PV.sourceMarkers[0] = first;
    PV.sourceMarkers[1] = second;
    return 0;
}

PSNameId SearchPage(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType})) return error;
    if (PSNameId error = NeedDocument()) return error;
    int32_t count0 = ps::integer(1), start = std::max(ps::integer(0), int32_t(0));
    for (int32_t page = start; page < Dvi.kept.current->totalPages; ++page)
        if (Dvi.kept.current->pageCounters[page] == count0) {
            ps::pop(2);
            ps::push(PS_makeint(page));
            ps::push(PS_makebool(true));
            return 0;
        }
    ps::replace(2, PS_makebool(false));
    return 0;
}

PSNameId SearchHyperLabel(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType, kBooleanType})) return error;
    if (!Dvi.kept.current) return PSErr.nocurrentpoint;
    if (ps::operand(1).length >= kDviLabelMax) return PSErr.rangecheck;
    std::string label = ps::text(ps::operand(1));
    DviSearch search = {};
    search.text = label.c_str();
    search.length = int32_t(label.size());
    search.page = -1;
    int found = DVI_Search_Label(Dvi.kept.current, &search, ps::operand(0).value.boolean);
    if (!found || search.page < 0) {
        ps::replace(2, PS_makebool(false));
        return 0;
    }
    if (PSNameId error = ps::room(4)) return error;
    ps::pop(2);
    float y = float(search.line);
    for (const PSObject &o : {PS_makeint(search.page), PS_makereal(0), PS_makereal(y),
                              PS_makereal(0), PS_makereal(y), PS_makebool(true)})
        ps::push(o);
    return 0;
}

PSNameId SetCaret(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType, kIntegerType})) return error;
    PV.sourceCaret.fileSpecial = ps::integer(2);
    PV.sourceCaret.line = ps::integer(1);
    PV.sourceCaret.column = ps::integer(0);
    ps::pop(3);
    DVI_Search();
    return 0;
}

PSNameId Export(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType})) return error;
    if (!PV.source.exportDvi) return PSErr.unregistered;
    if (ps::operand(0).length >= kPathMax) return PSErr.rangecheck;
    std::string path = ps::text(ps::operand(0));
    ps::pop(1);
    (void)PV.source.exportDvi(path.c_str());
    return 0;
}

PSNameId UpdateWindow(int, ps::OperatorCall &) {
    Update_Preview();
    return 0;
}

PSNameId InMathOperator(int, ps::OperatorCall &) {
    ps::push(PS_makebool(PV.inMath != 0));
    return 0;
}

// Runs the procedure with the speller's case maps in the first 256 entries of the editor's.
PSNameId WithDviCatcodes(int, ps::OperatorCall &call) {
    if (PSNameId error = ps::check({ps::kProc})) return error;
    if (!PV.source.withSpellerCases) return PSErr.unregistered;
    PSObject procedure = ps::operand(0);
    ps::pop(1);
    return PV.source.withSpellerCases(call, procedure);
}

PSNameId PushPosition(int, ps::OperatorCall &) {
    Push_DVIState();
    return 0;
}

PSNameId PopPosition(int, ps::OperatorCall &) {
    Pop_DVIState();
    return 0;
}

PSNameId OpenDviFile(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType})) return error;
    if (ps::operand(0).length >= kPathMax) return PSErr.rangecheck;
    std::string path = ps::text(ps::operand(0)), label;
    size_t hash = path.find('#');
    if (hash != std::string::npos) label = path.substr(hash + 1), path.resize(hash);
    ps::pop(1);
    DviDocument *document = DVI_Open_Document(path.c_str(), Dvi.kept.current, 0);
    if (!document || document->totalPages <= 0) {
        ps::push(PS_makebool(false));
        return 0;
    }
    Push_DVIState();
    bool changed = document != Dvi.kept.current;
    PageLayout &l = *Get_Page_Layout();
    // The document shown, opened again (rescanned when its file changed), keeps the page shown,
    // its last when it is shorter now.
    if (!changed) document->currentPage = l.currentPage;
    l.currentPage = std::clamp(document->currentPage, int32_t(0), document->totalPages - 1);
    Set_Current_Document(document);
    Refocus_View(nullptr);
    if (!label.empty()) {
        if (!Goto_Label(label.c_str())) {
            LogMessage("ERROR: Can't find hyper label: ", label.c_str());
            New_Page("opendvifile");
        }
    } else if (changed) {
        Jump_To(l.currentPage, 0);
    } else {
        New_Page("opendvifile");
    }
    ps::push(PS_makebool(true));
    return 0;
}

PSNameId RefreshOutline(int, ps::OperatorCall &) {
    Refresh_Outline_Tree();
    return 0;
}

PSNameId ToggleOutline(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kBooleanType})) return error;
    bool show = ps::operand(0).value.boolean;
    ps::pop(1);
    Show_Outline_Pane(show);
    return 0;
}

PSNameId PushBytes(const unsigned char *bytes, int32_t length) {
    PSObject string = PS_newstring(length);
    if (PS_type(string) != kStringType)
        return length > kPSMaxLength ? PSErr.limitcheck : PSErr.VMerror;
    if (length > 0) memcpy(string.value.string, bytes, size_t(length));
    return ps::push_object(string);
}

// proc OutlineForAll -: level title destination proc for each item of the outline, depth
// first; an exit ends the walk quietly, another error ends it and is raised.
PSNameId OutlineForAll(int, ps::OperatorCall &call) {
    if (PSNameId error = ps::check({ps::kProc})) return error;
    struct Walk {
        ps::OperatorCall &call;
        PSObject procedure;
        PSNameId result;
    } walk = {call, ps::operand(0), 0};
    ps::pop(1);
    Outline_Store_Walk(
        [](int32_t level, const unsigned char *title, int32_t length, const char *destination,
           void *data) {
            Walk &w = *static_cast<Walk *>(data);
            if ((w.result = ps::push_integer(level)) || (w.result = PushBytes(title, length)) ||
                (w.result = PushBytes(reinterpret_cast<const unsigned char *>(destination),
                                      int32_t(strlen(destination)))))
                return 1;
            return w.call.ends(w.procedure, &w.procedure, 1, &w.result) ? 1 : 0;
        },
        &walk);
    return walk.result;
}

#define PSDVI_OPERATORS(X)                                                                         \
    X(kOpSetSpecial, "setspecial", SetSpecial, Host, Same)                                         \
    X(kOpGetSpecial, "getspecial", GetSpecial, Doc, Same)                                          \
    X(kOpSetFlag, "dvi.setflag", SetFlag, Host, Same)                                              \
    X(kOpCurrentFlag, "dvi.currentflag", CurrentFlag, Doc, Same)                                   \
    X(kOpSetTraceState, "dvi.settracestate", SetTraceState, Host, Same)                            \
    X(kOpCurrentTraceState, "dvi.currenttracestate", CurrentTraceState, Doc, Same)                 \
    X(kOpFontEncToUnicode, "fontenc2unicode", FontEncToUnicode, Doc, Same)                         \
    X(kOpFindNearestSource, "findnearestsource", FindNearestSource, Doc, Same)                     \
    X(kOpAtomicRegion, "atomicregion", AtomicRegionOperator, Doc, Unregistered)                    \
    X(kOpMisspelledRegion, "misspelledregion", MisspelledRegionOperator, Doc, Unregistered)        \
    X(kOpHyperlink, "dvi.hyperlink", Hyperlink, Doc, Unregistered)                                 \
    X(kOpSetPage, "dvi.setpage", SetPage, Host, Same)                                              \
    X(kOpSetPagePos, "dvi.setpagepos", SetPagePos, Host, Same)                                     \
    X(kOpCurrentPage, "dvi.currentpage", CurrentPage, Doc, Same)                                   \
    X(kOpTotalPages, "dvi.totalpages", TotalPages, Doc, Same)                                      \
    X(kOpPageNumber, "dvi.pagenumber", PageNumber, Doc, Same)                                      \
    X(kOpFileName, "dvi.filename", FileName, Doc, Same)                                            \
    X(kOpCurrentMag, "dvi.currentmag", CurrentMag, Doc, Same)                                      \
    X(kOpSearchText, "dvi.searchtext", SearchText, Host, Same)                                     \
    X(kOpSearchSrcInfo, "dvi.searchsrcinfo", SearchSrcInfo, Doc, Same)                             \
    X(kOpSelectSrcInfo, "dvi.selectsrcinfo", SelectSrcInfo, Host, Same)                            \
    X(kOpSearchPage, "searchpage", SearchPage, Doc, Same)                                          \
    X(kOpSearchHyperLabel, "searchhyperlabel", SearchHyperLabel, Doc, Same)                        \
    X(kOpSetCaret, "dvi.setcaret", SetCaret, Host, Same)                                           \
    X(kOpExport, "dvi.export", Export, Host, Unregistered)                                         \
    X(kOpUpdateWindow, "updatewindow", UpdateWindow, Host, Same)                                   \
    X(kOpInMath, "dvi.inmath", InMathOperator, Doc, NotInMath)                                     \
    X(kOpWithDviCatcodes, "with.dvi.catcodes", WithDviCatcodes, Doc, Unregistered)                 \
    X(kOpPushPosition, "pushdviposition", PushPosition, Doc, Same)                                 \
    X(kOpPopPosition, "popdviposition", PopPosition, Doc, Same)                                    \
    X(kOpOpenDviFile, "opendvifile", OpenDviFile, Host, Same)                                      \
    X(kOpRefreshOutline, "refreshoutline", RefreshOutline, Host, Same)                             \
    X(kOpToggleOutline, "toggleoutline", ToggleOutline, Host, Same)                                \
    X(kOpOutlineForAll, "OutlineForAll", OutlineForAll, Doc, Same)

// The last column is the row of a viewer's build: Same as the editor-bearing program's, or a
// handler of its own.
constexpr ps::Handler Same = nullptr;

PSNameId Unregistered(int, ps::OperatorCall &) {
    return PSErr.unregistered;
}

PSNameId NotInMath(int, ps::OperatorCall &) {
    return ps::push_bool(false);
}

#define PSDVI_CODE(code, name, handler, access, viewer) code,
#define PSDVI_ROW(code, name, handler, access, viewer) {code, name, kPS##access},
#define PSDVI_HANDLER(code, name, handler, access, viewer) handler,
#define PSDVI_VIEWER_HANDLER(code, name, handler, access, viewer) viewer ? viewer : handler,
enum PSDviCode : int { PSDVI_OPERATORS(PSDVI_CODE) };
constexpr PSOperatorEntry kPSDviOperators[] = {PSDVI_OPERATORS(PSDVI_ROW){0, nullptr}};
static_assert(PS_misfitrow(kPSDviOperators) < 0);
constexpr ps::Handler kPSDviHandlers[] = {PSDVI_OPERATORS(PSDVI_HANDLER)};
constexpr ps::Handler kPSDviViewerHandlers[] = {PSDVI_OPERATORS(PSDVI_VIEWER_HANDLER)};

int PSDvi_Init() {
    for (int i = 0; i < 256; ++i)
        PV.charToUnicode[i] = uint16_t(i);
    for (int i = 0; i < 5; ++i) {
        PV.charToUnicode[11 + i] = uint16_t(0xFB00 + i);
        PV.charToUnicode[27 + i] = uint16_t(0xFB00 + i);
    }
    PV.history.reserve(kPositionHistoryMax);
    PageView_Install_Hooks();
    Init_Page_Layout();
    return 0;
}

template <const auto &Handlers>
PSNameId PSDvi_Dispatch(int code, const PSExecNode *node, const PSObject *op) {
    return ps::dispatch(Handlers, code, node, op);
}

} // namespace

PSOperatorModule PSDvi_Module(PSDviRows rows) {
    return {kPSDviOperators,
            PSDvi_Init,
            rows == PSDviRows::kViewer ? PSDvi_Dispatch<kPSDviViewerHandlers>
                                       : PSDvi_Dispatch<kPSDviHandlers>,
            nullptr,
            nullptr,
            nullptr};
}

DviDocument *Set_Current_Document(DviDocument *document) {
    DviDocument *before = Dvi.kept.current;
    PageLayout &l = *Get_Page_Layout();
    if (before) {
        before->currentPage = l.currentPage;
        before->zoom = l.zoom;
    }
    Dvi.kept.current = document;
    if (document) {
        l.currentPage = std::clamp(document->currentPage, int32_t(0),
                                   std::max(document->totalPages - 1, int32_t(0)));
        if (document->zoom > 0) l.zoom = document->zoom;
        Compute_Page_Layout();
    }
    return before;
}

int Reread_Current_Document() {
    DviDocument *document = Dvi.kept.current;
    if (!document || !dvi_reload(document)) return 0;
    PageCache_Invalidate("Reload", 0);
    // A file without pages (half written) keeps the page shown until it has them again.
    PageLayout &l = *Get_Page_Layout();
    if (document->totalPages > 0) l.currentPage = std::min(l.currentPage, document->totalPages - 1);
    Compute_Page_Layout();
    return 1;
}

void New_Page(const char *label) {
    LogFormat("INFO: New_Page ", "%s: %d", label, int(Get_Page_Layout()->currentPage));
    if (Dvi.kept.current) SetControlText(1000, 306, PageIndicator().c_str());
    PV.sourceMarkers[0] = PV.sourceMarkers[1] = -1;
    if (Dvi.kept.current) RunCustom("UpdatePageCommands");
    Refresh_View_Rect(0, 0, 0, 0);
}

int Goto_Label(const char *label) {
    LogMessage("INFO: Goto_Label = ", label);
    DviSearch search = {};
    search.text = label;
    search.length = int32_t(strlen(label));
    search.page = -1;
    if (!Dvi.kept.current || !DVI_Search_Label(Dvi.kept.current, &search, 0) || search.page < 0) {
        LogMessage("ERROR: Goto_Label - Not found label = ", label);
        return 0;
    }
    Push_DVIState();
    Jump_To(search.page, 0);
    return 1;
}

int DVI_Search_Text(const void *text, int32_t length, int unicode, const uint16_t *map) {
    if (!Dvi.kept.current) return 0;
    int32_t count = 0;
    for (int32_t i = 0; i < PV.sourceCaret.index && i < PV.stopPointCount; ++i)
        if (PV.stopPoints[i].code < kStopPointVirtual) ++count;
    SP_Index_To_Page(&PV.sourceCaret);
    DviSearch &search = Dvi.search.lastText;
    search = {};
    if (unicode) {
        PV.searchUnits.assign(static_cast<const char16_t *>(text), size_t(length));
        search.unicodeText = PV.searchUnits.c_str();
        search.text = "";
    } else {
        PV.searchBytes.assign(static_cast<const char *>(text), size_t(length));
        search.text = PV.searchBytes.c_str();
    }
    search.length = length;
    search.page = PV.sourceCaret.page;
    search.start = count;
    search.end = -1;
    LogFormat("INFO: DVI_Search_Text from ", "page=%d, Cnt=%d", int(search.page), int(count));
    if (DVI_Find_Text(Dvi.kept.current, &search, unicode ? map : nullptr) != 1) return 0;
    PV.textSearchDocument = Dvi.kept.current;
    Push_DVIState();
    Jump_To(search.page, float(search.line) - 36);
    return 1;
}
