/*
 * Checks the IDEA cipher against a known vector and by round trips, then the stream decoder built
 * on it. The cipher counts its data in 16-bit units, so a block of 8 bytes is 4 units and byte
 * lengths are halved on the way in. The stream tests encipher a sample first, then open the
 * decoder over a string source with the same key, read to the end and take the fault before
 * closing.
 */
#include "filter_test.h"

#include "kernel/idea_internal.h"

namespace {

const uint16_t kKey[kIDEAKeyUnits] = {1, 2, 3, 4, 5, 6, 7, 8};

// Units stored least significant byte first.
std::string Units(std::initializer_list<uint16_t> units) {
    std::string bytes;
    for (uint16_t u : units) {
        // 0x11FB becomes the bytes FB 11, whatever the byte order of the machine.
        bytes += char(u & 0xFF);
        bytes += char(u >> 8);
    }
    return bytes;
}

unsigned char *Raw(std::string &s) {
    return reinterpret_cast<unsigned char *>(s.data());
}

TEST(Idea, PublishedVectorInBothDirections) {
    std::string plain = Units({0x0000, 0x0001, 0x0002, 0x0003});
    std::string cipher = Units({0x11FB, 0xED2B, 0x0198, 0x6DE5});
    std::string out(8, '\0');
    EXPECT_FALSE(IDEA_Encrypt(Raw(plain), Raw(out), kKey, 4));
    EXPECT_EQ(out, cipher);
    EXPECT_FALSE(IDEA_Decrypt(Raw(cipher), Raw(cipher), kKey, 4)); // in place
    EXPECT_EQ(cipher, plain);
}

TEST(Idea, DecryptUndoesEncryptForEveryKeyShape) {
    // IDEA multiplies modulo 65537 with 0 standing for 65536, so key units such as 0, 1 and 0xFFFF
    // try the edges of the inverses that deciphering needs.
    const uint16_t keys[][kIDEAKeyUnits] = {
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
        {0x1234, 0, 0xFFFF, 1, 0x8000, 0x7FFF, 0xBEEF, 0x0100},
    };
    std::string plain = FilterTest::Sample(4096);
    for (const auto &key : keys) {
        std::string data = plain;
        ASSERT_FALSE(IDEA_Encrypt(Raw(data), Raw(data), key, 2048));
        // Without this, a cipher that changed nothing would pass the round trip.
        EXPECT_NE(data.substr(0, 8), plain.substr(0, 8));
        ASSERT_FALSE(IDEA_Decrypt(Raw(data), Raw(data), key, 2048));
        EXPECT_EQ(data, plain);
    }
}

TEST(Idea, PartBlocksAreRefusedAndLeaveTheOutputAlone) {
    std::string plain = Units({1, 2, 3});
    std::string out(6, 'x');
    // 3 is not a whole number of 4-unit blocks; -4 is, but is negative. Zero units are accepted.
    EXPECT_EQ(IDEA_Encrypt(Raw(plain), Raw(out), kKey, 3), PSErr.rangecheck);
    EXPECT_EQ(IDEA_Decrypt(Raw(plain), Raw(out), kKey, -4), PSErr.rangecheck);
    EXPECT_EQ(out, std::string(6, 'x'));
    EXPECT_FALSE(IDEA_Encrypt(Raw(plain), Raw(out), kKey, 0));
}

class XXXDecode : public FilterTest {
  public:
    // Reads the whole of an XXXDecode stream over bytes; fault receives its data error.
    std::string Read(const std::string &bytes, PSNameId *fault) {
        PSObject string = StringOf(bytes);
        int32_t source;
        EXPECT_FALSE(PS_stringfile(string.value.string, string.length, &source));
        int32_t slot = XXXDecode_Open(&PSFileSlots[source], kKey);
        EXPECT_GE(slot, 0);
        if (slot < 0) return "";
        EXPECT_STREQ(PSFileSlots[slot].label, "VMLoad");
        std::string out;
        // 1000 is no multiple of the 256-byte fill, so reads end in the middle of a fill.
        char block[1000];
        size_t n;
        while ((n = PS_readbytes(slot, block, sizeof block)) > 0)
            out.append(block, n);
        *fault = PS_slotfault(slot);
        // The decoder goes before the source it reads from, and leaves that source open for its
        // own close.
        EXPECT_FALSE(PS_closefile(slot));
        EXPECT_FALSE(PS_closefile(source));
        return out;
    }
};

TEST_F(XXXDecode, DeciphersAcrossFills) {
    std::string plain = Sample(8 * 300 + 8); // not a multiple of the 256-byte fill
    std::string cipher = plain;
    ASSERT_FALSE(IDEA_Encrypt(Raw(cipher), Raw(cipher), kKey, int32_t(cipher.size() / 2)));
    PSNameId fault = 0;
    EXPECT_EQ(Read(cipher, &fault), plain);
    EXPECT_FALSE(fault);
    EXPECT_EQ(Read("", &fault), "");
    EXPECT_FALSE(fault);
}

TEST_F(XXXDecode, SourceEndingInsideABlockIsAnIoError) {
    std::string plain = Sample(16);
    std::string cipher = plain;
    ASSERT_FALSE(IDEA_Encrypt(Raw(cipher), Raw(cipher), kKey, 8));
    PSNameId fault = 0;
    // The 19 bytes hold two whole blocks, which are still delivered; the 3 left over raise the
    // fault.
    EXPECT_EQ(Read(cipher + "abc", &fault), plain);
    EXPECT_EQ(fault, PSErr.ioerror);
}

TEST_F(XXXDecode, NeedsASource) {
    EXPECT_EQ(XXXDecode_Open(nullptr, kKey), -1);
}

} // namespace
