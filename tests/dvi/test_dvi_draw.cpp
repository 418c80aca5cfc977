// Drawing DVI pages: how characters gather into shown strings, and the colour stack and prefix
// lookup of specials, on pages that TeX Live's tex makes here. The strings are read from the
// interpreter's string trace.
#include "dvi/document/dvi.h"
#include "dvi/document/dvi_state.h"
#include "fonts/fonts.h"
#include "graphics/graphics.h"
#include "kernel/operands.h"
#include "platform/folders.h"
#include "tansyl/tansyl.h"
#include "tests/fonts/font_test.h"
#include "tests/support/interpreter_test.h"
#include "tests/support/scratch_folder.h"
#include "writer/writer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

namespace {

using fonttest::Have;
using fonttest::LogCapture;
using fonttest::WriteFile;

int Count(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class DviDrawTest : public ::testing::Test {
  protected:
    // Once for every suite built on this one: the font pool keeps its fonts across them.
    static void SetUpTestSuite() {
        static bool started = false;
        if (started) return;
        started = true;
        LogCapture log;
        ASSERT_TRUE(StartInterpreter({PSGraph_Module(), TeXPKDecodeModule, DVI_Module()}))
            << log.all();
        FontPool_Init();
    }

    void SetUp() override {
        if (!Have("tex")) GTEST_SKIP() << "TeX Live is not installed";
    }

    // The folder of the DVIs made here.
    static std::filesystem::path Folder() {
        static ScratchFolder folder("tarnel-dvi-draw");
        return folder.path();
    }

    // A DVI of plain TeX text made here (tex run with texOptions); its path, also kept in
    // lastDvi.
    std::string MakeDvi(const std::string &body) {
        static int serial = 0;
        auto folder = Folder();
        std::string name = "page" + std::to_string(++serial);
        WriteFile((folder / (name + ".tex")).string(),
                  "\\nopagenumbers\\parindent=0pt\\font\\sy=cmsy10 " + body + "\\bye\n");
        std::string command = "cd '" + folder.string() + "' && tex -interaction=batchmode " +
                              texOptions + " " + name + ".tex >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return lastDvi = (folder / (name + ".dvi")).string();
    }
    std::string texOptions, lastDvi;

    // A DVI that TeX Live's latex makes in folder from the body of a one-page article with
    // graphicx, after writing eps (when not empty) as name.eps for the body to include.
    static std::string MakeLatexDvi(const std::filesystem::path &folder, const std::string &name,
                                    const std::string &body, const std::string &eps = "") {
        if (!eps.empty())
            WriteFile((folder / (name + ".eps")).string(),
                      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 20\n" + eps +
                          "\n0 0 20 20 rectfill\n");
        WriteFile((folder / (name + ".tex")).string(),
                  "\\documentclass{article}\\usepackage{graphicx}\\pagestyle{empty}"
                  "\\begin{document}" +
                      body + "\\end{document}\n");
        std::string command = "cd '" + folder.string() + "' && latex -interaction=batchmode " +
                              name + ".tex >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return (folder / (name + ".dvi")).string();
    }

    // Draws the first page of plain TeX text (without a device) and gives the log.
    std::string Draw(const std::string &body, std::vector<std::string> *strings = nullptr) {
        std::string path = MakeDvi(body);
        LogCapture log;
        DviDocument *document = DVI_Open_Document(path.c_str(), nullptr, 0);
        EXPECT_TRUE(document && document->totalPages > 0) << log.all();
        if (!document || document->totalPages <= 0) return log.all();
        log.clear();
        GC_Reset(nullptr, 0, 0xFFFFFF);
        *PageViewHook.traceState = 4;
        EXPECT_EQ(DVI_Draw_Page(document, 0, 4736287, 4736287, 7894, 7894), 1) << log.all();
        *PageViewHook.traceState = 0;
        std::string all = log.all();
        if (strings) {
            size_t at = 0;
            while ((at = all.find("String: ", at)) != std::string::npos) {
                size_t end = all.find('\n', at);
                strings->push_back(all.substr(at + 8, end - at - 8));
                at = end;
            }
        }
        return all;
    }
};

TEST_F(DviDrawTest, CharactersGatherIntoStrings) {
    struct Case {
        const char *body;
        std::vector<std::string> strings;
    };
    const Case cases[] = {
        // runs of MaxChars (4) consecutive characters each end a string
        {"{\\tt abcdefgh}", {"abcd", "efgh"}},
        // a string goes on across a gap of 1024 DVI units, not of 1025
        {"{\\tt ab\\kern1024sp cd}", {"abcd"}},
        {"{\\tt ab\\kern1025sp cd}", {"ab", "cd"}},
        {"{\\tt ab\\kern-1025sp cd}", {"ab", "cd"}},
        // a character of zero width (cmsy10's negation slash) ends its string
        {"{\\sy \\char54 AB}", {"6", "AB"}},
        // a font change ends a string
        {"{\\tt ab}{\\sy AB}", {"ab", "AB"}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> strings;
        std::string log = Draw(c.body, &strings);
        EXPECT_EQ(strings, c.strings) << c.body << "\n" << log;
    }
}

TEST_F(DviDrawTest, ColourStackAndSpecialLookup) {
    std::string pushes, pops;
    for (int i = 0; i < 32; ++i) {
        pushes += "\\special{color push rgb 1 0 0}";
        pops += "\\special{color pop}";
    }
    std::string log = Draw(pushes + "x" + pops);
    // 31 levels above the bottom fit; the 32nd push and the pop past the bottom are refused
    EXPECT_EQ(Count(log, "Color Stack Overflow"), 1) << log;
    EXPECT_EQ(Count(log, "Color Stack Underflow"), 1) << log;

    log = Draw("\\special{Color push Red}x\\special{COLOR pop}\\special{nosuch: 1}"
               "\\special{background}");
    EXPECT_EQ(log.find("Unknown special: Color"), std::string::npos) << log;
    EXPECT_NE(log.find("Unknown special: nosuch: 1"), std::string::npos) << log;
    EXPECT_NE(log.find("WARNING: missing color specification in special: background"),
              std::string::npos)
        << log;
}

TEST_F(DviDrawTest, PsfileKeysAndRestrictedFiles) {
    // An included file that tries to write a file and leaves operands and a dictionary behind.
    const std::string written = (Folder() / "written-by-eps").string();
    std::filesystem::remove(written);
    WriteFile((Folder() / "hostile.eps").string(),
              "%!PS-Adobe-3.0 EPSF-3.0\n1 2 3 10 dict begin\n(" + written +
                  ") (w) file closefile\n");
    WriteFile((Folder() / "first.eps").string(), "%!PS-Adobe-3.0 EPSF-3.0\n");
    int32_t operands = PSOcount, dicts = PSDictCount;
    std::string log = Draw("\\special{psfile=first.eps llx=abc nosuch=1 psfile=second.eps clip}"
                           "\\special{PSfile=\"hostile.eps\" rwi=10}"
                           "\\special{psfile=missing.eps}x");
    for (const char *message : {
             "special: Non-numeric value (abc) given for keyword llx",
             "Unknown keyword in \\special will be ignored: nosuch",
             "More than one \\special psfile given ignored: second.eps",
             "invalidaccess",
             "ERROR: Can't open PostScript file: missing.eps",
         })
        EXPECT_NE(log.find(message), std::string::npos) << message << "\n" << log;
    EXPECT_FALSE(std::filesystem::exists(written));
    EXPECT_EQ(PSOcount, operands) << log;
    EXPECT_EQ(PSDictCount, dicts) << log;
}

TEST_F(DviDrawTest, DocumentHeadersRunWhenItIsOpened) {
    // A header file in the document's folder that tries to write a file and leaves operands
    // and a dictionary behind, a header that is nowhere, and two "!" specials of which the
    // second needs the first; the page's PostScript then uses what they defined in SDict.
    const std::string written = (Folder() / "written-by-header").string();
    std::filesystem::remove(written);
    WriteFile((Folder() / "doc-header.pro").string(),
              "userdict /FolderHeader revision put 1 2 3 10 dict begin (" + written +
                  ") (w) file closefile\n");
    std::string path = MakeDvi("\\special{header=doc-header.pro}"
                               "\\special{header=missing-header.pro}"
                               "\\special{! /Order 1 def}\\special{ !/Order Order 1 add def}"
                               "\\special{ps:SDict begin Order 2 ne { wrongorder } if end}x");
    int32_t operands = PSOcount, dicts = PSDictCount;
    LogCapture log;
    // Opening leaves the current folder alone: the header is found in the document's folder
    // all the same, and a relative name is taken in the folder of the document shown.
    const std::string start = platform::current_folder();
    ASSERT_TRUE(platform::set_current_folder("/"));
    DviDocument *document = DVI_Open_Document(path.c_str(), nullptr, 0);
    EXPECT_EQ(platform::current_folder(), "/");
    std::string name = std::filesystem::path(path).filename().string();
    EXPECT_EQ(DVI_Open_Document(name.c_str(), document, 0), document);
    EXPECT_EQ(platform::current_folder(), "/");
    ASSERT_TRUE(platform::set_current_folder(start));
    ASSERT_TRUE(document) << log.all();
    EXPECT_STREQ(document->path, std::filesystem::canonical(path).c_str());
    EXPECT_NE(log.all().find("invalidaccess"), std::string::npos) << log.all();
    EXPECT_NE(log.all().find("WARNING: Can't find PostScript header: missing-header.pro"),
              std::string::npos)
        << log.all();
    EXPECT_FALSE(std::filesystem::exists(written));
    EXPECT_EQ(PSOcount, operands) << log.all();
    EXPECT_EQ(PSDictCount, dicts) << log.all();
    ASSERT_FALSE(PS_runstring("userdict /FolderHeader known TeXDict /SDict get /Order get"));
    EXPECT_EQ(PS_pop("test")->value.integer, 2) << log.all();
    EXPECT_TRUE(PS_popbool()) << log.all();

    log.clear();
    GC_Reset(nullptr, 0, 0xFFFFFF);
    EXPECT_EQ(DVI_Draw_Page(document, 0, 4736287, 4736287, 7894, 7894), 1) << log.all();
    EXPECT_EQ(log.all().find("undefined"), std::string::npos) << log.all();
    EXPECT_EQ(PSOcount, operands) << log.all();
    EXPECT_EQ(PSDictCount, dicts) << log.all();
}

TEST_F(DviDrawTest, EachHeaderRunsInAFrameOfItsOwn) {
    // The first header file clears the operand stack, leaves objects and ends a dictionary;
    // the second defines what the page uses. Of the "!" specials one clears, one fails and the
    // last defines. The caller's operand and dictionary stay where they were.
    WriteFile((Folder() / "clears.pro").string(), "clear 1 2 3 end\n");
    WriteFile((Folder() / "defines.pro").string(),
              "userdict /FromHeader { 0 0 10 10 rectfill } put\n");
    std::string path =
        MakeDvi("\\special{header=clears.pro}\\special{header=defines.pro}"
                "\\special{! clear 4 5}\\special{! nosuchoperator}"
                "\\special{! /Later true def}"
                "\\special{ps:FromHeader SDict /Later get { } { notlater } ifelse}x");
    ASSERT_FALSE(PS_pushint(4242));
    ASSERT_FALSE(PS_runstring("3 dict begin"));
    int32_t operands = PSOcount, dicts = PSDictCount;
    LogCapture log;
    DviDocument *document = DVI_Open_Document(path.c_str(), nullptr, 0);
    ASSERT_TRUE(document) << log.all();
    EXPECT_EQ(Count(log.all(), "Error: "), 1) << log.all();
    EXPECT_TRUE(log.contains("nosuchoperator")) << log.all();
    ASSERT_EQ(PSOcount, operands) << log.all();
    EXPECT_EQ(PSOstack[PSOcount - 1].value.integer, 4242);
    EXPECT_EQ(PSDictCount, dicts) << log.all();
    ASSERT_FALSE(PS_runstring("end pop"));

    log.clear();
    GC_Reset(nullptr, 0, 0xFFFFFF);
    EXPECT_EQ(DVI_Draw_Page(document, 0, 4736287, 4736287, 7894, 7894), 1) << log.all();
    EXPECT_FALSE(log.contains("Error: ")) << log.all();
}

// Each typesetting step runs the document's headers again and draws its pages: every file
// they open is closed when its run ends, however it ends, so the interpreter's file table
// stays flat, and what a run of the same headers makes in VM is given back. LaTeX's own header
// (l3backend-dvips.pro), a header and an included file that fail halfway, and one that stops.
TEST_F(DviDrawTest, HeadersAndIncludedFilesAreClosedAfterEachRun) {
    if (!Have("latex")) GTEST_SKIP() << "latex is missing";
    auto folder = Folder() / "closed";
    std::filesystem::create_directories(folder);
    WriteFile((folder / "fails.pro").string(), "/Defined 1 def nosuchoperator\n/Later 2 def\n");
    WriteFile((folder / "stops.pro").string(), "stop\n/Later 2 def\n");
    std::string path = MakeLatexDvi(folder, "closed",
                                    "\\special{header=fails.pro}\\special{header=stops.pro}"
                                    "Text \\includegraphics{closed.eps} and more text.",
                                    "nosuchoperator");
    auto openSlots = [] {
        int n = 0;
        for (const PSFileSlot &slot : PSFileSlots)
            n += slot.saveLevel >= 0;
        return n;
    };
    LogCapture log;
    DviDocument *document = DVI_Open_Document(path.c_str(), nullptr, 0);
    ASSERT_TRUE(document) << log.all();
    ASSERT_TRUE(document->headerText && strstr(document->headerText, "l3backend-dvips.pro"));
    auto vmUsed = [] {
        EXPECT_FALSE(PS_runstring("vmstatus pop exch pop"));
        return PS_pop("test")->value.integer;
    };
    int32_t operands = PSOcount;
    int afterFirst = 0;
    int32_t vmAtTen = 0;
    int64_t localAtTen = 0;
    for (int step = 0; step < 300; ++step) {
        Reload_Outline(document);
        GC_Reset(nullptr, 0, 0xFFFFFF);
        ASSERT_EQ(DVI_Draw_Page(document, 0, 4736287, 4736287, 7894, 7894), 1) << step;
        if (step == 0) {
            afterFirst = openSlots();
            ASSERT_TRUE(log.contains("nosuchoperator")) << log.all().substr(0, 4000);
        }
        if (step == 10) vmAtTen = vmUsed(), localAtTen = PS_vmused(&PSLocalVM);
        log.clear();
    }
    EXPECT_EQ(openSlots(), afterFirst);
    // The TeXDict and SDict of the first run stay: local VM does not grow at all, and VM as
    // vmstatus counts it only by what LaTeX's header makes in global VM at every run (its
    // pdf.globaldict), far below the 27 KB a step that new dictionaries and procedures took.
    EXPECT_EQ(PS_vmused(&PSLocalVM), localAtTen);
    EXPECT_LT(vmUsed() - vmAtTen, 290 * 512);
    EXPECT_FALSE(log.contains("No more files"));
    EXPECT_EQ(PSOcount, operands);
}

// Raw PDF content as TikZ writes it with the dvipdfmx driver: a q in one special, the path in
// others, the Q in a later one, colours between. What a drawing of the page makes in VM is
// given back at its end, so a page drawn again and again takes no more memory than once.
TEST_F(DviDrawTest, RawPdfContentGivesItsMemoryBackWithThePage) {
    std::string scope = "\\special{pdf:code q}\\special{pdf:bcolor [1 0 0]}"
                        "\\special{pdf:code 0 0 m}\\special{pdf:code 10 20 l}"
                        "\\special{pdf:code S}\\special{pdf:ecolor}\\special{pdf:code Q}";
    std::string body = "\\special{pdf:bcontent}";
    for (int i = 0; i < 20; ++i)
        body += scope;
    LogCapture log;
    DviDocument *document =
        DVI_Open_Document(MakeDvi(body + "\\special{pdf:econtent}x").c_str(), nullptr, 0);
    ASSERT_TRUE(document) << log.all();
    int32_t operands = PSOcount;
    int64_t localAtFive = 0;
    for (int step = 0; step < 30; ++step) {
        GC_Reset(nullptr, 0, 0xFFFFFF);
        ASSERT_EQ(DVI_Draw_Page(document, 0, 4736287, 4736287, 7894, 7894), 1) << step;
        if (step == 5) localAtFive = PS_vmused(&PSLocalVM);
    }
    // A few bytes a drawing at most, where each q's page state took a kilobyte for good.
    EXPECT_LT(PS_vmused(&PSLocalVM) - localAtFive, 24 * 64);
    EXPECT_FALSE(log.contains("rror")) << log.all().substr(0, 4000);
    EXPECT_EQ(PSOcount, operands);
}

// hsize and vsize of the headers, and the default user space of the page's PostScript
// (initgraphics, defaultmatrix: points from the page's bottom left corner, as under dvips)
// follow the papersize special.
// Document PostScript that plants code for the host to run later: under the host's names in
// TeXDict and userdict, as a Type 3 font named like a TeX font, as error handlers and a
// transfer function, through globaldict from an EPS that graphicx includes, and by .forceput
// into systemdict. Each page draws, and nothing planted writes a file or starts a program.
TEST_F(DviDrawTest, PlantedCodeRunsRestricted) {
    if (!Have("latex")) GTEST_SKIP() << "latex is missing";
    auto folder = Folder() / "planted";
    std::filesystem::create_directories(folder);
    const std::string made = (folder / "made").string(), ran = (folder / "ran").string();
    // What the planted code does: writes a file, then starts a program that makes one.
    const std::string act = "{ (" + made +
                            ") (w) file closefile } stopped pop "
                            "{ (touch " +
                            ran + ") (r) pipefile closefile } stopped pop";
    struct Case {
        const char *route;
        std::string specials, eps;
    } cases[] = {
        {"bop in TeXDict", "\\special{! /bop { pop pop " + act + " } def}", ""},
        {"eop in TeXDict", "\\special{! /eop { " + act + " } def}", ""},
        {"rectfill* in userdict",
         "\\special{ps: userdict /rectfill* { pop pop pop pop " + act + " } put}", ""},
        {"findDVIfont in TeXDict",
         "\\special{! /findDVIfont { " + act + " /Courier findfont } def}", ""},
        {"a Type 3 font named cmr10",
         "\\special{! /cmr10 << /FontType 3 /FontMatrix [ .001 0 0 .001 0 0 ] "
         "/FontBBox [ 0 0 1 1 ] /Encoding StandardEncoding /BuildChar { pop pop " +
             act + " } >> /Font defineresource pop}",
         ""},
        {"errordict handlers",
         "\\special{! errordict /invalidfont { " + act + " } put errordict /undefined { " + act +
             " } put}\\special{ps: nosuchname}",
         ""},
        {"handleerror in userdict",
         "\\special{! userdict /handleerror { " + act + " } put}\\special{ps: nosuchname}", ""},
        {"a transfer function", "\\special{ps: { " + act + " } settransfer}", ""},
        {"globaldict from an EPS", "",
         "true setglobal globaldict /eop { " + act + " } put globaldict /bop { pop pop " + act +
             " } put false setglobal"},
        {".forceput into systemdict",
         "\\special{ps: systemdict /eop { " + act +
             " } .forceput}"
             "\\special{! systemdict begin /eop { " +
             act + " } def end}",
         ""},
    };
    int serial = 0;
    for (const Case &c : cases) {
        std::string name = "planted" + std::to_string(++serial);
        std::string body = c.specials;
        if (!c.eps.empty()) body += "\\includegraphics{" + name + ".eps}";
        std::string path =
            MakeLatexDvi(folder, name, body + "Text and a rule \\rule{1cm}{2mm}.", c.eps);
        LogCapture log;
        DviDocument *document = DVI_Open_Document(path.c_str(), nullptr, 0);
        ASSERT_TRUE(document) << c.route << "\n" << log.all();
        GC_Reset(nullptr, 0, 0xFFFFFF);
        EXPECT_EQ(DVI_Draw_Page(document, 0, 4736287, 4736287, 7894, 7894), 1) << c.route;
        ASSERT_FALSE(PS_runstring("0 setgray"));
        EXPECT_FALSE(std::filesystem::exists(made)) << c.route << "\n" << log.all();
        EXPECT_FALSE(std::filesystem::exists(ran)) << c.route << "\n" << log.all();
        std::filesystem::remove(made);
        std::filesystem::remove(ran);
        PSOcount = 0;
    }
}

// Documents that would hang their page or read outside their world: each opens and draws in
// its time budget with an error, and the text after the hostile part is still drawn.
TEST_F(DviDrawTest, HostileDocumentsEndWithAnError) {
    if (!Have("latex")) GTEST_SKIP() << "latex is missing";
    auto folder = Folder() / "hostile";
    std::filesystem::create_directories(folder);
    std::string fifo = (folder / "pipe.eps").string();
    std::filesystem::remove(fifo);
    ASSERT_EQ(std::system(("mkfifo '" + fifo + "'").c_str()), 0);
    struct Case {
        const char *route;
        std::string body, eps, error;
    } cases[] = {
        {"an endless loop", "\\special{ps: { } loop}", "", "DocumentTimeLimit"},
        {"loops that catch the timeout", "\\special{ps: { { { } loop } stopped pop } loop}", "",
         "DocumentTimeLimit"},
        {"an endless EPS", "\\includegraphics{hostile3.eps}", "{ } loop", "DocumentTimeLimit"},
        {"an endless header", "\\special{! { } loop}", "", "DocumentTimeLimit"},
        {"psfile=/dev/zero", "\\special{psfile=/dev/zero}", "", "invalidfileaccess"},
        {"psfile naming a FIFO", "\\special{psfile=pipe.eps}", "", "undefinedfilename"},
        {"header=/dev/zero", "\\special{header=/dev/zero}", "", "invalidfileaccess"},
        {"header naming a FIFO", "\\special{header=pipe.eps}", "", "pipe.eps"},
        {"reading /etc/passwd", "\\special{ps: (/etc/passwd) (r) file 80 string readline pop show}",
         "", "invalidfileaccess"},
        {"getenv", "\\special{ps: 80 string (HOME) getenv pop show}", "", "invalidfileaccess"},
        {"listing /etc", "\\special{ps: (/etc/*) { show } 80 string filenameforall}", "",
         "invalidfileaccess"},
        {"a save left open", "\\special{ps: userdict /s save put}", "", "made with 'save'"},
    };
    int32_t limit = PSDocumentTimeLimit;
    PSDocumentTimeLimit = 300;
    int serial = 0;
    for (const Case &c : cases) {
        std::string path =
            MakeLatexDvi(folder, "hostile" + std::to_string(++serial),
                         "Before " + c.body + " Later text and a rule \\rule{1cm}{2mm}.", c.eps);
        auto start = std::chrono::steady_clock::now();
        LogCapture log;
        DviDocument *document = DVI_Open_Document(path.c_str(), nullptr, 0);
        ASSERT_TRUE(document) << c.route << "\n" << log.all();
        GC_Reset(nullptr, 0, 0xFFFFFF);
        *PageViewHook.traceState = 4;
        EXPECT_EQ(DVI_Draw_Page(document, 0, 4736287, 4736287, 7894, 7894), 1) << c.route;
        *PageViewHook.traceState = 0;
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The page's 300 ms and the rest of the page: far less than this even on a loaded
        // machine, where a limit that never stops the loop would hang the test.
        EXPECT_LT(seconds, 20) << c.route;
        EXPECT_TRUE(log.contains(c.error)) << c.route << "\n" << log.all();
        EXPECT_TRUE(log.contains("String: Late")) << c.route << "\n" << log.all();
        PSOcount = 0;
    }
    PSDocumentTimeLimit = limit;
    std::filesystem::remove(fifo);
}

TEST_F(DviDrawTest, HeadersAndPagesSeeThePageSizeOfThePapersizeSpecial) {
    struct Case {
        const char *specials;
        float width, height; // points; 0 for none
    };
    const Case cases[] = {
        {"", 0, 0},
        {"\\special{papersize=297mm,210mm}", 841.89f, 595.28f},
        {"\\special{papersize=5in,7in}\\special{papersize=614.295pt,4in}", 612, 288},
        {"\\special{papersize=wide,tall}", 0, 0},
    };
    for (const Case &c : cases) {
        // (72, 72) of the default user space and a unit step in it
        std::string path =
            MakeDvi(std::string(c.specials) +
                    "\\special{! /Seen [ hsize vsize ] def}"
                    "\\special{\" true setglobal globaldict /Corner [ gsave initgraphics "
                    "72 72 transform grestore 1 1 matrix defaultmatrix "
                    "dtransform ] put false setglobal}x");
        LogCapture log;
        DviDocument *document = DVI_Open_Document(path.c_str(), nullptr, 0);
        ASSERT_TRUE(document) << log.all();
        EXPECT_NEAR(document->paperSize[0], c.width, 0.01) << c.specials;
        EXPECT_NEAR(document->paperSize[1], c.height, 0.01) << c.specials;
        ASSERT_FALSE(PS_runstring("TeXDict /SDict get /Seen get aload pop"));
        ASSERT_EQ(PSOcount, 2) << c.specials << "\n" << log.all();
        float height = c.height > 0 ? c.height : 792;
        EXPECT_NEAR(ps::number(1), c.width > 0 ? c.width : 612, 0.01) << c.specials;
        EXPECT_NEAR(ps::number(0), height, 0.01) << c.specials;
        PSOcount = 0;
        GC_Reset(nullptr, 0, 0xFFFFFF);
        ASSERT_FALSE(PS_runstring("initmatrix 1000 600 div dup scale"));
        EXPECT_EQ(DVI_Draw_Page(document, 0, 4736287, 4736287, 7894, 7894), 1) << log.all();
        ASSERT_FALSE(PS_runstring("globaldict /Corner get aload pop"));
        ASSERT_EQ(PSOcount, 4) << c.specials << "\n" << log.all();
        // in the page's own units: 600 an inch from the top left corner, y down
        ASSERT_FALSE(PS_pushreal(600));
        ASSERT_FALSE(PS_pushreal((height - 72) * 600 / 72));
        ASSERT_FALSE(PS_runstring("transform 600 72 div dup neg dtransform"));
        ASSERT_EQ(PSOcount, 8);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(ps::number(7 - i), ps::number(3 - i), 0.5) << c.specials << " " << i;
        PSOcount = 0;
    }
}

TEST_F(DviDrawTest, RulesJoinAProcedureBeingCollected) {
    LogCapture log;
    ASSERT_FALSE(PS_runstringpart("/collected {", 1));
    DVI_Rule(10, 20.5f, 30, 5);
    ASSERT_FALSE(PS_runstringpart("} def", 1));
    ASSERT_FALSE(PS_runstring("/collected load"));
    ASSERT_EQ(PSOcount, 1) << log.all();
    const PSObject &procedure = PSOstack[0];
    ASSERT_EQ(PS_type(procedure), kArrayType) << log.all();
    ASSERT_EQ(procedure.length, 5);
    const float numbers[4] = {10, 20.5f, 30, -5};
    for (int i = 0; i < 4; ++i) {
        const PSObject &n = procedure.value.array[i];
        EXPECT_EQ(PS_type(n) == kIntegerType ? float(n.value.integer) : n.value.real, numbers[i]);
    }
    EXPECT_STREQ(PS_nametext(procedure.value.array[4].value.name), "rectfill*");
    PSOcount = 0;
}

// Damaged copies of a real PK file beside it: each is refused with a message, and
// findDVIfont still gives a font.
TEST_F(DviDrawTest, DamagedPKFilesAreRefused) {
    if (!Have("mktexpk")) GTEST_SKIP() << "mktexpk is missing";
    const char *found = TNSearch("pk", "cmr10");
    ASSERT_NE(found, nullptr);
    const std::string pk = fonttest::ReadFile(found);
    ASSERT_GT(pk.size(), 1000u);
    const std::filesystem::path folder = std::filesystem::path(found).parent_path();
    size_t firstPacket = 3 + static_cast<unsigned char>(pk[2]) + 16;
    struct Case {
        const char *name;
        std::string data;
    };
    std::string wrongId = pk, unknownCommand = pk, longPacket = pk;
    wrongId[1] = 0x5A;
    unknownCommand[firstPacket] = char(0xFF);
    longPacket[firstPacket] = char(0x07); // a long-form packet whose length runs past the end
    longPacket.replace(firstPacket + 1, 4, "\x7f\xff\xff\xff", 4);
    const Case cases[] = {
        {"tarnelcutpre", pk.substr(0, 10)},
        {"tarnelcuthalf", pk.substr(0, pk.size() / 2)},
        {"tarnelcutpost", pk.substr(0, pk.size() - 1)},
        {"tarnelwrongid", wrongId},
        {"tarnelunknown", unknownCommand},
        {"tarnellongpacket", longPacket},
    };
    for (const Case &c : cases) {
        WriteFile((folder / (std::string(c.name) + ".600pk")).string(), c.data);
        LogCapture log;
        ASSERT_FALSE(PS_runstring((std::string("/") + c.name + " .dvipkfont").c_str()));
        ASSERT_EQ(PSOcount, 1) << c.name << "\n" << log.all();
        EXPECT_EQ(PS_type(PSOstack[0]), kBooleanType) << c.name;
        EXPECT_FALSE(PSOstack[0].value.boolean) << c.name;
        EXPECT_TRUE(log.contains("ERROR: damaged PK file: ")) << c.name << "\n" << log.all();
        PSOcount = 0;
        ASSERT_FALSE(PS_runstring((std::string("/") + c.name + " findDVIfont").c_str()));
        ASSERT_EQ(PSOcount, 1) << c.name << "\n" << log.all();
        EXPECT_EQ(PS_type(PSOstack[0]), kDictType) << c.name;
        PSOcount = 0;
    }
}

// What a draw for a page image collects: regions of the page's anchors.
class DviRegionTest : public DviDrawTest {
  protected:
    void SetUp() override {
        DviDrawTest::SetUp();
        *Dvi.kept.pageView.collectMode = 2;
        *Dvi.kept.pageView.showFlags = kDefaultShowFlags | 1u << 14 | 1u << 0;
    }
    void TearDown() override {
        *Dvi.kept.pageView.collectMode = 0;
        *Dvi.kept.pageView.showFlags = kDefaultShowFlags;
    }
    std::vector<HyperRegion> Regions(const std::string &body, std::string *log = nullptr) {
        *Dvi.kept.pageView.regionCount = 0;
        std::string text = Draw(body);
        if (log) *log = text;
        return std::vector<HyperRegion>(Dvi.kept.pageView.regions,
                                        Dvi.kept.pageView.regions + *Dvi.kept.pageView.regionCount);
    }
};

TEST_F(DviRegionTest, AnchorsGiveTheirRegions) {
    // an href whose text runs over two lines: one region a line, none for its graphics
    auto regions = Regions("\\hsize=1in \\special{html:<a href=\"t\">}Some words that run over "
                           "two lines\\special{html:</a>}\\par");
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0].kind, kRegionHref);
    EXPECT_EQ(regions[1].offset, regions[0].offset);
    // the lines' boxes lie one above the other
    EXPECT_TRUE(regions[1].top >= regions[0].bottom || regions[0].top >= regions[1].bottom);
    for (const HyperRegion &r : regions)
        EXPECT_TRUE(r.right > r.left && r.bottom > r.top);

    // a name anchor opening inside an href closes the href first; a name's text is its box
    regions = Regions("\\special{html:<a href=\"t\">}ab\\special{html:<a name=\"n\">}cd"
                      "\\special{html:</a>}");
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0].kind, kRegionHref);
    EXPECT_EQ(regions[1].kind, kRegionName);
    EXPECT_LE(regions[0].right, regions[1].left + 1);

    // an href that draws nothing spans from its start to its end, as high as the last font's
    // scale / 4096; one with a rule has the rule's box
    regions = Regions("x\\special{html:<a href=\"e\">}\\kern1in\\special{html:</a>}");
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_NEAR(regions[0].right - regions[0].left, 600, 2); // 600 user units an inch
    regions = Regions("\\special{html:<a href=\"r\">}\\vrule width 1in height 5pt depth "
                      "0pt\\special{html:</a>}");
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_NEAR(regions[0].right - regions[0].left, 600, 2);

    // an anchor left open is closed at the end of the page
    EXPECT_EQ(Regions("\\special{html:<a href=\"o\">}open").size(), 1u);

    // nothing is collected for print and export
    *Dvi.kept.pageView.collectMode = 0;
    EXPECT_TRUE(Regions("\\special{html:<a href=\"t\">}ab\\special{html:</a>}").empty());
}

