// What a user sees with tnsctl: separate programs sharing one block.
#include "tansyl_fixture.h"

#include "platform/profile.h"

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>

namespace {

// The commands share nothing but the block and the profile files, so a test that compares state
// across several commands calls hold() first. The program in holder_ then stays attached until
// TearDown stops it.
class TnsctlTest : public TansylTest {
  protected:
    // Keeps the block alive between the commands, as a running program would.
    void hold() {
        // This run puts the copy of tnsctl into the tree. start_process below runs that copy by
        // its path.
        tnsctl({"--counters"});
        ASSERT_EQ(
            platform::start_process({root_ + "/bin/tnsctl", "--register", "Holder", "--hold", "20"},
                                    platform::PipeMode::kNone, false, &holder_),
            0);
        // start_process returns before the child has registered its frame, so the frame is polled
        // for. 500 tries with 10 ms sleeps give it at least 5 seconds.
        for (int i = 0; i < 500; ++i) {
            if (tnsctl({"--find-frame", "Holder"}).exit_code == 0) return;
            usleep(10000);
        }
        FAIL() << "the holding tnsctl did not start";
    }
    void TearDown() override {
        // kill() with a pid of 0 or below signals whole groups of processes, so nothing is sent
        // unless a holder was started.
        if (holder_.pid > 0) {
            kill(holder_.pid, SIGTERM);
            // Waiting here means the holder has ended before the base class cleans up the tree.
            platform::wait_process(&holder_);
        }
        TansylTest::TearDown();
    }
    // Reads the number after "name=" in the --counters text, or gives -1 when the name is absent.
    // For "errors=3" the match is at 0, the digits start at 0 + 6 + 1 = 7, and atoi stops at the
    // first character that is no digit. The first match counts, so a name must not be the tail of
    // one printed earlier.
    static int counter(const std::string &counters, const std::string &name) {
        size_t at = counters.find(name + "=");
        return at == std::string::npos ? -1 : std::atoi(counters.c_str() + at + name.size() + 1);
    }
    platform::ChildProcess holder_;
};

TEST_F(TnsctlTest, LoggedErrorIsSeenByTheNextProgram) {
    hold();
    // Counts are compared as differences, so messages logged by earlier commands don't matter.
    std::string before = tnsctl({"--counters"}).out;
    EXPECT_EQ(tnsctl({"--log", "E: ", "ERROR: y", "5"}).exit_code, 0);
    // The kind comes first, then prefix and text joined without a separator: 5, "E: " and "ERROR:
    // y".
    EXPECT_EQ(tnsctl({"--messages", "1"}).out, "5 E: ERROR: y\n");
    std::string after = tnsctl({"--counters"}).out;
    EXPECT_EQ(counter(after, "errors"), counter(before, "errors") + 1) << before << after;
    EXPECT_EQ(counter(after, "added"), counter(before, "added") + 1);
    // With an empty prefix, a text that starts with a colon gets the program's name in front of
    // it.
    tnsctl({"--log", "", ": no prefix", "1"});
    EXPECT_EQ(tnsctl({"--messages", "1"}).out, "1 tnsctl: no prefix\n");
}

TEST_F(TnsctlTest, SettingIsSharedAndWrittenToTheUserProfile) {
    tnsctl({"--set", "common", "GREETING", "hello"});
    // No holder runs yet, so this second program gets the value from the profile the first one
    // wrote.
    EXPECT_EQ(tnsctl({"--value", "common", "GREETING"}).out, "hello\n");
    EXPECT_EQ(read_file(user_profile()), "[common]\nGREETING=hello\n");
    hold();
    EXPECT_EQ(tnsctl({"--value", "common", "GREETING"}).out, "hello\n");
    EXPECT_EQ(tnsctl({"--unset", "common", "GREETING"}).exit_code, 0);
    // Removing the user's value uncovers the common one below it. The section header stays in the
    // profile although nothing is left under it.
    EXPECT_EQ(tnsctl({"--value", "common", "GREETING"}).out, "common hello\n");
    EXPECT_EQ(read_file(user_profile()), "[common]\n");
    tnsctl({"--set", "common", "EMPTY", ""});
    // A value stored as empty reads like a missing one: --value exits with 1.
    EXPECT_EQ(tnsctl({"--value", "common", "EMPTY"}).exit_code, 1);
    // The program runs from root_/bin, so the parent of its folder is root_.
    EXPECT_EQ(tnsctl({"--var", "SELFAUTOPARENT"}).out, root_ + "\n");
}

// A profile Tansyl can't use loses the user's values: the load says why in the ring, and a
// setting that can't be saved makes --set fail with the error on the standard error stream.
TEST_F(TnsctlTest, UnusableProfileIsReportedAndSetFails) {
    tnsctl({"--counters"}); // makes the user folder
    // folder puts a directory where the profile should be; otherwise the profile is a file that is
    // too large. load_error is the start of the message expected in the ring.
    struct Case {
        bool folder;
        std::string load_error;
    } cases[] = {
        {false, "ERROR: Configuration file is too large: "},
        {true, "ERROR: Can't read configuration file: "},
    };
    for (const Case &c : cases) {
        // remove_all takes a file, a directory or nothing at all, so it suits whatever stood there
        // before.
        std::filesystem::remove_all(user_profile());
        if (c.folder) {
            std::filesystem::create_directory(user_profile());
        } else {
            write_file(user_profile(), "[common]\nGREETING=mine\n");
            // The file grows to one byte past kProfileMaxSize, and the added part reads as zeros.
            // The valid setting at its start is what the user loses.
            std::filesystem::resize_file(user_profile(), platform::kProfileMaxSize + 1);
        }
        // One command does both jobs: without a holder, the program that loaded the profile has to
        // print the ring itself. The failed --set doesn't keep --messages from running.
        platform::ProcessOutput set = tnsctl({"--set", "common", "KEPT", "no", "--messages", "40"});
        EXPECT_EQ(set.exit_code, 1) << c.load_error;
        EXPECT_NE(set.err.find("ERROR: Can't write user profile: " + user_profile()),
                  std::string::npos)
            << set.err;
        // --messages prints the first 100 characters of a message
        EXPECT_NE(set.out.find(c.load_error + root_), std::string::npos) << set.out;
    }
    std::filesystem::remove_all(user_profile());
}

TEST_F(TnsctlTest, CrashHoldingTheLockDoesNotLockOthersOut) {
    hold();
    // The holder keeps the block in being after the crash below, so the next program meets the
    // very lock that was left held.
    tnsctl({"--set", "common", "GREETING", "hello"});
    platform::ProcessOutput crash = tnsctl({"--crash-holding-lock"});
    // A program ended by a signal is reported as 128 plus the signal's number, here 128 + 9 = 137.
    EXPECT_EQ(crash.exit_code, 128 + SIGKILL);
    platform::ProcessOutput out;
    // timeout bounds the wait: if the lock stayed held, it would exit with 124 after 5 seconds and
    // the check of exit_code would fail instead of the test hanging.
    ASSERT_EQ(platform::run_process(
                  {"timeout", "5", root_ + "/bin/tnsctl", "--value", "common", "GREETING"}, nullptr,
                  &out),
              0);
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.out, "hello\n");
    std::string ring = tnsctl({"--messages", "5"}).out;
    EXPECT_NE(ring.find("WARNING: Shared block repaired after a program died holding its lock"),
              std::string::npos)
        << ring;
}

