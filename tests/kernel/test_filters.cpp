/*
 * Opens filters over strings and files through the operand stack and compares three things: the
 * error on opening, the bytes delivered and the fault left in the slot. Encode writes through an
 * encoder to a temporary file, whose bytes then go back through Decode or DecodeFile, or are
 * measured directly. A filter and the file under it hold separate slots; where both are closed,
 * the filter goes first, because an encoder still has output to pass down. The last fixture checks
 * how faults surface in the file operators.
 */
#include "filter_test.h"

#include "fontformats/type1_cipher.h"

#include <cctype>
#include <cstdio>

namespace {

class Filters : public FilterTest {
  public:
    // Writes bytes through an encoding filter over a disk file and gives the file's bytes.
    std::string Encode(const char *filter, const std::string &bytes, int key = -1) {
        std::string path = Temp(std::string("encode-") + filter);
        int32_t file, slot;
        // EXPECT rather than ASSERT throughout: ASSERT returns without a value, which does not
        // compile in a function that gives a string.
        EXPECT_FALSE(PS_file(path.c_str(), "wb", &file));
        PSObject target = PS_makefile(file);
        EXPECT_FALSE(PS_push(&target));
        if (key >= 0) {
            EXPECT_FALSE(PS_pushint(key));
        }
        EXPECT_FALSE(Open_Filter(Name(filter), &slot)) << filter;
        PS_writebytes(slot, bytes.data(), bytes.size());
        // Closing the filter sends its remaining output to the file, and closing the file sends
        // that to disk, so both must come before ReadFile.
        EXPECT_FALSE(PS_closefile(slot));
        EXPECT_FALSE(PS_closefile(file));
        return ReadFile(path);
    }
};

struct Case {
    const char *filter;
    std::string input;
    std::string output;
    // True when reading must end with a fault in the slot; output then holds what was delivered
    // before it.
    bool fault;
};

TEST_F(Filters, PlainDecodersFollowTheirFormats) {
    // A lone hex digit is padded with 0, so 4 gives 0x40. Four ASCII85 characters give three
    // bytes, five give four, and z is valid only between groups. In run lengths, 02 copies the
    // next 3 bytes, FE (254) repeats the next byte 257 - 254 = 3 times, and 80 ends the data, so
    // "after" is not read. The literals are split because a hex escape would swallow the letters
    // a, b and c after it.
    const Case cases[] = {
        {"ASCIIHexDecode", "4>", "\x40", false},
        {"ASCIIHexDecode", " 41 4 2\n43>junk", "ABC", false},
        {"ASCIIHexDecode", "41x42", "A", true},
        {"ASCII85Decode", "9jqo~>", "Man", false},
        {"ASCII85Decode", "9jqo^~>", "Man ", false},
        {"ASCII85Decode", "z~>", std::string(4, '\0'), false},
        {"ASCII85Decode", "9jzqo^~>", "", true},
        {"ASCII85Decode", "s8W-\"~>", "", true}, // a group above 2^32
        {"RunLengthDecode",
         "\x02"
         "abc\xfex\x80"
         "after",
         "abcxxx", false},
        {"RunLengthDecode",
         "\x05"
         "ab",
         "ab", false}, // a run cut short by the end
    };
    for (const Case &c : cases) {
        Result r = Decode(c.filter, c.input);
        EXPECT_FALSE(r.open) << c.filter;
        EXPECT_EQ(r.bytes, c.output) << c.filter << " " << c.input;
        EXPECT_EQ(r.fault != 0, c.fault) << c.filter << " " << c.input;
    }
}

// With count 0 the data stops before the first marker, which is dropped; with count 2 it runs
// through the second marker and includes it. In "aaab" the match of "aab" begun at the first
// letter fails at the third, and the decoder must fall back to the one begun at the second letter,
// giving "a". A marker that is not found lets the data run to the source's end.
TEST_F(Filters, SubFileDecodeStopsAtItsEnd) {
    struct Sub {
        const char *input, *eod;
        int count;
        const char *output;
    } cases[] = {
        {"aabab", "b", 0, "aa"},  {"aabab", "b", 2, "aabab"},    {"aaab", "aab", 0, "a"},
        {"abcdef", "", 3, "abc"}, {"abcdef", "zz", 0, "abcdef"}, {"xyabab", "abab", 0, "xy"},
    };
    for (const Sub &c : cases) {
        PSObject source = StringOf(c.input);
        ASSERT_FALSE(PS_push(&source));
        ASSERT_FALSE(PS_pushint(c.count));
        PSObject eod = StringOf(c.eod);
        ASSERT_FALSE(PS_push(&eod));
        int32_t slot;
        ASSERT_FALSE(Open_Filter(Name("SubFileDecode"), &slot));
        char bytes[64];
        size_t n = PS_readbytes(slot, bytes, sizeof bytes);
        EXPECT_EQ(std::string(bytes, n), c.output) << c.input << " " << c.eod << " " << c.count;
        EXPECT_FALSE(PS_closefile(slot));
    }
}

// Parameters are checked on opening, before any data is decoded: "x" is no Flate stream, yet the
// parameter's error is the one reported.
TEST_F(Filters, OperandErrors) {
    PSObject five = ParamDict({{"Predictor", 5}});
    EXPECT_EQ(Decode("FlateDecode", "x", &five).open, PSErr.rangecheck);
    PSObject colors = ParamDict({{"Predictor", 12}, {"Colors", 5}});
    EXPECT_EQ(Decode("FlateDecode", "x", &colors).open, PSErr.rangecheck);
    PSObject tiff16 = ParamDict({{"Predictor", 2}, {"BitsPerComponent", 16}});
    EXPECT_EQ(Decode("FlateDecode", "x", &tiff16).open, PSErr.rangecheck);
    PSDict *real = PS_newdict(2);
    PSObject columns = PS_makereal(3.0f);
    EXPECT_EQ(PS_def(real, Key("Columns"), &columns), 1);
    PSObject realdict = PS_dictobject(real);
    EXPECT_EQ(Decode("FlateDecode", "x", &realdict).open, PSErr.typecheck);
    EXPECT_EQ(Decode("NoSuchDecode", "x").open, PSErr.undefinedfiltername);
    // Without a key operand, the source itself lies where the integer key belongs.
    EXPECT_EQ(Decode("eexecDecode", "x").open, PSErr.typecheck);
    PS_clearstack();
    int32_t slot;
    EXPECT_EQ(Open_Filter(Name("ASCIIHexDecode"), &slot), PSErr.stackunderflow);
}

TEST_F(Filters, FilterClosesTheSourceItMadeAndAFileOnlyWhenAsked) {
    std::string path = Temp("close.txt");
    WriteFile(path, "41>");
    for (bool close : {false, true}) {
        int32_t file, slot;
        ASSERT_FALSE(PS_file(path.c_str(), "rb", &file));
        PSObject object = PS_makefile(file);
        ASSERT_FALSE(PS_push(&object));
        PSDict *dict = PS_newdict(2);
        PSObject flag = PS_makebool(close);
        EXPECT_EQ(PS_def(dict, Key("CloseSource"), &flag), 1);
        PSObject d = PS_dictobject(dict);
        ASSERT_FALSE(PS_push(&d));
        ASSERT_FALSE(Open_Filter(Name("ASCIIHexDecode"), &slot));
        EXPECT_FALSE(PS_closefile(slot));
        // A negative saveLevel marks a closed slot. The close that follows succeeds in both
        // rounds, since closing a closed file is no error.
        EXPECT_EQ(PSFileSlots[file].saveLevel < 0, close);
        EXPECT_FALSE(PS_closefile(file));
    }
    PSObject source = StringOf("41>");
    ASSERT_FALSE(PS_push(&source));
    int32_t slot;
    ASSERT_FALSE(Open_Filter(Name("ASCIIHexDecode"), &slot));
    // closeSource holds the source's slot number plus one, so 0 can mean that there is nothing to
    // close. The slot made for a string has no other owner, so the filter must close it.
    int32_t made = PSFileSlots[slot].closeSource - 1;
    ASSERT_GE(made, 0);
    EXPECT_FALSE(PS_closefile(slot));
    EXPECT_LT(PSFileSlots[made].saveLevel, 0);
}

TEST_F(Filters, PredictorsDecodeRowByRow) {
    // Predictor 12, Columns 3: a row tagged Up adds the row above; a row tagged None stays.
    std::string raw = std::string("\x00\x01\x02\x03", 4) + std::string("\x02\x01\x01\x01", 4) +
                      std::string("\x00\x05\x05\x05", 4) + std::string("\x02\x01\x01\x01", 4);
    std::string z = Encode("FlateEncode", raw);
    // Each stored row is four bytes, a tag and three columns, and the tag decides how the row is
    // decoded, not the 12. Row two is 01 02 03 plus 01 01 01, giving 02 03 04; row four adds to 05
    // 05 05.
    PSObject up = ParamDict({{"Predictor", 12}, {"Columns", 3}});
    EXPECT_EQ(Decode("FlateDecode", z, &up).bytes, std::string("\x01\x02\x03\x02\x03\x04"
                                                               "\x05\x05\x05\x06\x06\x06"));
    // Predictor 2, Colors 3: each byte adds the one three places before it.
    std::string tiff("\x01\x02\x03\x01\x01\x01\x10\x10\x10", 9);
    PSObject two = ParamDict({{"Predictor", 2}, {"Colors", 3}, {"Columns", 3}});
    EXPECT_EQ(Decode("FlateDecode", Encode("FlateEncode", tiff), &two).bytes,
              std::string("\x01\x02\x03\x02\x03\x04\x12\x13\x14", 9));
    // Components narrower than a byte add the component to their left, not the byte; each row
    // starts again from zero.
    PSObject nibbles = ParamDict({{"Predictor", 2}, {"BitsPerComponent", 4}, {"Columns", 4}});
    // Row one holds the nibbles 1 1 1 1, whose running sums are 1 2 3 4; row two holds 1 0 0 0,
    // giving 1 1 1 1. The explicit length keeps the final zero byte.
    EXPECT_EQ(
        Decode("FlateDecode", Encode("FlateEncode", std::string("\x11\x11\x10\x00", 4)), &nibbles)
            .bytes,
        "\x12\x34\x11\x11");
    // Sums of single bits wrap at 2: 80 is a 1 followed by zeros and becomes all ones, FF; 41 is
    // 01000001 and becomes 01111110, 7E.
    PSObject bits =
        ParamDict({{"Predictor", 2}, {"BitsPerComponent", 1}, {"Columns", 8}, {"Colors", 1}});
    EXPECT_EQ(Decode("FlateDecode", Encode("FlateEncode", "\x80\x41"), &bits).bytes, "\xff\x7e");
    // 1B holds 0 1 2 3 in two-bit parts, two per pixel. The second pixel becomes 0 + 2 = 2 and 1 +
    // 3 = 4, which wraps to 0, so the byte is 00 01 10 00, 18.
    PSObject pairs =
        ParamDict({{"Predictor", 2}, {"BitsPerComponent", 2}, {"Columns", 2}, {"Colors", 2}});
    EXPECT_EQ(Decode("FlateDecode", Encode("FlateEncode", "\x1b"), &pairs).bytes, "\x18");
}

TEST_F(Filters, EncodersRoundTrip) {
    for (size_t size : {size_t(0), size_t(1), size_t(300), size_t(100000)}) {
        std::string data = Sample(size);
        for (const char *name : {"Flate", "LZW"}) {
            std::string path = Temp(std::string("round-") + name);
            WriteFile(path, Encode((std::string(name) + "Encode").c_str(), data));
            EXPECT_EQ(DecodeFile((std::string(name) + "Decode").c_str(), path).bytes, data)
                << name << " " << size;
        }
    }
    // eexec over its hexadecimal form.
    std::string data = Sample(1000), cipher = Encode("eexecEncode", data, 55665), hex;
    for (unsigned char c : cipher) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[c >> 4];
        hex += digits[c & 15];
        // The size counts the line breaks too: 64 digits and a break make 65, so the next break
        // falls at size 129, again after 64 digits.
        if (hex.size() % 65 == 64) hex += '\n';
    }
    std::string path = Temp("eexec.hex");
    WriteFile(path, hex);
    int32_t file, slot;
    ASSERT_FALSE(PS_file(path.c_str(), "rb", &file));
    PSObject object = PS_makefile(file);
    ASSERT_FALSE(PS_push(&object));
    ASSERT_FALSE(PS_pushint(55665));
    ASSERT_FALSE(Open_Filter(Name("eexecDecode"), &slot));
    std::string plain(2000, '\0');
    plain.resize(PS_readbytes(slot, plain.data(), plain.size()));
    EXPECT_EQ(plain, data);
}

