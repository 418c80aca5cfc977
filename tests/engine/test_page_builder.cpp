// The page builder on TeX Live's latex: after an edit, the pages it takes from the build of the
// run before are the bytes a build from nothing makes, however TeX's files arrive.
#include "engine/tex_output_readers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace ostrex;

struct Typeset {
    std::string text, dvi, synctex;
};

std::string ReadAll(const fs::path &path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

Typeset Latex(const fs::path &folder, const std::string &text) {
    { std::ofstream(folder / "doc.tex", std::ios::binary) << text; }
    std::string command = "cd '" + folder.string() +
                          "' && latex -synctex=-1 -interaction=batchmode doc.tex >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return {text, ReadAll(folder / "doc.dvi"), ReadAll(folder / "doc.synctex")};
}

std::string_view LineOf(const std::string &text, int32_t line) {
    size_t begin = 0;
    for (int32_t at = 1; at < line && begin != std::string::npos; ++at)
        begin = text.find('\n', begin) == std::string::npos ? std::string::npos
                                                            : text.find('\n', begin) + 1;
    if (line <= 0 || begin == std::string::npos) return {};
    size_t end = text.find('\n', begin);
    return std::string_view(text).substr(begin, end == std::string::npos ? end : end - begin);
}

// One run's SyncTeX reader and page builder, fed its files chunk bytes at a time (with
// syncFirst the SyncTeX file whole first, so that pages are read with their DVI bytes in part).
struct Build {
    SyncTeXReader sync;
    std::unique_ptr<PageBuilder> pages;
    std::string text;
    bool isMain(int32_t tag) const {
        auto input = sync.inputs().find(tag);
        return input != sync.inputs().end() && input->second.find("doc.tex") != std::string::npos;
    }
    Build(const Typeset &run, size_t chunk, bool syncFirst, const std::shared_ptr<Build> &before)
        : text(run.text) {
        pages = std::make_unique<PageBuilder>(
            [this](int32_t tag) { return isMain(tag) ? std::string("doc.tex") : std::string(); },
            [this](int32_t tag) { return isMain(tag) ? &text : nullptr; });
        if (before)
            pages->takeFrom({before, before->pages.get(), &before->sync.sheets(),
                             [this, old = before.get()](int32_t tag, int32_t line) {
                                 if (isMain(tag) != old->isMain(tag)) return false;
                                 return !isMain(tag) ||
                                        LineOf(text, line) == LineOf(old->text, line);
                             }});
        std::string problem;
        if (syncFirst) sync.feed(run.synctex.data(), run.synctex.size());
        for (size_t at = 0; at < std::max(run.dvi.size(), run.synctex.size()); at += chunk) {
            if (!syncFirst && at < run.synctex.size())
                sync.feed(run.synctex.data() + at, std::min(chunk, run.synctex.size() - at));
            if (at < run.dvi.size())
                pages->feed(reinterpret_cast<const unsigned char *>(run.dvi.data()) + at,
                            std::min(chunk, run.dvi.size() - at));
            EXPECT_TRUE(pages->build(&sync.sheets(), false, &problem)) << problem;
        }
        EXPECT_TRUE(pages->build(&sync.sheets(), true, &problem)) << problem;
    }
    std::string bytes() const { return pages->store().copy(0, pages->store().size()); }
};

TEST(PageBuilder, PagesTakenFromTheRunBeforeAreWhatABuildFromNothingMakes) {
    fs::path folder = fs::temp_directory_path() / ("page-builder-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::string paragraph;
    for (int i = 0; i < 90; ++i)
        paragraph += "The quick brown fox jumps over the lazy dog " + std::to_string(i) + ". ";
    // Each paragraph is one source line that goes on from one page to the next.
    auto document = [&](const std::string &first, const std::string &last) {
        return "\\documentclass{article}\n\\begin{document}\n" + first + "\n\n" + paragraph +
               "\n\n" + paragraph + "\n\\newpage\n" + last + "\n\\end{document}\n";
    };
    const std::string versions[] = {
        document("First.", "Last page."),
        document("First.", "Last page, edited."), // the pages before the last one repeat
        document("Frist.", "Last page, edited."), // the same breaks, another first line
        document("First, edited a lot longer.", "Last page, edited."), // the breaks move
    };
    std::vector<Typeset> runs;
    for (const std::string &text : versions)
        runs.push_back(Latex(folder, text));
    const struct {
        size_t chunk;
        bool syncFirst;
    } feeds[] = {{size_t(1) << 30, false}, {4096, false}, {509, false}, {509, true}};
    for (const auto &[chunk, syncFirst] : feeds) {
        auto before = std::make_shared<Build>(runs[0], chunk, syncFirst, nullptr);
        for (size_t i = 1; i < runs.size(); ++i) {
            auto taking = std::make_shared<Build>(runs[i], chunk, syncFirst, before);
            Build fresh(runs[i], chunk, false, nullptr);
            ASSERT_GE(fresh.pages->pages().size(), 3u);
            EXPECT_EQ(taking->pages->pages().size(), fresh.pages->pages().size());
            EXPECT_TRUE(taking->bytes() == fresh.bytes())
                << "version " << i << ", chunk " << chunk << (syncFirst ? ", SyncTeX first" : "");
            taking->pages->takeFrom({}); // no chain of runs
            before = taking;
        }
    }
    fs::remove_all(folder);
}

} // namespace
