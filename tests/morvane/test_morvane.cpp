// Morvane as a user runs it: the program's output on standard error, the arguments, the
// usage line, error reports, exit codes, and the host operators.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the built program as a child process, so these tests see just its exit code, its standard
// error and the files it leaves.
class MorvaneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ =
            fs::temp_directory_path() /
            ("morvane-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Without shuffling the seed is 0 and the folder name repeats from run to run, so
        // leftovers of an interrupted run have to go first.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string Write(const std::string &name, const std::string &text) {
        std::string path = (folder_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Runs Morvane with the arguments; its exit code, and its standard error in err.
    int Run(std::vector<std::string> arguments, std::string *err) {
        // run_process expects the program itself as the first element.
        arguments.insert(arguments.begin(), MORVANE_PATH);
        platform::ProcessOutput output;
        // A zero here says that the program could be run; what it returned is in exit_code.
        EXPECT_EQ(platform::run_process(arguments, nullptr, &output), 0);
        *err = output.err;
        return output.exit_code;
    }
    int RunProgram(const std::string &text, std::string *err, std::vector<std::string> more = {}) {
        // The program file comes before the other arguments. Its name is fixed, so a second call
        // in one test overwrites the first program.
        more.insert(more.begin(), Write("program.ps", text));
        return Run(more, err);
    }

    fs::path folder_;
};

TEST_F(MorvaneTest, PrintsWhatTheProgramPrints) {
    std::string err;
    EXPECT_EQ(RunProgram("(Hello, world!\\n) print 1 2 add = (\\n) print", &err), 0);
    // Each output line begins with ": ". Here = doesn't end the line, unlike in standard
    // PostScript, so the newline after 3 comes from the second print.
    EXPECT_EQ(err, ": Hello, world!\n: 3\n");
}

TEST_F(MorvaneTest, WithoutArgumentsPrintsTheUsage) {
    std::string err;
    // The usage line also goes with exit code 0.
    EXPECT_FALSE(Run({}, &err));
    EXPECT_EQ(err, ": Usage: morvane FILE [ARGUMENTS...]\n");
}

TEST_F(MorvaneTest, TheOtherArgumentsReachTheProgram) {
    std::string err;
    EXPECT_EQ(RunProgram("ARGUMENTS length = ( ) print ARGUMENTS { print (|) print } forall", &err,
                         {"one", "two words", ""}),
              0);
    // The program's own file isn't counted, the space inside "two words" doesn't split it, and the
    // empty third argument survives as nothing before the last bar.
    EXPECT_EQ(err, ": 3 one|two words||\n");
}

TEST_F(MorvaneTest, AnUncaughtErrorPrintsTheReportAndEndsWell) {
    std::string err;
    // The exit code stays 0 although the program stops at nosuchname; only the report tells of the
    // error.
    EXPECT_EQ(RunProgram("(before\\n) print 1 2 nosuchname (after\\n) print", &err), 0);
    EXPECT_NE(err.find(": before\n"), std::string::npos) << err;
    EXPECT_NE(err.find("%%[ Error: undefined; OffendingCommand: nosuchname ]%%"), std::string::npos)
        << err;
    EXPECT_EQ(err.find("after"), std::string::npos) << err;
}

TEST_F(MorvaneTest, BadPostScriptNeverCrashes) {
    // Among these are a procedure that calls itself without end, unbalanced brackets, a loop that
    // piles up 100001 numbers, a second restore without its save, more end than begin, and a
    // string copied onto itself. Each has to finish with exit code 0.
    const char *programs[] = {
        "/f { f } def f",
        "(unterminated",
        "} } { { [ << >> ] ",
        "0 1 100000 { } for",
        "save restore restore",
        "10 { 1 dict begin } repeat cleardictstack end end end end",
        "/x 65535 string def 0 1 200 { pop x 0 x putinterval } for",
    };
    for (const char *program : programs) {
        std::string err;
        EXPECT_EQ(RunProgram(program, &err), 0) << program << "\n" << err;
    }
}

TEST_F(MorvaneTest, SystemRunsProgramsWithoutAShell) {
    // The spaces in the name show that the operator itself honours the single quotes and passes
    // one argument.
    std::string marker = (folder_ / "made by touch").string();
    std::string err;
    EXPECT_EQ(RunProgram("(touch '" + marker +
                             "') system = (\\n) print "
                             "(false) system = (\\n) print (no-such-program-xyz) system =",
                         &err),
              0);
    EXPECT_TRUE(fs::exists(marker)) << err;
    // The results follow in order: 0 from touch, 1 from false, and -1 for a program that can't be
    // found. The last has no newline printed after it, so it is matched without one.
    EXPECT_NE(err.find("Run 'touch '"), std::string::npos) << err;
    EXPECT_NE(err.find(": 0\n"), std::string::npos) << err;
    EXPECT_NE(err.find(": 1\n"), std::string::npos) << err;
    EXPECT_NE(err.find("ERROR: Can't find program: 'no-such-program-xyz'"), std::string::npos)
        << err;
    EXPECT_NE(err.find(": -1"), std::string::npos) << err;
}

TEST_F(MorvaneTest, RenameAndDeleteFiles) {
    std::string from = Write("from.txt", "x"), to = Write("to.txt", "old");
    std::string err;
    // The rename replaces the existing target. The first deletefile then removes it, so the second
    // one fails inside stopped, which leaves true and the error name.
    EXPECT_EQ(RunProgram("(" + from + ") (" + to + ") renamefile (" + to + ") deletefile " + "{ (" +
                             to + ") deletefile } stopped = " + "$error /errorname get =",
                         &err),
              0);
    EXPECT_FALSE(fs::exists(from));
    EXPECT_FALSE(fs::exists(to));
    EXPECT_NE(err.find("Can't delete file:\n" + to + "\nbecause of "), std::string::npos) << err;
    EXPECT_NE(err.find(": true/undefinedfilename"), std::string::npos) << err;
    // The source went away with the first run, so this rename has nothing to move; the exit code
    // is 0 all the same.
    EXPECT_EQ(RunProgram("(" + from + ") (" + to + ") renamefile", &err), 0);
    EXPECT_NE(err.find("because of not found source file"), std::string::npos) << err;
}

TEST_F(MorvaneTest, WindowsAndConsoleOperatorsAnswerAsAConsoleHost) {
    std::string err;
    EXPECT_EQ(RunProgram("1 2 3 4 SendMessage = 1 2 3 4 PostMessage = (f.ttf) RemoveFontResource = "
                         "1252 consolecodepage = 0 consolecodepage = 10 sleep",
                         &err),
              0);
    // Read as 0, 0, false, 1252, 1252: setting code page 0 still answers 1252. The closing newline
    // appears though the program prints none.
    EXPECT_EQ(err, ": 00false12521252\n");
}

} // namespace