// fileposition on an encoder counts the bytes written to it, across its buffer's ends.
TEST_F(Filters, EncoderPositionCountsTheBytesWritten) {
    for (const char *filter : {"FlateEncode", "LZWEncode", "eexecEncode", "NullEncode"}) {
        int32_t file, slot;
        ASSERT_FALSE(PS_file(Temp("position").c_str(), "wb", &file));
        PSObject target = PS_makefile(file);
        ASSERT_FALSE(PS_push(&target));
        if (std::string(filter) == "eexecEncode") {
            ASSERT_FALSE(PS_pushint(55665));
        }
        ASSERT_FALSE(Open_Filter(Name(filter), &slot)) << filter;
        EXPECT_EQ(PS_fileposition(slot), 0) << filter;
        std::string data = Sample(700);
        size_t written = 0;
        // The running totals are 10, 256, 257, 557 and 700, so one write ends exactly at 256 and
        // the next goes a single byte past it.
        for (size_t part : {10, 246, 1, 300, 143}) {
            PS_writebytes(slot, data.data() + written, part);
            written += part;
            EXPECT_EQ(PS_fileposition(slot), int64_t(written)) << filter;
        }
        EXPECT_FALSE(PS_closefile(slot));
        EXPECT_FALSE(PS_closefile(file));
    }
}

