// libostrex.so driven by a small host: sources served from memory, terminal text, errors and
// output files collected, pages read from the DVI buffer.
#include "engine/ostrex.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <atomic>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Host {
    std::map<std::string, std::vector<std::string>> sources; // by name, lines
    std::map<std::string, std::string> outputs;
    std::map<std::string, std::vector<int32_t>> versions; // of each output file's opens
    std::string console;
    struct Error {
        std::string file;
        int32_t line, column;
    };
    std::vector<Error> errors;
    std::vector<std::string> opened;
};
Host TheHost;

int InputOpen(TeXFileRecord *record) {
    auto found = TheHost.sources.find(record->name->text);
    if (found == TheHost.sources.end()) return 0;
    TheHost.opened.push_back(record->name->text);
    record->buffer = &found->second;
    record->state = 2;
    record->open = 1;
    record->position = 0;
    return 1;
}

int InputLine(TeXFileRecord *record, char *destination, int32_t size) {
    auto &lines = *static_cast<std::vector<std::string> *>(record->buffer);
    if (record->position >= int32_t(lines.size())) return -1;
    std::string line = lines[size_t(record->position++)] + " ";
    int32_t n = std::min(int32_t(line.size()), size - 1);
    memcpy(destination, line.data(), size_t(n));
    destination[n] = 0;
    return n;
}

const char *InputExists(const char *name) {
    return TheHost.sources.count(name) ? name : nullptr;
}

int OutputOpen(TeXFileRecord *record, int32_t) {
    TheHost.versions[record->name->text].push_back(record->name->version);
    record->state = 2;
    TheHost.outputs[record->name->text].clear();
    return 1;
}

int OutputWrite(TeXFileRecord *record, const char *text, int32_t length) {
    if (record->kind == 's') {
        record->state = 2;
        TheHost.console.append(text, size_t(length));
    } else {
        TheHost.outputs[record->name->text].append(text, size_t(length));
    }
    record->position += length;
    return 1;
}

int OutputSeek(TeXFileRecord *record, int32_t offset) {
    if (record->kind == 's') TheHost.console.resize(size_t(offset));
    record->position = offset;
    return 1;
}

int OutputClose(TeXFileRecord *record, int keep) {
    if (!keep) return 1;
    std::vector<std::string> lines;
    std::string text = TheHost.outputs[record->name->text];
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    TheHost.sources[record->name->text] = lines;
    return 1;
}

