// Downloading through the setup request channel, with a test server in a
// thread standing in for the setup program.
#include "platform/process_info.h"
#include "search_fixture.h"
#include "tansyl/setup_channel.h"

#include <atomic>
#include <thread>

namespace {

constexpr const char *kMemory = "Tarnel TeX Setup Request Command Memory";

// Serves one request: reads the package name, installs what the install
// function makes of it and sets the completion event (unless told not to).
class SetupServer {
  public:
    bool open(bool answer) {
        answer_ = answer;
        std::string error;
        if (!memory_.open(kMemory, 272, error) || !memory_.map(error)) return false;
        auto *words = static_cast<uint32_t *>(memory_.address());
        if (memory_.first()) {
            memory_.clear();
            words[0] = 272;
        }
        words[1] = platform::current_process_id();
        memory_.ready();
        return start_.open("Tarnel TeX Setup Request Start Semaphore", 0, 1, error) &&
               ready_.open("Tarnel TeX Setup Request Ready Semaphore", 1, 1, error) &&
               event_.open("Tarnel TeX Setup Command Completion Event", 0, 1, error);
    }
    void serve(std::function<void(const std::string &)> install) {
        thread_ = std::thread([this, install] {
            if (start_.wait(10000) != platform::WaitResult::kSignaled) return;
            const char *block = static_cast<const char *>(memory_.address());
            std::memcpy(&window_, block + 8, 4);
            package_ = std::string(block + 12, strnlen(block + 12, 260));
            install(package_);
            ready_.release();
            if (answer_) event_.release();
        });
    }
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    ~SetupServer() {
        join();
        event_.close();
        ready_.close();
        start_.close();
        memory_.close();
    }
    std::string package_;
    uint32_t window_ = 0;

