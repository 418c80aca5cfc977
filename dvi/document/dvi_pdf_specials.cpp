// dvipdfmx's "pdf:" and "x:" specials, as the dvipdfmx drivers of graphicx, color, hyperref and
// pgf write them: btrans and etrans, x:gsave, x:grestore, x:scale and x:rotate (the graphics state
// and transformations about the special's point), image and epdf (an included picture, EPS or PDF
// file placed by its bounding box and dimensions), bann and eann (a link around what lies
// between them), dest (a named destination), outline (an item of the document outline), bcolor
// and ecolor (the colour stack's push and pop), and the raw content, forms and resources that
// dvi_pdf_content.cpp draws, with the named objects (obj, stream and put @name) they refer to.
// docinfo and docview give the Info and Catalog entries of the PDF being written. Their PDF
// objects are read by a small scanner and never run.
#include "dvi/document/dvi_internal.h"
#include "graphics/graphics.h"
#include "kernel/kernel.h"
#include "kernel/operands.h"
#include "kernel/pdf_page.h"
#include "kernel/pdf_picture.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

constexpr int kTransformsMax = 16; // open btrans levels; deeper ones are refused
constexpr float kDegrees = 3.14159265f / 180;
constexpr size_t kLinkKeysMax = 255;
constexpr float kIdentity[6] = {1, 0, 0, 1, 0, 0};

// One PDF object of a special's text: its kind and its text (a string's bytes, a name's
// letters, or the whole source of a number, array or dictionary).
struct PdfToken {
    enum Kind { kEnd, kName, kString, kNumber, kArray, kDict, kWord } kind = kEnd;
    std::string text;
};

bool IsDelimiter(char c) {
    return strchr("()<>[]{}/%", c) != nullptr;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

// Reads a literal string after its "(": nested parentheses and backslash escapes.
const char *ReadString(const char *at, std::string *out) {
    int depth = 1;
    for (; *at; ++at) {
        char c = *at;
        if (c == '\\' && at[1]) {
            c = *++at;
            if (c >= '0' && c <= '7') {
                int value = 0;
                for (int n = 0; n < 3 && *at >= '0' && *at <= '7'; ++n)
                    value = value * 8 + (*at++ - '0');
                --at;
                out->push_back(char(value));
                continue;
            }
            const char *escapes = "n\nr\rt\tb\bf\f";
            const char *found = strchr(escapes, c);
            if (found && (found - escapes) % 2 == 0) c = found[1];
            out->push_back(c);
            continue;
        }
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) return at + 1;
        out->push_back(c);
    }
    return at;
}

// The next object at *at, *at moved past it; kEnd at the end or at a closing delimiter.
PdfToken NextToken(const char *&at, int depth = 0) {
    PdfToken token;
    while (*at && (IsBlank(*at) || *at == '%')) {
        if (*at == '%')
            while (*at && *at != '\n')
                ++at;
        else
            ++at;
    }
    const char *start = at;
    if (!*at || *at == ']' || *at == ')' || *at == '}' || (at[0] == '>' && at[1] == '>'))
        return token;
    if (depth > 32) { // nested too deep: the rest is no object
        at += strlen(at);
        return token;
    }
    if (*at == '(') {
        token.kind = PdfToken::kString;
        at = ReadString(at + 1, &token.text);
    } else if (at[0] == '<' && at[1] == '<') {
        token.kind = PdfToken::kDict;
        at += 2;
        while (NextToken(at, depth + 1).kind != PdfToken::kEnd) {
        }
        if (at[0] == '>' && at[1] == '>') at += 2;
        token.text.assign(start, at);
    } else if (*at == '<') {
        token.kind = PdfToken::kString;
        std::string digits;
        for (++at; *at && *at != '>'; ++at)
            if (isxdigit(static_cast<unsigned char>(*at))) digits.push_back(*at);
        if (*at) ++at;
        if (digits.size() % 2) digits.push_back('0');
        for (size_t i = 0; i < digits.size(); i += 2)
            token.text.push_back(char(std::stoi(digits.substr(i, 2), nullptr, 16)));
    } else if (*at == '[') {
        token.kind = PdfToken::kArray;
        ++at;
        while (NextToken(at, depth + 1).kind != PdfToken::kEnd) {
        }
        if (*at == ']') ++at;
        token.text.assign(start, at);
    } else if (*at == '/') {
        token.kind = PdfToken::kName;
        for (++at; *at && !IsBlank(*at) && !IsDelimiter(*at); ++at)
            token.text.push_back(*at);
    } else {
        while (*at && !IsBlank(*at) && !IsDelimiter(*at))
            ++at;
        if (at == start) ++at; // a stray delimiter
        token.text.assign(start, at);
        char *end = nullptr;
        (void)strtod(token.text.c_str(), &end);
        token.kind = end && !*end ? PdfToken::kNumber : PdfToken::kWord;
    }
    return token;
}

