// The DVI page view's operator module (start-up file "DVIView"): the font map lookup that
// findDVIfont uses, read from the dvips map file that TeX Live's updmap writes.
#include "dvi/document/dvi_internal.h"
#include "dvi/document/dvi_state.h"
#include "fontformats/big_endian.h"
#include "fontformats/pk.h"
#include "kernel/kernel.h"
#include "kernel/operands.h"
#include "platform/files.h"
#include "tansyl/tansyl.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

namespace {

constexpr char kMapRequest[] = "<map>psfonts.map";
constexpr int kPkGlyphFields = 6; // offset w h hoff voff dx

using MapEntry = DviMapEntry;
constexpr std::string &MapText = Dvi.fontMap.text;
constexpr bool &MapRead = Dvi.fontMap.read;
// Installed from above; not part of the state that FontPool_Init starts afresh.
constexpr DviOpenHooks &OpenHooks = Dvi.kept.openHooks;

// One line of a dvips map: the TeX name, the PostScript name, "instructions", and
// <file entries (an .enc file is the encoding, another the font program).
// The words of a map line, split at white space as a stream reads them.
class MapWords {
  public:
    explicit MapWords(std::string_view line) : rest_(line) {}
    bool next(std::string_view *word) {
        size_t start = 0, end;
        while (start < rest_.size() && Blank(rest_[start]))
            ++start;
        if (start == rest_.size()) return false;
        for (end = start; end < rest_.size() && !Blank(rest_[end]);)
            ++end;
        *word = rest_.substr(start, end - start);
        rest_.remove_prefix(end);
        return true;
    }

  private:
    static bool Blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    std::string_view rest_;
};

// Whether a map line is the TeX font's; if so, entry is what it says.
bool MapLineEntry(std::string_view line, std::string_view name, MapEntry *entry) {
    if (line.empty() || strchr("%#*;", line[0])) return false;
    MapWords words(line);
    std::string_view texName, word;
    if (!words.next(&texName) || texName != name) return false;
    while (words.next(&word)) {
        if (word[0] == '"') {
            std::string text(word.substr(1));
            while (text.find('"') == std::string::npos && words.next(&word))
                (text += ' ') += word;
            entry->instructions = text.substr(0, text.find('"'));
        } else if (word[0] == '<') {
            size_t start = word.find_first_not_of("<[");
            if (start == std::string_view::npos) words.next(&word), start = 0;
            std::string_view file = word.substr(start);
            if (file.size() > 4 && file.substr(file.size() - 4) == ".enc")
                entry->encodingFile = file;
            else
                entry->fontFile = file;
        } else if (entry->psName.empty()) {
            entry->psName = word;
        }
    }
    if (entry->psName.empty()) entry->psName = texName;
    return true;
}

void ReadMap() {
    MapRead = true;
    const char *path = TNSFind(kMapRequest);
    if (!path || !*path || path[0] == '[') {
        LogMessage("WARNING: no font map: ", kMapRequest);
        return;
    }
    if (!platform::read_regular_file(path, &MapText))
        LogMessage("WARNING: can't read the font map: ", path);
}

// The entry of the font map's first line for the TeX font: false when none names it. The lines
// are read at each lookup, which a document makes once a font.
bool FindMapEntry(std::string_view name, MapEntry *entry) {
    if (!MapRead) ReadMap();
    for (std::string_view rest = MapText; !rest.empty();) {
        size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        // most lines begin with another name
        size_t start = line.find_first_not_of(" \t\v\f\r");
        if (start == std::string_view::npos || line.compare(start, name.size(), name) != 0)
            continue;
        if (MapLineEntry(line, name, entry)) return true;
    }
    return false;
}

// texname .dvimapfont -> psname fontfile encodingfile instructions true / false
PSNameId MapFont(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({ps::kAny})) return error;
    const PSObject &key = ps::operand(0);
    std::string name;
    if (PS_type(key) == kNameType) {
        name = PS_nametext(key.value.name);
    } else if (PS_type(key) == kStringType) {
        name.assign(reinterpret_cast<const char *>(key.value.string), key.length);
    } else {
        return PSErr.typecheck;
    }
    MapEntry entry;
    if (!FindMapEntry(name, &entry)) {
        ps::replace(1, PS_makebool(false));
        return 0;
    }
    if (PSNameId error = ps::room(4)) return error;
    ps::pop(1);
    PSNameId id = PS_nameid(entry.psName.c_str(), kPSNameCopy);
    if (id == kPSNoName) return PSErr.limitcheck;
    ps::push(PS_makename(id, false));
    for (const std::string *text : {&entry.fontFile, &entry.encodingFile, &entry.instructions})
        if (PSNameId error = ps::push_string(text->c_str(), true)) return error;
    ps::push(PS_makebool(true));
    return 0;
}

