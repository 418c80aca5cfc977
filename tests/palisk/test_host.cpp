// What Palisk's host does without windows: the kinds of the messages it hands the ring, the
// command line it joins for its start-up file, and the texts of its file-error boxes.
#include "kernel/file_retry.h"
#include "kernel/utilities.h"
#include "platform/process.h"
#include "platform/system_error.h"
#include "programs/palisk/command_line.h"
#include "programs/palisk/host_window.h"
#include "tansyl/tansyl.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// HostMessageKind edits the message in place: it cuts out an escape sequence and returns the
// colour or, without one, a kind found from the words. The rows fix the precedence: INFO beats
// ERROR, and so does WARNING. A sequence that ends in another letter or is cut short is removed
// but gives no colour, and a fourth number is ignored. The literals break after \x1b because a hex
// escape would swallow the digits that follow.
TEST(HostMessages, KindsComeFromTheWordsOrTheColour) {
    struct Case {
        std::string text, shown;
        // Either a named kind or a colour packed as red, green, blue and a low byte of FF: 255,0,0
        // gives 0xFF0000FF, which needs the cast to fit a signed field.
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
    // The hard cases: an empty word vanishes unless quoted, and a backslash before a quote changes
    // what that quote means.
    const std::vector<std::string> words = {
        "script.ps",          "two words", "",  "quote\"inside", "tab\there", "trailing\\",
        "back\\\\\"",         "a\\b",      ";", "$(rm -rf x)",   "`date`",    "\"",
        "\\\\server\\share\\"};
    std::vector<std::string> split;
    // JoinArguments gives the arguments alone, so a program name goes in front for the splitter
    // and is erased again before comparing.
    ASSERT_TRUE(platform::split_command_line("palisk " + JoinArguments(words), &split));
    ASSERT_FALSE(split.empty());
    split.erase(split.begin());
    EXPECT_EQ(split, words);
    EXPECT_EQ(JoinArguments({"-W", "123", "plain.ps"}), "-W 123 plain.ps");
}

TEST(FileErrors, Win32CodesAndTheirTexts) {
    struct Code {
        int error;
        bool plain_launcher;
        int32_t code;
    } codes[] = {{ENOENT, false, 2},  {ENOTDIR, false, 3},   {EACCES, false, 5},
                 {EEXIST, false, 80}, {ENOEXEC, false, 193}, {ENOEXEC, true, 11}};
    for (const Code &c : codes)
        EXPECT_EQ(platform::win32_error_code(c.error, c.plain_launcher), c.code) << c.error;
    // A code without a text is shown in hexadecimal: 37 becomes 25 and 193 becomes C1.
    struct Text {
        int32_t code;
        const char *text;
    } texts[] = {{1, "Invalid function"},         {2, "File not found"},   {14, "Error code = E"},
                 {36, "Sharing buffer exceeded"}, {37, "Error code = 25"}, {50, "Not supported"},
                 {88, "Net write fault"},         {193, "Error code = C1"}};
    for (const Text &t : texts)
        EXPECT_EQ(platform::dos_error_text(t.code), t.text) << t.code;
}

// The box asked about a file that can't be deleted: the path and the reason, asked again on
// Retry until Cancel.
std::vector<std::string> Asked;
TEST(FileErrors, RetryBoxNamesTheFileAndTheReason) {
    // The reason is read from errno when the box is built, so nothing may overwrite errno between
    // the failed call and that moment.
    kernel::set_file_retry_box(
        {"Palisk File Writing Problem", "",
         [] { return platform::dos_error_text(platform::win32_error_code(errno)); },
         [](const std::string &text, const char *caption) {
             // True means Retry. The first box leaves one entry, 1 < 2, so the delete is tried
             // again; the second leaves two and cancels.
             Asked.push_back(std::string(caption) + "|" + text);
             return Asked.size() < 2;
         }});
    std::string missing = (std::filesystem::temp_directory_path() / "palisk-no-such-file").string();
    EXPECT_EQ(DeleteFileRetry(missing.c_str()), 0);
    std::string expected = "Palisk File Writing Problem|Can't delete file:\n" + missing +
                           "\nbecause of File not found";
    EXPECT_EQ(Asked, std::vector<std::string>(2, expected));
    // Emptied so that the last check sees only what the rename adds.
    Asked.clear();
    EXPECT_EQ(RenameFileRetry(missing.c_str(), "elsewhere"), 0); // no source: no box
    EXPECT_TRUE(Asked.empty());
}

} // namespace
