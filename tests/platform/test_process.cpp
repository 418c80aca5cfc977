/*
 * Exercises child process handling with real programs such as printf, cat, dd and sh: splitting a
 * command line, starting a child with a pipe or without, running one to its end with both streams
 * captured, and the lower-level spawn, reap, signal and pipe calls. The usual path is to start,
 * use the pipe, close it and then wait, because a reader sees the end only when the last write end
 * is closed, and a child such as cat ends only when its input does. Death by a signal is 128 plus
 * its number from wait_process, but the negative number from reap_process.
 */
#include "platform/process.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Reads until the end of file or an error, so it blocks for as long as some process, the caller
// included, still holds a write end of the pipe open.
std::string read_all(int fd) {
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    return text;
}

std::vector<std::string> split(const std::string &line) {
    std::vector<std::string> words;
    EXPECT_TRUE(platform::split_command_line(line, &words)) << line;
    return words;
}

// Starts a command line in read mode and returns what the child wrote and its exit code.
std::string read_command(const std::string &line, bool merge_stderr, int *exit_code) {
    platform::ChildProcess child;
    EXPECT_EQ(platform::start_process(split(line), platform::PipeMode::kRead, merge_stderr, &child),
              0);
    // The pipe is drained before the wait: a child whose output fills the pipe would block in its
    // write and never exit.
    std::string text = read_all(child.pipe_fd);
    close(child.pipe_fd);
    *exit_code = platform::wait_process(&child);
    return text;
}

} // namespace

// Backslashes are special only before a quote: an even run is halved and the quote opens or
// closes, an odd run is halved and the quote is literal. So three backslashes and a quote between
// a and b give one backslash and a quote, while a\b\\c stays as it is. Two quotes inside a quoted
// part give one literal quote, and an empty pair on its own is an empty word.
TEST(SplitCommandLine, WindowsQuotingRules) {
    struct Case {
        const char *line;
        std::vector<std::string> words;
    } cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"  \tprog   a\t\tb  ", {"prog", "a", "b"}},
        {"\"C:\\Program Files\\x.exe\" -v", {"C:\\Program Files\\x.exe", "-v"}},
        {"prog \"a b\" c", {"prog", "a b", "c"}},
        {"prog a\"b c\"d", {"prog", "ab cd"}},
        {"prog \\\"a\\\"", {"prog", "\"a\""}},
        {"prog a\\\\\"b c\"", {"prog", "a\\b c"}},
        {"prog a\\\\\\\"b", {"prog", "a\\\"b"}},
        {"prog a\\b\\\\c", {"prog", "a\\b\\\\c"}},
        {"prog \"a\"\"b\"", {"prog", "a\"b"}},
        {"prog \"\"", {"prog", ""}},
        {"prog \"open end", {"prog", "open end"}},
        // The program word takes backslashes literally.
        {"c:\\dir\\prog\\ x", {"c:\\dir\\prog\\", "x"}},
        {"", {}},
        {"   ", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(split(c.line), c.words) << c.line;

    std::vector<std::string> words{"stale"};
    // A missing closing quote is accepted in a later word, as in the "open end" case, but not in
    // the program word. There the split fails, and the old contents of the list are cleared.
    EXPECT_FALSE(platform::split_command_line("\"no closing quote", &words));
    EXPECT_TRUE(words.empty());
}

TEST(StartProcess, ReadsTheChildsOutputWithItsArguments) {
    int code = -1;
    // printf repeats its format for each argument, so the brackets show where each word the child
    // received begins and ends. That ;echo is printed as a plain word shows that no shell reads
    // the line.
    EXPECT_EQ(read_command("printf [%s] one \"two words\" ;echo", false, &code),
              "[one][two words][;echo]");
    EXPECT_EQ(code, 0);
}

TEST(StartProcess, ProgramPathInQuotesWithBlanks) {
    ScratchFolder temp("test_process");
    fs::path folder = temp.path() / "a folder";
    fs::create_directories(folder);
    // The link gives printf a path with blanks in both the folder and the name, which can be
    // started only if the quotes keep it in one piece.
    fs::create_symlink("/usr/bin/printf", folder / "print f");
    int code = -1;
    std::string line = "\"" + (folder / "print f").string() + "\" <%s> x";
    EXPECT_EQ(read_command(line, false, &code), "<x>");
    EXPECT_EQ(code, 0);
}

