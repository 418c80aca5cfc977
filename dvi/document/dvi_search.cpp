// Searches over the pages of a DVI document that draw nothing: the 8-bit and Unicode text
// searches, the label search (html anchor names, "page=" and logical page specifications) and
// the collection of the anchors as the writer's destinations.
#include "dvi/document/dvi_internal.h"
#include "kernel/kernel.h"
#include "platform/files.h"

#include <algorithm>

#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Walks pages through DVI_Scan_Page with callbacks that compare or collect instead of drawing. The
// entry points for text, labels and targets fill a DviActions table and pass DVI_Run_Search a page
// loop; the callbacks feed the matchers, which write a hit into the caller's DviSearch. The
// callbacks find the running search in Dvi.search, so Search must be set before the scan and is
// cleared after it, and two searches cannot overlap. A text hit ends the loop through search->end,
// a label hit through search->page together with Weighted.
constexpr char kLineMark[] = "@line.";
constexpr int32_t kNoNumberedDistance = 32000;
constexpr int kHyphen = 45;
constexpr float kTargetUnits = 32000; // DVI units per unit of a target's v

constexpr auto &CaseMap = Dvi.search.caseMap;
constexpr const uint16_t *&UnicodeMap = Dvi.search.unicodeMap;
constexpr auto &Matched = Dvi.search.matched;

// The search being run and the state of its matcher.
constexpr DviSearch *&Search = Dvi.search.search;
constexpr int32_t &PageIndex = Dvi.search.pageIndex;
constexpr int32_t &MatchedCount = Dvi.search.matchedCount;
// While true, the label scan goes on past a hit to look for a better one; an exact hit clears it
// and so ends the page loop.
constexpr bool &Weighted = Dvi.search.weighted;
constexpr int32_t &WantedNumber = Dvi.search.wantedNumber;
constexpr float &BestWeight = Dvi.search.bestWeight;
constexpr int32_t &BestDistance = Dvi.search.bestDistance;

// Fills the folding table through which both sides of the 8-bit comparison are looked up. The
// identity loop has to come first, since the later steps overwrite parts of it: 97 becomes 65 and
// 228 becomes 196.
void Init_Search_Case_Map() {
    for (int c = 0; c < 256; ++c)
        CaseMap[c] = uint8_t(c);
    for (int c = 'a'; c <= 'z'; ++c)
        CaseMap[c] = uint8_t(c - 'a' + 'A');
    for (int c = 224; c <= 255; ++c)
        CaseMap[c] = uint8_t(c - 32);
    CaseMap[184] = 168;
}

void RecordLabelHit(int32_t page, int32_t offset, const char *name, int32_t v) {
    Search->page = page;
    Search->offset = offset;
    Search->line = v / 65536;
    char text[160];
    snprintf(text, sizeof text, "(%.64s) -> %d + %d/%d", name, int(page), int(v / 65536), int(v));
    LogMessage("Matched ", text);
}

// The partial match in MatchedCount survives from call to call, so a text is found although
// TextChar delivers one character at a time. The text must not be empty, because it is read before
// its length is tested; DVI_Find_Text refuses such a search.
void MatchText8(const uint8_t *chars, int32_t count, int32_t v) {
    if (!Search) return;
    int32_t first = PageIndex;
    // Advance before the early return, or the indices of later characters on the page would fall
    // behind.
    PageIndex += count;
    if (Search->end >= 0 || PageIndex <= Search->start) return;
    const uint8_t *text = reinterpret_cast<const uint8_t *>(Search->text);
    for (int32_t i = std::max(0, Search->start - first); i < count; ++i) {
        uint8_t c = CaseMap[chars[i]];
        // A hyphen on the page that the text does not expect is passed over without breaking the
        // partial match, so a divided word still agrees.
        if (c == kHyphen && CaseMap[text[MatchedCount]] != kHyphen) continue;
        if (c != CaseMap[text[MatchedCount]]) MatchedCount = 0;
        if (c == CaseMap[text[MatchedCount]]) ++MatchedCount;
        if (MatchedCount == Search->length) {
            Search->end = first + i + 1;
            Search->start = Search->end - Search->length;
            Search->line = v / 65536;
            Search->found = 0;
            return;
        }
    }
}