int ErrorHook(const char *file, int32_t line, int32_t column) {
    TheHost.errors.push_back({file, line, column});
    return 1;
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

char *Word(const char *text) {
    return const_cast<char *>(text);
}

class Engine : public ::testing::Test {
  protected:
    void SetUp() override {
        TheHost = Host{};
        buffer_ = DVIBUF_Init(1);
        Set_Input_Procs(InputOpen, InputLine);
        Enable_StdIn_Redirection(1);
        Set_InputExists_Proc(InputExists);
        Set_Output_Procs(OutputOpen, OutputWrite);
        Set_OutputSeek_Proc(OutputSeek);
        Set_OutputClose_Proc(OutputClose);
        Enable_StdOut_Redirection(1);
        Set_Error_Hook(ErrorHook);
        folder_ = fs::temp_directory_path() / ("engine-test-" + std::to_string(getpid()));
        fs::create_directories(folder_);
        saved_ = fs::current_path();
        fs::current_path(folder_);
    }
    void TearDown() override {
        fs::current_path(saved_);
        fs::remove_all(folder_);
        unsetenv("OSTREX_REPLAY");
        unsetenv("FORCE_SOURCE_DATE");
        unsetenv("SOURCE_DATE_EPOCH");
    }
    int Start(const char *file, const char *format = "latex") {
        std::string fmt = std::string("-fmt=") + format;
        char *argv[] = {Word("tex.exe"), Word(fmt.c_str()),   Word("-int=scrollmode"),
                        Word("-ipc"),    Word("-srcinfo=14"), Word(file)};
        TeXPauseCondition pause{-1, 0, 0, 0, -1000000};
        return StartTeX(6, argv, &pause);
    }
    int Continue(int32_t page, int32_t returnAfterMs = 0) {
        TeXPauseCondition pause{-1, returnAfterMs, 0, page, -1000000};
        return ContinueTeX(&pause);
    }
    // The buffer's bytes from offset to end, read stretch by stretch.
    std::string Bytes(int32_t offset, int32_t end) {
        std::string bytes;
        while (offset < end) {
            const unsigned char *at = nullptr;
            int32_t n = DVIBUF_Get(buffer_, offset, &at);
            if (n <= 0) break;
            n = std::min(n, end - offset);
            bytes.append(reinterpret_cast<const char *>(at), size_t(n));
            offset += n;
        }
        return bytes;
    }
    DVIBUF *buffer_ = nullptr;
    fs::path folder_, saved_;
};

std::string Document(int pages) {
    std::string text = "\\documentclass{article}\n\\begin{document}\n";
    for (int i = 1; i <= pages; ++i)
        text += "Page " + std::to_string(i) + " text.\n\\newpage\n";
    return text + "\\end{document}\n";
}

TEST_F(Engine, TypesetsServedSourcePageByPage) {
    TheHost.sources["paper.tex"] = Lines(Document(3));
    EXPECT_EQ(Start("paper.tex"), 1);
    EXPECT_EQ(buffer_->complete, 1);
    EXPECT_EQ(buffer_->paused, 1);
    EXPECT_EQ(buffer_->num, 25400000u);
    EXPECT_EQ(buffer_->count0[0], 1);
    int32_t firstEnd = buffer_->bytes;
    EXPECT_EQ(Bytes(firstEnd, firstEnd + 10), ""); // nothing past the last complete page
    EXPECT_EQ(Continue(999), 3);
    EXPECT_EQ(buffer_->paused, 0);
    for (int i = 0; i < 3; ++i) {
        std::string page = Bytes(buffer_->bopOffsets[i], buffer_->bopOffsets[i] + 1);
        EXPECT_EQ(uint8_t(page[0]), 139) << i;
        EXPECT_EQ(buffer_->count0[i], i + 1);
    }
    EXPECT_NE(TheHost.console.find("Output written on paper.dvi (3 pages"), std::string::npos)
        << TheHost.console;
    EXPECT_TRUE(TheHost.outputs.count("paper.aux"));
    EXPECT_FALSE(fs::exists(folder_ / "paper.aux")); // nothing in the user's folder
}

// The compact source specials of a page: ":COLUMN:LINE[:FILE]".
std::vector<std::string> SourceSpecials(const std::string &page) {
    std::vector<std::string> specials;
    for (size_t at = 0; at + 2 < page.size(); ++at) {
        if (uint8_t(page[at]) != 239 || page[at + 2] != ':') continue;
        size_t length = uint8_t(page[at + 1]);
        specials.push_back(page.substr(at + 2, length));
    }
    return specials;
}

TEST_F(Engine, ErrorsReachTheHookWithTheirLines) {
    TheHost.sources["paper.tex"] = Lines("\\documentclass{article}\n\\begin{document}\nSome "
                                         "\\undefinedthing text.\n\\end{document}");
    Start("paper.tex");
    Continue(999);
    ASSERT_EQ(TheHost.errors.size(), 1u) << TheHost.console;
    EXPECT_EQ(TheHost.errors[0].file, "paper.tex");
    EXPECT_EQ(TheHost.errors[0].line, 3);
    EXPECT_EQ(TheHost.errors[0].column, int32_t(strlen("Some \\undefinedthing")));
    EXPECT_NE(TheHost.console.find("Undefined control sequence"), std::string::npos);
}

TEST_F(Engine, PagesNameTheirSourceLines) {
    TheHost.sources["paper.tex"] = Lines(Document(2));
    Start("paper.tex");
    Continue(999);
    ASSERT_EQ(buffer_->complete, 2);
    std::vector<std::string> first =
        SourceSpecials(Bytes(buffer_->bopOffsets[0], buffer_->bopOffsets[1]));
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0], ":0:3:paper.tex");
    std::vector<std::string> second = SourceSpecials(Bytes(buffer_->bopOffsets[1], buffer_->bytes));
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second[0], ":0:5:paper.tex");
}

