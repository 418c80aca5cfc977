// dvipdfmx's raw PDF content specials: code and literal direct (content as it stands), literal
// (about the special's point), content (about the point, inside q and Q), bcontent and econtent
// (a block whose DVI positions are measured from the point it begins at). Their PDF operators
// run in the interpreter as the procedure set "PDF" defines them, in page states of that set
// that last from special to special as in the content stream dvipdfmx writes: a path begun in
// one special is painted in a later one, a q of one is closed by a Q of another, and a colour
// special sets the content's fill and stroke colours. Forms (bxobj to exobj, drawn by uxobj)
// keep their content and resources (put @resources, which pgf's shadings are made of) for the
// document, as named objects (obj, stream, put @name: pgf's ExtGStates, patterns and colour
// spaces) keep their values; a form or object that a page uses before it is made there is
// looked for on the pages before. A page's content makes each object it refers to once, in its
// Named dictionary, so that what a later put adds shows wherever the object is held.
//
// The content's space is dvipdfmx's: points, y up, from the DVI origin, and from a block's
// origin inside the block. Between specials the graphics state's matrix is the content's with
// that space taken out again (the page's user space, y down, and the block's origin), so DVI
// text, rules and the other specials drawn through it land where dvipdfmx puts them; each run
// of content puts it back first. A state that q saves keeps the content's own matrix.
#include "dvi/document/dvi_internal.h"
#include "fonts/fonts.h"
#include "graphics/graphics.h"
#include "kernel/kernel.h"
#include "kernel/operands.h"
#include "kernel/pdf_page.h"
#include "kernel/restricted.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