  private:
    bool answer_ = true;
    platform::SharedObject memory_;
    platform::NamedSemaphore start_, ready_, event_;
    std::thread thread_;
};

class DownloadTest : public SearchTest {
  protected:
    void SetUp() override {
        SearchTest::SetUp();
        configure("TEXMF={$TREE}\n[TNS]\nls-R=$TREE\ntfm=$TEXMF/fonts/tfm//+.tfm\n");
        touch(tree_ + "/fonts/tfm/local.tfm");
        make_lsr(tree_);
        touch(root_ + "/Update/ls-R.net", "% packages not installed\n"
                                          ":netpack:\n./fonts/tfm/net:\nremote.tfm\n");
    }
    void TearDown() override {
        TNSSetMessagePump(nullptr, nullptr);
        tns_state().wait_pass_msg = 0;
        setup_request_close();
        SearchTest::TearDown();
    }
    // The package's files in the tree and its ls-R, as the setup program installs them.
    void install(const std::string &) {
        touch(tree_ + "/fonts/tfm/net/remote.tfm", "installed");
        make_lsr(tree_);
    }
};

TEST_F(DownloadTest, FileKnownOnlyToTheNetworkIndexIsFetchedAndFoundAfterwards) {
    SetupServer server;
    ASSERT_TRUE(server.open(true));
    ASSERT_TRUE(attach());
    setenv("TARNELMASTERWINDOW", "4242", 1);
    server.serve([this](const std::string &package) { install(package); });
    std::string installed = tree_ + "/fonts/tfm/net/remote.tfm";
    EXPECT_EQ(search("tfm", "remote"), installed);
    unsetenv("TARNELMASTERWINDOW");
    server.join();
    EXPECT_EQ(server.package_, "netpack");
    EXPECT_EQ(server.window_, 4242u);
    EXPECT_TRUE(logged("INFO: Downloading :netpack:fonts/tfm/net/remote.tfm"));
    EXPECT_TRUE(logged("INFO: Downloading and Installing: " + root_ + "/Update/ls-R.net+netpack"));
    EXPECT_TRUE(logged("INFO: Waiting server responce ... Event+Process"));
    EXPECT_TRUE(logged("INFO: TNSRestart..."));
    EXPECT_TRUE(logged("Search again"));
    EXPECT_EQ(search("tfm", "remote"), installed);
    EXPECT_STREQ(TNSFind("<tfm>remote"), installed.c_str());
}

TEST_F(DownloadTest, RestrictedSearchNeverDownloads) {
    ASSERT_TRUE(attach());
    tns_state().auto_download[kTNSExternalSearch] = 1;
    EXPECT_STREQ(TNSFindRestricted("<tfm>remote"), "[file not found]");
    EXPECT_FALSE(logged("INFO: Downloading"));
    EXPECT_EQ(tns_state().auto_download[kTNSExternalSearch], 1);
}

TEST_F(DownloadTest, DownloadThatInstallsNothingYieldsNoFile) {
    SetupServer server;
    ASSERT_TRUE(server.open(true));
    ASSERT_TRUE(attach());
    server.serve([](const std::string &) {});
    EXPECT_EQ(search("tfm", "remote"), "");
    EXPECT_TRUE(logged("ERROR: Can't download :netpack:fonts/tfm/net/remote.tfm"));
}

int quits_posted = 0;

// A quit message that arrives while the setup program works ends the wait
// without counting the download as done, and is posted again.
TEST_F(DownloadTest, QuitDuringTheWaitIsPostedAgainAndNotTakenForCompletion) {
    SetupServer server;
    ASSERT_TRUE(server.open(false));
    ASSERT_TRUE(attach());
    quits_posted = 0;
    static std::atomic<int> pumped;
    pumped = 0;
    TNSSetMessagePump([](unsigned) { return ++pumped < 5 ? 1 : 0; }, [] { ++quits_posted; });
    tns_state().wait_pass_msg = 255;
    server.serve([](const std::string &) {});
    EXPECT_EQ(search("tfm", "remote"), "");
    EXPECT_EQ(quits_posted, 1);
    EXPECT_EQ(pumped, 5);
    EXPECT_TRUE(logged("INFO: LoopForMultipleObjects ... "));
}

// Without a serving instance the setup program beside the host is started with
// the request and waited for.
TEST_F(DownloadTest, SetupProgramIsStartedWithTheRequestWhenNoServerRuns) {
    std::string setup = root_ + "/bin/setup";
    write_file(setup, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + root_ +
                          "/arguments\"\nmkdir -p \"" + tree_ + "/fonts/tfm/net\"\n: > \"" + tree_ +
                          "/fonts/tfm/net/remote.tfm\"\nmktexlsr \"" + tree_ + "\" 2>/dev/null\n");
    std::filesystem::permissions(setup, std::filesystem::perms::owner_all);
    ASSERT_TRUE(attach());
    EXPECT_EQ(search("tfm", "remote"), tree_ + "/fonts/tfm/net/remote.tfm");
    EXPECT_EQ(read_file(root_ + "/arguments"), "-w0\n-d\n" + root_ + "/Update/ls-R.net+netpack\n");
    EXPECT_TRUE(logged("INFO: Waiting Event+Process"));
    EXPECT_TRUE(logged("INFO: Task comleted.... Closing handles..."));
}

TEST_F(DownloadTest, PackageNameTakenForAnOptionIsNeverRequested) {
    std::string setup = root_ + "/bin/setup";
    write_file(setup, "#!/bin/sh\n: > \"" + root_ + "/started\"\n");
    std::filesystem::permissions(setup, std::filesystem::perms::owner_all);
    touch(root_ + "/Update/ls-R.net", ":-rf:\n./fonts/tfm/net:\nremote.tfm\n");
    ASSERT_TRUE(attach());
    EXPECT_EQ(search("tfm", "remote"), "");
    EXPECT_TRUE(logged("ERROR: Refused to download the package of :-rf:fonts/tfm/net/remote.tfm"));
    EXPECT_FALSE(std::filesystem::exists(root_ + "/started"));
}

TEST_F(DownloadTest, RequestBlockOfAnotherSizeIsRefused) {
    platform::SharedObject memory;
    std::string error;
    ASSERT_TRUE(memory.open(kMemory, 272, error) && memory.map(error));
    uint32_t size = 100;
    std::memcpy(memory.address(), &size, 4);
    memory.ready();
    ASSERT_TRUE(attach());
    EXPECT_FALSE(setup_server_running());
    EXPECT_TRUE(logged("ERROR mismatched of 'Tarnel TeX Setup Request Command Memory' size 100 "
                       "!= 272"));
    memory.close();
}

TEST_F(DownloadTest, WaitMaskFollowsWaitPassMsgAndTheMasterWindow) {
    ASSERT_TRUE(attach());
    EXPECT_EQ(tns_wait_mask(77), 0u);
    TNSSetMessagePump([](unsigned) { return 1; }, nullptr);
    EXPECT_EQ(tns_wait_mask(77), 255u);
    EXPECT_EQ(tns_wait_mask(0), 0u);
    unsigned other = 1;
    std::thread([&] { other = tns_wait_mask(77); }).join();
    EXPECT_EQ(other, 0u);
    tns_state().wait_pass_msg = 0x1f;
    EXPECT_EQ(tns_wait_mask(0), 0x1fu);
    tns_state().wait_pass_msg = -1;
    EXPECT_EQ(tns_wait_mask(77), 0u);
}

} // namespace