// The entries of a dictionary's source, in order.
std::vector<std::pair<std::string, PdfToken>> DictEntries(const std::string &source) {
    std::vector<std::pair<std::string, PdfToken>> entries;
    const char *at = source.c_str();
    if (strncmp(at, "<<", 2) != 0) return entries;
    at += 2;
    for (;;) {
        PdfToken key = NextToken(at, 1);
        if (key.kind != PdfToken::kName) break;
        PdfToken value = NextToken(at, 1);
        if (value.kind == PdfToken::kEnd) break;
        entries.emplace_back(key.text, value);
    }
    return entries;
}

// A dimension with its unit in big points; false when unreadable.
bool Dimension(const char *&at, float *points) {
    while (IsBlank(*at))
        ++at;
    const char *end;
    *points = float(DVI_Dimension(at, &end));
    if (end == at) return false;
    at = end;
    return true;
}

// The keys of btrans and of an image: its transformation, dimensions and bounding box.
struct PlacementKeys {
    float xscale = 1, yscale = 1, rotate = 0;
    float width = 0, height = 0, depth = 0; // 0: not given
    float page = 1;                         // of a PDF file
    float bbox[4] = {0, 0, 0, 0};
    bool hasBBox = false, hasMatrix = false, clip = false;
    float matrix[6] = {1, 0, 0, 1, 0, 0};
};

// Reads keys up to the first object that is none of them (an image's file name); false after
// a message when a key's value is wrong.
bool ReadPlacementKeys(const char *&at, PlacementKeys *keys, const char *text) {
    for (;;) {
        const char *before = at;
        PdfToken word = NextToken(at);
        if (word.kind != PdfToken::kWord) {
            at = before;
            return true;
        }
        const std::string &key = word.text;
        auto number = [&](float *value) {
            PdfToken token = NextToken(at);
            if (token.kind != PdfToken::kNumber) return false;
            *value = strtof(token.text.c_str(), nullptr);
            return true;
        };
        bool ok = true;
        if (key == "scale") {
            ok = number(&keys->xscale);
            keys->yscale = keys->xscale;
        } else if (key == "xscale") {
            ok = number(&keys->xscale);
        } else if (key == "yscale") {
            ok = number(&keys->yscale);
        } else if (key == "rotate") {
            ok = number(&keys->rotate);
        } else if (key == "width") {
            ok = Dimension(at, &keys->width);
        } else if (key == "height") {
            ok = Dimension(at, &keys->height);
        } else if (key == "depth") {
            ok = Dimension(at, &keys->depth);
        } else if (key == "bbox") {
            for (float &value : keys->bbox)
                ok = ok && number(&value);
            keys->hasBBox = ok;
        } else if (key == "matrix") {
            for (float &value : keys->matrix)
                ok = ok && number(&value);
            keys->hasMatrix = ok;
        } else if (key == "clip") {
            float value = 0;
            ok = number(&value);
            keys->clip = value != 0;
        } else if (key == "page") {
            ok = number(&keys->page) && keys->page >= 1;
        } else if (key == "pagebox") {
            ok = NextToken(at).kind == PdfToken::kWord;
        } else if (key != "hide") {
            LogMessage("WARNING: unknown key in a pdf: special: ", text);
            return false;
        }
        if (!ok) {
            LogMessage("WARNING: a wrong value in a pdf: special: ", text);
            return false;
        }
    }
}

