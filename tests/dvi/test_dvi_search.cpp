// The source search over the source specials of latex -src-specials and of the other forms,
// and the collection of html anchors as the writer's destinations; pages checked against
// dvitype's listing of the specials.
#include "dvi/document/dvi.h"
#include "tests/fonts/font_test.h"
#include "tests/support/scratch_folder.h"
#include "writer/writer.h"

#include <filesystem>
#include <map>
#include <regex>
#include <set>

namespace {

using fonttest::Have;
using fonttest::LogCapture;
using fonttest::Output;
using fonttest::WriteFile;

// Makes name.tex in a temporary folder with program (and options) and gives the DVI's path.
std::string MakeDvi(const std::string &name, const std::string &program,
                    const std::map<std::string, std::string> &files) {
    static ScratchFolder scratch("tarnel-dvi-source");
    const std::filesystem::path &folder = scratch.path();
    for (const auto &[file, text] : files)
        WriteFile((folder / file).string(), text);
    std::string command = "cd '" + folder.string() + "' && " + program +
                          " -interaction=batchmode " + name + ".tex >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return (folder / (name + ".dvi")).string();
}

// dvitype's specials matching pattern (its first group), each with its page (from 1).
std::map<std::string, int> DvitypeSpecials(const std::string &dvi, const std::string &pattern) {
    std::map<std::string, int> pages;
    std::string listing = Output("dvitype -output-level=1 '" + dvi + "'");
    std::regex page_or_special("beginning of page|xxx '" + pattern + "'");
    int page = 0;
    for (std::sregex_iterator it(listing.begin(), listing.end(), page_or_special), end; it != end;
         ++it) {
        if ((*it)[0].str() == "beginning of page")
            ++page;
        else
            pages.emplace((*it)[1].str(), page);
    }
    return pages;
}

TEST(DviSourceSearchTest, LatexSourceSpecialsGiveThePageOfALine) {
    if (!Have("latex") || !Have("dvitype")) GTEST_SKIP() << "latex or dvitype is missing";
    const std::string dvi =
        MakeDvi("doc", "latex -src-specials",
                {{"doc.tex", "\\documentclass{article}\n\\begin{document}\nFirst paragraph.\n"
                             "\n\\input{part}\n\nThird paragraph.\n\\newpage\nPage two.\n\n"
                             "More on two.\n\\end{document}\n"},
                 {"part.tex", "Included line one.\n\nIncluded line three.\n"}});
    // TeX Live writes "src:LINE FILE": lines 3, 7, 9 and 11 of doc.tex, 1 and 3 of part.tex.
    std::map<std::string, int> specials = DvitypeSpecials(dvi, "src:([^']*)");
    ASSERT_EQ(specials.size(), 6u);
    LogCapture log;
    DviDocument *document = DVI_Open_Document(dvi.c_str(), nullptr, 0);
    ASSERT_TRUE(document && document->totalPages == 2) << log.all();
    struct Case {
        const char *file;
        int32_t line;
        const char *special;   // whose page is the hit's: the nearest at or after, else before
        int32_t before, after; // the nearest lines at or before and after; -1 for none
    };
    const Case cases[] = {
        {"doc.tex", 3, "3 doc.tex", 3, 3},     {"doc.tex", 9, "9 doc.tex", 9, 9},
        {"doc.tex", 8, "9 doc.tex", 7, 9},     {"doc.tex", 1, "3 doc.tex", -1, 3},
        {"doc.tex", 12, "11 doc.tex", 11, -1}, {"part.tex", 2, "3 part.tex", 1, 3},
        {"PART.TEX", 3, "3 part.tex", 3, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.line));
        const SrcInfoResult *result = DVI_Find_SrcInfo(document, c.file, c.line, 0);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->page + 1, specials.at(c.special));
        EXPECT_EQ(result->bestBefore, c.before < 0 ? -2097152000 : (c.before - c.line) * 65536);
        EXPECT_EQ(result->bestAfter, c.after < 0 ? 2097152000 : (c.after - c.line) * 65536);
        EXPECT_GT(result->offset, 0);
    }
    // An exact hit on the first source special ends the search there.
    EXPECT_EQ(DVI_Find_SrcInfo(document, "doc.tex", 3, 0)->examined, 1);
    EXPECT_EQ(DVI_Find_SrcInfo(document, "doc.tex", 8, 0)->examined, 6);
    // Specials seen but none of the file; a document without any; a file that went away.
    EXPECT_EQ(DVI_Find_SrcInfo(document, "other.tex", 3, 0)->page, -1);
    const std::string plain = MakeDvi("plain", "tex", {{"plain.tex", "No specials.\\bye\n"}});
    DviDocument *none = DVI_Open_Document(plain.c_str(), nullptr, 0);
    ASSERT_TRUE(none);
    EXPECT_EQ(DVI_Find_SrcInfo(none, "plain.tex", 1, 0)->page, -2);
    std::filesystem::remove(plain);
    EXPECT_EQ(DVI_Find_SrcInfo(none, "plain.tex", 1, 0), nullptr);
    EXPECT_EQ(DVI_Find_SrcInfo(nullptr, "plain.tex", 1, 0), nullptr);
    // The probe's face of the search.
    std::string probe =
        Output(std::string(DVI_PROBE_PATH) + " source '" + dvi + "' doc.tex 8 2>/dev/null");
    EXPECT_NE(probe.find("page 2 line "), std::string::npos) << probe;
    EXPECT_NE(probe.find(" before 7:0 after 9:0"), std::string::npos) << probe;
}

