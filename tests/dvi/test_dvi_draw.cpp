// Drawing DVI pages: how characters gather into shown strings, and the colour stack and prefix
// lookup of specials, on pages that TeX Live's tex makes here. The strings are read from the
// interpreter's string trace.
#include "dvi/dvi.h"
#include "fonts/fonts.h"
#include "graphics/graphics.h"
#include "tests/fonts/font_test.h"

#include <filesystem>

namespace {

using fonttest::Have;
using fonttest::LogCapture;
using fonttest::WriteFile;

int Count(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class DviDrawTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static PSOperatorModule modules[] = {
            {}, PSGraph_Module(), TeXPKDecodeModule, DVI_Module(), {}};
        LogCapture log;
        ASSERT_EQ(PS_init("TestHost", modules, 0), 1) << log.all();
        FontPool_Init();
    }

    void SetUp() override {
        if (!Have("tex")) GTEST_SKIP() << "TeX Live is not installed";
    }

    // Draws the first page of plain TeX text (without a device) and gives the log.
    std::string Draw(const std::string &body, std::vector<std::string> *strings = nullptr) {
        static int serial = 0;
        auto folder = std::filesystem::temp_directory_path() /
                      ("tarnel-dvi-draw-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        std::string name = "page" + std::to_string(++serial);
        WriteFile((folder / (name + ".tex")).string(),
                  "\\nopagenumbers\\parindent=0pt\\font\\sy=cmsy10 " + body + "\\bye\n");
        std::string command = "cd '" + folder.string() + "' && tex -interaction=batchmode " + name +
                              ".tex >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::string path = (folder / (name + ".dvi")).string();
        LogCapture log;
        DviDocument *document = DVI_Open_Document(path.c_str(), nullptr, 0);
        EXPECT_TRUE(document && document->totalPages > 0) << log.all();
        if (!document || document->totalPages <= 0) return log.all();
        log.clear();
        GC_Reset(nullptr, 0, 0xFFFFFF);
        DviTraceState = 4;
        EXPECT_EQ(DVI_Draw_Page(document, 0, 4736287, 4736287, 7894, 7894), 1) << log.all();
        DviTraceState = 0;
        std::string all = log.all();
        if (strings) {
            size_t at = 0;
            while ((at = all.find("String: ", at)) != std::string::npos) {
                size_t end = all.find('\n', at);
                strings->push_back(all.substr(at + 8, end - at - 8));
                at = end;
            }
        }
        return all;
    }
};

TEST_F(DviDrawTest, CharactersGatherIntoStrings) {
    struct Case {
        const char *body;
        std::vector<std::string> strings;
    };
    const Case cases[] = {
        // runs of MaxChars (4) consecutive characters each end a string
        {"{\\tt abcdefgh}", {"abcd", "efgh"}},
        // a string goes on across a gap of 1024 DVI units, not of 1025
        {"{\\tt ab\\kern1024sp cd}", {"abcd"}},
        {"{\\tt ab\\kern1025sp cd}", {"ab", "cd"}},
        {"{\\tt ab\\kern-1025sp cd}", {"ab", "cd"}},
        // a character of zero width (cmsy10's negation slash) ends its string
        {"{\\sy \\char54 AB}", {"6", "AB"}},
        // a font change ends a string
        {"{\\tt ab}{\\sy AB}", {"ab", "AB"}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> strings;
        std::string log = Draw(c.body, &strings);
        EXPECT_EQ(strings, c.strings) << c.body << "\n" << log;
    }
}

TEST_F(DviDrawTest, ColourStackAndSpecialLookup) {
    std::string pushes, pops;
    for (int i = 0; i < 32; ++i) {
        pushes += "\\special{color push rgb 1 0 0}";
        pops += "\\special{color pop}";
    }
    std::string log = Draw(pushes + "x" + pops);
    // 31 levels above the bottom fit; the 32nd push and the pop past the bottom are refused
    EXPECT_EQ(Count(log, "Color Stack Overflow"), 1) << log;
    EXPECT_EQ(Count(log, "Color Stack Underflow"), 1) << log;

    log = Draw("\\special{Color push Red}x\\special{COLOR pop}\\special{nosuch: 1}"
               "\\special{background}");
    EXPECT_EQ(log.find("Unknown special: Color"), std::string::npos) << log;
    EXPECT_NE(log.find("Unknown special: nosuch: 1"), std::string::npos) << log;
    EXPECT_NE(log.find("WARNING: missing color specification in special: background"),
              std::string::npos)
        << log;
}

} // namespace
