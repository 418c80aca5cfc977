// Engine key codes of wx 3.2's key codes, and the joined command line.
#include "shell/dde_link.h"
#include "shell/shell.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(EventDispatch, TranslateKeyCode) {
    const struct {
        int32_t key, code;
    } cases[] = {
        {300, 128}, {396, 224}, {397, 225}, {416, 244}, {417, 417},
        {193, 193}, {212, 212}, {65, 65},   {299, 299}, {0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TranslateKeyCode(c.key), c.code) << c.key;
}

TEST(EventDispatch, JoinCommandLine) {
    const char16_t *three[] = {u"velora", u"a", u"b", u"c d"};
    EXPECT_STREQ(JoinCommandLine(4, three), "a b \"c d\"");
    const char16_t *none[] = {u"velora"};
    EXPECT_STREQ(JoinCommandLine(1, none), "");
    const char16_t *quotes[] = {u"velora", u"say\"x\"", u"\u00e9t\u00e9"};
    EXPECT_STREQ(JoinCommandLine(3, quotes), "say\"x\" \xc3\xa9t\xc3\xa9");
}

// The folder form keeps a folder deeper than any buffer and every argument, empty ones too.
TEST(EventDispatch, JoinCommandLineInFolderKeepsTheWholeFolder) {
    char kept[4096];
    ASSERT_TRUE(getcwd(kept, sizeof kept));
    ScratchFolder folder("join");
    std::string deep = folder.path().string();
    for (int i = 0; i < 12; ++i) {
        deep += "/" + std::string(120, char('a' + i));
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0) << deep;
    }
    ASSERT_EQ(chdir(deep.c_str()), 0);
    char here[8192];
    ASSERT_TRUE(getcwd(here, sizeof here));
    ASSERT_GT(strlen(here), 1024u);
    std::u16string longest(kCommandLineMax * 2, u'x');
    const char16_t *arguments[] = {u"carvex", u"my notes.tex", u"", longest.c_str()};
    std::string joined = JoinCommandLineInFolder(4, arguments);
    ASSERT_EQ(chdir(kept), 0);
    EXPECT_EQ(joined, "\"-d" + std::string(here) + "\" \"my notes.tex\"  " +
                          std::string(longest.begin(), longest.end()));
    const char16_t *none[] = {u"carvex"};
    EXPECT_EQ(std::string(JoinCommandLineInFolder(1, none)), "\"-d" + std::string(kept) + "\"");
}

TEST(EventDispatch, JoinCommandLineStopsAtItsBuffer) {
    std::u16string longest(kCommandLineMax * 2, u'x');
    const char16_t *arguments[] = {u"velora", longest.c_str()};
    std::string joined = JoinCommandLine(2, arguments);
    EXPECT_EQ(joined.size(), size_t(kCommandLineMax - 1));
}

} // namespace
