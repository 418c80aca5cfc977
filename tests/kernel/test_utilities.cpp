/*
 * Checks the helpers beneath the kernel: child processes behind pipes, two allocator back ends,
 * deleting and renaming with a retry question, paths, and number and UTF-8 conversions. Failures
 * are judged by the return value together with a text, either the popen status or the last line
 * caught by LogCapture. The popen flag, the allocator back end and the message box hook belong to
 * the whole process, so tests that change them set them back. The pipe tests run ordinary Unix
 * programs such as printf, cat and dd.
 */
#include "kernel_test.h"
#include "tests/support/scratch_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// Under AddressSanitizer a failed malloc must return null, as it does without it.
extern "C" const char *__asan_default_options() {
    // The sanitizer's runtime finds this function by its exact name, so it needs C linkage and a
    // place outside the unnamed namespace. The tests that ask for SIZE_MAX / 2 bytes rely on it.
    return "allocator_may_return_null=1";
}

namespace {

// Sends standard error to /dev/null while it lives.
class QuietStderr {
  public:
    // Works on descriptor 2 and not on the stream, so child processes that inherit the descriptor
    // are silenced too.
    QuietStderr() : saved_(dup(2)) {
        // Text still buffered belongs to the old target, so it is flushed before the switch.
        fflush(stderr);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        // Descriptor 2 now refers to /dev/null by itself, and this extra descriptor would leak.
        close(null);
    }
    ~QuietStderr() {
        // The reverse order holds here: pending text still goes to /dev/null, then descriptor 2
        // returns to its old target.
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
    }