// User-space units (the page's) in one big point, y down.
float UnitsPerPoint() {
    return 65536.0f * 72.27f / 72 / float(Drawing.d);
}

// Concatenates a matrix of PDF's (y up, its offset in points) about the special's point.
void Concat(const float m[6], float x, float y) {
    // y down: the matrix seen through a flip of y, its offset in the page's units
    float u = UnitsPerPoint();
    float a = m[0], b = -m[1], c = -m[2], d = m[3], e = m[4] * u, f = -m[5] * u;
    DVI_Run_Host(".pdfconcat",
                 {PS_makereal(a), PS_makereal(b), PS_makereal(c), PS_makereal(d),
                  PS_makereal(x - a * x - c * y + e), PS_makereal(y - b * x - d * y + f)});
}

void Rotation(float degrees, float xscale, float yscale, float m[6]) {
    float c = std::cos(degrees * kDegrees), s = std::sin(degrees * kDegrees);
    const float made[6] = {xscale * c, xscale * s, -yscale * s, yscale * c, 0, 0};
    memcpy(m, made, sizeof made);
}

// btrans and x:gsave save the graphics state, etrans and x:grestore take it back.
bool Save(const char *text) {
    if (Drawing.transforms >= kTransformsMax) {
        LogMessage("WARNING: too many nested pdf:btrans specials: ", text);
        return false;
    }
    ++Drawing.transforms;
    DVI_Run_Host("gsave");
    return true;
}

void Restore(const char *text) {
    if (DVI_Pdf_Form_Restore()) return;
    if (Drawing.transforms == 0) {
        LogMessage("WARNING: pdf:etrans without pdf:btrans: ", text);
        return;
    }
    --Drawing.transforms;
    DVI_Run_Host("grestore");
}

// btrans: the keys' transformation (scale, then rotate; or a matrix).
void BeginTransform(const char *at, const char *text, float x, float y) {
    PlacementKeys keys;
    if (!ReadPlacementKeys(at, &keys, text)) return;
    float m[6];
    if (keys.hasMatrix)
        memcpy(m, keys.matrix, sizeof m);
    else
        Rotation(keys.rotate, keys.xscale, keys.yscale, m);
    if (DVI_Pdf_Form_Concat(m, true) || !Save(text)) return;
    Concat(m, x, y);
}

// x:scale sx sy and x:rotate angle, about the special's point.
void Transform(const std::string &command, const char *at, const char *text, float x, float y) {
    float values[2] = {0, 0};
    int count = command == "scale" ? 2 : 1;
    for (int i = 0; i < count; ++i) {
        PdfToken number = NextToken(at);
        if (number.kind != PdfToken::kNumber) {
            LogMessage("WARNING: a wrong value in an x: special: ", text);
            return;
        }
        values[i] = strtof(number.text.c_str(), nullptr);
    }
    float m[6];
    if (count == 2)
        Rotation(0, values[0], values[1], m);
    else
        Rotation(values[0], 1, 1, m);
    if (!DVI_Pdf_Form_Concat(m, false)) Concat(m, x, y);
}

// A PDF page's PostScript in the special's box, restricted as any PostScript of a document.
void DrawPdfPage(const std::string &program, const float box[4]) {
    if (kernel::DocumentRun::out_of_time()) return;
    DVI_Run_Host("LoadPDFProcSet");
    int32_t slot = -1;
    const auto *bytes = reinterpret_cast<const unsigned char *>(program.data());
    if (PSNameId error = PS_stringfile(bytes, int32_t(program.size()), &slot)) {
        LogMessage("ERROR: a PDF page's PostScript can't be read: ", PS_nametext(error));
        return;
    }
    {
        kernel::DocumentRun run;
        DVI_Run_Host("ImportPDFPage", {PS_makefile(slot), PS_makereal(box[0]), PS_makereal(box[1]),
                                       PS_makereal(box[2]), PS_makereal(box[3])});
    }
    (void)PS_closefile(slot);
}