// The character packets of a PK file, each checked against the file's size.
struct PKGlyph {
    int32_t offset, width, height, hoff, voff, dx; // dx in pixels
};
struct PKFont {
    double em = 0; // pixels of the design size
    std::map<int, PKGlyph> glyphs;
};

bool ReadPK(const std::string &data, PKFont *font) {
    size_t at = 0;
    auto has = [&](size_t n) { return at + n <= data.size(); };
    auto unsigned_ = [&](int n) {
        uint32_t value = BigEndian(reinterpret_cast<const uint8_t *>(data.data()) + at, n);
        at += size_t(n);
        return value;
    };
    if (!has(3) || static_cast<unsigned char>(data[0]) != kPkPre ||
        static_cast<unsigned char>(data[1]) != kPkId)
        return false;
    at = 2;
    size_t comment = unsigned_(1);
    if (!has(comment + 16)) return false;
    at += comment;
    double designSize = double(int32_t(unsigned_(4))) / (1 << 20);
    at += 4; // checksum
    double pixelsPerPoint = double(int32_t(unsigned_(4))) / (1 << 16);
    at += 4;
    font->em = designSize * pixelsPerPoint;
    while (has(1)) {
        size_t start = at;
        int flag = int(unsigned_(1));
        if (flag >= kPkXxx1 && flag <= kPkXxx4) {
            int n = flag - kPkXxx1 + 1;
            if (!has(size_t(n))) return false;
            uint32_t length = unsigned_(n);
            if (!has(length)) return false;
            at += length;
            continue;
        }
        if (flag == kPkYyy) {
            if (!has(4)) return false;
            at += 4;
            continue;
        }
        if (flag == kPkNoOp) continue;
        if (flag == kPkPost) return true;
        if (flag > kPkNoOp) return false;
        PKPreambleForm form = PKFormOf(flag);
        if (!has(size_t(kPkPreambleSize[form]))) return false;
        PKCharPreamble preamble = ReadPKCharPreamble(flag, unsigned_);
        at -= size_t(kPkPreambleAfterCode[form]);
        if (preamble.length < 0 || !has(size_t(preamble.length))) return false;
        at += size_t(preamble.length);
        int32_t dx = form == kPkLongForm ? preamble.dx >> 16 : preamble.dx;
        PKGlyph glyph{int32_t(start), preamble.width, preamble.height,
                      preamble.hoff,  preamble.voff,  dx};
        int32_t code = preamble.code;
        if (code >= 0 && code < 256 && glyph.width >= 0 && glyph.height >= 0)
            font->glyphs[code] = glyph;
    }
    return false;
}

