// Data written by outside tools decodes to the same bytes as the tools' own decoders give.
#include "filter_test.h"

#include <regex>

namespace {

// Takes a PNG apart by hand, so that its IDAT bytes reach the decoders still compressed and
// filtered, which no image library would hand over.
class ToolFilters : public FilterTest {
  public:
    // ImageMagick's PNG: the IDAT data and the header's width, bit depth and colour type.
    struct Png {
        std::string idat;
        int32_t width = 0, depth = 0, type = 0;
    };
    // Reads four bytes, most significant first, so 00 00 01 2C gives 300. The casts to unsigned
    // char matter where char is signed: a byte from 0x80 up would be sign-extended and spill ones
    // into the higher bytes. The caller must make sure that at + 4 is within the string.
    static uint32_t Big(const std::string &b, size_t at) {
        return uint32_t((unsigned char)b[at]) << 24 | uint32_t((unsigned char)b[at + 1]) << 16 |
               uint32_t((unsigned char)b[at + 2]) << 8 | uint32_t((unsigned char)b[at + 3]);
    }
    static Png ReadPng(const std::string &file) {
        Png png;
        // The chunks start after the 8-byte signature. A chunk is a 4-byte length, a 4-byte type,
        // the data and a 4-byte CRC; the condition makes sure that length and type can be read.
        for (size_t at = 8; at + 8 <= file.size();) {
            uint32_t length = Big(file, at);
            std::string type = file.substr(at + 4, 4);
            if (type == "IHDR") {
                // The data begin 8 bytes into the chunk: width at 0, height at 4, bit depth at 8
                // and colour type at 9, which gives the offsets 8, 16 and 17 used here.
                png.width = int32_t(Big(file, at + 8));
                png.depth = (unsigned char)file[at + 16];
                png.type = (unsigned char)file[at + 17];
            }
            // An encoder may cut the zlib stream into several IDAT chunks at any byte, so the
            // pieces are joined in file order before anything decodes them.
            if (type == "IDAT") png.idat += file.substr(at + 8, length);
            // The length counts the data only; 12 adds the length field, the type and the CRC. The
            // 13 data bytes of IHDR at offset 8 put the next chunk at 33.
            at += 12 + length;
        }
        return png;
    }
};

TEST_F(ToolFilters, ZlibFlateOutputDecodes) {
    REQUIRE_TOOLS("zlib-flate", "gs");
    std::string in = Temp("plain"), z = Temp("plain.z"), gs = Temp("plain.gs");
    std::string data = Sample(200000);
    WriteFile(in, data);
    ASSERT_EQ(Shell("zlib-flate -compress < " + in + " > " + z), 0);
    // Ghostscript's result is held against the plain data too, so that both decoders are measured
    // by the same known input.
    ASSERT_TRUE(GhostscriptDecode(z, gs, "/FlateDecode"));
    EXPECT_EQ(ReadFile(gs), data);
    EXPECT_EQ(DecodeFile("FlateDecode", z).bytes, data);
}

TEST_F(ToolFilters, QpdfCrossReferenceStreamWithPredictor12) {
    REQUIRE_TOOLS("qpdf", "gs");
    std::string plain = Temp("page.pdf"), packed = Temp("packed.pdf");
    ASSERT_EQ(Shell("gs -q -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o " + plain +
                    " -c '/Times-Roman findfont 12 scalefont setfont 72 72 moveto (Hi) show "
                    "showpage showpage' >/dev/null 2>&1"),
              0);
    // Objects packed into object streams can only be found through a cross-reference stream, so
    // this option makes qpdf write one in place of the plain table.
    ASSERT_EQ(Shell("qpdf --object-streams=generate " + plain + " " + packed), 0);
    std::string pdf = ReadFile(packed);
    // The last startxref is the one in force. The 9 skips the word itself, and stoul passes over
    // the line break before the number.
    size_t start = pdf.rfind("startxref");
    ASSERT_NE(start, std::string::npos);
    size_t offset = std::stoul(pdf.substr(start + 9));
    // The offset points at the stream's object header, such as "12 0 obj"; stoi reads the object
    // number and stops at the space.
    int object = std::stoi(pdf.substr(offset));
    std::string show = "qpdf --show-object=" + std::to_string(object) + " ";
    std::string dict = Temp("xref.dict"), raw = Temp("xref.raw"), ours = Temp("xref.qpdf");
    ASSERT_EQ(Shell(show + packed + " > " + dict), 0);
    // The raw data are still compressed and predicted and serve as the input; the filtered data in
    // the next step are qpdf's own decoding of them.
    ASSERT_EQ(Shell(show + "--raw-stream-data " + packed + " > " + raw), 0);
    ASSERT_EQ(Shell(show + "--filtered-stream-data " + packed + " > " + ours), 0);
    std::smatch columns;
    // The match keeps iterators into this string, so it must stay alive and unchanged for as long
    // as columns is used.
    std::string text = ReadFile(dict);
    ASSERT_TRUE(std::regex_search(text, columns, std::regex("/Columns (\\d+)"))) << text;
    // Both decoders are told predictor 12 below, so the file must really use it.
    ASSERT_NE(text.find("/Predictor 12"), std::string::npos) << text;
    PSObject params = ParamDict({{"Predictor", 12}, {"Columns", std::stoi(columns[1])}});
    std::string gs = Temp("xref.gs");
    ASSERT_TRUE(GhostscriptDecode(
        raw, gs, "<< /Predictor 12 /Columns " + std::string(columns[1]) + " >> /FlateDecode"));
    std::string decoded = DecodeFile("FlateDecode", raw, &params).bytes;
    EXPECT_EQ(decoded, ReadFile(gs));
    EXPECT_EQ(decoded, ReadFile(ours));
}

TEST_F(ToolFilters, ImageMagickPngWithAdaptiveFiltering) {
    REQUIRE_TOOLS("convert", "gs");
    for (int depth : {8, 16}) {
        std::string png = Temp("image.png"), rgb = Temp("image.rgb"), idat = Temp("idat");
        // The prefix makes ImageMagick write RGB samples of 8 or 16 bits, whatever smaller form
        // the picture would fit in; the checks on depth and type below rely on it.
        std::string format = depth == 8 ? "PNG24:" : "PNG48:";
        // The fixed seed gives the same plasma picture on each run, and filter 5 lets the encoder
        // choose a filter row by row.
        ASSERT_EQ(Shell("convert -seed 7 -size 97x61 plasma:red-blue -depth " +
                        std::to_string(depth) + " -define png:compression-filter=5 " + format +
                        png + " 2>/dev/null"),
                  0);
        // The reference pixels. PNG stores 16-bit samples high byte first, so the raw file must be
        // asked for in that order; the option makes no difference at 8 bits.
        ASSERT_EQ(Shell("convert " + png + " -depth " + std::to_string(depth) +
                        " -endian MSB rgb:" + rgb),
                  0);
        Png image = ReadPng(ReadFile(png));
        ASSERT_EQ(image.depth, depth);
        ASSERT_EQ(image.type, 2); // RGB
        WriteFile(idat, image.idat);
        std::string params = "<< /Predictor 15 /Colors 3 /BitsPerComponent " +
                             std::to_string(depth) + " /Columns " + std::to_string(image.width) +
                             " >> /FlateDecode";
        std::string gs = Temp("idat.gs");
        ASSERT_TRUE(GhostscriptDecode(idat, gs, params));
        PSObject dict = ParamDict({{"Predictor", 15},
                                   {"Colors", 3},
                                   {"BitsPerComponent", depth},
                                   {"Columns", image.width}});
        std::string decoded = DecodeFile("FlateDecode", idat, &dict).bytes;
        EXPECT_EQ(decoded, ReadFile(rgb)) << depth;
        EXPECT_EQ(decoded, ReadFile(gs)) << depth;
        // the 16-bit image has rows of every PNG filter type, Paeth among them
        std::string rows = DecodeFile("FlateDecode", idat).bytes;
        // Decoded without parameters, the rows keep their leading filter byte. A row of 97 pixels
        // is 97 * 3 * 1 + 1 = 292 bytes at depth 8 and 97 * 3 * 2 + 1 = 583 at depth 16, so
        // stepping by row lands on the filter bytes.
        size_t row = size_t(image.width) * 3 * size_t(depth) / 8 + 1;
        bool paeth = false;
        for (size_t at = 0; at < rows.size(); at += row)
            paeth = paeth || rows[at] == 4;
        // Filter type 4 is Paeth. The 8-bit picture is expected to have no such row, so a change
        // of seed, size or colours can upset this line without any change in the decoder.
        EXPECT_EQ(paeth, depth == 16);
    }
}

TEST_F(ToolFilters, GhostscriptEncodersDecode) {
    REQUIRE_TOOLS("gs");
    std::string in = Temp("gs-plain");
    std::string data = Sample(60000);
    WriteFile(in, data);
    for (const char *name : {"LZW", "ASCII85", "ASCIIHex", "RunLength"}) {
        std::string out = Temp(std::string("gs-") + name);
        // RunLengthEncode takes a record size from the stack before the filter name; the other
        // three encoders take no such operand.
        std::string params = std::string(name) == "RunLength" ? "128 " : "";
        ASSERT_TRUE(GhostscriptEncode(in, out, params + "/" + name + "Encode")) << name;
        Result r = DecodeFile((std::string(name) + "Decode").c_str(), out);
        EXPECT_EQ(r.bytes, data) << name;
        // The right bytes do not show how the stream ended, so the fault is checked as well.
        EXPECT_FALSE(r.fault) << name;
    }
}

TEST_F(ToolFilters, GzipFilesBothWays) {
    REQUIRE_TOOLS("gzip");
    std::string in = Temp("gz-plain"), gz = Temp("gz-plain.gz"), ours = Temp("ours.gz");
    std::string data = Sample(50000);
    WriteFile(in, data);
    ASSERT_EQ(Shell("gzip -c " + in + " > " + gz), 0);
    int32_t slot;
    ASSERT_FALSE(GZ_file(gz.c_str(), "rb", &slot));
    // Ten bytes more than the data, so that a reader which gives too much is caught by the
    // comparison and not hidden by a full buffer.
    std::string read(data.size() + 10, '\0');
    read.resize(PS_readbytes(slot, read.data(), read.size()));
    EXPECT_EQ(read, data);
    EXPECT_FALSE(PS_slotfault(slot));
    EXPECT_FALSE(PS_closefile(slot));
    ASSERT_FALSE(GZ_file(ours.c_str(), "wb", &slot));
    PS_writebytes(slot, data.data(), data.size());
    EXPECT_FALSE(PS_closefile(slot));
    // gzip checks the CRC and length in the trailer, so exit code 0 also vouches for what closing
    // the file wrote after the data.
    ASSERT_EQ(Shell("gzip -dc " + ours + " > " + in + ".back"), 0);
    EXPECT_EQ(ReadFile(in + ".back"), data);
    // a damaged member is an ioerror, not a quiet end
    std::string bad = ReadFile(gz);
    // The first and last 20 bytes stay whole, so the magic number and the trailer are intact and
    // the fault has to come from the data between. XOR with 0x33 changes whichever byte it hits.
    // The subtraction is unsigned and needs a file longer than 20 bytes.
    for (size_t i = 20; i < bad.size() - 20; i += 11)
        bad[i] = char(bad[i] ^ 0x33);
    WriteFile(gz, bad);
    // Opening still succeeds, because the damage lies past the start; it shows as the slot's fault
    // after reading, and closing afterwards reports no error of its own.
    ASSERT_FALSE(GZ_file(gz.c_str(), "rb", &slot));
    std::string junk(data.size(), '\0');
    PS_readbytes(slot, junk.data(), junk.size());
    EXPECT_EQ(PS_slotfault(slot), PSErr.ioerror);
    EXPECT_FALSE(PS_closefile(slot));
}

} // namespace
