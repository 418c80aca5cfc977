// DVI specials met while drawing: the prefix table, colours and the colour stack, page
// backgrounds, PostScript code, and the page prologue and epilogue that bop and eop run.
// A document's PostScript runs in the kernel's restricted mode.
#include "dvi/document/dvi_internal.h"
#include "graphics/graphics.h"
#include "kernel/operands.h"
#include "platform/files.h"
#include "tansyl/tansyl.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// DVI_Set_Special refuses a new name once the table holds this many; giving an existing name a new
// kind still works.
constexpr int kMaxSpecials = 128;
// Kinds 1 to 15 are handled by the switch in Execute. A larger kind is the index of a PostScript
// name to run, so a registered name's index has to lie above this.
constexpr int kBuiltInKinds = 15;
constexpr int kColorLevels = kDviColorLevels;
constexpr int kColorAreaSize = kDviColorAreaSize;
// A pushed level must start below this offset. The last possible start, 508, still leaves room for
// three characters and the terminator in the 512 bytes.
constexpr int kColorAreaUsable = 509;
constexpr size_t kBackgroundMax = 31;
constexpr char kTag[] = "TeX";
// Where an included file outside the document's folder is looked for.
constexpr char kFigureRequest[] = "<graphic/figure>";

// Init_Special_Kinds registers kNames[kind - 1] under each kind, so the order here and the order
// of that array must agree.
enum SpecialKind {
    kEm = 1,
    kIgnore = 2,
    kHtml = 3,
    kSvg = 4,
    kOm = 5,
    kSrc = 6,
    kBackground = 7,
    kColor = 8,
    kPs = 9,
    kBang = 10,
    kQuote = 11,
    kHeader = 12,
    kPsFile = 13,
    kPaperSize = 14,
    kLandscape = 15,
};

using SpecialEntry = DviSpecialEntry;
constexpr std::vector<SpecialEntry> &Specials = Dvi.specials.table;

// Bytes above 127 come back as positive values, so that comparing folded letters gives the same
// order as the table's sorting.
int Fold(char c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : static_cast<unsigned char>(c);
}

// The first entry of the bucket of c and the first entry after it.
std::pair<size_t, size_t> Bucket(char c) {
    // This relies on the table being sorted and on names not being empty, both kept by
    // DVI_Set_Special. When no entry has this initial, both results are the same index, the place
    // where such an entry would go.
    int key = Fold(c);
    size_t first = 0;
    while (first < Specials.size() && Fold(Specials[first].name[0]) < key)
        ++first;
    size_t end = first;
    while (end < Specials.size() && Fold(Specials[end].name[0]) == key)
        ++end;
    return {first, end};
}

constexpr auto &ColorArea = Dvi.specials.colorArea;
constexpr auto &ColorOffsets = Dvi.specials.colorOffsets;
constexpr int &ColorTop = Dvi.specials.colorTop;

// Each level ends in a zero byte inside the shared area, so the pointer reads as an ordinary
// string. It shows other text after the next push, pop or replacement.
const char *TopColor() {
    return ColorArea + ColorOffsets[ColorTop];
}

// Loads the stack from its saved form, levels joined by colons with the bottom first.
// "Default:Red" becomes two strings at offsets 0 and 8 with ColorTop 1. Text past 511 characters
// is cut off, and once 32 levels exist further colons stay in the text of the last one.
void SetColorStack(const char *text) {
    ColorTop = 0;
    ColorOffsets[0] = 0;
    size_t length = std::min(strlen(text), size_t(kColorAreaSize - 1));
    memcpy(ColorArea, text, length);
    ColorArea[length] = 0;
    for (size_t i = 0; i < length && ColorTop + 1 < kColorLevels; ++i) {
        if (ColorArea[i] != ':') continue;
        ColorArea[i] = 0;
        ColorOffsets[++ColorTop] = int(i + 1);
    }
}

// Copies text into the top level, as much as the area holds.
void SetTopColor(const char *text) {
    int start = ColorOffsets[ColorTop];
    size_t room = size_t(kColorAreaSize - 1 - start);
    size_t length = std::min(strlen(text), room);
    // Nothing above the top level is live, so a longer text may run over what lies behind it.
    // memmove also allows a text that itself lies in the area.
    memmove(ColorArea + start, text, length);
    ColorArea[start + length] = 0;
}

