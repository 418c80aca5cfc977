// The records through which the operators reach the page view and the writer: what they hand
// over and what they answer from them, and the defaults without either.
#include "tests/graphics/engine_test.h"

#include <vector>

namespace {

// One list shared by the hooks and the test. The hooks are lambdas at namespace scope, which can't
// capture anything, so they reach it through this function; the returned reference lets the test
// clear it.
std::vector<std::string> &WriterCalls() {
    static std::vector<std::string> calls;
    return calls;
}

void Record(const std::string &call) {
    WriterCalls().push_back(call);
}

// The entries are matched to the members of WriterHooks by position, so a member added or moved
// there has to be followed here. The unused ones are null, and the test must not run an operator
// that needs them.
const WriterHooks RecordingWriter = {
    [] { Record("outlineInit"); },
    [](int32_t n) {
        Record("pageObject " + std::to_string(n));
        // An answer other than the default 0 shows that the operator pushes what the hook returns:
        // 5 comes back as 105.
        return n + 100;
    },
    [](const PSObject *object) {
        Record(std::string("saveObject ") + PS_objtext(object));
        return int32_t(7);
    },
    [](int32_t number, int32_t zero) {
        Record("registerAnnotation " + std::to_string(number) + " " + std::to_string(zero));
    },
    [](PSNameId name, const PSObject *objects, int32_t count, int flag, const PSExecNode *) {
        std::string call = std::string("svgMark ") + PS_nametext(name);
        // The operands are written in the order they are handed over, so the test also checks that
        // order.
        for (int32_t i = 0; i < count; ++i)
            call += std::string(" ") + PS_objtext(&objects[i]);
        Record(call + " flag " + std::to_string(flag));
        return PSNameId();
    },
    [] { Record("svgStartFrames"); },
    [] { Record("svgNextFrame"); },
    [] { Record("svgEndFrames"); },
    [](PSNameId key, const PSObject *value) {
        Record(std::string("svgFrameParams ") + PS_nametext(key) + " " + PS_objtext(value));
    },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

TEST_F(EngineTest, TheWriterRecordGetsTheWriterOperators) {
    // Without a writer: object numbers are 0 and the SVG operators only take their operands.
    EXPECT_EQ(Stack("5 PDFWrite.PageObject (x) PDFWrite.SaveObject 3 PDFWrite.RegisterAnnotation "
                    "mark 1 /rect svgmark mark /Start svgframe"),
              "0 0");
    // The hook is global and has to be put back at the end. The test uses EXPECT in between, which
    // does not return on failure, so the last line is reached.
    const WriterHooks *previous = WriterHook;
    WriterHook = &RecordingWriter;
    WriterCalls().clear();
    EXPECT_EQ(Stack("5 PDFWrite.PageObject (x) PDFWrite.SaveObject 3 PDFWrite.RegisterAnnotation "
                    "mark 1 2 /rect true svgmark mark /g svgmark mark /Start svgframe "
                    "mark /Next svgframe mark /Dur 3 /Other 4 /Params svgframe mark /End svgframe"),
              "105 7");
    // `true` before svgmark arrives as flag 1 and its absence as 0. Of the two /Params entries
    // just Dur reaches the writer; Other is dropped.
    const std::vector<std::string> expected = {
        "pageObject 5",     "saveObject (x)", "registerAnnotation 3 0", "svgMark rect 1 2 flag 1",
        "svgMark g flag 0", "svgStartFrames", "svgNextFrame",           "svgFrameParams Dur 3",
        "svgEndFrames"};
    EXPECT_EQ(WriterCalls(), expected);
    WriterHook = previous;
}

// At namespace scope, like the counter below, so that the hooks can reach them without a capture.
PageLayoutRecord ViewLayout = {0, 0, 0, {1, 1}, 96};
int LayoutsComputed = 0;

TEST_F(EngineTest, ThePageViewRecordHoldsTheLayoutAndThePicture) {
    // A copy of the whole record, put back below before the default page size is checked.
    const PageViewHooks defaults = PageViewHook;
    EXPECT_EQ(Stack("(/nonexistent/x.png) loadmetafile"), "(No such file) false");
    EXPECT_EQ(Error("10 10 moveto 1 1 playmetafile"), "/rangecheck");
    PageViewHook.layout = &ViewLayout;
    PageViewHook.computeLayout = [] { return int32_t(++LayoutsComputed); };
    // A null return means that there is no error message, so loadmetafile goes on to push the size
    // and true.
    PageViewHook.loadPicture = [](const char *) -> const char * { return nullptr; };
    PageViewHook.pictureSize = [](int *width, int *height) {
        // The comma puts both assignments under the test: a null `width` leaves the height alone
        // too.
        if (width) *width = 30, *height = 20;
        return 1;
    };
    // setpagesize writes into the layout record and has it computed once; currentpagesize then
    // answers from the record.
    EXPECT_EQ(Stack("300 400 setpagesize currentpagesize (any) loadmetafile"),
              "300. 400. 30 20 true");
    EXPECT_EQ(ViewLayout.size[1], 400);
    EXPECT_EQ(LayoutsComputed, 1);
    PageViewHook = defaults;
    EXPECT_EQ(Stack("currentpagesize"), "595. 595.");
}

} // namespace
