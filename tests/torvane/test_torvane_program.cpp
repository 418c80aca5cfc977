// Torvane as a user runs it: the usage, options, header, rotation lines, the error page of
// each refusal, the converted page's text for the cases that show its rules, and hostile files
// that must give an EPS within seconds.
#include "platform/process.h"
#include "tests/torvane/pdf_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using torvane_test::PdfBuilder;
using torvane_test::SimplePdf;

class TorvaneProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("torvane-test-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string Write(const std::string &name, const std::string &text) {
        std::string path = (folder_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string Read(const std::string &name) {
        std::ifstream in(folder_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Runs Torvane; its exit code, standard output in out and standard error in err.
    int Run(std::vector<std::string> arguments, std::string *out, std::string *err,
            const char *level = nullptr) {
        if (level) {
            arguments.insert(arguments.begin(), {"env", std::string("PSLevel=") + level});
        } else {
            arguments.insert(arguments.begin(), {"env", "-u", "PSLevel"});
        }
        arguments.insert(arguments.begin() + (level ? 2 : 3), TORVANE_PATH);
        platform::ProcessOutput output;
        EXPECT_EQ(platform::run_process(arguments, nullptr, &output), 0);
        *out = output.out;
        *err = output.err;
        return output.exit_code;
    }
    // Converts a PDF text (page 1 unless the options say otherwise) to standard output.
    int Convert(const std::string &pdf, std::string *out, std::string *err,
                std::vector<std::string> options = {}) {
        options.push_back(Write("in.pdf", pdf));
        return Run(options, out, err);
    }
    // Runs an EPS text in Ghostscript without SAFER, after the procedure set, on no device.
    platform::ProcessOutput Ghostscript(const std::string &eps) {
        platform::ProcessOutput gs;
        EXPECT_EQ(
            platform::run_process({"gs", "-q", "-dNOSAFER", "-dBATCH", "-dNOPAUSE",
                                   "-sDEVICE=nullpage", TORVANE_PROCSET, Write("page.eps", eps)},
                                  nullptr, &gs),
            0);
        return gs;
    }
    static std::string Line(const std::string &text, const std::string &start) {
        size_t at = text.find("\n" + start);
        if (at == std::string::npos) return "";
        size_t end = text.find('\n', at + 1);
        return text.substr(at + 1, end - at - 1);
    }

    fs::path folder_;
};

TEST_F(TorvaneProgram, WithoutArgumentsPrintsTheUsage) {
    std::string out, err;
    EXPECT_EQ(Run({}, &out, &err), 1);
    EXPECT_NE(err.find("Tarnel Torvane -- Vector Import Filter\n"), std::string::npos);
    EXPECT_NE(err.find("      -s#\tOutput PostScript Level (Default=3)\n"), std::string::npos);
    EXPECT_NE(err.find("ASCIIHex encoding (Default)\n"), std::string::npos);
    EXPECT_NE(err.find("ASCII85 encoding \n"), std::string::npos);
    EXPECT_EQ(Run({}, &out, &err, "2"), 1);
    EXPECT_NE(err.find("Env PSLevel=2\n"), std::string::npos);
    EXPECT_NE(err.find("(Default=2)"), std::string::npos);
}

TEST_F(TorvaneProgram, RefusesBadCommandLines) {
    std::string pdf = Write("in.pdf", SimplePdf({"/MediaBox [0 0 10 10]"}));
    struct Case {
        std::vector<std::string> arguments;
        int exit;
        std::string message;
    } cases[] = {
        {{"-x", pdf}, 1, "Torvane: Unknown option: '-x'\n"},
        {{"-g1,2,3", pdf}, 1, "Torvane: Illegal geometry: `-g1,2,3'\n"},
        {{"-p2"}, 1, "Torvane: Missing input file name.\n"},
        {{pdf, (folder_ / "no/such/folder/out.eps").string()},
         2,
         "Torvane: cannot open output file " + (folder_ / "no/such/folder/out.eps").string() +
             ".\n"},
        {{"-" + std::string(200, 'p'), pdf}, 1, "Torvane: Option too long"},
    };
    for (const Case &c : cases) {
        std::string out, err;
        EXPECT_EQ(Run(c.arguments, &out, &err), c.exit) << c.message;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

TEST_F(TorvaneProgram, WritesTheHeaderWithThePageBoxAndTurnsThePage) {
    struct Case {
        std::string page, box, rotate, line;
    } cases[] = {
        {"/MediaBox [0 0 612 792] /Rotate 90", "0 0 792 612", "90",
         "-90 rotate -612 0 translate % Rotate 90"},
        {"/MediaBox [0 0 612 792] /Rotate 180", "0 0 612 792", "180",
         "180 rotate -612 -792 translate % Rotate 180"},
        {"/MediaBox [0 0 612 792] /Rotate -90", "0 0 792 612", "-90",
         "90 rotate 0 -792 translate % Rotate 270"},
        {"/MediaBox [0 0 612 792] /Rotate 450", "0 0 792 612", "450", ""},
        {"/MediaBox [0.5 1.5 99.2 200.7]", "0 1 100 201", "0", ""},
    };
    for (const Case &c : cases) {
        std::string out, err;
        EXPECT_EQ(Convert(SimplePdf({c.page}), &out, &err), 0) << err;
        EXPECT_EQ(out.substr(0, 24), "%!PS-Adobe-3.0 EPSF-3.0\n");
        EXPECT_EQ(Line(out, "%%BoundingBox:"), "%%BoundingBox: " + c.box) << c.page;
        EXPECT_EQ(Line(out, "%%Rotate:"), "%%Rotate: " + c.rotate) << c.page;
        EXPECT_EQ(Line(out, "%%EndComments"), "%%EndComments");
        EXPECT_EQ(Line(out, "-90 rotate") + Line(out, "180 rotate") + Line(out, "90 rotate"),
                  c.line)
            << c.page;
    }
    std::string out, err;
    EXPECT_EQ(Convert(SimplePdf({"/MediaBox [0 0 10 10]"}), &out, &err, {"-g1,2,30.5,40"}), 0);
    EXPECT_EQ(Line(out, "%%BoundingBox:"), "%%BoundingBox: 1 2 31 40");
    EXPECT_EQ(Line(out, "%%HiResBoundingBox:"), "%%HiResBoundingBox: 1 2 30.5 40");
}

TEST_F(TorvaneProgram, ErrorPagesShowWhyAFileIsRefused) {
    std::string good = SimplePdf({"/MediaBox [0 0 612 792]"});
    std::string xrefStream = good.substr(0, good.find("xref\n0")) + "startxref\n9\n%%EOF\n";
    std::string garbage = good.substr(0, good.rfind("startxref")) + "startxref\n20\n%%EOF\n";
    struct Case {
        std::string pdf;
        std::vector<std::string> options;
        std::string error, hint;
    } cases[] = {
        {good.substr(0, good.size() / 2), {}, "can't locate `startxref'", "Open the file by"},
        {xrefStream, {}, "can't locate `xref' (1) ", "Open the file by Acrobat and then save"},
        {garbage, {}, "can't locate `xref' (1) ", "Open the file by Acrobat and then save"},
        {good, {"-s1"}, "Import PDF into PostScript Level 1 is impossible", "Choose PostScript"},
    };
    for (const Case &c : cases) {
        std::string out, err;
        EXPECT_EQ(Convert(c.pdf, &out, &err, c.options), 1) << c.error;
        EXPECT_NE(out.find("\n%%Error: " + c.error + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find(c.hint), std::string::npos);
        EXPECT_NE(out.find("%%Page: 1 1\n"), std::string::npos);
        EXPECT_NE(err.find("Torvane: " + (folder_ / "in.pdf").string() + " - " + c.error + ".\n"),
                  std::string::npos)
            << err;
    }
    std::string out, err;
    EXPECT_EQ(Convert(good, &out, &err, {"-s1"}), 1);
    EXPECT_EQ(Line(out, "%%LanguageLevel:"), "%%LanguageLevel: 1");
    EXPECT_EQ(Run({"missing.pdf"}, &out, &err), 1);
    EXPECT_EQ(Line(out, "%%Title:"), "%%Title: missing.pdf");
    EXPECT_NE(out.find("%%Error: Can't find image\n"), std::string::npos);
    EXPECT_NE(out.find("(\\nTorvane Error: missing.pdf - Can't find image\\n) print flush\n"
                       "%%EndDocument\n"),
              std::string::npos);
}

// A page that is not there, a box that is no box, a content stream that can't be read and a
// page that would grow past its bound give the error page, not an empty or broken one.
TEST_F(TorvaneProgram, PagesThatCannotBeConvertedGiveTheErrorPage) {
    std::string one = SimplePdf({"/MediaBox [0 0 612 792]"});
    PdfBuilder damaged;
    damaged.Object("<< /Type /Catalog /Pages 2 0 R >>");
    damaged.Object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    damaged.Object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
    damaged.Object("<< /Length 12 /Filter /FlateDecode >>\nstream\nx\x9c not flate\nendstream");
    // an incompressible image drawn 120 times: far more than a hundred times the file
    std::string noise(300000, '\0');
    uint32_t seed = 1;
    for (char &c : noise)
        c = char((seed = seed * 1103515245 + 12345) >> 16);
    std::string draws;
    for (int i = 0; i < 120; ++i)
        draws += "/Im1 Do\n";
    PdfBuilder huge;
    huge.Object("<< /Type /Catalog /Pages 2 0 R >>");
    huge.Object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    huge.Object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                "/Resources << /XObject << /Im1 5 0 R >> >> >>");
    huge.Object("<< /Length " + std::to_string(draws.size()) + " >>\nstream\n" + draws +
                "endstream");
    huge.Object("<< /Subtype /Image /Width 500 /Height 200 /ColorSpace /DeviceRGB "
                "/BitsPerComponent 8 /Length 300000 >>\nstream\n" +
                noise + "\nendstream");
    struct Case {
        std::string pdf;
        std::vector<std::string> options;
        std::string error;
    } cases[] = {
        {one, {"-p2"}, "The document has no page 2"},
        {one, {"-p0"}, "The document has no page 0"},
        {one, {"-pabc"}, "The document has no page 0"},
        {one, {"-g?", "-p2"}, "The document has no page 2"},
        {one, {"-gnan,0,inf,-inf"}, "The bounding box is not finite"},
        {damaged.Finish(), {}, "The page's content can't be read"},
        {huge.Finish(), {}, "The EPS would be larger than 64 MB"},
    };
    for (const Case &c : cases) {
        std::string out, err;
        EXPECT_EQ(Convert(c.pdf, &out, &err, c.options), 1) << c.error;
        EXPECT_NE(out.find("\n%%Error: " + c.error + "\n"), std::string::npos) << c.error << out;
        EXPECT_NE(err.find(" - " + c.error + ".\n"), std::string::npos) << err;
        EXPECT_EQ(out.find("BeginPage"), std::string::npos) << c.error;
        EXPECT_LT(out.size(), 10000u) << c.error;
        std::string box = Line(out, "%%BoundingBox:");
        EXPECT_EQ(box, "%%BoundingBox: 0 0 612 792") << c.error;
    }
}

// Only PDF's operators reach the EPS, from the page and from the forms, patterns and Type 3
// glyphs the procedure set draws, calculator functions hold only theirs, and no value runs a
// name: Ghostscript without SAFER draws it and runs nothing else.
TEST_F(TorvaneProgram, TheEpsRunsNoCodeOfTheDocument) {
    if (system("command -v gs >/dev/null") != 0) {
        if (getenv("CI")) FAIL() << "gs is missing";
        GTEST_SKIP() << "gs is missing";
    }
    std::string marker = (folder_ / "marker").string();
    auto run = [&](const std::string &n) { return "(" + marker + n + ") (w) file closefile"; };
    std::string page = "q 1 0 0 rg 0 0 10 10 re f Q " + run("1") + " (hi) print {" + run("2") +
                       "} exec /Fm1 Do /T3 9 Tf BT (a) Tj ET quit\n";
    std::string form = "0 0 m " + run("3") + " 5 5 l S";
    std::string glyph = "10 0 d0 " + run("4") + " 0 0 5 5 re f";
    std::string tile = "0 0 5 5 re f " + run("5");
    auto stream = [](const std::string &keys, const std::string &data) {
        return "<< " + keys + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
               "\nendstream";
    };
    PdfBuilder pdf;
    pdf.Object("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources "
               "<< /XObject << /Fm1 5 0 R >> /Font << /T3 6 0 R >> /Pattern << /P1 8 0 R >> "
               "/ExtGState << /G << /X quit /Y {" +
               run("6") +
               "} >> >> /Shading << /S1 << "
               "/ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Function 9 0 R >> /S2 "
               "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Function 10 0 R >> "
               ">> >> >>");
    pdf.Object(stream("", page));
    pdf.Object(stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", form));
    pdf.Object("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 10 10] /FontMatrix [0.1 0 0 0.1 0 "
               "0] /CharProcs << /a 7 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 "
               "/LastChar 97 /Widths [10] >>");
    pdf.Object(stream("", glyph));
    pdf.Object(stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 5 5] /XStep 5 "
                      "/YStep 5 /Resources << >>",
                      tile));
    pdf.Object(stream("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ " + run("7") + " }"));
    pdf.Object(stream("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{dup 2 mul 1 ge {pop 1} if}"));
    std::string out, err;
    ASSERT_EQ(Convert(pdf.Finish(), &out, &err), 0) << err;
    auto hex = [](const std::string &text) {
        std::string digits;
        for (unsigned char c : text) {
            char pair[3];
            snprintf(pair, sizeof pair, "%02X", c);
            digits += pair;
        }
        return digits;
    };
    EXPECT_NE(out.find("/stream <" + hex("{ }") + ">"), std::string::npos) << out;
    EXPECT_NE(out.find("/stream <" + hex("{ dup 2 mul 1 ge { pop 1 } if }") + ">"),
              std::string::npos)
        << out;
    EXPECT_NE(err.find("WARNING: Operators that are not PDF's are left out: file closefile print "
                       "{...} exec quit\n"),
              std::string::npos)
        << err;
    // the pattern is not painted here: its stream holds the operators alone too
    EXPECT_EQ(out.find("file"), std::string::npos) << out;
    EXPECT_EQ(out.find("66696C65"), std::string::npos) << out; // "file" as a hexadecimal string
    platform::ProcessOutput gs = Ghostscript(out);
    EXPECT_EQ(gs.exit_code, 0) << gs.out << gs.err;
    EXPECT_EQ(gs.out.find("hi"), std::string::npos) << gs.out;
    for (const char *n : {"1", "2", "3", "4", "5", "6", "7"})
        EXPECT_FALSE(fs::exists(marker + n)) << "marker " << n << "\n" << out;
}

// A PDF operator without its operands is left out with a warning, as PDF readers skip it, and
// one with more keeps the last ones; so is a path segment without a current point, which q and Q
// keep as PostScript's gsave and grestore keep the path; a pattern space without its pattern
// paints nothing; a name's #-escapes stay in the name: the EPS of each runs in Ghostscript.
TEST_F(TorvaneProgram, OperatorsWithoutTheirOperandsAreLeftOut) {
    if (system("command -v gs >/dev/null") != 0) {
        if (getenv("CI")) FAIL() << "gs is missing";
        GTEST_SKIP() << "gs is missing";
    }
    std::string marker = (folder_ / "marker").string();
    const std::string shortOf = "Operators without their operands are left out: ",
                      pointless = "Path segments without a current point are left out: ";
    struct Case {
        std::string content, warning;
    } cases[] = {
        {"gs 0 0 10 10 re f", shortOf + "gs"},
        {"cm 0 0 10 10 re f", shortOf + "cm"},
        {"10 re f", shortOf + "re"},
        {"BT /F1 Tf Tj ET", shortOf + "Tf Tj"},
        {"[ 3 ] d TJ 0 0 10 10 re S", shortOf + "d TJ"},
        {"1 2 3 4 5 6 7 8 m 9 10 l 0 0 1 1 2 2 3 c f", ""},
        {"/Pattern cs 0 0 10 10 re f /Pattern CS /P9 SCN 0 0 10 10 re S", ""},
        {"/GS#20(" + marker + ")#20(w)#20file#20closefile gs 0 0 10 10 re f", shortOf + "gs"},
        {"9 10 l 0 0 m 5 5 l S 1 2 3 4 5 6 c 1 2 3 4 v 1 2 3 4 y h f", pointless + "l c v y"},
        {"0 0 m q 5 5 l S Q 9 9 l S q 0 0 10 10 re Q 3 3 l W n 4 4 l f", pointless + "l"},
        {"0 0 m BI /W 1 /H 1 /BPC 1 /IM true ID \x80 EI 5 5 l S", ""},
    };
    for (const Case &c : cases) {
        PdfBuilder pdf;
        pdf.Object("<< /Type /Catalog /Pages 2 0 R >>");
        pdf.Object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        pdf.Object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
                   "/Resources << >> >>");
        pdf.Object("<< /Length " + std::to_string(c.content.size()) + " >>\nstream\n" + c.content +
                   "\nendstream");
        std::string out, err;
        ASSERT_EQ(Convert(pdf.Finish(), &out, &err), 0) << c.content << err;
        if (c.warning.empty())
            EXPECT_EQ(err.find("are left out"), std::string::npos) << c.content << err;
        else
            EXPECT_NE(err.find("WARNING: " + c.warning + "\n"), std::string::npos)
                << c.content << err;
        platform::ProcessOutput gs = Ghostscript(out);
        EXPECT_EQ(gs.exit_code, 0) << c.content << "\n" << gs.out << gs.err << out;
        EXPECT_FALSE(fs::exists(marker)) << c.content;
    }
}

// A file's name with line breaks and code in it stays in the EPS's title comment, on a page and
// on the error page: Ghostscript without SAFER runs none of it.
TEST_F(TorvaneProgram, AFilesNameStaysInItsComment) {
    if (system("command -v gs >/dev/null") != 0) {
        if (getenv("CI")) FAIL() << "gs is missing";
        GTEST_SKIP() << "gs is missing";
    }
    // a name holds no slash: the code would write into Ghostscript's folder, this one's
    const char *marker = "torvane-title-marker";
    fs::remove(marker);
    PdfBuilder pdf;
    pdf.Object("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>");
    pdf.Object("<< /Length 14 >>\nstream\n0 0 10 10 re f\nendstream");
    for (const std::string &file : {pdf.Finish(), std::string("not a PDF")}) {
        std::string path =
            Write("odd\r(" + std::string(marker) + ") (w) file closefile\n%.pdf", file);
        std::string out, err;
        Run({"-v", path}, &out, &err);
        std::string title = path;
        std::replace(title.begin(), title.end(), '\r', '?');
        std::replace(title.begin(), title.end(), '\n', '?');
        EXPECT_EQ(Line(out, "%%Title:"), "%%Title: " + title) << out;
        Ghostscript(out);
        EXPECT_FALSE(fs::exists(marker)) << out;
        fs::remove(marker);
    }
}

TEST_F(TorvaneProgram, EncryptedFilesAreRefusedButGiveTheirHeader) {
    if (system("command -v qpdf >/dev/null") != 0) {
        if (getenv("CI")) FAIL() << "qpdf is missing";
        GTEST_SKIP() << "qpdf is missing";
    }
    std::string plain = Write("plain.pdf", SimplePdf({"/MediaBox [0 0 300 400]"}));
    std::string locked = (folder_ / "locked.pdf").string();
    platform::ProcessOutput qpdf;
    ASSERT_EQ(platform::run_process({"qpdf", "--encrypt", "", "owner", "256", "--", plain, locked},
                                    nullptr, &qpdf),
              0);
    ASSERT_EQ(qpdf.exit_code, 0) << qpdf.err;
    std::string out, err;
    EXPECT_EQ(Run({locked}, &out, &err), 1);
    EXPECT_NE(out.find("%%Error: Import of Encrypted PDF is impossible\n"), std::string::npos);
    EXPECT_NE(out.find("(Open PDF by Acrobat, disable encryption, and save)"), std::string::npos);
    EXPECT_EQ(Run({"-g?", locked}, &out, &err), 0);
    EXPECT_EQ(Line(out, "%%BoundingBox:"), "%%BoundingBox: 0 0 300 400");
    EXPECT_EQ(out.substr(out.size() - 14), "%%EndComments\n");
}

// The converted page: one operator a line, strings in hexadecimal, resources as dictionaries,
// images and forms where they are used, fonts left to the renderer by name.
TEST_F(TorvaneProgram, ConvertsThePageOperatorByOperator) {
    PdfBuilder pdf;
    pdf.Object("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R /F2 9 0 R >> /ColorSpace << /CS0 [/ICCBased 6 "
               "0 R] >> /XObject << /Fm1 7 0 R /Im1 8 0 R >> >> >>");
    std::string content = "q 1 0 0 1 0 0 cm BT /F1 12 Tf (Hi) Tj ET Q\n"
                          "/Fm1 Do /Im1 Do /Nope Do\n"
                          "BI /W 2 /H 2 /BPC 8 /CS /G ID \x01\x02\x03\x04 EI\n";
    pdf.Object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
               "endstream");
    pdf.Object("<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Arial,Bold "
               "/Encoding /WinAnsiEncoding >>");
    pdf.Object("<< /N 3 /Length 0 >>\nstream\n\nendstream");
    pdf.Object("<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 8 >>\nstream\n"
               "0 0 m f\n\nendstream");
    pdf.Object("<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
               "/BitsPerComponent 8 /Length 1 >>\nstream\nA\nendstream");
    pdf.Object("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << "
               "/Differences [32 /space /a 65 /B] >> >>");
    std::string out, err;
    ASSERT_EQ(Convert(pdf.Finish(), &out, &err), 0) << err;
    std::string expected[] = {
        "/Resources 5 dict def\n/PDF /ProcSet findresource begin Resources begin\n",
        "/ColorSpace \n1 dict begin\n/CS0 /DeviceRGB def\ncurrentdict end def\n",
        "  /F1 /Arial-Bold /WinAnsiEncoding [] MakeFont\n",
        "  /F2 /Times-Roman null [\n 32/space/a 65/B\n]\n MakeFont\n",
        "/PDF /ProcSet findresource begin\n1 BeginPage\nq\n1 0 0 1 0 0 cm\nBT\n/F1 12 Tf\n"
        "<4869>  Tj\nET\nQ\n",
        "% Embedding XObject `/Fm1'\n",
        "\nDo*\n0 0 m\nf\n\nEI\n",
        "/Length 2 def\n/Filter /ASCIIHexDecode def\n",
        "\nDo*\n41\n\nEI\n",
        "% Unknown XObject `/Nope'\nq 1 0 0 rg 0 0 m 0 1 l 1 1 l 1 0 l f Q\n",
        "BI\n/W 2 /H 2 /BPC 8 /CS /G\n/F /AHx\nID\n0102\n0304\n> EI\n",
        "EndPage\nend\n",
    };
    for (const std::string &piece : expected)
        EXPECT_NE(out.find(piece), std::string::npos) << piece << "\n---\n" << out;
}

// Transparency that PostScript cannot draw refuses the page, wherever the page's resources hold
// it; opaque values of the same keys do not, and neither does a form that holds itself.
TEST_F(TorvaneProgram, TransparentPagesAreRefused) {
    struct Case {
        std::string resources, form, reason;
    } cases[] = {
        {"/ExtGState << /G << /CA 1 /ca 1 /BM /Normal /SMask /None >> /H << /BM [/Compatible] >> "
         ">>",
         "", ""},
        {"/ExtGState << /G << /ca 0.5 >> >>", "", "ExtGState /G: ca 0.5"},
        {"/ExtGState << /G << /CA 0.25 /ca 1 >> >>", "", "ExtGState /G: CA 0.25"},
        {"/ExtGState << /G << /BM /Multiply >> >>", "", "ExtGState /G: BM Multiply"},
        {"/ExtGState << /G << /BM [/Screen /Normal] >> >>", "", "ExtGState /G: BM Screen"},
        {"/ExtGState << /G << /SMask << /S /Luminosity /G 6 0 R >> >> >>", "",
         "ExtGState /G: SMask"},
        {"/XObject << /Im << /Subtype /Image /SMask 6 0 R >> >>", "", "XObject /Im: SMask"},
        {"/XObject << /Im << /Subtype /Image /SMaskInData 1 >> >>", "", "XObject /Im: SMaskInData"},
        {"/Pattern << /P << /PatternType 2 /ExtGState << /ca 0.5 >> >> >>", "",
         "Pattern /P: ca 0.5"},
        {"/XObject << /Fm 6 0 R >>", "", ""},
        {"/XObject << /Fm 6 0 R >>", "/ExtGState << /Inner << /ca 0.3 >> >>",
         "ExtGState /Inner: ca 0.3"},
        {"/Font << /T3 << /Subtype /Type3 /Resources << /ExtGState << /B << /BM /Darken >> >> >> "
         ">> >>",
         "", "ExtGState /B: BM Darken"},
    };
    for (const Case &c : cases) {
        PdfBuilder pdf;
        pdf.Object("<< /Type /Catalog /Pages 2 0 R >>");
        pdf.Object("<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << " + c.resources +
                   " >> >>");
        pdf.Object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>");
        pdf.Object("<< /Length 6 >>\nstream\n0 0 m\n\nendstream");
        pdf.Object("<< >>");
        pdf.Object("<< /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Fm 6 0 R >> " +
                   c.form + " >> /Length 0 >>\nstream\n\nendstream");
        std::string text = pdf.Finish(), out, err;
        if (c.reason.empty()) {
            EXPECT_EQ(Convert(text, &out, &err), 0) << c.resources << err;
            EXPECT_NE(out.find("1 BeginPage\n"), std::string::npos) << c.resources;
            continue;
        }
        EXPECT_EQ(Convert(text, &out, &err), 1) << c.resources;
        EXPECT_NE(out.find("\n%%Error: Import of transparent PDF is impossible\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("BeginPage"), std::string::npos);
        EXPECT_NE(err.find("WARNING: Transparency PostScript cannot draw: " + c.reason + "\n"),
                  std::string::npos)
            << err;
        EXPECT_EQ(Convert(text, &out, &err, {"-g?"}), 0);
        EXPECT_EQ(out.substr(out.size() - 14), "%%EndComments\n");
    }
}

TEST_F(TorvaneProgram, ReportsThePagesThatHaveAResource) {
    std::string pdf = SimplePdf({"/Resources << /Font << /F1 1 0 R >> >>",
                                 "/Resources << /Font << /F2 1 0 R >> >>",
                                 "/Resources << /Font << /F1 1 0 R >> >>"});
    std::string out, err;
    EXPECT_EQ(Convert(pdf, &out, &err, {"-g?", "-fFont,F1"}), 0);
    EXPECT_NE(err.find("Searching Resource Type=Font, Name=F1\n"
                       "Page 1 includes Font.F1\nPage 3 includes Font.F1\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(Convert(pdf, &out, &err, {"-g?", "-fFont"}), 0);
    EXPECT_NE(err.find("Name=(any)\nPage 1 includes Font.\nPage 2"), std::string::npos) << err;
}

// Files that hold themselves or claim the impossible end within seconds with an EPS.
TEST_F(TorvaneProgram, HostileFilesEndWithinSeconds) {
    PdfBuilder tree;
    tree.Object("<< /Type /Catalog /Pages 2 0 R >>");
    tree.Object("<< /Type /Pages /Kids [2 0 R 2 0 R 3 0 R] /Count 1 >>");
    tree.Object("<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources 5 0 R >>");
    tree.Object("<< /Length 9 >>\nstream\n/Fm1 Do\n\nendstream");
    tree.Object("<< /XObject << /Fm1 6 0 R >> /Font << /F1 7 0 R >> >>");
    tree.Object("<< /Subtype /Form /Resources 5 0 R /Length 0 /Filter /FlateDecode >>\nstream\n"
                "\nendstream");
    tree.Object("<< /Subtype /Type3 /Resources 5 0 R /CharProcs << /a 6 0 R >> >>");
    PdfBuilder prev;
    prev.Object("<< /Type /Catalog /Pages 2 0 R >>");
    prev.Object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    prev.Object("<< /Type /Page /MediaBox [0 0 612 792] >>");
    std::string self = prev.Finish("/Prev 0000");
    self.replace(self.find("/Prev 0000"), 10, "/Prev " + std::to_string(prev.xref()));
    std::string huge = SimplePdf({""});
    huge.replace(huge.find("/Size 4"), 7, "/Size 2000000000");
    for (const std::string &pdf : {tree.Finish(), self, huge}) {
        auto start = std::chrono::steady_clock::now();
        std::string out, err;
        EXPECT_EQ(Convert(pdf, &out, &err), 0) << err;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(out.substr(0, 24), "%!PS-Adobe-3.0 EPSF-3.0\n");
    }
}

} // namespace