TEST_F(Engine, PagesNameTheColumnsOfTheirCharacters) {
    // Control words, a ligature and a control symbol: each special names the column of a
    // character that doesn't follow the one before.
    TheHost.sources["paper.tex"] = Lines("\\documentclass{article}\n\\begin{document}\n"
                                         "Some \\textbf{bold} fine 5\\% text.\n\\end{document}\n");
    Start("paper.tex");
    Continue(999);
    ASSERT_EQ(buffer_->complete, 1);
    std::vector<std::string> specials =
        SourceSpecials(Bytes(buffer_->bopOffsets[0], buffer_->bytes));
    std::vector<std::string> expected = {":0:3:paper.tex", ":13:3", ":19:3",
                                         ":21:3",          ":24:3", ":28:3"};
    ASSERT_GE(specials.size(), expected.size());
    specials.resize(expected.size());
    EXPECT_EQ(specials, expected);
}

TEST_F(Engine, ControlSequencesAreProbedInThePreamble) {
    TheHost.sources["paper.tex"] = Lines("\\documentclass{article}\n\\newcommand\\mine{x}\n"
                                         "\\begin{document}\nText.\n\\end{document}");
    Start("paper.tex");
    EXPECT_EQ(CheckTeXCS("\\section", 8), 1);
    EXPECT_EQ(CheckTeXCS("mine", 4), 1);
    EXPECT_EQ(CheckTeXCS("\\nosuchthing", 12), 0);
    EXPECT_EQ(CheckTeXCS("a}b", 3), 0); // not a name: never typeset
}

TEST_F(Engine, InterruptEndsARunawayRun) {
    TheHost.sources["loop.tex"] = Lines("\\def\\a{\\a}\\a");
    std::thread canceller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        SetTeXInterrupt(1);
    });
    auto started = std::chrono::steady_clock::now();
    Start("loop.tex", "tex");
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_EQ(buffer_->paused, 0);
    EXPECT_NE(TheHost.console.find("interrupted"), std::string::npos) << TheHost.console;
}

// A page reaches the buffer once TeX ships out the next, with TeX going on: the second page's
// bytes push the first's end out of TeX's own DVI buffer, and what TeX handed its DVI and
// SyncTeX files is in them at the end of the shipout, short as it is. TeX then never ends.
TEST_F(Engine, APageReachesTheBufferOnceTheNextIsShippedOut) {
    TheHost.sources["ship.tex"] = {"\\shipout\\hbox{A}",
                                   "\\shipout\\hbox{" + std::string(1000, 'x') + "}", "\\end"};
    Start("ship.tex", "tex");
    ASSERT_EQ(Continue(999), 2) << TheHost.console;
    TheHost.sources["ship.tex"][2] = "\\def\\a{\\a}\\a";
    InvalidatePages("ship.tex", 1);
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        for (int ms = 0; ms < 20000 && !done; ms += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done) SetTeXInterrupt(1);
    });
    int complete = Continue(0);
    done = true;
    watchdog.join();
    EXPECT_EQ(complete, 1);
    EXPECT_EQ(buffer_->paused, 1);
    EXPECT_EQ(TheHost.console.find("interrupted"), std::string::npos) << TheHost.console;
    InvalidatePages("ship.tex", 1); // ends the endless run
}

// A call with a time limit returns once it is up, TeX running on; the calls after it take the
// run on to the page.
TEST_F(Engine, ACallWithATimeLimitReturnsWithTeXRunningOn) {
    TheHost.sources["spin.tex"] = {"\\shipout\\hbox{A}", "", "\\shipout\\hbox{B}", "\\end"};
    Start("spin.tex", "tex");
    ASSERT_EQ(Continue(999), 2) << TheHost.console;
    // Some millions of steps of TeX before the second page: longer than a call may take.
    TheHost.sources["spin.tex"][1] =
        "\\loop\\advance\\count255 1 \\ifnum\\count255<3000000 \\repeat";
    InvalidatePages("spin.tex", 2);
    ASSERT_EQ(buffer_->complete, 1);
    int calls = 0;
    while (buffer_->complete < 2 && buffer_->paused && calls < 100000) {
        Continue(1, 5);
        ++calls;
    }
    EXPECT_GT(calls, 1);
    EXPECT_EQ(buffer_->complete, 2) << TheHost.console;
    EXPECT_EQ(TheHost.console.find("interrupted"), std::string::npos) << TheHost.console;
    std::string second = Bytes(buffer_->bopOffsets[1], buffer_->bytes);
    EXPECT_NE(second.find('B'), std::string::npos);
}