TEST_F(Filters, EmptyFlateEncodeWritesNothing) {
    // Must exist before Encode runs, since the warning comes when Encode closes the filter.
    LogCapture log;
    EXPECT_EQ(Encode("FlateEncode", ""), "");
    EXPECT_TRUE(log.contains("WARNING: Closing null filled FlateEncode filter"));
}

TEST_F(Filters, LZWEncodeClearsEvery252Codes) {
    // Each A takes a code of its own, 252 + 48 = 300; with two clears and the end code that is 303
    // codes, or 2727 bits, rounded up to 341 bytes. The clear code 256 is 100000000 in nine bits,
    // so the first byte is 80.
    std::string z = Encode("LZWEncode", std::string(300, 'A'));
    // 1 + 252 + 1 + 48 + 1 codes of 9 bits
    EXPECT_EQ(z.size(), (303 * 9 + 7) / 8);
    EXPECT_EQ((unsigned char)z[0], 0x80); // the clear-table code 256 first
}

TEST_F(Filters, BadCompressedDataIsAnIoError) {
    std::string data = Sample(5000), z = Encode("FlateEncode", data);
    std::string corrupt = z;
    // Starting at byte 10 leaves the two-byte zlib header intact, so the fault has to come from
    // the compressed data itself.
    for (size_t i = 10; i < corrupt.size(); i += 7)
        corrupt[i] = char(corrupt[i] ^ 0x5A);
    EXPECT_EQ(Decode("FlateDecode", corrupt).fault, PSErr.ioerror);
    Result truncated = Decode("FlateDecode", z.substr(0, z.size() / 2));
    EXPECT_EQ(data.compare(0, truncated.bytes.size(), truncated.bytes), 0);
    // The first nine bits are the clear code 256 and the next nine are 511, a code that cannot be
    // in the table just after a clear.
    EXPECT_EQ(Decode("LZWDecode", std::string("\x80\x7f\xff\xff\xff", 5)).fault, PSErr.ioerror);
    // random bytes never crash or hang any decoder
    const char *decoders[] = {"FlateDecode",    "LZWDecode",       "ASCII85Decode",
                              "ASCIIHexDecode", "RunLengthDecode", "PFBDecode"};
    for (int seed = 0; seed < 50; seed++) {
        std::string noise = Sample(2000 + seed);
        for (char &c : noise)
            c = char(c * 37 + seed);
        for (const char *d : decoders)
            Decode(d, noise);
    }
}

