// The TeX font pool against TeX Live's tftopl and vftovp, the walk over every TFM file of the
// tree, and damaged TFM and VF files made from real ones.
#include "tests/fonts/tex_font_test.h"

#include <map>
#include <regex>
#include <set>

namespace {

using fonttest::LogCapture;
using fonttest::ReadFile;
using fonttest::TexFont;
using fonttest::WriteFile;

// The pool's 16.16 width of a TFM width fix_word: a character that exists is never 0.
int32_t PoolWidth(int32_t fix_word) {
    // A fix_word has 20 fraction bits and a pool width 16, so the shift drops four: 1 << 19, a
    // half, becomes 1 << 15. A positive fix_word below 16 shifts to 0 and is raised to 1 by the
    // next line, because 0 in the pool means that there is no character.
    int32_t width = fix_word >> 4;
    return width ? width : 1;
}

// What tftopl or vftovp prints of a font (sizes as fix_words).
struct PropertyList {
    uint32_t checksum = 0;
    int32_t design = 0;
    // A code that is in the map with width 0 is a character of zero width; a code that is not in
    // the map is no character. The tests rely on this difference.
    std::map<int32_t, int32_t> widths;                              // code -> width
    std::map<int32_t, std::pair<std::string, int32_t>> local_fonts; // number -> name, scale
};

// Works line by line. code and font name the list that is open, at most one of them being 0 or
// more, and an indented property is credited to that one. The patterns for indented lines ask for
// exactly three spaces, so only direct members of a CHARACTER or MAPFONT list match.
PropertyList ParsePropertyList(const std::string &text) {
    static const std::regex checksum(R"(^\(CHECKSUM O ([0-7]+)\))");
    static const std::regex design(R"(^\(DESIGNSIZE R (\S+)\))");
    static const std::regex character(R"(^\(CHARACTER O ([0-7]+))");
    static const std::regex width(R"(^   \(CHARWD R (\S+)\))");
    static const std::regex mapfont(R"(^\(MAPFONT D (\d+))");
    static const std::regex fontname(R"(^   \(FONTNAME (\S+)\))");
    static const std::regex fontat(R"(^   \(FONTAT R (\S+)\))");
    PropertyList list;
    std::istringstream lines(text);
    std::string line;
    // -1 means that no list of that kind is open. Font number 0 and code 0 are both valid, so 0
    // could not serve.
    int32_t code = -1, font = -1;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, m, checksum)) {
            list.checksum = uint32_t(std::stoul(m[1], nullptr, 8));
        } else if (std::regex_search(line, m, design)) {
            list.design = FixWord(m[1]);
        } else if (std::regex_search(line, m, character)) {
            code = std::stoi(m[1], nullptr, 8);
            font = -1;
            // The entry is made here and not at the CHARWD line, so the character counts as
            // present even if no width follows.
            list.widths[code] = 0;
        } else if (std::regex_search(line, m, mapfont)) {
            font = std::stoi(m[1]);
            code = -1;
        } else if (code >= 0 && std::regex_search(line, m, width)) {
            list.widths[code] = FixWord(m[1]);
        } else if (font >= 0 && std::regex_search(line, m, fontname)) {
            list.local_fonts[font].first = m[1];
        } else if (font >= 0 && std::regex_search(line, m, fontat)) {
            list.local_fonts[font].second = FixWord(m[1]);
        } else if (!line.empty() && line[0] == '(') {
            // Another property at the left margin ends the open list. Indented lines and closing
            // parentheses fall through and leave the state alone.
            code = font = -1;
        }
    }
    return list;
}

struct KnownFont {
    const char *name;
    // Chooses the tool in Oracle, and whether the pool's record must have local fonts and packets.
    bool is_virtual;
};

// Text fonts, the math families, Latin Modern, and two virtual fonts over 8r fonts.
const KnownFont kKnownFonts[] = {
    {"cmr10", false},  {"cmbx12", false},   {"cmmi10", false}, {"cmsy10", false},
    {"cmex10", false}, {"ec-lmr10", false}, {"ptmr7t", true},  {"pplr7t", true},
};