TEST_F(Engine, AnEditDropsThePagesItInvalidatesAndTheyComeBack) {
    // TeX takes the time it writes into the DVI preamble from here: the second run is two
    // minutes later, which keeps no page from being kept.
    setenv("FORCE_SOURCE_DATE", "1", 1);
    setenv("SOURCE_DATE_EPOCH", "0", 1);
    TheHost.sources["paper.tex"] = Lines(Document(3));
    Start("paper.tex");
    Continue(999);
    ASSERT_EQ(buffer_->complete, 3);
    buffer_->takenIn = 3;
    std::string before = Bytes(0, buffer_->bytes);
    TheHost.sources["paper.tex"][6] = "Page 3 changed.";
    setenv("SOURCE_DATE_EPOCH", "120", 1);
    EXPECT_EQ(InvalidatePages("paper.tex", 7), 1);
    EXPECT_EQ(buffer_->complete, 2); // line 7 is on the third page
    EXPECT_EQ(buffer_->paused, 1);
    EXPECT_EQ(Continue(999), 3);
    EXPECT_EQ(buffer_->takenIn, 3); // the pages kept are unchanged
    int32_t first = buffer_->bopOffsets[0], third = buffer_->bopOffsets[2];
    EXPECT_NE(Bytes(0, first), before.substr(0, size_t(first))); // 00:00 against 00:02
    EXPECT_EQ(Bytes(first, third), before.substr(size_t(first), size_t(third - first)));
    EXPECT_NE(Bytes(0, buffer_->bytes), before);

    // An edit before \begin{document} drops every page; a changed page 1 starts over.
    TheHost.sources["paper.tex"][0] = "\\documentclass[twocolumn]{article}";
    InvalidatePages("paper.tex", 1);
    EXPECT_EQ(buffer_->complete, 0);
    EXPECT_EQ(Continue(0), 1);
    EXPECT_EQ(buffer_->takenIn, 3); // nothing shown was kept: no start-over needed
    TheHost.sources["paper.tex"][2] = "Page 1 is new.";
    InvalidatePages("paper.tex", 3);
    EXPECT_EQ(buffer_->complete, 0);
    Continue(0);
    EXPECT_EQ(buffer_->complete, 1);
}

// An edit that makes TeX give up (an argument never closed: the file ends inside it, an
// emergency stop) keeps every page of the last good run, marked out of date, and names the
// main file's last line, where TeX stopped reading; the next good edit shows its own pages.
TEST_F(Engine, AFatalErrorKeepsTheLastGoodPagesOutOfDate) {
    TheHost.sources["paper.tex"] = Lines(Document(3));
    Start("paper.tex");
    Continue(999);
    ASSERT_EQ(buffer_->complete, 3);
    buffer_->takenIn = 3;
    std::string before = Bytes(0, buffer_->bytes);
    EXPECT_EQ(buffer_->outOfDate, 0);
    TheHost.sources["paper.tex"][6] = "\\long\\def\\x#1{}\\x{never closed";
    InvalidatePages("paper.tex", 7);
    Continue(999);
    EXPECT_NE(TheHost.console.find("Emergency stop"), std::string::npos) << TheHost.console;
    EXPECT_EQ(buffer_->complete, 3);
    EXPECT_EQ(buffer_->outOfDate, 1);
    EXPECT_EQ(buffer_->paused, 0);
    EXPECT_EQ(buffer_->takenIn, 3);
    EXPECT_EQ(Bytes(0, buffer_->bytes), before);
    ASSERT_FALSE(TheHost.errors.empty()) << TheHost.console;
    EXPECT_EQ(TheHost.errors.back().file, "paper.tex");
    // The host serves each line with its line end, the empty last one too.
    EXPECT_EQ(TheHost.errors.back().line, int32_t(TheHost.sources["paper.tex"].size()));

    TheHost.sources["paper.tex"][6] = "Page 3 mended.";
    InvalidatePages("paper.tex", 7);
    Continue(999);
    EXPECT_EQ(buffer_->complete, 3);
    EXPECT_EQ(buffer_->outOfDate, 0);
    EXPECT_NE(Bytes(0, buffer_->bytes), before);
}

