// DVI export of an engine buffer served by a stand-in for the engine's entries: the file is
// read back by dvitype, and the added definitions, specials and postamble are checked by byte.
#include "dvi/document/dvi_state.h"
#include "dvi/link/tex_link.h"
#include "tests/fonts/font_test.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using fonttest::Have;
using fonttest::Output;
using fonttest::ReadFile;

std::string Number(int n, uint32_t value) {
    std::string bytes;
    for (int i = n - 1; i >= 0; --i)
        bytes += char((value >> (8 * i)) & 0xFF);
    return bytes;
}

std::string Op(int code) {
    return std::string(1, char(code));
}

std::string Pre() {
    return "\xF7\x02" + Number(4, 25400000) + Number(4, 473628672) + Number(4, 1000) + '\0';
}

std::string Bop(int32_t count0) {
    std::string bytes = "\x8B" + Number(4, uint32_t(count0)) + std::string(36, '\0');
    return bytes + Number(4, 0x12345678); // the engine's back pointer, replaced
}

std::string Special(const std::string &text) {
    return "\xEF" + Number(1, uint32_t(text.size())) + text;
}

// The engine's side: the buffer handed out in pieces of 7 bytes, and font 0 as cmr10.
std::string Bytes;
int32_t Get(DVIBUF *, int32_t offset, const unsigned char **bytes) {
    if (offset < 0 || size_t(offset) >= Bytes.size()) return 0;
    *bytes = reinterpret_cast<const unsigned char *>(Bytes.data()) + offset;
    return int32_t(std::min<size_t>(7, Bytes.size() - size_t(offset)));
}
int FontInfo(int32_t font, TeXFontInfo *info) {
    if (font != 0 && font != 300) return 0;
    *info = {1, 0, 655360, 655360, "cmr10"};
    return 1;
}

class DviExportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TeXLink.engine.DVIBUF_Get = Get;
        TeXLink.engine.GetTeXFontInfo = FontInfo;
        document.engineBuffer = &buffer;
        document.path = const_cast<char *>("*");
        buffer.num = 25400000;
        buffer.den = 473628672;
        buffer.mag = 1000;
        Dvi.kept.current = &document;
    }
    void TearDown() override {
        Dvi.kept.current = nullptr;
        TeXLink.engine.DVIBUF_Get = nullptr;
        TeXLink.engine.GetTeXFontInfo = nullptr;
        fs::remove(Path());
    }
    static std::string Path() {
        return (fs::temp_directory_path() / ("dvi-export-" + std::to_string(getpid()) + ".dvi"))
            .string();
    }
    std::string Export(const std::string &bytes, int32_t pages) {
        Bytes = bytes;
        buffer.complete = pages;
        EXPECT_EQ(DVI_Export(Path().c_str()), int32_t(bytes.size()));
        return ReadFile(Path());
    }

    DviDocument document = {};
    DVIBUF buffer = {};
    LogCapture log;
};