// image and epdf: a picture, EPS or PDF file with its lower left corner at the special's point,
// as an included file of a psfile special is placed; the PDF being written takes a PDF or PNG
// file as it is, and elsewhere a PDF file's page is drawn through the page converter.
void IncludeImage(const char *at, const char *text, float x, float y) {
    const char *before = at;
    PdfToken first = NextToken(at);
    if (first.kind != PdfToken::kWord || first.text[0] != '@') at = before; // not its name
    PlacementKeys keys;
    if (!ReadPlacementKeys(at, &keys, text)) return;
    PdfToken name = NextToken(at);
    if (name.kind != PdfToken::kString || name.text.empty()) {
        LogMessage("WARNING: no file name in a pdf: special: ", text);
        return;
    }
    std::string path = DVI_Included_File(Drawing.document, name.text.c_str());
    FILE *file = path.empty() ? nullptr : fopen(path.c_str(), "rb");
    if (!file) {
        LogMessage("ERROR: Can't open image file: ", name.text.c_str());
        return;
    }
    unsigned char head[24] = {}; // a PNG file's signature and header chunk
    size_t got = fread(head, 1, sizeof head, file);
    fclose(file);
    float box[4] = {keys.bbox[0], keys.bbox[1], keys.bbox[2], keys.bbox[3]};
    bool pdf = got >= 4 && memcmp(head, "%PDF", 4) == 0;
    bool png = got >= 4 && memcmp(head, "\x89PNG", 4) == 0;
    bool writing = WriterHook->writing && WriterHook->writing();
    bool svg = WriterHook->svgWriting && WriterHook->svgWriting();
    if (png && !keys.hasBBox && got == sizeof head) { // a pixel a unit, as in the PDF export
        box[0] = box[1] = 0;
        box[2] = float(uint32_t(head[16]) << 24 | head[17] << 16 | head[18] << 8 | head[19]);
        box[3] = float(uint32_t(head[20]) << 24 | head[21] << 16 | head[22] << 8 | head[23]);
        keys.hasBBox = true;
    }
    // a PDF file drawn through its page's PostScript where no PDF is being written
    std::string program;
    float pageBox[4];
    if (pdf && !writing) {
        if (const char *failure =
                Pdf_PictureProgram(path.c_str(), int32_t(keys.page), pageBox, &program)) {
            // the special's name: the ring's line may not hold the whole path
            LogMessage("ERROR: a picture can't be drawn: ", name.text.c_str());
            LogMessage("ERROR: ", failure);
            return;
        }
        if (!keys.hasBBox) memcpy(box, pageBox, sizeof box);
        keys.hasBBox = true;
    }
    // a PDF file written into the PDF document, a PNG file into the PDF or SVG document
    int32_t picture = 0;
    if ((pdf && writing) || (png && (writing || svg))) {
        float pictureBox[4];
        picture = WriterHook->picture(path.c_str(), int32_t(keys.page), pictureBox);
        if (!picture) return;
        if (!keys.hasBBox) memcpy(box, pictureBox, sizeof box);
        keys.hasBBox = true;
    }
    PS_moveto(x, y, 0);
    DVI_Run_Host("@beginspecial");
    float boxWidth = box[2] - box[0], boxHeight = box[3] - box[1];
    if (keys.hasBBox) {
        const char *names[4] = {"@llx", "@lly", "@urx", "@ury"};
        for (int i = 0; i < 4; ++i)
            DVI_Run_Host(names[i], {PS_makereal(box[i])});
    }
    float height = keys.height > 0 ? keys.height + keys.depth : 0;
    if (keys.width > 0) DVI_Run_Host("@rwi", {PS_makereal(keys.width * 10)});
    if (height > 0) DVI_Run_Host("@rhi", {PS_makereal(height * 10)});
    if (keys.width <= 0 && height <= 0 && (boxWidth > 0 && boxHeight > 0)) {
        DVI_Run_Host("@rwi", {PS_makereal(boxWidth * keys.xscale * 10)});
        DVI_Run_Host("@rhi", {PS_makereal(boxHeight * keys.yscale * 10)});
    }
    if (keys.depth > 0) DVI_Run_Host("@voffset", {PS_makereal(-keys.depth)});
    if (keys.rotate != 0) DVI_Run_Host("@angle", {PS_makereal(keys.rotate)});
    if (keys.clip) DVI_Run_Host("@clip");
    DVI_Run_Host("@setspecial");
    if (picture) {
        WriterHook->placePicture(picture);
    } else if (!program.empty()) {
        DrawPdfPage(program, pageBox);
    } else if (!kernel::DocumentRun::out_of_time()) {
        if (PSNameId error = ps::push_string(path.c_str(), true)) {
            LogMessage("ERROR: special: the file's name can't be pushed: ", PS_nametext(error));
        } else {
            kernel::DocumentRun run;
            DVI_Run_Host(png ? "ImportPDFImage" : "ImportPSFile");
        }
    }
    DVI_Run_Host("@endspecial");
}