// The other forms: "src:FILE LINE" and "src:LINEFILE", "om:" lines and columns, and the compact
// form with and without its file part. A compact special that names another file ends the
// wanted file's run: the fileless one after it is not taken for the wanted file.
TEST(DviSourceSearchTest, OmCompactAndOtherSrcFormsGivePositions) {
    if (!Have("tex")) GTEST_SKIP() << "TeX Live is not installed";
    const std::string dvi =
        MakeDvi("forms", "tex",
                {{"forms.tex", "\\nopagenumbers\n"
                               "\\special{src:5 a.tex}Five. \\special{src:b.tex 20}Twenty. "
                               "\\special{src:7a.tex}Seven. \\special{src:junk}\n"
                               "\\special{om:lines=\"c.tex\",12;}\\special{om:col=4}Twelve. "
                               "\\special{om:lines=c.tex}\\eject\n"
                               "\\special{:3+1:30:c.tex}Thirty. \\special{:5}Six. "
                               "\\special{:1:40:d.tex}Forty. \\special{:2:50}Fifty.\\bye\n"}});
    LogCapture log;
    DviDocument *document = DVI_Open_Document(dvi.c_str(), nullptr, 0);
    ASSERT_TRUE(document && document->totalPages == 2) << log.all();
    struct Case {
        const char *file;
        int32_t line, column;
        int page;       // from 1
        int32_t before; // the distance at or before, 0 for an exact hit
    };
    const Case cases[] = {
        {"a.tex", 5, 0, 1, 0},                  // TeX's "LINE FILE"
        {"b.tex", 20, 0, 1, 0},                 // "FILE LINE"
        {"a.tex", 7, 0, 1, 0},                  // "LINEFILE"
        {"c.tex", 12, 4, 1, 0},                 // om: lines, then its column
        {"c.tex", 30, 4, 2, 0},                 // compact: column 3 is counter 4
        {"c.tex", 30, 6, 2, 0},                 // without a file part: the last file named
        {"d.tex", 40, 2, 2, 0},                 // another file named
        {"c.tex", 50, 0, 2, -(20 * 65536 - 6)}, // line 50 is d.tex's, not c.tex's
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.line));
        log.clear();
        const SrcInfoResult *result = DVI_Find_SrcInfo(document, c.file, c.line, c.column);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->page + 1, c.page);
        EXPECT_EQ(result->bestBefore, c.before);
    }
    EXPECT_TRUE(log.contains("WARNING: Strange source info special: junk")) << log.all();
    EXPECT_TRUE(log.contains("Warning: wrong special format: c.tex")) << log.all();
}

TEST(DviTargetsTest, EveryAnchorBecomesADestinationOnItsPage) {
    if (!Have("latex") || !Have("dvitype")) GTEST_SKIP() << "latex or dvitype is missing";
    const std::string dvi =
        MakeDvi("links", "latex",
                {{"links.tex", "\\documentclass{article}\\usepackage[hypertex]{hyperref}"
                               "\\begin{document}\\section{One}\\label{sec:one}Text.\\newpage\n"
                               "\\section{Two}\\hypertarget{sec:x}{Target}\\newpage\n"
                               "Third \\hypertarget{last}{page}.\\end{document}\n"}});
    std::map<std::string, int> anchors = DvitypeSpecials(dvi, "html:<a name=\"([^\"]*)\">");
    ASSERT_GE(anchors.size(), 4u);
    LogCapture log;
    DviDocument *document = DVI_Open_Document(dvi.c_str(), nullptr, 0);
    ASSERT_TRUE(document && document->totalPages == 3) << log.all();
    Writer_Register();
    PDFWrite_ClearDestinations();
    EXPECT_EQ(DVI_Collect_Targets(document), 1);
    EXPECT_TRUE(log.contains("Collect targets in DVI file: " + std::string(document->path)));
    std::map<std::string, int> collected;
    const char *name;
    int32_t page;
    float v;
    for (int32_t i = 0; PDFWrite_GetDestination(i, &name, &page, &v); ++i) {
        collected[name] = page + 1;
        EXPECT_GT(v, 0) << name;
    }
    EXPECT_EQ(collected, anchors);
    EXPECT_EQ(collected.at("sec:x"), 2);
    // A second collection finds the names already there.
    EXPECT_EQ(DVI_Collect_Targets(document), 1);
    EXPECT_EQ(PDFWrite_DestinationCount(), int32_t(anchors.size()));
    EXPECT_EQ(DVI_Collect_Targets(nullptr), 0);
}

} // namespace
