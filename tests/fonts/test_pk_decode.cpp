// The PK glyph filter: every glyph of cmr10 at 600 dpi against pk2bm, the cases of the format
// on packets put together here, damaged packets, and the operator's errors.
#include "tansyl/tansyl.h"
#include "tests/fonts/tex_font_test.h"
#include "tests/support/interpreter_test.h"

#include <cstring>

namespace {

using fonttest::LogCapture;

// A character packet in the short form: the flag byte's dynamic packing and first colour
// go with the raster bytes.
std::string ShortPacket(int dyn_f, bool black, int width, int height, const std::string &raster,
                        int code = 65) {
    int flag = (dyn_f << 4) | (black ? 0x08 : 0);
    int length = 8 + int(raster.size());
    return BigEndian(flag | (length >> 8), 1) + BigEndian(length & 0xFF, 1) + BigEndian(code, 1) +
           BigEndian(0x80000, 3) + BigEndian(width + 2, 1) + BigEndian(width, 1) +
           BigEndian(height, 1) + BigEndian(0, 2) + raster;
}

// A packed 8 x 4 glyph: row 0 black on its left half, repeated twice, then a row black on its
// right half. Nybbles (dyn_f 8): black 4, repeat count 2, white 8, black 4.
const std::string kRepeatedRaster = "\x4E\x28\x40";
const std::string kRepeatedRows = "\xF0\xF0\xF0\x0F";

class PKDecodeTest : public InterpreterTest {
  protected:
    void SetUp() override { Start({TeXPKDecodeModule}); }

