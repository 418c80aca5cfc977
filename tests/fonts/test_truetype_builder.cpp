// The TrueType builder: table growth, the directory's search fields and padding, the
// checksums of the written file, the name, gasp and control value tables.
#include "font_test.h"
#include "fontformats/big_endian.h"
#include "fonts/truetype.h"
#include "tansyl/tansyl.h"
#include "tests/support/interpreter_test.h"

#include <unistd.h>

namespace {

// Builds small TrueType files and checks them in memory and as written bytes. A test makes a
// TTFFile, fills tables through the TTF_ and MakeTTF_ calls, then reads the table bodies, or the
// string that Write brings back through a temporary file. U16 and U32 read that string big-endian
// without a bounds check, so a test asserts the size before it indexes. Trace flags, the OTF
// switch and the pool of control values live in the global MakeTTF, which the fixture replaces
// before and after a test.
uint32_t U16(const std::string &bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 8 | uint8_t(bytes[at + 1]);
}
// The high half comes first: the bytes 00 01 00 00 give 0x00010000. The caller must keep at + 3
// inside the string.
uint32_t U32(const std::string &bytes, size_t at) {
    return U16(bytes, at) << 16 | U16(bytes, at + 2);
}

class TrueTypeBuilderTest : public InterpreterTest {
  protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        // Assigning a whole new state clears Trace, OTF and CvtValues together, so a test may
        // change them without putting them back.
        MakeTTF = MakeTTFState();
    }
    void TearDown() override {
        MakeTTF = MakeTTFState();
        InterpreterTest::TearDown();
    }
    // The file MakeTTF_Write makes of the font.
    std::string Write(TTFFile *file, int *result = nullptr) {
        // The process id keeps test processes that run side by side from writing the same file.
        std::string path = "/tmp/test-ttf-builder-" + std::to_string(getpid()) + ".ttf";
        int32_t slot;
        // EXPECT and not ASSERT, because a function that returns a value cannot use gtest's fatal
        // checks. False means that no PostScript error was raised.
        EXPECT_FALSE(PS_file(path.c_str(), "w", &slot));
        int written = MakeTTF_Write(file, slot);
        if (result) *result = written;
        // The slot is closed before the file is read back by name, so that bytes still buffered
        // reach it.
        EXPECT_FALSE(PS_closefile(slot));
        std::string bytes = fonttest::ReadFile(path);
        unlink(path.c_str());
        return bytes;
    }
    static HeadValues Head() { return {0x00010000, 3, 1000, 0, 0, 500, 700, 0, 3, 2, 1}; }
};

// The capacities follow from the steps: 1024 + 4096 = 5120 holds 5000 bytes, 1024 + 8 * 4096 =
// 33792 is still short of 40000, and one step of 32768 then gives 66560.
TEST_F(TrueTypeBuilderTest, TablesGrowByStepsAndTheGrowthIsTraced) {
    std::unique_ptr<TTFFile> file = TTF_NewFile();
    // Set before the table is made, since the "Adding table" message is logged at that moment.
    MakeTTF.Trace = kTraceTables;
    TTFTable *glyf = TTF_SlotTable(file.get(), kTTFGlyf, "glyf");
    ASSERT_NE(glyf, nullptr);
    EXPECT_TRUE(log.contains("MakeTTF: Adding table glyf"));
    EXPECT_EQ(glyf->capacity, 1024u);
    for (int i = 0; i < 5000; i++)
        TTF_PutByte(glyf, i & 0xFF);
    // 1024 grows by 4096 once; 5000 bytes fit in 5120.
    EXPECT_EQ(glyf->capacity, 5120u);
    EXPECT_EQ(log.count("MakeTTF: Reallocate table `glyf' to 1024"), 1) << log.all();
    // Counted without a table name, so a reallocation of some other table would show too.
    EXPECT_EQ(log.count("Reallocate"), 1);
    for (int i = 5000; i < 40000; i++)
        TTF_PutByte(glyf, i & 0xFF);
    // 4096 steps up to 33792, then 32768 steps.
    EXPECT_EQ(glyf->capacity, 33792u + 32768u);
    EXPECT_EQ(glyf->length, 40000u);
    EXPECT_EQ(glyf->body[39999], uint8_t(39999 & 0xFF));
    // Asking again for a filled slot returns the table already there and adds no second one.
    EXPECT_EQ(TTF_SlotTable(file.get(), kTTFGlyf, "glyf"), glyf);
}

