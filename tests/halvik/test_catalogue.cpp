// The catalogue of a tree of its own (the user profile of the test's APPDATA points TEXMF
// and TEXDIR there): the documents of Halvik.ini with their keyword files, then the word
// index's documents.
#include "programs/halvik/model.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace {

TEST(Catalogue, HoldsTheSettingsDocumentsAndIndexDocuments) {
    LogCapture log;
    ASSERT_EQ(Halvik_Init(), 1);
    EXPECT_TRUE(log.contains("Private INI file: ")) << log.all();
    EXPECT_EQ(Halvik_Settings().root, "/r/oot");
    EXPECT_TRUE(Halvik_Settings().ini_file.find('\\') == std::string::npos);
    ASSERT_TRUE(WordIndex_IsOpen()) << log.all();
    Collect_Documents();
    const std::vector<DocumentRecord> &records = Catalogue();
    std::vector<std::string> titles;
    for (const DocumentRecord &record : records)
        titles.push_back(record.title);
    // Empty and missing files are left out without a word; a title that differs in case only
    // is the same document.
    EXPECT_EQ(titles, (std::vector<std::string>{"Manuals>Alpha", "Manuals>Beta", "latex>a>a.pdf",
                                                "b.pdf"}));
    EXPECT_FALSE(log.contains("ERROR")) << log.all();
    EXPECT_EQ(records[0].search_flag, 2);
    EXPECT_NE(records[0].keyword_file.find("alpha.ddf"), std::string::npos);
    // A keyword file without keys is not used.
    EXPECT_TRUE(records[1].keyword_file.empty());
    EXPECT_EQ(records[2].path, "latex/a/a.pdf");
    KeywordEntry *alpha = Keyword_Find("\\ALPHA");
    ASSERT_NE(alpha, nullptr);
    EXPECT_STREQ(alpha->targets->destination, "second");
    EXPECT_EQ(alpha->targets->document, 0);
    EXPECT_EQ(Document_Add("MANUALS>ALPHA", "x", "y", "eng"), 0);
    EXPECT_EQ(Catalogue().size(), 4u);
    Halvik_Reset();
}

} // namespace