TEST_F(Filters, PFBDecodeGivesTheTextForm) {
    // Segment lengths are four bytes, lowest first: six bytes of text, whose CRs become LFs, then
    // two binary bytes spelled as the digits AB01. Marker 03 ends the font, so "tail" must not
    // appear.
    std::string pfb = std::string("\x80\x01\x06\x00\x00\x00", 6) + "ab\rcd\r" +
                      std::string("\x80\x02\x02\x00\x00\x00\xAB\x01\x80\x03", 10) + "tail";
    int32_t file, slot;
    std::string path = Temp("t.pfb");
    WriteFile(path, pfb);
    ASSERT_FALSE(PS_file(path.c_str(), "rb", &file));
    PSObject object = PS_makefile(file);
    ASSERT_FALSE(PS_push(&object));
    ASSERT_FALSE(Open_Filter(Name("PFBDecode"), &slot));
    char bytes[64];
    EXPECT_EQ(std::string(bytes, PS_readbytes(slot, bytes, sizeof bytes)), "ab\ncd\nAB01");
    EXPECT_FALSE(PS_closefile(slot));
    EXPECT_FALSE(PS_closefile(file));
    WriteFile(path, "%!PS-AdobeFont\r");
    EXPECT_EQ(DecodeFile("PFBDecode", path).bytes, "%!PS-AdobeFont\r");
}