TEST(StartProcess, StandardErrorJoinsThePipeOnlyWhenAsked) {
    int code = -1;
    std::string merged = read_command("cat /nonexistent/file", true, &code);
    EXPECT_NE(merged.find("/nonexistent/file"), std::string::npos) << merged;
    EXPECT_EQ(code, 1);
    // Without the flag the message goes to this process's standard error, not the pipe.
    int saved = dup(2);
    int null_fd = open("/dev/null", O_WRONLY);
    // Descriptor 2 points to /dev/null during this one call, which keeps cat's message out of the
    // test's own output. The duplicate in saved is what puts it back.
    dup2(null_fd, 2);
    std::string plain = read_command("cat /nonexistent/file", false, &code);
    dup2(saved, 2);
    close(saved);
    close(null_fd);
    EXPECT_EQ(plain, "");
    EXPECT_EQ(code, 1);
}

TEST(StartProcess, WriteModeFeedsTheChildsInput) {
    ScratchFolder temp("test_process");
    fs::path target = temp.path() / "out.txt";
    platform::ChildProcess child;
    ASSERT_EQ(platform::start_process({"dd", "of=" + target.string(), "status=none"},
                                      platform::PipeMode::kWrite, false, &child),
              0);
    const std::string text = "line one\nline two\n";
    ASSERT_EQ(write(child.pipe_fd, text.data(), text.size()), ssize_t(text.size()));
    // dd copies until its input ends, so the pipe has to be closed before the wait; the other way
    // round, parent and child would wait for each other. The target file is complete only after
    // the wait.
    close(child.pipe_fd);
    EXPECT_EQ(platform::wait_process(&child), 0);
    std::ifstream in(target);
    std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, text);
}

TEST(StartProcess, PipeAsACStream) {
    platform::ChildProcess child;
    ASSERT_EQ(
        platform::start_process({"printf", "one\ntwo\n"}, platform::PipeMode::kRead, false, &child),
        0);
    FILE *stream = platform::open_pipe_stream(&child, platform::PipeMode::kRead);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(child.pipe_fd, -1) << "the stream owns the pipe";
    char line[16];
    ASSERT_NE(fgets(line, sizeof line, stream), nullptr);
    EXPECT_STREQ(line, "one\n");
    // fclose closes the pipe along with the stream, so no separate close of the descriptor may
    // follow.
    fclose(stream);
    EXPECT_EQ(platform::wait_process(&child), 0);
    // The first stream took the descriptor and left pipe_fd at -1, so there is nothing to make a
    // second stream from.
    EXPECT_EQ(platform::open_pipe_stream(&child, platform::PipeMode::kRead), nullptr);
}

TEST(StartProcess, WritingToAChildThatEndedFailsInsteadOfKillingTheCaller) {
    platform::ChildProcess child;
    ASSERT_EQ(platform::start_process({"true"}, platform::PipeMode::kWrite, false, &child), 0);
    EXPECT_EQ(platform::wait_process(&child), 0);
    std::string block(1 << 16, 'x');
    // The child has been reaped, so no read end is left, and such a write raises SIGPIPE, which by
    // default ends the process. Getting -1 and EPIPE instead requires that the signal does not
    // have its default effect in the caller.
    EXPECT_EQ(write(child.pipe_fd, block.data(), block.size()), -1);
    EXPECT_EQ(errno, EPIPE);
    close(child.pipe_fd);
}

// A process group with an input pipe reads what the caller writes, then the end of its input;
// without one it reads nothing.
TEST(StartProcessGroup, InputPipeCarriesTextThenTheEnd) {
    for (bool input : {true, false}) {
        platform::ProcessGroupOptions options;
        options.input_pipe = input;
        platform::ChildProcess child;
        ASSERT_EQ(platform::start_process_group({"cat"}, options, &child), 0);
        EXPECT_EQ(child.input_fd >= 0, input);
        // The result tells whether there was a pipe to write to, and input_fd is -1 afterwards in
        // both cases. The close matters as much as the text: cat ends only at the end of its
        // input, and read_all below returns only when cat has closed its output.
        EXPECT_EQ(platform::write_input_and_close(&child, "line one\n"), input);
        EXPECT_EQ(child.input_fd, -1);
        EXPECT_EQ(read_all(child.pipe_fd), input ? "line one\n" : "");
        platform::close_pipe(&child);
        EXPECT_EQ(platform::wait_process(&child), 0);
    }
}

TEST(StartProcess, ExitCodesAndSignals) {
    int code = -1;
    read_command("false", false, &code);
    EXPECT_EQ(code, 1);

    platform::ChildProcess child;
    ASSERT_EQ(platform::start_process({"sleep", "30"}, platform::PipeMode::kNone, false, &child),
              0);
    EXPECT_EQ(child.pipe_fd, -1);
    kill(child.pid, SIGTERM);
    // SIGTERM is 15, so the result is 143, as a shell would report it. This wait also reaps the
    // child, which is why a second one finds nothing and gives -1.
    EXPECT_EQ(platform::wait_process(&child), 128 + SIGTERM);
    EXPECT_EQ(platform::wait_process(&child), -1);
}

