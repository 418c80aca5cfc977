// What Palisk's host does without windows: the kinds of the messages it hands the ring, and the
// command line it joins for its start-up file.
#include "platform/process.h"
#include "programs/palisk/command_line.h"
#include "programs/palisk/host_window.h"
#include "tansyl/tansyl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(HostMessages, KindsComeFromTheWordsOrTheColour) {
    struct Case {
        std::string text, shown;
        int32_t kind;
    } cases[] = {
        {"plain words", "plain words", kTNSKindPlain},
        {"a Run of it", "a Run of it", kTNSKindRun},
        {"INFO: and ERROR: both", "INFO: and ERROR: both", kTNSKindRun},
        {"WARNING: and ERROR:", "WARNING: and ERROR:", kTNSKindWarning},
        {"ERROR: alone", "ERROR: alone", kTNSKindError},
        {"a\x1b"
         "255,0,0Cb",
         "ab", int32_t(0xFF0000FFu)},
        {"a\x1b"
         "12;b",
         "ab", kTNSKindPlain},
        {"a\x1b"
         "999,300,1C ERROR",
         "a ERROR", int32_t(0xFFFF01FFu)}, // clamped to bytes
        {"cut\x1b"
         "1,2",
         "cut", kTNSKindPlain},
        {"four\x1b"
         "1,2,3,4C",
         "four", int32_t(0x010203FFu)},
    };
    for (const Case &c : cases) {
        std::string message = c.text;
        EXPECT_EQ(HostMessageKind(&message), c.kind) << c.text;
        EXPECT_EQ(message, c.shown) << c.text;
    }
}

// Whatever the words hold, the Windows rules split the joined line back into them.
TEST(HostCommandLine, TheWindowsRulesGiveTheWordsBack) {
    const std::vector<std::string> words = {
        "script.ps",          "two words", "",  "quote\"inside", "tab\there", "trailing\\",
        "back\\\\\"",         "a\\b",      ";", "$(rm -rf x)",   "`date`",    "\"",
        "\\\\server\\share\\"};
    std::vector<std::string> split;
    ASSERT_TRUE(platform::split_command_line("palisk " + JoinArguments(words), &split));
    ASSERT_FALSE(split.empty());
    split.erase(split.begin());
    EXPECT_EQ(split, words);
    EXPECT_EQ(JoinArguments({"-W", "123", "plain.ps"}), "-W 123 plain.ps");
}

} // namespace