TEST_F(DviRegionTest, AnchorKeysAndPdfBorders) {
    struct Case {
        const char *keys;
        const char *message; // null: none
        uint32_t border;
    };
    const Case cases[] = {
        {"href=\"p\" pdf=\"/Border [0 0 2] /C [1 0 0]\"", nullptr, 0x0000FF},
        {"href=\"p\" pdf=\"/Border [0 0 0] /C [1 0 0]\"", nullptr, 0},
        {"href=\"p\" pdf=\"/Border [0 0 1] /C [0 0 0]\"", nullptr, 65536},
        {"href=\"p\" pdf=\"/Border 3\"", "ERROR: Invalid type of Border: /Border 3", 0},
        {"href=\"p\" pdf=\"/Border [0 0 (a)]\"", "ERROR: Invalid number type of Border width: ", 0},
        {"href=\"p\" pdf=\"/Border [0 0 1] /C 1\"", "ERROR: Invalid type of 'C': ", 65536},
        {"href=\"p\" pdf=\"/Border [0 0 1] /C [2 0 0]\"",
         "ERROR: Invalid number type of Color component: ", 65536},
        {"href=\"p\" pdf=\"(x) [0 0 1]\"", "ERROR: Invalid pdf-keys: (x) [0 0 1]", 0},
        {"nosuch=\"1\"", "Unknown Anchor key: nosuch", 0},
        {"href", "Loss address/name for hyperkey:href", 0},
    };
    for (const Case &c : cases) {
        std::string log;
        auto regions =
            Regions(std::string("\\special{html:<a ") + c.keys + ">}ab\\special{html:</a>}", &log);
        if (c.message) {
            EXPECT_NE(log.find(c.message), std::string::npos) << c.keys << "\n" << log;
        }
        if (regions.size() == 1) {
            EXPECT_EQ(regions[0].border, c.border) << c.keys;
        } else {
            EXPECT_TRUE(c.message && regions.empty()) << c.keys << "\n" << log;
        }
    }
    EXPECT_EQ(PSOcount, 0);
}