// The target of an annotation's action or destination: "#name" for a place in the document, an
// address for a URI; empty for any other.
std::string LinkTarget(const std::vector<std::pair<std::string, PdfToken>> &entries) {
    for (const auto &[key, value] : entries) {
        if (key == "Dest" && (value.kind == PdfToken::kString || value.kind == PdfToken::kName))
            return "#" + value.text;
        if (key != "A" || value.kind != PdfToken::kDict) continue;
        std::string kind, destination, address;
        for (const auto &[actionKey, actionValue] : DictEntries(value.text)) {
            if (actionKey == "S" && actionValue.kind == PdfToken::kName) kind = actionValue.text;
            if (actionKey == "D" &&
                (actionValue.kind == PdfToken::kString || actionValue.kind == PdfToken::kName))
                destination = actionValue.text;
            if (actionKey == "URI" && actionValue.kind == PdfToken::kString)
                address = actionValue.text;
        }
        if (kind == "GoTo" && !destination.empty()) return "#" + destination;
        if (kind == "URI") return address;
    }
    return std::string();
}

// bann: a link whose border and highlight keys are the annotation's own.
void BeginLink(int32_t offset, const char *at, const char *text, float x, float y) {
    PdfToken dict = NextToken(at);
    if (dict.kind != PdfToken::kDict) {
        LogMessage("WARNING: no annotation dictionary in a pdf: special: ", text);
        return;
    }
    auto entries = DictEntries(dict.text);
    for (const auto &[key, value] : entries)
        if (key == "Subtype" && value.text != "Link") return; // a note, a widget: no link
    std::string target = LinkTarget(entries), keys;
    for (const auto &[key, value] : entries) {
        if (key == "Type" || key == "Subtype" || key == "A" || key == "Dest" || key == "Rect")
            continue;
        std::string entry = "/" + key + (value.kind == PdfToken::kName ? "/" : " ") + value.text;
        if (value.kind == PdfToken::kString) continue; // no key of a link's look
        if (keys.size() + entry.size() <= kLinkKeysMax) keys += entry;
    }
    DVI_Open_Link(offset, target.c_str(), keys.c_str(), x, y);
}

// bcolor [gray], [r g b] or [c m y k] (a fill colour, perhaps a stroke one after it: the fill's
// is taken) pushes the colour on the colour stack, as "color push" does.
void PushColor(const char *at, const char *text) {
    PdfToken array = NextToken(at);
    std::string values;
    int count = 0;
    if (array.kind == PdfToken::kArray) {
        const char *inside = array.text.c_str() + 1;
        for (PdfToken value; (value = NextToken(inside)).kind == PdfToken::kNumber; ++count)
            values += " " + value.text;
    }
    const char *model = count == 1 ? "gray" : count == 3 ? "rgb" : count == 4 ? "cmyk" : nullptr;
    if (!model) {
        LogMessage("WARNING: no colour in a pdf:bcolor special: ", text);
        return;
    }
    DVI_Color_Stack_Special((std::string("push ") + model + values).c_str());
}

