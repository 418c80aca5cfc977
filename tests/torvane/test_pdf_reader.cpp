// The PDF reader on small files: tables, updates, objects, the page tree with inheritance, and
// damaged files that must be cut off with a message instead of looping or failing.
#include "kernel/pdf_reader.h"
#include "tests/support/interpreter_test.h"
#include "tests/torvane/pdf_fixture.h"

#include <chrono>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using torvane_test::PdfBuilder;
using torvane_test::SimplePdf;
using torvane_test::XrefStreamPdf;

class PdfReaderTest : public InterpreterTest {
  protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        Pdf_InternNames();
        path_ =
            (fs::temp_directory_path() / ("torvane-reader-" + std::to_string(getpid()) + ".pdf"))
                .string();
    }
    void TearDown() override {
        Pdf_Close();
        fs::remove(path_);
        InterpreterTest::TearDown();
    }
    // Opens the text as a PDF file: the failure text, or "" on success.
    std::string Open(const std::string &text) {
        Pdf_Close();
        std::ofstream(path_, std::ios::binary) << text;
        const char *failure = Pdf_Open(path_.c_str());
        return failure ? failure : "";
    }
    // The value of object n as == prints it.
    std::string Object(int32_t n, int32_t generation = 0) {
        PSObject value;
        EXPECT_EQ(Pdf_FetchObject(n, generation, &value), nullptr);
        return PS_objtext(&value);
    }
    // The value of a key of object n's dictionary as == prints it.
    std::string Key(int32_t n, int32_t generation, PSNameId key) {
        PSObject dict, value;
        EXPECT_EQ(Pdf_FetchObject(n, generation, &dict), nullptr);
        if (!Pdf_DictGet(dict, key, &value)) return "(none)";
        return PS_objtext(&value);
    }
    std::string Box(int32_t page) {
        PSObject box = Pdf_PageBox(page);
        std::string text;
        PSObject element;
        for (int32_t i = 0; Pdf_ArrayGet(box, i, &element); ++i)
            text += (i ? " " : "") + std::to_string(int(Pdf_Number(element)));
        return text;
    }

    std::string path_;
};

TEST_F(PdfReaderTest, ReadsPagesWithInheritedBoxAndRotation) {
    PdfBuilder pdf;
    pdf.Object("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Object("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 /MediaBox [0 0 612 792] >>");
    pdf.Object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] >>");
    pdf.Object("<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 /Rotate 90 >>");
    pdf.Object("<< /Type /Page /Parent 4 0 R >>");
    pdf.Object("<< /Type /Page /Parent 4 0 R /Rotate 180 /CropBox [1 2 3 4] >>");
    ASSERT_EQ(Open(pdf.Finish()), "");
    EXPECT_EQ(PdfReader.pageCount, 3);
    EXPECT_EQ(Box(0), "0 0 100 200");
    EXPECT_EQ(PdfReader.rotation, 0);
    EXPECT_EQ(Box(1), "0 0 612 792");
    EXPECT_EQ(PdfReader.rotation, 90);
    EXPECT_EQ(Box(2), "1 2 3 4");
    EXPECT_EQ(PdfReader.rotation, 180);
    EXPECT_EQ(Box(3), "");
    EXPECT_FALSE(log.contains("WARNING")) << log.all();
    EXPECT_FALSE(log.contains("ERROR")) << log.all();
}