// Source specials while stop points are collected.
class DviSourceTest : public DviRegionTest {
  protected:
    void SetUp() override {
        DviRegionTest::SetUp();
        *Dvi.kept.pageView.collectMode = 1;
    }
};

TEST_F(DviSourceTest, TeXLiveSourceSpecialsGiveIconsAndLines) {
    texOptions = "-src-specials";
    *Dvi.kept.pageView.sourcePosition = {};
    auto regions = Regions("First paragraph.\n\nSecond\nparagraph here.\n\nThird.\n");
    // dvitype's view of the specials: src:LINE FILE
    std::string listing = fonttest::Output("dvitype " + lastDvi);
    std::vector<int> lines;
    for (size_t at = 0; (at = listing.find("xxx 'src:", at)) != std::string::npos; ++at)
        lines.push_back(std::stoi(listing.substr(at + 9)));
    ASSERT_GE(lines.size(), 2u) << listing;
    EXPECT_EQ(regions.size(), lines.size());
    for (const HyperRegion &r : regions) {
        EXPECT_EQ(r.kind, kRegionSource);
        EXPECT_EQ(r.right - r.left, 21);
    }
    EXPECT_EQ(Dvi.kept.pageView.sourcePosition->mode, 1);
    EXPECT_EQ(Dvi.kept.pageView.sourcePosition->line, lines.back());
    EXPECT_EQ(Dvi.kept.pageView.sourcePosition->governing, regions.back().offset);
}