// Control characters count as blanks too. The cast keeps bytes above 127 from looking negative and
// being skipped.
const char *SkipBlanks(const char *text) {
    while (*text && static_cast<unsigned char>(*text) <= ' ')
        ++text;
    return text;
}

// The special's point as the current point; a procedure the scanner collects stays open.
void MoveTo(float x, float y) {
    if (!PS_moveto(x, y, 0)) LogMessage("ERROR: ", "No room for the point of a special");
}

// A document's PostScript; a procedure may stay open for a later special.
void RunDocumentCode(const char *code) {
    kernel::DocumentRun run;
    (void)run.run_text(code, true); // handleerror has shown a failure; the page goes on
}

// Runs code with a colour slot's red, green and blue as operands.
void RunWithSlotColor(int slot, const char *code) {
    // The slot's colour bytes become PostScript's range of 0 to 1, so 51 gives 0.2 and 255 gives
    // 1. The code finds blue on top of the operand stack.
    PackedColor color = PageViewHook.color(slot);
    DVI_Run(code, {PS_makereal(float(PackedColor_Red(color)) / 255),
                   PS_makereal(float(PackedColor_Green(color)) / 255),
                   PS_makereal(float(PackedColor_Blue(color)) / 255)});
}

// Takes what follows "color": push adds a level, pop drops one, and other text replaces the top
// level. The resulting top colour is then run, so the stack and the graphics state stay in step.
void ColorSpecial(const char *text) {
    const char *rest = SkipBlanks(text);
    if (strncasecmp(rest, "push", 4) == 0) {
        // The new level starts just past the terminator of the current one: with "Default" at
        // offset 0 that is 0 + 7 + 1 = 8.
        int start = ColorOffsets[ColorTop] + int(strlen(TopColor())) + 1;
        if (ColorTop < kColorLevels - 1 && start < kColorAreaUsable) {
            ColorOffsets[++ColorTop] = start;
        } else {
            // With no room for another level the stack keeps its height, and the new colour
            // replaces the top one below.
            LogMessage("WARNING: ", "Color Stack Overflow");
        }
        SetTopColor(SkipBlanks(rest + 4));
        DVI_Color_Special(TopColor());
    } else if (strncasecmp(rest, "pop", 3) == 0) {
        // The bottom level is the page's base colour and stays; a surplus pop leaves the current
        // colour alone as well.
        if (ColorTop == 0) {
            LogMessage("WARNING: ", "Color Stack Underflow");
            return;
        }
        --ColorTop;
        // Dropping the level changes only the stored text, so the colour uncovered has to be run
        // again.
        DVI_Color_Special(TopColor());
    } else {
        SetTopColor(rest);
        DVI_Color_Special(TopColor());
    }
}

void PsSpecial(const char *code, float x, float y) {
    // A second colon marks code that runs without being placed at the special's point. Only
    // "[begin]" moves there first, and "[end]" is just stripped. Neither restores the point
    // afterwards nor records it in Drawing.
    if (code[0] == ':') {
        code += 1;
        if (strncmp(code, "[begin]", 7) == 0) {
            PS_moveto(x, y, 0);
            code += 7;
        } else if (strncmp(code, "[end]", 5) == 0) {
            code += 5;
        }
        RunDocumentCode(code);
        return;
    }
    MoveTo(x, y);
    RunDocumentCode(code);
    // The code may have moved the current point, so it is put back. The position is then
    // remembered, which lets a quote special at the same place skip its own move.
    MoveTo(x, y);
    Drawing.specialX = x, Drawing.specialY = y;
}

// The keywords of a psfile special: file names, numbers handed to "@keyword", and clip.
enum PSFileKeyKind { kPSFileNone = 0, kPSFileName = 1, kPSFileNumber = 3 };
struct PSFileKey {
    const char *keyword;
    PSFileKeyKind kind;
};
constexpr PSFileKey kPSFileKeys[] = {
    {"psfile", kPSFileName},    {"ifffile", kPSFileName},  {"tekfile", kPSFileName},
    {"hsize", kPSFileNumber},   {"vsize", kPSFileNumber},  {"hoffset", kPSFileNumber},
    {"voffset", kPSFileNumber}, {"hscale", kPSFileNumber}, {"vscale", kPSFileNumber},
    {"angle", kPSFileNumber},   {"llx", kPSFileNumber},    {"lly", kPSFileNumber},
    {"urx", kPSFileNumber},     {"ury", kPSFileNumber},    {"rwi", kPSFileNumber},
    {"rhi", kPSFileNumber},     {"clip", kPSFileNone},
};