namespace {

constexpr DviPdfContentState &Content = Drawing.pdfContent;
constexpr size_t kObjectsMax = 65536, kObjectBytesMax = 16 << 20; // named objects of a document
constexpr int kObjectDepthMax = 16;                      // of objects that refer to objects
constexpr size_t kFormMarksMax = 1 << 20;                // DVI characters and rules of a form
constexpr float kUnitsPerPoint = 65536.0f * 72.27f / 72; // DVI units
constexpr DviState::PdfForms &Forms = Dvi.pdfForms;

// User-space units in one point, across and down.
float UnitsAcross() {
    return 65536.0f * 72.27f / 72 / float(Drawing.d);
}
float UnitsDown() {
    return 65536.0f * 72.27f / 72 / float(Drawing.e);
}

// A user-space point in the content's space from the DVI origin.
std::pair<float, float> PagePoint(float x, float y) {
    return {(x - float(Drawing.originH) / float(Drawing.d)) / UnitsAcross(),
            (float(Drawing.originV) / float(Drawing.e) - y) / UnitsDown()};
}

// The content's space from the origin (points from the DVI origin) in the page's user space.
Matrix ContentSpace(std::pair<float, float> origin) {
    float across = UnitsAcross(), down = UnitsDown();
    return {across,
            0,
            0,
            -down,
            float(Drawing.originH) / float(Drawing.d) + origin.first * across,
            float(Drawing.originV) / float(Drawing.e) - origin.second * down};
}

std::pair<float, float> Origin() {
    return Content.origins.empty() ? std::pair<float, float>{0, 0} : Content.origins.back();
}

bool Valid(const DviPdfContentState::State &state) {
    return state.level == 0 || (PSSaveLevel() >= state.level &&
                                PSKernel.vm.saveSerials[state.level - 1] == state.serial);
}

DviPdfContentState::State Made(PSDict *dict) {
    int level = dict->flags & kPSGlobal ? 0 : dict->level;
    return {dict, level, level > 0 ? PSKernel.vm.saveSerials[level - 1] : 0};
}

// The page states that a restore since the last special left, the base one made when there is
// none; false after a message when it can't be made.
bool States() {
    size_t valid = 0;
    while (valid < Content.states.size() && Valid(Content.procset) && Valid(Content.states[valid]))
        ++valid;
    if (valid == 0 && !Content.states.empty()) Content.named.clear();
    Content.states.resize(valid);
    if (valid > 0) return true;
    Content.origins.clear();
    // The page's states, and all its content makes, live in a save that the page's end
    // undoes: a page drawn again and again takes no more memory. A save past the limit leaves
    // them in the page's VM.
    DVI_Run_Host("LoadPDFProcSet");
    (void)PS_save();
    int32_t depth = ps::operand_count();
    // patterns are placed in dvipdfmx's default space: points, y up, from the paper's lower
    // left corner, the DVI origin an inch from its top and left edges
    const DviDocument *document = Drawing.document;
    float height =
        document && document->paperSize[1] > 0 ? document->paperSize[1] : kDviLetterHeight;
    Matrix base = GC.CTM, space = ContentSpace({-72, 72 - height});
    Matrix_Concat(&base, &space);
    DVI_Run_Host(".pdfcontent", {PS_makereal(base.a), PS_makereal(base.b), PS_makereal(base.c),
                                 PS_makereal(base.d), PS_makereal(base.tx), PS_makereal(base.ty)});
    if (ps::operand_count() != depth + 2 || PS_type(ps::operand(0)) != kDictType ||
        PS_type(ps::operand(1)) != kDictType) {
        ps::pop_to(depth);
        LogMessage("ERROR: ", "The procedure set PDF for raw PDF content can't be run");
        return false;
    }
    Content.procset = Made(ps::operand(1).value.dict);
    Content.states.push_back(Made(ps::operand(0).value.dict));
    Content.gsaves = GSaveDepth;
    ps::pop_to(depth);
    return true;
}

// The content's dictionaries on the dictionary stack and its space in the graphics state while
// it runs; the states q made or Q ended are taken off with it, and the space is taken out from
// the block's origin as it is then.
class ContentFrame {
  public:
    ContentFrame() : dicts_(PSDictCount) {
        if (!States()) return;
        // the states nearest the top when not all of them fit
        int room = kPSDictStackSize - PSDictCount - 1;
        if (room < 1) {
            LogMessage("ERROR: ", "No room on the dictionary stack for raw PDF content");
            return;
        }
        first_ = Content.states.size() > size_t(room) ? Content.states.size() - size_t(room) : 0;
        open_ = !PS_begin(Content.procset.dict);
        for (size_t i = first_; i < Content.states.size(); ++i)
            open_ = open_ && !PS_begin(Content.states[i].dict);
        if (!open_) {
            Close();
            return;
        }
        origin_ = Origin();
        outside_ = GC.CTM;
        Matrix space = ContentSpace(origin_);
        Matrix_Concat(&GC.CTM, &space);
        inside_ = GC.CTM;
    }
    ~ContentFrame() {
        if (!open_) return;
        const Matrix &m = GC.CTM;
        if (!memcmp(&m, &inside_, sizeof m) && Origin() == origin_) {
            GC.CTM = outside_; // the content left the matrix alone: no rounding creeps in
        } else {
            Matrix out = ContentSpace(Origin());
            Matrix_Invert(&out);
            Matrix_Concat(&GC.CTM, &out);
        }
        // what lies above the procedure set are the page states q left open
        if (dicts_ < PSDictCount && PSDictStack[dicts_] == Content.procset.dict) {
            size_t kept = first_;
            for (int i = dicts_ + 1; i < PSDictCount; ++i, ++kept) {
                PSDict *dict = PSDictStack[i];
                if (kept < Content.states.size() && Content.states[kept].dict == dict) continue;
                Content.states.resize(kept);
                Content.states.push_back(Made(dict));
            }
            Content.states.resize(kept);
        }
        if (Content.states.empty()) {
            Content.origins.clear();
            Content.named.clear();
        }
        Close();
    }
    ContentFrame(const ContentFrame &) = delete;
    ContentFrame &operator=(const ContentFrame &) = delete;

    bool open() const { return open_; }

  private:
    void Close() {
        while (PSDictCount > dicts_)
            if (PS_end()) break;
    }

