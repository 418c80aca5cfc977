// The writer's operator module (start-up file "PDFWrite") and the records it installs in
// graphics, fonts and the device registry.
#include "fonts/type1.h"
#include "kernel/operands.h"
#include "writer/writer_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// The bytes of the Info or Catalog entries a document gives: the text that makes them, its
// pages' objects written out, stays a string.
constexpr size_t kDocumentEntriesMax = 30000;

// The destinations collected while no document is open (the DVI reader's target collection).
std::vector<PdfDestination> &Collected() {
    return PdfWriter.destinations;
}

PSNameId AddOutline(int counted) {
    if (PSNameId error = ps::check({kIntegerType, kStringType, kStringType})) return error;
    const PSObject &title = ps::operand(1), &destination = ps::operand(0);
    std::string text((const char *)destination.value.string, destination.length);
    Outline_Add(ps::operand(2).value.integer, title.value.string, title.length, text.c_str(),
                counted);
    ps::pop(3);
    return 0;
}

PSNameId AppendOutline(int, ps::OperatorCall &) {
    return AddOutline(0);
}
PSNameId PdfOutline(int, ps::OperatorCall &) {
    return AddOutline(1);
}
PSNameId ResetOutline(int, ps::OperatorCall &) {
    Outline_Reset();
    return 0;
}

// - PDFWrite.Active -> bool: a PDF or PostScript document is being written.
PSNameId Active(int, ps::OperatorCall &) {
    if (PSNameId error = ps::room(1)) return error;
    ps::push(PS_makebool(PdfWriter.nextObject != 0));
    return 0;
}

// - PDFWrite.FontFiles -> bool: the document carries the programs of bitmap and TrueType
// fonts (PDF and PostScript documents do; SVG pages draw their glyphs as images and paths).
PSNameId FontFiles(int, ps::OperatorCall &) {
    if (PSNameId error = ps::room(1)) return error;
    ps::push(PS_makebool(PdfWriter.nextObject != 0 && PdfWriter.mode != kModeSVG));
    return 0;
}

// - PDFWrite.FontDict -> dict true / false: the font being embedded, when it is still in VM.
PSNameId FontDict(int, ps::OperatorCall &) {
    if (PSNameId error = ps::room(2)) return error;
    PSDict *dict = PDFWrite_EmbeddingDict();
    if (dict) ps::push(PS_dictobject(dict));
    ps::push(PS_makebool(dict != nullptr));
    return 0;
}

// file object PDFWrite.Object -> -: the object in PDF syntax, its strings encrypted with the
// key of the object being written.
PSNameId WriteObject(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kFileType, ps::kAny})) return error;
    PSFileSlot *slot = PS_fileslot(&ps::operand(1));
    if (!slot) return PSErr.ioerror;
    PDFWrite_Object(&ps::operand(0), PS_slotindex(slot));
    ps::pop(2);
    return 0;
}

// bool PDFWrite.DocumentEntries -> string: the Info entries (false) or Catalog entries (true)
// the document gave, as PostScript text that makes them, a page's object as "n 0 R" (R an
// executable name, as PDFWrite.Object writes it) when the page was written, else null.
PSNameId DocumentEntries(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kBooleanType})) return error;
    const std::string &given =
        ps::operand(0).value.boolean ? PdfWriter.catalogEntries : PdfWriter.infoEntries;
    std::string text;
    for (size_t at = 0, next; at < given.size(); at = next) {
        next = given.find(" @page", at);
        text.append(given, at, next == std::string::npos ? std::string::npos : next - at);
        if (next == std::string::npos) break;
        next += 6;
        size_t digits = given.find_first_not_of("0123456789", next);
        long page = strtol(given.c_str() + next, nullptr, 10) - 1;
        next = digits == std::string::npos ? given.size() : digits;
        int32_t object = page >= 0 && page < PdfWriter.pageCount ? PdfWriter.pageObjects[page] : 0;
        bool written = object && std::find(PdfWriter.kids.begin(), PdfWriter.kids.end(), object) !=
                                     PdfWriter.kids.end();
        text += written ? " " + std::to_string(object) + " 0 /R cvx" : " null";
    }
    ps::pop(1);
    return ps::push_string(text.c_str(), true);
}

// - PDFWrite.Date -> string: the time now as a PDF date, D:YYYYMMDDHHmmSS.
PSNameId Date(int, ps::OperatorCall &) {
    char text[32];
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(text, sizeof text, "D:%Y%m%d%H%M%S", &local);
    return ps::push_string(text, true);
}

// A unit of a glyph list entry's value: hexadecimal digits (or what strtoul reads as them).
bool GlyphUnit(std::string_view digits, unsigned long *unit) {
    unsigned long value = 0;
    for (char c : digits) {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                           : -1;
        if (digit < 0) {
            std::string copy(digits);
            char *stop = nullptr;
            *unit = strtoul(copy.c_str(), &stop, 16);
            return stop && !*stop;
        }
        value = value > 0xFFFFF ? value : value * 16 + unsigned(digit); // past 0xFFFF is too large
    }
    *unit = value;
    return true;
}

