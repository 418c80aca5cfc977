// dvipdfmx's raw PDF content specials: code and literal direct (content as it stands), literal
// (about the special's point), content (about the point, inside q and Q), bcontent and econtent
// (a block whose DVI positions are measured from the point it begins at). Their PDF operators
// run in the interpreter as the procedure set "PDF" defines them, in page states of that set
// that last from special to special as in the content stream dvipdfmx writes: a path begun in
// one special is painted in a later one, a q of one is closed by a Q of another, and a colour
// special sets the content's fill and stroke colours.
//
// The content's space is dvipdfmx's: points, y up, from the DVI origin, and from a block's
// origin inside the block. Between specials the graphics state's matrix is the content's with
// that space taken out again (the page's user space, y down, and the block's origin), so DVI
// text, rules and the other specials drawn through it land where dvipdfmx puts them; each run
// of content puts it back first. A state that q saves keeps the content's own matrix.
#include "dvi/document/dvi_internal.h"
#include "graphics/graphics.h"
#include "kernel/kernel.h"
#include "kernel/operands.h"
#include "kernel/pdf_page.h"
#include "kernel/restricted.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

constexpr DviPdfContentState &Content = Drawing.pdfContent;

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
    Content.states.resize(valid);
    if (valid > 0) return true;
    Content.origins.clear();
    int32_t depth = ps::operand_count();
    DVI_Run_Host(".pdfcontent");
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
        if (Content.states.empty()) Content.origins.clear();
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

// Runs content as document code in the content's space; a block begun at point (in the
// content's space from the DVI origin) or ended measures the DVI positions after it from its
// origin or from the one around it.
void Run(const std::string &content, Block block = Block::kNone,
         std::pair<float, float> point = {}) {
    bool read = true;
    std::string code = Pdf_ConvertText(content.c_str(), Content.states.empty(), &read);
    if (!read) LogMessage("ERROR: raw PDF content can't be read to its end: ", content.c_str());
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

} // namespace

void DVI_Pdf_Content(const char *command, const char *content, float x, float y) {
    while (*content == ' ' || *content == '\t' || *content == '\r' || *content == '\n')
        ++content;
    bool direct = !strcmp(command, "code");
    if (!strcmp(command, "literal") && !strncmp(content, "direct", 6)) {
        direct = true;
        content += 6;
    }
    auto [px, py] = InBlock(PagePoint(x, y));
    if (direct)
        Run(content);
    else if (!strcmp(command, "content"))
        Run("q " + Translation(px, py) + content + "\nQ");
    else
        Run(Translation(px, py) + content + "\n" + Translation(-px, -py));
}

void DVI_Pdf_Begin_Content(float x, float y) {
    std::pair<float, float> point = PagePoint(x, y);
    auto [px, py] = InBlock(point);
    Run("q " + Translation(px, py), Block::kBegin, point);
}

void DVI_Pdf_End_Content() {
    if (Content.origins.empty()) {
        LogMessage("WARNING: ", "pdf:econtent without pdf:bcontent");
        return;
    }
    Run("Q", Block::kEnd);
    DVI_Reset_Color();
}

void DVI_Pdf_Content_Color() {
    if (Content.states.empty() || !States()) return;
    DVI_Run_Host(".pdfcolor", {PS_dictobject(Content.states.back().dict)});
}

void DVI_End_Pdf_Content() {
    size_t open = Content.states.size() > 1 ? Content.states.size() - 1 : 0;
    for (; open > 0 && GSaveDepth > Content.gsaves; --open)
        PS_grestore();
    Content = DviPdfContentState();
}