// The EXPECT checks here do not stop the test, since a function that returns a value cannot use
// ASSERT. The caller has to check that the list has widths before it trusts the comparison.
PropertyList Oracle(const KnownFont &font) {
    std::string tfm = TexFont(std::string(font.name) + ".tfm");
    EXPECT_FALSE(tfm.empty()) << font.name;
    if (!font.is_virtual)
        return ParsePropertyList(fonttest::Output("tftopl -charcode-format=octal " + tfm));
    std::string vf = TexFont(std::string(font.name) + ".vf");
    return ParsePropertyList(fonttest::Output("vftovp -charcode-format=octal " + vf + " " + tfm));
}

class FontPoolTest : public ::testing::Test {
  protected:
    void SetUp() override { FontPool_Create(); }
    // gtest builds a new fixture object for each test, so messages captured in one test are not
    // counted in another.
    LogCapture log;
};

TEST_F(FontPoolTest, MetricsAgreeWithTeXLive) {
    if (!fonttest::Have("tftopl") || !fonttest::Have("vftovp"))
        GTEST_SKIP() << "tftopl or vftovp missing";
    for (const KnownFont &known : kKnownFonts) {
        SCOPED_TRACE(known.name);
        PropertyList expected = Oracle(known);
        // Without this stop, a tool that printed nothing usable would show up as a mismatch at
        // each character instead of one clear failure.
        ASSERT_FALSE(expected.widths.empty());
        const TeXFontRecord *font = FontPool_Get(known.name);
        EXPECT_EQ(font->checksum, expected.checksum);
        // The same change of units as for widths: a design size of 10 points is 10 << 20 in the
        // file and 10 << 16 in the pool.
        EXPECT_EQ(font->designSize, expected.design / 16);
        EXPECT_EQ(font->localFonts != nullptr, known.is_virtual);
        // All codes are visited, not just those the tool lists, so a width the pool holds for a
        // character that does not exist is found too.
        for (int32_t code = 0; code < kFontCodes; ++code) {
            auto found = expected.widths.find(code);
            int32_t width = found == expected.widths.end() ? 0 : PoolWidth(found->second);
            EXPECT_EQ(font->widths[code], width) << "code " << code;
            // fixWords keeps the file's value unshifted, so a character of zero width has 0 here
            // while widths has 1. Only widths can tell whether a character exists.
            EXPECT_EQ(font->fixWords[code], found == expected.widths.end() ? 0 : found->second)
                << "code " << code;
            // width is at least 1 in size for any character that exists, even one of zero width,
            // so it also tells which codes must have a packet.
            if (known.is_virtual) {
                EXPECT_EQ(font->packets[code] != nullptr, width != 0) << code;
            }
        }
        if (!known.is_virtual) continue;
        // Every slot is checked, because a local font number that the VF file does not define must
        // leave its slot with a null font.
        for (int32_t n = 0; n < kVfLocalFontCount; ++n) {
            auto found = expected.local_fonts.find(n);
            const VfLocalFont &local = font->localFonts[n];
            if (found == expected.local_fonts.end()) {
                EXPECT_EQ(local.font, nullptr) << n;
                continue;
            }
            ASSERT_NE(local.font, nullptr) << n;
            EXPECT_STREQ(local.font->name, found->second.first.c_str());
            EXPECT_EQ(local.scale, found->second.second / 16);
            // FallbackWidths is one shared table, so comparing pointers shows whether the local
            // font got metrics of its own.
            EXPECT_NE(local.font->widths, FallbackWidths) << local.font->name;
        }
    }
    EXPECT_FALSE(log.contains("ERROR")) << log.all();
}