// texname .dvipkfont -> path em glyphs true / false: the PK file of a TeX font, the pixels of
// its design size and an array of 256 entries, null or [offset w h hoff voff dx].
PSNameId PKFontOperator(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kNameType})) return error;
    std::string request = std::string("<pk>") + PS_nametext(ps::operand(0).value.name);
    const char *path = TNSFind(request.c_str());
    PKFont font;
    std::string found = path && *path && path[0] != '[' ? path : "";
    if (!found.empty()) {
        std::string data;
        if (!platform::read_regular_file(found, &data) || !ReadPK(data, &font) || font.em <= 0) {
            LogMessage("ERROR: damaged PK file: ", found.c_str());
            found.clear();
        }
    }
    if (found.empty()) {
        ps::replace(1, PS_makebool(false));
        return 0;
    }
    if (PSNameId error = ps::room(4)) return error;
    PSObject glyphs = PS_newarray(256);
    if (PS_type(glyphs) != kArrayType) return PSErr.VMerror;
    for (const auto &[code, glyph] : font.glyphs) {
        PSObject entry = PS_newarray(kPkGlyphFields);
        if (PS_type(entry) != kArrayType) return PSErr.VMerror;
        const int32_t fields[kPkGlyphFields] = {glyph.offset, glyph.width, glyph.height,
                                                glyph.hoff,   glyph.voff,  glyph.dx};
        for (int i = 0; i < kPkGlyphFields; ++i)
            entry.value.array[i] = PS_makeint(fields[i]);
        glyphs.value.array[code] = entry;
    }
    ps::pop(1);
    if (PSNameId error = ps::push_string(found.c_str(), true)) return error;
    ps::push(PS_makereal(float(font.em)));
    ps::push(glyphs);
    ps::push(PS_makebool(true));
    return 0;
}

// A "pdf:" or "x:" special's text after the prefix and its point: string x y -> -
PSNameId PdfSpecial(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType, ps::kNumber, ps::kNumber})) return error;
    std::string text = ps::text(ps::operand(2));
    float x = ps::number(1), y = ps::number(0);
    ps::pop(3);
    DVI_Pdf_Special(Drawing.specialOffset, text.c_str(), x, y);
    return 0;
}

#define DVI_OPERATORS(X)                                                                           \
    X(kOpMapFont, ".dvimapfont", MapFont, Doc)                                                     \
    X(kOpPKFont, ".dvipkfont", PKFontOperator, Doc)                                                \
    X(kOpPdfSpecial, ".dvipdfspecial", PdfSpecial, Doc)

enum DviCode : int { DVI_OPERATORS(PS_OPERATOR_CODE) };
PS_OPERATOR_TABLES(DVI_OPERATORS, kDviOperators, kDviHandlers);

int DviModule_Init() {
    return 0;
}

PSNameId DviModule_Dispatch(int code, const PSExecNode *node, const PSObject *op) {
    return ps::dispatch(kDviHandlers, code, node, op);
}

} // namespace

PSOperatorModule DVI_Module() {
    return {kDviOperators, DviModule_Init, DviModule_Dispatch, nullptr, nullptr, "DVIView"};
}

void DVI_Set_Open_Hooks(const DviOpenHooks &hooks) {
    OpenHooks = hooks;
}

// What a document's headers are: its header text, "!" specials and page size.
std::string HeadersKey(const DviDocument *document) {
    std::string key = document->headerText ? document->headerText : "";
    for (DviLiteralHeader *node = document->literalHeaders; node; node = node->next)
        key.append(1, '\0').append(node->text);
    char size[64];
    snprintf(size, sizeof size, "%c%g %g", '\0', double(document->paperSize[0]),
             double(document->paperSize[1]));
    return key + size;
}

// The dictionary userdict's TeXDict is now, or null.
const PSDict *TeXDictNow() {
    PSNameId name = PS_nameid("TeXDict", kPSNameKeep);
    PSDict *user = PS_where(PS_namekey(name));
    int32_t at = user ? PS_known(user, PS_namekey(name)) : -1;
    if (at < 0) return nullptr;
    const PSObject &value = user->entries[at].value;
    return PS_type(value) == kDictType ? value.value.dict : nullptr;
}

// The header text with each relative name of a file in the document's folder made that file's
// path: OpenDoc looks for the other names in the dvips header folders.
std::string HeaderFiles(DviDocument *document) {
    std::string text = document->headerText ? document->headerText : "", files;
    char folder[4096];
    bool inFolder = DVI_Document_Folder(document, folder, sizeof folder);
    for (size_t at = 0; at <= text.size();) {
        size_t end = std::min(text.find(';', at), text.size());
        std::string name = text.substr(at, end - at);
        if (inFolder && !name.empty() && name[0] != '/' &&
            platform::file_exists(std::string(folder) + "/" + name))
            name = std::string(folder) + "/" + name;
        files += (at > 0 ? ";" : "") + name;
        at = end + 1;
    }
    return files;
}