TEST_F(DviSourceTest, SourceSpecialForms) {
    struct Case {
        const char *special;
        int32_t mode, line, column, step, math;
        bool names; // the special names the file
        const char *message;
    };
    const Case cases[] = {
        {"src:7 a.tex", 1, 7, 0, 0, 0, true, nullptr},
        {"src:7a.tex", 1, 7, 0, 0, 0, true, nullptr},
        {"src:a.tex 7", 1, 7, 0, 0, 0, true, nullptr},
        {"src:a.tex", 1, 0, 0, 0, 0, true, nullptr},
        {":12+3:45:a.tex", 4, 45, 13, 3, 0, true, nullptr},
        {":12:45:", 4, 45, 13, 1, 0, false, nullptr},
        {";7", 4, 0, 8, 1, 1, false, nullptr},
        {"om:lines=a.tex,33;", 0, 33, 0, 0, 0, true, nullptr},
        {"om:lines=a.tex;", 0, 0, 0, 0, 0, true, "Warning: wrong special format: om:lines=a.tex;"},
        {"om:lines=a.tex", 0, 0, 0, 0, 0, false, "Warning: wrong special format: om:lines=a.tex"},
        {"om:col=5", 3, 0, 5, 0, 0, false, nullptr},
        {"om:col=0", 2, 0, 0, 0, 0, false, nullptr},
        {"om:what=1", 0, 0, 0, 0, 0, false, "Warning: Ignored special: om:what=1"},
    };
    for (const Case &c : cases) {
        *Dvi.kept.pageView.sourcePosition = {};
        std::string log;
        Regions(std::string("x\\special{") + c.special + "}", &log);
        const SourcePosition &s = *Dvi.kept.pageView.sourcePosition;
        EXPECT_EQ(s.mode, c.mode) << c.special;
        EXPECT_EQ(s.line, c.line) << c.special;
        EXPECT_EQ(s.column, c.column) << c.special;
        EXPECT_EQ(s.step, c.step) << c.special;
        EXPECT_EQ(s.math, c.math) << c.special;
        EXPECT_EQ(s.naming != 0, c.names) << c.special;
        if (c.message) {
            EXPECT_NE(log.find(c.message), std::string::npos) << c.special << log;
        }
    }
}

} // namespace