// After the first edit a run is started ahead: it reads the main file up to the line where
// that edit began and waits there for the next edit's sources. The runs it makes give the
// pages, errors and console of a run started afresh on the same sources, whether the next edit
// is on that line, after it or before it (which TeX has read: a run from the top then).
TEST_F(Engine, RunsAfterEditsMakeWhatAFreshRunMakes) {
    TheHost.sources["paper.tex"] = Lines(Document(3));
    Start("paper.tex");
    Continue(999);
    const struct {
        int32_t line;
        const char *text;
    } edits[] = {{3, "Edit 0."}, {3, "Edit 1."}, {5, "Edit 2."},
                 {3, "Edit 3."}, {7, "Edit 4."}, {3, "Edit 5 \\undefinedcs."}};
    std::string firstPage;
    for (const auto &edit : edits) {
        TheHost.sources["paper.tex"][size_t(edit.line - 1)] = edit.text;
        TheHost.errors.clear();
        TheHost.console.clear();
        EXPECT_EQ(InvalidatePages("paper.tex", edit.line), 1);
        EXPECT_EQ(Continue(999), 3) << edit.text;
        std::string page = Bytes(buffer_->bopOffsets[0], buffer_->bopOffsets[1]);
        EXPECT_EQ(page != firstPage, edit.line == 3) << edit.text;
        firstPage = page;
    }
    // The pages, without the preamble's time of day.
    std::string edited = Bytes(buffer_->bopOffsets[0], buffer_->bytes), console = TheHost.console;
    ASSERT_EQ(TheHost.errors.size(), 1u) << console;
    EXPECT_EQ(TheHost.errors[0].line, 3);
    EXPECT_EQ(TheHost.errors[0].column, int32_t(strlen("Edit 5 \\undefinedcs")));
    EXPECT_NE(console.find("./paper.tex:3: Undefined control sequence."), std::string::npos)
        << console;
    EXPECT_NE(console.find("Output written on paper.dvi (3 pages"), std::string::npos) << console;
    TheHost.errors.clear();
    Start("paper.tex");
    Continue(999);
    EXPECT_EQ(Bytes(buffer_->bopOffsets[0], buffer_->bytes), edited);
    ASSERT_EQ(TheHost.errors.size(), 1u);
    EXPECT_EQ(TheHost.errors[0].column, int32_t(strlen("Edit 5 \\undefinedcs")));
}

// Opening a document without references shows its first page once TeX made it (and enough of
// the next to push it out), without waiting for the rest: here a loop that never ends.
TEST_F(Engine, OpeningADocumentWithoutReferencesStopsAtItsFirstPage) {
    std::string second;
    for (int i = 0; i < 100; ++i)
        second += "Two words. ";
    TheHost.sources["open.tex"] = Lines("\\documentclass{article}\n\\begin{document}\nOne.\n"
                                        "\\newpage\n" +
                                        second + "\n\\newpage\n\\def\\a{\\a}\\a\n");
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        for (int ms = 0; ms < 8000 && !done; ms += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done) SetTeXInterrupt(1);
    });
    EXPECT_EQ(Start("open.tex"), 1);
    done = true;
    watchdog.join();
    EXPECT_EQ(buffer_->paused, 1);
    EXPECT_EQ(TheHost.console.find("interrupted"), std::string::npos) << TheHost.console;
    InvalidatePages("open.tex", 1); // ends the endless run
}

// A run whose log asks for another is followed by it, which reads the first one's .aux; a log
// that asks every time gets two runs more, no further.
TEST_F(Engine, ARunWhoseLogAsksForAnotherIsFollowedByIt) {
    TheHost.sources["refs.tex"] =
        Lines("\\documentclass{article}\n\\begin{document}\n\\section{One}\\label{one}\n"
              "See section \\ref{one} on page \\pageref{one}.\n\\end{document}");
    Start("refs.tex");
    Continue(999);
    EXPECT_EQ(TheHost.console.find("undefined references"), std::string::npos) << TheHost.console;
    EXPECT_NE(std::find(TheHost.opened.begin(), TheHost.opened.end(), "refs.aux"),
              TheHost.opened.end());
    // The first run writes version 0 of the file, later ones version 1.
    EXPECT_EQ(TheHost.versions["refs.aux"], (std::vector<int32_t>{0, 1}));

    TheHost.sources["always.tex"] = Lines("\\documentclass{article}\n\\begin{document}\nText.\n"
                                          "\\typeout{Rerun to get it right}\n\\end{document}");
    Start("always.tex");
    Continue(999);
    EXPECT_EQ(TheHost.versions["always.aux"].size(), 3u);
    EXPECT_NE(TheHost.console.find("Rerun to get it right"), std::string::npos);
}

