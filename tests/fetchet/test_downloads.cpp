// Fetchet run as the user runs it: the file arrives whole or not at all.
#include "tests/fetchet/fetchet_test.h"

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr size_t kFileSize = 300 * 1024;

class DownloadTest : public FetchetTest {
  protected:
    void SetUp() override {
        FetchetTest::SetUp();
        file_ = body(kFileSize);
        output_ = folder_ + "/out.bin";
    }
    std::string file_;
    std::string output_;
};

TEST_F(DownloadTest, OnlyAWholeSuccessfulReplyMakesTheFile) {
    TestServer server(std::vector<Route>{
        {.path = "/file.bin", .body = file_},
        {.path = "/moved", .status = 302, .body = "", .headers = {"Location: /file.bin"}},
        {.path = "/error", .status = 500, .body = "server error page"},
        {.path = "/cut", .body = file_, .truncate_after = 100000},
        {.path = "/no-location", .status = 302, .body = "elsewhere"},
    });
    std::string nothing_listens;
    {
        TestServer closed(std::vector<Route>{});
        nothing_listens = closed.url("/file.bin");
    }

    struct Case {
        std::string url;
        int exit_code;
        std::string box;
    };
    const Case cases[] = {
        {server.url("/file.bin"), 0, ""},
        {server.url("/moved"), 0, ""},
        {server.url("/missing"), 1,
         "Downloading Error: InternetOpenUrl error [The requested URL returned error: 404]\n"
         "Can't download the file:\n" +
             server.url("/missing") + "\n"},
        {server.url("/error"), 1, "returned error: 500]\nCan't download the file:\n"},
        {server.url("/cut"), 1, "Downloading Error: InternetReadFile errorr ["},
        {server.url("/no-location"), 1, "[The server replied with status 302]"},
        {nothing_listens, 1, "Downloading Error: InternetOpenUrl error [Failed to connect"},
    };
    for (const Case &c : cases) {
        std::filesystem::remove(output_);
        platform::ProcessOutput out = run(FETCHET_PATH, {"-a", "-o" + output_, c.url});
        EXPECT_EQ(out.exit_code, c.exit_code) << c.url << "\n" << out.err;
        if (c.exit_code == 0) {
            EXPECT_EQ(read_file(output_), file_) << c.url;
            EXPECT_EQ(out.err, "") << c.url;
        } else {
            EXPECT_NE(out.err.find(c.box), std::string::npos) << c.url << "\n" << out.err;
        }
        // No partial file and no temporary file stay behind.
        EXPECT_EQ(files(),
                  c.exit_code ? std::vector<std::string>{} : std::vector<std::string>{"out.bin"})
            << c.url;
    }
    for (const SeenRequest &request : server.requests())
        EXPECT_EQ(request.user_agent, "Tarnel Fetchet");
}

TEST_F(DownloadTest, AQuickDownloadLoadsNoWindow) {
    TestServer server(std::vector<Route>{{.path = "/one.bin", .body = "1"}});
    // The dynamic loader names each library it opens.
    setenv("LD_DEBUG", "files", 1);
    platform::ProcessOutput out = run(FETCHET_PATH, {"-a", "-o" + output_, server.url("/one.bin")});
    unsetenv("LD_DEBUG");
    EXPECT_EQ(out.exit_code, 0) << out.err;
    EXPECT_EQ(read_file(output_), "1");
    EXPECT_NE(out.err.find("libcurl"), std::string::npos);
    EXPECT_EQ(out.err.find("libfetchet_window"), std::string::npos);
}

TEST_F(DownloadTest, AFailedDownloadLeavesTheOldFile) {
    TestServer server(std::vector<Route>{{.path = "/cut", .body = file_, .truncate_after = 5000}});
    write_file(output_, "the good old file");
    platform::ProcessOutput out = run(FETCHET_PATH, {"-a", "-o" + output_, server.url("/cut")});
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(read_file(output_), "the good old file");
    EXPECT_EQ(files(), std::vector<std::string>{"out.bin"});
    // A folder that can't hold the file.
    out = run(FETCHET_PATH, {"-a", "-o" + folder_ + "/no/such/out.bin", server.url("/cut")});
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_NE(out.err.find("Downloading Error: Can't write the file [No such file or directory]"),
              std::string::npos)
        << out.err;
}