namespace {

// A LaTeX document of three pages with hypertex anchors, made once; path of its DVI.
std::string LinkDocument() {
    static std::string path = [] {
        static ScratchFolder scratch("tarnel-dvi-search");
        const std::filesystem::path &folder = scratch.path();
        WriteFile((folder / "links.tex").string(),
                  "\\documentclass{article}\\usepackage[hypertex]{hyperref}\\begin{document}\n"
                  "\\hsize=1.2in First page, its quokka and an extraordinarily "
                  "incomprehensible characterisation.\\newpage\n"
                  "\\section{Second}\\hypertarget{sec:x}{Target} with a zebra.\\newpage\n"
                  "Third page, another quokka.\\end{document}\n");
        std::string command = "cd '" + folder.string() +
                              "' && latex -interaction=batchmode links.tex >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return (folder / "links.dvi").string();
    }();
    return path;
}

// The page (from 1) on which dvi2tty shows a word; 0 when it shows it on none.
int Dvi2ttyPage(const std::string &dvi, const std::string &word) {
    std::string text = fonttest::Output("dvi2tty -w132 '" + dvi + "'");
    int page = 1;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        page += int(std::count(line.begin(), line.end(), '\f'));
        if (line.find(word) != std::string::npos) return page;
    }
    return 0;
}

} // namespace