// A document whose preamble reads a served file; the first run dumps the preamble, and the
// runs after it start from the format it made until the preamble or that file changes, or a
// file it looked for appears.
TEST_F(Engine, RunsFromAPrecompiledPreambleMakeTheSamePages) {
    setenv("XDG_CACHE_HOME", (folder_ / "cache").c_str(), 1);
    TheHost.sources["macros.tex"] = {"\\newcommand\\word{macro}"};
    TheHost.sources["paper.tex"] =
        Lines("\\documentclass{article}\\pagestyle{headings}\n\\input{macros}\n"
              "\\newcommand\\other{more}\\InputIfFileExists{settings.cfg}{}{}"
              "\\begin{document}\\section{One}\n\\word{} "
              "\\other.\n\\newpage Two \\undefinedthing.\n\\end{document}");
    std::vector<std::string> original = TheHost.sources["paper.tex"];
    // Typesets from the top; the pages, the error's line, whether the class was read.
    auto typeset = [&](std::string *pages) {
        TheHost.console.clear();
        TheHost.errors.clear();
        TheHost.outputs.clear();
        Start("paper.tex");
        EXPECT_EQ(Continue(999), 2) << TheHost.console;
        *pages = Bytes(buffer_->bopOffsets[0], buffer_->bytes);
        EXPECT_EQ(TheHost.errors.size(), 1u) << TheHost.console;
        EXPECT_EQ(TheHost.errors.empty() ? 0 : TheHost.errors[0].line, 5);
        EXPECT_FALSE(TheHost.outputs.count("paper.tex")); // the host's text stays its own
        return TheHost.console.find("article.cls") == std::string::npos;
    };
    std::string plain, pages;
    ASSERT_FALSE(typeset(&plain)); // the first run reads the preamble
    bool precompiled = false;
    for (int tries = 0; tries < 50 && !precompiled; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        precompiled = typeset(&pages);
    }
    ASSERT_TRUE(precompiled) << TheHost.console;
    EXPECT_EQ(pages, plain);
    EXPECT_EQ(TheHost.sources["paper.tex"], original);
    EXPECT_EQ(SourceSpecials(pages), SourceSpecials(plain));

    // A file the preamble looked for and didn't find, once it is there beside the document.
    std::ofstream(folder_ / "settings.cfg") << "\\renewcommand\\word{found}\n";
    EXPECT_FALSE(typeset(&pages));
    EXPECT_NE(pages, plain);
    fs::remove(folder_ / "settings.cfg");

    // A changed file that the preamble read, or a changed preamble, is read again.
    TheHost.sources["macros.tex"] = {"\\newcommand\\word{changed}"};
    EXPECT_FALSE(typeset(&pages));
    EXPECT_NE(pages, plain);
    std::string changed = pages;
    TheHost.sources["paper.tex"][0] = "\\documentclass{article}";
    EXPECT_FALSE(typeset(&pages));
    EXPECT_NE(pages, changed); // page numbers below, no headings
    unsetenv("XDG_CACHE_HOME");
}

// A "\\begin{document}" in a comment of the preamble ends neither the probe's preamble nor the
// precompiled one.
TEST_F(Engine, ACommentedBeginDocumentLeavesThePreambleWhole) {
    setenv("XDG_CACHE_HOME", (folder_ / "cache").c_str(), 1);
    TheHost.sources["paper.tex"] =
        Lines("\\documentclass{article}\n%\\begin{document}\n\\newcommand\\late{late}\n"
              "\\begin{document}\nThe \\late{} word.\n\\end{document}");
    auto typeset = [&](std::string *pages) {
        TheHost.console.clear();
        Start("paper.tex");
        EXPECT_EQ(Continue(999), 1) << TheHost.console;
        *pages = Bytes(buffer_->bopOffsets[0], buffer_->bytes);
        return TheHost.console.find("article.cls") == std::string::npos;
    };
    std::string plain, pages;
    ASSERT_FALSE(typeset(&plain));
    EXPECT_EQ(CheckTeXCS("late", 4), 1);
    bool precompiled = false;
    for (int tries = 0; tries < 50 && !precompiled; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        precompiled = typeset(&pages);
    }
    ASSERT_TRUE(precompiled) << TheHost.console;
    EXPECT_EQ(pages, plain);
    unsetenv("XDG_CACHE_HOME");
}

