// The script hosts' DVI modules on DVI files built here byte by byte: what dviopen reads and
// refuses, the page index from the special or the walk, re-reading a changed file, the
// writer's command forms and limits, and dvicopypage's handling of fonts and bad commands.
#include "dvi/document/dvi.h"
#include "tests/fonts/font_test.h"
#include "tests/support/interpreter_test.h"

#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::string_literals;
using fonttest::ReadFile;
using fonttest::WriteFile;
namespace fs = std::filesystem;

void Put(std::string *bytes, uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i)
        bytes->push_back(char(value >> (8 * i) & 0xFF));
}

void PutAt(std::string *bytes, size_t at, uint32_t value, int n) {
    std::string number;
    Put(&number, value, n);
    bytes->replace(at, size_t(n), number);
}

// A DVI file whose pages each show "A" in cmr10 (defined on the first page), with its offsets.
struct TestDvi {
    std::string bytes;
    std::vector<int32_t> bops;
    int32_t post = 0;
    size_t pages = 0; // where the postamble's t stands
    size_t font = 0;  // where the postamble's font definition begins
};

constexpr uint32_t kNum = 25400000, kDen = 473628672;

std::string FontDef(const std::string &name) {
    std::string def = "\xF3";
    def += char(0);
    Put(&def, 0x4BF16079, 4);
    Put(&def, 655360, 4);
    Put(&def, 655360, 4);
    def += char(0);
    def += char(name.size());
    return def + name;
}

// extras: the bytes after the postamble's font definition; fill: the 223s at the end.
TestDvi MakeDvi(int pages, const std::function<std::string(const TestDvi &)> &extras = nullptr,
                int fill = 4, const std::string &postFont = "cmr10") {
    TestDvi dvi;
    std::string &b = dvi.bytes;
    b = "\xF7\x02";
    Put(&b, kNum, 4);
    Put(&b, kDen, 4);
    Put(&b, 1000, 4);
    b += "\x04test";
    int32_t last = -1;
    for (int page = 0; page < pages; ++page) {
        dvi.bops.push_back(int32_t(b.size()));
        b += char(0x8B);
        Put(&b, uint32_t(page + 1), 4);
        for (int i = 1; i < 10; ++i)
            Put(&b, 0, 4);
        Put(&b, uint32_t(last), 4);
        last = dvi.bops.back();
        if (page == 0) b += FontDef("cmr10");
        b += "\xAB"
             "A\x8C"; // fnt_num_0, set 'A', eop
    }
    dvi.post = int32_t(b.size());
    b += char(0xF8);
    Put(&b, uint32_t(last), 4);
    Put(&b, kNum, 4);
    Put(&b, kDen, 4);
    Put(&b, 1000, 4);
    Put(&b, 1000, 4);
    Put(&b, 2000, 4);
    Put(&b, 1, 2);
    dvi.pages = b.size();
    Put(&b, uint32_t(pages), 2);
    dvi.font = b.size();
    b += FontDef(postFont);
    if (extras) b += extras(dvi);
    b += char(0xF9);
    Put(&b, uint32_t(dvi.post), 4);
    b += char(2);
    b += std::string(size_t(fill), char(0xDF));
    return dvi;
}

// The "PageIndex=" special of a file, cut by cut bytes.
std::string PageIndex(const TestDvi &dvi, size_t cut = 0) {
    std::string data = "PageIndex=";
    for (size_t i = 0; i <= dvi.bops.size(); ++i) {
        Put(&data, uint32_t(i < dvi.bops.size() ? i + 1 : 0), 4);
        Put(&data, uint32_t(i < dvi.bops.size() ? dvi.bops[i] : dvi.post), 4);
    }
    data.resize(data.size() - cut);
    std::string special = "\xEF";
    special += char(data.size());
    return special + data;
}