    int32_t dicts_;
    size_t first_ = 0; // the first state begun
    std::pair<float, float> origin_;
    Matrix outside_ = {}, inside_ = {};
    bool open_ = false;
};

// What a special does to the content blocks besides its content.
enum class Block { kNone, kBegin, kEnd };

// Runs PostScript of the procedure set's operators as document code in the content's space; a
// block begun at point (in the content's space from the DVI origin) or ended measures the DVI
// positions after it from its origin or from the one around it.
void RunCode(const std::string &code, Block block = Block::kNone,
             std::pair<float, float> point = {}) {
    ContentFrame frame;
    if (!frame.open()) return;
    {
        // handleerror has shown a failure; the page goes on. DVI text after the content has
        // its fill colour, as the text dvipdfmx writes after it.
        kernel::DocumentRun run;
        (void)run.run_text(code.c_str());
        (void)run.run_text("FillColor");
    }
    if (block == Block::kBegin) Content.origins.push_back(point);
    if (block == Block::kEnd && !Content.origins.empty()) Content.origins.pop_back();
}

// The PostScript of content (from the page's content before it unless anew).
std::string Converted(const std::string &content, bool anew) {
    bool read = true;
    std::string code = Pdf_ConvertText(content.c_str(), anew, &read);
    if (!read) LogMessage("ERROR: raw PDF content can't be read to its end: ", content.c_str());
    return code;
}

// Records the forms and named objects of the pages before the one drawn, once each.
void ScanPagesBefore();

// The PostScript of a special's PDF values, after the code that makes the named objects they
// refer to (and those refer to, depth levels down) which the page's content has not made yet.
std::string Values(const std::string &values, int depth = 0);

// The named objects the page's content made: none once a restore took its states.
std::set<std::string> &Named() {
    if (!Content.states.empty() && (!Valid(Content.procset) || !Valid(Content.states[0]))) {
        Content.states.clear();
        Content.named.clear();
    }
    return Content.named;
}

// The code that makes the named object in the page's content, or nothing when it is made.
std::string MadeObject(const std::string &name, int depth) {
    if (depth > kObjectDepthMax || !Named().insert(name).second) return "";
    const std::string *value = DVI_Pdf_Object(name);
    if (!value) {
        LogMessage("WARNING: a PDF object that is not made is null: ", name.c_str());
        return "";
    }
    return "Named /" + name + " " + Values(*value, depth + 1) + " put\n";
}

std::string Values(const std::string &values, int depth) {
    bool read = true;
    std::vector<std::string> references;
    std::string code = Pdf_ConvertValues(values.c_str(), &read, &references);
    if (!read)
        LogMessage("ERROR: a pdf: special's values can't be read to their end: ", values.c_str());
    std::string made;
    for (const std::string &name : references)
        made += MadeObject(name, depth);
    return made + code;
}

void Run(const std::string &content, Block block = Block::kNone,
         std::pair<float, float> point = {}) {
    RunCode(Converted(content, Content.states.empty()), block, point);
}

// The forms and named objects of the document being drawn.
void FormsOfDocument() {
    const DviDocument *document = Drawing.document;
    if (Forms.document == document && (!document || (Forms.fileTime == document->fileTime &&
                                                     Forms.fileSize == document->fileSize)))
        return;
    Forms = DviState::PdfForms();
    Forms.document = document;
    if (!document) return;
    Forms.fileTime = document->fileTime;
    Forms.fileSize = document->fileSize;
}

// The form or named object of the name in the document's forms or objects, made on the page
// being drawn or before; null when there is none.
template <class Value>
const Value *Find(const std::map<std::string, Value> &made, const std::string &name) {
    FormsOfDocument();
    auto found = made.find(name);
    if (found == made.end()) {
        ScanPagesBefore();
        found = made.find(name);
    }
    return found == made.end() ? nullptr : &found->second;
}

// The form being recorded, or null; what a form is given goes nowhere else.
DviPdfForm *Recording() {
    FormsOfDocument();
    if (Forms.recording.empty()) return nullptr;
    return &Forms.forms[Forms.recording];
}

// A number as content writes it.
std::string Number(float value) {
    char text[32];
    snprintf(text, sizeof text, "%g", double(value));
    return text;
}

// The translation by (x, y) as content.
std::string Translation(float x, float y) {
    return "1 0 0 1 " + Number(x) + " " + Number(y) + " cm\n";
}

// A point in the content's space from the DVI origin, from the block's origin.
std::pair<float, float> InBlock(std::pair<float, float> point) {
    return {point.first - Origin().first, point.second - Origin().second};
}

// The special's point in points from the origin of the form being recorded, y up.
std::pair<float, float> FormPoint() {
    return {float(Drawing.specialH - Forms.originH) / kUnitsPerPoint,
            float(Forms.originV - Drawing.specialV) / kUnitsPerPoint};
}

// A point from the form's origin, from the origin of its block open in the form.
std::pair<float, float> InForm(std::pair<float, float> point) {
    if (Forms.blocks.empty()) return point;
    return {point.first - Forms.blocks.back().first, point.second - Forms.blocks.back().second};
}

} // namespace