// bxobj @name and the form's size (width, height and depth, or bbox), or uxobj @name.
void Form(const std::string &command, const char *at, const char *text, float x, float y) {
    PdfToken name = NextToken(at);
    PlacementKeys keys;
    if (name.kind != PdfToken::kWord || name.text[0] != '@' ||
        !ReadPlacementKeys(at, &keys, text)) {
        LogMessage("WARNING: no form name in a pdf: special: ", text);
        return;
    }
    if (command == "uxobj" || command == "usexobj") {
        DVI_Pdf_Use_Form(name.text.c_str(), x, y);
        return;
    }
    float box[4] = {0, -keys.depth, keys.width, keys.height};
    DVI_Pdf_Begin_Form(name.text.c_str(), keys.hasBBox ? keys.bbox : box);
}

// A value's PDF source.
std::string Source(const PdfToken &token) {
    if (token.kind == PdfToken::kName) return "/" + token.text;
    if (token.kind != PdfToken::kString) return token.text;
    std::string hex = "<";
    for (unsigned char c : token.text) {
        char digits[3];
        snprintf(digits, sizeof digits, "%02X", c);
        hex += digits;
    }
    return hex + ">";
}

// A dictionary's source from its entries.
std::string DictSource(const std::vector<std::pair<std::string, PdfToken>> &entries) {
    std::string source = "<<";
    for (const auto &[key, value] : entries)
        source += " /" + key + " " + Source(value);
    return source + " >>";
}

// The name of a named object at *at (a word with its @, not a name dvipdfmx gives itself);
// empty after a message when there is none.
std::string ObjectName(const char *&at, const char *text) {
    PdfToken name = NextToken(at);
    if (name.kind != PdfToken::kWord || name.text.size() < 2 || name.text[0] != '@') {
        LogMessage("WARNING: no object name in a pdf: special: ", text);
        return "";
    }
    return name.text;
}

// obj @name value.
void MakeObject(const char *at, const char *text) {
    std::string name = ObjectName(at, text);
    if (name.empty()) return;
    PdfToken value = NextToken(at);
    if (value.kind == PdfToken::kEnd) {
        LogMessage("WARNING: no object in a pdf: special: ", text);
        return;
    }
    DVI_Pdf_Set_Object(name, Source(value), nullptr);
}

// stream @name (data) <<dict>>: its dictionary with the data as /stream, a form's or a
// pattern's content as the procedure set draws it.
void MakeStream(const char *at, const char *text) {
    std::string name = ObjectName(at, text);
    if (name.empty()) return;
    PdfToken data = NextToken(at), dict = NextToken(at);
    if (data.kind != PdfToken::kString ||
        (dict.kind != PdfToken::kDict && dict.kind != PdfToken::kEnd)) {
        LogMessage("WARNING: no stream data in a pdf: special: ", text);
        return;
    }
    auto entries = DictEntries(dict.text);
    bool content = false;
    for (auto it = entries.begin(); it != entries.end();) {
        const auto &[key, value] = *it;
        content = content || (key == "PatternType" && value.text == "1") ||
                  (key == "Subtype" && value.text == "Form");
        if (key == "FunctionType" && value.text == "4") {
            LogMessage("WARNING: a calculator function of a pdf:stream special is left out: ",
                       text);
            return;
        }
        // the data is given as it is
        if (key == "Filter" || key == "DecodeParms" || key == "Length" || key == "stream")
            it = entries.erase(it);
        else
            ++it;
    }
    PdfToken stream{PdfToken::kString, data.text};
    if (content) {
        bool read = true;
        stream.text = Pdf_ConvertApart(data.text.c_str(), &read);
        if (!read) LogMessage("ERROR: a pdf:stream's content can't be read to its end: ", text);
    }
    entries.emplace_back("stream", stream);
    DVI_Pdf_Set_Object(name, DictSource(entries), nullptr);
}

