// wxget from a local server, registry scripts, and wxunzip with archives made by zip and
// hostile ones made here, compared with unzip.
#include "platform/process.h"
#include "platform/registry_store.h"
#include "shell/gui_internal.h"
#include "tests/fetchet/test_server.h"
#include "tests/shell/ps_run.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path Fresh(const std::string &name) {
    fs::path folder = fs::temp_directory_path() / (name + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// What the folder holds besides the file, so that a download leaves no temporary behind.
size_t Entries(const fs::path &folder) {
    return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(Downloads, OnlyAWhole2xxReplyReplacesTheFile) {
    std::string body(100000, 'x');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = char('a' + i % 26);
    TestServer server({{"/file", 200, body},
                       {"/missing", 404, "not here"},
                       {"/cut", 200, body, {}, {}, 1, -1, 5000}});
    fs::path folder = Fresh("wxget");
    fs::path target = folder / "target";
    std::string path = "(" + target.string() + ")";
    EXPECT_EQ(PS("(" + server.url("/file") + ") " + path + " 2 wxget"),
              std::to_string(body.size()));
    EXPECT_EQ(Read(target), body);
    std::ofstream(target) << "old";
    EXPECT_EQ(PS("(" + server.url("/file") + ") " + path + " 0 wxget"), "0"); // not counted
    EXPECT_EQ(Read(target), body);
    std::ofstream(target) << "old";
    for (const char *route : {"/missing", "/cut"}) {
        EXPECT_EQ(PS("(" + server.url(route) + ") " + path + " 2 wxget"), "0") << route;
        EXPECT_EQ(Read(target), "old") << route;
    }
    EXPECT_EQ(PS("(http://127.0.0.1:1/x) " + path + " 2 wxget"), "0");
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(Entries(folder), 1u);
    fs::remove_all(folder);
}

TEST(Downloads, SelfSignedTlsIsRefused) {
    fs::path folder = Fresh("wxget-tls");
    platform::ProcessOutput out;
    ASSERT_EQ(
        platform::run_process({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                               "-keyout", (folder / "key").string(), "-out",
                               (folder / "cert").string(), "-days", "1", "-subj", "/CN=127.0.0.1"},
                              nullptr, &out),
        0);
    std::ofstream(folder / "serve.py")
        << "import http.server, ssl, sys\n"
           "s = http.server.HTTPServer(('127.0.0.1', 0), http.server.SimpleHTTPRequestHandler)\n"
           "c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
           "c.load_cert_chain(sys.argv[1], sys.argv[2])\n"
           "s.socket = c.wrap_socket(s.socket, server_side=True)\n"
           "print(s.server_address[1], flush=True)\n"
           "s.handle_request()\n";
    platform::ChildProcess child;
    ASSERT_EQ(platform::start_process({"python3", (folder / "serve.py").string(),
                                       (folder / "cert").string(), (folder / "key").string()},
                                      platform::PipeMode::kRead, false, &child),
              0);
    FILE *stream = platform::open_pipe_stream(&child, platform::PipeMode::kRead);
    int port = 0;
    ASSERT_EQ(fscanf(stream, "%d", &port), 1);
    std::ofstream(folder / "target") << "old";
    EXPECT_EQ(PS("(https://127.0.0.1:" + std::to_string(port) + "/serve.py) (" +
                 (folder / "target").string() + ") 2 wxget"),
              "0");
    EXPECT_EQ(Read(folder / "target"), "old");
    kill(child.pid, SIGTERM);
    platform::wait_process(&child);
    fclose(stream);
    fs::remove_all(folder);
}

TEST(Downloads, RegistryScriptsWriteOnlyTheSuitesKeys) {
    std::string script = "Windows Registry Editor Version 5.00\r\n\r\n"
                         "[HKEY_CURRENT_USER\\Software\\Tarnel\\Probe]\r\n"
                         "\"Text\"=\"hello\"\r\n"
                         "\"Count\"=42\r\n"
                         "@=\"default\"\r\n"
                         "\"Ignored\"=dword:00000001\r\n"
                         "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
                         "\"Bad\"=\"x\"\r\n"
                         "[HKEY_NOWHERE\\Software\\Tarnel\\Probe]\r\n"
                         "\"Bad\"=\"x\"\r\n";
    TestServer server({{"/probe.reg", 200, script}});
    LogCapture log;
    setenv("TARNEL_TEST_MSGBOX", "yes", 1);
    EXPECT_EQ(PS("(" + server.url("/probe.reg") + ") () 1 wxget"), std::to_string(script.size()));
    setenv("TARNEL_TEST_MSGBOX", "no", 1);
    std::string value;
    using platform::kHKeyCurrentUser;
    ASSERT_TRUE(
        platform::registry_get_value(kHKeyCurrentUser, "Software\\Tarnel\\Probe", "Text", &value));
    EXPECT_EQ(value, "hello");
    ASSERT_TRUE(
        platform::registry_get_value(kHKeyCurrentUser, "Software\\Tarnel\\Probe", "Count", &value));
    EXPECT_EQ(value, "dword:0000002a");
    EXPECT_TRUE(
        platform::registry_get_value(kHKeyCurrentUser, "Software\\Tarnel\\Probe", "", &value));
    EXPECT_EQ(value, "default");
    EXPECT_FALSE(platform::registry_get_value(kHKeyCurrentUser, "Software\\Tarnel\\Probe",
                                              "Ignored", &value));
    EXPECT_FALSE(platform::registry_get_value(kHKeyCurrentUser, "Software\\Other", "Bad", &value));
    EXPECT_TRUE(log.contains("ERROR: Not opened key Software\\Other"));
    EXPECT_TRUE(log.contains("ERROR: Unsupported HKEY Root HKEY_NOWHERE"));
    EXPECT_EQ(log.count("WARNING: Skipped Line \"Bad\"=\"x\""), 2);
    EXPECT_EQ(ApplyRegistryScript("REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Tarnel\\X]\n", 40), 0);
}

// A zip archive of the entries (name, data; a data of "->target" makes a link entry).
void MakeArchive(const fs::path &path,
                 const std::vector<std::pair<std::string, std::string>> &entries) {
    int error = 0;
    zip_t *zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_TRUE(zip);
    for (const auto &[name, data] : entries) {
        bool link = data.rfind("->", 0) == 0;
        std::string bytes = link ? data.substr(2) : data;
        char *copy = static_cast<char *>(malloc(bytes.size() + 1));
        memcpy(copy, bytes.data(), bytes.size());
        zip_source_t *source = zip_source_buffer(zip, copy, bytes.size(), 1);
        zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << name;
        if (link)
            zip_file_set_external_attributes(zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             (0120777u) << 16);
    }
    ASSERT_EQ(zip_close(zip), 0);
}

TEST(Downloads, UnzipWritesWhatUnzipListsAndNothingOutside) {
    fs::path folder = Fresh("wxunzip");
    fs::create_directories(folder / "src/a/b");
    std::ofstream(folder / "src/top.txt") << "top";
    std::ofstream(folder / "src/a/b/deep.txt") << "deep";
    platform::ProcessOutput out;
    ASSERT_EQ(platform::run_process(
                  {"sh", "-c", "cd '" + (folder / "src").string() + "' && zip -qr ../real.zip ."},
                  nullptr, &out),
              0);
    ASSERT_EQ(
        platform::run_process({"unzip", "-Z1", (folder / "real.zip").string()}, nullptr, &out), 0);
    size_t listed = size_t(std::count(out.out.begin(), out.out.end(), '\n'));
    fs::path target = folder / "out";
    EXPECT_EQ(PS("(" + (folder / "real.zip").string() + ") (" + target.string() + ") 0 wxunzip"),
              std::to_string(listed));
    EXPECT_EQ(Read(target / "a/b/deep.txt"), "deep");
    EXPECT_EQ(Read(target / "top.txt"), "top");
    EXPECT_EQ(PS("(" + (folder / "real.zip").string() + ") (" + (folder / "flat").string() +
                 ") 1 wxunzip pop"),
              "");
    EXPECT_EQ(Read(folder / "flat/deep.txt"), "deep");

    // Hostile entries, and a link planted in the target before.
    fs::path outside = folder / "outside";
    fs::create_directories(outside);
    fs::path hostile = folder / "hostile";
    fs::create_directories(hostile);
    fs::create_directory_symlink(outside, hostile / "planted");
    MakeArchive(folder / "bad.zip", {{"../escape1", "x"},
                                     {"x/../../escape2", "x"},
                                     {outside.string() + "/escape3", "x"},
                                     {"C:/escape4", "x"},
                                     {"link", "->" + outside.string()},
                                     {"link/escape5", "x"},
                                     {"planted/escape6", "x"},
                                     {"fine.txt", "fine"}});
    EXPECT_EQ(PS("(" + (folder / "bad.zip").string() + ") (" + hostile.string() + ") 0 wxunzip"),
              "8");
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(folder / "escape1"));
    EXPECT_FALSE(fs::exists(folder / "escape2"));
    EXPECT_FALSE(fs::is_symlink(hostile / "link"));
    EXPECT_EQ(Read(hostile / "fine.txt"), "fine");
    EXPECT_EQ(PS("(" + (folder / "none.zip").string() + ") (" + hostile.string() + ") 0 wxunzip"),
              "0");
    fs::remove_all(folder);
}

} // namespace