// eexecDecode over PFBDecode deciphers what the PFB filter's digits spell: across binary
// segments of any length with text between them, and a last segment cut short by the file's end.
TEST_F(Filters, EexecDecodeOverPFBReadsWhatItsDigitsSpell) {
    const PSObject key = PS_makeint(55665);
    // The length is passed apart from the bytes so that a header can promise more than follows.
    // The last segment below claims 9000 bytes (28 23 00 00) but with split 1 holds only 5999.
    auto segment = [](int type, const std::string &bytes, size_t length) {
        std::string head = {'\x80', char(type)};
        for (int i = 0; i < 4; ++i)
            head += char(length >> (8 * i));
        return head + bytes;
    };
    std::string cipher = Sample(9000);
    for (size_t split : {size_t(1), size_t(511), size_t(4097)}) {
        std::string pfb = segment(1, "x eexec\r", 8) + segment(2, cipher.substr(0, split), split) +
                          segment(1, " 1F\r", 4) + segment(2, cipher.substr(split, 3000), 3000) +
                          segment(2, cipher.substr(split + 3000), 9000);
        WriteFile(Temp("e.pfb"), pfb);
        // The expected bytes come the long way round: the whole text form is written out, cut
        // after "eexec" and deciphered as an ordinary file.
        std::string text = DecodeFile("PFBDecode", Temp("e.pfb")).bytes;
        WriteFile(Temp("e.txt"), text.substr(text.find("eexec") + 5));
        std::string expected = DecodeFile("eexecDecode", Temp("e.txt"), &key).bytes;
        ASSERT_GT(expected.size(), cipher.size() / 2);

        int32_t file, pfbSlot;
        ASSERT_FALSE(PS_file(Temp("e.pfb").c_str(), "rb", &file));
        PSObject object = PS_makefile(file);
        ASSERT_FALSE(PS_push(&object));
        ASSERT_FALSE(Open_Filter(Name("PFBDecode"), &pfbSlot));
        // Seven bytes are exactly "x eexec", so the line end after it is left for eexecDecode to
        // skip, as in the reference file.
        char head[7];
        ASSERT_EQ(PS_readbytes(pfbSlot, head, sizeof head), sizeof head);
        Result result = Decode("eexecDecode", PS_makefile(pfbSlot), &key);
        EXPECT_TRUE(result.bytes == expected) << "split after " << split;
        EXPECT_FALSE(PS_closefile(pfbSlot));
        EXPECT_FALSE(PS_closefile(file));
    }
}

