// The word index: what the writer stores the reader finds, in both page forms; damaged headers
// are refused, damaged blocks lose only their bad locations; the word list's order and prefix
// search.
#include "programs/halvik/model.h"
#include "programs/halvik/word_index_writer.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using Locations = std::vector<std::string>;
using namespace std::string_literals;

class WordIndexTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = (std::filesystem::temp_directory_path() /
                 ("halvik-index-" + std::to_string(getpid()) + ".Index"))
                    .string();
        source_.documents = {"latex/one/one.pdf", "latex/two/two.pdf"};
        source_.words["\\section"] = {{1, {1, 3}}, {2, {2}}};
        source_.words["{itemize}"] = {{2, {5}}};
        source_.words["two"] = {{2, {1}}};
    }
    void TearDown() override {
        WordIndex_Close();
        std::filesystem::remove(path_);
    }
    void Write(const std::string &bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
    bool Open(const std::string &bytes) {
        Write(bytes);
        return WordIndex_Open(path_.c_str()) == 1;
    }
    Locations Lookup(const std::string &word) {
        Locations locations;
        if (uint32_t offset = WordIndex_Find(word)) WordIndex_References(offset, word, &locations);
        return locations;
    }
    // The offset of a word's reference block in bytes.
    static size_t BlockOf(const std::string &bytes, const std::string &word) {
        const size_t record = bytes.find(word + std::string(1, '\0'));
        size_t offset = 0;
        for (int i = 0; i < 4; ++i)
            offset = offset << 8 | static_cast<unsigned char>(bytes[record + word.size() + i]);
        return offset;
    }

    std::string path_;
    WordIndexSource source_;
    LogCapture log_;
};

TEST_F(WordIndexTest, FindsTheLocationsInBothPageForms) {
    for (PageForm form : {PageForm::kShortest, PageForm::kWide}) {
        ASSERT_TRUE(Open(WordIndex_Build(source_, form)));
        EXPECT_EQ(WordIndex_DocumentCount(), 2);
        EXPECT_EQ(Lookup("\\section"),
                  (Locations{"latex/one/one.pdf#page=1 3 ", "latex/two/two.pdf#page=2 "}));
        EXPECT_EQ(Lookup("{itemize}"), Locations{"latex/two/two.pdf#page=5 "});
        // Case-sensitive, and lengths outside the index or without a table are absent.
        for (const char *absent : {"\\Section", "\\sectio", "x", "\\averyveryverylongword"})
            EXPECT_EQ(WordIndex_Find(absent), 0u) << absent;
    }
}

TEST_F(WordIndexTest, PageListStopsAtItsCapWithTheLastNumberWhole) {
    for (int page = 1000; page < 1400; ++page)
        source_.words["\\section"][1].insert(page);
    ASSERT_TRUE(Open(WordIndex_Build(source_)));
    const std::string first = Lookup("\\section")[0];
    const std::string pages = first.substr(first.find('=') + 1);
    EXPECT_GE(pages.size() + first.find('=') + 1, kMaxPageListLength);
    EXPECT_LT(first.size(), kMaxPageListLength + 6);
    EXPECT_EQ(first.back(), ' ');
    EXPECT_EQ(first.substr(first.size() - 6), " 1034 ") << first;
}

TEST_F(WordIndexTest, LabelInOtherCaseIsAcceptedAndAMismatchLogged) {
    std::string bytes = WordIndex_Build(source_);
    const size_t label = BlockOf(bytes, "two") + 4;
    bytes[label] = 'T';
    ASSERT_TRUE(Open(bytes));
    EXPECT_EQ(Lookup("two"), Locations{"latex/two/two.pdf#page=1 "});
    bytes[label + 1] = 'x';
    ASSERT_TRUE(Open(bytes));
    EXPECT_TRUE(Lookup("two").empty());
    EXPECT_TRUE(log_.contains("ERROR: Mismatched References label: Txo"));
}