  private:
    // A duplicate of the original descriptor 2, owned by this object and closed by the destructor.
    int saved_;
};

// A file that can't be opened reads as an empty string, so a comparison with expected text fails
// without a separate check.
std::string ReadFile(const fs::path &path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ReadStream(FILE *stream) {
    std::string text;
    char buffer[256];
    size_t n;
    // Appends by count, so NUL bytes in the output survive; a short read is no end, only a read of
    // 0 is.
    while ((n = fread(buffer, 1, sizeof buffer, stream)) > 0)
        text.append(buffer, n);
    return text;
}

// A message box that records its questions and gives the answers in turn.
struct Questions {
    std::vector<std::string> texts;
    // Used up from the front, one for each question.
    std::vector<int> answers;
    // Caption and icon keep only the latest question's values, while the texts pile up.
    std::string caption;
    int icon = 0;
};
// AnswerBox is a free function without an object of its own, so its record lives here and SetUp
// clears it for each test.
Questions Asked;
int AnswerBox(const char *text, const char *caption, int yesno, int cancel, int icon) {
    // The helpers under test must ask a plain yes or no question, without a cancel button.
    EXPECT_EQ(yesno, 1);
    EXPECT_EQ(cancel, 0);
    Asked.texts.push_back(text);
    Asked.caption = caption;
    Asked.icon = icon;
    // With no answers left the reply is 0, no, which ends a retry loop that would otherwise go on
    // asking.
    int answer = Asked.answers.empty() ? 0 : Asked.answers.front();
    if (!Asked.answers.empty()) Asked.answers.erase(Asked.answers.begin());
    return answer;
}

class MessageBoxAnswers : public ::testing::Test {
  protected:
    void SetUp() override {
        Asked = {};
        // The hook set before is kept and put back in TearDown, so later tests don't end up in
        // AnswerBox.
        previous_ = kernel::set_message_box_hook(AnswerBox);
    }
    void TearDown() override { kernel::set_message_box_hook(previous_); }
    kernel::MessageBoxHook previous_ = nullptr;
    ScratchFolder temp{"test_kernel"};
};

} // namespace

TEST(Popen, ReadsAChildStartedWithoutAShell) {
    // The child gets the format and four arguments, and printf repeats its format until they are
    // used up, which gives four pairs of brackets. A shell would have ended the command at the
    // semicolon or expanded the variable.
    FILE *pipe = kernel::popen("printf [%s] a \"b c\" ';' '$HOME'", "r");
    ASSERT_NE(pipe, nullptr);
    EXPECT_EQ(popen_status(), "OK");
    // Single quotes are no quotes, and nothing expands $HOME.
    EXPECT_EQ(ReadStream(pipe), "[a][b c][';']['$HOME']");
    EXPECT_EQ(kernel::pclose(pipe), 0);
    EXPECT_EQ(popen_status(), "OK");

    pipe = kernel::popen("false", "rb");
    ASSERT_NE(pipe, nullptr);
    // The result is the exit code itself; a raw wait status would be 256 here.
    EXPECT_EQ(kernel::pclose(pipe), 1);
}

TEST(Popen, QuotedProgramPathWithBlanks) {
    ScratchFolder temp("test_kernel");
    fs::create_directories(temp.path() / "Program Files");
    // A link gives printf a path with blanks in both the folder and the program name.
    fs::create_symlink("/usr/bin/printf", temp.path() / "Program Files" / "print it");
    // The double quotes keep that path together as one argument. The angle brackets need none,
    // because without a shell they redirect nothing.
    std::string line = "\"" + (temp.path() / "Program Files" / "print it").string() + "\" <%s> x";
    FILE *pipe = kernel::popen(line.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    EXPECT_EQ(ReadStream(pipe), "<x>");
    EXPECT_EQ(kernel::pclose(pipe), 0);
}

TEST(Popen, StandardErrorJoinsOnlyWithFlagOne) {
    // The call returns the previous flag: 0 here, then the 1 just set.
    EXPECT_EQ(Set_Popen_Flags(1), 0);
    EXPECT_EQ(Set_Popen_Flags(-1), 1) << "a negative argument only reads";
    FILE *pipe = kernel::popen("cat /nonexistent/input", "r");
    ASSERT_NE(pipe, nullptr);
    // cat reports the missing file on standard error, so its path can appear in the pipe only when
    // the two streams are joined.
    EXPECT_NE(ReadStream(pipe).find("/nonexistent/input"), std::string::npos);
    EXPECT_EQ(kernel::pclose(pipe), 1);
    Set_Popen_Flags(0);
    // With the flag off, cat's message goes to the inherited standard error, which is hidden for
    // the rest of the test.
    QuietStderr quiet;
    pipe = kernel::popen("cat /nonexistent/input", "r");
    ASSERT_NE(pipe, nullptr);
    EXPECT_EQ(ReadStream(pipe), "");
    EXPECT_EQ(kernel::pclose(pipe), 1);
}

TEST(Popen, WriteModeFeedsTheChild) {
    ScratchFolder temp("test_kernel");
    fs::path target = temp.path() / "written.txt";
    // dd copies its standard input to the named file, and status=none stops it from printing
    // statistics.
    std::string line = "dd \"of=" + target.string() + "\" status=none";
    FILE *pipe = kernel::popen(line.c_str(), "wb");
    ASSERT_NE(pipe, nullptr);
    fputs("through the pipe\n", pipe);
    // The exit code is known only once the child has ended, so the file is complete when the next
    // line reads it.
    EXPECT_EQ(kernel::pclose(pipe), 0);
    EXPECT_EQ(ReadFile(target), "through the pipe\n");
}

TEST(Popen, FailuresLeaveTheirStatus) {
    // A bad command line, a bad mode and a program that can't be started each leave their own
    // text. An empty command is reported like a program that doesn't exist.
    struct Case {
        const char *command;
        const char *mode;
        const char *status;
    } cases[] = {
        {"\"unterminated program", "r", "popen: malformed command (\" not terminated)\n"},
        {"true", "x", "popen: invalid mode x\n"},
        {"no-such-program-anywhere", "r", "popen: CreateProcess 2\n"},
        {"", "r", "popen: CreateProcess 2\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(kernel::popen(c.command, c.mode), nullptr) << c.command;
        // Compared right after the call, because the next popen or pclose replaces the status.
        EXPECT_EQ(popen_status(), c.status);
    }
    // stdin was not opened by this popen, so there is no child to wait for and pclose refuses it.
    EXPECT_EQ(kernel::pclose(stdin), -1);
    EXPECT_EQ(popen_status(), "pclose: error, file not found.");
}

TEST(TrackedAllocator, RecordsAndRefuses) {
    LogCapture capture;
    // Other blocks may be live already, so only differences from this count mean anything.
    size_t before = kernel::tracked_bytes();
    void *block = xmalloc(1000, "test");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(kernel::tracked_bytes(), before + 1000);
    EXPECT_EQ(xfree(block, "test"), 0);
    EXPECT_EQ(kernel::tracked_bytes(), before);
    // The first xfree removed the record, so this one finds nothing, returns 1 and logs the label
    // it was given.
    EXPECT_EQ(xfree(block, "second time"), 1);
    EXPECT_EQ(capture.lines().back(), "ERROR: xfree can't find chunk in second time");
    xfree(nullptr, "nowhere");
    EXPECT_EQ(capture.lines().back(), "ERROR: Try to deallocate NULL at nowhere");

    char *copy = xstrdup("copied text");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "copied text");
    EXPECT_EQ(xfree(copy, "copy"), 0);
    EXPECT_EQ(xstrdup(nullptr), nullptr);

    // No system can grant half the address range, so malloc itself fails and the log must repeat
    // the size and the label.
    EXPECT_EQ(xmalloc(SIZE_MAX / 2, "huge"), nullptr);
    EXPECT_EQ(capture.lines().back(),
              "ERROR: Out of memory on malloc of " + std::to_string(SIZE_MAX / 2) + " for huge");
}

// Many blocks freed in a scrambled order: every one is found once, the total comes back.
TEST(TrackedAllocator, FindsEveryBlockOfMany) {
    size_t before = kernel::tracked_bytes();
    std::vector<void *> blocks;
    for (size_t i = 0; i < 5000; ++i)
        blocks.push_back(xmalloc(i % 40 + 1, "many"));
    std::mt19937 random(7);
    std::shuffle(blocks.begin(), blocks.end(), random);
    for (size_t i = 0; i < blocks.size(); ++i) {
        ASSERT_EQ(xfree(blocks[i], "many"), 0) << i;
        // An interleaved allocation lands in the holes the removals leave.
        if (i % 7 == 0) {
            // Freed at once, so it disturbs the records but not the final total.
            ASSERT_EQ(xfree(xmalloc(8, "between"), "between"), 0);
        }
    }
    EXPECT_EQ(kernel::tracked_bytes(), before);
}

// Refusals on demand, for tests of the callers' failure paths, in both back ends.
TEST(TrackedAllocator, RefusesOnDemand) {
    LogCapture capture;
    for (bool thin : {false, true}) {
        kernel::use_thin_memory(thin);
        // Lets one allocation through and then refuses one: first succeeds, second fails, third
        // succeeds again.
        kernel::fail_allocations(1, 1);
        void *first = xmalloc(16, "first");
        EXPECT_NE(first, nullptr);
        EXPECT_EQ(xmalloc(16, "second"), nullptr);
        EXPECT_EQ(capture.lines().back(),
                  thin ? "ERROR: Out of memory, can't allocate 16 bytes for 'second'"
                       : "ERROR: Out of memory on malloc of 16 for second");
        void *third = xmalloc(16, "third");
        EXPECT_NE(third, nullptr);
        // Both blocks go back before the next pass switches the back end, since the tracked one
        // has records of its blocks and the thin one has none.
        xfree(first, "first");
        xfree(third, "third");
    }
    kernel::use_thin_memory(false);
}

// The console hosts' back end: no records, its own failure text, huge VM chunks logged.
TEST(ThinAllocator, LogsFailuresAndHugeChunks) {
    LogCapture capture;
    kernel::use_thin_memory(true);
    size_t before = kernel::tracked_bytes();
    void *block = xmalloc(100, "small");
    EXPECT_EQ(kernel::tracked_bytes(), before) << "no record";
    xfree(block, "small");
    EXPECT_EQ(xmalloc(SIZE_MAX / 2, "huge"), nullptr);
    EXPECT_EQ(capture.lines().back(), "ERROR: Out of memory, can't allocate " +
                                          std::to_string(SIZE_MAX / 2) + " bytes for 'huge'");

    VMTYPE *arena = PS_vminit(nullptr);
    ASSERT_NE(arena, nullptr);
    // Opens regular chunk 0, which still has plenty of room when the huge block arrives.
    ASSERT_NE(PS_vmalloc(arena, 10, 1), nullptr);
    // Leaves the huge chunk's message as the only line to count.
    capture.clear();
    ASSERT_NE(PS_vmalloc(arena, kVMChunkSize + 1, 1), nullptr);
    ASSERT_EQ(capture.lines().size(), 1u);
    // Only the start is compared, because an address that differs from run to run follows the word
    // at.
    EXPECT_EQ(
        capture.lines()[0].rfind("PS-VM INFO: Allocate HUGE Chunk 1[262145 x 1 = 262145] at ", 0),
        0u)
        << capture.lines()[0];
    ASSERT_NE(PS_vmalloc(arena, 10, 1), nullptr);
    EXPECT_EQ(arena->count, 2) << "the next small block goes into the regular chunk";
    EXPECT_EQ(VM_Reset(arena), 0);
    // Resetting released the chunks but not the arena structure. It is freed while the thin back
    // end that allocated it is still on.
    xfree(arena, "VMTYPE");
    kernel::use_thin_memory(false);
    EXPECT_EQ(PS_vmmax(), 268435456);
}

#if !defined(__SANITIZE_ADDRESS__)
// The child of the test below: runs out of address space in xstrdup; exit code 0 when the
// message names the text.
void CopyWithoutRoom(const std::string &text) {
    LogCapture capture;
    kernel::use_thin_memory(true);
    long pages = 0;
    FILE *statm = fopen("/proc/self/statm", "r");
    // The first field of statm is the process's size in pages. Codes 2 and 3 mark a failed setup
    // and keep it apart from the real failure, 1.
    if (!statm || fscanf(statm, "%ld", &pages) != 1) _exit(2);
    // Leaves 16 MiB above the present size, while the copy needs 64 MiB and one byte.
    rlim_t room = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (16 << 20);
    struct rlimit limit = {room, room};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    bool failed = xstrdup(text.c_str()) == nullptr;
    std::string expected =
        "ERROR: Out of memory, can't allocate 67108865 bytes for duplicate string 'xxx";
    bool named = !capture.lines().empty() && capture.lines().back().rfind(expected, 0) == 0;
    // Ends the child at once, without destructors or exit handlers running short of memory.
    _exit(failed && named ? 0 : 1);
}

TEST(ThinAllocator, FailedCopyNamesTheText) {
    // 64 << 20 is 67108864 characters; with the closing NUL the copy asks for the 67108865 bytes
    // named in the message.
    std::string text(64 << 20, 'x');
    // The statement runs in a child process, so the lowered limit never touches the other tests.
    EXPECT_EXIT(CopyWithoutRoom(text), ::testing::ExitedWithCode(0), "");
}
#endif

TEST_F(MessageBoxAnswers, DeleteAsksUntilTheUserGivesUp) {
    fs::path file = temp.path() / "doomed.txt";
    std::ofstream(file) << "x";
    EXPECT_EQ(DeleteFileRetry(file.c_str()), 1);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(Asked.texts.empty());

    // The file is gone now, so deleting fails twice: the answer 1 asks for another try and the 0
    // gives up, which makes two questions and a result of 0.
    Asked.answers = {1, 0};
    EXPECT_EQ(DeleteFileRetry(file.c_str()), 0);
    ASSERT_EQ(Asked.texts.size(), 2u);
    EXPECT_EQ(Asked.texts[0], "Can't delete file:\n" + file.string() +
                                  "\nbecause of No such file or directory\n\nDo you want retry ?");
    EXPECT_EQ(Asked.caption, "Tarnel TeX File Writing Problem");
    EXPECT_EQ(Asked.icon, kIconQuestion);
}

TEST_F(MessageBoxAnswers, RenameReplacesOrAsks) {
    fs::path from = temp.path() / "from.txt", to = temp.path() / "to.txt";
    // A missing source is a quiet 0, not a problem to ask about.
    EXPECT_EQ(RenameFileRetry(from.c_str(), to.c_str()), 0) << "no old file: nothing asked";
    EXPECT_TRUE(Asked.texts.empty());
    std::ofstream(from) << "new";
    std::ofstream(to) << "old";
    EXPECT_EQ(RenameFileRetry(from.c_str(), to.c_str()), 1);
    EXPECT_EQ(ReadFile(to), "new");
    EXPECT_FALSE(fs::exists(from));

    std::ofstream(from) << "again";
    // The source exists this time but the target's folder doesn't, so the rename fails. With no
    // answers prepared the first question is also the last.
    fs::path nowhere = temp.path() / "missing" / "to.txt";
    EXPECT_EQ(RenameFileRetry(from.c_str(), nowhere.c_str()), 0);
    ASSERT_EQ(Asked.texts.size(), 1u);
    EXPECT_EQ(Asked.texts[0], "Can't rename file:\n" + from.string() + " to " + nowhere.string() +
                                  "\nbecause of No such file or directory\n\nDo you want retry ?");
}

TEST(MessageBox, ConsoleAnswersNoToQuestions) {
    QuietStderr quiet;
    // Without a hook a question is answered 0, so a retry loop ends on a console, while a plain
    // notice returns 1.
    EXPECT_EQ(ShowMessageBox("Retry?", "Question", 1, 0, kIconQuestion), 0);
    EXPECT_EQ(ShowMessageBox("Done.", "Note", 0, 0, kIconInformation), 1);
}

TEST(Paths, MakeDirsAndNormalize) {
    ScratchFolder temp("test_kernel");
    // Both kinds of slash separate folders, and three missing levels are created in one call.
    std::string nested = temp.path().string() + "\\one/two\\three";
    EXPECT_EQ(MakeDirs(nested.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(temp.path() / "one" / "two" / "three"));
    EXPECT_EQ(MakeDirs(nested.c_str()), 0) << "an existing folder is fine";
    std::ofstream(temp.path() / "file") << "x";
    // A plain file stands where a folder is needed, so nothing can be made below it.
    EXPECT_NE(MakeDirs((temp.path() / "file" / "below").c_str()), 0);

    char path[] = "C:\\a/b\\c";
    EXPECT_STREQ(NormalizePath(path), "C:/a/b/c");
    EXPECT_EQ(NormalizePath(nullptr), nullptr);
    EXPECT_TRUE(fs::exists(ModulePath()));
    // Ties the test to the name of its program: it fails if the binary is called anything but
    // test_kernel.
    EXPECT_EQ(fs::path(ModulePath()).filename(), "test_kernel");
}

TEST(Paths, PrivateIniFileSearchesUpward) {
    ScratchFolder temp("test_kernel");
    fs::create_directories(temp.path() / "A" / "B");
    fs::create_directories(temp.path() / "A" / "Tarnel" / "X");
    std::ofstream(temp.path() / "A" / "Tarnel" / "X" / "X.ini") << "[X]\n";
    LogCapture capture;
    // Each folder is tried twice, first for X.ini and then for Tarnel/X/X.ini, before the search
    // moves to the parent. Starting in B, the fourth try finds the file. X.exe itself is never
    // created, only its path is used.
    std::string found = kernel::private_ini_file_of((temp.path() / "A" / "B" / "X.exe").string());
    std::string a = (temp.path() / "A").string();
    EXPECT_EQ(found, a + "/Tarnel/X/X.ini");
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{
                  "Check INI File: " + a + "/B/X.ini", "Check INI File: " + a + "/B/Tarnel/X/X.ini",
                  "Check INI File: " + a + "/X.ini", "Check INI File: " + a + "/Tarnel/X/X.ini",
                  "Private INI file: " + a + "/Tarnel/X/X.ini"}));
    // The name is cut at its first dot, so Y.z.exe looks for Y. When no folder has a matching
    // file, the bare name is the result.
    EXPECT_EQ(kernel::private_ini_file_of((temp.path() / "A" / "B" / "Y.z.exe").string()), "Y");
    EXPECT_EQ(capture.lines().back(), "Private INI file: Y");
}

TEST(Conversions, BigEndianAndReals) {
    FILE *stream = tmpfile();
    ASSERT_NE(stream, nullptr);
    fwrite("\x12\x34\x56\x78", 1, 4, stream);
    rewind(stream);
    EXPECT_EQ(ReadBigEndian(stream, 2), 0x1234u);
    EXPECT_EQ(ReadBigEndian(stream, 1), 0x56u);
    // One byte is left and two are wanted. A full two-byte value is at most 0xFFFF, so it can't be
    // mistaken for this failure value.
    EXPECT_EQ(ReadBigEndian(stream, 2), 0xFFFFFFFFu) << "one byte short of the end";
    fclose(stream);
    EXPECT_EQ(IntToReal(7), 7.0f);
    // Written as a difference because 2147483648 does not fit an int before the minus sign is
    // applied.
    EXPECT_EQ(IntToReal(-2147483647 - 1), -2147483648.0f) << "no integer overflow";
    // Set directly before the call, since other library calls may change errno.
    errno = ENOENT;
    EXPECT_EQ(last_error_text(), "No such file or directory");
}

TEST(Conversions, Utf8Encode) {
    const char16_t euro[] = {0x20AC};
    unsigned char out[8];
    EXPECT_EQ(Utf8Encode(euro, 1, out, 4), 3);
    // Compares four bytes, so the closing NUL is checked along with the three of the character.
    EXPECT_EQ(memcmp(out, "\xE2\x82\xAC", 4), 0);
    memset(out, 'x', sizeof out);
    // Three bytes would hold the character but not its NUL, so nothing is encoded and the text is
    // left empty. The fill with x shows that the NUL was really written.
    EXPECT_EQ(Utf8Encode(euro, 1, out, 3), 0);
    EXPECT_EQ(out[0], 0);
    const char16_t mixed[] = {'A', 0xE9, 0x20AC, 'z'};
    // 1 + 2 + 3 + 1 bytes make 7, and the NUL fills the buffer of 8 exactly.
    EXPECT_EQ(Utf8Encode(mixed, 4, out, 8), 7);
    EXPECT_STREQ(reinterpret_cast<char *>(out), "A\xC3\xA9\xE2\x82\xACz");
    EXPECT_EQ(Utf8Encode(mixed, 4, out, 0), 0);
}

TEST(Conversions, Utf8Decode) {
    // A unit has 16 bits, so 0x1F600 keeps only 0xF600. An incomplete last character is dropped
    // and the text before it stays.
    struct Case {
        const char *bytes;
        std::u16string units;
    } cases[] = {
        {"A\xC3\xA9\xE2\x82\xAC", u"A\u00E9\u20AC"},
        {"\xF0\x9F\x98\x80", std::u16string(1, char16_t(0xF600))}, // above 0xFFFF: cut
        {"ok\xE2\x82", u"ok"}, // a character cut short by the end
        {"", u""},
    };
    for (const Case &c : cases) {
        char16_t units[16];
        int count = Utf8Decode(reinterpret_cast<const unsigned char *>(c.bytes),
                               int(strlen(c.bytes)), units, 16);
        EXPECT_EQ(std::u16string(units, size_t(count)), c.units) << c.bytes;
        EXPECT_EQ(units[count], 0);
    }
    char16_t two[2];
    // The capacity includes the closing 0, so two units hold one character and the rest of the
    // text is cut off.
    EXPECT_EQ(Utf8Decode(reinterpret_cast<const unsigned char *>("abc"), 3, two, 2), 1);
    EXPECT_EQ(two[0], u'a');
    EXPECT_EQ(two[1], 0);
}
