// The DVI reader's state: one record, Dvi, that FontPool_Init sets back to its start values
// with DVI_Reset_State. The short names below the record and at the top of some files are
// constant references to its fields, which define no symbol of their own.
#pragma once

#include "dvi/document/byte_reader.h"
#include "dvi/document/dvi.h"
#include "graphics/graphics.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

inline constexpr float kNoSpecialPosition = 1e30f; // "infinity": no special since the last mark

// The raw PDF content of a page's dvipdfmx specials (dvi_pdf_content.cpp): the procedure set
// "PDF" it runs in and its page states (the base one, then one for each q still open), each
// with the save level and save's serial it was made at, and the origins of its open content
// blocks, in points from the DVI origin, y up.
struct DviPdfContentState {
    struct State {
        PSDict *dict;
        int level;
        int32_t serial;
    };
    State procset = {};
    std::vector<State> states;
    std::vector<std::pair<float, float>> origins;
    int32_t gsaves = 0;          // the graphics state depth under the base state
    std::set<std::string> named; // the named objects made in the base state
};

// A character (font not null) or rule of a page's DVI, at DVI position h, v from an origin.
struct DviMark {
    TeXFontRecord *font;
    int32_t scale, code, codePage, h, v, height, width;
};

// A form XObject of dvipdfmx's specials (pdf:bxobj to pdf:exobj): its bounding box in points
// from its origin, the PDF values of its resources and its content as the specials gave them,
// and the DVI characters and rules between them, each after the bytes of content before it and
// from the origin of the content block it lies in (the form's own at first).
struct DviPdfForm {
    float box[4] = {};
    std::vector<std::string> resources;
    std::string content;
    std::vector<std::pair<size_t, DviMark>> marks;
};

// The state of the page being drawn.
struct DviDrawState {
    DviDocument *document = nullptr;
    int32_t page = 0;
    int32_t d = 1, e = 1; // DVI units per user-space unit
    int32_t originH = 0, originV = 0;
    bool marked = false;                // a character or rule was drawn
    int32_t specials = 0;               // specials met on the page
    int32_t specialOffset = 0;          // of the special being run
    int32_t specialH = 0, specialV = 0; // its DVI position
    int32_t transforms = 0;             // pdf:btrans levels open
    DviPdfContentState pdfContent;
    float specialX = kNoSpecialPosition, specialY = kNoSpecialPosition;
    int32_t fontScale = 0;         // of the font last selected for showing, DVI units
    std::string background;        // set by "background" on this page
    std::string paintedBackground; // the one painted
};

// The characters gathered for one show.
inline constexpr int kDviPendingMax = 264;
struct DviPendingString {
    TeXFontRecord *font;
    int32_t scale;
    int32_t start, pen, v; // DVI units
    int32_t count;
    uint8_t chars[kDviPendingMax];
    int32_t stops[kDviPendingMax];
};

struct DviRegisters {
    int32_t h, v, w, x, y, z;
};

// A prefix of the special table and its kind.
struct DviSpecialEntry {
    int kind;
    std::string name;
};
inline constexpr int kDviColorLevels = 32;
inline constexpr int kDviColorAreaSize = 512;

// The open html anchor.
inline constexpr int kDviTextSlots = 8; // bounding-box slot 0 and the text slots 1-7
struct DviLinkState {
    int kind = 0; // 0 none, else a HyperRegionKind
    std::string keys;
    std::string target; // an "href" anchor's, while the writer writes a page
    PackedColor border = 0;
    float startX = 0, startY = 0;
    int32_t offset = 0;
    PackedColor savedColor = 0;
    bool colored = false;
    int slots = 0;                       // slots in use, from 0
    int textSlot = 0;                    // the current text slot
    float baselines[kDviTextSlots] = {}; // each text slot's baseline
    bool hasBaseline[kDviTextSlots] = {};
};

// An entry of the dvips font map.
struct DviMapEntry {
    std::string psName, fontFile, encodingFile, instructions;
};

extern struct DviState Dvi;

struct DviState {
    struct Reader {
        DviReader reader = {};            // the one page reader
        DviDocument *documents = nullptr; // the cache, newest first
    } reader;

    // The page interpreter's registers, stack and scan.
    struct Page {
        DviRegisters registers = {};
        std::vector<DviRegisters> stack; // grows on demand; each scan starts at its own base
        size_t stackBase = 0;
        TeXFontRecord *font = nullptr;
        int32_t scale = 0;
        const DviActions *actions = nullptr; // the running job's
    } page;