void DVI_Pdf_Content(const char *command, const char *content, float x, float y) {
    while (*content == ' ' || *content == '\t' || *content == '\r' || *content == '\n')
        ++content;
    bool direct = !strcmp(command, "code");
    if (!strcmp(command, "literal") && !strncmp(content, "direct", 6)) {
        direct = true;
        content += 6;
    }
    DviPdfForm *form = Recording();
    if (!form && Forms.scanning) return;
    // in a form, about the point from the form's origin (and its block's)
    auto [px, py] = form ? InForm(FormPoint()) : InBlock(PagePoint(x, y));
    std::string code = direct ? std::string(content)
                       : !strcmp(command, "content")
                           ? "q " + Translation(px, py) + content + "\nQ"
                           : Translation(px, py) + content + "\n" + Translation(-px, -py);
    if (form)
        form->content += code + "\n";
    else
        Run(code);
}

void DVI_Pdf_Begin_Content(float x, float y) {
    if (DviPdfForm *form = Recording()) {
        std::pair<float, float> point = FormPoint();
        auto [px, py] = InForm(point);
        form->content += "q " + Translation(px, py);
        Forms.blocks.push_back(point);
        return;
    }
    if (Forms.scanning) return;
    std::pair<float, float> point = PagePoint(x, y);
    auto [px, py] = InBlock(point);
    Run("q " + Translation(px, py), Block::kBegin, point);
}

void DVI_Pdf_End_Content() {
    if (DviPdfForm *form = Recording(); form && !Forms.blocks.empty()) {
        form->content += "Q\n";
        Forms.blocks.pop_back();
        return;
    }
    if (Forms.scanning) return;
    if (Content.origins.empty()) {
        LogMessage("WARNING: ", "pdf:econtent without pdf:bcontent");
        return;
    }
    Run("Q", Block::kEnd);
    DVI_Reset_Color();
}

void DVI_Pdf_Begin_Form(const char *name, const float box[4]) {
    if (Recording()) LogMessage("WARNING: ", "pdf:bxobj inside a form: the form before it ends");
    Forms.recording = name;
    Forms.originH = Drawing.specialH;
    Forms.originV = Drawing.specialV;
    Forms.blocks.clear();
    DviPdfForm &form = Forms.forms[name];
    form = DviPdfForm();
    memcpy(form.box, box, sizeof form.box);
}

void DVI_Pdf_End_Form() {
    if (!Recording()) LogMessage("WARNING: ", "pdf:exobj without pdf:bxobj");
    Forms.recording.clear();
}

bool DVI_Pdf_Form_Mark(DviMark mark) {
    DviPdfForm *form = Recording();
    if (!form) return false;
    if (form->marks.size() > kFormMarksMax) return true;
    if (form->marks.size() == kFormMarksMax) {
        LogMessage("ERROR: too many characters in a form; the rest is left out: ",
                   Forms.recording.c_str());
        form->marks.emplace_back(0, mark); // past the bound: the message is given once
        return true;
    }
    std::pair<float, float> block =
        Forms.blocks.empty() ? std::pair<float, float>{0, 0} : Forms.blocks.back();
    mark.h -= Forms.originH + int32_t(block.first * kUnitsPerPoint);
    mark.v -= Forms.originV - int32_t(block.second * kUnitsPerPoint);
    form->marks.emplace_back(form->content.size(), mark);
    return true;
}