// The probe prints the pool's values in units of 2^-20 of the design size, and the widths
// exactly as the file gives them.
TEST_F(FontPoolTest, ProbePrintsWhatThePoolHolds) {
    if (!fonttest::Have("vftovp")) GTEST_SKIP() << "vftovp missing";
    PropertyList expected = Oracle({"ptmr7t", true});
    std::ostringstream text;
    char line[80];
    // Dividing by 16 and multiplying again clears the low four bits, which the 16.16 value in the
    // pool has lost: a fix_word of 35 is expected as 32.
    snprintf(line, sizeof line, "ptmr7t checksum=%08X design=%d virtual=1\n", expected.checksum,
             expected.design / 16 * 16);
    text << line;
    // std::map runs in ascending key order, so the expected text lists local fonts by number and
    // then characters by code. The probe has to print them in the same order, as the whole text is
    // compared.
    for (const auto &[n, local] : expected.local_fonts)
        text << "local " << n << ' ' << local.first << ' ' << local.second / 16 * 16 << '\n';
    // Widths are not rounded like the sizes above.
    for (const auto &[code, width] : expected.widths)
        text << code << ' ' << width << '\n';
    EXPECT_EQ(fonttest::Output(TEXFONT_PROBE_PATH " ptmr7t 2>/dev/null"), text.str());

    int status = 0;
    // Standard error is joined to the output here, because the message is looked for in it; the
    // call above discards it so that log lines do not disturb the exact comparison.
    std::string missing = fonttest::Output(TEXFONT_PROBE_PATH " nosuchfont 2>&1", &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(missing.find("I can't find metric information (TFM,VF) for font: nosuchfont"),
              std::string::npos)
        << missing;
}

TEST_F(FontPoolTest, ANameIsLoadedOnceAndKeepsItsRecord) {
    TeXFontRecord *first = FontPool_Get("cmtt10");
    EXPECT_EQ(FontPool_Get("cmtt10"), first);
    EXPECT_EQ(log.count("Loading TFM file: "), 1) << log.all();
    EXPECT_STREQ(first->name, "cmtt10");
    // Compares the pointers and not the text: both fields must refer to the same string.
    EXPECT_EQ(first->reserved_name, first->name);
    EXPECT_EQ(first->localFonts, nullptr);
    EXPECT_EQ(first->packets, nullptr);

    // a font that nothing finds gets the fallback widths once, and is not searched again
    TeXFontRecord *missing = FontPool_Get("nosuchfont");
    EXPECT_EQ(missing->widths, FallbackWidths);
    for (int32_t code = 0; code < kFontCodes; ++code)
        ASSERT_EQ(missing->widths[code], kFallbackWidth);
    // The first request has logged its failure. After clearing, an empty log shows that the second
    // one neither searches nor complains again.
    log.clear();
    FontPool_Get("nosuchfont");
    EXPECT_EQ(log.all(), "");
}

TEST_F(FontPoolTest, AFullPoolGivesItsFirstRecord) {
    std::vector<std::string> names;
    // 7919 is prime, so unless the pool size is a multiple of it the remainders run through 0 to
    // kFontPoolSize - 1 once each in a mixed order. That gives exactly as many different names as
    // there are records, with font1000 coming first at i = 0.
    for (int i = 0; i < kFontPoolSize; ++i)
        names.push_back("font" + std::to_string(1000 + (i * 7919) % kFontPoolSize));
    for (const std::string &name : names)
        EXPECT_STREQ(FontPool_Find(name.c_str())->name, name.c_str());
    // Filling the last free record is not an error; only the next new name is.
    EXPECT_FALSE(log.contains("overfull"));
    // font1000 was entered first and also sorts before the other names. The two extra names lie on
    // either side of it in sorted order, and both must get this record.
    TeXFontRecord *first = FontPool_Find("font1000");
    EXPECT_EQ(FontPool_Find("zzz"), first);
    EXPECT_EQ(FontPool_Find("aaa"), first);
    EXPECT_TRUE(log.contains("IPS ERROR: Application Font mapping Pool overfull on: zzz"));
    // the names stayed apart while the table was shifted
    for (const std::string &name : names)
        ASSERT_STREQ(FontPool_Find(name.c_str())->name, name.c_str());
}

// Every TFM file of the TeX Live trees loads without an error.
TEST_F(FontPoolTest, EveryTfmOfTheTreeLoads) {
    std::string trees = fonttest::Output("kpsewhich -var-value TEXMFDBS");
    std::set<std::string> files;
    for (const std::string &tree :
         {std::string("/usr/share/texlive/texmf-dist"), std::string("/usr/share/texmf"),
          std::string("/var/lib/texmf")}) {
        // A tree is walked only if kpsewhich names it, so folders that TeX Live does not search
        // are left out.
        if (trees.find(tree) == std::string::npos) continue;
        std::error_code error;
        std::filesystem::path fonts = tree + "/fonts/tfm";
        if (!std::filesystem::is_directory(fonts)) continue;
        // With an error_code, the constructor and increment do not throw. A folder that cannot be
        // read turns the iterator into the end iterator and the walk stops there; the count below
        // catches a walk that stopped too soon.
        for (auto it = std::filesystem::recursive_directory_iterator(
                 fonts, std::filesystem::directory_options::follow_directory_symlink, error);
             it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->path().extension() == ".tfm") {
                // The set holds resolved paths, so a file reached through several symbolic links
                // is loaded and counted once.
                files.insert(std::filesystem::weakly_canonical(it->path()).string());
            }
        }
    }
    ASSERT_GT(files.size(), 1000u);
    // One record serves all files. The widths of each successful load belong to this loop, which
    // frees them and clears the pointer before the next file.
    TeXFontRecord record = {};
    int loaded = 0;
    for (const std::string &path : files) {
        log.clear();
        if (Load_TFM(&record, path.c_str())) {
            loaded++;
            xfree(record.widths, "TFM widths");
            record.widths = nullptr;
        }
        EXPECT_FALSE(log.contains("ERROR")) << log.all();
    }
    EXPECT_EQ(loaded, int(files.size()));
    printf("TFM files loaded: %d\n", loaded);
}