// One letter of the page against the Unicode text; true on the complete match.
bool MatchLetter(char16_t letter, int32_t index, int32_t v) {
    const char16_t *text = Search->unicodeText;
    Matched.push_back({letter, index});
    // The longest part of the text that ends the letters seen (at most the text's length).
    while (!Matched.empty()) {
        size_t n = Matched.size();
        bool agrees = n <= size_t(Search->length);
        for (size_t k = 0; agrees && k < n; ++k)
            agrees = Matched[k].first == text[k];
        if (agrees) break;
        // Dropping just the oldest letter keeps overlapping starts: for the text "aab", the
        // letters a, a, a, b at indices 0 to 3 lose only the first a and match with start 1 and
        // end 4.
        Matched.erase(Matched.begin());
    }
    if (Matched.size() != size_t(Search->length)) return false;
    Search->end = index + 1;
    Search->start = Matched.front().second;
    Search->line = v / 65536;
    Search->found = 0;
    return true;
}

void MatchTextUnicode(const uint8_t *chars, int32_t count, int32_t v) {
    if (!Search || !UnicodeMap || !Search->unicodeText) return;
    int32_t first = PageIndex;
    PageIndex += count;
    if (Search->end >= 0 || PageIndex <= Search->start) return;
    for (int32_t i = std::max(0, Search->start - first); i < count; ++i) {
        char16_t code = char16_t(UnicodeMap[chars[i]]);
        if (code == kHyphen && (Matched.size() >= size_t(Search->length) ||
                                Search->unicodeText[Matched.size()] != kHyphen))
            continue;
        if (code >= kFirstLigature && code <= kLastLigature) {
            // All letters of a ligature share one page index, so a match lying wholly inside a
            // ligature at index 7 gets start 7 and end 8.
            for (const char *letter = kLigatureLetters[code - kFirstLigature]; *letter; ++letter)
                if (MatchLetter(char16_t(*letter), first + i, v)) return;
        } else if (MatchLetter(code, first + i, v)) {
            return;
        }
    }
}

void TextChar(void *, TeXFontRecord *, int32_t, int32_t code, int32_t codePage, int32_t, int32_t v,
              int depth) {
    // Characters rejected here do not advance PageIndex, so start and end count only characters at
    // depth 0 with codePage 0.
    if (depth > 0 || codePage != 0) return;
    uint8_t c = uint8_t(code);
    if (UnicodeMap)
        MatchTextUnicode(&c, 1, v);
    else
        MatchText8(&c, 1, v);
}

} // namespace

bool DVI_Run_Search(DviDocument *document, const std::function<void()> &scan) {
    DVI_Reread_Changed(document);
    FILE *file = nullptr; // the engine's pages are read from its buffer
    if (!document->engineBuffer && !(file = platform::open_regular_file(document->path))) {
        LogMessage("ERROR: Can't open DVI-file: ", document->path);
        return false;
    }
    FILE *saved = document->file;
    document->file = file;
    scan();
    // The old handle goes back before the close, so the document is not left holding a closed
    // file.
    document->file = saved;
    if (file) fclose(file);
    return true;
}