bool DVI_Pdf_Form_Concat(const float m[6], bool save) {
    DviPdfForm *form = Recording();
    if (!form) return false;
    auto [px, py] = InForm(FormPoint());
    std::string matrix;
    for (int i = 0; i < 6; ++i)
        matrix += Number(m[i]) + " ";
    form->content +=
        (save ? "q " : "") + Translation(px, py) + matrix + "cm\n" + Translation(-px, -py);
    return true;
}

bool DVI_Pdf_Form_Restore() {
    DviPdfForm *form = Recording();
    if (!form) return false;
    form->content += "Q\n";
    return true;
}

void DVI_Pdf_Put_Resources(const char *values) {
    if (DviPdfForm *form = Recording())
        form->resources.push_back(values);
    else if (!Forms.scanning)
        RunCode("Resources " + Values(values) + " .pdfmerge\n");
}

void DVI_Pdf_Set_Object(const std::string &name, const std::string &value, const char *addition) {
    FormsOfDocument();
    auto found = Forms.objects.find(name);
    size_t bytes = Forms.objectBytes + value.size() + name.size();
    if (found != Forms.objects.end()) bytes -= found->second.size() + name.size();
    if (bytes > kObjectBytesMax ||
        (found == Forms.objects.end() && Forms.objects.size() >= kObjectsMax)) {
        if (!Forms.objectsFull)
            LogMessage("ERROR: too many named PDF objects; those from this one are left out: ",
                       name.c_str());
        Forms.objectsFull = true;
        return;
    }
    Forms.objectBytes = bytes;
    Forms.objects[name] = value;
    if (Forms.scanning || !Named().count(name)) return;
    // the one the page's content made takes what was added, as the values that hold it see it
    if (addition && addition[0] == '<')
        RunCode("Named /" + name + " get " + Values(addition) + " .pdfmerge\n");
    else
        RunCode("Named /" + name + " " + Values(value) + " put\n");
}

const std::string *DVI_Pdf_Object(const std::string &name) {
    return Find(Forms.objects, name);
}

void DVI_Pdf_Use_Form(const char *name, float x, float y) {
    if (Forms.scanning) return;
    const DviPdfForm *form = Find(Forms.forms, name);
    if (!form) {
        LogMessage("WARNING: pdf:uxobj of a form that is not made: ", name);
        return;
    }
    // the form's origin at the point, its content clipped to its box, in resources of its own
    auto [px, py] = InBlock(PagePoint(x, y));
    const float *box = form->box;
    std::string code =
        Converted("q " + Translation(px, py) + Number(box[0]) + " " + Number(box[1]) + " " +
                      Number(box[2] - box[0]) + " " + Number(box[3] - box[1]) + " re W n",
                  Content.states.empty());
    code += "/Resources 4 dict\n";
    for (const std::string &resources : form->resources)
        code += "dup " + Values(resources) + " .pdfmerge\n";
    RunCode(code + "def\n");
    // its content and between its pieces its DVI text and rules, in the content's matrix then
    // (a form used while it is made takes them again)
    std::string content = form->content;
    std::vector<std::pair<size_t, DviMark>> marks(
        form->marks.begin(), form->marks.begin() + std::min(form->marks.size(), kFormMarksMax));
    size_t done = 0;
    for (size_t i = 0; i <= marks.size(); ++i) {
        size_t end = i < marks.size() ? std::min(marks[i].first, content.size()) : content.size();
        if (end > done) {
            DVI_Set_String(); // the text before in the content's matrix of then
            bool read = true;
            RunCode(Pdf_ConvertApart(content.substr(done, end - done).c_str(), &read));
            if (!read) LogMessage("ERROR: a form's content can't be read to its end: ", name);
            done = end;
        }
        if (i == marks.size()) break;
        // from the origin of the content's block, which the content's matrix places
        DviMark mark = marks[i].second;
        mark.h += Drawing.originH + int32_t(Origin().first * kUnitsPerPoint);
        mark.v += Drawing.originV - int32_t(Origin().second * kUnitsPerPoint);
        DVI_Draw_Mark(mark);
    }
    DVI_Set_String();
    RunCode(Converted("Q", false));
}

