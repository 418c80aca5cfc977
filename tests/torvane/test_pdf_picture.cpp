// Pages of PDF files as pictures: the box a picture takes and the page's PostScript, and the
// files that are not drawn, each with the reason the outputs log; a font the converter can't
// go on with ends the picture, not the program.
#include "kernel/operands.h"
#include "kernel/pdf_picture.h"
#include "kernel/pdf_reader.h"
#include "tests/support/interpreter_test.h"
#include "tests/support/scratch_folder.h"
#include "tests/torvane/pdf_fixture.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using torvane_test::PdfBuilder;

class PdfPictureTest : public InterpreterTest {
  protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        Pdf_InternNames(); // of this interpreter
        ASSERT_FALSE(PS_runfile(TORVANE_PROLOG));
    }
    // The failure for page of the file, or "" with the program and the box.
    std::string Convert(const std::string &text, int32_t page) {
        std::ofstream(path_, std::ios::binary) << text;
        program_.clear();
        const char *failure = Pdf_PictureProgram(path_.c_str(), page, box_, &program_);
        return failure ? failure : "";
    }
    // A file of one page with the keys, its resources' fonts the objects from 5.
    static std::string OnePage(const std::string &keys, const std::string &contents,
                               const std::vector<std::string> &objects = {},
                               const std::string &trailer = "") {
        PdfBuilder pdf;
        pdf.Object("<< /Type /Catalog /Pages 2 0 R >>");
        pdf.Object("<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 100] >>");
        pdf.Object("<< /Type /Page /Parent 2 0 R /Contents 4 0 R " + keys + " >>");
        pdf.Object("<< /Length " + std::to_string(contents.size()) + " >>\nstream\n" + contents +
                   "\nendstream");
        for (const std::string &object : objects)
            pdf.Object(object);
        return pdf.Finish(trailer);
    }

    ScratchFolder folder_{"test_pdf_picture"};
    std::string path_ = (folder_.path() / "picture.pdf").string(), program_;
    float box_[4] = {};
};

TEST_F(PdfPictureTest, APageGivesItsBoxAndItsPostScript) {
    // the inherited MediaBox, then a CropBox given from its upper right corner
    for (auto [keys, box] : {std::pair<std::string, std::array<float, 4>>{"", {0, 0, 200, 100}},
                             {"/CropBox [150 80 10 20]", {10, 20, 150, 80}}}) {
        ASSERT_FALSE(PS_pushint(7));
        int32_t operands = ps::operand_count();
        ASSERT_EQ(Convert(OnePage(keys, "0 0 1 rg 10 20 50 40 re f"), 1), "") << keys;
        EXPECT_EQ(ps::operand_count(), operands) << keys;
        ps::pop(1);
        std::array<float, 4> got = {box_[0], box_[1], box_[2], box_[3]};
        EXPECT_EQ(got, box) << keys;
        EXPECT_NE(program_.find("/PDF /ProcSet findresource begin\n1 BeginPage\n"),
                  std::string::npos)
            << program_;
        EXPECT_NE(program_.find("re"), std::string::npos) << program_;
        EXPECT_EQ(PdfReader.slot, -1) << "the file stays open";
    }
}

// A page is converted once while its file keeps its size and time of change: a file written
// anew under the same size and time still draws as before, and draws anew once its time moves.
TEST_F(PdfPictureTest, APageIsConvertedOnceWhileItsFileIsUnchanged) {
    ASSERT_EQ(Convert(OnePage("", "0 0 1 rg 10 20 50 40 re f"), 1), "");
    std::string blue = program_;
    auto written = std::filesystem::last_write_time(path_);
    std::ofstream(path_, std::ios::binary) << OnePage("", "1 0 0 rg 10 20 50 40 re f");
    std::filesystem::last_write_time(path_, written);
    program_.clear();
    ASSERT_EQ(Pdf_PictureProgram(path_.c_str(), 1, box_, &program_), nullptr);
    EXPECT_EQ(program_, blue);
    std::filesystem::last_write_time(path_, written + std::chrono::seconds(1));
    ASSERT_EQ(Pdf_PictureProgram(path_.c_str(), 1, box_, &program_), nullptr);
    EXPECT_NE(program_, blue);
    EXPECT_NE(program_.find("1 0 0 rg"), std::string::npos) << program_;
    std::array<float, 4> got = {box_[0], box_[1], box_[2], box_[3]};
    EXPECT_EQ(got, (std::array<float, 4>{0, 0, 200, 100}));
}

TEST_F(PdfPictureTest, FilesThatAreNotDrawnSayWhy) {
    std::ifstream in(std::string(TORVANE_FONTS) + "/unicode.ttf", std::ios::binary);
    std::string font((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(font.size(), 1000u);
    font.resize(font.size() / 2);
    std::string cutFont = OnePage(
        "/Resources << /Font << /F1 5 0 R >> >>", "BT /F1 12 Tf (A) Tj ET",
        {"<< /Type /Font /Subtype /TrueType /BaseFont /Cut /FirstChar 65 /LastChar 65 /Widths "
         "[600] /FontDescriptor 6 0 R >>",
         "<< /Type /FontDescriptor /FontName /Cut /Flags 32 /FontFile2 7 0 R >>",
         "<< /Length " + std::to_string(font.size()) + " >>\nstream\n" + font + "\nendstream"});
    const struct {
        std::string file;
        int32_t page;
        const char *failure;
    } cases[] = {
        {OnePage("", "0 g"), 2, "the PDF file has no such page"},
        {OnePage("", "0 g", {}, "/Encrypt << /Filter /Standard >>"), 1,
         "an encrypted PDF file is not drawn"},
        {cutFont, 1, "a font of the page can't be converted"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Convert(c.file, c.page), c.failure);
        EXPECT_EQ(PdfReader.slot, -1) << c.failure;
    }
    EXPECT_NE(Convert("%PDF-1.4\nnothing more", 1), "");
}

} // namespace