// The next key[=value] of a psfile special and its entry in kPSFileKeys (null when unknown);
// null at the end.
const char *Parse_PSFile_Key(const char *text, char *buffer, char **key, char **value,
                             const PSFileKey **entry) {
    // The key and value point into buffer and last until the next call overwrites them.
    const char *next = Parse_Special_Key(text, buffer, key, value);
    *entry = nullptr;
    if (!next) return nullptr;
    for (const PSFileKey &candidate : kPSFileKeys)
        if (strcasecmp(candidate.keyword, *key) == 0) *entry = &candidate;
    return next;
}

// Runs "@keyword" for the numbers and the clip of a psfile special; its file name (the
// resolved path) goes to file.
void Parse_PSFile_Special(DviDocument *document, const char *text, std::string *file) {
    file->clear();
    // One buffer of this size holds any key and value together: the "=" dropped between them pays
    // for the key's terminator. "a=b" needs four bytes, its length plus one.
    std::vector<char> buffer(strlen(text) + 1);
    char *key, *value;
    const PSFileKey *entry;
    bool first = true;
    for (const char *at = text; (at = Parse_PSFile_Key(at, buffer.data(), &key, &value, &entry));
         first = false) {
        if (!entry) {
            std::string path;
            // A first key that is no known keyword is tried as a file name by itself, and logged
            // as unknown only if no such file is found.
            if (first && file->empty() && !(path = DVI_Included_File(document, key)).empty())
                *file = path;
            else
                LogMessage("Unknown keyword in \\special will be ignored: ", key);
            continue;
        }
        switch (entry->kind) {
        case kPSFileName:
            if (!value) break;
            // The first file that can be found wins. A name that can't be resolved leaves file
            // empty, so a later file key still gets its chance.
            if (!file->empty()) {
                LogMessage("More than one \\special psfile given ignored: ", value);
            } else {
                *file = DVI_Included_File(document, value);
                if (file->empty()) LogMessage("ERROR: Can't open PostScript file: ", value);
            }
            break;
        case kPSFileNumber: {
            float number = 0;
            // A missing or unreadable number is logged and then passed on as 0, so the keyword's
            // procedure still runs. Trailing characters are accepted: "50x" reads as 50.
            if (!value || sscanf(value, "%f", &number) != 1) {
                char message[512];
                snprintf(message, sizeof message, "Non-numeric value (%.200s) given for keyword %s",
                         value ? value : "", entry->keyword);
                LogMessage("special: ", message);
                number = 0;
            }
            // The table's spelling is used, not the document's, because PostScript names are case
            // sensitive: "HSCALE=50" runs "@hscale" with 50.0.
            DVI_Run_Host((std::string("@") + entry->keyword).c_str(), {PS_makereal(number)});
            break;
        }
        case kPSFileNone:
            DVI_Run_Host("@clip");
            break;
        }
    }
}

// An included PostScript file, placed and scaled by the special's keys.
void PsFileSpecial(DviDocument *document, const char *text, float x, float y) {
    MoveTo(x, y);
    // The keys' procedures must run between "@beginspecial" and "@setspecial", and the file after
    // both. "@endspecial" runs even when there is no file to import, so that each begin gets its
    // end.
    DVI_Run_Host("@beginspecial");
    std::string file;
    Parse_PSFile_Special(document, text, &file);
    DVI_Run_Host("@setspecial");
    if (!file.empty() && !kernel::DocumentRun::out_of_time()) {
        if (ps::push_string(file.c_str(), true)) {
            LogMessage("ERROR: special: the file's name can't be pushed: ", file.c_str());
        } else {
            // The path is already on the operand stack for ImportPSFile. This run lasts to the end
            // of the block, so it covers the import and not the "@endspecial" after it.
            kernel::DocumentRun run;
            DVI_Run_Host("ImportPSFile");
        }
    }
    DVI_Run_Host("@endspecial");
}