// put @resources <<...>>: the resources of the form being made or of the page; put @name: the
// entries of a dictionary or the elements of an array added to the named object's.
void Put(const char *at, const char *text) {
    const char *before = at;
    PdfToken word = NextToken(at);
    if (word.kind == PdfToken::kWord && word.text == "@resources") {
        DVI_Pdf_Put_Resources(at);
        return;
    }
    at = before;
    std::string name = ObjectName(at, text);
    if (name.empty()) return;
    const std::string *object = DVI_Pdf_Object(name);
    PdfToken addition = NextToken(at);
    if (!object) {
        LogMessage("WARNING: pdf:put to an object that is not made: ", text);
        return;
    }
    bool dict = object->compare(0, 2, "<<") == 0, array = !dict && object->compare(0, 1, "[") == 0;
    if ((dict && addition.kind != PdfToken::kDict) ||
        (array && addition.kind != PdfToken::kArray) || (!dict && !array)) {
        LogMessage("WARNING: pdf:put of a value that its object can't take: ", text);
        return;
    }
    std::string value;
    if (dict) {
        auto entries = DictEntries(*object);
        for (const auto &added : DictEntries(addition.text)) {
            auto same = std::find_if(entries.begin(), entries.end(),
                                     [&](const auto &entry) { return entry.first == added.first; });
            if (same != entries.end())
                same->second = added.second;
            else
                entries.push_back(added);
        }
        value = DictSource(entries);
    } else {
        value = object->substr(0, object->rfind(']')) + " " +
                addition.text.substr(1, addition.text.rfind(']') - 1) + "]";
    }
    DVI_Pdf_Set_Object(name, value, addition.text.c_str());
}

// A name of letters, digits and . - _ + : * only (no # escape, no delimiter).
bool PlainName(const std::string &name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return isalnum(static_cast<unsigned char>(c)) || strchr(".-_+:*", c);
    });
}

// The PostScript text that makes a value of the document's Info or Catalog entries, of inert
// objects only: strings in hexadecimal, plain names, numbers, arrays and dictionaries of them,
// true, false, null and @page3 (the object of a page); false when the value holds anything
// else or is not well formed.
bool InertValue(const PdfToken &token, std::string *out) {
    switch (token.kind) {
    case PdfToken::kString:
    case PdfToken::kName:
        if (token.kind == PdfToken::kName && !PlainName(token.text)) return false;
        *out += Source(token) + " ";
        return true;
    case PdfToken::kNumber: {
        double value = strtod(token.text.c_str(), nullptr);
        if (!std::isfinite(value)) return false;
        char text[32];
        snprintf(text, sizeof text, "%.10g ", value);
        *out += text;
        return true;
    }
    case PdfToken::kWord:
        if (token.text == "true" || token.text == "false" || token.text == "null") {
            *out += token.text + " ";
            return true;
        }
        if (token.text.compare(0, 5, "@page") != 0 || token.text.size() == 5 ||
            token.text.size() > 12 ||
            token.text.find_first_not_of("0123456789", 5) != std::string::npos)
            return false;
        *out += " " + token.text + " ";
        return true;
    case PdfToken::kArray:
    case PdfToken::kDict: {
        bool dict = token.kind == PdfToken::kDict;
        const char *at = token.text.c_str() + (dict ? 2 : 1);
        *out += dict ? "<< " : "[ ";
        int items = 0;
        for (PdfToken item; (item = NextToken(at, 1)).kind != PdfToken::kEnd; ++items) {
            bool key = dict && items % 2 == 0;
            if (key && item.kind != PdfToken::kName) return false;
            if (!InertValue(item, out)) return false;
        }
        *out += dict ? ">> " : "] ";
        return dict ? items % 2 == 0 && !strcmp(at, ">>") : !strcmp(at, "]");
    }
    default:
        return false;
    }
}

// docinfo and docview <<...>>: entries of the Info dictionary and of the Catalog of the PDF
// being written, each as an inert value; empty strings of docinfo are left out, as dvipdfmx
// leaves them, and so are the Catalog entries the writer makes itself.
void DocumentEntries(bool catalog, const char *at, const char *text) {
    if (!WriterHook->documentEntries || !WriterHook->writing || !WriterHook->writing()) return;
    PdfToken dict = NextToken(at);
    if (dict.kind != PdfToken::kDict) {
        LogMessage("WARNING: no dictionary in a pdf: special: ", text);
        return;
    }
    std::string entries;
    for (const auto &[key, value] : DictEntries(dict.text)) {
        if (!catalog && value.kind == PdfToken::kString && value.text.empty()) continue;
        if (catalog && (key == "Type" || key == "Pages" || key == "Outlines" || key == "Dests"))
            continue;
        std::string entry = "/" + key + " ";
        if (!PlainName(key) || !InertValue(value, &entry)) {
            LogMessage("WARNING: an entry that can't be written is left out: /", key.c_str());
            continue;
        }
        entries += entry;
    }
    WriterHook->documentEntries(catalog, entries.c_str());
}

