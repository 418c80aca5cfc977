// The shell module through recording stand-ins of the programs it starts: command lines reach
// a program as its argv and never a shell, documents reach xdg-open whole, and none of it
// runs from a document's PostScript.
#include "kernel/kernel.h"
#include "platform/wx/surface_paint.h"
#include "shell/frame.h"
#include "tansyl/tansyl.h"
#include "tests/shell/ps_run.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Literal(const std::string &text) {
    return "(" + text + ")";
}

class ShellModule : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("shell-module-" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        calls = (folder / "calls").string();
        // Records its arguments, one a line, after their count.
        for (const char *name : {"record", "xdg-open"}) {
            std::ofstream(folder / name)
                << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } >> '"
                << calls << "'\n";
            fs::permissions(folder / name, fs::perms::owner_all);
        }
        oldPath = getenv("PATH");
        setenv("PATH", (folder.string() + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", oldPath.c_str(), 1);
        fs::remove_all(folder);
    }
    // What the stand-ins recorded, once something is there (they may run on).
    std::string Calls() {
        for (int i = 0; i < 500 && !fs::exists(calls); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(calls);
        std::stringstream text;
        text << in.rdbuf();
        fs::remove(calls);
        return text.str();
    }
    fs::path folder;
    std::string calls, oldPath;
};

TEST_F(ShellModule, CommandLinesBecomeOneArgvWithoutAShell) {
    std::string victim = (folder / "FILE").string();
    std::ofstream(victim) << "keep";
    // The Windows quoting: \" is a quote inside the argument (\\ is \ in PostScript).
    std::string command = R"(record "my \\"odd\\" name; rm )" + victim + "\"";
    int pid = std::stoi(PS(Literal(command) + " 16 shell"));
    EXPECT_GT(pid, 0);
    EXPECT_EQ(Calls(), "1\nmy \"odd\" name; rm " + victim + "\n");
    EXPECT_TRUE(fs::exists(victim));
    // The simple start answers as WinExec; wxExecute starts alike without waiting.
    EXPECT_EQ(PS("(record a b) 48 shell"), "42");
    EXPECT_EQ(Calls(), "2\na\nb\n");
    EXPECT_GT(std::stoi(PS("(record \"x y\") 0 wxExecute")), 0);
    EXPECT_EQ(Calls(), "1\nx y\n");

    LogCapture log;
    const struct {
        const char *command;
        const char *result;
    } failures[] = {
        {"(no-such-program x) 16 shell", "2"},
        {"(no-such-program) 32 shell", "2"},
        {"(\"no-such \" x) 16 shell", "2"},
        {"(no-such-program) 0 wxExecute", "0"},
    };
    for (const auto &c : failures)
        EXPECT_EQ(PS(c.command), c.result) << c.command;
    EXPECT_EQ(PS("(\"record a b) 16 shell"), "2");
    EXPECT_TRUE(log.contains("ERROR malformed command: \"record a b"));
    EXPECT_TRUE(log.contains("Running: record a b"));
    EXPECT_EQ(Error("(x) shell"), "/stackunderflow");
    EXPECT_EQ(Error("1 (x) shell"), "/typecheck");
}

TEST_F(ShellModule, DocumentsReachTheViewerWhole) {
    std::string document = (folder / "my doc; rm x.pdf").string();
    std::ofstream(document) << "%PDF";
    EXPECT_EQ(PS("(open) " + Literal(document) + " () () 1 shellexecute"), "42");
    EXPECT_EQ(Calls(), "1\n" + document + "\n");
    EXPECT_EQ(PS("([DocOpen(\"" + document + "\")]) true DDEAcrobat"), "0");
    EXPECT_EQ(Calls(), "1\n" + document + "\n");
    EXPECT_EQ(PS("([FileOpen(\"" + document + "\")]) false DDEAcrobat"), "0");
    EXPECT_EQ(Calls(), "1\n" + document + "\n");
    LogCapture log;
    EXPECT_EQ(PS("([DocGoTo(\"x\", 1)]) true DDEAcrobat"), "0");
    EXPECT_TRUE(log.contains("acrobat DDE: [DocGoTo(\"x\", 1)]"));
    EXPECT_TRUE(log.contains("INFO: [DocGoTo(\"x\", 1)]"));
    setenv("PATH", folder.c_str(), 1);
    fs::remove(folder / "xdg-open");
    EXPECT_EQ(PS("([DocOpen(\"x.pdf\")]) true DDEAcrobat"), "2");
    EXPECT_EQ(Error("true DDEAcrobat"), "/stackunderflow");
}

TEST_F(ShellModule, FrameforallWalksTheRegisteredWindows) {
    TNSWindow window = TNSWindow(platform::window_xid(wxTheFrame));
    RegisterFrame("Velora-0", window);
    EXPECT_EQ(PS("{ pop pop pop } Frameforall 7"), "7");
    EXPECT_EQ(PS("{ 3 array astore } Frameforall aload pop"),
              "(Velora-0) " + std::to_string(window) + " 0");
    EXPECT_EQ(Error("1 2 { pop pop pop undefinedname } Frameforall"), "/undefined");
    // the stack is as it was when the operator began
    EXPECT_EQ(PS("1 2 { { pop pop pop undefinedname } Frameforall } stopped pop count 4 1 roll "
                 "pop pop pop"),
              "3");
    EXPECT_EQ(Error("{ pop pop pop exit } Frameforall"), "/invalidexit");
    EXPECT_EQ(Error("Frameforall"), "/stackunderflow");
}

TEST_F(ShellModule, DocumentsRunNoneOfIt) {
    std::string victim = (folder / "victim").string();
    for (const std::string &text : std::vector<std::string>{
             "(record x) 16 shell", "(record x) 0 wxExecute", "(open) (x) () () 1 shellexecute",
             "([DocOpen(\"x\")]) true DDEAcrobat", "{ } Frameforall",
             "(http://127.0.0.1:1/) " + Literal(victim) + " 0 wxget",
             "(a.zip) " + Literal(victim) + " 0 wxunzip", "() { } dialog", "() { } dialog*"}) {
        kernel::DocumentRun run;
        PS_clearstack();
        EXPECT_TRUE(run.run_text(text.c_str())) << text;
        PS_clearstack();
    }
    EXPECT_FALSE(fs::exists(calls));
    EXPECT_FALSE(fs::exists(victim));
    EXPECT_TRUE(wxTheFrame);
}

} // namespace