// eexecDecode takes binary cipher text and hexadecimal digits with white space anywhere between
// them alike, over lengths that end inside and past a buffer.
TEST_F(Filters, EexecDecodeReadsBinaryAndSpacedHexAlike) {
    const PSObject key = PS_makeint(55665);
    for (size_t length : {size_t(5), size_t(4099), size_t(9000)}) {
        std::string plain, cipher;
        // The state moves on with each enciphered byte, so one variable must serve the whole loop.
        // The first cipher byte is 'A' (0x41) xor 0xD9, the high byte of 55665, which gives 0x98.
        uint16_t state = 55665;
        for (size_t i = 0; i < length; ++i) {
            plain += char('A' + i % 23);
            cipher += char(Type1Encipher((unsigned char)plain.back(), state));
        }
        // a first byte that is not a digit: the cipher text is not taken for hex
        ASSERT_FALSE(isxdigit((unsigned char)cipher[0]));
        std::string hex;
        for (size_t i = 0; i < cipher.size(); ++i) {
            char pair[3];
            snprintf(pair, sizeof pair, "%02x", (unsigned char)cipher[i]);
            hex += pair[0];
            // This white space falls between the two digits of one byte, while the break after
            // every 32nd byte falls between whole pairs.
            if (i % 7 == 3) hex += " \r\n";
            hex += pair[1];
            if (i % 32 == 31) hex += '\n';
        }
        for (const std::string &text : {cipher, " \n" + hex}) {
            WriteFile(Temp("e.bin"), text);
            Result result = DecodeFile("eexecDecode", Temp("e.bin"), &key);
            EXPECT_FALSE(result.open);
            EXPECT_TRUE(result.bytes == plain) << length << " bytes, hex " << (text != cipher);
        }
    }
}

// pipefile is closed to documents by its row (see the kernel module's tests).
TEST_F(Filters, RestrictedModeRefusesWriting) {
    PS_setrestricted(true);
    EXPECT_TRUE(PS_restricted());
    PSObject op = PS_makeoperator(121);
    PSObject command = StringOf("echo hi"), mode = StringOf("r");
    PSObject path = StringOf(Temp("r.gz")), write = StringOf("w");
    ASSERT_FALSE(PS_push(&path));
    ASSERT_FALSE(PS_push(&write));
    EXPECT_EQ(PS_filteroperator(119, nullptr, &op), PSErr.invalidaccess);
    PS_clearstack();
    // The setting is global, so it must be lifted before the pipe can open and before other tests
    // run.
    PS_setrestricted(false);
    ASSERT_FALSE(PS_push(&command));
    ASSERT_FALSE(PS_push(&mode));
    ASSERT_FALSE(PS_filteroperator(121, nullptr, &op));
    PSFileSlot *pipe = PS_fileslot(&PSOstack[PSOcount - 1]);
    ASSERT_NE(pipe, nullptr);
    char bytes[16];
    EXPECT_EQ(std::string(bytes, PS_readbytes(PS_slotindex(pipe), bytes, sizeof bytes)), "hi\n");
    EXPECT_FALSE(PS_closefile(PS_slotindex(pipe)));
}

TEST_F(Filters, PipeCommandTextIsLeftAlone) {
    int32_t slot;
    // The shell receives two backslashes and makes them one; a kernel that rewrote slashes or
    // backslashes in the command would change the output.
    ASSERT_FALSE(PS_pipefile("printf a/b\\\\c", "rb", &slot));
    char bytes[16];
    EXPECT_EQ(std::string(bytes, PS_readbytes(slot, bytes, sizeof bytes)), "a/b\\c");
    EXPECT_FALSE(PS_closefile(slot));
    EXPECT_EQ(PSPipeExitCode, 0);
}

