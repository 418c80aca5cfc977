// Dorvin's instance ids and names, the start that finds its id's instance running, the joined
// command line with the caller's folder, and the log sink's kinds.
#include "programs/dorvin/instance.h"
#include "shell/dde_link.h"
#include "shell/log_sink.h"
#include "tansyl/tansyl.h"

#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/socket.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// The id is whatever follows "-!" in the first argument that starts with it, so "-!!" gives "!"
// and a bare "-!" gives the empty id. Without such an argument the id is "0"; "-x!" doesn't count,
// because the "!" must come straight after the dash.
TEST(InstanceId, TheFirstBangArgumentGivesIt) {
    struct Case {
        std::vector<const char *> arguments;
        const char *id;
    } cases[] = {
        {{"dorvin", "paper.dvi"}, "0"},        {{"dorvin", "-!"}, ""},
        {{"dorvin", "paper.dvi", "-!7"}, "7"}, {{"dorvin", "-!a", "-!b"}, "a"},
        {{"dorvin", "-!!", "paper.dvi"}, "!"}, {{"dorvin", "-x!"}, "0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Scan_Instance_Id(int(c.arguments.size()), c.arguments.data()), c.id);
}

// The 32 and 33 character cases pin the length limit from both sides. The empty id and "!" must
// stay valid because the command line scan can yield both. Separators, blanks, line breaks and
// bytes outside ASCII are refused.
TEST(InstanceId, OnlyShortIdsOfNameCharactersAreTaken) {
    const std::pair<std::string, bool> cases[] = {
        {"0", true},
        {"", true},
        {"!", true},
        {"a-b_c.d!E9", true},
        {std::string(32, 'x'), true},
        {std::string(33, 'x'), false},
        {"a/b", false},
        {"a b", false},
        {"..\\x", false},
        {"\xc3\xa9", false},
        {"a\nb", false},
    };
    for (const auto &[id, valid] : cases)
        EXPECT_EQ(Instance_Id_Valid(id), valid) << id;
}

// Every name has to contain the id, or two instances with different ids would meet on one lock or
// service. The id "!" is the one that makes console() true.
TEST(InstanceId, NamesCarryTheId) {
    InstanceNames names = Instance_Names("7");
    EXPECT_EQ(names.frameName, "DORVIN-7");
    EXPECT_EQ(names.title, "[7] - Tarnel DVI Viewer");
    EXPECT_EQ(names.ddeService, "Tarnel.DORVIN.DDE.7");
    EXPECT_EQ(names.lockName, "Tarnel.DORVIN.ID.7");
    EXPECT_FALSE(names.console());
    EXPECT_TRUE(Instance_Names("!").console());
}

TEST(CommandLine, TheCallersFolderComesFirstQuoted) {
    auto folder = std::filesystem::temp_directory_path() / "dorvin join folder";
    std::filesystem::create_directories(folder);
    auto before = std::filesystem::current_path();
    // The current folder belongs to the whole process, so it is put back before the checks below
    // run.
    std::filesystem::current_path(folder);
    const char16_t *arguments[] = {u"dorvin", u"-!7", u"my paper.dvi", u"b.dvi"};
    std::string joined = JoinCommandLineInFolder(4, arguments);
    std::filesystem::current_path(before);
    // The program name is dropped. The folder's own name has blanks, so "-d" and the path share
    // one pair of quotes; of the other arguments only the one with a blank is quoted.
    EXPECT_EQ(joined, "\"-d" + folder.string() + "\" -!7 \"my paper.dvi\" b.dvi");
    EXPECT_STREQ(JoinCommandLine(2, arguments), "-!7");
}

// The first start takes the lock; a later one, finding it held, tries to hand its line over
// for the time it is given and then fails: with no server at all (a first still starting)
// and with one that takes the connection and never answers (a hung first).
class HandOverTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        // The process id keeps test runs that go on at the same time off each other's lock.
        names = Instance_Names("handover" + std::to_string(getpid()));
        // If the first start doesn't get the lock, the fatal assertion here keeps the test body
        // from running.
        ASSERT_EQ(Take_Instance(*first, names.lockName, names.frameName, names.ddeService, "x.dvi",
                                error, kHandOverMs),
                  InstanceStart::kFirst)
            << error;
    }
    // Tries a second start with a limit of 1000 ms and returns how long it took in seconds; the
    // outcome goes out through start and error.
    double Seconds(InstanceStart *start, std::string &error) {
        auto begin = std::chrono::steady_clock::now();
        *start = Take_Instance(second, names.lockName, names.frameName, names.ddeService, "x.dvi",
                               error, 1000);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    InstanceNames names;
    // Held by pointer so that a test can let the lock go halfway through with reset().
    std::unique_ptr<platform::InstanceLock> first = std::make_unique<platform::InstanceLock>();
    platform::InstanceLock second;
};

TEST_F(HandOverTest, NoServerFailsAfterTheRetries) {
    InstanceStart start;
    std::string error;
    double seconds = Seconds(&start, error);
    EXPECT_EQ(start, InstanceStart::kFailed);
    // Shows that the start kept trying instead of failing at once; 0.8 leaves slack below the 1
    // second limit.
    EXPECT_GE(seconds, 0.8);
    EXPECT_NE(error.find(names.frameName), std::string::npos) << error;
}

TEST_F(HandOverTest, AServerThatNeverAnswersDoesNotHoldTheStart) {
    std::string path = DdeServicePath(names.ddeService.c_str());
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // Strictly less, because the copy below also takes the path's NUL.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // bind fails when a file already exists at the path, such as a socket left by an earlier run.
    unlink(path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // accept is never called: the kernel completes the connection from the backlog, so the caller
    // connects and then gets no answer.
    ASSERT_EQ(listen(listener, 4), 0);
    InstanceStart start;
    std::string error;
    double seconds = Seconds(&start, error);
    EXPECT_EQ(start, InstanceStart::kFailed);
    EXPECT_LT(seconds, 3.0);
    close(listener);
    // Closing a Unix socket leaves its file behind.
    unlink(path.c_str());
}

TEST_F(HandOverTest, TheLockIsFreeOnceTheFirstLetsItGo) {
    first.reset();
    std::string error;
    EXPECT_EQ(Take_Instance(second, names.lockName, names.frameName, names.ddeService, "x.dvi",
                            error, kHandOverMs),
              InstanceStart::kFirst)
        << error;
}

TEST(LogSink, TheFirstTextGivesTheKind) {
    const std::pair<const char *, int> cases[] = {
        {"ERROR: Can't open DVI-file: ", kTNSKindError},
        {"INFO: DORVIN is now ", kTNSKindRun},
        {"Run latex", kTNSKindRun},
        {"WARNING: TeX font name was truncated to ", kTNSKindWarning},
        {"Command: ", kTNSKindPlain},
    };
    for (const auto &[text, kind] : cases)
        EXPECT_EQ(log_sink::Message_Kind(text), kind) << text;
    // The pointer leads to the live counters, so they are read again after each message without
    // another call. Only differences are compared, since earlier messages may have counted
    // already.
    TNSMessageCounters *counters = TNSMsgInfo();
    ASSERT_TRUE(counters);
    int32_t errors = counters->errors;
    log_sink::App_Message("ERROR: Can't open DVI-file: ", "/home/u/Runge.dvi");
    EXPECT_EQ(counters->errors, errors + 1);
    // The literal is split because a hex escape takes in every hex digit that follows, and "255"
    // would become part of it.
    log_sink::App_Message("ERROR: \x1b"
                          "255,0,0Cin red",
                          nullptr);
    EXPECT_EQ(counters->errors, errors + 1); // the colour wins over the words
}

} // namespace

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    auto runtime =
        std::filesystem::temp_directory_path() / ("tarnel-dorvin-test-" + std::to_string(getpid()));
    // Runtime folder lookups made from here on land in a folder of this process, not in the user's
    // session. It is set before the toolkit and the tests start.
    std::filesystem::create_directories(runtime);
    // The XDG rules require a runtime folder that only its owner can access.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    wxInitializer toolkit;
    if (!toolkit.IsOk()) return 1;
    // wxWidgets wants its sockets initialised on the main thread before another thread uses them.
    wxSocketBase::Initialize();
    int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(runtime);
    return result;
}