TEST_F(TrueTypeBuilderTest, TheDirectoryIsSortedPaddedAndTheFileSumsToTheMagicNumber) {
    // The search fields come from the largest power of two not above the table count. For 14
    // tables that is 8: searchRange 8 * 16 = 128, entrySelector log2(8) = 3, rangeShift 14 * 16 -
    // 128 = 96.
    struct Case {
        int tables;
        uint32_t searchRange, entrySelector, rangeShift;
    } cases[] = {{14, 128, 3, 96}, {9, 128, 3, 16}, {1, 16, 0, 0}};
    for (const Case &c : cases) {
        std::unique_ptr<TTFFile> file = TTF_NewFile();
        MakeTTF_Head(file.get(), Head(), 0);
        // tags registered in falling order; the last one holds six bytes
        for (int i = 1; i < c.tables; i++) {
            std::string tag = "t" + std::to_string(100 - i);
            TTFTable *table = TTF_AddTable(tag.c_str(), file.get());
            // Bodies of 4 * i bytes are aligned already, so only the six-byte one needs padding.
            for (int k = 0; k < (i == c.tables - 1 ? 6 : 4 * i); k++)
                TTF_PutByte(table, k + i);
        }
        std::string bytes = Write(file.get());
        ASSERT_GE(bytes.size(), 12u + 16u * uint32_t(c.tables));
        EXPECT_EQ(U32(bytes, 0), 0x00010000u);
        EXPECT_EQ(U16(bytes, 4), uint32_t(c.tables));
        EXPECT_EQ(U16(bytes, 6), c.searchRange);
        EXPECT_EQ(U16(bytes, 8), c.entrySelector);
        EXPECT_EQ(U16(bytes, 10), c.rangeShift);
        // Table data starts right after the 12-byte header and the 16-byte records: at 236 for 14
        // tables.
        uint32_t sum = 0, previous = 0, next = 12 + 16 * uint32_t(c.tables);
        for (size_t at = 0; at + 4 <= bytes.size(); at += 4)
            sum += U32(bytes, at);
        EXPECT_EQ(bytes.size() % 4, 0u);
        // The sum wraps at 32 bits. It reaches this constant only if the adjustment in `head' was
        // worked out from the finished file.
        EXPECT_EQ(sum, 0xB1B0AFBAu);
        for (int i = 0; i < c.tables; i++) {
            size_t record = 12 + 16 * size_t(i);
            uint32_t tag = U32(bytes, record), offset = U32(bytes, record + 8),
                     length = U32(bytes, record + 12);
            // Strictly greater, so a tag entered twice would fail as well as a wrong order.
            EXPECT_GT(tag, previous);
            EXPECT_EQ(offset, next);
            next += (length + 3) & ~3u;
            previous = tag;
        }
        EXPECT_EQ(next, bytes.size());
    }
}

TEST_F(TrueTypeBuilderTest, ASixByteTableIsPaddedToEightAndKeepsItsLength) {
    std::unique_ptr<TTFFile> file = TTF_NewFile();
    TTFTable *table = TTF_AddTable("abcd", file.get());
    TTF_PutBytes(table, "\1\2\3\4\5\6", 6);
    std::string bytes = Write(file.get());
    EXPECT_TRUE(log.contains("TTF-WARNING: There is no `head' table"));
    ASSERT_EQ(bytes.size(), 12u + 16u + 8u);
    EXPECT_EQ(U32(bytes, 12), TTF_Tag("abcd"));
    // The checksum takes the padded body as two big-endian words, the second filled up with zeros.
    EXPECT_EQ(U32(bytes, 16), 0x01020304u + 0x05060000u);
    EXPECT_EQ(U32(bytes, 24), 6u);
    EXPECT_EQ(bytes.substr(28), std::string("\1\2\3\4\5\6\0\0", 8));
}

TEST_F(TrueTypeBuilderTest, AnOldAdjustmentDoesNotCountAndABodylessHeadStopsTheWrite) {
    std::unique_ptr<TTFFile> file = TTF_NewFile();
    // a head as a font read from a file has it: an old adjustment, not in a slot
    MakeTTF_Head(file.get(), Head(), 0);
    TTFTable *head = file->slots[kTTFHead];
    ASSERT_NE(head, nullptr);
    // Byte 8 begins the checksum adjustment field of `head'. If the writer counted this stale
    // value, the file's sum would be off.
    head->body[8] = 0x12;
    // Only the slot's pointer goes; the table stays in the file, and the writer must find it
    // without the slot.
    file->slots[kTTFHead] = nullptr;
    std::string bytes = Write(file.get());
    uint32_t sum = 0;
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4)
        sum += U32(bytes, at);
    EXPECT_EQ(sum, 0xB1B0AFBAu);

    std::unique_ptr<TTFFile> empty = TTF_NewFile();
    TTF_AddTable("head", empty.get());
    int result = 0;
    EXPECT_EQ(Write(empty.get(), &result), "");
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(log.contains("MakeTTF: Bodyless `head' table."));
}