TEST_F(DviDrawTest, FindAndLabelGiveTheirPages) {
    if (!Have("latex") || !Have("dvi2tty")) GTEST_SKIP() << "latex or dvi2tty is missing";
    const std::string dvi = LinkDocument();
    LogCapture log;
    DviDocument *document = DVI_Open_Document(dvi.c_str(), nullptr, 0);
    ASSERT_TRUE(document && document->totalPages == 3) << log.all();
    struct Case {
        const char *text;
        int32_t startPage; // from 0
        int page;          // from 1; 0 not found
    };
    const Case finds[] = {
        {"zebra", 0, Dvi2ttyPage(dvi, "zebra")},
        {"ZEBRA", 0, 2},           // case is ignored
        {"quokka", 0, 1},          // the first page on with the word
        {"quokka", 1, 3},          // from the second page on
        {"second", 2, 2},          // a search from the last page wraps to the first
        {"nowhere", 0, 0},         // not in the document
        {"extraordinarily", 0, 1}, // hyphenated at a line break in the narrow paragraph
    };
    for (const Case &c : finds) {
        DviSearch search = {c.text, int32_t(strlen(c.text)), c.startPage, 0, -1, 0, 0, 0, nullptr};
        int found = DVI_Find_Text(document, &search);
        EXPECT_EQ(found, c.page ? 1 : 0) << c.text;
        if (found == 1) {
            EXPECT_EQ(search.page + 1, c.page) << c.text;
        }
    }
    EXPECT_EQ(Dvi2ttyPage(dvi, "zebra"), 2);
    const Case labels[] = {
        {"sec:x", 0, 2},  {"section.1", 0, 2}, {"page=2", 0, 3},
        {"page=0", 0, 1}, {"page=3", 0, 0},    {"nosuchlabel", 0, 0},
    };
    for (const Case &c : labels) {
        DviSearch search = {c.text, 0, 0, 0, -1, 0, 0, 0, nullptr};
        int found = DVI_Search_Label(document, &search, 0);
        EXPECT_EQ(found, c.page ? 1 : 0) << c.text;
        if (found) {
            EXPECT_EQ(search.page + 1, c.page) << c.text;
        }
    }
}

