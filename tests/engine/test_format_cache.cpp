// The inflated copies of format files: made once, reused while the source is unchanged, made
// anew when it changes, and never left half-written.
#include "engine/format_cache.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void Write(const fs::path &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void WriteGzip(const fs::path &path, const std::string &bytes) {
    gzFile out = gzopen(path.c_str(), "wb");
    ASSERT_TRUE(out);
    gzwrite(out, bytes.data(), unsigned(bytes.size()));
    gzclose(out);
}

class FormatCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("format-cache-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "texmf");
        source = root / "texmf" / "latex.fmt";
        cache = root / "cache";
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root, source, cache;
};

TEST_F(FormatCacheTest, InflatesOnceAndAgainWhenTheSourceChanges) {
    std::string format(300000, 'f');
    WriteGzip(source, format);
    std::string copy = ostrex::InflatedFormat(source, cache);
    ASSERT_EQ(copy, (cache / "latex.fmt").string());
    EXPECT_EQ(Read(copy), format);

    Write(copy, "kept"); // while the source is unchanged the copy is used as it is
    EXPECT_EQ(ostrex::InflatedFormat(source, cache), copy);
    EXPECT_EQ(Read(copy), "kept");

    WriteGzip(source, "a newer format");
    EXPECT_EQ(ostrex::InflatedFormat(source, cache), copy);
    EXPECT_EQ(Read(copy), "a newer format");
}

TEST_F(FormatCacheTest, GivesNoCopyOfWhatIsNoGzipStream) {
    Write(source, "an uncompressed format loads as it is");
    EXPECT_EQ(ostrex::InflatedFormat(source, cache), "");
    EXPECT_EQ(ostrex::InflatedFormat(root / "missing.fmt", cache), "");

    WriteGzip(source, std::string(100000, 'x'));
    std::string whole = Read(source);
    Write(source, whole.substr(0, whole.size() / 2)); // a cut stream
    EXPECT_EQ(ostrex::InflatedFormat(source, cache), "");
    for (const auto &entry : fs::directory_iterator(cache))
        ADD_FAILURE() << "left behind: " << entry.path();
}

} // namespace
