// The SVG documents of the writer: page and side file names, escaping, nested clip groups,
// link targets, the navigation bar, frames, marks and specials, the HTML index, an export
// without pages and the family of a system face, written in this process and read back.
#include "dvi/document/dvi.h"
#include "dvi/document/dvi_state.h"
#include "tests/writer/writer_test.h"
#include "writer/writer_internal.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// A file that cannot be opened gives an empty string, so a missing page shows up as a failed
// search in the test.
std::string Read(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Drives the writer directly through its device calls. A test calls Begin, draws with Run or the
// SVGWrite functions, and calls End, which returns the finished text. For a further page the test
// ends the current one itself and calls Page, since Begin starts page 0 and End closes a single
// page.
class Svg : public Writer {
  protected:
    void SetUp() override {
        Writer::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // asked for here before going on.
        if (HasFatalFailure()) return;
        dir_ = "/tmp/test-svg-" + std::to_string(getpid());
        // The process number keeps runs side by side apart; the removal clears what an earlier
        // process with the same number may have left.
        ASSERT_EQ(system(("rm -rf " + dir_ + " && mkdir -p " + dir_).c_str()), 0);
    }
    void TearDown() override {
        // Dvi is global and outlives the test, so the range set by Begin and a bar set by a test
        // would otherwise reach the next one.
        Dvi.kept.exportRange = {-1, -1, -1, {-1, -1}};
        Dvi.kept.svgBar = SvgNavBar();
        // The failure is recorded without leaving the function, so the base class still gets its
        // TearDown.
        if (system(("rm -rf " + dir_).c_str()) != 0) ADD_FAILURE() << "rm " << dir_;
        Writer::TearDown();
    }

    // Starts a plain SVG document of pages pages under the name and begins page 0.
    void Begin(const std::string &name, int pages = 1) {
        // The range covers pages 0 to pages - 1 and is set before StartDoc, as are the flags.
        // Announcing more pages than are drawn is allowed: several tests do so to have link
        // targets on later pages.
        Dvi.kept.exportRange = {0, pages - 1, 1, {-1, -1}};
        ASSERT_EQ(PDFWriteDriver.SetParam("AllFlags", 0x4100), 0);
        // An assertion here leaves Begin and not the test, so after a failed start no page is
        // begun but the test body carries on.
        ASSERT_EQ(PDFWriteDriver.StartDoc((dir_ + "/" + name).c_str(), pages), 1) << log.all();
        Page(0);
    }
    void Page(int page) {
        ASSERT_EQ(PDFWriteDriver.BeginPage(page, 1, nullptr), 1) << log.all();
        // Resets the graphics state with the writer as its device, so each page starts afresh and
        // what Run draws goes to the writer.
        GC_Reset(&PDFWriteDriver, 0, 0xFFFFFF);
    }
    // PS_runstring returns false on success. The check is not fatal, so a test still reaches End
    // and closes its document.
    void Run(const std::string &text) { EXPECT_FALSE(PS_runstring(text.c_str())) << log.all(); }
    // Ends the page and the document; the text of the first page file.
    std::string End(const std::string &first) {
        EXPECT_EQ(PDFWriteDriver.EndPage(), 1);
        // The order matters: the page ends first, then the device is released. EndDoc then runs
        // with the writer as the current device again, and the pointer is cleared once the
        // document is closed.
        GC_ReleaseDevice();
        GC.Dev = &PDFWriteDriver;
        EXPECT_EQ(PDFWriteDriver.EndDoc(), 1);
        GC.Dev = nullptr;
        // The file is read after EndDoc, since a document still being written is not yet complete
        // under its final name.
        return Read(dir_ + "/" + first);
    }
    std::string dir_;
};

// Folders with a dot in their name check that an extension is looked for after the last separator,
// which may be a slash or a backslash. The page equal to firstPage gets the bare name, others the
// suffix _p and their number; an .html document still has .svg pages.
TEST_F(Svg, FileNamesTakeTheExtensionFromTheFileNameOnly) {
    struct Case {
        const char *path;
        int32_t page;
        const char *file, *side;
    } cases[] = {
        {"/home/u/my.docs/out.svg", 0, "/home/u/my.docs/out.svg", "/home/u/my.docs/out_x1.png"},
        {"/home/u/my.docs/out.html", 3, "/home/u/my.docs/out_p3.svg", "/home/u/my.docs/out_x1.png"},
        {"/home/u/my.docs/out", 1, "/home/u/my.docs/out_p1.svg", "/home/u/my.docs/out_x1.png"},
        {"c:\\my.docs\\book", 0, "c:\\my.docs\\book.svg", "c:\\my.docs\\book_x1.png"},
    };
    PdfParams.compression = 0;
    for (const Case &c : cases) {
        // The names come from global writer state, so no document has to be open; the state is put
        // back at the end of the test.
        PdfWriter.path = c.path;
        PdfWriter.firstPage = 0;
        EXPECT_EQ(std::string(SVGWrite_PageFileName(c.page, false)), c.file) << c.path;
        EXPECT_EQ(SVGWrite_SideFileName(1), c.side) << c.path;
    }
    PdfWriter.path = "/home/u/my.docs/out.svg";
    PdfParams.compression = 9;
    // With true as second argument the name comes without its folder, and with compression on the
    // extension is .svgz.
    EXPECT_EQ(std::string(SVGWrite_PageFileName(2, true)), "out_p2.svgz");
    PdfWriter = PdfWriterState();
}

TEST_F(Svg, DocumentTextIsEscaped) {
    const std::pair<std::string, std::string> texts[] = {
        {"a&b<c>\"d\"", "a&amp;b&lt;c&gt;&quot;d&quot;"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},        // UTF-8 stays
        {"caf\xe9", "caf&#xE9;"},              // a Latin-1 byte
        {std::string("a\x01z"), "a&#xFFFD;z"}, // no control characters in XML
    };
    // Plain bytes: valid UTF-8 passes unchanged, a byte that is not part of a valid sequence
    // becomes a reference to its Latin-1 character, and a control character becomes U+FFFD.
    for (const auto &[text, escaped] : texts)
        EXPECT_EQ(SVGWrite_EscapedText(text), escaped) << text;
    const std::pair<std::u16string, std::string> units[] = {
        {u"&<>", "&amp;&lt;&gt;"},
        {u"fi", "fi"},
        {std::u16string{0xD83D, 0xDE00}, "&#x1f600;"}, // one reference for the pair
        {std::u16string{0xD800, 'a'}, "&#xfffd;a"},    // a lone surrogate
        {std::u16string{9}, "&#xe009;"},
        {u"\u00e9", "&#xe9;"},
    };
    for (const auto &[text, escaped] : units)
        EXPECT_EQ(SVGWrite_UnitsText(text), escaped);
}

TEST_F(Svg, ClipPartsNestAndCloseTogether) {
    Begin("clip.svg");
    // The second clip path is two nested squares, so even-odd and nonzero winding would give
    // different areas. The first fill is drawn under both clips, the second after initclip under
    // none.
    Run("newpath 0 0 moveto 100 0 lineto 100 100 lineto closepath clip "
        "newpath 10 10 moveto 90 10 lineto 90 90 lineto 10 90 lineto closepath "
        "20 20 moveto 80 20 lineto 80 80 lineto 20 80 lineto closepath eoclip "
        "newpath 0 0 moveto 200 0 lineto 200 200 lineto fill initclip "
        "newpath 0 0 moveto 10 0 lineto 10 10 lineto fill");
    std::string svg = End("clip.svg");
    // Clips intersect, so the second group has to stand inside the first with nothing between
    // them.
    EXPECT_NE(svg.find("<g clip-path=\"url(#Clip1)\">\n<g clip-path=\"url(#Clip2)\">\n<path"),
              std::string::npos)
        << svg;
    EXPECT_EQ(Count(svg, "<clipPath id=\"Clip"), 2u);
    EXPECT_EQ(Count(svg, "clip-rule=\"evenodd\""), 1u) << "only the eoclip part";
    size_t closed = svg.find("</g>\n</g>\n<path");
    EXPECT_NE(closed, std::string::npos) << "initclip closes both groups before the next fill";
    // Every opened group must be closed by the end of the page, or the document would not be
    // well-formed XML.
    EXPECT_EQ(Count(svg, "<g "), Count(svg, "</g>"));
}

TEST_F(Svg, EvenOddFillsAndStrokesHaveTheirAttributes) {
    Begin("paint.svg");
    // The last stroke has its pen scaled 2:1. A stroke width in SVG is a single number, so the
    // unequal pen has to be expressed by a transform.
    Run("newpath 0 0 moveto 100 0 lineto 100 100 lineto closepath eofill "
        "newpath 0 0 moveto 50 50 lineto 4 setlinewidth 1 setlinecap [3 1] 0 setdash stroke "
        "gsave 2 1 scale newpath 0 0 moveto 50 50 lineto stroke grestore");
    std::string svg = End("paint.svg");
    EXPECT_NE(svg.find("fill-rule=\"evenodd\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("stroke-linecap=\"round\""), std::string::npos);
    EXPECT_NE(svg.find("stroke-dasharray=\""), std::string::npos);
    EXPECT_NE(svg.find("transform=\"matrix("), std::string::npos) << "the 2:1 pen";
}

// An empty link means that no <a> element is written: for an unknown destination, a menu command
// without a target page or a script address in any mix of case. A .dvv target, or one without an
// extension, takes the extension of the current document, and from .html it also names the parent
// frame.
TEST_F(Svg, LinkTargets) {
    struct Case {
        const char *document, *target, *link;
    } cases[] = {
        {"book.svg", "#here", "<a xlink:href=\"book_p1.svg\">"},
        {"book.svg", "#nowhere", ""},
        {"book.svg", "menu:NextPage", "<a xlink:href=\"book_p1.svg\">"},
        {"book.svg", "menu:LastPage", "<a xlink:href=\"book_p2.svg\">"},
        {"book.svg", "menu:PrevPage", ""}, // the first page
        {"book.svg", "menu:Other", ""},
        {"book.svg", "chapter2.dvv#sec1", "<a xlink:href=\"chapter2.svg#sec1\">"},
        {"book.svg", " file: chapter2", "<a xlink:href=\"chapter2.svg\">"},
        {"book.html", "chapter2.dvv#sec1",
         "<a xlink:href=\"chapter2.html#sec1\" target=\"_parent\">"},
        {"book.svg", "paper.pdf", "<a xlink:href=\"paper.pdf\">"},
        {"book.svg", "http://e.org/find?a=1&b=2",
         "<a xlink:href=\"http://e.org/find?a=1&amp;b=2\">"},
        {"book.svg", "x.pdf\" onload=\"alert(1)",
         "<a xlink:href=\"x.pdf&quot; onload=&quot;alert(1)\">"},
        {"book.svg", "JavaScript:alert(1)", ""},
    };
    for (const Case &c : cases) {
        // Page 0 of three is current: the next page is _p1, the last is _p2, and there is no
        // previous one.
        Begin(c.document, 3);
        PDFWrite_AddDestination("here", 1, 0);
        SVGWrite_BeginLink(c.target);
        // The opening tag waits in pendingLink until something is drawn, so it is read here before
        // EndLink. Nothing is drawn in this test, and the tag is compared as prepared.
        EXPECT_EQ(PdfWriter.svg.pendingLink, c.link) << c.document << " " << c.target;
        SVGWrite_EndLink();
        End(c.document);
    }
}

TEST_F(Svg, LinksWrapWhatTheyHold) {
    Begin("links.svg", 2);
    PDFWrite_AddDestination("there", 1, 0);
    // BeginLink writes nothing by itself yet; the tag has to appear directly before the path of
    // the fill, and the closing tag directly after it.
    SVGWrite_BeginLink("#there");
    Run("newpath 0 0 moveto 10 0 lineto 10 10 lineto fill");
    SVGWrite_EndLink();
    std::string svg = End("links.svg");
    EXPECT_NE(svg.find(" <a xlink:href=\"links_p1.svg\">\n<path"), std::string::npos) << svg;
    EXPECT_NE(svg.find("\"/>\n </a>\n"), std::string::npos);
}

TEST_F(Svg, NavigationBar) {
    for (int height : {30, 45}) {
        Begin("bar.svg", 2);
        // The bar is set after Begin, with the page already open, and still appears, so it is read
        // later than BeginPage.
        Dvi.kept.svgBar = {4, 10, 20, height, 0xC0C0C0, 0x4060A0};
        std::string svg = End("bar.svg");
        EXPECT_EQ(Count(svg, "<filter id=\"NBFilter\">"), 1u);
        EXPECT_NE(svg.find("<path filter=\"url(#NBFilter)\" fill=\"#C0C0C0\" "
                           "transform=\"translate(10,20)"),
                  std::string::npos)
            << svg;
        // The bar's own units belong to a height of 30, so 45 gives a scale of 45 / 30 = 1.5 and
        // 30 needs no scale at all.
        EXPECT_EQ(Count(svg, "scale(1.5)"), height == 45 ? 5u : 0u) << height;
        // On the first page the first and previous buttons are flat; next and last link on.
        EXPECT_EQ(Count(svg, "<path fill=\"#4060A0\""), 2u) << svg;
        // With two pages the next and the last page are the same file, so both live buttons link
        // to _p1.
        EXPECT_EQ(Count(svg, "<a xlink:href=\"bar_p1.svg\">"), 2u);
        // At scale 1.5 the button lands at 10 + 10 * 1.5 = 25 and 20 + 5 * 1.5 = 27.5, cut to 27.
        // Unscaled it is 10 + 10 = 20 and 20 + 5 = 25.
        EXPECT_NE(svg.find(height == 45 ? "translate(25,27) scale(1.5)" : "translate(20,25)\""),
                  std::string::npos)
            << "the first button at 10, 5 in bar units";
    }
    Begin("right.svg", 1);
    // With 7 in the first field the offsets 10 and 20 count from the opposite corner; with the 4
    // used above they are taken as they stand.
    Dvi.kept.svgBar = {7, 10, 20, 30, 0xC0C0C0, 0x4060A0};
    std::string svg = End("right.svg");
    EXPECT_NE(svg.find("translate(490,742)"), std::string::npos)
        << "measured from the right and the bottom: 612 - 112 - 10, 792 - 30 - 20\n"
        << svg;
    EXPECT_EQ(Count(svg, "<a "), 0u) << "a single page links nowhere";
}

TEST_F(Svg, FramesMarksAndSpecials) {
    Begin("anim.svg");
    // The second /Next opens a frame that stays empty before /End, and the animation must not list
    // it. The marks then cover an element with attributes, a group opened and closed, a second
    // close without a group, and attribute values given as procedures.
    Run("mark /Start svgframe "
        "newpath 0 0 moveto 10 0 lineto 10 10 lineto fill mark /Next svgframe "
        "newpath 0 0 moveto 20 0 lineto 20 20 lineto fill mark /Next svgframe "
        "mark /End svgframe "
        "mark /fill (orange) /r 5 /circle svgmark "
        "mark /transform [/translate [10 20] /scale 2] /g true svgmark "
        "mark /g false svgmark mark /g false svgmark "
        "100 100 moveto mark /d {currentpath} /points {currentpoint exch 1 add exch} /path "
        "svgmark mark /class (a\"b&c) /desc svgmark");
    SVGWrite_Special("</g>");
    // Sets the point that $x and $-y in the next special stand for.
    Run("30 40 moveto");
    SVGWrite_Special(" <circle cx=\"$x\" cy=\"$-y\" r=\"$z1\"/>$");
    std::string svg = End("anim.svg");
    EXPECT_NE(svg.find("  <g id=\"Fr1\">\n<path"), std::string::npos) << svg;
    EXPECT_NE(svg.find("  <g id=\"Fr2\">\n<path"), std::string::npos);
    // Two frames share 0.2 s, so each shows for 0.1 s, and the second starts at key time 0.5.
    EXPECT_NE(
        svg.find("<use x=\"0\" y=\"0\" xlink:href=\"#Fr1\">\n  <animate attributeType=\"XML\" "
                 "attributeName=\"xlink:href\"\n    begin=\"0s\" dur=\"0.2s\" "
                 "repeatCount=\"indefinite\" fill=\"freeze\"\n    values=\"#Fr1;#Fr2\"\n"
                 "    keyTimes=\"0;0.5\"\n  />\n</use>\n"),
        std::string::npos);
    EXPECT_NE(svg.find("<circle fill=\"orange\" r=\"5\"/>\n"), std::string::npos);
    EXPECT_NE(svg.find("<g transform=\" translate(10,20) scale(2)\">\n</g>\n"), std::string::npos);
    EXPECT_EQ(Count(svg, "\n</g>\n"), 1u) << "the second close and the special have no group";
    // The procedures see coordinates in points already: adding 1 to x gives 8.2. In user units the
    // same 1 would have added just 0.072.
    EXPECT_NE(svg.find("<path d=\"M7.2,7.2 \" points=\"8.2,7.2\"/>"), std::string::npos)
        << "100 user units are 7.2 points";
    EXPECT_NE(svg.find("<desc class=\"a&quot;b&amp;c\"/>"), std::string::npos);
    // The x value is 30 * 0.072 = 2.16. In "$z1" the unknown $z goes and the 1 stays; the lone $
    // at the end leaves nothing either.
    EXPECT_NE(svg.find("<circle cx=\"2.16\" cy=\"-"), std::string::npos) << "30 user units";
    EXPECT_NE(svg.find("r=\"1\"/>\n"), std::string::npos) << "$z is dropped";
}

// svgmark writes SVG's own elements and attributes only: no script, no event handler, no name
// that breaks the markup, no script address; svg: specials of a document need asking for.
TEST_F(Svg, MarksAndSpecialsCarryNoScript) {
    Begin("marks.svg");
    // A refused attribute is dropped by itself and the element keeps the rest: the circle keeps
    // its fill, the ellipse its r. A refused element is left out whole. The raw string lets quotes
    // and escaped parentheses reach PostScript unchanged.
    Run(R"ps(mark /script svgmark mark (alert) /foreignObject true svgmark
        mark /onload (alert\(1\)) /fill (red) /circle svgmark
        mark (x) /x1 (rect"/><script>) cvn svgmark
        mark /r (1) /onclick (alert\(2\)) (a"b) cvn (4) /ellipse svgmark
        mark /xlink:href ( JavaScript:alert\(3\)) /a true svgmark mark /a false svgmark
        mark /xlink:href (#top) /use svgmark)ps");
    SVGWrite_DocumentSpecial("<script>alert(4)</script>");
    SVGWrite_DocumentSpecial("<rect/>");
    std::string svg = End("marks.svg");
    // "rect" covers two sources at once: the attribute name with markup in it and the document
    // special, which is left out by default.
    for (const char *absent :
         {"script", "foreignObject", "onload", "onclick", "alert", "a\"b", "rect", "JavaScript"})
        EXPECT_EQ(svg.find(absent), std::string::npos) << absent << "\n" << svg;
    EXPECT_NE(svg.find("<circle fill=\"red\"/>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("<ellipse r=\"1\"/>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("<use xlink:href=\"#top\"/>"), std::string::npos) << svg;
    EXPECT_TRUE(log.contains("ERROR: svgmark writes no element script"));
    EXPECT_TRUE(log.contains("ERROR: svgmark writes no attribute onload"));
    EXPECT_TRUE(log.contains("WARNING: svg: specials are left out unless they are asked for: "));
    // The switch is global and is read when the special is handed over, so it can be turned off
    // before End. Turning it off first also keeps it from later tests if the search below fails.
    SVGWriteRawSpecials = true;
    Begin("raw.svg");
    SVGWrite_DocumentSpecial("<rect width=\"2\"/>");
    SVGWriteRawSpecials = false;
    EXPECT_NE(End("raw.svg").find("<rect width=\"2\"/>"), std::string::npos);
}

TEST_F(Svg, FramesWithoutTimeOrWithOneFrameAreNotAnimated) {
    // Two reasons for a still picture: two frames with a duration of 0, or a single frame with the
    // default duration. The parameters double as the sign that a second frame is drawn.
    for (const char *params : {"mark /Dur 0 /Params svgframe", ""}) {
        Begin("still.svg");
        bool two = *params != 0;
        Run(std::string("mark /Start svgframe ") + params +
            " newpath 0 0 moveto 10 0 lineto 10 10 lineto fill mark /Next svgframe " +
            (two ? "newpath 0 0 moveto 20 0 lineto 20 20 lineto fill " : "") +
            "mark /repeatCount 2.5 /Params svgframe mark /End svgframe");
        std::string svg = End("still.svg");
        // The closing tag right after the opening one shows that no <animate> was written; the
        // first frame is still shown.
        EXPECT_NE(svg.find("<use x=\"0\" y=\"0\" xlink:href=\"#Fr1\">\n</use>"), std::string::npos)
            << svg;
        EXPECT_EQ(Count(svg, "<g id=\"Fr"), two ? 2u : 1u);
        EXPECT_TRUE(log.contains("SVGWrite_FrameParams Warning: Wrong type of repeatCount"));
    }
}

TEST_F(Svg, AnExportWithoutPagesLeavesNoFile) {
    // Begin is not used here because it would start page 0, and this document must end without any
    // page.
    Dvi.kept.exportRange = {0, 0, 1, {-1, -1}};
    ASSERT_EQ(PDFWriteDriver.SetParam("AllFlags", 0x4100), 0);
    ASSERT_EQ(PDFWriteDriver.StartDoc((dir_ + "/empty.svg").c_str(), 1), 1);
    EXPECT_NE(access((dir_ + "/empty.svg").c_str(), F_OK), 0); // written under another name
    EXPECT_EQ(PDFWriteDriver.EndDoc(), 1);
    EXPECT_NE(access((dir_ + "/empty.svg").c_str(), F_OK), 0);
}

TEST_F(Svg, TheHtmlIndexListsTheOutlineAndThePages) {
    // The outline is filled before the document starts. The destination "two" is added below, but
    // "nowhere" never is, so the entry "lost" has nothing to point to and is left out.
    Run("resetoutline 0 (<script>&) (two) appendoutline 0 (lost) (nowhere) appendoutline");
    Begin("doc.html", 2);
    PDFWrite_AddDestination("two", 1, 0);
    // End closes just the current page, so the first one is ended by hand before the second
    // begins.
    EXPECT_EQ(PDFWriteDriver.EndPage(), 1);
    Page(1);
    End("doc.svg");
    std::string toc = Read(dir_ + "/doc_toc.html");
    EXPECT_NE(toc.find("<title>doc.svg Document Outline and Page Index</title>"), std::string::npos)
        << toc;
    EXPECT_NE(toc.find("<li><a href=\"doc_p1.svg\" target=\"Pellin-main\">&lt;script&gt;&amp;</a>"),
              std::string::npos);
    EXPECT_EQ(toc.find("lost"), std::string::npos);
    // The page index counts from 1 while file names count from 0: entry 2 leads to _p1.
    EXPECT_NE(toc.find("<li><a href=\"doc.svg\" target=\"Pellin-main\">1</a>\n"
                       "<li><a href=\"doc_p1.svg\" target=\"Pellin-main\">2</a>\n"),
              std::string::npos);
    // The outline is not part of the document and would otherwise be carried into later tests.
    Run("resetoutline");
}

TEST_F(Svg, GradientStopsFollowTheColourCurve) {
    // With N 1 the colour is linear and two stops describe it exactly. With N 3 it is a curve and
    // needs stops in between, whose number is bounded on both sides so that it neither looks
    // coarse nor grows with the axis.
    struct Case {
        const char *shading;
        size_t least, most; // stops of the gradient
    } cases[] = {
        // A linear function needs the end stop after the 0% stop, however long the axis.
        {"/ShadingType 2 /Coords [0 0 500 0] /Function << /FunctionType 2 /Domain [0 1] /N 1 "
         "/C0 [1 0 0] /C1 [0 0 1] >>",
         2, 2},
        {"/ShadingType 2 /Coords [0 0 500 0] /Function << /FunctionType 2 /Domain [0 1] /N 3 "
         "/C0 [1 0 0] /C1 [0 0 1] >>",
         5, 129},
        // Nested circles, the inner one not extended: transparent inside it, then its colour.
        {"/ShadingType 3 /Coords [250 250 50 250 250 200] /Function << /FunctionType 2 "
         "/Domain [0 1] /N 1 /C0 [1 0 0] /C1 [0 0 1] >>",
         4, 4},
    };
    for (const Case &c : cases) {
        Begin("shade.svg");
        Run(std::string("<< /ColorSpace /DeviceRGB ") + c.shading + " >> shfill");
        std::string svg = End("shade.svg");
        size_t stops = Count(svg, "<stop ");
        EXPECT_GE(stops, c.least) << c.shading << "\n" << svg;
        EXPECT_LE(stops, c.most) << c.shading;
        EXPECT_NE(svg.find("url(#Sh1)"), std::string::npos) << c.shading;
    }
    // The rounds write the same file, so what is left to read is the last case, the nested circles
    // with their transparent centre.
    EXPECT_NE(Read(dir_ + "/shade.svg").find("stop-opacity=\"0\""), std::string::npos);
    // Circles apart are left to the engine, which fills them as paths.
    Begin("apart.svg");
    // The centres are about 424 apart and the radii add up to 110, so neither circle holds the
    // other and no gradient element may be written.
    Run("<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [100 100 50 400 400 60] /Function << "
        "/FunctionType 2 /Domain [0 1] /N 1 /C0 [1 0 0] /C1 [0 0 1] >> >> shfill");
    std::string svg = End("apart.svg");
    EXPECT_EQ(svg.find("Gradient"), std::string::npos);
    EXPECT_NE(svg.find("<path "), std::string::npos);
}

TEST_F(Svg, ImagesBecomePngSideFilesWrittenOnce) {
    Begin("pictures.svg");
    // The first two images have equal samples at different places, the third has other samples at
    // the place of the first. Sharing must therefore follow the samples and not the position.
    Run("gsave 100 100 scale 2 2 8 [2 0 0 -2 0 2] <00FF8040> image grestore "
        "gsave 300 300 translate 100 100 scale 2 2 8 [2 0 0 -2 0 2] <00FF8040> image grestore "
        "gsave 100 100 scale 2 2 8 [2 0 0 -2 0 2] <FF00FF00> image grestore");
    std::string svg = End("pictures.svg");
    EXPECT_EQ(Count(svg, "<image xlink:href=\"pictures_x1.png\""), 2u) << svg;
    EXPECT_EQ(Count(svg, "<image xlink:href=\"pictures_x2.png\""), 1u);
    EXPECT_EQ(access((dir_ + "/pictures_x1.png").c_str(), F_OK), 0);
    EXPECT_EQ(access((dir_ + "/pictures_x3.png").c_str(), F_OK), -1) << "the repeat went";
}

TEST_F(Svg, SystemFacesGiveFamilyWeightAndStyle) {
    // A device font by face name: italic, weight 700, the face's "_B_" prefix dropped, in the
    // text elements of SVG fonts.
    Begin("face.svg");
    ASSERT_EQ(PDFWriteDriver.SetParam("SVG_Fonts", 1), 1);
    // The font is copied so that Times-Roman itself keeps its FID. In makefontID's operands 1
    // means italic and 700 is the weight; 7 index reaches past the six operands from mark to 2 and
    // the key /FID to the copied dictionary, so the number must change if operands are added.
    Run("/Times-Roman findfont dup length dict copy dup "
        "/FID mark 1 700 0 (_B_Test_Face) 2 7 index makefontID put "
        "12 scalefont setfont 72 700 moveto (Face) show");
    std::string svg = End("face.svg");
    // Besides the dropped prefix, the underscore left in the face name becomes a hyphen.
    EXPECT_NE(svg.find("font-family=\"Test-Face\" font-weight=\"700\" font-style=\"italic\""),
              std::string::npos)
        << svg;
}

} // namespace