// The Unicode value of a glyph list entry: hexadecimal units separated by blanks, one as an
// integer, more as a string of UTF-16 units high byte first; false for other text.
bool GlyphValue(std::string_view text, PSObject *value) {
    std::vector<uint16_t> units;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        if (end > at) {
            unsigned long unit;
            if (!GlyphUnit(text.substr(at, end - at), &unit) || unit > 0xFFFF) return false;
            if (units.empty() && end == text.size()) {
                *value = PS_makeint(int32_t(unit)); // one unit, the common case
                return true;
            }
            units.push_back(uint16_t(unit));
        }
        at = end + 1;
    }
    if (units.empty()) return false;
    if (units.size() == 1) {
        *value = PS_makeint(units[0]);
        return true;
    }
    *value = PS_newstring(int32_t(units.size() * 2));
    if (PS_type(*value) != kStringType) return false;
    for (size_t i = 0; i < units.size(); ++i) {
        value->value.string[2 * i] = uint8_t(units[i] >> 8);
        value->value.string[2 * i + 1] = uint8_t(units[i]);
    }
    return true;
}

// dict path PDFWrite.GlyphList -> dict: the entries of a glyph list file ("name;XXXX" lines,
// or pdfTeX's "\pdfglyphtounicode{name}{XXXX}") put into the dictionary.
PSNameId GlyphList(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kDictType, kStringType})) return error;
    std::string path((const char *)ps::operand(0).value.string, ps::operand(0).length);
    if (PSNameId error = PS_checkread(path.c_str())) return error;
    PSDict *dict = ps::operand(1).value.dict;
    FILE *file = fopen(path.c_str(), "r");
    if (!file) return PSErr.undefinedfilename;
    std::string data;
    char block[65536];
    for (size_t n; (n = fread(block, 1, sizeof block, file)) > 0;)
        data.append(block, n);
    fclose(file);
    constexpr std::string_view kTeXPrefix = "\\pdfglyphtounicode{";
    constexpr size_t kLineLimit = 511; // longer lines are taken in pieces of this many bytes
    std::vector<PSDictEntry> entries;
    for (size_t at = 0; at < data.size();) {
        char *line = data.data() + at;
        size_t size = std::min(data.size() - at, kLineLimit);
        if (const void *lf = memchr(line, '\n', size))
            size = size_t(static_cast<const char *>(lf) - line) + 1;
        at += size;
        std::string_view text(line, strnlen(line, size));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.remove_suffix(1);
        std::string_view name, value;
        if (text.starts_with(kTeXPrefix)) {
            size_t middle = text.find("}{"), end = text.rfind('}');
            if (middle == std::string_view::npos || end <= middle + 1) continue;
            size_t start = kTeXPrefix.size();
            name = text.substr(start, middle - start);
            value = text.substr(middle + 2, end - middle - 2);
        } else if (!text.empty() && text[0] != '#' && text[0] != '%') {
            size_t semicolon = text.find(';');
            if (semicolon == std::string_view::npos) continue;
            name = text.substr(0, semicolon);
            value = text.substr(semicolon + 1);
        }
        PSObject unicode;
        if (name.empty() || !GlyphValue(value, &unicode)) continue;
        // the name ends where the line's separator was
        const_cast<char *>(name.data())[name.size()] = 0;
        entries.push_back({PS_namekey(PS_nameid(name.data(), kPSNameCopy)), unicode});
    }
    // defined in the order of their keys, each goes at the end of the entries it joins; a
    // later line of a key still wins
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PSDictEntry &a, const PSDictEntry &b) { return a.key < b.key; });
    for (const PSDictEntry &entry : entries)
        if (!PS_def(dict, entry.key, &entry.value)) break;
    ps::pop(1);
    return 0;
}

// font PDFWrite.Metrics -> metrics: the advance of each glyph that the font's Encoding names
// (but .notdef), the first code of a name measuring it, in the units of FontMatrix's first
// element; the glyphs are measured in the current font, which the caller sets to this one.
PSNameId Metrics(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kDictType})) return error;
    const PSDict *font = ps::operand(0).value.dict;
    const PSObject *matrix = Dict_Value(font, "FontMatrix");
    const PSObject *encoding = Dict_Value(font, "Encoding");
    if (!matrix || !encoding) return PSErr.undefined;
    if (!PS_isarray(*matrix) || !PS_isarray(*encoding)) return PSErr.typecheck;
    if (matrix->length < 1 || encoding->length < 256) return PSErr.rangecheck;
    static const PSNameId notdef = PS_nameid(".notdef", kPSNameKeep);
    uint8_t codes[256];
    int32_t keys[256], count = 0;
    for (int code = 0; code < 256; ++code) {
        const PSObject &name = encoding->value.array[code];
        if (PS_type(name) != kNameType || name.value.name == notdef) continue;
        int32_t key = PS_namekey(name.value.name);
        if (std::find(keys, keys + count, key) != keys + count) continue;
        codes[count] = uint8_t(code);
        keys[count++] = key;
    }
    float advances[256];
    if (PSNameId error = PS_charadvances(codes, count, advances)) return error;
    const PSObject &units = matrix->value.array[0];
    if (count > 0 && !ps::is_number(units)) return PSErr.typecheck;
    float divisor = PS_type(units) == kIntegerType ? float(units.value.integer) : units.value.real;
    PSDict *metrics = PS_newdict(256);
    if (!metrics) return PSErr.VMerror;
    for (int32_t i = 0; i < count; ++i) {
        float width = advances[i] / divisor;
        if (std::fabs(divisor) <= 1e-20f || !std::isfinite(width)) return PSErr.undefinedresult;
        PSObject value = PS_makereal(width);
        if (!PS_def(metrics, keys[i], &value)) return PSErr.dictfull;
    }
    ps::operand(0) = PS_dictobject(metrics);
    return 0;
}