void DVI_Pdf_Content_Color() {
    if (DviPdfForm *form = Recording()) { // the form's content takes it, as dvipdfmx writes it
        PackedColor color = GC.DeviceColor;
        std::string rgb = Number(float(PackedColor_Red(color)) / 255) + " " +
                          Number(float(PackedColor_Green(color)) / 255) + " " +
                          Number(float(PackedColor_Blue(color)) / 255);
        form->content += rgb + " rg " + rgb + " RG\n";
    }
    if (Content.states.empty() || !States()) return;
    DVI_Run_Host(".pdfcolor", {PS_dictobject(Content.states.back().dict)});
}

void DVI_End_Pdf_Content() {
    if (!Forms.recording.empty()) {
        LogMessage("WARNING: pdf:bxobj without pdf:exobj on its page: ", Forms.recording.c_str());
        Forms.recording.clear();
    }
    size_t open = Content.states.size() > 1 ? Content.states.size() - 1 : 0;
    for (; open > 0 && GSaveDepth > Content.gsaves; --open)
        PS_grestore();
    Content = DviPdfContentState();
}

namespace {

// A character or rule of a page scanned for forms: a form being made takes it.
void ScanFormChar(void *, TeXFontRecord *font, int32_t scale, int32_t code, int32_t codePage,
                  int32_t h, int32_t v, int) {
    if (!font->localFonts && codePage == 0)
        (void)DVI_Pdf_Form_Mark({font, scale, code, codePage, h, v, 0, 0});
}
void ScanFormRule(void *, int32_t h, int32_t v, int32_t height, int32_t width, int) {
    (void)DVI_Pdf_Form_Mark({nullptr, 0, 0, 0, h, v, height, width});
}

// A special of a page scanned for forms: the pdf: specials that make them, and while one is
// made the transformations of its content.
void ScanFormSpecial(void *, int32_t, const char *text, int32_t, int32_t h, int32_t v) {
    while (*text == ' ')
        ++text;
    if (!Forms.recording.empty() && strncasecmp(text, "color", 5) == 0) {
        DVI_Run("gsave"); // the form takes the colour; the page's stays
        DVI_Color_Stack_Special(text + 5);
        DVI_Run("grestore");
        return;
    }
    if (strncmp(text, "pdf:", 4) != 0) return;
    const char *at = text + 4;
    while (*at == ' ')
        ++at;
    static const char *const kForms[] = {
        "bxobj",   "beginxobj", "exobj",    "endxobj",  "put",    "obj", "object", "stream", "code",
        "literal", "content",   "bcontent", "econtent", "btrans", "bt",  "etrans", "et"};
    size_t commands = std::size(kForms) - (Forms.recording.empty() ? 4 : 0); // transformations
    for (size_t i = 0; i < commands; ++i) {
        const char *command = kForms[i];
        size_t n = strlen(command);
        if (!strncmp(at, command, n) && (!at[n] || at[n] == ' ' || at[n] == '@')) {
            Drawing.specialH = h;
            Drawing.specialV = v;
            DVI_Pdf_Special(0, text + 4, 0, 0);
            return;
        }
    }
}

void ScanPagesBefore() {
    DviDocument *document = Drawing.document;
    if (!document || Forms.scanning || Forms.scannedPages >= Drawing.page) return;
    DviActions actions = {nullptr, nullptr, ScanFormChar, ScanFormRule, ScanFormSpecial,
                          nullptr, 0,       nullptr,      false};
    std::string recording = Forms.recording;
    int32_t originH = Forms.originH, originV = Forms.originV;
    int32_t specialH = Drawing.specialH, specialV = Drawing.specialV;
    Forms.scanning = true;
    for (int32_t page = Forms.scannedPages; page < Drawing.page; ++page) {
        Forms.recording.clear(); // a form a page leaves open ends with it
        if (!DVI_Scan_Page(document, page, &actions)) break;
    }
    Forms.scanning = false;
    Forms.scannedPages = Drawing.page;
    Forms.recording = recording;
    Forms.originH = originH;
    Forms.originV = originV;
    Drawing.specialH = specialH;
    Drawing.specialV = specialV;
}

} // namespace
