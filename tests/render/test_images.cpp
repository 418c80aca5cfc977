// Images on the Win32 device: operand and dictionary errors, data that ends early, colour
// rows at every depth, and the fallbacks when the layer refuses a transform or a copy.
#include "tests/render/device_page_test.h"

namespace {

class ImageTest : public rendertest::DevicePageTest {
  protected:
    // The error name the text raises, or "none".
    std::string error(const std::string &text) {
        PS_clearstack();
        EXPECT_FALSE(PS_runstring(("/DeviceGray setcolorspace { " + text +
                                   " } stopped { $error /errorname get } { /none } ifelse")
                                      .c_str()));
        std::string name = PS_objtext(&PSOstack[PSOcount - 1]);
        PS_clearstack();
        return name;
    }
};

TEST_F(ImageTest, BadOperandsAndDictionariesRaiseErrors) {
    const std::string dict = "/Width 2 /Height 2 /BitsPerComponent 8 /ImageMatrix [2 0 0 2 0 0] "
                             "/DataSource <00000000> ";
    const struct {
        std::string text, error;
    } cases[] = {
        {"2 2 3 [2 0 0 2 0 0] <00> image", "/rangecheck"},
        {"2 2 8.0 [2 0 0 2 0 0] <00> image", "/typecheck"},
        {"2 2 8 5 <00> image", "/typecheck"},
        {"2 2 8 [2 0 0 2 0 0] 5 image", "/typecheck"},
        {"2 2 8 [2 0 0 2 0 0] <00> false 2 colorimage", "/rangecheck"},
        {"2 2 8 [2 0 0 2 0 0] <00> <00> true 3 colorimage", "/stackunderflow"},
        {"100000 100000 8 [1 0 0 1 0 0] <00> image", "/limitcheck"},
        {"60000 60000 8 [1 0 0 1 0 0] <00> false 4 colorimage", "/limitcheck"},
        {"100000 100000 true [1 0 0 1 0 0] <00> imagemask", "/limitcheck"},
        // a 1200-dpi Letter page as a mask takes 17 MB
        {"10200 13200 true [10200 0 0 13200 0 0] <00> imagemask", "/none"},
        {"<< " + dict + "/Decode [0 1 0] >> image", "/rangecheck"},
        {"<< " + dict + "/Decode [0 1] >> /DeviceRGB setcolorspace image", "/rangecheck"},
        {"<< /Height 2 /BitsPerComponent 8 /ImageMatrix [2 0 0 2 0 0] /DataSource <00> >> image",
         "/typecheck"},
        {"<< " + dict + "/ImageType 2 >> image", "/rangecheck"},
        {"<< " + dict + "/Decode [0 0] >> imagemask", "/rangecheck"},
        {"<< " + dict + ">> imagemask", "/typecheck"},
        {"<< " + dict + "/ImageType 4 /MaskColor [0 1 2] >> image", "/rangecheck"},
        {"<< " + dict + "/MultipleDataSources true >> /DeviceRGB setcolorspace image",
         "/typecheck"},
        {"<< " + dict + "/Decode [1 0] >> image", "/none"},
        {"[/Indexed /DeviceRGB 2 <FF0000 00FF00>] setcolorspace", "/rangecheck"},
        {"[/Indexed /DeviceRGB 4096 <00>] setcolorspace", "/rangecheck"},
        {"[/Indexed /DeviceRGB 1 <FF0000 00FF00>] setcolorspace 7 setcolor currentrgbcolor "
         "0 ne exch 1 ne or exch 0 ne or { wrongcolour } if",
         "/none"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(error(c.text), c.error) << c.text;
}

TEST_F(ImageTest, DataThatEndsEarlyIsLoggedAndTheImageFinished) {
    run("gsave 0 0 translate 100 100 scale 4 4 8 [4 0 0 -4 0 4] <0000000000> image grestore");
    EXPECT_TRUE(said("PS_image: Prematurely EOF at ")) << log.all();
    EXPECT_EQ(at(50, 90), 0u); // the first row came
    EXPECT_EQ(at(50, 10), 0u); // the missing rows are zero
    log.clear();
    run("gsave 100 100 scale 4 1 4 [4 0 0 1 0 0] <FFFF> <00> <FFFF> true 3 colorimage grestore");
    EXPECT_TRUE(said("Col=")) << log.all();
}

// CMYK rows at 1, 2 and 4 bits are unpacked to 8 bits before they become RGB, so short rows
// are never read past; the second pixel of each is pure cyan, the first black.
TEST_F(ImageTest, ColourRowsAtEveryDepthDecodeToTheirColours) {
    const char *rows[] = {"2 1 1 [2 0 0 1 0 0] <F8> false 4 colorimage",
                          "2 1 2 [2 0 0 1 0 0] <FFC0> false 4 colorimage",
                          "2 1 4 [2 0 0 1 0 0] <FFFFF000> false 4 colorimage",
                          "2 1 4 [2 0 0 1 0 0] {<0F>} {<0F>} {<0F>} true 3 colorimage",
                          "2 1 2 [2 0 0 1 0 0] <30> <30> <30> true 3 colorimage"};
    for (const char *row : rows) {
        ASSERT_FALSE(PS_runstring("1 setgray 0 0 100 100 rectfill"));
        run((std::string("gsave 100 100 scale ") + row + " grestore").c_str());
        EXPECT_EQ(at(25, 50), 0u) << row;
        EXPECT_EQ(at(75, 50),
                  gdi::rgb(std::string(row).find("3 colorimage") == std::string::npos ? 0 : 255,
                           255, 255))
            << row;
    }
}

TEST_F(ImageTest, RefusedTransformDrawsUprightAndRefusedCopyDrawsAnOutline) {
    run("gsave 50 20 translate 45 rotate 30 30 scale 1 1 8 [1 0 0 1 0 0] <00> image grestore");
    EXPECT_EQ(at(50, 40), 0u);
    gdi::refuse(gdi::Call::SetWorldTransform);
    run("1 setgray 0 0 100 100 rectfill 0 setgray");
    run("gsave 50 20 translate 45 rotate 30 30 scale 1 1 8 [1 0 0 1 0 0] <00> image grestore");
    EXPECT_TRUE(said("no image rotation/skewing")) << log.all();
    EXPECT_EQ(at(30, 25), 0u); // inside the upright box, outside the rotated square
    gdi::refuse_none();
    gdi::refuse(gdi::Call::StretchDIBits);
    run("1 setgray 0 0 100 100 rectfill gsave 20 20 translate 50 50 scale "
        "1 1 8 [1 0 0 1 0 0] <00> image grestore");
    EXPECT_TRUE(said("Potentially, memory is low")) << log.all();
    EXPECT_TRUE(said("ERROR: GDI copies low scanlines: 0 of 1(1)")) << log.all();
    EXPECT_EQ(at(45, 45), 0xFFFFFFu);
    gdi::Color edge = at(45, 20); // the red outline, one pixel wide
    EXPECT_TRUE(edge != 0xFFFFFFu && (edge & 0xFF) == 0xFF) << std::hex << edge;
}

// A copy that fails is tried again in halves, down to single rows, each logged.
TEST_F(ImageTest, RefusedCopyIsSplitInHalvesDownToSingleRows) {
    gdi::refuse(gdi::Call::StretchDIBits);
    run("gsave 20 20 translate 50 50 scale 1 4 8 [1 0 0 4 0 0] <00000000> image grestore");
    const char *expected[] = {"WARNING: Split miscopied image: 0 of 4(1)",
                              "WARNING: Split miscopied image: 0 of 2(1)",
                              "ERROR: GDI copies low scanlines: 0 of 1(1)",
                              "BITMAPINFO[40]: W=1, H=4, Planes=1, BPP=8", "StretchDIBits("};
    for (const char *text : expected)
        EXPECT_TRUE(said(text)) << text << "\n" << log.all();
    EXPECT_EQ(count("Split"), 3u) << log.all(); // 4 rows, then each half of 2
    EXPECT_TRUE(said("Potentially, memory is low"));
}

} // namespace
