/*
 * Checks the print spooling code against a fake lp script instead of a real print queue. The
 * fixture writes the script into a temporary folder and makes that folder the whole PATH, so
 * spool_file and PrintFile::spool start it; its recorded arguments show what was asked, and its
 * chosen ending shows how failures are reported. A job's file is then followed from make() to
 * spool() or discard(), with and without the variable that names a fixed output file. The dialog
 * test needs no lp, but it swaps a process-wide hook and has to put the earlier one back.
 */
#include "platform/message_box.h"
#include "platform/printing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A folder whose stand-in lp writes its arguments, one a line, and answers as told; PATH holds
// only that folder while a test runs.
class StandInLp : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/test_printing_XXXXXX";
        folder_ = mkdtemp(pattern);
        const char *path = std::getenv("PATH");
        // The value is copied before setenv, which may invalidate the pointer from getenv. An
        // unset PATH is kept as empty text, since a std::string can't be built from null.
        path_ = path ? path : "";
        setenv("PATH", folder_.c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", path_.c_str(), 1);
        fs::remove_all(folder_);
    }
    // An lp that records its argv and then runs the shell text tail.
    void lp(const std::string &tail) {
        fs::path script = folder_ / "lp";
        // Streaming a path puts it in double quotes, which also quote the redirection target for
        // the shell. The stream is a temporary, closed at the end of the statement, so the script
        // is complete before it runs.
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >"
                              << (folder_ / "argv") << "\n"
                              << tail << "\n";
        chmod(script.c_str(), 0755);
    }
    std::string argv() const {
        std::ifstream in(folder_ / "argv");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path folder_;
    std::string path_;
};

TEST_F(StandInLp, SpoolsTheFileWithItsPrinterCopiesAndTitle) {
    struct Case {
        platform::PrintSettings settings;
        std::string title, expected;
    };
    const std::string forty = "/home/user/papers/a-rather-long-name.tex"; // 40 characters
    ASSERT_EQ(forty.size(), 40u);
    // An empty printer name leaves -d out, and 0 copies are sent as 1. A title that is too long
    // loses its start: 40 characters less the first 9 leave the 31 of
    // "r/papers/a-rather-long-name.tex".
    const Case cases[] = {
        {{"", 1}, "doc.prt", "-n\n1\n-t\ndoc.prt\n--\n/x/print.pdf\n"},
        {{"Office Laser", 3},
         "doc.prt",
         "-d\nOffice Laser\n-n\n3\n-t\ndoc.prt\n--\n/x/print.pdf\n"},
        {{"", 0}, forty, "-n\n1\n-t\n" + forty.substr(9) + "\n--\n/x/print.pdf\n"},
    };
    lp("exit 0");
    for (const Case &c : cases) {
        std::string error;
        EXPECT_TRUE(platform::spool_file(c.settings, c.title, "/x/print.pdf", &error)) << error;
        EXPECT_EQ(argv(), c.expected);
    }
    EXPECT_EQ(platform::spool_title(forty).size(), platform::kSpoolTitleMax);
}

TEST_F(StandInLp, ReportsWhyLpFailedOrIsMissing) {
    std::string error;
    lp("echo 'lp: The printer or class does not exist.' >&2; exit 1");
    EXPECT_FALSE(platform::spool_file({}, "doc", "/x/print.pdf", &error));
    EXPECT_EQ(error, "lp: The printer or class does not exist.");
    // With nothing on standard error, the message falls back to the exit code.
    lp("exit 3");
    EXPECT_FALSE(platform::spool_file({}, "doc", "/x/print.pdf", &error));
    EXPECT_EQ(error, "lp ended with code 3");
    fs::remove(folder_ / "lp");
    EXPECT_FALSE(platform::spool_file({}, "doc", "/x/print.pdf", &error));
    EXPECT_EQ(error, "lp could not be started: No such file or directory");
}

// A job's file lies in a folder only the user may enter, which goes when it was spooled or
// discarded; with TARNEL_PRINT_FILE it is that file, not spooled, kept when written and removed
// when the job failed.
TEST_F(StandInLp, AJobsFileGoesWithItsPrivateFolderOrStaysWhereTheVariableSays) {
    // $6 is the file only while no printer is named: the arguments are -n, 1, -t, doc, -- and the
    // file. A printer would add two and move it to $8. cp needs its full path because PATH holds
    // only the test's folder.
    lp("/bin/cp \"$6\" " + (folder_ / "spooled.pdf").string());
    platform::PrintFile job;
    ASSERT_TRUE(job.make());
    const fs::path file = job.file, private_folder = job.folder;
    EXPECT_EQ(file.parent_path(), private_folder);
    EXPECT_EQ(fs::status(private_folder).permissions(), fs::perms::owner_all);
    std::ofstream(file) << "%PDF-1.4\n";
    std::string error;
    EXPECT_TRUE(job.spool({}, "doc", &error)) << error;
    EXPECT_TRUE(fs::exists(folder_ / "spooled.pdf"));
    EXPECT_FALSE(fs::exists(private_folder));
    ASSERT_TRUE(job.make());
    const fs::path discarded = job.folder;
    job.discard();
    EXPECT_FALSE(fs::exists(discarded));

    const fs::path named = folder_ / "named.pdf";
    setenv(platform::kPrintFileVariable, named.c_str(), 1);
    // The record of the first spool is removed, so that finding none after the loop proves lp was
    // not started.
    fs::remove(folder_ / "argv");
    for (bool written : {true, false}) {
        ASSERT_TRUE(job.make());
        EXPECT_EQ(job.file, named.string());
        EXPECT_EQ(job.folder, "");
        std::ofstream(named) << "%PDF-1.4\n";
        if (written)
            EXPECT_TRUE(job.spool({}, "doc", &error)) << error;
        else
            job.discard();
        EXPECT_EQ(fs::exists(named), written);
    }
    EXPECT_FALSE(fs::exists(folder_ / "argv")); // lp never ran
    unsetenv(platform::kPrintFileVariable);
}

// Without a dialog (and under the message boxes' test answer) printing takes all pages.
TEST(PrintDialog, AnswersAllPagesWithoutADialogOrUnderTheTestAnswer) {
    platform::PrintSettings settings{"Office", 2};
    platform::PrintRange range{4, 4, 1, 10};
    EXPECT_TRUE(platform::print_dialog(&settings, &range, false));
    EXPECT_EQ(range.from, platform::kAllPagesFrom);
    EXPECT_EQ(range.to, platform::kAllPagesTo);
    EXPECT_EQ(settings.printer, "Office");
    auto refuse = [](platform::PrintSettings *, platform::PrintRange *, bool) { return false; };
    platform::PrintDialogHook before = platform::set_print_dialog_hook(refuse);
    EXPECT_FALSE(platform::print_dialog(&settings, &range, false));
    // The refusing hook is still installed, so success here shows that the test answer is taken
    // before the hook.
    setenv(platform::kTestAnswerVariable, "ok", 1);
    EXPECT_TRUE(platform::print_dialog(&settings, &range, false));
    unsetenv(platform::kTestAnswerVariable);
    platform::set_print_dialog_hook(before);
}

} // namespace
