#include "tansyl_fixture.h"

namespace {

std::vector<std::string> boxes;
int record_box(const char *text, const char *caption, platform::MessageIcon,
               platform::MessageButtons) {
    boxes.push_back(std::string(caption) + ": " + text);
    return 1;
}

TEST_F(TansylTest, FirstProcessLaysOutTheBlock) {
    ASSERT_TRUE(attach());
    const TNSSharedHeader *header = tns_header();
    EXPECT_EQ(header->version, kTNSLayoutVersion);
    EXPECT_EQ(header->last_byte, 8000000 - 129);
    EXPECT_EQ(header->reserved, -1);
    EXPECT_STREQ(tns_data(), "MEM");
    EXPECT_STREQ(tns_text(header->appdata), (root_ + "/appdata").c_str());
    EXPECT_EQ(tns_text(header->user_profile), user_profile());
    EXPECT_EQ(tns_text(header->common_file), root_ + "/TEXMF.INI");
    EXPECT_EQ(header->ring_capacity, 1024);
    EXPECT_EQ(header->slot_text_size, 100);
    EXPECT_EQ(header->frame_registry_size, kTNSFrameRegistrySize);
    EXPECT_EQ(header->image_cache_size, 32768);
    EXPECT_GT(header->arena_mark, header->image_cache);
    EXPECT_GE(header->arena_top, header->arena_mark);
    EXPECT_EQ(header->pool_bottom, header->last_byte - 1);
    EXPECT_EQ(header->trace, 0);
    EXPECT_STREQ(TNSINIFile(0), (root_ + "/TEXMF.INI").c_str());
    EXPECT_STREQ(TNSINIFile(1), user_profile().c_str());
    EXPECT_EQ(TNSINIFile(2), nullptr);
}

TEST_F(TansylTest, ProgramNameAndModesComeFromTheHost) {
    struct Case {
        const char *file;
        const char *program;
        int auto_make;
    } cases[] = {
        {"Morvane.exe", "Morvane", 1},
        {"MORVANE.EXE", "MORVANE", 1},
        {"velora.main.exe", "velora", 0},
        {"Dorvin", "Dorvin", 0},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(attach(root_ + "/bin/" + c.file)) << c.file;
        EXPECT_STREQ(tns_state().program_name, c.program);
        EXPECT_EQ(tns_state().auto_make[0], c.auto_make);
        EXPECT_EQ(tns_state().auto_make[1], c.auto_make);
        EXPECT_EQ(tns_state().auto_download[0], 1);
        EXPECT_EQ(tns_state().auto_download[1], 0);
        tns_process_detach();
    }
    ASSERT_TRUE(attach());
    EXPECT_EQ(TNSReady("Velora,Dorvin"), 1);
    EXPECT_STREQ(tns_state().program_name, "Velora,Dorvin");
    TNSReady(std::string(200, 'p').c_str());
    EXPECT_EQ(std::strlen(tns_state().program_name), kTNSProgramNameSize);
}

TEST_F(TansylTest, SecondProgramSharesTheBlockAndReadsNoConfiguration) {
    ASSERT_TRUE(attach());
    EXPECT_STREQ(TNSValue("common", "GREETING"), "common hello");
    TNSMessage("first: ", "hello", kTNSKindPlain);
    RegisterFrame("Shared-Frame", 42);
    // A later change of TEXMF.INI is not read by a later program.
    write_file(root_ + "/TEXMF.INI", "[common]\nGREETING=changed\n");
    platform::ProcessOutput out = tnsctl(
        {"--value", "common", "GREETING", "--messages", "1", "--find-frame", "Shared-Frame"});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    EXPECT_EQ(out.out, "common hello\n1 first: hello\n42\n");
    int moderation_logs = 0;
    for (const std::string &text : messages())
        moderation_logs += text.find("Moderation of environment") != std::string::npos;
    EXPECT_EQ(moderation_logs, 1);
}

TEST_F(TansylTest, LastProgramLeavesAndTheNextBuildsAnew) {
    ASSERT_TRUE(attach());
    TNSMessage(nullptr, "before", kTNSKindPlain);
    tns_process_detach();
    ASSERT_TRUE(attach());
    EXPECT_FALSE(logged("before"));
}

TEST_F(TansylTest, IncompatibleVersionRefusesAndLeavesTheBlock) {
    ASSERT_TRUE(attach());
    tns_header()->version = 8;
    int32_t top = tns_header()->arena_top;
    int32_t held = tns_header()->ring_held;
    platform::ProcessOutput out = tnsctl({"--counters"});
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_NE(
        out.err.find("Tarnel Tansyl Error: There is already running incompatible version of TNS"),
        std::string::npos)
        << out.err;
    EXPECT_EQ(tns_header()->version, 8);
    EXPECT_EQ(tns_header()->arena_top, top);
    EXPECT_EQ(tns_header()->ring_held, held);
    tns_header()->version = kTNSLayoutVersion;
}

TEST_F(TansylTest, BlockOfAFirstProgramThatDiedHalfWayIsRebuilt) {
    // The first program dies holding the lock after writing a version but
    // before finishing; its block stays behind.
    int status = in_child([this] {
        if (!attach()) _exit(1);
        tns_lock();
        tns_header()->version = kTNSLayoutVersion;
        tns_header()->ring_table = 12345;
        tns_header()->section_table = -7;
        raise(SIGKILL);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(attach());
    EXPECT_NE(tns_header()->ring_table, 12345);
    EXPECT_GT(tns_header()->section_table, 0);
    EXPECT_STREQ(TNSValue("common", "GREETING"), "common hello");
    EXPECT_TRUE(logged("WARNING: Shared block repaired"));
}

TEST_F(TansylTest, MissingCommonFileFailsTheLoad) {
    boxes.clear();
    platform::set_message_box_hook(record_box);
    std::filesystem::remove(root_ + "/TEXMF.INI");
    EXPECT_FALSE(attach());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Tarnel Tansyl Initialization Error: Can't locate TEXMF.INI file.");
    EXPECT_EQ(TNSValue("common", "GREETING"), nullptr);
    EXPECT_EQ(TNSMessage(nullptr, "x", 1), 0);
    EXPECT_EQ(RegisterFrame("x", 1), 0);
    EXPECT_STREQ(TNSGetPool(), "");
    EXPECT_EQ(TNSMsgInfo()->added, 0);
    // The half-built block is not taken by the next start.
    write_file(root_ + "/TEXMF.INI", kDefaultCommonFile);
    ASSERT_TRUE(attach());
    EXPECT_EQ(tns_header()->version, kTNSLayoutVersion);

    platform::ProcessOutput out = tnsctl({"--counters"});
    EXPECT_EQ(out.exit_code, 0);
    std::filesystem::create_directories(root_ + "/elsewhere/bin");
    std::filesystem::copy_file(TNSCTL_PATH, root_ + "/elsewhere/bin/tnsctl");
    tns_process_detach();
    std::filesystem::remove(root_ + "/TEXMF.INI");
    platform::ProcessOutput missing;
    platform::run_process({root_ + "/elsewhere/bin/tnsctl", "--counters"}, nullptr, &missing);
    // Walking up from /tmp/... finds no TEXMF.INI unless one lies above the temporary folder.
    if (!std::filesystem::exists(std::filesystem::temp_directory_path() / "TEXMF.INI")) {
        EXPECT_EQ(missing.exit_code, 1);
        EXPECT_NE(missing.err.find("Can't locate TEXMF.INI file."), std::string::npos);
    }
}

TEST_F(TansylTest, CommonFileIsFoundWalkingUp) {
    std::filesystem::create_directories(root_ + "/a/b/c");
    write_file(root_ + "/a/TEXMF.INI", "");
    EXPECT_EQ(tns_locate_common_file(root_ + "/a/b/c/prog"), root_ + "/a/TEXMF.INI");
    EXPECT_EQ(tns_locate_common_file(root_ + "/bin/prog"), root_ + "/TEXMF.INI");
    std::filesystem::create_directories(root_ + "/a/b/TEXMF.INI");
    EXPECT_EQ(tns_locate_common_file(root_ + "/a/b/c/prog"), root_ + "/a/TEXMF.INI");
    EXPECT_EQ(tns_locate_common_file("prog"), "");
}

TEST_F(TansylTest, ArenaStopsBeforeThePool) {
    ASSERT_TRUE(attach());
    std::string chunk(1 << 20, 'p');
    int64_t room_before = tns_header()->pool_bottom - tns_header()->arena_top;
    int added = 0;
    while (TNSAddToPool(chunk.c_str()) != 0)
        added++;
    EXPECT_EQ(added, (room_before - 1) / static_cast<int64_t>(chunk.size() + 1));
    EXPECT_TRUE(logged("ERROR: too few shared memmory, extend it."));
    TNSLock lock;
    int32_t room = tns_header()->pool_bottom - tns_header()->arena_top;
    EXPECT_EQ(tns_arena_alloc(room), -1);
    int32_t top = tns_header()->arena_top;
    EXPECT_EQ(tns_arena_alloc(room - 1), top);
    EXPECT_EQ(tns_arena_alloc(1), -1);
}

TEST_F(TansylTest, CantCreateUserFolderIsShownAfterTheLockIsReleased) {
    static bool lock_free_at_box = false;
    static std::string shown;
    platform::set_message_box_hook(
        [](const char *text, const char *caption, platform::MessageIcon, platform::MessageButtons) {
            shown = std::string(caption) + ": " + text;
            // Another program must be able to take the lock while the box is up.
            int status = in_child([] {
                alarm(5);
                TNSMessage(nullptr, "while the box is shown", kTNSKindPlain);
            });
            lock_free_at_box = status == 0;
            return 1;
        });
    write_file(root_ + "/not-a-folder", "x");
    setenv("APPDATA", (root_ + "/not-a-folder").c_str(), 1);
    ASSERT_TRUE(attach());
    EXPECT_EQ(shown, "Tansyl: initialization error - can't create directory: " + root_ +
                         "/not-a-folder/Tarnel TeX");
    EXPECT_TRUE(lock_free_at_box);
    EXPECT_STREQ(TNSINIFile(1), "Tarnel.INI");
    EXPECT_TRUE(logged("while the box is shown"));
}

// A program with a message-box hook of its own sees the boxes that libtansyl.so raises: the
// process has one platform layer.
TEST_F(TansylTest, BoxesOfTheLibraryReachTheHostsHook) {
    std::string copy = root_ + "/bin/message_box_host";
    std::filesystem::copy_file(MESSAGE_BOX_HOST_PATH, copy);
    write_file(root_ + "/not-a-folder", "x");
    platform::ProcessOutput out;
    platform::run_process({copy, root_ + "/not-a-folder"}, nullptr, &out);
    EXPECT_EQ(out.exit_code, 0) << out.err;
    EXPECT_EQ(out.out, "Tansyl: initialization error - can't create directory: " + root_ +
                           "/not-a-folder/Tarnel TeX\n");
    EXPECT_EQ(out.err, "");
}

} // namespace
