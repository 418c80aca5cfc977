// The file watch on a console event loop: a file is reported once it was closed after writing or
// renamed into place and stayed so for the quiet time; a file still open for writing, another
// file of the folder and a file written again within the quiet time are not reported early.
#include "platform/wx/file_watch.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kQuietMs = 300;

class FileWatchTest : public testing::Test {
  protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("tarnel-watch-" + std::to_string(getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        path = (folder / "paper.dvi").string();
        loop.reset(wxTheApp->GetTraits()->CreateEventLoop());
        activator = std::make_unique<wxEventLoopActivator>(loop.get());
        std::string error;
        ASSERT_TRUE(watch.watch(path, error)) << error;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Runs the loop for ms; the times the file was reported so far, each in ms from the start
    // of the run that reported it.
    std::vector<long> Run(int ms) {
        auto start = Clock::now();
        first = start;
        while (Clock::now() - start < std::chrono::milliseconds(ms))
            loop->DispatchTimeout(10);
        return reports;
    }
    // Runs the loop until one more report came, at most a few seconds (a busy machine).
    std::vector<long> RunToReport() {
        auto start = Clock::now();
        first = start;
        size_t before = reports.size();
        while (reports.size() == before && Clock::now() - start < std::chrono::seconds(10))
            loop->DispatchTimeout(10);
        return reports;
    }
    long Since() const {
        return long(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - first).count());
    }
    static void Write(const std::string &file, const char *text) {
        FILE *out = fopen(file.c_str(), "wb");
        fputs(text, out);
        fclose(out);
    }

    std::filesystem::path folder;
    std::string path;
    std::unique_ptr<wxEventLoopBase> loop;
    std::unique_ptr<wxEventLoopActivator> activator;
    Clock::time_point first = Clock::now();
    std::vector<long> reports;
    platform::FileWatch watch{[this] { reports.push_back(Since()); }, kQuietMs};
};

TEST_F(FileWatchTest, ClosedAfterWritingIsReportedAfterTheQuietTime) {
    Write(path, "first");
    std::vector<long> seen = RunToReport();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_GE(seen[0], kQuietMs - 20);
}

TEST_F(FileWatchTest, AFileStillBeingWrittenWaitsForItsClose) {
    FILE *out = fopen(path.c_str(), "wb");
    fputs("half", out);
    fflush(out);
    EXPECT_TRUE(Run(kQuietMs + 300).empty());
    fputs(" and the rest", out);
    fclose(out);
    EXPECT_EQ(RunToReport().size(), 1u);
}

TEST_F(FileWatchTest, WrittenAgainWithinTheQuietTimeIsReportedOnce) {
    Write(path, "one");
    Run(kQuietMs / 3);
    Write(path, "two");
    RunToReport();
    EXPECT_EQ(Run(kQuietMs + 200).size(), 1u);
}

TEST_F(FileWatchTest, RenamedIntoPlaceIsReportedAndOtherFilesAreNot) {
    std::string other = (folder / "other.dvi").string();
    Write(other, "other");
    EXPECT_TRUE(Run(kQuietMs + 200).empty());
    std::filesystem::rename(other, path);
    EXPECT_EQ(RunToReport().size(), 1u);
}

TEST_F(FileWatchTest, AnotherFileReplacesTheWatchedOne) {
    std::string error;
    std::string next = (folder / "next.dvi").string();
    ASSERT_TRUE(watch.watch(next, error)) << error;
    Write(path, "old");
    EXPECT_TRUE(Run(kQuietMs + 200).empty());
    Write(next, "new");
    EXPECT_EQ(RunToReport().size(), 1u);
    EXPECT_FALSE(watch.watch((folder / "missing" / "x.dvi").string(), error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

} // namespace

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    wxInitializer toolkit; // a console application: the watch needs no display
    if (!toolkit.IsOk()) return 1;
    return RUN_ALL_TESTS();
}