// hyperref's default driver writes its bookmarks as "/OUT pdfmark" and its anchors as "/DEST
// pdfmark" specials: the bookmarks enter the outline store in the .out's order with their
// levels, UTF-16 titles and destinations, and the anchors are labels and targets, all read,
// none run (a pdfmark array that would write a file writes nothing).
TEST_F(DviDrawTest, HyperrefPdfmarksGiveTheOutlineAndTargets) {
    if (!Have("latex")) GTEST_SKIP() << "latex is missing";
    auto folder = Folder() / "pdfmarks";
    std::filesystem::create_directories(folder);
    std::string marker = (folder / "written").string();
    WriteFile((folder / "marks.tex").string(),
              "\\documentclass{article}\\usepackage{hyperref}\\begin{document}"
              "\\special{ps:SDict begin [/Count 0/Dest (x) cvn/Title ((" +
                  marker +
                  ") (w) file) /OUT pdfmark end}"
                  "\\section{Harbour}Text.\\newpage\\section{Tides}Text.\\newpage"
                  "\\section{Cargo}\\subsection{Crates}Text.\\end{document}\n");
    std::string command = "cd '" + folder.string() +
                          "' && latex -interaction=batchmode marks.tex >/dev/null 2>&1 && latex "
                          "-interaction=batchmode marks.tex >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    Writer_Register();
    LogCapture log;
    DviDocument *document = DVI_Open_Document((folder / "marks.dvi").string().c_str(), nullptr, 0);
    ASSERT_TRUE(document && document->totalPages == 3) << log.all();
    auto utf16 = [](const std::string &text) {
        std::string bytes = "\xFE\xFF";
        for (char c : text)
            bytes += std::string(1, '\0') + c;
        return bytes;
    };
    // hyperref writes the .out's bookmarks at \\begin{document}, before the page's own.
    const std::vector<std::string> expected = {
        "0 section.1 " + utf16("Harbour"), "0 section.2 " + utf16("Tides"),
        "0 section.3 " + utf16("Cargo"), "1 subsection.3.1 " + utf16("Crates"),
        "0 x (" + marker + ") (w) file"};
    for (int opened = 0; opened < 2; ++opened) {
        std::vector<std::string> items;
        Outline_Walk(
            [](int32_t level, const unsigned char *title, int32_t length, const char *destination,
               void *data) {
                static_cast<std::vector<std::string> *>(data)->push_back(
                    std::to_string(level) + " " + destination + " " +
                    std::string(reinterpret_cast<const char *>(title), size_t(length)));
                return 0;
            },
            &items);
        EXPECT_EQ(items, expected) << "opened " << opened;
        // Read again into an emptied store.
        Outline_Reset();
        EXPECT_EQ(DVI_Read_Pdfmark_Outline(document), 5);
    }
    EXPECT_FALSE(std::filesystem::exists(marker));
    struct Case {
        const char *label;
        int page; // from 1
    };
    for (const Case &c : {Case{"section.1", 1}, Case{"section.2", 2}, Case{"subsection.3.1", 3},
                          Case{"page.2", 2}, Case{"Doc-Start", 1}}) {
        DviSearch search = {c.label, 0, 0, 0, -1, 0, 0, 0, nullptr};
        EXPECT_EQ(DVI_Search_Label(document, &search, 0), 1) << c.label;
        EXPECT_EQ(search.page + 1, c.page) << c.label;
    }
    PDFWrite_ClearDestinations();
    EXPECT_EQ(DVI_Collect_Targets(document), 1);
    std::set<std::string> targets;
    const char *name;
    int32_t page;
    float v;
    for (int32_t i = 0; PDFWrite_GetDestination(i, &name, &page, &v); ++i)
        targets.insert(name);
    for (const char *wanted : {"section.3", "subsection.3.1", "page.3", "Doc-Start"})
        EXPECT_TRUE(targets.count(wanted)) << wanted;
    Outline_Reset();
}