    struct Decoded {
        PSNameId error = 0;
        std::string bytes;
    };
    // The filter over the bytes, read to its end and closed.
    Decoded Decode(const std::string &pk) {
        Decoded result;
        int32_t source, slot;
        EXPECT_FALSE(PS_stringfile(reinterpret_cast<const unsigned char *>(pk.data()),
                                   int32_t(pk.size()), &source));
        result.error = TeXPKDecode_Open(&PSFileSlots[source], &slot);
        if (!result.error) {
            char block[4096];
            size_t n;
            while ((n = PS_readbytes(slot, block, sizeof block)) > 0)
                result.bytes.append(block, n);
            EXPECT_FALSE(PS_closefile(slot));
        }
        EXPECT_FALSE(PS_closefile(source));
        return result;
    }
    // Runs PostScript and gives the top operand's text, or the error name it raised.
    std::string Run(const std::string &text) {
        PS_clearstack();
        EXPECT_FALSE(
            PS_runstring(("{ " + text + " } stopped { $error /errorname get } if").c_str()));
        return PSOcount ? std::string(PS_objtext(&PSOstack[PSOcount - 1])) : "";
    }
};

struct PKCharacter {
    int code;
    size_t offset; // of the flag byte
};

// The character packets of a PK file, walked with the lengths the format gives.
std::vector<PKCharacter> PKCharacters(const std::string &pk) {
    std::vector<PKCharacter> characters;
    auto byte = [&](size_t at) { return at < pk.size() ? uint8_t(pk[at]) : 0; };
    auto number = [&](size_t at, int n) {
        uint32_t value = 0;
        for (int i = 0; i < n; ++i)
            value = (value << 8) | byte(at + size_t(i));
        return value;
    };
    size_t at = 3 + byte(2) + 16; // pre, id, comment, ds, cs, hppp, vppp
    while (at < pk.size()) {
        int flag = byte(at);
        if (flag == 245) break; // post
        if (flag >= 240) {
            static const int kSkip[] = {1, 2, 3, 4};
            if (flag <= 243)
                at += 1 + size_t(kSkip[flag - 240]) + number(at + 1, kSkip[flag - 240]);
            else
                at += flag == 244 ? 5 : 1;
            continue;
        }
        int form = flag & 7;
        if (form < 4) {
            characters.push_back({int(byte(at + 2)), at});
            at += 3 + ((flag & 3) << 8) + byte(at + 1);
        } else if (form < 7) {
            characters.push_back({int(byte(at + 3)), at});
            at += 4 + ((flag & 3) << 16) + number(at + 1, 2);
        } else {
            characters.push_back({int(number(at + 5, 4)), at});
            at += 9 + number(at + 1, 4);
        }
    }
    return characters;
}

// The rows pk2bm prints in hexadecimal for a character.
std::string Pk2bmRows(const std::string &path, int code) {
    char octal[8];
    snprintf(octal, sizeof octal, "%o", code);
    std::istringstream lines(
        fonttest::Output("pk2bm -h -o " + std::string(octal) + " '" + path + "'"));
    std::string line, rows;
    bool raster = false;
    while (std::getline(lines, line)) {
        if (line.find("yoff") != std::string::npos) raster = true;
        if (!raster || line.find_first_not_of(' ') == std::string::npos ||
            line.find(':') != std::string::npos)
            continue;
        std::string hex = line.substr(line.find_first_not_of(' '));
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            rows += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return rows;
}

// The 600 dpi PK file comes through the pk search, which makes it when it is missing.
TEST_F(PKDecodeTest, EveryGlyphOfCmr10AgreesWithPk2bm) {
    if (!fonttest::Have("pk2bm") || !fonttest::Have("mktexpk"))
        GTEST_SKIP() << "pk2bm or mktexpk missing";
    const char *found = TNSearch("pk", "cmr10");
    ASSERT_NE(found, nullptr);
    std::string path = found;
    std::string pk = fonttest::ReadFile(path);
    std::vector<PKCharacter> characters = PKCharacters(pk);
    ASSERT_EQ(characters.size(), 128u);
    for (const PKCharacter &c : characters) {
        SCOPED_TRACE(c.code);
        // through filterdict, as the start-up files run it
        PS_clearstack();
        std::string program = "(" + path + ") (r) file dup " + std::to_string(c.offset) +
                              " setfileposition /TeXPKDecode filter dup 65535 string readstring "
                              "pop exch closefile";
        ASSERT_FALSE(PS_runstring(program.c_str()));
        ASSERT_EQ(PSOcount, 1);
        ASSERT_EQ(PS_type(PSOstack[0]), kStringType);
        std::string rows(reinterpret_cast<char *>(PSOstack[0].value.string), PSOstack[0].length);
        std::string expected = Pk2bmRows(path, c.code);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(rows, expected);
    }
    EXPECT_FALSE(log.contains("ERROR")) << log.all();
}

TEST_F(PKDecodeTest, RastersPackedAndPlain) {
    struct Case {
        const char *what;
        std::string packet;
        std::string rows;
    };
    const std::string special = "\xF0\x03"
                                "abc"
                                "\xF6"
                                "\xF4"
                                "wxyz"; // xxx1, no_op, yyy
    const Case cases[] = {
        // 10 x 3 plain: rows 1111111111, 0000000001, 1010101010
        {"a plain 10 x 3 raster", ShortPacket(14, false, 10, 3, "\xFF\xC0\x1A\xA8"),
         std::string("\xFF\xC0\x00\x40\xAA\x80", 6)},
        {"a repeated row", ShortPacket(8, true, 8, 4, kRepeatedRaster), kRepeatedRows},
        {"commands in front", special + ShortPacket(8, true, 8, 4, kRepeatedRaster), kRepeatedRows},
        {"a 0 x 0 glyph", ShortPacket(14, false, 0, 0, ""), ""},
        // dyn_f 0: runs of two nybbles, black 3, white 5 over a row end, black 1
        {"runs of two nybbles", ShortPacket(0, true, 3, 3, "\x12\x14\x10"),
         std::string("\xE0\x00\x20", 3)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Decoded decoded = Decode(c.packet);
        EXPECT_FALSE(decoded.error);
        EXPECT_EQ(decoded.bytes, c.rows);
    }
    EXPECT_EQ(log.all(), "");
}

TEST_F(PKDecodeTest, ALargeGlyphHasABlockOfItsOwnUntilClosed) {
    std::string raster(300, '\0');
    for (size_t i = 0; i < raster.size(); i += 5)
        raster[i] = char(0x81);
    std::string packet = ShortPacket(14, false, 40, 60, raster);
    int32_t source, slot;
    ASSERT_FALSE(PS_stringfile(reinterpret_cast<const unsigned char *>(packet.data()),
                               int32_t(packet.size()), &source));
    size_t before = kernel::tracked_bytes();
    ASSERT_FALSE(TeXPKDecode_Open(&PSFileSlots[source], &slot));
    EXPECT_EQ(kernel::tracked_bytes(), before + 300);
    EXPECT_EQ(PSFileSlots[slot].count, 300);
    std::string rows(300, '\0');
    EXPECT_EQ(PS_readbytes(slot, rows.data(), 400), 300u);
    EXPECT_EQ(rows, raster);
    EXPECT_FALSE(PS_closefile(slot));
    EXPECT_EQ(kernel::tracked_bytes(), before);
    EXPECT_FALSE(PS_closefile(source));
}

TEST_F(PKDecodeTest, DamagedPacketsStopWithAMessage) {
    struct Case {
        const char *what;
        std::string packet;
        size_t size;
        const char *message;
    };
    std::string cut = ShortPacket(8, true, 8, 4, kRepeatedRaster);
    std::string short_length = cut, tiny_length = cut;
    short_length[1] = char(8 + 1); // the packet holds one byte of the raster
    tiny_length[1] = char(3);      // less than its own preamble
    const Case cases[] = {
        {"a second repeat count", ShortPacket(8, true, 8, 4, "\x4E\xE2\x84"), 4,
         "PKDecode ERROR: recursive repeat count in pk file"},
        {"a repeat count past the last row", ShortPacket(8, true, 8, 4, "\x4E\x0F\x0F\xF8\x40"), 4,
         "PKDecode ERROR: more bits than required"},
        {"a run past the glyph",
         ShortPacket(0, true, 3, 3, std::string("\x00\x00\x0F\xFF\xFF\xFF", 6)), 3,
         "PKDecode ERROR: more bits than required"},
        {"a source that ends in the raster", cut.substr(0, cut.size() - 2), 4,
         "PKDecode ERROR: character packet ends before its raster"},
        {"a raster longer than its packet", short_length, 4,
         "PKDecode ERROR: character packet ends before its raster"},
        {"a plain raster past its packet", ShortPacket(14, false, 16, 16, "\xFF\xFF"), 32,
         "PKDecode ERROR: character packet ends before its raster"},
        {"a packet length of 3", tiny_length, 4, "PKDecode ERROR: packet length too small"},
        {"a source that ends in the preamble", cut.substr(0, 5), 0,
         "PKDecode ERROR: PK data ends before the character"},
        {"a postamble in front", "\xF5" + cut, 4, "PKDecode Error: unexpected PK command"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        Decoded decoded = Decode(c.packet);
        EXPECT_FALSE(decoded.error);
        EXPECT_EQ(decoded.bytes.size(), c.size);
        EXPECT_TRUE(log.contains(c.message)) << log.all();
    }
    // a width and height that would need a huge block are refused
    std::string huge = "\x07" + BigEndian(28, 4) + BigEndian(65, 4) + std::string(12, '\0') +
                       BigEndian(0xFFFF, 4) + BigEndian(0xFFFF, 4) + std::string(8, '\0');
    EXPECT_EQ(Decode(huge).error, PSErr.limitcheck);
    EXPECT_TRUE(log.contains("PKDecode ERROR: glyph too large"));
}

TEST_F(PKDecodeTest, OperatorErrorsLeaveTheOperands) {
    EXPECT_EQ(Run("/TeXPKDecode filter"), "/stackunderflow");
    EXPECT_EQ(Run("(abc) /TeXPKDecode filter"), "/typecheck");
    EXPECT_EQ(PSOcount, 2); // the string stayed, under the error name
    // a closed source
    EXPECT_EQ(Run("(abc) 0 () /SubFileDecode filter dup closefile /TeXPKDecode filter"),
              "/ioerror");
    // the filter is a readable file with the source's attributes
    std::string packet = ShortPacket(8, true, 8, 4, kRepeatedRaster), hex;
    for (unsigned char c : packet) {
        char digits[3];
        snprintf(digits, sizeof digits, "%02X", c);
        hex += digits;
    }
    EXPECT_EQ(Run("<" + hex +
                  "> 0 () /SubFileDecode filter cvx /TeXPKDecode filter dup xcheck exch "
                  "10 string readstring pop length"),
              "4");
    EXPECT_EQ(PS_objtext(&PSOstack[PSOcount - 2]), std::string("true"));
}

} // namespace