// OpenDoc with its operands, in the document's run.
void RunOpenDoc(DviDocument *document, kernel::DocumentRun &run, PSNameId openDoc) {
    // The document opened again with the headers it had (a typesetting step): what OpenDoc
    // and its operands take of VM is given back, so the TeXDict and SDict of the last run stay
    // and VM does not grow with every step.
    DviState::OpenedHeaders &opened = Dvi.openedHeaders;
    std::string key = HeadersKey(document);
    bool again = opened.document == document && opened.key == key && opened.texDict &&
                 opened.texDict == TeXDictNow();
    int level = again ? PS_save() : -1;
    auto giveBack = [&] {
        if (level >= 0 && PS_restore(level, 1))
            LogMessage("ERROR: OpenDoc's VM can't be given back: ", document->path);
    };
    PSNameId error = DVI_Run(
        "/DVIPageHeight exch def /DVIPageWidth exch def",
        {PS_makereal(document->paperSize[0] > 0 ? document->paperSize[0] : kDviLetterWidth),
         PS_makereal(document->paperSize[1] > 0 ? document->paperSize[1] : kDviLetterHeight)});
    if (!error) error = ps::push_integer(document->cacheState);
    if (!error) error = ps::push_object(PS_makeobject(kMarkType));
    for (DviLiteralHeader *node = document->literalHeaders; node && !error; node = node->next)
        error = ps::push_string(node->text, true);
    if (!error) error = ps::push_string(HeaderFiles(document).c_str(), true);
    if (!error) error = ps::push_integer(document->totalPages);
    if (!error) error = ps::push_real(float(document->mag) / 1000);
    if (!error) error = ps::push_string(document->path, true);
    if (error) {
        LogMessage("ERROR: OpenDoc's operands can't be pushed: ", PS_nametext(error));
        giveBack();
        return;
    }
    const char *device = GC.Dev ? "GC.Dev != NULL" : "GC.Dev == NULL";
    if (OpenHooks.nesting) ++*OpenHooks.nesting;
    LogMessage("INFO: Before OpenDoc ", device);
    (void)run.exec(PS_makename(openDoc, true));
    LogMessage("INFO: After OpenDoc ", device);
    if (OpenHooks.nesting) --*OpenHooks.nesting;
    giveBack();
    if (level < 0) opened = {document, key, TeXDictNow()};
}

// Without an outline store: only OpenDoc runs, with the document's cache state, a mark, its
// "!" specials (newest first, so the oldest lies on top), its header text, page count,
// magnification and path, and the page size in DVIPageWidth and DVIPageHeight. OpenDoc here
// runs only the document's own code, in a document run of its own: the caller's operands and
// dictionaries are set aside meanwhile, as a header may clear the operand stack or end
// dictionaries. Events are refused while it runs. Its bookmarks are then joined by the
// document's "/OUT pdfmark" ones.
void Reload_Outline(DviDocument *document) {
    LogMessage("INFO: Reload_Outline ...", "");
    if (!document) return;
    if (OpenHooks.before) OpenHooks.before();
    if (!PSSystemDict) return; // no interpreter: nothing to run them in
    PSNameId openDoc = PS_nameid("OpenDoc", kPSNameKeep);
    kernel::DocumentRun run(kernel::DocumentRun::kSetStacksAside, document->path);
    if (PS_where(PS_namekey(openDoc))) RunOpenDoc(document, run, openDoc);
    DVI_Read_Pdfmark_Outline(document);
    if (OpenHooks.after) OpenHooks.after();
    PSNameId startDoc = PS_nameid("StartDoc", kPSNameKeep);
    if (document->cacheState == 0 && PS_where(PS_namekey(startDoc)))
        (void)run.exec(PS_makename(startDoc, true));
}
