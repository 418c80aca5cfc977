/*
 * Exercises a table of frame names and window numbers that several processes share. Children made
 * with in_child or tnsctl register names in it, and the parent looks them up to see what outlasts
 * the program that wrote them. Names compare without regard to case, and a window of 0 stands for
 * not found. The last two tests turn to the font pool, the raw shared areas and the state
 * notifier.
 */
#include "tansyl_fixture.h"

namespace {

class FrameRegistryTest : public TansylTest {
  protected:
    void SetUp() override {
        TansylTest::SetUp();
        ASSERT_TRUE(attach());
    }
    // FrameList returns the bytes taken by the names and their NULs, without the list's final NUL,
    // so the walk steps by strlen + 1 and buffer[used] must be 0. For "alpha" in 7 bytes, used is
    // 6 and the final NUL sits at index 6. The size must be at least 1.
    static std::vector<std::string> frames(int size = 65536) {
        std::vector<char> buffer(size);
        int used = FrameList(buffer.data(), size);
        std::vector<std::string> names;
        for (int at = 0; at < used; at += static_cast<int>(std::strlen(&buffer[at])) + 1)
            names.push_back(&buffer[at]);
        EXPECT_EQ(buffer[used], 0);
        return names;
    }
};

TEST_F(FrameRegistryTest, SecondRegistrationOfANameReusesItsSlot) {
    EXPECT_EQ(RegisterFrame("WX-Messages", 100), 1);
    int status = in_child([] {
        if (RegisterFrame("wx-messages", 200) != 1) _exit(1);
        // The child's window is gone with the child; its slot is the same one.
        _exit(FindFrame("WX-MESSAGES") == 200 ? 0 : 2);
    });
    EXPECT_EQ(status, 0);
    // The child replaced 100 by 200 in the shared slot, so its end leaves no window at all; the
    // parent's earlier number does not come back.
    EXPECT_EQ(FindFrame("WX-Messages"), 0u);
    EXPECT_TRUE(frames().empty());
    EXPECT_EQ(RegisterFrame("WX-Messages", 300), 1);
    EXPECT_EQ(FindFrame("wx-messages"), 300u);
    EXPECT_EQ(frames(), std::vector<std::string>{"WX-Messages"});
}

TEST_F(FrameRegistryTest, FrameOfAnEndedProgramIsNotFound) {
    platform::ProcessOutput out =
        tnsctl({"--register", "Velora-0", "777", "--find-frame", "Velora-0"});
    EXPECT_EQ(out.out, "777\n");
    EXPECT_EQ(FindFrame("Velora-0"), 0u);
    int status = in_child([] {
        RegisterFrame("Killed-0", 5);
        // SIGKILL runs no exit handlers, so the child cannot take its name out itself.
        raise(SIGKILL);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(FindFrame("Killed-0"), 0u);
    EXPECT_TRUE(frames().empty());
    EXPECT_EQ(FindFrame("Never-Registered"), 0u);
}

TEST_F(FrameRegistryTest, RegistryHoldsOneHundredTwentyEightNames) {
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(RegisterFrame(("Frame-" + std::to_string(i)).c_str(), 1000 + i), 1) << i;
    EXPECT_EQ(RegisterFrame("Frame-128", 5000), 0);
    EXPECT_EQ(FindFrame("Frame-128"), 0u);
    // A known name is accepted even when the table is full, since it needs no new slot.
    EXPECT_EQ(RegisterFrame("frame-7", 7777), 1);
    EXPECT_EQ(FindFrame("Frame-7"), 7777u);
    EXPECT_EQ(frames().size(), 128u);
}

TEST_F(FrameRegistryTest, ListTakesWholeNamesThatFit) {
    RegisterFrame("alpha", 1);
    RegisterFrame("beta", 2);
    // Window 0 registers the name without a window, so the list leaves it out.
    RegisterFrame("gamma", 0);
    EXPECT_EQ(frames(), (std::vector<std::string>{"alpha", "beta"}));
    // "alpha\0" and the final NUL fit in 7 bytes, "beta" does not.
    EXPECT_EQ(frames(7), std::vector<std::string>{"alpha"});
    // Six bytes hold "alpha\0" but not the final NUL after it, so even the first name is dropped.
    EXPECT_TRUE(frames(6).empty());
    char one[1] = {'x'};
    EXPECT_EQ(FrameList(one, 1), 0);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(FrameList(nullptr, 10), 0);
    EXPECT_EQ(FrameList(one, 0), 0);
}

TEST_F(FrameRegistryTest, NamesOutsideTheAtomTableAreRefused) {
    EXPECT_EQ(RegisterFrame("", 1), 0);
    EXPECT_EQ(RegisterFrame(nullptr, 1), 0);
    EXPECT_EQ(RegisterFrame(std::string(256, 'n').c_str(), 1), 0);
    EXPECT_EQ(RegisterFrame(std::string(255, 'n').c_str(), 1), 1);
    EXPECT_EQ(FindFrame(std::string(255, 'N').c_str()), 1u);
    EXPECT_EQ(FindFrame(nullptr), 0u);
}

TEST_F(FrameRegistryTest, UnloadClearsOnlyThisProgramsWindows) {
    RegisterFrame("Mine", 11);
    platform::ChildProcess holder;
    std::string copy = root_ + "/bin/tnsctl";
    tnsctl({"--counters"});
    ASSERT_EQ(platform::start_process({copy, "--register", "Theirs", "22", "--hold", "3"},
                                      platform::PipeMode::kNone, false, &holder),
              0);
    // The holder starts in its own time, so poll for up to 3 seconds (300 waits of 10 ms).
    for (int i = 0; i < 300 && FindFrame("Theirs") == 0; ++i)
        usleep(10000);
    EXPECT_EQ(FindFrame("Theirs"), 22u);
    // This process stays alive across detach and attach, so a missing "Mine" shows that detaching
    // cleared it, not the end of its program.
    tns_process_detach();
    ASSERT_TRUE(tns_process_attach(host_.c_str()));
    EXPECT_EQ(FindFrame("Mine"), 0u);
    EXPECT_EQ(FindFrame("Theirs"), 22u);
    kill(holder.pid, SIGTERM);
    platform::wait_process(&holder);
}

TEST_F(FrameRegistryTest, PoolIsNewestFirstAndClears) {
    EXPECT_STREQ(TNSGetPool(), "");
    EXPECT_EQ(TNSAddToPool("Arial"), 5);
    EXPECT_EQ(TNSAddToPool("Times New Roman"), 15);
    EXPECT_EQ(TNSAddToPool("Courier"), 7);
    std::vector<std::string> pool;
    // The pool is a run of NUL-terminated names closed by an empty one, which ends the loop.
    for (const char *text = TNSGetPool(); *text; text += std::strlen(text) + 1)
        pool.push_back(text);
    EXPECT_EQ(pool, (std::vector<std::string>{"Courier", "Times New Roman", "Arial"}));
    EXPECT_EQ(TNSAddToPool(nullptr), 0);
    TNSClearPool();
    EXPECT_STREQ(TNSGetPool(), "");
    TNSDeinstallPooledFonts();
}

TEST_F(FrameRegistryTest, RawAreasAndTheStateNotifier) {
    void *start = nullptr;
    int size = 0;
    EXPECT_EQ(TNSImageCacheIndexPool(&start, &size), 1);
    EXPECT_EQ(size, 32768);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(std::memcmp(start, std::string(32768, '\0').data(), 32768), 0);
    EXPECT_EQ(TNSImageCacheIndexPool(nullptr, nullptr), 1);
    auto *tracking = static_cast<char *>(TNSGetConsoleTracking());
    ASSERT_NE(tracking, nullptr);
    EXPECT_EQ(std::memcmp(tracking, std::string(2704, '\0').data(), 2704), 0);
    // They hold records of words.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(start) % 8, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(tracking) % 8, 0u);
    // The areas are shared: a child's write is seen here.
    in_child([] { std::memcpy(TNSGetConsoleTracking(), "\x01\0\0\0", 4); });
    EXPECT_EQ(tracking[0], 1);

    // Static, so that the lambda can use it without a capture and still convert to a plain
    // function pointer.
    static std::vector<std::string> told;
    auto notifier = [](const char *text) { told.push_back(text ? text : "(null)"); };
    notify_state("before");
    EXPECT_EQ(TNSSetStateNotifier(notifier), notifier);
    notify_state("Download");
    notify_state(nullptr);
    EXPECT_EQ(told, (std::vector<std::string>{"Download", "(null)"}));
    EXPECT_EQ(TNSSetStateNotifier(nullptr), nullptr);
}

} // namespace