// Returns 1 for a hit, 0 for none and -1 when the file cannot be opened. On entry search->page and
// search->start say where to begin; a hit overwrites both.
int DVI_Find_Text(DviDocument *document, DviSearch *search, const uint16_t *map) {
    DVI_Reread_Changed(document);
    if (!document || !search || search->length <= 0 || document->totalPages <= 0) return 0;
    if (map && !search->unicodeText) return 0;
    Init_Search_Case_Map();
    DviActions actions = {nullptr, nullptr, TextChar, nullptr, nullptr, nullptr, 0, nullptr, false};
    search->end = -1;
    MatchedCount = 0;
    Search = search;
    UnicodeMap = map;
    bool opened = DVI_Run_Search(document, [&] {
        int32_t start = std::clamp(search->page, int32_t(0), document->totalPages - 1);
        for (int32_t k = 0; k < document->totalPages && search->end < 0; ++k) {
            // The pages wrap round and each is visited at most once: 5 pages from page 3 give 3,
            // 4, 0, 1, 2.
            int32_t page = (start + k) % document->totalPages;
            if (k > 0) search->start = 0;
            // Indices and partial matches belong to one page, so a text that runs across a page
            // break is not found.
            PageIndex = 0;
            MatchedCount = 0;
            Matched.clear();
            DVI_Scan_Page(document, page, &actions);
            if (search->end >= 0) search->page = page;
        }
    });
    Search = nullptr;
    UnicodeMap = nullptr;
    if (!opened) return -1;
    Dvi.search.lastText = *search;
    return search->end >= 0 ? 1 : 0;
}

namespace {

int MatchLabel(int32_t page, int32_t offset, const char *name, int32_t v) {
    if (!Search) return 0;
    const char *label = Search->text;
    if (WantedNumber < 0) {
        if (strcasecmp(name, label) == 0) {
            Weighted = false;
            RecordLabelHit(page, offset, name, v);
            return 1;
        }
        if (!Weighted) return 0;
        float weight = 0;
        size_t n = std::min(strlen(name), strlen(label));
        // Agreement at position k adds 2 to the power -k, so early letters count more: "sec.2"
        // against "sec.3" scores 1 + 0.5 + 0.25 + 0.125 = 1.875.
        for (size_t k = 0; k < n; ++k)
            if (name[k] == label[k]) weight += std::ldexp(1.0f, -int(k));
        // A tie keeps the earlier anchor, and a name with no agreeing letter is no hit because
        // BestWeight starts at 0.
        if (weight <= BestWeight) return 0;
        BestWeight = weight;
        RecordLabelHit(page, offset, name, v);
        return 1;
    }
    if (strncasecmp(name, label, size_t(Search->length)) != 0) return 0;
    int32_t number = int32_t(strtol(name + Search->length, nullptr, 10));
    int32_t distance = std::abs(number - WantedNumber);
    if (distance >= BestDistance) return 0;
    BestDistance = distance;
    RecordLabelHit(page, offset, name, v);
    if (distance == 0) {
        Weighted = false;
        return 1;
    }
    return 0;
}

// The value of the "name" key of an opening html anchor ("html:<a ...>"), or the /Dest of a
// "/DEST pdfmark" special.
bool TargetName(std::string text, std::string *name) {
    if (strncasecmp(text.c_str(), "html:<a", 7) != 0) {
        DviPdfmark mark;
        if (!DVI_Read_Pdfmark(text.c_str(), &mark) || mark.kind != "DEST" ||
            mark.destination.empty())
            return false;
        *name = mark.destination;
        return true;
    }
    if (text.back() == '>') text.pop_back();
    std::string buffer(text.size() + 1, '\0');
    char *key, *value;
    for (const char *at = text.c_str() + 7;
         (at = Parse_Special_Key(at, buffer.data(), &key, &value));) {
        if (strcasecmp(key, "name") != 0) continue;
        // A name key without a value rejects the anchor at once; later keys are not tried.
        if (!value) return false;
        *name = value;
        return true;
    }
    return false;
}

// The label search's special: an anchor's name against the label (a numbered label's name
// without its blanks).
void LabelSpecial(void *context, int32_t offset, const char *text, int32_t length, int32_t,
                  int32_t v) {
    std::string name;
    if (!TargetName(std::string(text, size_t(length)), &name)) return;
    // Control characters go along with the blanks; the cast keeps bytes from 128 up from comparing
    // as negative and being removed too.
    if (WantedNumber >= 0)
        name.erase(
            std::remove_if(name.begin(), name.end(), [](char c) { return uint8_t(c) <= ' '; }),
            name.end());
    MatchLabel(static_cast<DviDocument *>(context)->currentPage, offset, name.c_str(), v);
}

// The target collection's special: an anchor's name and place become a named destination of
// the writer, v in the scan's units.
void TargetSpecial(void *context, int32_t, const char *text, int32_t length, int32_t, int32_t v) {
    std::string name;
    if (!TargetName(std::string(text, size_t(length)), &name) || !WriterHook->addDestination)
        return;
    WriterHook->addDestination(name.c_str(), static_cast<DviDocument *>(context)->currentPage,
                               float(v) / kTargetUnits);
}

} // namespace