TEST(StartProcess, MissingProgramIsReportedAndLeavesNoPipe) {
    platform::ChildProcess child;
    // A program that can't be found is reported by the start itself as an errno value, not through
    // a child's exit code, and the ChildProcess is left with -1 for pid and pipe. An empty
    // argument list counts as not found too.
    EXPECT_EQ(
        platform::start_process({"no-such-program-here"}, platform::PipeMode::kRead, false, &child),
        ENOENT);
    EXPECT_EQ(child.pid, -1);
    EXPECT_EQ(child.pipe_fd, -1);
    EXPECT_EQ(platform::start_process({}, platform::PipeMode::kNone, false, &child), ENOENT);
}

TEST(StartProcess, OtherChildrenDoNotInheritThePipe) {
    platform::ChildProcess writer;
    ASSERT_EQ(platform::start_process({"cat"}, platform::PipeMode::kWrite, false, &writer), 0);
    struct stat pipe_stat = {};
    ASSERT_EQ(fstat(writer.pipe_fd, &pipe_stat), 0);
    // On Linux a pipe appears in /proc/PID/fd as a link of the form pipe:[inode], so the inode
    // number from fstat identifies this pipe among the other child's descriptors.
    const std::string pipe_link = "pipe:[" + std::to_string(pipe_stat.st_ino) + "]";

    platform::ChildProcess other;
    ASSERT_EQ(platform::start_process({"sleep", "30"}, platform::PipeMode::kNone, false, &other),
              0);
    int open_count = 0;
    for (const auto &entry : fs::directory_iterator("/proc/" + std::to_string(other.pid) + "/fd")) {
        std::error_code error;
        EXPECT_NE(fs::read_symlink(entry.path(), error).string(), pipe_link);
        ++open_count;
    }
    // The child should show at least its standard input, output and error. Without this check an
    // empty listing would pass, since the loop would have compared nothing.
    EXPECT_GE(open_count, 3);
    kill(other.pid, SIGTERM);
    platform::wait_process(&other);
    close(writer.pipe_fd);
    EXPECT_EQ(platform::wait_process(&writer), 0);
}

TEST(RunProcess, CapturesBothStreamsAndFeedsLargeInput) {
    platform::ProcessOutput result;
    const std::string lines = "b\nc\na\n";
    ASSERT_EQ(platform::run_process({"sort"}, &lines, &result), 0);
    EXPECT_EQ(result.out, "a\nb\nc\n");
    EXPECT_EQ(result.exit_code, 0);

    // More than a pipe holds in both directions at once.
    std::string big(1 << 20, 'q');
    // The text is 1 MiB, while a Linux pipe usually holds 64 KiB. cat writes back while it still
    // reads, so sending all the input before reading any output would leave both sides blocked;
    // run_process has to do the two in turn.
    ASSERT_EQ(platform::run_process({"cat"}, &big, &result), 0);
    EXPECT_EQ(result.out.size(), big.size());
    EXPECT_EQ(result.out, big);

    // The return value tells only whether the program could be started. cat's own failure shows in
    // exit_code and err, with the return value still 0.
    ASSERT_EQ(platform::run_process({"cat", "/nonexistent/file"}, nullptr, &result), 0);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("/nonexistent/file"), std::string::npos);
    EXPECT_EQ(result.exit_code, 1);

    EXPECT_EQ(platform::run_process({"no-such-program-here"}, nullptr, &result), ENOENT);
}

namespace {

// Reaps pid, waiting at most about five seconds.
int reap_within(pid_t pid) {
    int code = 1000;
    for (int i = 0; i < 500 && !platform::reap_process(pid, &code); ++i)
        usleep(10000);
    return code;
}

} // namespace