void QuoteSpecial(const char *code, float x, float y) {
    // After a ps: or quote special at this same point no new move is made. The start value of
    // specialX and specialY is far off any page, so the first special does move.
    if (Drawing.specialX != x || Drawing.specialY != y) MoveTo(x, y);
    DVI_Run_Host("@beginspecial");
    DVI_Run_Host("@setspecial");
    RunDocumentCode(code);
    DVI_Run_Host("@endspecial");
    Drawing.specialX = x, Drawing.specialY = y;
}

// Finds the table entry whose name begins the text and acts on its kind. Returns 0 when no entry
// fits and 1 otherwise, even if the special's own work failed and was logged.
int Execute(DviDocument *document, int32_t offset, const char *text, float x, float y) {
    text = SkipBlanks(text);
    if (!*text) return 1;
    if (Specials.empty()) Init_Special_Kinds();
    auto [first, end] = Bucket(text[0]);
    size_t n = strlen(text);
    // The last entry of the bucket at or before the text.
    const SpecialEntry *candidate = nullptr;
    // A prefix sorts before the longer texts it begins. For "ps:gsave" the walk passes
    // "papersize", "pdf:" and "ps:" and stops at "psfile", leaving "ps:"; for "psfile=a.eps" it
    // goes on to "psfile".
    for (size_t i = first; i < end; ++i) {
        if (strcasecmp(Specials[i].name.c_str(), text) > 0) break;
        candidate = &Specials[i];
    }
    // This neighbour can't be a prefix of the text; it just gives the log message below an entry
    // to name. The table isn't empty here, since it was filled above if need be.
    if (!candidate) candidate = &Specials[first > 0 ? first - 1 : 0];
    size_t length = candidate->name.size();
    if (length > n || strncasecmp(candidate->name.c_str(), text, length) != 0) {
        std::string message = std::string(text) + " Table=" + candidate->name;
        LogMessage("Unknown special: ", message.c_str());
        return 0;
    }
    const char *rest = text + length;
    int kind = candidate->kind;
    Drawing.specialOffset = offset;
    if (kind > kBuiltInKinds) {
        // The procedure gets the text after the prefix, then x, then y on top. If one push fails,
        // those before it are taken off again so that later code doesn't find stray operands.
        int32_t depth = ps::operand_count();
        PSNameId error = ps::push_string(rest, true);
        if (!error) error = ps::push_real(x);
        if (!error) error = ps::push_real(y);
        if (error) {
            ps::pop_to(depth);
            LogMessage("ERROR: special: no room for the operands of ", candidate->name.c_str());
            return 1;
        }
        PSObject procedure = PS_makename(PSNameId(kind), true);
        if (PSNameId error = PS_exec(&procedure, 1, nullptr))
            (void)PS_handleerror(error); // reported; the special is done
        return 1;
    }
    switch (kind) {
    case kEm: {
        // The table name is "em: " with a blank. Closing the gap turns "em:  name" into "em:name",
        // which is looked up afresh. That can't match "em: " again, so the call nests just once.
        std::string shortened = std::string("em:") + SkipBlanks(text + 3);
        return Execute(document, offset, shortened.c_str(), x, y);
    }
    case kBackground: {
        // The page was already painted with a background known beforehand, so there is nothing
        // left to record.
        if (Drawing.background == kPrescannedBackground) return 1;
        const char *color = SkipBlanks(n > 10 ? text + 10 : text + n);
        if (!*color) {
            LogMessage("WARNING: missing color specification in special: ", text);
            return 1;
        }
        // The colour is only noted here, cut to 31 characters. DVI_End_Of_Page stores it with the
        // document, and the prologue paints it the next time the page is drawn.
        Drawing.background.assign(color, std::min(strlen(color), kBackgroundMax));
        return 1;
    }
    case kColor:
        ColorSpecial(rest);
        return 1;
    case kPs:
        PsSpecial(rest, x, y);
        return 1;
    case kQuote:
        QuoteSpecial(rest, x, y);
        return 1;
    case kHeader:
        // No header is loaded here; the special is only checked for its place, page 0 being the
        // first page.
        if (document->currentPage != 0)
            LogMessage("Speacial must be appeared on the first page of document:", text);
        return 1;
    case kPsFile:
        // The whole text is passed, not rest, because "psfile" is itself the first key and its
        // value the file name.
        PsFileSpecial(document, text, x, y);
        return 1;
    case kHtml:
        DVI_Html_Special(offset, text, x, y);
        return 1;
    case kOm:
    case kSrc:
        DVI_Source_Special(offset, text, x, y);
        return 1;
    case kSvg:
        if (WriterHook->svgWriting && WriterHook->svgWriting()) WriterHook->svgSpecial(rest);
        return 1;
    case 0:
        LogMessage("Undefined special: ", text);
        return 1;
    default: // the ignored kinds
        return 1;
    }
}