#define WRITER_OPERATORS(X)                                                                        \
    X(0, "appendoutline", AppendOutline, Doc)                                                      \
    X(1, "pdfoutline", PdfOutline, Doc)                                                            \
    X(2, "resetoutline", ResetOutline, Doc)                                                        \
    X(3, "PDFWrite.Active", Active, Doc)                                                           \
    X(4, "PDFWrite.FontDict", FontDict, Doc)                                                       \
    X(5, "PDFWrite.Object", WriteObject, Doc)                                                      \
    X(6, "PDFWrite.Date", Date, Doc)                                                               \
    X(7, "PDFWrite.GlyphList", GlyphList, Doc)                                                     \
    X(8, "PDFWrite.FontFiles", FontFiles, Doc)                                                     \
    X(9, "PDFWrite.Metrics", Metrics, Doc)                                                         \
    X(10, "PDFWrite.DocumentEntries", DocumentEntries, Host)

PS_OPERATOR_TABLES(WRITER_OPERATORS, kWriterOperators, kWriterHandlers);

int WriterModule_Init() {
    return 0;
}

PSNameId WriterModule_Dispatch(int code, const PSExecNode *node, const PSObject *op) {
    return ps::dispatch(kWriterHandlers, code, node, op);
}

int32_t SaveObject(const PSObject *object) {
    if (!PdfWriter.nextObject || PdfWriter.mode != kModePDF) return 0;
    int32_t n = PDFWrite_NewObject();
    PDFWrite_BeginObject(n);
    PDFWrite_Object(object, PdfWriter.document);
    PDFWrite_Puts(PdfWriter.document, "\nendobj\n");
    return n;
}

void RegisterAnnotation(int32_t number, int32_t) {
    if (PdfWriter.nextObject) PdfWriter.annotations.push_back(number);
}

bool Writing() {
    return PdfWriter.mode == kModePDF && PDFWrite_DocumentOpen();
}

bool SvgWriting() {
    return PdfWriter.mode == kModeSVG && PDFWrite_DocumentOpen();
}

void SvgBeginLink(const char *target) {
    if (SvgWriting()) SVGWrite_BeginLink(target);
}

void SvgEndLink() {
    if (SvgWriting()) SVGWrite_EndLink();
}

void KeepDocumentEntries(bool catalog, const char *entries) {
    std::string &kept = catalog ? PdfWriter.catalogEntries : PdfWriter.infoEntries;
    if (!Writing()) return;
    if (kept.size() + strlen(entries) > kDocumentEntriesMax) {
        LogMessage("WARNING: the document's entries are too long; these are left out: ", entries);
        return;
    }
    kept += entries;
}

const WriterHooks Hooks = {Outline_Init,
                           PDFWrite_PageObject,
                           SaveObject,
                           RegisterAnnotation,
                           SVGWrite_Mark,
                           SVGWrite_StartFrames,
                           SVGWrite_NextFrame,
                           SVGWrite_EndFrames,
                           SVGWrite_FrameParams,
                           Outline_Add,
                           PDFWrite_AddDestination,
                           Writing,
                           PDFWrite_AddLink,
                           SvgWriting,
                           SvgBeginLink,
                           SvgEndLink,
                           SVGWrite_DocumentSpecial,
                           PDFWrite_Picture,
                           PDFWrite_PlacePicture,
                           SVGWrite_IsSvgPath,
                           KeepDocumentEntries};
const Type1WriterHooks TextOutput = {PDFWrite_Puts, PDFWrite_Long, PDFWrite_Int, PDFWrite_Real,
                                     &PDFWriteCRLF};

} // namespace

void Writer_Register() {
    WriterHook = &Hooks;
    Type1WriterHook = &TextOutput;
    Driver_Register(&PDFWriteDriver);
}

PSOperatorModule Writer_Module() {
    return {kWriterOperators, WriterModule_Init, WriterModule_Dispatch,
            nullptr,          nullptr,           "PDFWrite"};
}

int32_t PDFWrite_DestinationCount() {
    return int32_t(Collected().size());
}

bool PDFWrite_GetDestination(int32_t index, const char **name, int32_t *page, float *v) {
    if (index < 0 || size_t(index) >= Collected().size()) return false;
    const PdfDestination &d = Collected()[size_t(index)];
    *name = d.name.c_str();
    *page = d.page;
    *v = d.v;
    return true;
}

void PDFWrite_ClearDestinations() {
    Collected().clear();
}