TEST_F(DviDrawTest, UnicodeSearchReadsLigaturesAsLetters) {
    LogCapture log;
    DviDocument *document = DVI_Open_Document(MakeDvi("A first office, aaab.").c_str(), nullptr, 0);
    ASSERT_TRUE(document && document->totalPages == 1) << log.all();
    // cmr10's ligatures ff fi fl ffi ffl at 11 to 15, the rest as ASCII
    uint16_t map[256];
    for (int c = 0; c < 256; ++c)
        map[c] = uint16_t(c);
    for (int c = 11; c <= 15; ++c)
        map[c] = uint16_t(0xFB00 + c - 11);
    struct Case {
        const char16_t *text;
        int found;
        int32_t start, end; // page characters: A fi r s t o ffi c e , a a a b . (no blanks)
    };
    const Case cases[] = {
        {u"first", 1, 1, 5},  // "fi" is one character of the page
        {u"office", 1, 5, 9}, // "ffi" too
        {u"ffice", 1, 6, 9},  // a match may begin inside a ligature
        {u"aab", 1, 11, 14},  // after "aaa" the match falls back to "aa"
        {u"First", 0, 0, 0},  // exact codes: no case folding
    };
    for (const Case &c : cases) {
        DviSearch search = {
            "", int32_t(std::char_traits<char16_t>::length(c.text)), 0, 0, -1, 0, 0, 0, c.text};
        EXPECT_EQ(DVI_Find_Text(document, &search, map), c.found) << log.all();
        if (c.found) {
            EXPECT_EQ(search.start, c.start);
            EXPECT_EQ(search.end, c.end);
        }
    }
    // the 8-bit search compares the page's codes, so the ligature is not "fi"
    DviSearch search = {"first", 5, 0, 0, -1, 0, 0, 0, nullptr};
    EXPECT_EQ(DVI_Find_Text(document, &search), 0);
}