// SIGTERM during a stalled transfer ends Fetchet at once, and the output file is as it was.
TEST_F(DownloadTest, TerminationRemovesThePartialDownload) {
    TestServer server(std::vector<Route>{{.path = "/stall", .body = file_, .stall_after = 50000}});
    write_file(output_, "the good old file");
    platform::ChildProcess child;
    ASSERT_EQ(platform::start_process({FETCHET_PATH, "-a", "-o" + output_, server.url("/stall")},
                                      platform::PipeMode::kNone, false, &child),
              0);
    // The window is up and the transfer stalls.
    bool shown = false;
    for (int i = 0; i < 100 && !shown; ++i) {
        platform::ProcessOutput search;
        platform::run_process({"xdotool", "search", "--name", "Downloading Files from Internet"},
                              nullptr, &search);
        shown = search.exit_code == 0 && !search.out.empty();
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(shown);
    for (int i = 0; i < 100 && files().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(files().size(), 2u) << "no temporary file";
    auto start = std::chrono::steady_clock::now();
    kill(child.pid, SIGTERM);
    EXPECT_EQ(platform::wait_process(&child), 128 + SIGTERM);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(read_file(output_), "the good old file");
    EXPECT_EQ(files(), std::vector<std::string>{"out.bin"});
}

// -t: a failure on a ".com" host is tried again on ".net" without a box for the first.
TEST_F(DownloadTest, RetryOnNet) {
    TestServer server(
        std::vector<Route>{{.path = "/f", .status = 404, .body = "", .host = "files.example.com"},
                           {.path = "/f", .body = file_, .host = "files.example.net"}});
    std::string port = std::to_string(server.port());
    setenv("TARNEL_TEST_RESOLVE",
           ("files.example.com:" + port + ":127.0.0.1;files.example.net:" + port + ":127.0.0.1")
               .c_str(),
           1);
    std::string url = "http://files.example.com:" + port + "/f";
    platform::ProcessOutput out = run(FETCHET_PATH, {"-a", "-t", "-o" + output_, url});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    EXPECT_EQ(out.err, "");
    EXPECT_EQ(read_file(output_), file_);
    std::vector<SeenRequest> seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].host, "files.example.com");
    EXPECT_EQ(seen[1].host, "files.example.net");
    // Without ".com" the failure is silent; without -t it has its box.
    out = run(FETCHET_PATH, {"-a", "-t", "-o" + output_, server.url("/none")});
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(out.err, "");
    out = run(FETCHET_PATH, {"-a", "-o" + output_, url});
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_NE(out.err.find("Downloading Error: "), std::string::npos);
    EXPECT_EQ(read_file(output_), file_);
}

// An update check with SETUP.INI beside the program: a newer service revision than the
// index's, the answer Yes, and setup starts with -update from the program's folder.
TEST_F(DownloadTest, UpdateCheckStartsSetup) {
    TestServer server(std::vector<Route>{
        {.path = "/xref", .body = "<tarnel><xref><revision>5</revision></xref></tarnel>"}});
    std::string program = folder_ + "/bin/fetchet";
    std::filesystem::create_directories(folder_ + "/bin");
    std::filesystem::copy_file(FETCHET_PATH, program);
    // The installation's lib/ beside bin/ holds the window library.
    std::filesystem::create_directory_symlink(
        std::filesystem::path(FETCHET_PATH).parent_path().parent_path() / "lib", folder_ + "/lib");
    write_file(folder_ + "/SETUP.INI", "[Info]\nXRef=" + server.url("/xref") +
                                           "\nTEXMFNETMAP=%s\\Update\\ls-R.net\n"
                                           "[Installed]\nbase.qoz=1.0,3\n");
    write_file(folder_ + "/Update/ls-R.net", "%revision=4\n:base:a:b:3\n");
    std::string marker = folder_ + "/setup-ran";
    write_file(folder_ + "/bin/setup", "#!/bin/sh\necho \"$0 $*\" > '" + marker + "'\n");
    std::filesystem::permissions(folder_ + "/bin/setup", std::filesystem::perms::owner_all);

    setenv("TARNEL_TEST_MSGBOX", "no", 1);
    platform::ProcessOutput out = run(program, {});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    EXPECT_EQ(out.err,
              "WARNING: the update service is asked without encryption: " + server.url("/xref") +
                  "\nTarnel TeX Update Question: Tarnel TeX network package library has "
                  "been updated.\n\nDo you want to check what components of Tarnel TeX "
                  "may be updated now ?\n");
    EXPECT_FALSE(std::filesystem::exists(marker));

    setenv("TARNEL_TEST_MSGBOX", "yes", 1);
    out = run(program, {"-U"});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    for (int i = 0; i < 100 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read_file(marker), folder_ + "/bin/setup -update\n");

    // Same revisions: a package of the index newer than the installed one is offered.
    std::filesystem::remove(marker);
    write_file(folder_ + "/Update/ls-R.net", "%revision=5\n:base:a:b:4\n");
    out = run(program, {"-U"});
    EXPECT_NE(out.err.find("Some components of Tarnel TeX may be updated"), std::string::npos);
    // Up to date: nothing is asked.
    write_file(folder_ + "/SETUP.INI",
               "[Info]\nXRef=" + server.url("/xref") + "\n[Installed]\nbase.qoz=1.0,4\n");
    out = run(program, {"-U"});
    EXPECT_EQ(out.err.find("Question"), std::string::npos) << out.err;
    EXPECT_EQ(out.exit_code, 0);
}

// Replies the service may give instead of a revision.
TEST_F(DownloadTest, UpdateRepliesThatStartNothing) {
    TestServer server(std::vector<Route>{
        {.path = "/rejected", .body = "<tarnel><xref><error>key expired</error></xref></tarnel>"},
        {.path = "/page", .body = "<html>" + std::string(5000, 'x')}});
    platform::ProcessOutput out = run(FETCHET_PATH, {"-u", "-a", server.url("/rejected")});
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_NE(out.err.find("Tarnel TeX SETUP Error: Tarnel TeX Update has been rejected by server "
                           "because of\n\n'key expired'\n\nIf you think that there is a mistake "
                           "please contact "),
              std::string::npos)
        << out.err;
    out = run(FETCHET_PATH, {"-u", "-a", server.url("/page")});
    EXPECT_EQ(out.exit_code, 0);
    // The reply is judged, and shown, by its first 4096 bytes.
    EXPECT_EQ(out.err,
              "WARNING: the update service is asked without encryption: " + server.url("/page") +
                  "\nIncorrect XRef Responce:: <html>" + std::string(4090, 'x') + "\n");
}

} // namespace