// dest: a named destination at the special's point.
void Destination(const char *at, float x, float y) {
    PdfToken name = NextToken(at);
    if (name.kind != PdfToken::kString && name.kind != PdfToken::kName) return;
    bool writing = (WriterHook->writing && WriterHook->writing()) ||
                   (WriterHook->svgWriting && WriterHook->svgWriting());
    if (!WriterHook->addDestination || !writing) return;
    Matrix_Transform(&GC.CTM, &x, &y);
    WriterHook->addDestination(name.text.c_str(), Drawing.page, y);
}

} // namespace

void DVI_Pdf_Special(int32_t offset, const char *text, float x, float y) {
    const char *at = text;
    while (IsBlank(*at))
        ++at;
    const char *start = at;
    while (*at && !IsBlank(*at) && !IsDelimiter(*at))
        ++at;
    std::string command(start, at);
    if (command == "btrans" || command == "bt")
        BeginTransform(at, text, x, y);
    else if (command == "etrans" || command == "et" || command == "grestore")
        Restore(text);
    else if (command == "gsave" && !DVI_Pdf_Form_Concat(kIdentity, true))
        Save(text);
    else if (command == "scale" || command == "rotate")
        Transform(command, at, text, x, y);
    else if (command == "image" || command == "img" || command == "epdf")
        IncludeImage(at, text, x, y);
    else if (command == "bann" || command == "bannot" || command == "beginann")
        BeginLink(offset, at, text, x, y);
    else if (command == "eann" || command == "eannot" || command == "endann")
        DVI_Close_Link(x, y);
    else if (command == "dest")
        Destination(at, x, y);
    else if (command == "bcolor" || command == "bc")
        PushColor(at, text);
    else if (command == "ecolor" || command == "ec")
        DVI_Color_Stack_Special("pop");
    else if (command == "code" || command == "literal" || command == "content")
        DVI_Pdf_Content(command.c_str(), at, x, y);
    else if (command == "bxobj" || command == "beginxobj" || command == "uxobj" ||
             command == "usexobj")
        Form(command, at, text, x, y);
    else if (command == "exobj" || command == "endxobj")
        DVI_Pdf_End_Form();
    else if (command == "put")
        Put(at, text);
    else if (command == "obj" || command == "object")
        MakeObject(at, text);
    else if (command == "stream")
        MakeStream(at, text);
    else if (command == "bcontent")
        DVI_Pdf_Begin_Content(x, y);
    else if (command == "econtent")
        DVI_Pdf_End_Content();
    else if (command == "docinfo" || command == "docview")
        DocumentEntries(command == "docview", at, text);
    // the others (outline, ...) draw nothing on the page
}

bool DVI_Read_Pdf_Outline(const char *text, int32_t *level, std::string *title,
                          std::string *destination) {
    const char *at = text;
    while (IsBlank(*at))
        ++at;
    if (strncmp(at, "pdf:outline", 11) != 0) return false;
    at += 11;
    PdfToken token = NextToken(at);
    if (token.kind == PdfToken::kArray) token = NextToken(at); // [-] or [+]: closed or open
    if (token.kind != PdfToken::kNumber) return false;
    *level = int32_t(strtol(token.text.c_str(), nullptr, 10)) - 1;
    PdfToken dict = NextToken(at);
    if (dict.kind != PdfToken::kDict) return false;
    auto entries = DictEntries(dict.text);
    title->clear();
    for (const auto &[key, value] : entries)
        if (key == "Title" && value.kind == PdfToken::kString) *title = value.text;
    std::string target = LinkTarget(entries);
    *destination = !target.empty() && target[0] == '#' ? target.substr(1) : std::string();
    return true;
}

void DVI_End_Pdf_Transforms() {
    while (Drawing.transforms > 0) {
        --Drawing.transforms;
        DVI_Run_Host("grestore");
    }
}
