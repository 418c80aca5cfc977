/*
 * Checks reading and writing of INI files, using a file of its own for each test. Lookups go
 * through the profile functions, while the fixture's write and read handle the raw bytes, so line
 * ends, spelling and outside changes can be compared exactly. The tests go from lookup rules and
 * defaults to edits that must keep the rest of the file, names that must be refused, damaged or
 * oversized files, and several processes writing at once.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

class ProfileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep test programs running at the same time, and the
        // tests within one run, out of each other's folders.
        folder_ = std::filesystem::temp_directory_path() /
                  ("profile-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
        path_ = folder_ + "/test.ini";
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Truncates and rewrites the same file in place. The temporary stream is closed at the end of
    // the statement, so a profile read that follows sees the whole text.
    void write(const std::string &text) { std::ofstream(path_, std::ios::binary) << text; }
    std::string read() {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string get(const char *section, const char *key, const char *default_value = "") {
        return platform::profile_get_string(path_, section, key, default_value);
    }

    std::string folder_, path_;
};

TEST_F(ProfileTest, ReadsWithTheWindowsRules) {
    write("top=outside\n"
          "[Common]\n"
          "  Key  =  spaced value  \n"
          "key=second\n"
          "quoted=\"a b\"\n"
          "single='c'\n"
          "half=\"open\n"
          "semi=a;b\n"
          ";comment=no\n"
          "  ;indented=no\n"
          "empty=\n"
          "[other]\n"
          "x=1\n"
          "[COMMON]\n"
          "later=merged\n"
          "key=third\n");
    struct Case {
        const char *section, *key, *value;
    } cases[] = {
        {"common", "key", "spaced value"}, // case-insensitive, blanks dropped, first wins
        {"COMMON", "KEY", "spaced value"},  {"common", "quoted", "a b"},
        {"common", "single", "c"},          {"common", "half", "\"open"},
        {"common", "semi", "a;b"},          {"common", ";comment", "default"},
        {"common", ";indented", "default"}, {"common", "empty", ""},
        {"common", "later", "merged"},      {"common", "x", "default"},
        {"common", "top", "default"},       {"missing", "key", "default"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(get(c.section, c.key, "default"), c.value) << c.section << "/" << c.key;
    // An empty or null key asks for the key names, and a null section for the section names, each
    // name ended by a NUL. The explicit lengths, 40 and 13, are needed because a string built from
    // the literal alone would stop at the first NUL. Repeated names are listed once, in the
    // spelling of their first appearance: Key, not key, and Common, not COMMON.
    EXPECT_EQ(get("common", "", nullptr),
              std::string("Key\0quoted\0single\0half\0semi\0empty\0later\0", 40));
    EXPECT_EQ(get(nullptr, nullptr), std::string("Common\0other\0", 13));
    EXPECT_EQ(platform::profile_keys(path_, "other"), std::vector<std::string>{"x"});
    // A section read at once gives each key's value as the key-by-key reads do.
    std::vector<std::string> keys;
    for (const platform::ProfileEntry &entry : platform::profile_entries(path_, "COMMON")) {
        keys.push_back(entry.key);
        EXPECT_EQ(entry.value, get("common", entry.key.c_str(), "default")) << entry.key;
    }
    EXPECT_EQ(keys, platform::profile_keys(path_, "common"));
}

TEST_F(ProfileTest, MissingFileGivesDefaults) {
    EXPECT_EQ(get("a", "b", "default"), "default");
    // A null default counts as empty text.
    EXPECT_EQ(get("a", "b", nullptr), "");
    EXPECT_TRUE(platform::profile_sections(path_).empty());
    EXPECT_FALSE(platform::profile_check(path_).readable);
    // Removing from a missing file is done and creates nothing.
    EXPECT_TRUE(platform::profile_write_string(path_, "a", "b", nullptr));
    EXPECT_FALSE(std::filesystem::exists(path_));
}

// Each read sees the file as it is: a change in place of the same size shows at once, before
// and after the file has settled (when its lines are kept between reads), as do a replacement
// and a removal.
TEST_F(ProfileTest, EachReadSeesTheFileAsItIs) {
    write("[s]\nk=aaa\n");
    EXPECT_EQ(get("s", "k"), "aaa");
    write("[s]\nk=bbb\n");
    EXPECT_EQ(get("s", "k"), "bbb");
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_EQ(get("s", "k"), "bbb");
    EXPECT_EQ(get("s", "k"), "bbb");
    // The new text has the same 10 bytes as the earlier ones, so the size can't reveal the change.
    // A reader that trusted lines kept from the two reads before would still answer bbb.
    write("[s]\nk=ccc\n");
    EXPECT_EQ(get("s", "k"), "ccc");
    ASSERT_TRUE(platform::profile_write_string(path_, "s", "k", "ddd"));
    EXPECT_EQ(get("s", "k"), "ddd");
    std::filesystem::remove(path_);
    EXPECT_EQ(get("s", "k", "none"), "none");
}

TEST_F(ProfileTest, WritesKeepTheRestOfTheFile) {
    write("; settings\r\n[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n");
    // Section and key are matched without regard to case, and the line keeps its own spelling: the
    // result is x=changed, not X=changed.
    ASSERT_TRUE(platform::profile_write_string(path_, "A", "X", "changed"));
    // A new key goes right after the section's last entry, before the blank line that sets off
    // [b]. New lines take over the file's CRLF ends.
    ASSERT_TRUE(platform::profile_write_string(path_, "a", "new", "3"));
    ASSERT_TRUE(platform::profile_write_string(path_, "c", "z", "4"));
    EXPECT_EQ(read(),
              "; settings\r\n[a]\r\nx=changed\r\nnew=3\r\n\r\n[b]\r\ny=2\r\n\r\n[c]\r\nz=4\r\n");
    ASSERT_TRUE(platform::profile_write_string(path_, "a", "x", nullptr));
    // A null key removes the whole section together with its blank line, whereas a null value with
    // a key, as in the line before, removes just that entry.
    ASSERT_TRUE(platform::profile_write_string(path_, "b", nullptr, nullptr));
    EXPECT_EQ(read(), "; settings\r\n[a]\r\nnew=3\r\n\r\n[c]\r\nz=4\r\n");
    EXPECT_EQ(get("c", "z"), "4");
}

TEST_F(ProfileTest, WritesCreateTheFileAndEmptyValues) {
    ASSERT_TRUE(platform::profile_write_string(path_, "common", "GREETING", "hello"));
    ASSERT_TRUE(platform::profile_write_string(path_, "common", "EMPTY", ""));
    // A file made from nothing gets plain LF ends. An empty value is stored as EMPTY=, unlike a
    // null value, which would remove the key.
    EXPECT_EQ(read(), "[common]\nGREETING=hello\nEMPTY=\n");
    // The header has no line end here, so the writer has to add one first; otherwise the key would
    // be joined to the header as [s]k=v.
    write("[s]");
    ASSERT_TRUE(platform::profile_write_string(path_, "s", "k", "v"));
    EXPECT_EQ(read(), "[s]\nk=v\n");
}

// Each of these would damage the file or not read back as written: a line break starts another
// line, = ends the key early, a leading [ or ; makes a header or a comment, ] closes the section
// name too soon, and leading blanks are dropped on reading. Empty names and a null section are
// refused as well.
TEST_F(ProfileTest, RefusesWhatCantBeALine) {
    struct Case {
        const char *section, *key, *value;
    } cases[] = {
        {"s", "k", "two\nlines"}, {"s", "k=v", "x"}, {"s", "[k", "x"}, {"s", ";k", "x"},
        {"s]", "k", "x"},         {"s\n", "k", "x"}, {"", "k", "x"},   {nullptr, "k", "x"},
        {"s", "", "x"},           {"s", " k", "x"},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(platform::profile_write_string(path_, c.section, c.key, c.value))
            << (c.key ? c.key : "null");
    EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(ProfileTest, BadInputIsReportedAndSkipped) {
    const char text[] = "[s]\nk=v\n\x01\x02\0\0\xff\nafter=1\n";
    // The length comes from sizeof, less the closing NUL, because the text has NUL bytes inside it
    // and would otherwise be cut at the first.
    std::string binary(text, sizeof text - 1);
    write(binary);
    platform::ProfileCheck check = platform::profile_check(path_);
    EXPECT_TRUE(check.readable);
    EXPECT_TRUE(check.binary);
    EXPECT_EQ(get("s", "k"), "v");
    EXPECT_EQ(get("s", "after"), "1");

    std::string long_value(100000, 'v');
    write("[s]\nno equals sign\n[broken\nk=" + long_value + "\n=novalue\n");
    check = platform::profile_check(path_);
    EXPECT_FALSE(check.binary);
    EXPECT_EQ(check.broken_lines, 3);
    EXPECT_EQ(check.first_broken_line, 2);
    EXPECT_EQ(get("s", "k"), long_value);

    // The file grows to one byte above the limit. From there on it is treated as unreadable:
    // lookups give the default although the key is still in it, and a write is refused.
    std::filesystem::resize_file(path_, platform::kProfileMaxSize + 1);
    check = platform::profile_check(path_);
    EXPECT_TRUE(check.too_large);
    EXPECT_FALSE(check.readable);
    EXPECT_EQ(get("s", "k", "default"), "default");
    EXPECT_FALSE(platform::profile_write_string(path_, "s", "k", "v"));
}

TEST_F(ProfileTest, ConcurrentWritersLoseNothing) {
    constexpr int kWriters = 6, kKeys = 20;
    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; ++writer) {
        pid_t pid = fork();
        if (pid == 0) {
            bool done = true;
            for (int key = 0; key < kKeys; ++key) {
                std::string name = "w" + std::to_string(writer) + "k" + std::to_string(key);
                // The write stands before && done, so it still runs after an earlier one has
                // failed.
                done = platform::profile_write_string(path_, "shared", name.c_str(), "1") && done;
            }
            // The child must leave here: returning would let it run the rest of the test and
            // TearDown, which removes the folder the others still write to.
            _exit(done ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_EQ(status, 0);
    }
    // All the writers change one section of one file, so a write based on an outdated copy would
    // drop another's keys. The 6 times 20 distinct names, w0k0 to w5k19, must all be there, which
    // makes 120.
    EXPECT_EQ(platform::profile_keys(path_, "shared").size(),
              static_cast<size_t>(kWriters * kKeys));
    for (const auto &entry : std::filesystem::directory_iterator(folder_))
        EXPECT_EQ(entry.path().filename(), "test.ini") << "temporary file left";
}

} // namespace
