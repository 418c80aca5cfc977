// Keyword files: keys decoded, destinations split and listed newest first, key lists read
// whole, texts too long refused; the pool's limits.
#include "programs/halvik/model.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

class KeywordTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = (std::filesystem::temp_directory_path() /
                 ("halvik-keys-" + std::to_string(getpid()) + ".ddf"))
                    .string();
    }
    void TearDown() override {
        Halvik_Reset();
        std::filesystem::remove(path_);
    }
    void Load(const std::string &keywords) {
        std::ofstream(path_) << "[Keywords]\n" << keywords;
        Load_Keys(path_.c_str(), 7);
    }
    static std::vector<std::string> Destinations(const std::string &keyword) {
        std::vector<std::string> list;
        if (KeywordEntry *entry = Keyword_Find(keyword))
            for (KeywordTarget *target = entry->targets; target; target = target->next)
                list.push_back(target->destination);
        return list;
    }

    std::string path_;
    LogCapture log_;
};

using List = std::vector<std::string>;

TEST_F(KeywordTest, KeysAreDecodedAndDestinationsListedNewestFirst) {
    Load("a#3Db=x\nend#4=\n.QOR.Help=\nsplit=a#b\ntrail=a#\nZeta=z\nalpha=1\nALPHA=2\n"
         "#3d#4Fz=q\n");
    EXPECT_EQ(Destinations("a=b"), List{"x"});
    EXPECT_EQ(Destinations(std::string("end\x04")), List{"end#4"});
    EXPECT_EQ(Destinations(".qor.help"), List{".QOR.Help"});
    EXPECT_EQ(Destinations("split"), (List{"b", "a"}));
    EXPECT_EQ(Destinations("trail"), (List{"", "a"}));
    EXPECT_EQ(Destinations("=Oz"), List{"q"});
    // The first of two keys that differ in case only is the one the profile keeps.
    EXPECT_EQ(Destinations("Alpha"), List{"1"});
    std::vector<std::string> order;
    for (KeywordEntry *entry = Keyword_First(); entry->keyword; entry = entry->next)
        order.push_back(entry->keyword);
    EXPECT_TRUE(
        std::is_sorted(order.begin(), order.end(), [](const std::string &a, const std::string &b) {
            return strcasecmp(a.c_str(), b.c_str()) < 0;
        }));
    EXPECT_EQ(Keyword_Find("split")->targets->document, 7);
}

TEST_F(KeywordTest, LongKeyListsAreReadWholeAndLongTextsRefused) {
    std::string keys;
    for (int i = 0; i < 3000; ++i)
        keys += "keyword-number-" + std::to_string(i) + "=d\n";
    keys += std::string(64, 'k') + "=d\n" + "long=" + std::string(128, 'v') + "\n";
    Load(keys);
    EXPECT_EQ(Destinations("keyword-number-0"), List{"d"});
    EXPECT_EQ(Destinations("keyword-number-2999"), List{"d"});
    EXPECT_TRUE(Destinations(std::string(64, 'k')).empty());
    EXPECT_TRUE(Destinations("long").empty());
    EXPECT_EQ(log_.count("ERROR: Unusable keyword in file: "), 2);
}

TEST_F(KeywordTest, PoolRefusesBadSizesAndStopsAtItsChunkLimit) {
    for (auto [count, size] : {std::pair{0, 1}, {64001, 1}, {1, -1}, {65536, 65536}}) {
        log_.clear();
        EXPECT_EQ(ChunkPool_Alloc(count, size), nullptr);
        EXPECT_TRUE(log_.contains("PS ERROR: VM Range check in allocation ")) << count;
    }
    EXPECT_TRUE(log_.contains(" 65536 x 65536 = 4294967296"));
    for (int i = 0; i < 256; ++i)
        ASSERT_NE(ChunkPool_Alloc(64000, 1), nullptr);
    EXPECT_EQ(ChunkPool_Alloc(1, 1), nullptr);
    EXPECT_TRUE(log_.contains("PS ERROR: VM Memory allocation out VM chunk limit"));
}

} // namespace
