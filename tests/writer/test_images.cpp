// Images, functions and shadings as the writer puts them into PDF and PostScript documents:
// inline images against XObjects, shared palettes, shared functions and shadings, mesh data
// packed from arrays, and the stitching functions left to the engine.
#include "tests/writer/writer_test.h"

#include <regex>

namespace {

// The stream of the first object whose dictionary holds the key.
std::string StreamOf(const std::string &pdf, const std::string &key) {
    // The first hit of the key counts, and the data is looked for behind it, so the key must
    // belong to a dictionary with a stream. The 7 added skips the length of "stream\n".
    size_t at = pdf.find(key);
    // An absent key gives an empty string, so the caller's comparison fails there and npos never
    // enters the arithmetic below.
    if (at == std::string::npos) return "";
    size_t begin = pdf.find("stream\n", at) + 7;
    return pdf.substr(begin, pdf.find("\nendstream", begin) - begin);
}

// The loop variable has to be unsigned: where char is signed, FF would widen to a negative int and
// print as FFFFFFFF. Four chars hold the two digits and the terminator with room to spare.
std::string Hex(const std::string &bytes) {
    std::string text;
    char digits[4];
    for (unsigned char c : bytes) {
        snprintf(digits, sizeof digits, "%02X", c);
        text += digits;
    }
    return text;
}

// The procedure returns a single byte per call and is called until the mask is full, so one page
// text serves for masks of different sizes. Rows are padded to whole bytes: 100 pixels take 13
// bytes. The negative height in the matrix puts the first row at the top.
std::string Mask(int width, int height) {
    return "gsave 100 100 scale " + std::to_string(width) + " " + std::to_string(height) +
           " true [" + std::to_string(width) + " 0 0 -" + std::to_string(height) + " 0 " +
           std::to_string(height) + "] {<A5>} imagemask grestore ";
}

const char *const kGray = "gsave 50 50 scale 2 2 8 [2 0 0 -2 0 2] {<00408000>} image grestore ";
// Defines the name ramp in PostScript, so it must run before a page text that uses ramp. Running
// it again makes a new dictionary with equal contents.
const std::string kRamp =
    "/ramp << /FunctionType 2 /Domain [0 1] /N 1 /C0 [1 0 0] /C1 [0 0 1] >> def ";

// The two masks 181 pixels wide differ by one row and lie on either side of the size limit: 23 *
// 178 = 4094 bytes go inline, 23 * 179 = 4117 become an XObject. An 8-bit image of just four
// samples still becomes an XObject in PDF, so size alone does not decide.
TEST_F(Writer, SmallImageMasksAreInlineAndTheRestXObjects) {
    struct Case {
        const char *extension;
        std::string page;
        bool inlined;
    } cases[] = {
        {".pdf", Mask(100, 100), true},  // 1300 bytes of samples
        {".pdf", Mask(181, 178), true},  // rows of 23 bytes: 4094
        {".pdf", Mask(181, 179), false}, // 4117
        {".pdf", Mask(300, 300), false}, // 11400
        {".pdf", kGray, false},          // 8 bits a sample
        {".ps", Mask(300, 300), true},   // PostScript writes every image inline
        {".ps", kGray, true},
    };
    for (const Case &c : cases) {
        // The extension chooses between PDF and PostScript output, so path_ must be set before
        // Drawn is called.
        path_ = "/tmp/test-writer-" + std::to_string(getpid()) + c.extension;
        std::string out = Drawn({c.page});
        // The two checks are exact opposites: an image has to appear in one form and must not
        // appear in the other as well.
        EXPECT_EQ(out.find("BI\n") != std::string::npos, c.inlined) << c.extension << c.page;
        EXPECT_EQ(out.find("/Subtype /Image") != std::string::npos, !c.inlined) << c.page;
        if (c.inlined) {
            EXPECT_NE(out.find("\n/F [/AHx]"), std::string::npos);
            EXPECT_NE(out.find("\n> EI Q\n"), std::string::npos) << "hex data end with >";
            EXPECT_EQ(out.find("X EI"), std::string::npos);
        }
        // A5 is 10100101 and its inverse is 5A. A row of 100 pixels gives 13 such bytes and then a
        // line break; the four padding bits of the last byte are inverted along with the pixels.
        if (c.page == Mask(100, 100)) {
            EXPECT_NE(out.find("/IM true"), std::string::npos);
            // the rows come inverted: 0 paints, as /ImageMask's default Decode
            EXPECT_NE(out.find("5A5A5A5A5A5A5A5A5A5A5A5A5A\n"), std::string::npos);
        }
        // The 300 x 300 mask occurs in the table for both formats, and the PostScript one is
        // inline, so the page text alone does not pick out the XObject case.
        if (c.page == Mask(300, 300) && !c.inlined) {
            EXPECT_NE(out.find("/ImageMask true"), std::string::npos);
        }
        // path_ changes with the extension, so each round removes its own output and the side file
        // named after it.
        unlink(path_.c_str());
        unlink((path_ + "_Pages").c_str());
    }
}

TEST_F(Writer, PalettesAreWrittenOncePerDocument) {
    // 1B is 00 01 10 11 in binary: four pixels that use the four values of a 2-bit sample.
    const char *twoBits = "gsave 50 50 scale 4 1 2 [4 0 0 -1 0 1] {<1B>} image grestore ";
    std::string out = Drawn({std::string(kGray) + kGray, std::string(kGray) + twoBits});
    std::smatch match;
    std::string rest = out;
    std::vector<std::string> spaces;
    // Captures the highest palette index and the object number of the palette. Two images share a
    // palette when both numbers agree.
    std::regex indexed("/ColorSpace \\[/Indexed /DeviceRGB (\\d+) (\\d+) 0 R\\]");
    while (std::regex_search(rest, match, indexed)) {
        // The match points into rest, so both groups must be copied before rest is replaced by the
        // remaining text.
        spaces.push_back(match[1].str() + " " + match[2].str());
        rest = match.suffix();
    }
    ASSERT_EQ(spaces.size(), 4u) << out;
    EXPECT_EQ(spaces[0], spaces[1]);
    EXPECT_EQ(spaces[0], spaces[2]) << "the next page's image shares the palette";
    // The highest index follows from the sample depth: 255 for 8 bits, 3 for 2 bits.
    EXPECT_EQ(spaces[0].substr(0, 4), "255 ");
    EXPECT_EQ(spaces[3].substr(0, 2), "3 ");
    EXPECT_NE(spaces[3], spaces[0]);
    // Palette streams are recognised by their length: 256 entries of three bytes are 768, the
    // 2-bit palette's 4 entries are 12.
    EXPECT_EQ(Count(out, "<</Length 768>>"), 1u) << "one grey palette of 256 entries";
    EXPECT_EQ(Count(out, "<</Length 12>>"), 1u);
    EXPECT_EQ(Count(out, "/Subtype /Image"), 4u) << "an image is written on each page";
    // Image numbers run on through the document: the first page holds two images, so the second
    // page's resources start at Im3.
    EXPECT_EQ(Count(out, "/XObject <<\n/Im1 "), 1u);
    EXPECT_NE(out.find("/XObject <<\n/Im3 "), std::string::npos);

    // CMYK output: the palette's colours as four bytes.
    std::string cmyk = Drawn({kGray}, 0x8100);
    EXPECT_NE(cmyk.find("/ColorSpace [/Indexed /DeviceCMYK 255 "), std::string::npos);
    // With four bytes an entry the grey palette grows to 256 * 4 = 1024 bytes.
    EXPECT_EQ(Count(cmyk, "<</Length 1024>>"), 1u);
}

// Each case looks for one unbroken run of dictionary keys, so their order and line breaks are
// tested along with the values. Scaling a 4-bit key to 8 bits multiplies by 17: the pair 0 3
// becomes 0 51, and 15 becomes 255. A single grey key value 7 is written as the range 7 7.
TEST_F(Writer, ColourImagesAndColourKeys) {
    struct Case {
        const char *page;
        const char *keys;
    } cases[] = {
        {"gsave 50 50 scale 2 1 8 [2 0 0 -1 0 1] {<FF000000FF00>} false 3 colorimage grestore",
         "/BitsPerComponent 8\n/ColorSpace /DeviceRGB\n/Decode [0 1 0 1 0 1]"},
        // 4-bit samples reach the writer at 8 bits, their Decode applied
        {"/DeviceRGB setcolorspace gsave 50 50 scale << /ImageType 1 /Width 2 /Height 1 "
         "/BitsPerComponent 4 /ImageMatrix [2 0 0 -1 0 1] /Decode [1 0 0 1 0 1] "
         "/DataSource <F00F00> >> image grestore",
         "/BitsPerComponent 8\n/ColorSpace /DeviceRGB\n/Decode [0 1 0 1 0 1]"},
        // a colour key compares samples: the Decode stays and the key is scaled to 8 bits
        {"/DeviceRGB setcolorspace gsave 50 50 scale << /ImageType 4 /Width 2 /Height 1 "
         "/BitsPerComponent 4 /ImageMatrix [2 0 0 -1 0 1] /Decode [1 0 0 1 0 1] "
         "/MaskColor [0 3 15 15 0 0] /DataSource <F00F00> >> image grestore",
         "/BitsPerComponent 8\n/Mask [0 51 255 255 0 0]\n/ColorSpace /DeviceRGB\n"
         "/Decode [1 0 0 1 0 1]"},
        {"/DeviceGray setcolorspace gsave 50 50 scale << /ImageType 4 /Width 2 /Height 1 "
         "/BitsPerComponent 8 /ImageMatrix [2 0 0 -1 0 1] /Decode [0 1] "
         "/MaskColor [7] /DataSource <0710> >> image grestore",
         "/BitsPerComponent 8\n/Mask [7 7]\n/ColorSpace [/Indexed /DeviceRGB 255 "},
        {"gsave 50 50 scale 1 1 8 [1 0 0 -1 0 1] {<10203040>} false 4 colorimage grestore",
         "/ColorSpace /DeviceCMYK>>"},
    };
    for (const Case &c : cases)
        EXPECT_NE(Drawn({c.page}).find(c.keys), std::string::npos) << c.page << "\n" << log.all();
    // PDF_NegativeImage swaps the Decode pairs
    EXPECT_NE(Drawn({cases[0].page}, 0x1100).find("/Decode [1 0 1 0 1 0]"), std::string::npos);
}

TEST_F(Writer, FunctionsAndShadingsAreWrittenOnce) {
    // The two shadings share their function and differ in their axis and in /Extend, so they need
    // two shading objects but one function object.
    std::string axial = "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] "
                        "/Extend [true false] /Function ramp >> shfill ";
    std::string other = "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 0 100] "
                        "/Function ramp >> shfill ";
    // The second page runs kRamp again and so builds a new dictionary. The single function
    // expected below therefore means that functions are matched by their contents, not by the
    // identity of the dictionary.
    std::string out = Drawn({kRamp + axial + other, kRamp + axial});
    EXPECT_EQ(Count(out, "/FunctionType 2"), 1u) << out;
    EXPECT_EQ(Count(out, "/ShadingType 2"), 2u);
    EXPECT_NE(out.find("/Coords [0 0 100 0]\n/Extend [true false]\n>>"), std::string::npos);
    // The closing >> directly after the coordinates shows that no /Extend is written when the page
    // gave none.
    EXPECT_NE(out.find("/Coords [0 0 0 100]\n>>"), std::string::npos);
    // Sh1 is painted once on each page, Sh2 on the first page alone.
    EXPECT_EQ(Count(out, "q 1 0 0 1 0 0 cm /Sh1 sh Q\n"), 2u);
    EXPECT_EQ(Count(out, "cm /Sh2 sh Q\n"), 1u);
    // Each pattern fits one page: the first needs an Sh2 entry, the second needs the dictionary to
    // close right after Sh1.
    std::regex first("/Shading <<\n/Sh1 (\\d+) 0 R\n/Sh2 (\\d+) 0 R\n>>\n");
    std::regex second("/Shading <<\n/Sh1 (\\d+) 0 R\n>>\n");
    // The matches refer to positions in out, which must stay unchanged until the object numbers
    // have been compared.
    std::smatch a, b;
    ASSERT_TRUE(std::regex_search(out, a, first)) << out;
    ASSERT_TRUE(std::regex_search(out, b, second));
    EXPECT_EQ(a[1], b[1]) << "the second page names the first page's shading object";
    // a function shared by a stitching function and a shading is one object
    std::string stitched =
        Drawn({kRamp +
               "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function "
               "<< /FunctionType 3 /Domain [0 1] /Functions [ramp ramp] /Bounds [0.5] "
               "/Encode [0 1 1 0] >> >> shfill " +
               axial});
    // Three references, two from the stitching function and one from the second shading, end in
    // one written object.
    EXPECT_EQ(Count(stitched, "/FunctionType 2"), 1u);
    std::smatch parts;
    ASSERT_TRUE(
        std::regex_search(stitched, parts, std::regex("/Functions \\[(\\d+) 0 R (\\d+) 0 R\\]")));
    EXPECT_EQ(parts[1], parts[2]);
    // The plain shading is told from the stitched one by its /Coords, and its function must carry
    // the number found in /Functions.
    EXPECT_NE(stitched.find("/Function " + parts[1].str() + " 0 R\n/Coords [0 0 100 0]"),
              std::string::npos);
}

// A stitching function of n exponential parts over [0 1].
std::string Stitching(int n) {
    // Even parts run from 0 to 1 and odd ones from 1 to 0, which gives a continuous zigzag.
    // However large n is, there are at most two different part dictionaries.
    std::string text = "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 200 0] /Function "
                       "<< /FunctionType 3 /Domain [0 1] /Functions [";
    std::string bounds, encode;
    for (int i = 0; i < n; ++i) {
        text += " << /FunctionType 2 /Domain [0 1] /N 1 /C0 [" + std::to_string(i % 2) + "] /C1 [" +
                std::to_string(1 - i % 2) + "] >>";
        // n parts have n - 1 inner bounds, so the first part adds none. The cast keeps the
        // division from being done in integers, where i / n would be 0 throughout.
        if (i) bounds += " " + std::to_string(double(i) / n);
        encode += " 0 1";
    }
    return text + " ] /Bounds [" + bounds + "] /Encode [" + encode + "] >> >> shfill ";
}

TEST_F(Writer, ShadingsTheWriterRefusesAreLeftToTheEngine) {
    struct Case {
        std::string page;
        int flags;
    } cases[] = {
        {Stitching(40), 0x100},
        {"[/Separation /Spot /DeviceRGB {dup 0}] setcolorspace << /ShadingType 2 /ColorSpace "
         "[/Separation /Spot /DeviceRGB {dup 0}] /Coords [0 0 100 0] /Function << "
         "/FunctionType 2 /Domain [0 1] /N 1 >> >> shfill",
         0x100},
        {Stitching(2), 0x1100}, // PDF_NegativeImage: the engine's fills are inverted
    };
    for (const Case &c : cases) {
        std::string out = Drawn({c.page}, c.flags);
        // A refusal must leave no trace in the file: neither the stitching function nor any of its
        // parts may remain as an object.
        EXPECT_EQ(out.find("/FunctionType"), std::string::npos) << c.page;
        EXPECT_EQ(out.find(" sh Q"), std::string::npos);
        EXPECT_NE(out.find("\nf\n"), std::string::npos) << "the engine's fills";
    }
    // Of the three cases just the one with 40 parts can give this message. It is looked up after
    // the loop, so the log has to keep its lines from one call of Drawn to the next.
    EXPECT_TRUE(log.contains("PDFWrite_RegisterFunction ERROR: Too many subfunctions"))
        << log.all();
    // 32 parts are accepted where 40 were refused; the counts between them are not tested.
    std::string taken = Drawn({Stitching(32)});
    EXPECT_EQ(Count(taken, "/FunctionType 2"), 2u) << "two distinct parts";
    EXPECT_EQ(Count(taken, "/FunctionType 3"), 1u);
    EXPECT_NE(taken.find(" sh Q"), std::string::npos);
}

TEST_F(Writer, SampledFunctionsKeepTheirSamples) {
    // Two by two samples with three outputs of 8 bits make 12 bytes, the /Length expected below.
    std::string page = "<< /ShadingType 1 /ColorSpace /DeviceRGB /Matrix [100 0 0 100 0 0] "
                       "/Function << /FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] "
                       "/Size [2 2] /BitsPerSample 8 /DataSource <FF000000FF000000FFFFFF00> "
                       ">> >> shfill";
    std::string out = Drawn({page}, 0x109); // compressed: samples are still written raw
    EXPECT_NE(out.find("/Size [2 2]\n/Length 12\n>>\nstream\n"
                       "\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\x00\nendstream"),
              std::string::npos);
    EXPECT_NE(out.find("/ShadingType 1\n/ColorSpace /DeviceRGB\n/Function "), std::string::npos);
    EXPECT_NE(out.find("/Matrix [100 0 0 100 0 0]\n>>"), std::string::npos);
    // The function has the same /Domain of its own, so the text searched for includes the closing
    // >> to reach just the end of the shading dictionary.
    EXPECT_EQ(out.find("/Domain [0 1 0 1]\n>>"), std::string::npos) << "the default domain";
}

// Ranges are taken from the data, and values are rounded to the nearest step. In the lattice case
// y runs from 0 to 40, so 10 becomes 65535 / 4 = 16383.75, written 4000; t runs from 2 to 10, so 4
// becomes 255 / 4 = 63.75, written 40. The constant x 5 gets the range 5 to 105, and the constant
// colour 7 the range 7 to 262.
TEST_F(Writer, MeshArraysArePackedOverTheirRanges) {
    struct Case {
        std::string shading;
        const char *decode;
        const char *data; // hexadecimal
    } cases[] = {
        // flag, x, y and three colour values in 0..1
        {"/ShadingType 4 /ColorSpace /DeviceRGB /DataSource [0 10 20 1 0 0  0 110 20 0 1 0  "
         "0 10 70 0 0 1]",
         "[10 110 20 70 0 1 0 1 0 1]",
         "00 0000 0000 FF 00 00  00 FFFF 0000 00 FF 00  00 0000 FFFF 00 00 FF"},
        // one value of t through a function: its range, a zero x range grows by 100
        {"/ShadingType 5 /ColorSpace /DeviceGray /VerticesPerRow 2 /Function << /FunctionType 2 "
         "/Domain [0 10] /N 1 >> /DataSource [5 0 2  5 10 4  5 20 6  5 40 10]",
         "[5 105 0 40 2 10]", "0000 0000 00  0000 4000 40  0000 8000 80  0000 FFFF FF"},
        // a colour value that never changes gets a range of 255
        {"/ShadingType 4 /ColorSpace /DeviceGray /DataSource [0 0 0 7  1 10 0 7  2 0 10 7]",
         "[0 10 0 10 7 262]", "00 0000 0000 00  01 FFFF 0000 00  02 0000 FFFF 00"},
    };
    for (const Case &c : cases) {
        std::string out = Drawn({"<< " + c.shading + " >> shfill"});
        EXPECT_NE(out.find("/BitsPerCoordinate 16\n/BitsPerComponent 8\n"), std::string::npos)
            << out;
        EXPECT_NE(out.find("/Decode " + std::string(c.decode) + ">>"), std::string::npos)
            << c.shading << "\n"
            << out;
        // The blanks in the table just set off the fields for the reader; Hex writes none, so they
        // go before the comparison.
        std::string data = c.data;
        data.erase(std::remove(data.begin(), data.end(), ' '), data.end());
        EXPECT_EQ(Hex(StreamOf(out, "/BitsPerCoordinate")), data) << c.shading;
    }
    // a Coons patch with its edge shared (flag 1) and a last patch cut short
    std::string patches =
        Drawn({"<< /ShadingType 6 /ColorSpace /DeviceGray /DataSource [0 0 0 0 10 0 20 0 30 10 "
               "30 20 30 30 30 30 20 30 10 30 0 20 0 10 0  0 1 0.5 1  1  40 0 40 10 40 20 40 30 "
               "30 30 20 30 10 30 0 30  0.5 1  0 1 2 3] >> shfill"});
    EXPECT_NE(patches.find("/BitsPerFlag 8\n/Decode [0 40 0 30 0 1]>>"), std::string::npos)
        << patches;
    // The first patch has a flag byte, 12 points of two 16-bit coordinates and 4 colours, 53
    // bytes. The second shares an edge and so brings 8 points and 2 colours, 35 bytes. The
    // trailing 0 1 2 3 is too short for a patch and adds nothing, which leaves 88.
    EXPECT_EQ(StreamOf(patches, "/BitsPerCoordinate").size(), 1 + 24 * 2 + 4 + 1 + 16 * 2 + 2u);
}

TEST_F(Writer, PostScriptDefinesFunctionsAndShadings) {
    path_ = "/tmp/test-writer-" + std::to_string(getpid()) + ".ps";
    std::string out =
        Drawn({kRamp +
               "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function "
               "<< /FunctionType 3 /Domain [0 1] /Functions [ramp ramp] /Bounds [0.5] "
               "/Encode [0 1 1 0] >> >> shfill " +
               "<< /ShadingType 4 /ColorSpace /DeviceGray /DataSource [0 0 0 0 0 10 0 1 0 0 10 "
               "0.5] >> shfill"});
    std::smatch ramp;
    // The function's number is read from the output, not assumed; both parts of the stitching
    // function must then use that name.
    ASSERT_TRUE(std::regex_search(out, ramp, std::regex("/Func(\\d+) <<\n/FunctionType 2\n")));
    EXPECT_NE(out.find("/Functions [Func" + ramp[1].str() + " Func" + ramp[1].str() + "]"),
              std::string::npos);
    EXPECT_NE(out.find("/Sh1 <<\n/ShadingType 2\n"), std::string::npos);
    EXPECT_NE(out.find("/Sh2 <<\n/ShadingType 4\n"), std::string::npos);
    // Three vertices of flag, x, y and grey: 00 0000 0000 00, then 00 FFFF 0000 FF, then 00 0000
    // FFFF 80. The grey 0.5 is 127.5 of 255 and rounds up to 80. The array of the page comes out
    // as packed hex data.
    EXPECT_NE(out.find("/DataSource <\n00000000000000FFFF0000FF000000FFFF80>\n>> def\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("/Sh2 sh Q\n"), std::string::npos);
    unlink((path_ + "_Pages").c_str());
}

} // namespace