    struct Draw {
        DviDrawState drawing;
        DviPendingString pending = {};
        // The font last made current for showing, and its scale.
        TeXFontRecord *selectedFont = nullptr;
        int32_t selectedScale = 0;
    } draw;

    struct Specials {
        std::vector<DviSpecialEntry> table; // sorted by name, case ignored
        // The colour stack: levels of text lying one after another in one area.
        char colorArea[kDviColorAreaSize] = {};
        int colorOffsets[kDviColorLevels] = {};
        int colorTop = 0; // the top level
    } specials;

    struct Regions {
        DviLinkState link;
    } regions;

    // The text and label searches: their last results, and the search being run with the state
    // of its matcher.
    struct Search {
        DviSearch lastText = {}, lastLabel = {};
        char lastLabelText[kDviLabelMax] = {};
        uint8_t caseMap[256] = {};
        const uint16_t *unicodeMap = nullptr; // the Unicode search's character map
        // The Unicode matcher's recent letters: code and index of the page character it came
        // from.
        std::vector<std::pair<char16_t, int32_t>> matched;
        DviSearch *search = nullptr;
        int32_t pageIndex = 0;    // characters met on the page
        int32_t matchedCount = 0; // characters of the text matched so far
        bool weighted = false;
        int32_t wantedNumber = 0;
        float bestWeight = 0;
        int32_t bestDistance = 0;
    } search;

    struct Source {
        SrcInfoResult info = {};
        bool searching = false;
        int32_t fileSpecial = 0; // the special that named the wanted file, 0 when none
    } source;

    struct FontMap {
        std::string text; // the dvips map file, read at the first lookup
        bool read = false;
    } fontMap;

    // The headers OpenDoc ran last: for which document, what they were (header text, "!"
    // specials, page size) and the TeXDict they made.
    // The form XObjects and named objects (PDF values, a stream's data as its /stream entry) of
    // the document last drawn (as its file was) by name, with the bytes of those, the form between
    // its bxobj and exobj (empty: none), and the pages scanned for them before the one drawn;
    // scanning: a scan records forms and objects and draws nothing.
    struct PdfForms {
        const DviDocument *document = nullptr;
        int64_t fileTime = 0; // of the document's file they were read from
        int32_t fileSize = 0;
        int32_t originH = 0, originV = 0; // of the form being recorded, DVI units
        // its open content blocks' origins, in points from its origin, y up
        std::vector<std::pair<float, float>> blocks;
        std::map<std::string, DviPdfForm> forms;
        std::map<std::string, std::string> objects;
        size_t objectBytes = 0;
        bool objectsFull = false; // an object was left out for want of room
        std::string recording;
        int32_t scannedPages = 0;
        bool scanning = false;
    } pdfForms;

    struct OpenedHeaders {
        const DviDocument *document = nullptr;
        std::string key;
        const PSDict *texDict = nullptr;
    } openedHeaders;

    // What the page view keeps of a drawn page, while no page view installed its own
    // (Dvi.kept.pageView points here).
    struct View {
        int collectMode = 0;
        uint32_t showFlags = kDefaultShowFlags;
        HyperRegion regions[kHyperRegionMax + 1] = {};
        int32_t regionCount = 0;
        SourcePosition sourcePosition = {};
    } view;

    // What a reset keeps: the hooks the layers above installed, the document they show and the
    // export's range, margins and navigation bar.
    struct Kept {
        DviPageViewHooks pageView = {
            .collectMode = &Dvi.view.collectMode,
            .showFlags = &Dvi.view.showFlags,
            .regions = Dvi.view.regions,
            .regionCount = &Dvi.view.regionCount,
            .sourcePosition = &Dvi.view.sourcePosition,
            .addStopPoints = nullptr,
            .glyphMarks = nullptr,
            .glyphContext = nullptr,
        };
        DviSource source = {};
        DviOpenHooks openHooks = {};
        DviProgressHooks progress = {};
        DviDocument *current = nullptr; // the document the page view shows (set by the host)
        DviExportRange exportRange = {-1, -1, -1, {-1, -1}};
        DviPagePlacement placement = {{72 << 16, 72 << 16}, 1};
        SvgNavBar svgBar;
    } kept;
};

// Frees the cached documents and sets every field but the kept ones back to its start value.
void DVI_Reset_State();

inline constexpr DviReader &TheReader = Dvi.reader.reader;
inline constexpr DviDrawState &Drawing = Dvi.draw.drawing;