TEST_F(PdfReaderTest, NewerSectionsWinOverOlderOnes) {
    PdfBuilder pdf;
    pdf.Object("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
    pdf.Object("(old)");
    pdf.Object("(kept)");
    pdf.Finish();
    pdf.Update(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 20 20] >>");
    pdf.Update(4, "(new)");
    ASSERT_EQ(Open(pdf.FinishUpdate()), "");
    EXPECT_EQ(Box(0), "0 0 20 20");
    EXPECT_EQ(Object(4), "(new)");
    EXPECT_EQ(Object(5), "(kept)");
}

TEST_F(PdfReaderTest, FirstSubsectionWrittenFromOneHoldsTheFreeHead) {
    PdfBuilder pdf;
    pdf.Object("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Object("<< /Type /Page /Parent 2 0 R >>");
    pdf.Object("42");
    std::string text = pdf.Finish();
    size_t at = text.find("xref\n0 5\n");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 9, "xref\n1 5\n");
    ASSERT_EQ(Open(text), "");
    EXPECT_EQ(Object(4), "42");
    EXPECT_EQ(PdfReader.pageCount, 1);
}

TEST_F(PdfReaderTest, ValuesWithDamageAreReadWithWarnings) {
    PdfBuilder pdf;
    pdf.Object("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Object("<< /Type /Page /Parent 2 0 R >>");
    pdf.Object("<< /A 1 /B >>");
    pdf.Object("[ 1 2 >>");
    pdf.Object("[ 1 0 R (s) <414243> [ 1.5 /N ] << /X true >> null ]");
    pdf.Object("<< /Length 5 >>\nstream\r\nhello\nendstream");
    pdf.Object("[ (a) /b R 1 0 R ]"); // a reference only from two integers
    ASSERT_EQ(Open(pdf.Finish()), "");
    EXPECT_EQ(Object(4), "-dict:1/2-");
    EXPECT_TRUE(log.contains("WARNING: odd number of elements in dictionary"));
    log.clear();
    EXPECT_EQ(Object(5), "-dict:0/2-");
    EXPECT_TRUE(log.contains("WARNING: mismatched object: [ was closed by >>"));
    EXPECT_TRUE(log.contains("WARNING: wrong dictionary key type"));
    PSObject array, element;
    ASSERT_EQ(Pdf_FetchObject(6, 0, &array), nullptr);
    ASSERT_EQ(PS_type(array), kArrayType);
    EXPECT_EQ(array.length, 6);
    EXPECT_EQ(PS_type(array.value.array[0]), kPdfRefType);
    EXPECT_EQ(array.value.array[0].value.integer, 1);
    ASSERT_TRUE(Pdf_ArrayGet(array, 0, &element));
    EXPECT_EQ(PS_type(element), kDictType);
    EXPECT_EQ(PS_type(array.value.array[0]), kDictType); // replaced where it stands
    EXPECT_EQ(std::string(PS_objtext(&array.value.array[2])), "(ABC)");
    PSObject stream, offset;
    ASSERT_EQ(Pdf_FetchObject(7, 0, &stream), nullptr);
    ASSERT_TRUE(Pdf_DictGet(stream, PdfName.stream, &offset));
    EXPECT_EQ(PS_type(offset), kIntegerType);
    std::string text;
    std::ifstream in(path_, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(text.substr(size_t(offset.value.integer), 5), "hello");
    ASSERT_EQ(Pdf_FetchObject(8, 0, &array), nullptr);
    ASSERT_EQ(array.length, 4);
    EXPECT_EQ(PS_type(array.value.array[0]), kStringType);
    EXPECT_EQ(PS_type(array.value.array[2]), kNameType);
    EXPECT_EQ(PS_type(array.value.array[3]), kPdfRefType);
}

TEST_F(PdfReaderTest, AnObjectNotWhereTheTableSaysIsNull) {
    PdfBuilder pdf;
    pdf.Object("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Object("<< /Type /Page /Parent 2 0 R >>");
    pdf.Object("(seven)");
    std::string text = pdf.Finish();
    size_t at = text.find("4 0 obj");
    text[at] = '7';
    ASSERT_EQ(Open(text), "");
    EXPECT_EQ(Object(4), "null");
    EXPECT_TRUE(log.contains("WARNING: object is mismatched with XRef"));
    EXPECT_EQ(Object(4, 3), "null"); // another generation
    EXPECT_EQ(Object(99), "null");
}

TEST_F(PdfReaderTest, PageTreeProblemsAreReported) {
    struct Case {
        std::string pagesExtra, page, message;
        int32_t pages;
    } cases[] = {
        {"/Rotate 45", "", "WARNING: 'Rotate' key is invalid range - not a multiple by 90", 1},
        {"/Rotate (x)", "", "WARNING: 'Rotate' key is invalid type.", 1},
    };
    for (const Case &c : cases) {
        log.clear();
        ASSERT_EQ(Open(SimplePdf({c.page}, c.pagesExtra)), "");
        EXPECT_EQ(PdfReader.pageCount, c.pages);
        EXPECT_TRUE(log.contains(c.message)) << c.pagesExtra << "\n" << log.all();
    }
    PdfBuilder pdf;
    pdf.Object("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Object("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 10 >>");
    pdf.Object("<< /Type /Page >>");
    pdf.Object("(no page)");
    pdf.Object("<< /Type /Pages >>");
    log.clear();
    ASSERT_EQ(Open(pdf.Finish()), "");
    EXPECT_EQ(PdfReader.pageCount, 1);
    EXPECT_TRUE(log.contains("ERROR: There are an errors in loading some pages"));
    EXPECT_TRUE(log.contains("WARNING: Some page tree node isn't dictionary"));
    EXPECT_TRUE(log.contains("ERROR: Kids object missed"));
}

TEST_F(PdfReaderTest, RefusesWhatItCannotRead) {
    std::string good = SimplePdf({""});
    size_t startxref = good.rfind("startxref");
    std::string xrefStream = good.substr(0, good.find("xref\n0")) + "9 0 obj\n<< /Type /XRef >>";
    xrefStream += "\nstartxref\n" + std::to_string(good.find("xref\n0")) + "\n%%EOF\n";
    std::string garbage = good.substr(0, startxref) + "startxref\n12\n%%EOF\n";
    struct Case {
        std::string text, failure;
    } cases[] = {
        {good.substr(0, good.size() / 2), "can't locate `startxref'"},
        {xrefStream, "can't locate `xref' (1) "},
        {garbage, "can't locate `xref' (1) "},
        {good.substr(0, startxref) + "startxref\n99999999\n%%EOF\n", "can't seek xref position"},
        {"", "can't locate `startxref'"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Open(c.text), c.failure);
    Pdf_Close();
    EXPECT_EQ(std::string(Pdf_Open("/nonexistent/file.pdf")), "there is no file ");
}

// A catalog and page tree compressed in an object stream (objects 1 and 2), a page of its own
// (3), and object 4, the object stream; the cross-reference stream is object 5.
XrefStreamPdf CompressedTree() {
    XrefStreamPdf pdf;
    pdf.Compressed("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Compressed("<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 100 200] >>");
    pdf.Object("<< /Type /Page /Parent 2 0 R /Rotate 90 >>");
    return pdf;
}

TEST_F(PdfReaderTest, ReadsCrossReferenceStreamsAndObjectStreams) {
    for (bool predictor : {false, true}) {
        XrefStreamPdf pdf = CompressedTree();
        ASSERT_EQ(Open(pdf.Finish("", {}, predictor)), "") << log.all();
        EXPECT_EQ(PdfReader.pageCount, 1);
        EXPECT_EQ(Box(0), "0 0 100 200");
        EXPECT_EQ(PdfReader.rotation, 90);
        EXPECT_EQ(Key(1, 0, PdfName.Type), "/Catalog");
        EXPECT_EQ(Key(4, 0, PdfName.Type), "/ObjStm");
        EXPECT_FALSE(log.contains("WARNING")) << log.all();
    }
    // An update: a classic table whose Prev is the stream, replacing the compressed catalog.
    XrefStreamPdf pdf = CompressedTree();
    std::string text = pdf.Finish();
    size_t catalog = text.size();
    text += "1 1 obj\n<< /Type /Catalog /Pages 2 0 R /Updated true >>\nendobj\n";
    size_t table = text.size();
    text += "xref\n1 1\n" + PdfBuilder::Entry(catalog, 'n').replace(11, 5, "00001") +
            "trailer\n<< /Size 6 /Root 1 1 R /Prev " + std::to_string(pdf.xref()) +
            " >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
    ASSERT_EQ(Open(text), "") << log.all();
    EXPECT_EQ(Key(1, 1, PS_nameid("Updated", kPSNameKeep)), "true");
    EXPECT_EQ(PdfReader.pageCount, 1);
}

TEST_F(PdfReaderTest, ReadsHybridFiles) {
    // The table lists the objects outside the stream and the compressed ones as free; its
    // trailer's XRefStm gives them.
    XrefStreamPdf pdf = CompressedTree();
    std::string text = pdf.Finish();
    text.erase(text.rfind("startxref"));
    size_t table = text.size();
    text += "xref\n0 6\n" + PdfBuilder::Entry(0, 'f');
    for (size_t n = 1; n <= 5; ++n) {
        const XrefStreamPdf::Row &row = pdf.rows()[n - 1];
        text += row.type == 1 ? PdfBuilder::Entry(row.second, 'n') : PdfBuilder::Entry(0, 'f');
    }
    text += "trailer\n<< /Size 6 /Root 1 0 R /XRefStm " + std::to_string(pdf.xref()) +
            " >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
    ASSERT_EQ(Open(text), "") << log.all();
    EXPECT_EQ(PdfReader.pageCount, 1);
    EXPECT_EQ(Box(0), "0 0 100 200");
}

// Hostile cross-reference and object streams: a clear failure, or the damage cut off with a
// message.
TEST_F(PdfReaderTest, RefusesBrokenCrossReferenceAndObjectStreams) {
    using Row = XrefStreamPdf::Row;
    struct Case {
        std::string name;
        std::map<int, Row> rows;
        std::string extra, w, failure, message;
    } cases[] = {
        {"field too wide",
         {},
         "",
         "/W [1 9 2]",
         "wrong /W in a cross-reference stream (three field widths of 0 to 8 bytes)",
         ""},
        {"two fields",
         {},
         "",
         "/W [1 4]",
         "wrong /W in a cross-reference stream (three field widths of 0 to 8 bytes)",
         ""},
        {"negative",
         {},
         "",
         "/W [1 -4 2]",
         "wrong /W in a cross-reference stream (three field widths of 0 to 8 bytes)",
         ""},
        {"bad Index", {}, "/Index [0 3 4]", "", "wrong /Index in a cross-reference stream", ""},
        {"Index past the data", {}, "/Index [0 60]", "", "", "ends before its /Index does"},
        {"Prev to itself", {}, "/Prev PREV", "", "", "returns to a section already read"},
        {"index past the stream",
         {{1, {2, 4, 7}}},
         "",
         "",
         "an object's index lies past the objects of its object stream",
         ""},
        {"stream in itself",
         {{4, {2, 4, 0}}},
         "",
         "",
         "an object stream lists itself among its objects",
         ""},
        {"stream in a stream",
         {{4, {2, 6, 0}}},
         "",
         "",
         "an object stream lies in an object stream",
         ""},
        {"wrong number",
         {{1, {2, 4, 1}}},
         "",
         "",
         "Root object isn't dictionary ",
         "mismatched with its object stream"},
    };
    for (const Case &c : cases) {
        XrefStreamPdf pdf = CompressedTree();
        std::string text = pdf.Finish(c.extra, c.rows);
        if (!c.w.empty()) text.replace(text.rfind("/W [1 4 2]"), 10, c.w);
        if (size_t at = text.rfind("PREV"); at != std::string::npos)
            text.replace(at, 4, std::to_string(pdf.xref()));
        log.clear();
        EXPECT_EQ(Open(text), c.failure) << c.name;
        if (!c.message.empty()) {
            EXPECT_TRUE(log.contains(c.message)) << c.name << log.all();
        }
    }
    // Object streams of their own making (object 2, holding the catalog 1 and object 3): a header
    // that lists an offset past the data, and an /N that is an object of the stream itself.
    struct Stream {
        std::string n, header, failure, message;
    } streams[] = {
        {"1", "1 900 ", "an object stream's header lists fewer than /N objects in its data", ""},
        {"3 0 R", "1 0 3 33 ", "an object stream without /Type /ObjStm, /N and /First",
         "an object stream needs its own objects to be read"},
    };
    for (const Stream &c : streams) {
        std::string values = "<< /Type /Catalog /Pages 9 0 R >> 2";
        XrefStreamPdf pdf;
        pdf.Object("null");
        pdf.Object("<< /Type /ObjStm /N " + c.n + " /First " + std::to_string(c.header.size()) +
                   " /Length " + std::to_string(c.header.size() + values.size()) + " >>\nstream\n" +
                   c.header + values + "\nendstream");
        pdf.Object("null");
        log.clear();
        EXPECT_EQ(Open(pdf.Finish("", {{1, {2, 2, 0}}, {3, {2, 2, 1}}})), c.failure) << log.all();
        EXPECT_TRUE(log.contains(c.message)) << log.all();
    }
}

// Hostile files end within a moment with a message.
TEST_F(PdfReaderTest, CutsOffLoopsAndHugeCounts) {
    auto start = std::chrono::steady_clock::now();
    {
        // a Prev that points at its own section
        PdfBuilder pdf;
        pdf.Object("<< /Type /Catalog /Pages 2 0 R >>");
        pdf.Object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        pdf.Object("<< /Type /Page >>");
        std::string text = pdf.Finish("/Prev " + std::to_string(0));
        text.replace(text.find("/Prev 0"), 7, "/Prev " + std::to_string(pdf.xref()));
        log.clear();
        ASSERT_EQ(Open(text), "");
        EXPECT_TRUE(log.contains("returns to a section already read")) << log.all();
        EXPECT_EQ(PdfReader.pageCount, 1);
    }
    {
        // a page tree that holds itself, twice per level
        PdfBuilder pdf;
        pdf.Object("<< /Type /Catalog /Pages 2 0 R >>");
        pdf.Object("<< /Type /Pages /Kids [2 0 R 3 0 R 2 0 R 4 0 R] /Count 2 >>");
        pdf.Object("<< /Type /Page >>");
        pdf.Object("<< /Type /Pages /Kids [4 0 R 2 0 R] /Count 1 >>");
        log.clear();
        ASSERT_EQ(Open(pdf.Finish()), "");
        EXPECT_EQ(PdfReader.pageCount, 1);
        EXPECT_TRUE(log.contains("occurs twice")) << log.all();
    }
    {
        // more leaves than Count
        PdfBuilder pdf;
        pdf.Object("<< /Type /Catalog /Pages 2 0 R >>");
        pdf.Object("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 1 >>");
        for (int i = 0; i < 3; ++i)
            pdf.Object("<< /Type /Page >>");
        log.clear();
        ASSERT_EQ(Open(pdf.Finish()), "");
        EXPECT_EQ(PdfReader.pageCount, 1);
        EXPECT_TRUE(log.contains("ERROR: The page tree has more pages than its Count"));
    }
    {
        // a Size far beyond the file, and entries past a small Size
        std::string huge = SimplePdf({""});
        huge.replace(huge.find("/Size 4"), 7, "/Size 2000000000");
        log.clear();
        ASSERT_EQ(Open(huge), "");
        EXPECT_LT(PdfReader.size, 1000);
        EXPECT_TRUE(log.contains("is more than the file can hold")) << log.all();
        std::string small = SimplePdf({""});
        small.replace(small.find("/Size 4"), 7, "/Size 3");
        log.clear();
        EXPECT_EQ(Open(small), "");
        EXPECT_TRUE(log.contains("1 cross-reference entries past the trailer's Size")) << log.all();
        EXPECT_EQ(PdfReader.pageCount, 0);
    }
    {
        // a catalog nested deeper than the operand stack
        PdfBuilder pdf;
        pdf.Object(std::string(20000, '[') + std::string(20000, ']'));
        log.clear();
        EXPECT_EQ(Open(pdf.Finish()), "object too deep");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

} // namespace