// The colour stack while pages are scanned for their colour specials, bottom first.
void ScanColorSpecial(void *context, int32_t, const char *text, int32_t, int32_t, int32_t) {
    // Follows the same push, pop and replace rules as ColorSpecial but runs no PostScript. The
    // vector must hold at least one level, since back() is used without a check; the caller's
    // splitting loop and the pop test below ensure it.
    auto &levels = *static_cast<std::vector<std::string> *>(context);
    text = SkipBlanks(text);
    if (strncasecmp(text, "color", 5) != 0) return;
    const char *rest = SkipBlanks(text + 5);
    if (strncasecmp(rest, "push", 4) == 0) {
        std::string color = SkipBlanks(rest + 4);
        // At the height limit the new colour replaces the top one, just as it does when the page
        // is drawn.
        if (levels.size() < size_t(kColorLevels))
            levels.push_back(color);
        else
            levels.back() = color;
    } else if (strncasecmp(rest, "pop", 3) == 0) {
        if (levels.size() > 1) levels.pop_back();
    } else {
        levels.back() = rest;
    }
}

} // namespace

void DVI_Color_Stack_Special(const char *text) {
    ColorSpecial(text);
}

// Runs the top colour again without changing the stack.
void DVI_Reset_Color() {
    DVI_Color_Special(TopColor());
}

// Looks in the document's folder first, then through the figure search, which is skipped for empty
// and absolute names. A search result counts if it is an absolute path to a readable file. An
// empty string means not found.
std::string DVI_Included_File(DviDocument *document, const char *name) {
    std::string path = DVI_In_Document_Folder(document, name);
    if (platform::file_readable(path)) return path;
    if (!name[0] || name[0] == '/') return std::string();
    const char *found = TNSFind((std::string(kFigureRequest) + name).c_str());
    return found && found[0] == '/' && platform::file_readable(found) ? found : std::string();
}

// Returns PostScript points, 72 to the inch: "8.5in" gives 612 and "10pt" about 9.96. On success
// *end is just past the unit. On failure the result is 0 and *end is text, which tells it from a
// real zero such as "0pt".
double DVI_Dimension(const char *text, const char **end) {
    struct Unit {
        const char *name;
        double points;
    };
    static const Unit kUnits[] = {{"pt", 72 / 72.27},
                                  {"bp", 1},
                                  {"in", 72},
                                  {"cm", 72 / 2.54},
                                  {"mm", 72 / 25.4},
                                  {"pc", 12 * 72 / 72.27},
                                  {"dd", 1238.0 / 1157 * 72 / 72.27},
                                  {"cc", 12 * 1238.0 / 1157 * 72 / 72.27},
                                  {"sp", 72 / 72.27 / 65536}};
    if (end) *end = text;
    char *after = nullptr;
    double value = strtod(text, &after);
    if (after == text) return 0;
    const char *unit = SkipBlanks(after);
    // "true" is accepted and dropped, so "10truept" and "10pt" give the same value here.
    if (strncasecmp(unit, "true", 4) == 0) unit = SkipBlanks(unit + 4);
    for (const Unit &u : kUnits) {
        // Two letters decide, so the rest of a longer word such as "inch" is left at *end.
        if (strncasecmp(u.name, unit, 2) != 0) continue;
        if (end) *end = unit + 2;
        return value * u.points;
    }
    return 0;
}