// Objects that another user made first under the names a program will use (here
// open to everyone) are refused; a setting the program stores never reaches them.
TEST_F(TnsctlTest, ObjectsMadeFirstByAnotherUserAreRefused) {
    constexpr size_t kPlantedSize = 4096;
    for (const char *planted : {kTNSCacheMutexName, kTNSCacheMemoryName}) {
        std::string name = platform::object_name(planted);
        // O_EXCL makes the call fail if the name already exists, so the object is certain to be
        // the test's own.
        int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
        ASSERT_GE(fd, 0);
        // The umask cuts the mode given to shm_open (022 would turn 0666 into 0644), so the mode
        // is set again here.
        ASSERT_EQ(fchmod(fd, 0666), 0);
        // This compares pointers, not text, which works because planted was copied from these same
        // constants in the loop's list.
        ASSERT_EQ(ftruncate(fd, planted == kTNSCacheMemoryName ? kTNSBlockSize : kPlantedSize), 0);
        platform::ProcessOutput out = tnsctl({"--set", "common", "SECRET", "planted-secret"});
        EXPECT_NE(out.exit_code, 0);
        EXPECT_NE(out.err.find("ERROR: Shared object `" + name + "'"), std::string::npos)
            << out.err;
        struct stat info;
        ASSERT_EQ(fstat(fd, &info), 0);
        std::string bytes(info.st_size, '\0');
        // The descriptor dates from the object's creation, so this reads the planted object
        // itself, whatever has become of its name since.
        ASSERT_EQ(pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        EXPECT_EQ(bytes.find("planted-secret"), std::string::npos);
        close(fd);
        // Without this the mutex object would still stand in the second round, and the refusal
        // might not be about the memory object.
        shm_unlink(name.c_str());
    }
}

// A program stopped while it holds the lock (Ctrl-Z) does not freeze the others:
// they give up within seconds and say who holds the lock.
TEST_F(TnsctlTest, StoppedLockHolderDoesNotFreezeOtherPrograms) {
    hold();
    platform::ChildProcess locker;
    ASSERT_EQ(platform::start_process({root_ + "/bin/tnsctl", "--hold-lock", "60"},
                                      platform::PipeMode::kRead, false, &locker),
              0);
    FILE *said = platform::open_pipe_stream(&locker, platform::PipeMode::kRead);
    char line[32] = {};
    // fgets blocks until the locker prints its line. Stopping it any earlier could stop a program
    // that doesn't hold the lock yet.
    ASSERT_TRUE(said && std::fgets(line, sizeof line, said));
    EXPECT_STREQ(line, "locked\n");
    kill(locker.pid, SIGSTOP);
    write_file(root_ + "/hello.ps", "(hello) =\n");
    std::string expected = "ERROR: The lock `" + std::string(kTNSCacheMutexName) +
                           "' is held by process " + std::to_string(locker.pid) + " (tnsctl)";
    std::vector<std::vector<std::string>> programs = {{root_ + "/bin/tnsctl", "--counters"},
                                                      {MORVANE_PATH, root_ + "/hello.ps"}};
    std::vector<std::future<platform::ProcessOutput>> runs;
    auto started = std::chrono::steady_clock::now();
    for (const std::vector<std::string> &program : programs) {
        // The programs run at the same time, so their waits overlap and the limit below covers
        // about one wait, not the sum. Each thread captures its own copy of the argument list.
        runs.push_back(std::async(std::launch::async, [program] {
            // A program that is still frozen after 20 seconds is killed, and timeout then exits
            // with 137, the code refused below.
            std::vector<std::string> argv = {"timeout", "-s", "KILL", "20"};
            argv.insert(argv.end(), program.begin(), program.end());
            platform::ProcessOutput out;
            platform::run_process(argv, nullptr, &out);
            return out;
        }));
    }
    for (std::future<platform::ProcessOutput> &run : runs) {
        platform::ProcessOutput out = run.get();
        EXPECT_NE(out.exit_code, 128 + SIGKILL);
        EXPECT_NE(out.err.find(expected), std::string::npos) << out.err;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // SIGKILL ends a stopped process at once, while SIGTERM would stay pending until it was
    // continued.
    kill(locker.pid, SIGKILL);
    platform::wait_process(&locker);
    std::fclose(said);
}

// A holder stopped while a program runs costs that program one timeout: its later calls fail
// at once while the same process holds the lock, and it says so once, naming the holder.
TEST_F(TnsctlTest, HolderStoppedMidRunCostsOneTimeout) {
    hold();
    // Here the test process itself is the program that meets the lock, so it attaches to the block
    // before the locker takes it.
    ASSERT_TRUE(attach());
    platform::ChildProcess locker;
    ASSERT_EQ(platform::start_process({root_ + "/bin/tnsctl", "--hold-lock", "60"},
                                      platform::PipeMode::kRead, false, &locker),
              0);
    FILE *said = platform::open_pipe_stream(&locker, platform::PipeMode::kRead);
    char line[32] = {};
    ASSERT_TRUE(said && std::fgets(line, sizeof line, said));
    kill(locker.pid, SIGSTOP);
    auto stopped = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    // If each of the ten calls waited even 0.9 seconds, they would reach the 9-second limit
    // together.
    for (int i = 0; i < 10; ++i)
        TNSFind("?<$GREETING>");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(9));
    std::string expected = "is held by process " + std::to_string(locker.pid) + " (tnsctl)";
    size_t first = err.find(expected);
    EXPECT_NE(first, std::string::npos) << err;
    // Searching on from first + 1 finds a second report, if there is one. When the first search
    // missed, first + 1 wraps to 0 and this repeats the whole search.
    EXPECT_EQ(err.find(expected, first + 1), std::string::npos) << err;
    EXPECT_EQ(err.find("Initialization"), std::string::npos) << err;
    kill(locker.pid, SIGKILL);
    platform::wait_process(&locker);
    std::fclose(said);
    // Free again, the lock is taken as before.
    EXPECT_STREQ(TNSFind("?<$GREETING>"), "common hello");
    tns_process_detach();
}

TEST_F(TnsctlTest, FramesOfRunningAndEndedPrograms) {
    hold();
    // This program registers its frame and exits. The holder keeps the block, so the next commands
    // show whether the frame went with its program.
    tnsctl({"--register", "Ended"});
    EXPECT_EQ(tnsctl({"--find-frame", "Ended"}).exit_code, 1);
    EXPECT_EQ(tnsctl({"--frames"}).out, "Holder\n");
}

TEST_F(TnsctlTest, BadCommonFilesGiveClearMessages) {
    hold();
    tnsctl({"--log", "", ": placeholder", "1"});
    // file becomes the tree's TEXMF.INI. The first one needs its length of 8 (1 + 3 + 4 bytes), or
    // the string would end at the first zero byte; its literal is split because the E would count
    // as a hex digit of \x7f. In the second, the unclosed header and the line without "=" make the
    // 2 ignored lines, and OK=1 is accepted.
    struct Case {
        std::string file, expected;
    } cases[] = {
        {std::string("\x7f"
                     "ELF\0\0\0\0",
                     8) +
             "[common]\n",
         "ERROR: Configuration file is not a text file"},
        {"[common\nkey value\nOK=1\n", "WARNING: Lines ignored (2, the first is line 1)"},
    };
    for (const Case &c : cases) {
        // &c - cases is the index of the case, so the trees are tree0 and tree1.
        std::string tree = root_ + "/tree" + std::to_string(&c - cases);
        std::filesystem::create_directories(tree + "/bin");
        std::filesystem::copy_file(TNSCTL_PATH, tree + "/bin/tnsctl");
        write_file(tree + "/TEXMF.INI", c.file);
        platform::ProcessOutput out;
        // A tree of its own gets a block of its own.
        setenv(platform::kObjectPrefixVariable, ("bad-" + std::to_string(getpid())).c_str(), 1);
        platform::run_process({tree + "/bin/tnsctl", "--messages", "5"}, nullptr, &out);
        // A bad common file is reported in the ring but doesn't make the program fail.
        EXPECT_EQ(out.exit_code, 0);
        EXPECT_NE(out.out.find(c.expected), std::string::npos) << out.out;
    }
}

// A user profile that is a FIFO would wait for a writer and a device would never end: the
// program starts without it.
TEST_F(TnsctlTest, ProfileThatIsNoFileIsNotWaitedFor) {
    tnsctl({"--counters"}); // makes the user folder, and the copy of tnsctl in the tree
    for (bool fifo : {true, false}) {
        // remove() takes away the FIFO or the link itself, not the device the link points to.
        std::filesystem::remove(user_profile());
        if (fifo)
            ASSERT_EQ(mkfifo(user_profile().c_str(), 0600), 0);
        else
            std::filesystem::create_symlink("/dev/zero", user_profile());
        auto started = std::chrono::steady_clock::now();
        platform::ProcessOutput out;
        platform::run_process(
            {"timeout", "-s", "KILL", "20", root_ + "/bin/tnsctl", "--var", "GREETING"}, nullptr,
            &out);
        // With no user profile to read, the common value shows. A program killed by timeout would
        // have printed nothing and would fail here too.
        EXPECT_EQ(out.out, "common hello\n") << (fifo ? "FIFO" : "/dev/zero") << out.err;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    }
    std::filesystem::remove(user_profile());
}

TEST_F(TnsctlTest, UsageAndRequests) {
    platform::ProcessOutput out = tnsctl({"--no-such-option"});
    EXPECT_EQ(out.exit_code, 2);
    EXPECT_NE(out.err.find("usage: tnsctl"), std::string::npos);
    EXPECT_EQ(tnsctl({"--log", "p", "t", "notanumber"}).exit_code, 2);
    EXPECT_EQ(tnsctl({"--value", "common"}).exit_code, 2);
    std::string report = tnsctl({"!Usage"}).out;
    // Cuts out the last line. The search starts at size - 2 to pass over the final newline: in
    // "a\nb\n" it starts at 2, finds the newline at 1, and substr(2) gives "b\n".
    EXPECT_EQ(report.substr(report.rfind('\n', report.size() - 2) + 1), "[Usage is printed]\n");
}

} // namespace
