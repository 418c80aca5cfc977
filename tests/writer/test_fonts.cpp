// The names fonts are stored under (the INI file's mapping and the subset tag) and the font
// objects of each kind of font: resident standard fonts, multiple-master instances, embedded
// Type 1 subsets and TrueType fonts embedded whole.
#include "tests/writer/writer_test.h"

#include <cctype>
#include <fstream>

namespace {

class WriterFonts : public Writer {
  protected:
    // A mapping over an INI file of the lines given.
    FontNameMapping Mapping(const std::string &lines) {
        std::ofstream(ini_) << lines;
        FontNameMapping mapping;
        mapping.ini = ini_;
        return mapping;
    }
    void TearDown() override {
        unlink(ini_.c_str());
        Writer::TearDown();
    }
    // The text of the font object whose /BaseFont is the name.
    static std::string FontObject(const std::string &pdf, const std::string &name) {
        size_t at = pdf.find("/BaseFont /" + name + "\n");
        if (at == std::string::npos) return "";
        size_t start = pdf.rfind(" obj", at), end = pdf.find("endobj", at);
        return pdf.substr(start, end - start);
    }
    std::string ini_ = "/tmp/test-writer-fonts-" + std::to_string(getpid()) + ".ini";
};

TEST_F(WriterFonts, NamesThroughTheMappingAndTheSubsetTag) {
    FontNameMapping mapping = Mapping("[PDF Font Name Mapping]\nTimes*=NimbusRoman\n"
                                      "Courier-Bold=CourierB\nHidden*=;off\nLong*=" +
                                      std::string(200, 'L') + "\n");
    struct Case {
        const char *name;
        uint32_t tag;
        std::string stored;
    } cases[] = {
        {"Times-Bold", 0, "NimbusRoman-Bold"},
        {"Times", 0, "Times"}, // the first pattern tried is Time*
        {"Courier-Bold", 1, "BAAAAA+CourierB"},
        {"Hidden-X", 0, "Hidden-X"}, // a value beginning with ";" is none
        {"Helvetica", 27, "BBAAAA+Helvetica"},
        {"Helvetica", 0, "BBAAAA+Helvetica"}, // the same name again: the same result
        {"Longer", 0, std::string(127, 'L')},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FontNameMapping_Map(&mapping, c.name, c.tag), c.stored) << c.name;
    EXPECT_EQ(mapping.state, 1);

    FontNameMapping star = Mapping("[PDF Font Name Mapping]\n*=X\n");
    EXPECT_STREQ(FontNameMapping_Map(&star, "Foo", 0), "XFoo");
    FontNameMapping none = Mapping("[Other]\nTimes*=NimbusRoman\n");
    EXPECT_STREQ(FontNameMapping_Map(&none, "Times-Bold", 0), "Times-Bold");
    EXPECT_EQ(none.state, -1);
}

TEST_F(WriterFonts, FontObjectsOfEachKind) {
    // Copies of the Times-Roman font named name (the font's name is its FullName).
    auto font = [](const std::string &name) {
        return "/Times-Roman findfont dup length dict begin "
               "{ 1 index /FID ne { def } { pop pop } ifelse } forall /FontInfo << /FullName (" +
               name + ") >> def /FontName /" + name + " def currentdict end /" + name +
               " exch definefont 12 scalefont setfont ";
    };
    std::string page = "72 700 moveto " + font("Times-Roman") + "(Resident) show " +
                       font("AdobeSerifMM_Test") + "(Instance) show " + font("Tarnel_Test") +
                       "(Embedded) show /DejaVuSans findfont 12 scalefont setfont (TrueType) show "
                       "/DejaVuSans findfont /sfnts get 0 exch { length add } forall "
                       "/sfntsLength exch def";
    std::string pdf = Drawn({page});
    std::string resident = FontObject(pdf, "Times-Roman");
    ASSERT_NE(resident, "") << pdf.substr(0, 3000) << log.all();
    EXPECT_EQ(resident.find("/Widths"), std::string::npos);
    EXPECT_EQ(resident.find("/FontDescriptor"), std::string::npos);

    std::string instance = FontObject(pdf, "AdobeSerifMM_Test");
    ASSERT_NE(instance, "");
    EXPECT_NE(instance.find("/FontDescriptor"), std::string::npos);
    EXPECT_EQ(instance.find("/FontFile"), std::string::npos);

    const std::string subset = "+Tarnel_Test";
    size_t tagged = pdf.find(subset + "\n");
    ASSERT_NE(tagged, std::string::npos);
    std::string embedded = FontObject(pdf, pdf.substr(tagged - 6, 6 + subset.size()));
    EXPECT_NE(embedded.find("/Subtype /Type1\n"), std::string::npos);
    EXPECT_NE(embedded.find("/FontFile "), std::string::npos);

    std::string trueType = FontObject(pdf, "DejaVuSans");
    ASSERT_NE(trueType, "");
    EXPECT_NE(trueType.find("/Subtype /TrueType\n/Name /F3\n"), std::string::npos) << trueType;
    EXPECT_NE(trueType.find("/Flags 32\n"), std::string::npos);
    EXPECT_NE(trueType.find("/FontFile2 "), std::string::npos);
    ASSERT_FALSE(PS_runstring("sfntsLength"));
    std::string length1 = "/Length1 " + std::to_string(ps::operand(0).value.integer);
    size_t at = pdf.find(length1);
    ASSERT_NE(at, std::string::npos) << length1;
    EXPECT_FALSE(isdigit((unsigned char)pdf[at + length1.size()])) << length1;
}

} // namespace