// Reads "papersize=width,height": "papersize=8.5in,11in" gives 612 and 792. On false, size is left
// untouched.
bool DVI_Paper_Size(const char *text, float size[2]) {
    if (strncasecmp(text, "papersize", 9) != 0) return false;
    std::string special(text);
    size_t equals = special.find('='), comma = special.find(',');
    if (equals == std::string::npos || comma == std::string::npos || comma < equals) return false;
    double width = DVI_Dimension(special.substr(equals + 1, comma - equals - 1).c_str(), nullptr);
    double height = DVI_Dimension(special.substr(comma + 1).c_str(), nullptr);
    // Written as a negated test so that a value that is not a number, for which all comparisons
    // are false, is refused too.
    if (!(width > 0 && height > 0 && width < 20000 && height < 20000)) return false;
    size[0] = float(width);
    size[1] = float(height);
    return true;
}

// Works out the colour stack at the start of a page by scanning the pages before it, from the
// nearest one already known. If page 7 is wanted and 4 is known, pages 4, 5 and 6 are scanned and
// the stacks of 5, 6 and 7 are stored.
void DVI_Prescan_Color_Stacks(DviDocument *document, int32_t page) {
    if (document->engineBuffer || !document->pageColorStacks || page <= 0 ||
        page >= document->totalPages || document->pageColorStacks[page])
        return;
    int32_t known = page;
    while (known > 0 && !document->pageColorStacks[known])
        --known;
    std::vector<std::string> levels;
    const char *stack = document->pageColorStacks[known];
    // Splits the saved stack at its colons. At least one level is added even for an empty text,
    // which ScanColorSpecial depends on.
    for (const char *at = stack ? stack : "Default";; ++at) {
        const char *end = strchr(at, ':');
        levels.emplace_back(at, end ? size_t(end - at) : strlen(at));
        if (!end) break;
        at = end;
    }
    DviActions actions = {&levels, nullptr, nullptr, nullptr, ScanColorSpecial,
                          nullptr, 0,       nullptr, true};
    for (int32_t p = known; p < page; ++p) {
        // After a failed scan the remaining pages stay unset, so a later call can try again from
        // the last known one.
        if (!DVI_Scan_Page(document, p, &actions)) break;
        std::string joined;
        for (const std::string &level : levels)
            joined += (joined.empty() ? "" : ":") + level;
        // The stack left at the end of page p is the one page p + 1 starts with. The entries after
        // known up to page were all null, so no older string is lost here.
        document->pageColorStacks[p + 1] = xstrdup(joined.c_str());
    }
}

int DVI_Set_Special(const char *name, int kind, int copy) {
    (void)copy; // the table keeps its own copy of every name
    if (!name || !*name) return 0;
    // Inserting at the lower bound keeps the table sorted with case ignored, which Bucket and the
    // search in Execute rely on.
    auto at = std::lower_bound(Specials.begin(), Specials.end(), name,
                               [](const SpecialEntry &entry, const char *key) {
                                   return strcasecmp(entry.name.c_str(), key) < 0;
                               });
    if (at != Specials.end() && strcasecmp(at->name.c_str(), name) == 0) {
        at->kind = kind;
        return kind;
    }
    if (Specials.size() >= size_t(kMaxSpecials)) {
        LogMessage("ERROR: Special Table Exceeded on: ", name);
        return 0;
    }
    Specials.insert(at, SpecialEntry{kind, name});
    return kind;
}

int DVI_Get_Special(const char *name) {
    // Compares whole names, unlike Execute, which matches prefixes. 0 means the name isn't
    // registered.
    for (const SpecialEntry &entry : Specials)
        if (strcasecmp(entry.name.c_str(), name) == 0) return entry.kind;
    return 0;
}

void Init_Special_Kinds() {
    // Names registered earlier are dropped as well, so they have to be set again after this call.
    Specials.clear();
    static const char *const kNames[kBuiltInKinds] = {
        "em: ", "ignore:", "html:", "svg:",   "om:",    "src:",      "background", "color",
        "ps:",  "!",       "\"",    "header", "psfile", "papersize", "landscape"};
    for (int kind = 1; kind <= kBuiltInKinds; ++kind)
        DVI_Set_Special(kNames[kind - 1], kind, 0);
    // dvipdfmx's specials, by the DVI module's operator
    int pdfKind = int(PS_nameid(".dvipdfspecial", kPSNameKeep).index());
    DVI_Set_Special("pdf:", pdfKind, 0);
    DVI_Set_Special("x:", pdfKind, 0);
    // This also throws away the current colour stack, so a page's own stack must be loaded
    // afterwards.
    SetColorStack("Default");
}