// A preamble that writes a file, or warns, is read by every run: each run writes the file and
// shows the warning.
TEST_F(Engine, PreamblesThatWriteOrWarnAreNotPrecompiled) {
    setenv("XDG_CACHE_HOME", (folder_ / "cache").c_str(), 1);
    TheHost.sources["paper.tex"] =
        Lines("\\documentclass{article}\n\\newwrite\\notes\\immediate\\openout\\notes=notes.txt\n"
              "\\immediate\\write\\notes{a note}\n\\begin{document}\nText.\n\\end{document}");
    TheHost.sources["warns.tex"] =
        Lines("\\documentclass{article}\n\\PackageWarning{mine}{beware}\n\\begin{document}\n"
              "Text.\n\\end{document}");
    for (int run = 0; run < 6; ++run) {
        TheHost.outputs.clear();
        TheHost.console.clear();
        Start("paper.tex");
        EXPECT_EQ(Continue(999), 1);
        EXPECT_EQ(TheHost.outputs["notes.txt"], "a note\n") << run;
        Start("warns.tex");
        EXPECT_EQ(Continue(999), 1);
        EXPECT_NE(TheHost.console.find("Package mine Warning: beware"), std::string::npos) << run;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    unsetenv("XDG_CACHE_HOME");
}

// TeX's page bytes of a DVI file, from each bop to the next (the postamble), without the back
// pointers.
std::vector<std::string> FilePages(const std::string &dvi) {
    auto word = [&](size_t at) {
        return int32_t(uint32_t(uint8_t(dvi[at])) << 24 | uint32_t(uint8_t(dvi[at + 1])) << 16 |
                       uint32_t(uint8_t(dvi[at + 2])) << 8 | uint8_t(dvi[at + 3]));
    };
    size_t post = dvi.size() - 5;
    while (uint8_t(dvi[post]) == 223)
        --post;
    size_t postamble = size_t(word(post - 4));
    std::vector<std::string> pages;
    size_t end = postamble;
    for (int32_t bop = word(postamble + 1); bop >= 0; bop = word(size_t(bop) + 41)) {
        pages.insert(pages.begin(),
                     dvi.substr(size_t(bop), 41) + dvi.substr(size_t(bop) + 45, end - bop - 45));
        end = size_t(bop);
    }
    return pages;
}

TEST_F(Engine, ReplayedPagesReadAcrossChunkEnds) {
    std::string text = "\\documentclass{article}\n\\begin{document}\n";
    for (int i = 0; i < 900; ++i)
        text += "Words and more words make a paragraph of some length, number " +
                std::to_string(i) + ".\n\n";
    text += "\\end{document}\n";
    std::ofstream(folder_ / "long.tex") << text;
    platform::ProcessOutput output;
    ASSERT_EQ(
        platform::run_process({"latex", "-interaction=batchmode", "long.tex"}, nullptr, &output),
        0);
    std::ifstream file(folder_ / "long.dvi", std::ios::binary);
    std::string dvi((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GT(dvi.size(), 70000u); // more than one chunk
    std::vector<std::string> pages = FilePages(dvi);
    setenv("OSTREX_REPLAY", (folder_ / "long.dvi").c_str(), 1);
    TheHost.sources["long.tex"] = Lines("unused");
    Start("long.tex");
    EXPECT_EQ(buffer_->complete, 1);
    Continue(999);
    ASSERT_EQ(buffer_->complete, int32_t(pages.size()));
    for (size_t i = 0; i < pages.size(); ++i) {
        int32_t bop = buffer_->bopOffsets[i];
        int32_t end = i + 1 < pages.size() ? buffer_->bopOffsets[i + 1] : buffer_->bytes;
        std::string page = Bytes(bop, end);
        EXPECT_EQ(page.substr(0, 41) + page.substr(45), pages[i]) << i;
        int32_t back = i ? buffer_->bopOffsets[i - 1] : -1;
        std::string pointer = Bytes(bop + 41, bop + 45);
        ASSERT_EQ(pointer.size(), 4u);
        EXPECT_EQ(int32_t(uint32_t(uint8_t(pointer[0])) << 24 |
                          uint32_t(uint8_t(pointer[1])) << 16 | uint32_t(uint8_t(pointer[2])) << 8 |
                          uint8_t(pointer[3])),
                  back);
    }
    const unsigned char *at;
    EXPECT_EQ(DVIBUF_Get(buffer_, buffer_->bytes, &at), 0);
}

} // namespace
