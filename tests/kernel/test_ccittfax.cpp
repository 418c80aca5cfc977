/*
 * Checks CCITTFaxDecode in two ways: rows made here are encoded by Ghostscript and must come back
 * byte for byte, and short hand-written codes probe the edges of the data. One FaxCase feeds both
 * sides, through Params as a dictionary for the decoder and through GsParams as text for the
 * encoder, so the two must name the same settings.
 */
#include "filter_test.h"

namespace {

// k is the K parameter: below 0 is pure two-dimensional coding, 0 one-dimensional, above 0 a mix
// of the two.
struct FaxCase {
    int k;
    bool byteAlign, blackIs1;
};

class Fax : public FilterTest {
  public:
    // Rows of a test picture: stripes, blocks and noise, each row padded to a byte.
    static std::string Rows(int columns, int rows, bool blackIs1) {
        std::string bytes;
        uint32_t x = 7;
        int perRow = (columns + 7) / 8;
        for (int y = 0; y < rows; y++) {
            for (int i = 0; i < perRow; i++) {
                // x steps for each byte, used or not, from a fixed seed, so the same arguments
                // give the same picture.
                x = x * 1103515245 + 12345;
                uint8_t b = y % 7 == 0   ? 0xFF
                            : y % 5 == 0 ? uint8_t(x >> 16)
                                         : uint8_t(0xF0 >> (y % 4));
                if (y > rows / 2 && i < perRow / 3) b = 0;
                int last = columns - 8 * i; // bits of the row in this byte
                // For 37 columns perRow is 5 and the last byte has 37 - 32 = 5 picture bits, so
                // mask is 0xF8. The 3 padding bits become 1 with blackIs1 and 0 without, since the
                // test compares whole bytes, padding included.
                if (last < 8) {
                    uint8_t mask = uint8_t(0xFF << (8 - last));
                    b = blackIs1 ? uint8_t(b | ~mask) : uint8_t(b & mask);
                }
                bytes += char(b);
            }
        }
        return bytes;
    }
    PSObject Params(const FaxCase &c, int columns) {
        PSDict *dict = PS_newdict(8);
        PSObject k = PS_makeint(c.k), cols = PS_makeint(columns);
        PSObject align = PS_makebool(c.byteAlign), black = PS_makebool(c.blackIs1);
        EXPECT_EQ(PS_def(dict, Key("K"), &k), 1);
        EXPECT_EQ(PS_def(dict, Key("Columns"), &cols), 1);
        EXPECT_EQ(PS_def(dict, Key("EncodedByteAlign"), &align), 1);
        EXPECT_EQ(PS_def(dict, Key("BlackIs1"), &black), 1);
        return PS_dictobject(dict);
    }
    static std::string GsParams(const FaxCase &c, int columns) {
        return "<< /K " + std::to_string(c.k) + " /Columns " + std::to_string(columns) +
               " /EncodedByteAlign " + (c.byteAlign ? "true" : "false") + " /BlackIs1 " +
               (c.blackIs1 ? "true" : "false") + " >>";
    }
};

TEST_F(Fax, GhostscriptEncodedRowsComeBack) {
    REQUIRE_TOOLS("gs");
    const FaxCase cases[] = {{-1, false, false}, {-1, true, false}, {0, false, false},
                             {0, true, true},    {4, false, true},  {4, true, false},
                             {-1, false, true}};
    // 37 leaves a part-filled last byte, 200 fills 25 bytes exactly.
    for (int columns : {37, 200}) {
        for (const FaxCase &c : cases) {
            std::string rows = Rows(columns, 40, c.blackIs1);
            std::string in = Temp("fax-rows"), out = Temp("fax-coded");
            WriteFile(in, rows);
            ASSERT_TRUE(GhostscriptEncode(in, out, GsParams(c, columns) + " /CCITTFaxEncode"));
            PSObject dict = Params(c, columns);
            Result result = DecodeFile("CCITTFaxDecode", out, &dict);
            std::string what = GsParams(c, columns);
            EXPECT_FALSE(result.open) << what;
            EXPECT_FALSE(result.fault) << what;
            EXPECT_EQ(result.bytes.size(), rows.size()) << what;
            EXPECT_TRUE(result.bytes == rows) << what;
        }
    }
}

TEST_F(Fax, EdgesOfTheData) {
    // EOL first: nothing; all-white 16 columns (white run 16, then EOL) with BlackIs1
    PSObject dict = Params({0, false, true}, 16);
    EXPECT_EQ(Decode("CCITTFaxDecode", std::string("\x00\x10", 2), &dict).bytes, "");
    // white 16 = 101010, then EOL 000000000001, EOL: 1010 1000 0000 0000 0100 0000 0000 01
    std::string coded("\xA8\x00\x40\x04\x00", 5);
    EXPECT_EQ(Decode("CCITTFaxDecode", coded, &dict).bytes, std::string(2, '\0'));
    // Fifteen zero bits come before the 1: the extra zeros ahead of the end-of-line code are no
    // data error.
    Result bad = Decode("CCITTFaxDecode", std::string("\x00\x01\xFF", 3), &dict);
    EXPECT_FALSE(bad.fault);
    PSObject g4 = Params({-1, false, false}, 10);
    Result garbage = Decode("CCITTFaxDecode", std::string("\x02\x02\x02\x02", 4), &g4);
    EXPECT_EQ(garbage.fault, PSErr.ioerror);
    // A width of 0 is refused when the filter is made, so the error is in open and Decode returns
    // before it reads.
    PSObject wide = Params({0, false, false}, 0);
    EXPECT_EQ(Decode("CCITTFaxDecode", std::string("\x00"), &wide).open, PSErr.rangecheck);
}

} // namespace