int DVI_Special(DviDocument *document, int32_t offset, const char *text, int32_t h, int32_t v,
                int32_t d, int32_t e) {
    // Turns DVI units into user space. A divisor that is zero or negative is taken as 1 to avoid
    // dividing by zero.
    float x = float(h) / float(d > 0 ? d : 1), y = float(v) / float(e > 0 ? e : 1);
    if (GC.Dev && GC.Dev->SetColor) GC.Dev->SetColor(GC.DeviceColor);
    if (*PageViewHook.traceState & 1) {
        char where[64];
        snprintf(where, sizeof where, "Special(%d,%d):", int(x), int(y));
        LogLine_Write(where, strlen(where));
        LogLine_Write(text, strlen(text));
        LogLine_Write("\n", 1);
        LogLine_Flush();
    }
    // Lives until Execute has returned, and so covers whatever the special runs, including the
    // runs opened deeper down.
    kernel::DocumentRun run(kernel::DocumentRun::kShareStacks, document ? document->path : nullptr);
    return Execute(document, offset, text, x, y);
}

// Sets the current colour from one of three forms: exactly "Default", which takes slot 1; a quote
// mark followed by PostScript; or a colour name or model with its values.
void DVI_Color_Special(const char *text) {
    text = SkipBlanks(text);
    if (strcmp(text, "Default") == 0) {
        RunWithSlotColor(1, "setrgbcolor");
    } else if (text[0] == '"') {
        RunDocumentCode(text + 1);
    } else {
        const char *wordEnd = text;
        while (*wordEnd && static_cast<unsigned char>(*wordEnd) > ' ')
            ++wordEnd;
        std::string word(text, wordEnd);
        const char *values = SkipBlanks(wordEnd);
        // The values go first, so they wait on the operand stack for the procedure. "rgb 1 0 0"
        // runs "1 0 0" and then "TeXcolorrgb", while "Red" without values runs just "Red".
        if (*values) RunDocumentCode(values);
        RunDocumentCode(*values ? ("TeXcolor" + word).c_str() : word.c_str());
    }
    DVI_Pdf_Content_Color();
}

PackedColor DVI_Fill_Background(const char *colour) {
    DVI_Run("gsave initclip");
    DVI_Color_Special(colour);
    // Must be read before grestore, which brings back the colour from before gsave.
    PackedColor painted = GC.DeviceColor;
    DVI_Run("clippath fill grestore");
    return painted;
}

// The page prologue: loads the page's colour stack, settles the background, sets the origin and
// runs bop. Resetting the colour stack comes before the last step, which runs its top colour.
void DVI_Background_Special(DviDocument *document, int32_t page, int32_t count0) {
    DVI_Forget_Anchor();
    if (Specials.empty()) Init_Special_Kinds(); // before the page's colour stack is set
    const char *stack = document->pageColorStacks ? document->pageColorStacks[page] : nullptr;
    SetColorStack(stack ? stack : "Default");
    const char *background = document->pageBackgrounds ? document->pageBackgrounds[page] : nullptr;
    if (background) {
        LogMessage("Set Prescanned Background Color: ", background);
        // TeXDict is open while the colour runs, so names defined there can be found; the "end"
        // after the fill closes it again.
        DVI_Run("TeXDict begin");
        GC.Background = DVI_Fill_Background(background);
        DVI_Run("end /FillPageBody false def");
        // This mark makes Execute ignore background specials on the page and keeps DVI_End_Of_Page
        // from storing one.
        Drawing.background = Drawing.paintedBackground = kPrescannedBackground;
    } else {
        RunWithSlotColor(7, "setrgbcolor /FillPageBody false def");
        Drawing.background.clear();
        Drawing.paintedBackground.clear();
        // Reads the colour that the slot 7 run above has just made current, so it has to follow
        // that run.
        GC.Background = GC.DeviceColor;
    }
    // The operand is pushed before the code runs, hence the exch. A magnification that isn't
    // positive counts as 1.
    DVI_Run("/DVImag exch def", {PS_makereal(document->magScale > 0 ? document->magScale : 1)});
    PS_moveto(float(Drawing.originH) / float(Drawing.d), float(Drawing.originV) / float(Drawing.e),
              0);
    DVI_Run_Host("bop", {PS_makeint(document->pageCounters ? count0 : 0), PS_makeint(page)});
    // Painting the background may have changed the current colour, so the page's starting colour
    // is set last.
    DVI_Color_Special(TopColor());
}