// TFM files made from cmr10.tfm.
class DamagedTfmTest : public FontPoolTest {
  protected:
    void SetUp() override {
        FontPoolTest::SetUp();
        base_ = ReadFile(TexFont("cmr10.tfm"));
        ASSERT_GT(base_.size(), 24u);
    }
    // Reads the 16-bit big-endian length number i: 0 is the file length in words, 1 the header
    // length, 2 the first code and 3 the last. The casts keep bytes of 0x80 and above from
    // becoming negative.
    int32_t length(int i) const { return (uint8_t(base_[2 * i]) << 8) | uint8_t(base_[2 * i + 1]); }
    // Offset of the width table.
    size_t widths_at() const { return 24 + 4 * size_t(length(1) + length(3) - length(2) + 1); }
    std::string base_;
};

TEST_F(DamagedTfmTest, DamagedFilesFailWithTheirMessage) {
    struct Case {
        const char *what;
        std::string bytes;
        const char *message;
    };
    const char *kMismatch = "ERROR: Mismatch sum of lengths in TFM-file: ";
    std::string lf = base_, truncated = base_.substr(0, base_.size() / 2), ec = base_, bc = base_,
                width = base_;
    // One word too many in the file length, with all the other lengths unchanged.
    PutBigEndian(&lf, 0, length(0) + 1, 2);
    PutBigEndian(&ec, 6, 300, 2); // the sum still adds up
    // The file length grows by as much as the last code did, so the sum check passes and only the
    // range of the codes is wrong.
    PutBigEndian(&ec, 0, length(0) + 300 - length(3), 2);
    // The first code is set to the last plus 2, which makes the number of characters -1. The file
    // length then drops by the old count and one more to match: for codes 0 to 127 the first
    // becomes 129 and the file length falls by 128 + 1.
    PutBigEndian(&bc, 4, length(3) + 2, 2);
    PutBigEndian(&bc, 0, length(0) - (length(3) - length(2) + 1) - 1, 2);
    // Overwrites entry 0 of the width table. With a header of 18 words and codes 0 to 127 it lies
    // at 24 + 4 * (18 + 128) = 608.
    PutBigEndian(&width, widths_at(), 5, 4);
    const Case cases[] = {
        {"lengths that do not add up", lf, kMismatch},
        {"a file shorter than its lengths", truncated, kMismatch},
        {"codes beyond 255", ec, kMismatch},
        {"bc above ec + 1", bc, kMismatch},
        {"only part of the lengths", base_.substr(0, 10), kMismatch},
        {"an empty file", "", kMismatch},
        {"a first width other than 0", width,
         "ERROR: Bad .tfm file, not null length in first width entry"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = FixturePath("damaged/case.tfm");
        WriteFile(path, c.bytes);
        TeXFontRecord record = {};
        log.clear();
        EXPECT_EQ(Load_TFM(&record, path.c_str()), 0);
        // A failed load must leave no table behind, since the caller has nothing to free after a
        // 0.
        EXPECT_EQ(record.widths, nullptr);
        EXPECT_TRUE(log.contains(c.message + path)) << log.all();
    }
    TeXFontRecord record = {};
    EXPECT_EQ(Load_TFM(&record, FixturePath("damaged/none.tfm").c_str()), 0);
    EXPECT_TRUE(log.contains("ERROR: Can't open TFM file: "));
}

// The file is written by SearchedFixtures before any test runs. Both messages are expected: the
// load reports the damage, and the pool then reports that it has no metrics for the name.
TEST_F(DamagedTfmTest, ADamagedFontGetsTheFallbackWidths) {
    TeXFontRecord *font = FontPool_Get("damagedtfm");
    EXPECT_EQ(font->widths, FallbackWidths);
    EXPECT_TRUE(log.contains("ERROR: Bad .tfm file"));
    EXPECT_TRUE(
        log.contains("ERROR: I can't find metric information (TFM,VF) for font: damagedtfm"));
}

TEST_F(DamagedTfmTest, ZeroWidthsAndMissingCharacters) {
    std::string bytes = base_;
    size_t char_info = 24 + 4 * size_t(length(1));
    int bc = length(2);
    // The first byte of a character's four-byte entry is its index into the width table.
    int index_a = uint8_t(bytes[char_info + 4 * ('A' - bc)]);
    // Zeroing the table entry, not the character's own entry, changes every character that shares
    // the index.
    PutBigEndian(&bytes, widths_at() + 4 * size_t(index_a), 0, 4); // 'A' and its width mates
    PutBigEndian(&bytes, char_info + 4 * ('B' - bc), 0, 4);        // 'B' is no character
    std::string path = FixturePath("edges/zerowidth.tfm");
    WriteFile(path, bytes);
    TeXFontRecord record = {}, real = {};
    ASSERT_EQ(Load_TFM(&record, path.c_str()), 1);
    ASSERT_EQ(Load_TFM(&real, TexFont("cmr10.tfm").c_str()), 1);
    for (int code = 0; code < kFontCodes; ++code) {
        // Taken from the changed bytes, so 'B' has index 0 here, and so does a code outside the
        // file's range.
        int index =
            code >= bc && code <= length(3) ? uint8_t(bytes[char_info + 4 * (code - bc)]) : 0;
        // 'B' comes first because it no longer exists and must give 0. Characters that share the
        // zeroed width still exist and give 1, and the rest keep the widths of the real file.
        int32_t expected = code == 'B' ? 0 : index == index_a ? 1 : real.widths[code];
        EXPECT_EQ(record.widths[code], expected) << code;
    }
    EXPECT_EQ(record.checksum, real.checksum);
    EXPECT_EQ(record.designSize, 10 << 16);
}

// VF files put together byte by byte.
class VfBuilder {
  public:
    explicit VfBuilder(const std::string &comment = "test") {
        bytes_ = "\xF7\xCA" + BigEndian(int64_t(comment.size()), 1) + comment +
                 BigEndian(0x12345678, 4) + BigEndian(10 << 20, 4);
    }
    // The command byte carries the size of the number: 243 for one byte up to 246 for four. The
    // default scale 1 << 20 is 1.0 as a fix_word, and the '\0' is the length of an empty directory
    // name. Definitions must be added before the first character.
    VfBuilder &font(int32_t number, const std::string &name, int32_t scale = 1 << 20,
                    int number_bytes = 1) {
        bytes_ += char(242 + number_bytes) + BigEndian(number, number_bytes) + BigEndian(0, 4) +
                  BigEndian(scale, 4) + BigEndian(10 << 20, 4) + '\0' +
                  BigEndian(int64_t(name.size()), 1) + name;
        return *this;
    }
    VfBuilder &character(int32_t code, int32_t width, const std::string &dvi) {
        // In the short form the first byte is the packet length itself, so it must stay below 242,
        // the command that starts the long form. The code then has one byte and the width three.
        // Code 300, or a packet of 300 bytes, therefore takes the long form with four bytes for
        // each field.
        if (code >= 0 && code < 256 && dvi.size() < 242 && width >= 0 && width < (1 << 24)) {
            bytes_ += BigEndian(int64_t(dvi.size()), 1) + BigEndian(code, 1) + BigEndian(width, 3);
        } else {
            bytes_ += "\xF2" + BigEndian(int64_t(dvi.size()), 4) + BigEndian(code, 4) +
                      BigEndian(width, 4);
        }
        bytes_ += dvi;
        return *this;
    }
    VfBuilder &raw(const std::string &bytes) {
        bytes_ += bytes;
        return *this;
    }
    // The postamble byte is added to a copy, so the builder can still be extended or give its
    // unfinished bytes afterwards.
    std::string end() const { return bytes_ + "\xF8"; }
    std::string unfinished() const { return bytes_; }

  private:
    std::string bytes_;
};

const std::string kSetA = "\x80\x41"; // set1 'A'

// True when the record holds none of its tables, the state a failed load must leave it in.
bool Released(const TeXFontRecord &record) {
    return !record.widths && !record.localFonts && !record.packets && !record.unicodeWidths &&
           !record.unicodePackets;
}

TEST_F(FontPoolTest, DamagedVirtualFontsFailWithTheirMessage) {
    struct Case {
        const char *what;
        std::string bytes;
        const char *reason;
    };
    VfBuilder good;
    good.font(0, "cmr10").character('A', 1 << 19, kSetA);
    // All three start from the same valid font, so each differs from a good file in one place
    // only: the first byte, the id byte, or the command after the last packet.
    std::string pre = good.end(), id = good.end(), after = good.unfinished() + "\xFA";
    pre[0] = 0;
    id[1] = 0;
    const Case cases[] = {
        {"no pre", pre, "expected pre"},
        {"a wrong id", id, "wrong id byte"},
        {"font number 128", VfBuilder().font(128, "cmr10").end(), "Font number out of range"},
        {"a negative font number", VfBuilder().font(-1, "cmr10", 1 << 20, 4).end(),
         "Font number out of range"},
        {"a name of 32 bytes", VfBuilder().font(0, std::string(32, 'x')).end(),
         "! Too long font name"},
        {"no characters", VfBuilder().font(0, "cmr10").end(), "unexpected command in preamble"},
        {"no postamble", good.unfinished(), "missing postamble"},
        {"another command after a packet", after, "missing postamble"},
        {"a negative packet length",
         VfBuilder().raw("\xF2" + BigEndian(-5, 4) + BigEndian(65, 4) + BigEndian(0, 4)).end(),
         "negative length packet"},
        {"a packet past the end",
         VfBuilder()
             .raw("\xF2" + BigEndian(1000, 4) + BigEndian(65, 4) + BigEndian(0, 4) + "ab")
             .end(),
         "missing postamble"},
        {"a packet over 65535 bytes",
         VfBuilder().character(65, 0, std::string(70000, '\x8A')).end(),
         "packet longer than 65535 bytes"},
        {"a code above 65535", VfBuilder().character(70000, 0, kSetA).end(),
         "character code out of range"},
        {"a negative code", VfBuilder().character(-2, 0, kSetA).end(),
         "character code out of range"},
        {"a name past the end",
         VfBuilder()
             .raw("\xF3" + std::string("\0", 1) + BigEndian(0, 12) + std::string("\0\x10", 2) +
                  "cm")
             .unfinished(),
         "missing postamble"},
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = FixturePath("damaged/case" + std::to_string(i++) + ".vf");
        WriteFile(path, c.bytes);
        // i has already been raised by the line with the path, so case0.vf goes with damagedvf1.
        // Each case gets a pool record of its own.
        TeXFontRecord *record = FontPool_Find(("damagedvf" + std::to_string(i)).c_str());
        log.clear();
        EXPECT_EQ(Load_VF(record, path.c_str()), 0);
        EXPECT_TRUE(Released(*record));
        EXPECT_TRUE(log.contains(std::string("ERROR in VF file: ") + c.reason)) << log.all();
    }
    // a real virtual font cut anywhere fails without reading past its end
    std::string real = ReadFile(TexFont("ptmr7t.vf"));
    ASSERT_GT(real.size(), 100u);
    for (size_t cut :
         {size_t(1), size_t(2), size_t(20), size_t(60), real.size() / 2, real.size() - 1}) {
        std::string path = FixturePath("damaged/cut.vf");
        WriteFile(path, real.substr(0, cut));
        // The same name gives the same record for every cut, so a load that failed must also leave
        // the record fit for the next one.
        TeXFontRecord *record = FontPool_Find("cutvf");
        log.clear();
        EXPECT_EQ(Load_VF(record, path.c_str()), 0) << cut;
        EXPECT_TRUE(Released(*record)) << cut;
        EXPECT_TRUE(log.contains("ERROR in VF file: ")) << cut;
    }
}

TEST_F(FontPoolTest, CodesAbove255GoToTheUnicodePages) {
    std::string long_packet(300, '\x8A'); // nops
    std::string path = FixturePath("edges/unicode.vf");
    WriteFile(path, VfBuilder()
                        .font(0, "cmr10")
                        .character(65, 1 << 19, kSetA)
                        .character(300, 3 << 18, long_packet)
                        .character(301, 0, kSetA)
                        .end());
    // Find gives a record without loading anything, so that the file can be passed to Load_VF
    // directly.
    TeXFontRecord *font = FontPool_Find("unicodevf");
    ASSERT_EQ(Load_VF(font, path.c_str()), 1) << log.all();
    // Two characters lie above 255, but the message may come only once per font.
    EXPECT_EQ(log.count("Unicode font " + path), 1) << log.all();
    ASSERT_NE(font->unicodeWidths, nullptr);
    ASSERT_NE(font->unicodePackets, nullptr);
    // Page 0 is the ordinary table itself and not a copy, so codes below 256 read the same either
    // way.
    EXPECT_EQ(font->unicodeWidths[0], font->widths);
    EXPECT_EQ(font->unicodePackets[0], font->packets);
    EXPECT_EQ(font->widths[65], 1 << 15);
    // Code 300 must not be folded onto 44 in the ordinary table. It belongs to page 1 at index 44,
    // as 300 = 256 + 44.
    EXPECT_EQ(font->widths[300 % 256], 0);
    EXPECT_EQ(font->unicodeWidths[1][44], 3 << 14);
    EXPECT_EQ(font->unicodeWidths[1][45], 1);
    EXPECT_EQ(font->unicodeWidths[2], nullptr);
    VfPacket packet = font->unicodePackets[1][44];
    ASSERT_NE(packet, nullptr);
    // A stored packet starts with its length in two big-endian bytes, so 300 bytes of commands
    // take 302. The length is needed because the commands have no end mark.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(packet), 302), BigEndian(300, 2) + long_packet);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(font->packets[65]), 4), BigEndian(2, 2) + kSetA);
    EXPECT_EQ(font->localFonts[0].scale, 1 << 16);
    EXPECT_STREQ(font->localFonts[0].font->name, "cmr10");
}

// Virtual fonts whose local fonts lead back to them, found through the search.
TEST_F(FontPoolTest, LocalFontsThatLeadBackAreLoadedOnce) {
    TeXFontRecord *self = FontPool_Get("selfvf");
    ASSERT_NE(self->localFonts, nullptr) << log.all();
    // The local font must be the very record being loaded. A second record or a fresh load for the
    // same name would lead into endless nesting.
    EXPECT_EQ(self->localFonts[0].font, self);
    TeXFontRecord *a = FontPool_Get("cyclea");
    // Find and not Get: loading cyclea must already have loaded cycleb as its local font, which
    // the check for its local fonts confirms.
    TeXFontRecord *b = FontPool_Find("cycleb");
    ASSERT_NE(a->localFonts, nullptr);
    ASSERT_NE(b->localFonts, nullptr);
    EXPECT_EQ(a->localFonts[0].font, b);
    EXPECT_EQ(b->localFonts[3].font, a);
    EXPECT_FALSE(log.contains("ERROR")) << log.all();

    // a chain of virtual fonts deeper than the nesting bound stops with an error
    log.clear();
    // The bound is met far down the chain, and the font at its head must still load with its local
    // fonts.
    EXPECT_NE(FontPool_Get("chainvf0")->localFonts, nullptr);
    EXPECT_TRUE(log.contains("ERROR in VF file: virtual fonts nested too deeply")) << log.all();
}

// The fonts that the searches find are written before the first search: the search keeps
// what it has seen of a folder.
class SearchedFixtures : public ::testing::Environment {
  public:
    void SetUp() override {
        std::string tfm = ReadFile(TexFont("cmr10.tfm"));
        ASSERT_GT(tfm.size(), 24u);
        // The width table is located as in DamagedTfmTest::widths_at, written out again because
        // the environment has no fixture to ask.
        size_t lh = (uint8_t(tfm[2]) << 8) | uint8_t(tfm[3]);
        size_t chars = ((uint8_t(tfm[6]) << 8) | uint8_t(tfm[7])) -
                       ((uint8_t(tfm[4]) << 8) | uint8_t(tfm[5])) + 1;
        PutBigEndian(&tfm, 24 + 4 * (lh + chars), 5, 4); // a first width other than 0
        WriteFile(FixturePath("damaged/damagedtfm.tfm"), tfm);
        WriteFile(FixturePath("cycle/selfvf.vf"),
                  VfBuilder().font(0, "selfvf").character(65, 1 << 19, kSetA).end());
        WriteFile(FixturePath("cycle/cyclea.vf"),
                  VfBuilder().font(0, "cycleb").character(65, 1 << 19, kSetA).end());
        WriteFile(FixturePath("cycle/cycleb.vf"),
                  VfBuilder().font(3, "cyclea").character(66, 1 << 19, kSetA).end());
        for (int i = 0; i < kChainLength; ++i) {
            VfBuilder vf;
            // The last font of the chain has no local font, so only the depth can stop the loading
            // and not a missing file.
            if (i + 1 < kChainLength) vf.font(0, "chainvf" + std::to_string(i + 1));
            WriteFile(FixturePath("chain/chainvf" + std::to_string(i) + ".vf"),
                      vf.character(65, 1 << 19, kSetA).end());
        }
    }
    static constexpr int kChainLength = 40; // beyond the bound on nested virtual fonts
};

// Registered while static objects are set up, before gtest starts, so that SetUp runs ahead of the
// first test. gtest takes ownership of the object; the pointer is kept only to give the call a
// place to run.
[[maybe_unused]] ::testing::Environment *const kSearchedFixtures =
    ::testing::AddGlobalTestEnvironment(new SearchedFixtures);

} // namespace
