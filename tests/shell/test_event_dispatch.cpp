// Engine key codes of wx 3.2's key codes, and the joined command line.
#include "shell/dde_link.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <string>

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

TEST(EventDispatch, JoinCommandLineStopsAtItsBuffer) {
    std::u16string longest(kCommandLineMax * 2, u'x');
    const char16_t *arguments[] = {u"velora", longest.c_str()};
    std::string joined = JoinCommandLine(2, arguments);
    EXPECT_EQ(joined.size(), size_t(kCommandLineMax - 1));
}

} // namespace