void DVI_End_Of_Page(DviDocument *document, int32_t page, int32_t h, int32_t v) {
    float x = float(h) / float(Drawing.d), y = float(v) / float(Drawing.e);
    DVI_Close_Anchor_At_End(x, y);
    // Keeps a background met while drawing for the next time this page is drawn. A prescanned one
    // is left out, as the document already holds it.
    if (!document->engineBuffer && !Drawing.background.empty() &&
        Drawing.background != kPrescannedBackground && document->pageBackgrounds) {
        // The document owns these strings, so the old one is freed before its slot is overwritten.
        if (document->pageBackgrounds[page]) xfree(document->pageBackgrounds[page], kTag);
        document->pageBackgrounds[page] = xstrdup(Drawing.background.c_str());
        LogMessage("Page Background Color: ", Drawing.background.c_str());
    }
    // Content and transforms still open from the page's specials are ended before eop runs.
    DVI_End_Pdf_Content();
    DVI_End_Pdf_Transforms();
    PS_moveto(x, y, 0);
    DVI_Run_Host("eop");
}

namespace {

// Pushes operands for a run: 0, or the error after the ones pushed are taken off and it is
// logged with what was to run.
PSNameId PushOperands(std::initializer_list<PSObject> operands, const char *code) {
    int32_t depth = ps::operand_count();
    for (const PSObject &operand : operands) {
        if (PSNameId error = ps::push_object(operand)) {
            ps::pop_to(depth);
            LogMessage("ERROR: no room on the operand stack for the operands of ", code);
            return error;
        }
    }
    return 0;
}

} // namespace

// Runs code with the operands pushed in order, the last one on top. If they don't fit, the code
// isn't run at all. The error is logged here, so callers may ignore the result.
PSNameId DVI_Run(const char *code, std::initializer_list<PSObject> operands) {
    PSNameId error = PushOperands(operands, code);
    if (error) return error;
    error = PS_runstring(code);
    if (error) LogFormat("ERROR: ", "%s in the page's PostScript: %s", PS_nametext(error), code);
    return error;
}

// Takes the name of one of the host's procedures, not PostScript text as DVI_Run does.
void DVI_Run_Host(const char *name, std::initializer_list<PSObject> operands) {
    if (PushOperands(operands, name)) return;
    (void)kernel::run_host_procedure(".dvihost", name); // reported; the page goes on
}

// Reads one key with an optional value and returns where to go on, or null at the end or at a ">".
// Both are copied into buffer, which needs the length of text plus one. From "hscale=50 clip" it
// gives "hscale" and "50", and the next call gives "clip" with a null value.
const char *Parse_Special_Key(const char *text, char *buffer, char **key, char **value) {
    *key = *value = nullptr;
    const char *at = text;
    while (*at && static_cast<unsigned char>(*at) < '!')
        ++at;
    if (!*at || *at == '>') return nullptr;
    char *out = buffer;
    *key = out;
    while (*at && static_cast<unsigned char>(*at) >= '!' && *at != '=')
        *out++ = *at++;
    *out++ = 0;
    // Blanks may stand around the equals sign, so "llx = 10" reads like "llx=10".
    const char *after = SkipBlanks(at);
    if (*after != '=') return at;
    at = SkipBlanks(after + 1);
    *value = out;
    // A quoted value may contain blanks and ends at the same kind of quote. If that is missing the
    // value runs to the end of the text, and the check below keeps the scan from stepping past the
    // terminator.
    if (*at == '"' || *at == '\'') {
        char quote = *at++;
        while (*at && *at != quote)
            *out++ = *at++;
        if (*at) ++at;
    } else {
        while (*at && static_cast<unsigned char>(*at) > ' ')
            *out++ = *at++;
    }
    *out = 0;
    return at;
}