TEST_F(TrueTypeBuilderTest, FixedTablesHaveTheirLayout) {
    std::unique_ptr<TTFFile> file = TTF_NewFile();
    MakeTTF_Head(file.get(), Head(), 0);
    MakeTTF_Hhea(file.get(), {1000, 0, 1000, 1029, -44, -55, 1009, 1, 0, 7});
    uint16_t maxp[kMaxpValueCount] = {7, 20, 3};
    MakeTTF_Maxp(file.get(), maxp);
    EXPECT_EQ(file->slots[kTTFHead]->length, 54u);
    EXPECT_EQ(file->slots[kTTFHhea]->length, 36u);
    EXPECT_EQ(BigEndian16(file->slots[kTTFHhea]->body.get() + 34), 7u);
    EXPECT_EQ(file->slots[kTTFMaxp]->length, 32u);
    EXPECT_EQ(BigEndian32(file->slots[kTTFHead]->body.get() + 24), 0xBB636C66u);
    // Set before TTF_NewFile, which picks the sfnt version from it: 0x4F54544F spells OTTO.
    MakeTTF.OTF = true;
    std::unique_ptr<TTFFile> otf = TTF_NewFile();
    EXPECT_EQ(otf->sfntVersion, 0x4F54544Fu);
    MakeTTF_Maxp(otf.get(), maxp);
    // Version 0.5 of `maxp' holds just the version and the glyph count, 4 + 2 bytes.
    EXPECT_EQ(otf->slots[kTTFMaxp]->length, 6u);
    EXPECT_EQ(BigEndian32(otf->slots[kTTFMaxp]->body.get()), 0x00005000u);
}

TEST_F(TrueTypeBuilderTest, NameRecordsPointIntoTheStringsAndPlatform3IsUtf16) {
    std::unique_ptr<TTFFile> file = TTF_NewFile();
    EXPECT_EQ(MakeTTF_Name(file.get(), 1, 0, 0, 1, "Cm", 2), 1);
    EXPECT_EQ(MakeTTF_Name(file.get(), 3, 1, 1033, 1, "Cm", 2), 1);
    const TTFTable *name = file->slots[kTTFName];
    const uint8_t *b = name->body.get();
    EXPECT_EQ(BigEndian16(b + 2), 2u);
    // Room for 16 records is set aside from the start: 6 + 16 * 12 = 198. The strings therefore
    // keep their place when a record is added.
    EXPECT_EQ(BigEndian16(b + 4), 198u);
    EXPECT_EQ(name->length, 198u + 2u + 4u);
    // the second record: platform 3, encoding 1, language 1033, name 1, length 4, offset 2
    const uint32_t want[6] = {3, 1, 1033, 1, 4, 2};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(BigEndian16(b + 18 + 2 * i), want[i]) << i;
    EXPECT_EQ(std::string((const char *)b + 198, 6), std::string("Cm\0C\0m", 6));
    // Fourteen more records fill the 16 places, so the next call is refused with 0.
    for (int i = 2; i < 16; i++)
        MakeTTF_Name(file.get(), 1, 0, 0, i, "x", 1);
    EXPECT_EQ(MakeTTF_Name(file.get(), 1, 0, 0, 17, "x", 1), 0);
}

TEST_F(TrueTypeBuilderTest, TheGaspSettingGivesRangePairs) {
    struct Case {
        const char *setting;
        std::vector<uint32_t> want; // version, numRanges, pairs
    } cases[] = {{"8,2,65535,3", {0, 2, 8, 2, 65535, 3}},
                 {"8,2,65535,3,9", {0, 2, 8, 2, 65535, 3}}};
    // The second setting ends in a lone 9. A range needs both numbers, so the 9 is dropped and
    // numRanges stays 2.
    for (const Case &c : cases) {
        TNSetValue("PS2TTF", "gasp", c.setting);
        std::unique_ptr<TTFFile> file = TTF_NewFile();
        EXPECT_EQ(MakeTTF_Gasp(file.get()), 1);
        const TTFTable *gasp = file->find(TTF_Tag("gasp"));
        ASSERT_NE(gasp, nullptr);
        ASSERT_EQ(gasp->length, 2 * c.want.size());
        for (size_t i = 0; i < c.want.size(); i++)
            EXPECT_EQ(BigEndian16(gasp->body.get() + 2 * i), c.want[i]) << c.setting;
    }
    EXPECT_TRUE(log.contains("Process gasp=8,2,65535,3"));
    TNSetValue("PS2TTF", "gasp", "");
    std::unique_ptr<TTFFile> file = TTF_NewFile();
    EXPECT_EQ(MakeTTF_Gasp(file.get()), 0);
    EXPECT_EQ(file->tableCount, 0);
}

TEST_F(TrueTypeBuilderTest, ControlValuesAreSharedUntilThePoolIsFull) {
    EXPECT_EQ(TTF_CvtIndex(0), 0);
    EXPECT_EQ(TTF_CvtIndex(-20), 1);
    EXPECT_EQ(TTF_CvtIndex(0), 0);
    // The loop watches the pool's size and not a count of calls, since a value already in the pool
    // adds nothing.
    for (int32_t v = 1; MakeTTF.CvtValues.size() < kMaxCvtValues; v++)
        TTF_CvtIndex(v);
    EXPECT_FALSE(log.contains("CVT table overfull"));
    // A full pool takes no new value: the call logs the error and returns 1, which is still a
    // valid index.
    EXPECT_EQ(TTF_CvtIndex(30000), 1);
    EXPECT_TRUE(log.contains("TTEncode-ERROR CVT table overfull"));
    EXPECT_EQ(MakeTTF.CvtValues.size(), size_t(kMaxCvtValues));
}

} // namespace