TEST(SpawnProcess, DescriptorsGroupFolderAndDefaultSignals) {
    ScratchFolder folder("test_process");
    int out[2], in[2];
    ASSERT_EQ(platform::open_pipe(out), 0);
    ASSERT_EQ(platform::open_pipe(in), 0);
    // The caller ignores SIGINT, as a program started with `&` from a script does.
    struct sigaction ignore = {}, saved = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &saved);
    platform::SpawnOptions options;
    options.fds[0] = in[0];
    options.fds[1] = options.fds[2] = out[1];
    options.folder = folder.path().string();
    options.new_group = true;
    // An ignored signal stays ignored across exec, and a shell can't undo that for itself. Without
    // this option kill -INT would have no effect, and the child would end normally after its
    // sleep.
    options.default_signals = true;
    pid_t pid = -1;
    ASSERT_EQ(platform::spawn_process({"sh", "-c",
                                       "pwd; read line; echo \"got $line\" >&2; "
                                       "kill -INT $$; sleep 5"},
                                      options, &pid),
              0);
    sigaction(SIGINT, &saved, nullptr);
    // The caller's copies of the child's ends have to go. While out[1] is open here, read_all
    // never sees the end; while in[0] is open, the last write_byte would still find a reader and
    // succeed.
    platform::close_descriptor(&in[0]);
    platform::close_descriptor(&out[1]);
    EXPECT_EQ(out[1], -1);
    for (char c : std::string("hello\n"))
        EXPECT_TRUE(platform::write_byte(in[1], c));
    EXPECT_EQ(getpgid(pid), pid);
    EXPECT_EQ(reap_within(pid), -SIGINT);
    EXPECT_EQ(read_all(out[0]), folder.path().string() + "\ngot hello\n");
    platform::close_descriptor(&out[0]);
    // The child is gone: a write into its input fails instead of ending the caller.
    EXPECT_FALSE(platform::write_byte(in[1], 'x'));
    platform::close_descriptor(&in[1]);
}

TEST(SpawnProcess, ChildrenAreFoundAndSignalled) {
    platform::SpawnOptions options;
    options.new_group = true;
    pid_t pid = -1;
    // The closing wait keeps the shell alive as the parent of both sleeps. If it ended, they would
    // pass to another parent and no longer be found under pid.
    ASSERT_EQ(platform::spawn_process({"sh", "-c", "sleep 30 & sleep 31 & wait"}, options, &pid),
              0);
    std::vector<pid_t> children;
    // The shell needs a moment to start both children, so the list is polled for about two seconds
    // at most.
    for (int i = 0; i < 200 && children.size() < 2; ++i) {
        usleep(10000);
        children = platform::child_process_ids(pid);
    }
    ASSERT_EQ(children.size(), 2u);
    EXPECT_TRUE(platform::child_process_ids(children[0]).empty());
    // A negative id addresses the whole process group, which new_group made equal to the shell's
    // pid, so the two sleeps are killed along with the shell.
    EXPECT_TRUE(platform::send_signal(-pid, SIGKILL));
    EXPECT_EQ(reap_within(pid), -SIGKILL);
    // To the system call kill, 0 means the caller's own group, so passing it on would end the test
    // program itself.
    EXPECT_FALSE(platform::send_signal(0, SIGKILL));
    EXPECT_EQ(platform::spawn_process({"no-such-program-here"}, options, &pid), ENOENT);
    EXPECT_EQ(pid, -1);
}

TEST(Pipes, WaitReadableWakesAndCountsPendingBytes) {
    int data[2], wake[2];
    ASSERT_EQ(platform::open_pipe(data), 0);
    ASSERT_EQ(platform::open_pipe(wake), 0);
    ASSERT_TRUE(platform::write_byte(wake[1], 'w'));
    // 0 means that only the wake pipe had something to read, 1 that the data pipe is readable.
    EXPECT_EQ(platform::wait_readable(data[0], wake[0]), 0);
    ASSERT_TRUE(platform::write_byte(data[1], 'a'));
    ASSERT_TRUE(platform::write_byte(data[1], 'b'));
    EXPECT_EQ(platform::pending_bytes(data[0]), 2);
    EXPECT_EQ(platform::wait_readable(data[0], wake[0]), 1);
    char buffer[8];
    EXPECT_EQ(platform::read_descriptor(data[0], buffer, sizeof buffer), 2);
    platform::close_descriptor(&data[1]);
    // A pipe whose write end is closed counts as readable even when it is empty. The read of 0
    // bytes that follows is what tells the end from data, so a reading loop has to stop on it.
    EXPECT_EQ(platform::wait_readable(data[0], wake[0]), 1);
    EXPECT_EQ(platform::read_descriptor(data[0], buffer, sizeof buffer), 0);
    // A full non-blocking pipe refuses the byte instead of waiting.
    int full[2];
    ASSERT_EQ(platform::open_pipe(full), 0);
    platform::set_nonblocking(full[1]);
    int taken = 0;
    // The bound of 4194304 bytes, far above a usual pipe's capacity, keeps the loop finite should
    // a byte never be refused. The checks below then tell a refusal from reaching the bound.
    while (platform::write_byte(full[1], 'x') && taken < (1 << 22))
        ++taken;
    EXPECT_GT(taken, 0);
    EXPECT_LT(taken, 1 << 22);
    for (int *fd : {&data[0], &wake[0], &wake[1], &full[0], &full[1]})
        platform::close_descriptor(fd);
}