TEST_F(Filters, Crc32MatchesZlib) {
    PSObject op = PS_makeoperator(120);
    PSObject text = StringOf("hello");
    ASSERT_FALSE(PS_pushint(0));
    ASSERT_FALSE(PS_push(&text));
    ASSERT_FALSE(PS_filteroperator(120, nullptr, &op));
    EXPECT_EQ(uint32_t(PSOstack[PSOcount - 1].value.integer), 0x3610a686u);
}

} // namespace

namespace {

class FilterFaults : public FilterTest {
  public:
    PSNameId FileOp(int code) {
        PSObject op = PS_makeoperator(uint32_t(code));
        return PS_fileoperator(code, nullptr, &op);
    }
};

TEST_F(FilterFaults, ErrorsReachTheNextReadAndClosefile) {
    constexpr int kFile = 118, kCloseFile = 123, kRead = 124;
    // a short write to a disk file
    int32_t full;
    // This device opens normally but refuses the data with a full-disk error, so the failure can
    // appear only on writing or closing.
    ASSERT_FALSE(PS_file("/dev/full", "wb", &full));
    std::string data = Sample(3000);
    PS_writebytes(full, data.data(), data.size());
    PSObject file = PS_makefile(full);
    ASSERT_FALSE(PS_push(&file));
    EXPECT_EQ(FileOp(kCloseFile), PSErr.ioerror);
    PS_clearstack();
    // corrupt Flate data: the read after the end of what decoded raises ioerror
    std::string z = Sample(100);
    // 78 9C is a valid zlib header, so opening succeeds; the FF after it announces a reserved
    // block type, which no inflater accepts.
    PSObject source = StringOf("x\x9c\xff\xff\xff\xff\xff\xff");
    ASSERT_FALSE(PS_push(&source));
    int32_t slot;
    ASSERT_FALSE(Open_Filter(Name("FlateDecode"), &slot));
    while (PS_readbyte(slot) >= 0) {
    }
    file = PS_makefile(slot);
    ASSERT_FALSE(PS_push(&file));
    EXPECT_EQ(FileOp(kRead), PSErr.ioerror);
    PS_clearstack();
    // through a chain: the error of the inner filter reaches the outer one
    PSObject hex = StringOf("789c4b4c4a06x");
    ASSERT_FALSE(PS_push(&hex));
    int32_t inner, outer;
    ASSERT_FALSE(Open_Filter(Name("ASCIIHexDecode"), &inner));
    file = PS_makefile(inner);
    ASSERT_FALSE(PS_push(&file));
    ASSERT_FALSE(Open_Filter(Name("FlateDecode"), &outer));
    while (PS_readbyte(outer) >= 0) {
    }
    // The inner filter delivers six bytes and faults at the x, which is no hex digit. The outer
    // stream is still unfinished there, so without the inner fault it would look merely cut short.
    EXPECT_EQ(PS_slotfault(outer), PSErr.ioerror);
    EXPECT_FALSE(PS_closefile(outer));
    EXPECT_FALSE(PS_closefile(inner));
    // a document's run refuses writing and appending, not reading its own folder
    kernel::DocumentRun run(kernel::DocumentRun::kShareStacks, Temp("restricted.dvi").c_str());
    for (const char *access : {"w", "a", "r"}) {
        PSObject path = StringOf(Temp("restricted.txt")), mode = StringOf(access);
        // Written afresh by the test itself each round, so the file exists when its turn to be
        // read comes, and a refusal can only be due to the access.
        WriteFile(Temp("restricted.txt"), "x");
        ASSERT_FALSE(PS_push(&path));
        ASSERT_FALSE(PS_push(&mode));
        EXPECT_EQ(FileOp(kFile), *access == 'r' ? 0u : PSErr.invalidaccess) << access;
        PS_clearstack();
    }
}

} // namespace