TEST_F(WordIndexTest, DamagedHeadersAreRefused) {
    const std::string good = WordIndex_Build(source_);
    const size_t tables = 4, documents = tables + size_t(good[3] - good[2] + 2) * 4;
    struct Case {
        const char *name;
        std::string bytes;
        const char *error;
    };
    auto with = [&](size_t at, std::string patch) {
        std::string bytes = good;
        bytes.replace(at, patch.size(), patch);
        return bytes;
    };
    const Case cases[] = {
        {"signature", with(0, "XW"), "ERROR: Invalid signature of Word Index file "},
        {"empty", "", "ERROR: Invalid signature of Word Index file "},
        {"cut header", good.substr(0, documents + 1), "ERROR: Invalid Word Index file: "},
        {"shortest above longest", with(2, "\x7f"), "ERROR: Invalid Word Index file: "},
        {"5000 documents", with(documents, "\x13\x88"), "ERROR: Invalid Word Index file: "},
        {"table past the end", with(tables + 4, "\x7f\0\0\0"s), "ERROR: Invalid Word Index file: "},
        {"tables out of order", with(tables + 4, "\0\0\0\x01"s),
         "ERROR: Invalid Word Index file: "},
        {"name past the end", with(documents + 2 + 3, "\xff\xff\xff"),
         "ERROR: Invalid Word Index file: "},
    };
    for (const Case &c : cases) {
        log_.clear();
        EXPECT_FALSE(Open(c.bytes)) << c.name;
        EXPECT_TRUE(log_.contains(c.error + path_)) << c.name << "\n" << log_.all();
        EXPECT_FALSE(WordIndex_IsOpen());
        EXPECT_EQ(WordIndex_Find("two"), 0u);
    }
    EXPECT_FALSE(WordIndex_Open((path_ + ".missing").c_str()));
    EXPECT_TRUE(log_.contains("ERROR: Can't open Word Index file: "));
}

TEST_F(WordIndexTest, BadDocumentNumbersAndCutBlocksLoseOnlyTheirLocations) {
    for (PageForm form : {PageForm::kShortest, PageForm::kWide}) {
        std::string bytes = WordIndex_Build(source_, form);
        // \section's first document becomes 99 (16-bit: 0x8063; 32-bit: 0x0063 per item).
        const size_t payload = BlockOf(bytes, "\\section") + 4 + 8;
        bytes[payload] = form == PageForm::kShortest ? '\x80' : '\0';
        bytes[payload + 1] = 99;
        if (form == PageForm::kWide) bytes[payload + 5] = 99;
        ASSERT_TRUE(Open(bytes));
        log_.clear();
        EXPECT_EQ(Lookup("\\section"), Locations{"latex/two/two.pdf#page=2 "});
        EXPECT_TRUE(log_.contains("WARNING: ")) << log_.all();
        // The last block reaches past a cut end.
        ASSERT_TRUE(Open(bytes.substr(0, bytes.size() - 1)));
        log_.clear();
        EXPECT_TRUE(Lookup("{itemize}").empty());
        EXPECT_TRUE(log_.contains("WARNING: Word index block past the end for {itemize}"));
        EXPECT_EQ(Lookup("two"), Locations{"latex/two/two.pdf#page=1 "});
    }
}

TEST_F(WordIndexTest, WordListOrderCountsAndPrefixes) {
    source_.words = {{"\\section", {{1, {1}}}}, {"{itemize}", {{1, {1}}}}, {"\\Alpha", {{1, {1}}}},
                     {"beta", {{1, {1}}}},      {"\\x@y", {{1, {1}}}},     {"Section", {{1, {1}}}},
                     {"section", {{1, {1}}}},   {"\\begin", {{1, {1}}}},   {"{begin}", {{1, {1}}}}};
    ASSERT_TRUE(Open(WordIndex_Build(source_)));
    WordList list;
    ASSERT_TRUE(WordIndex_ReadWords(&list));
    std::vector<std::string> words(list.words.begin(), list.words.end());
    EXPECT_EQ(words, (std::vector<std::string>{"\\Alpha", "\\begin", "{begin}", "beta", "{itemize}",
                                               "Section", "section", "\\section"}));
    EXPECT_EQ(list.tex_commands, 3);
    EXPECT_EQ(list.latex_environments, 2);
    EXPECT_TRUE(log_.contains("WARNING: Skipped index word: \\x@y"));
    struct Case {
        const char *text;
        bool exact;
        const char *found;
    };
    for (const Case &c : {Case{"sec", false, "Section"}, Case{"section", true, "section"},
                          Case{"\\sec", false, "\\section"}, Case{"{", false, "{begin}"},
                          Case{"begin", false, "\\begin"}, Case{"item", true, "{itemize}"},
                          Case{"zzz", false, nullptr}, Case{"\\Alphabet", false, nullptr}}) {
        const int n = WordList_FindPrefix(list, c.text, c.exact);
        EXPECT_EQ(n < 0 ? std::string("none") : words[n], c.found ? c.found : "none") << c.text;
    }
}

TEST_F(WordIndexTest, WordListOfAnIndexWithOnlyAtWordsIsEmpty) {
    source_.words = {{"\\a@b", {{1, {1}}}}, {"{c@}", {{1, {1}}}}};
    ASSERT_TRUE(Open(WordIndex_Build(source_)));
    WordList list;
    ASSERT_TRUE(WordIndex_ReadWords(&list));
    EXPECT_TRUE(list.words.empty());
    EXPECT_EQ(list.tex_commands + list.latex_environments, 0);
}

} // namespace