// Returns 1 when a page was found, else 0, also when the file cannot be opened. Anchors come
// first; the page specifications are tried only if no anchor set search->page.
int DVI_Search_Label(DviDocument *document, DviSearch *search, int weighted) {
    if (!document || !search || !search->text) return 0;
    search->length = int32_t(strlen(search->text));
    search->page = -1;
    search->start = search->line = search->found = 0;
    Weighted = weighted != 0;
    WantedNumber = -1;
    BestWeight = 0;
    if (const char *mark = strstr(search->text, kLineMark)) {
        WantedNumber = int32_t(strtol(mark + strlen(kLineMark), nullptr, 10));
        BestDistance = kNoNumberedDistance;
        search->length = int32_t(mark - search->text) + int32_t(strlen(kLineMark));
        // The nearest number can lie on any page, so the scan must go on after a first hit.
        Weighted = true;
    }
    std::string message =
        std::string("Scanning DVI file: ") + document->path + " to search label: ";
    LogMessage(message.c_str(), search->text);
    Search = search;
    DviActions actions{};
    actions.context = document;
    actions.special = LabelSpecial;
    bool opened = DVI_Run_Search(document, [&] {
        for (int32_t page = 0; page < document->totalPages && (Weighted || search->page < 0);
             ++page)
            DVI_Scan_Page(document, page, &actions);
    });
    Search = nullptr;
    if (!opened) return 0;
    if (search->page < 0) {
        const char *label = search->text;
        if (strncasecmp(label, "page=", 5) == 0) {
            LogMessage("Check range of Absolute Page Specification: ", label);
            char *end = nullptr;
            long page = strtol(label + 5, &end, 10);
            // Pages count from 0 here. Comparing end with the start of the number rejects "page="
            // without digits, which would otherwise select page 0.
            if (end != label + 5 && page >= 0 && page < document->totalPages)
                search->page = int32_t(page);
        } else if (strlen(label) > 5) {
            LogMessage("Scanning DVI Page Index to search logical page: ", label);
            char *end = nullptr;
            // The first five characters are skipped unchecked, and the number after them is
            // compared with the page counters; the first page that carries it wins.
            long number = strtol(label + 5, &end, 10);
            for (int32_t page = 0; end != label + 5 && page < document->totalPages; ++page)
                if (document->pageCounters[page] == number) {
                    search->page = page;
                    break;
                }
        }
    }
    if (search->page < 0) return 0;
    Dvi.search.lastLabel = *search;
    snprintf(Dvi.search.lastLabelText, sizeof Dvi.search.lastLabelText, "%s", search->text);
    return 1;
}

// Returns 1 after a scan, 0 without a document and -1 when the file cannot be opened.
int DVI_Collect_Targets(DviDocument *document) {
    if (!document) return 0;
    LogMessage("Collect targets in DVI file: ", document->path);
    DviActions actions{};
    actions.context = document;
    actions.special = TargetSpecial;
    bool opened = DVI_Run_Search(document, [&] {
        for (int32_t page = 0; page < document->totalPages; ++page)
            DVI_Scan_Page(document, page, &actions);
    });
    return opened ? 1 : -1;
}