TEST_F(DviExportTest, TwoPagesBecomeAFileDvitypeReads) {
    char stack0[] = "Default:red:Blue", stack1[] = "Default:red", background[] = "gray 0.5";
    char *stacks[] = {stack0, stack1}, *backgrounds[] = {background, nullptr};
    buffer.colorStacks = stacks;
    buffer.backgrounds = backgrounds;
    // Page 1 selects font 0 by fnt_num without a definition; page 2 by fnt1.
    const std::string pre = Pre();
    std::string page1 = Bop(1) + Op(171) + "A" + Special("hello") + Op(140);
    std::string page2 = Bop(7) + Op(235) + Op(0) + "B" + Op(140);
    std::string out = Export(pre + page1 + page2, 2);
    ASSERT_FALSE(out.empty()) << log.all();
    const std::string def = Op(243) + Op(0) + Number(4, 0) + Number(4, 655360) + Number(4, 655360) +
                            Op(0) + Op(5) + "cmr10";
    // Page 1: bop with -1, the background, two pushes (the bottom "Default" is not set), the
    // font's definition before its selection, and at its end a pop for the red that page 2
    // starts with.
    std::string want1 = std::string(Bop(1), 0, 41) + Number(4, 0xFFFFFFFF) +
                        Special("background gray 0.5") + Special("color push red") +
                        Special("color push Blue") + def + Op(171) + "A" + Special("hello") +
                        Special("color pop") + Op(140);
    EXPECT_EQ(out.substr(pre.size(), want1.size()), want1);
    // Page 2 points back at page 1; the last page unwinds the stack it started with.
    std::string want2 = std::string(Bop(7), 0, 41) + Number(4, uint32_t(pre.size())) +
                        Special("color push red") + Op(235) + Op(0) + "B" + Special("color pop") +
                        Op(140);
    ASSERT_EQ(out.substr(pre.size() + want1.size(), want2.size()), want2);
    // The postamble: the last bop, the fonts used, post_post pointing at post, 2 and 223s.
    size_t post = pre.size() + want1.size() + want2.size();
    EXPECT_EQ(out.substr(post, 5), Op(248) + Number(4, uint32_t(pre.size() + want1.size())));
    EXPECT_EQ(out.substr(post + 25, 4), Number(2, 1024) + Number(2, 2));
    EXPECT_EQ(out.substr(post + 29, def.size()), def);
    EXPECT_EQ(out.substr(post + 29 + def.size()),
              Op(249) + Number(4, uint32_t(post)) + "\x02\xDF\xDF\xDF\xDF");
    EXPECT_TRUE(log.contains("Load Color Stack: Default:red:Blue")) << log.all();
    EXPECT_TRUE(log.contains("Wrap Color Stack: Default:red")) << log.all();
    if (!Have("dvitype")) return;
    int status = 0;
    std::string listing = Output("dvitype '" + Path() + "'", &status);
    EXPECT_EQ(status, 0) << listing;
    EXPECT_NE(listing.find("Font 0: cmr10"), std::string::npos) << listing;
    EXPECT_NE(listing.find("beginning of page 7"), std::string::npos) << listing;
    EXPECT_NE(listing.find("xxx 'color push Blue'"), std::string::npos) << listing;
    EXPECT_NE(listing.find("maxstackdepth=1024, totalpages=2"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("Bad DVI file"), std::string::npos) << listing;
}

TEST_F(DviExportTest, OddOpcodesAreLoggedAndCopyingGoesOn) {
    const std::string page = Bop(1);
    std::string long_special(300, 'x');
    struct Case {
        std::string in, out; // after the bop
        const char *message;
    };
    const std::string def9 = Op(243) + Op(9) + std::string(12, '\0') + Op(0) + Op(2) + "ab";
    const std::string def0 = Op(243) + Op(0) + Number(4, 0) + Number(4, 655360) +
                             Number(4, 655360) + Op(0) + Op(5) + "cmr10";
    const std::string def4096 = Op(246) + Number(4, 4096) + std::string(14, '\0');
    const Case cases[] = {
        {Op(238) + Number(4, 4096), Op(238) + Number(4, 4096),
         "ERROR: font selection number is out of range"},
        {def9 + Op(171), def9 + def0 + Op(171), "Define Font: cmr10"},
        {def4096, def4096, "ERROR: font definition number is out of range"},
        {Op(240) + Number(2, 300) + long_special, Op(240) + Number(2, 300) + long_special, ""},
        {Op(250), Op(250), "ERROR: Unsupported DVI code: 250(fa)"},
        {Op(130), Op(130), "ERROR: Unknown DVI code: 130(82)"},
        {Op(248) + Op(138), Op(138), "ERROR: Missplaced DVI code: 248(f8)"},
        {Op(132) + Number(4, 1), Op(132) + Number(4, 1) + std::string(4, '\xFF'), ""}, // cut
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        log.clear();
        std::string out = Export(Pre() + page + c.in, 1);
        EXPECT_EQ(out.substr(Pre().size() + page.size(), c.out.size()), c.out);
        EXPECT_TRUE(log.contains(c.message)) << log.all();
    }
    // A font the engine does not know gets no definition, and a long background is xxx2.
    log.clear();
    char background[400];
    snprintf(background, sizeof background, "%s", std::string(299, 'g').c_str());
    char *backgrounds[] = {background};
    buffer.backgrounds = backgrounds;
    std::string out = Export(Pre() + page + Op(172), 1); // font 1
    EXPECT_EQ(out.substr(Pre().size() + page.size(), 3), Op(240) + Number(2, 310));
    EXPECT_TRUE(log.contains("ERROR: can't retrieve font info...")) << log.all();
    buffer.backgrounds = nullptr;
}

TEST_F(DviExportTest, WithoutABufferOrAFileNothingIsWritten) {
    document.engineBuffer = nullptr;
    EXPECT_EQ(DVI_Export(Path().c_str()), 0);
    EXPECT_TRUE(log.contains("ERROR: There is no DVI Buffer")) << log.all();
    EXPECT_FALSE(fs::exists(Path()));
    document.engineBuffer = &buffer;
    EXPECT_EQ(DVI_Export("/nonexistent-folder/out.dvi"), 0);
    EXPECT_TRUE(log.contains("ERROR: Can't create DVI file: /nonexistent-folder/out.dvi"))
        << log.all();
}

} // namespace
