// What a user sees with tnsctl: separate programs sharing one block.
#include "tansyl_fixture.h"

namespace {

class TnsctlTest : public TansylTest {
  protected:
    // Keeps the block alive between the commands, as a running program would.
    void hold() {
        tnsctl({"--counters"});
        ASSERT_EQ(
            platform::start_process({root_ + "/bin/tnsctl", "--register", "Holder", "--hold", "20"},
                                    platform::PipeMode::kNone, false, &holder_),
            0);
        for (int i = 0; i < 500; ++i) {
            if (tnsctl({"--find-frame", "Holder"}).exit_code == 0) return;
            usleep(10000);
        }
        FAIL() << "the holding tnsctl did not start";
    }
    void TearDown() override {
        if (holder_.pid > 0) {
            kill(holder_.pid, SIGTERM);
            platform::wait_process(&holder_);
        }
        TansylTest::TearDown();
    }
    static int counter(const std::string &counters, const std::string &name) {
        size_t at = counters.find(name + "=");
        return at == std::string::npos ? -1 : std::atoi(counters.c_str() + at + name.size() + 1);
    }
    platform::ChildProcess holder_;
};

TEST_F(TnsctlTest, LoggedErrorIsSeenByTheNextProgram) {
    hold();
    std::string before = tnsctl({"--counters"}).out;
    EXPECT_EQ(tnsctl({"--log", "E: ", "ERROR: y", "5"}).exit_code, 0);
    EXPECT_EQ(tnsctl({"--messages", "1"}).out, "5 E: ERROR: y\n");
    std::string after = tnsctl({"--counters"}).out;
    EXPECT_EQ(counter(after, "errors"), counter(before, "errors") + 1) << before << after;
    EXPECT_EQ(counter(after, "added"), counter(before, "added") + 1);
    tnsctl({"--log", "", ": no prefix", "1"});
    EXPECT_EQ(tnsctl({"--messages", "1"}).out, "1 tnsctl: no prefix\n");
}

TEST_F(TnsctlTest, SettingIsSharedAndWrittenToTheUserProfile) {
    tnsctl({"--set", "common", "GREETING", "hello"});
    EXPECT_EQ(tnsctl({"--value", "common", "GREETING"}).out, "hello\n");
    EXPECT_EQ(read_file(user_profile()), "[common]\nGREETING=hello\n");
    hold();
    EXPECT_EQ(tnsctl({"--value", "common", "GREETING"}).out, "hello\n");
    EXPECT_EQ(tnsctl({"--unset", "common", "GREETING"}).exit_code, 0);
    EXPECT_EQ(tnsctl({"--value", "common", "GREETING"}).out, "common hello\n");
    EXPECT_EQ(read_file(user_profile()), "[common]\n");
    tnsctl({"--set", "common", "EMPTY", ""});
    EXPECT_EQ(tnsctl({"--value", "common", "EMPTY"}).exit_code, 1);
    EXPECT_EQ(tnsctl({"--var", "SELFAUTOPARENT"}).out, root_ + "\n");
}

TEST_F(TnsctlTest, CrashHoldingTheLockDoesNotLockOthersOut) {
    hold();
    tnsctl({"--set", "common", "GREETING", "hello"});
    platform::ProcessOutput crash = tnsctl({"--crash-holding-lock"});
    EXPECT_EQ(crash.exit_code, 128 + SIGKILL);
    platform::ProcessOutput out;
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

TEST_F(TnsctlTest, FramesOfRunningAndEndedPrograms) {
    hold();
    tnsctl({"--register", "Ended"});
    EXPECT_EQ(tnsctl({"--find-frame", "Ended"}).exit_code, 1);
    EXPECT_EQ(tnsctl({"--frames"}).out, "Holder\n");
}

TEST_F(TnsctlTest, BadCommonFilesGiveClearMessages) {
    hold();
    tnsctl({"--log", "", ": placeholder", "1"});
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
        std::string tree = root_ + "/tree" + std::to_string(&c - cases);
        std::filesystem::create_directories(tree + "/bin");
        std::filesystem::copy_file(TNSCTL_PATH, tree + "/bin/tnsctl");
        write_file(tree + "/TEXMF.INI", c.file);
        platform::ProcessOutput out;
        // A tree of its own gets a block of its own.
        setenv(platform::kObjectPrefixVariable, ("bad-" + std::to_string(getpid())).c_str(), 1);
        platform::run_process({tree + "/bin/tnsctl", "--messages", "5"}, nullptr, &out);
        EXPECT_EQ(out.exit_code, 0);
        EXPECT_NE(out.out.find(c.expected), std::string::npos) << out.out;
    }
}

TEST_F(TnsctlTest, UsageAndRequests) {
    platform::ProcessOutput out = tnsctl({"--no-such-option"});
    EXPECT_EQ(out.exit_code, 2);
    EXPECT_NE(out.err.find("usage: tnsctl"), std::string::npos);
    EXPECT_EQ(tnsctl({"--log", "p", "t", "notanumber"}).exit_code, 2);
    EXPECT_EQ(tnsctl({"--value", "common"}).exit_code, 2);
    std::string report = tnsctl({"!Usage"}).out;
    EXPECT_EQ(report.substr(report.rfind('\n', report.size() - 2) + 1), "[Usage is printed]\n");
}

} // namespace