class DviModulesTest : public InterpreterTest {
  protected:
    void SetUp() override {
        Start({PSDviRead, PSDviWrite});
        folder_ = fs::temp_directory_path() / ("dvi-modules-" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        fs::remove_all(folder_);
        InterpreterTest::TearDown();
    }
    std::string Path(const std::string &name) { return (folder_ / name).string(); }
    std::string Save(const std::string &name, const std::string &bytes) {
        WriteFile(Path(name), bytes);
        return Path(name);
    }
    // dviopen of a file: "true" with the page index, or "false".
    std::string Open(const std::string &path) {
        return Run("(" + path + ") dviopen { /PageIndex get { } forall true } { false } ifelse");
    }
    // The bytes a writer program wrote into out.dvi (its file object is /out).
    std::string Written(const std::string &program) {
        Run("/out (" + Path("out.dvi") + ") (w) file def " + program + " out closefile");
        return ReadFile(Path("out.dvi"));
    }

    fs::path folder_;
};

TEST_F(DviModulesTest, BrokenFilesAreRefusedWithTheirMessage) {
    const struct {
        const char *what;
        std::function<void(TestDvi *)> damage;
        const char *message;
    } cases[] = {
        {"no preamble", [](TestDvi *d) { d->bytes[0] = 0; },
         "DVI file doesn't start with preambole."},
        {"version", [](TestDvi *d) { d->bytes[1] = 3; }, "Bad version of DVI-file for me."},
        {"comment past the end", [](TestDvi *d) { d->bytes[14] = char(250); },
         "DVI file corrupted"},
        {"three 223s", [](TestDvi *d) { d->bytes.pop_back(); }, "DVI file corrupted"},
        {"postamble past the end",
         [](TestDvi *d) { PutAt(&d->bytes, d->bytes.size() - 9, 0x7FFFFFFF, 4); },
         "Postamble doesn't begin with POST"},
        {"postamble at a bop",
         [](TestDvi *d) { PutAt(&d->bytes, d->bytes.size() - 9, uint32_t(d->bops[0]), 4); },
         "Postamble doesn't begin with POST"},
        {"postamble's mag", [](TestDvi *d) { d->bytes[size_t(d->post) + 16] = 9; },
         "Postamble doesn't match preamble"},
        {"last bop 0", [](TestDvi *d) { PutAt(&d->bytes, size_t(d->post) + 1, 0, 4); },
         "DVI file corrupted"},
        {"more pages than the file holds", [](TestDvi *d) { PutAt(&d->bytes, d->pages, 65535, 2); },
         "More pages in the postamble than the DVI file holds"},
        {"more pages than bops", [](TestDvi *d) { PutAt(&d->bytes, d->pages, 3, 2); },
         "Bad page counters(j=-1)"},
        {"back pointer to itself",
         [](TestDvi *d) { PutAt(&d->bytes, size_t(d->bops[1]) + 41, uint32_t(d->bops[1]), 4); },
         "Bad page counters(j="},
        {"back pointer forwards",
         [](TestDvi *d) { PutAt(&d->bytes, size_t(d->bops[1]) + 41, uint32_t(d->post), 4); },
         "Bad page counters(j="},
        {"back pointer to no bop",
         [](TestDvi *d) { PutAt(&d->bytes, size_t(d->bops[1]) + 41, uint32_t(d->bops[0] + 1), 4); },
         "Bad page counters(j=0)"},
    };
    for (const auto &c : cases) {
        TestDvi dvi = MakeDvi(2);
        c.damage(&dvi);
        log.clear();
        EXPECT_EQ(Open(Save("broken.dvi", dvi.bytes)), "false") << c.what;
        EXPECT_TRUE(log.contains(c.message)) << c.what << "\n" << log.all();
    }
    const struct {
        const char *what;
        std::function<std::string(const TestDvi &)> extras;
        const char *message;
    } postambles[] = {
        {"special past the end",
         [](const TestDvi &) { return std::string("\xF2\x7F\xFF\xFF\xFF"); },
         "Special longer than the DVI file"},
        {"no post_post", [](const TestDvi &) { return std::string("\x8A"); },
         "Illegal code when DVI POSTPOST expected"},
    };
    for (const auto &c : postambles) {
        log.clear();
        EXPECT_EQ(Open(Save("broken.dvi", MakeDvi(2, c.extras).bytes)), "false") << c.what;
        EXPECT_TRUE(log.contains(c.message)) << c.what << "\n" << log.all();
    }
    log.clear();
    std::string name64(64, 'x');
    EXPECT_EQ(Open(Save("long.dvi", MakeDvi(1, nullptr, 4, name64).bytes)), "false");
    EXPECT_TRUE(log.contains("ERROR:Too long font name")) << log.all();
    EXPECT_EQ(Open(Save("name63.dvi", MakeDvi(1, nullptr, 4, name64.substr(1)).bytes)), "19 true");
}

TEST_F(DviModulesTest, ThePageIndexComesFromTheSpecialOrTheWalk) {
    TestDvi plain = MakeDvi(3);
    std::string walked = std::to_string(plain.bops[0]) + " " + std::to_string(plain.bops[1]) + " " +
                         std::to_string(plain.bops[2]) + " true";
    for (int fill : {5, 7}) {
        EXPECT_EQ(Open(Save("fill.dvi", MakeDvi(3, nullptr, fill).bytes)), walked) << fill;
    }
    const struct {
        const char *what;
        std::function<std::string(const TestDvi &)> extras;
        const char *message;
        bool walked;
    } indexes[] = {
        {"whole", [](const TestDvi &d) { return PageIndex(d); },
         "Loading Page Index from Global Special", false},
        {"one entry short", [](const TestDvi &d) { return PageIndex(d, 8); }, "Too short pageindex",
         true},
        {"out of order",
         [](const TestDvi &d) {
             TestDvi swapped = d;
             std::swap(swapped.bops[0], swapped.bops[1]);
             return PageIndex(swapped);
         },
         "Page offsets of the pageindex special out of order", true},
    };
    for (const auto &c : indexes) {
        log.clear();
        EXPECT_EQ(Open(Save("indexed.dvi", MakeDvi(3, c.extras).bytes)), walked) << c.what;
        EXPECT_TRUE(log.contains(c.message)) << c.what << "\n" << log.all();
        EXPECT_EQ(log.contains("Collect Page Index by walking pages"), c.walked) << c.what;
    }
}

TEST_F(DviModulesTest, OpensByThePathAsGivenOnceUntilTheFileChanges) {
    std::string path = Save("doc.dvi", MakeDvi(2).bytes);
    EXPECT_EQ(Run("(" + Path("doc") + ") dviopen { /FileName get } if"), "(" + path + ")");
    EXPECT_EQ(Open(Path("DOC.dvi")), "false");
    EXPECT_EQ(Open(Path("none")), "false");
    EXPECT_EQ(Error("(" + std::string(128, 'a') + ") dviopen"), "/rangecheck");
    EXPECT_TRUE(log.contains("ERROR: ")) << log.all();
    EXPECT_EQ(Error("(" + std::string(127, 'a') + ") dviopen pop"), "/none");
    EXPECT_EQ(Run("/first (" + path + ") dviopen pop def (" + path + ") dviopen pop first eq"),
              "true");
    Save("doc.dvi", MakeDvi(3).bytes);
    EXPECT_EQ(Run("(" + path + ") dviopen pop dup first eq exch /Pages get length"), "true 3");
    EXPECT_EQ(Error("(" + path + ") dviopen pop /Pages get 0 1 put"), "/invalidaccess");
}

TEST_F(DviModulesTest, TheWriterChoosesEachCommandsForm) {
    const struct {
        int length;
        unsigned char op;
    } specials[] = {{255, 239}, {256, 240}, {63999, 240}, {64000, 241}};
    for (const auto &c : specials) {
        std::string bytes = Written("() 1000 1 1 out dviwriteinit 0 dviwritepage " +
                                    std::to_string(c.length) + " string dviwritespecial");
        ASSERT_GT(bytes.size(), 15u + 45u) << c.length;
        EXPECT_EQ((unsigned char)bytes[60], c.op) << c.length;
        EXPECT_EQ(bytes.size(), 61u + (c.op - 238u) + size_t(c.length)) << c.length;
    }
    std::string bytes = Written("() 1000 1 1 out dviwriteinit 0 dviwritepage "
                                "10 10 1 (cmr10) dviwritefont 12 10 1 (cmr10) dviwritefont "
                                "10 10 1 (CMR10) dviwritefont dviwritepop 1 2 false dviwritepost");
    EXPECT_TRUE(log.contains("ERROR: DVI pop's more the pushes")) << log.all();
    EXPECT_EQ(Run("(" + Path("out.dvi") + ") dviopen pop /Fonts get { exch pop 1 get } forall"),
              "10 12");
    // fnt_def1 0, fnt_num_0, fnt_def1 1, fnt_num_1, fnt_num_0, pop, eop, post
    std::string page = bytes.substr(60);
    EXPECT_EQ(page.substr(0, 2), "\xF3\x00"s);
    EXPECT_EQ((unsigned char)page[16 + 5], 171);
    EXPECT_EQ(page.substr(22, 2), "\xF3\x01"s);
    EXPECT_EQ(page.substr(22 + 21, 5), "\xAC\xAB\x8E\x8C\xF8"s);
}

TEST_F(DviModulesTest, ThroughAFilterTheFileIsTheSame) {
    std::string source = Save("source.dvi", MakeDvi(3).bytes);
    std::string program = "() 1000 1 1 out dviwriteinit (" + source +
                          ") dviopen pop /dvi exch def 2 -1 0 { dup dviwritepage dvi dvicopypage "
                          "} for 1 2 true dviwritepost";
    std::string plain = Written(program);
    Written("/raw out def /out raw /FlateEncode filter def " + program +
            " out closefile /out raw def");
    Run("/in (" + Path("out.dvi") + ") (r) file /FlateDecode filter def /decoded (" +
        Path("decoded.dvi") + ") (w) file def { in 1000 string readstring exch decoded exch " +
        "writestring not { exit } if } loop decoded closefile");
    std::string decoded = ReadFile(Path("decoded.dvi"));
    EXPECT_GT(plain.size(), 150u);
    EXPECT_EQ(decoded, plain);
    EXPECT_EQ(Open(Save("copy.dvi", plain)), "15 84 132 true");
    EXPECT_TRUE(log.contains("Loading Page Index from Global Special")) << log.all();
}

TEST_F(DviModulesTest, LimitsAreRefusedWithTheStackKept) {
    const struct {
        std::string program, failing;
        int operands;
    } cases[] = {
        {"", "(" + std::string(256, 'c') + ") 1000 1 1 out dviwriteinit", 5},
        {"() 1000 1 1 out dviwriteinit 0 dviwritepage",
         "10 10 0 (" + std::string(256, 'f') + ") dviwritefont", 4},
        {"() 1000 1 1 out dviwriteinit 31999 { 0 dviwritepage } repeat", "0 dviwritepage", 1},
        {"() 1000 1 1 out dviwriteinit 0 dviwritepage 65535 { dviwritepush } repeat",
         "dviwritepush", 0},
    };
    for (const auto &c : cases) {
        log.clear();
        Run("/out (" + Path("limit.dvi") + ") (w) file def " + c.program);
        EXPECT_EQ(Error(c.failing), "/rangecheck") << c.failing.substr(0, 40);
        Run("{ 1 " + c.failing + " } stopped count");
        EXPECT_EQ(Last(), std::to_string(2 + c.operands)) << c.failing.substr(0, 40);
        EXPECT_TRUE(log.contains("ERROR: ")) << log.all();
        Run("out closefile");
    }
    EXPECT_EQ(Error("/name dviwritepage"), "/typecheck");
    EXPECT_EQ(Error("0 5 dict dvicopypage"), "/typecheck");
    EXPECT_EQ(Error("dviwritefont"), "/stackunderflow");
    // Without an output the writer keeps count and writes nothing.
    EXPECT_EQ(Error("0 dviwritepage 10 10 0 (cmr10) dviwritefont 1 2 true dviwritepost"), "/none");
}

TEST_F(DviModulesTest, CopiedPagesLogWhatTheyCannotCopy) {
    TestDvi dvi = MakeDvi(2);
    dvi.bytes[size_t(dvi.bops[1]) + 46] = char(250); // page 2's "A"
    std::string source = Save("source.dvi", dvi.bytes);
    std::string copy = "() 1000 1 1 out dviwriteinit (" + source + ") dviopen pop /dvi exch def ";
    std::string bytes = Written(copy + "dvi /Fonts get 0 undef 0 dviwritepage 0 dvi dvicopypage");
    EXPECT_TRUE(log.contains("ERROR: Can't locate selected DVI font")) << log.all();
    EXPECT_EQ(bytes.substr(60), "A"); // the rest of the page, without a font
    log.clear();
    std::string other = Save("other.dvi", dvi.bytes);
    bytes = Written("() 1000 1 1 out dviwriteinit (" + other + ") dviopen pop /dvi exch def " +
                    "0 dviwritepage 1 dvi dvicopypage 5 dvi dvicopypage");
    EXPECT_TRUE(log.contains("ERROR: Illegal op-code 250(decimal) inside page")) << log.all();
    EXPECT_EQ(bytes.size(), 60u + 21u + 1u); // fnt_def1 and fnt_num_0, then the copy ends
}

} // namespace
