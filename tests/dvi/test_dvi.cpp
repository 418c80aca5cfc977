// The DVI reader and the page interpreter against dvitype on DVI files that TeX Live's tex
// and latex make here, and on damaged copies of them.
#include "dvi/document/dvi.h"
#include "dvi/document/dvi_state.h"
#include "graphics/graphics.h"
#include "tests/fonts/font_test.h"
#include "tests/support/scratch_folder.h"

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

using fonttest::Have;
using fonttest::LogCapture;
using fonttest::Output;
using fonttest::ReadFile;
using fonttest::WriteFile;

// The literal header is longer than 127 bytes: xxx1's length is unsigned.
#define LONG_LITERAL                                                                               \
    "! /Lit 1 def /Long (a string that takes this special past one hundred "                       \
    "and twenty-seven bytes, the largest length of xxx1 as a signed byte) def"
// The header special comes first on page one because a damage case below finds its bytes and
// FirstPageHeaders expects it there. With 16 bytes of text it is written as xxx1 with a single
// length byte, 0x10.
const char kPlainTeX[] = "\\special{header=first.pro}\\special{" LONG_LITERAL "}"
                         "Hello world \\TeX\\ {\\bf bold} \\hrule\\vskip 1in\\count1=7 "
                         "\\special{papersize=5in,7in}\\eject Page two\\bye\n";
const char kTimesLaTeX[] = "\\documentclass{article}\\usepackage{times}\\begin{document}"
                           "Times text, \\textbf{bold} and \\emph{ff fi V\\\"a\\c{c}}, "
                           "fl\\^o.\\end{document}\n";

// The documents, made once in a temporary folder: name -> path of the DVI.
const std::map<std::string, std::string> &Documents() {
    // The lambda runs TeX on the first call and later calls get the finished map. A missing tool
    // leaves the map empty, which REQUIRE_DOCUMENTS turns into a skip.
    static std::map<std::string, std::string> made = [] {
        std::map<std::string, std::string> dvis;
        if (!Have("tex") || !Have("latex") || !Have("kpsewhich") || !Have("dvitype")) return dvis;
        // Static, so that the folder outlives this lambda: the tests read the DVIs later and put
        // files of their own beside them.
        static ScratchFolder scratch("tarnel-dvi");
        const std::filesystem::path &folder = scratch.path();
        WriteFile((folder / "plain.tex").string(), kPlainTeX);
        WriteFile((folder / "times.tex").string(), kTimesLaTeX);
        for (const char *name : {"sample2e.tex", "small2e.tex"}) {
            std::string source = Output(std::string("kpsewhich ") + name);
            // Drops the newline that ends kpsewhich's output, since it would otherwise be part of
            // the path. If nothing but newlines is there, npos + 1 wraps to 0 and the string
            // becomes empty.
            source.erase(source.find_last_not_of('\n') + 1);
            std::filesystem::copy_file(source, folder / name);
        }
        const std::pair<const char *, const char *> runs[] = {
            {"tex", "plain"}, {"latex", "sample2e"}, {"latex", "small2e"}, {"latex", "times"}};
        for (const auto &[program, name] : runs) {
            std::string command = "cd '" + folder.string() + "' && " + program +
                                  " -interaction=batchmode " + name + ".tex >/dev/null 2>&1";
            // EXPECT rather than ASSERT, because a fatal assertion returns without a value and
            // this lambda must return the map. A failed run is reported and its path is entered
            // all the same.
            EXPECT_EQ(std::system(command.c_str()), 0) << command;
            dvis[name] = (folder / (std::string(name) + ".dvi")).string();
        }
        return dvis;
    }();
    return made;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, and that
// has to be the test itself.
#define REQUIRE_DOCUMENTS()                                                                        \
    if (Documents().empty()) GTEST_SKIP() << "TeX Live is not installed"

// Gives one string for each match, its capture groups joined by blanks; group 0, the whole match,
// is left out. Reports worded differently therefore compare equal when their groups hold the same
// values in the same order: "num=5 den=7" and "5/7" can both give "5 7".
std::vector<std::string> Matches(const std::string &text, const std::string &pattern) {
    std::vector<std::string> lines;
    std::regex re(pattern);
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) {
        std::string line;
        for (size_t i = 1; i < it->size(); ++i)
            line += (i > 1 ? " " : "") + (*it)[i].str();
        lines.push_back(line);
    }
    return lines;
}

// For lists whose order doesn't matter. A multiset still counts duplicates, so an entry given
// twice by one side and once by the other is a difference.
std::multiset<std::string> Sorted(const std::vector<std::string> &lines) {
    return {lines.begin(), lines.end()};
}

// Runs the probe's index and dvitype on each document and compares the values both report:
// postamble, page offsets with count0, fonts and preamble. Pages are compared in order, fonts in
// any order.
TEST(DviIndexTest, MatchesDvitype) {
    REQUIRE_DOCUMENTS();
    for (const auto &[name, dvi] : Documents()) {
        SCOPED_TRACE(name);
        int status = -1;
        std::string ours =
            Output(std::string(DVI_PROBE_PATH) + " index " + dvi + " 2>/dev/null", &status);
        std::string theirs = Output("dvitype -output-level=1 " + dvi);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(Matches(ours, "postamble offset=(\\d+) maxv=(-?\\d+) maxh=(-?\\d+) "
                                "maxstackdepth=(\\d+) totalpages=(\\d+)"),
                  Matches(theirs, "Postamble starts at byte (\\d+)\\.\\s+maxv=(-?\\d+), "
                                  "maxh=(-?\\d+), maxstackdepth=(\\d+), totalpages=(\\d+)"));
        EXPECT_EQ(Matches(ours, "page \\d+ offset=(\\d+) count0=(-?\\d+)"),
                  Matches(theirs, "\\n(\\d+): beginning of page (-?\\d+)"));
        // The font lines come from a further dvitype run at its default output level, not from the
        // level 1 text used for the other comparisons.
        EXPECT_EQ(Sorted(Matches(ours, "font (\\d+) (\\S+) scale=(\\d+)")),
                  Sorted(Matches(Output("dvitype " + dvi),
                                 "\\nFont (\\d+): (\\S+)[^\\n]*---loaded at size (\\d+) DVI")));
        EXPECT_EQ(Matches(ours, "preamble num=(\\d+) den=(\\d+) mag=(\\d+) comment='([^']*)'"),
                  Matches(theirs, "numerator/denominator=(\\d+)/(\\d+)\\s+magnification=(\\d+);"
                                  "[^\\n]*\\n'([^']*)'"));
    }
}

TEST(DviIndexTest, FirstPageHeaders) {
    REQUIRE_DOCUMENTS();
    std::string ours =
        Output(std::string(DVI_PROBE_PATH) + " index " + Documents().at("plain") + " 2>/dev/null");
    EXPECT_NE(ours.find("header first.pro\n"), std::string::npos) << ours;
    // The newline after the text makes the search fail if the literal is cut short or runs on into
    // further bytes.
    EXPECT_NE(ours.find("literal " LONG_LITERAL "\n"), std::string::npos) << ours;
}

// (h, v) of every character of each page as dvitype -output-level=4 reports them.
std::vector<std::vector<std::pair<int64_t, int64_t>>> DvitypePositions(const std::string &dvi) {
    // Follows dvitype's listing line by line, keeping the current v and adding one entry for each
    // character that is set. Lines ahead of the first "beginning of page" are skipped, as there is
    // no page to add to yet.
    std::vector<std::vector<std::pair<int64_t, int64_t>>> pages;
    std::istringstream in(Output("dvitype -output-level=4 " + dvi));
    std::regex bop("^\\d+: beginning of page"), level("^level \\d+:\\(h=(-?\\d+),v=(-?\\d+)");
    // Takes h from before the character's own width is added: "setchar72 h:=100+50=150" gives 100,
    // the character's left edge.
    std::regex set("^\\d+: (?:setchar\\d+|set1 \\d+) h:=(-?\\d+)[+-]");
    // Takes the result of a vertical move: " v:=200+30=230" gives 230. The blank before v keeps
    // the rounded pixel value, written vv:=, from matching.
    std::regex vmove(" v:=-?\\d+[+-]\\d+=(-?\\d+)");
    int64_t v = 0; // a character's h is in its own line
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_search(line, bop)) {
            pages.emplace_back();
            // A DVI page starts at h = v = 0, so the last page's v must not carry over.
            v = 0;
        } else if (pages.empty()) {
        } else if (std::regex_search(line, m, level)) {
            // The level line states the whole position, so v is right again after a pop, which no
            // move line would report.
            v = std::stoll(m[2]);
        } else if (std::regex_search(line, m, set)) {
            pages.back().emplace_back(std::stoll(m[1]), v);
        } else if (std::regex_search(line, m, vmove)) {
            v = std::stoll(m[1]);
        }
    }
    return pages;
}

TEST(DviTraceTest, CharacterPositionsMatchDvitype) {
    REQUIRE_DOCUMENTS();
    for (const auto &[name, dvi] : Documents()) {
        auto expected = DvitypePositions(dvi);
        for (size_t page = 0; page < expected.size(); ++page) {
            // The probe numbers pages from 1, the vector from 0.
            SCOPED_TRACE(name + " page " + std::to_string(page + 1));
            int status = -1;
            std::string ours = Output(std::string(DVI_PROBE_PATH) + " trace " + dvi + " " +
                                          std::to_string(page + 1) + " 2>/dev/null",
                                      &status);
            EXPECT_EQ(status, 0);
            // Only lines that start with "char" count. The indented "  char" lines are the base
            // font characters inside a virtual one, which dvitype's listing doesn't have.
            auto found = Matches(ours, "(?:^|\\n)char h=(-?\\d+) v=(-?\\d+)");
            // Fatal, because the loop below uses one index for both lists.
            ASSERT_EQ(found.size(), expected[page].size());
            for (size_t i = 0; i < found.size(); ++i) {
                int64_t h, v;
                ASSERT_EQ(sscanf(found[i].c_str(), "%ld %ld", &h, &v), 2);
                // A difference of one DVI unit in either direction is accepted; two fail.
                EXPECT_LE(std::abs(h - expected[page][i].first), 1) << "character " << i;
                EXPECT_LE(std::abs(v - expected[page][i].second), 1) << "character " << i;
            }
        }
    }
}

TEST(DviTraceTest, VirtualCharactersExpandIntoTheirBaseFont) {
    REQUIRE_DOCUMENTS();
    std::string ours =
        Output(std::string(DVI_PROBE_PATH) + " trace " + Documents().at("times") + " 1");
    // ptmr7t's "T" is ptmr8r's "T" at the same place; its "fl" ligature a character too
    EXPECT_NE(ours.find("font=ptmr7t code=84\n  char h="), std::string::npos) << ours;
    // The two blanks pick out the characters drawn inside a virtual character, here those of the
    // 8r base font.
    auto inner = Matches(ours, "\\n  char h=(-?\\d+) v=(-?\\d+) font=(ptm\\w+8r)");
    EXPECT_GT(inner.size(), 20u);
    auto outer = Matches(ours, "(?:^|\\n)char h=(-?\\d+) v=(-?\\d+) font=(ptm\\w+7t) code=84\\n");
    ASSERT_FALSE(outer.empty());
    // Cutting at the last blank removes the font name, so "100 200 ptmr7t" becomes "100 200" and
    // only the positions are compared. The text starts with "T", so the first outer T and the
    // first inner character belong together.
    EXPECT_EQ(outer[0].substr(0, outer[0].rfind(' ')), inner[0].substr(0, inner[0].rfind(' ')));
}

} // namespace

namespace {

// Offsets in a DVI that TeX wrote: its postamble, last bop and first font definition.
struct DviLayout {
    // Byte offsets from the start of the file; fontDef is the definition that directly follows the
    // postamble's fixed fields.
    size_t postamble, lastBop, fontDef;
};

// Each byte goes through uint8_t first: where char is signed, a byte of 0x80 or more would
// otherwise extend its sign over the higher bytes. The caller must make sure that at + 3 is inside
// the string.
uint32_t BigEndianAt(const std::string &bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
}

// Overwrites n bytes in place, highest first, and never lengthens the string: value 0x0102 with n
// = 2 writes 01 02. Higher bytes of value that don't fit in n are dropped.
void PutBigEndian(std::string *bytes, size_t at, uint32_t value, int n) {
    for (int i = 0; i < n; ++i)
        (*bytes)[at + size_t(i)] = char(value >> (8 * (n - 1 - i)));
}

DviLayout Layout(const std::string &bytes) {
    size_t end = bytes.find_last_not_of('\xDF'); // the identification byte
    DviLayout layout;
    // A DVI ends with the postamble's address in four bytes, the identification byte and then the
    // 0xDF fill, so the address starts four bytes before end.
    layout.postamble = BigEndianAt(bytes, end - 4);
    // The postamble's opcode is followed by the address of the last page's bop.
    layout.lastBop = BigEndianAt(bytes, layout.postamble + 1);
    // 29 is the opcode, six four-byte fields (last bop, num, den, mag, tallest page, widest page)
    // and two two-byte fields (stack depth, page count): 1 + 24 + 4.
    layout.fontDef = layout.postamble + 29;
    return layout;
}

// One way to spoil a good DVI. The damage function changes a copy using the offsets of the intact
// file; name also becomes part of the copy's file name, and message is a text the log must
// contain.
struct DamageCase {
    const char *name;
    std::function<void(std::string *, const DviLayout &)> damage;
    const char *message;
    bool opens; // the file opens, and its first page stops with the message
};

TEST(DamagedDviTest, DamagedFilesGiveTheirMessage) {
    REQUIRE_DOCUMENTS();
    const std::string good = ReadFile(Documents().at("plain"));
    // Offsets used below: postamble + 8 is the low byte of the numerator and postamble + 25 the
    // maximum stack depth. A bop is its opcode and ten four-byte counters, so its back pointer is
    // at + 41. In a one-byte font definition, opcode, number, checksum, scale, design size and
    // area length take 15 bytes, so the name length is at + 15.
    const DamageCase cases[] = {
        {"preamble", [](std::string *b, const DviLayout &) { (*b)[0] = 0; },
         "DVI file doesn't start with preamble.", false},
        {"version", [](std::string *b, const DviLayout &) { (*b)[1] = 3; },
         "Bad version of DVI-file for me.", false},
        {"no_fill", [](std::string *b, const DviLayout &) { b->resize(b->size() - 4); },
         "DVI file corrupted", false},
        {"half", [](std::string *b, const DviLayout &) { b->resize(b->size() / 2); },
         "DVI file corrupted", false},
        {"pointer_past_end",
         [](std::string *b, const DviLayout &) {
             size_t end = b->find_last_not_of('\xDF');
             PutBigEndian(b, end - 4, uint32_t(b->size() + 100), 4);
         },
         "Postamble doesn't begin with POST", false},
        {"pointer_negative",
         [](std::string *b, const DviLayout &) {
             size_t end = b->find_last_not_of('\xDF');
             // Read as a signed number this address is -256; read as unsigned it lies far past the
             // end.
             PutBigEndian(b, end - 4, 0xFFFFFF00u, 4);
         },
         "Postamble doesn't begin with POST", false},
        {"mismatch", [](std::string *b, const DviLayout &l) { (*b)[l.postamble + 8] ^= 1; },
         "Postamble doesn't match preamble", false},
        {"back_pointer_loop",
         [](std::string *b, const DviLayout &l) {
             // The last page names itself as its predecessor, so following the chain would never
             // get any further back.
             PutBigEndian(b, l.lastBop + 41, uint32_t(l.lastBop), 4);
         },
         "Bad page counters(j=-1)", false},
        {"back_pointer_forward",
         [](std::string *b, const DviLayout &l) {
             // A back pointer must lead towards the start of the file; this one leads past the
             // page into the postamble.
             PutBigEndian(b, l.lastBop + 41, uint32_t(l.postamble + 5), 4);
         },
         "Bad page counters(j=-1)", false},
        {"back_pointer_not_bop",
         [](std::string *b, const DviLayout &l) { PutBigEndian(b, l.lastBop + 41, 20, 4); },
         "Bad page counters(j=", false},
        {"font_name_64",
         [](std::string *b, const DviLayout &l) { (*b)[l.fontDef + 15] = char(64); },
         "Too long font name", false},
        {"special_past_end",
         [](std::string *b, const DviLayout &) {
             (*b)[b->find("header=first.pro") - 2] = char(242); // xxx4: the length takes "\x10hea"
         },
         "Special longer than the DVI data", true},
        {"stack_deeper_than_postamble",
         [](std::string *b, const DviLayout &l) { PutBigEndian(b, l.postamble + 25, 0, 2); },
         "Stack deeper than the postamble allows", true},
    };
    auto folder = std::filesystem::path(Documents().at("plain")).parent_path();
    FontPool_Init();
    for (const DamageCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = good;
        // The layout is taken from the intact bytes, so the offsets don't depend on what a case
        // has already changed.
        c.damage(&bytes, Layout(good));
        std::string path = (folder / (std::string("damaged_") + c.name + ".dvi")).string();
        WriteFile(path, bytes);
        // A capture for each case, so that a message logged by an earlier case can't satisfy this
        // one.
        LogCapture log;
        DviDocument *document = DVI_Open_Document(path.c_str(), nullptr, 0);
        if (!c.opens) {
            EXPECT_EQ(document, nullptr);
            EXPECT_TRUE(log.contains(c.message)) << log.all();
            continue;
        }
        ASSERT_NE(document, nullptr) << log.all();
        // The message has to come from scanning the page, not from opening the document.
        log.clear();
        // The scan reads through document->file, so the test opens it, then closes it and sets it
        // back to null, leaving no pointer to a closed stream in the document.
        document->file = fopen(path.c_str(), "rb");
        EXPECT_EQ(DVI_Scan_Page(document, 0, nullptr), 0);
        fclose(document->file);
        document->file = nullptr;
        EXPECT_TRUE(log.contains(c.message)) << log.all();
    }
}

} // namespace

namespace {

// FontPool_Init starts the page view afresh: a cached document is read as a new one again, the
// show flags are back at their default and no font record names a former interpreter's font.
TEST(DviStateTest, FontPoolInitStartsAfresh) {
    REQUIRE_DOCUMENTS();
    const std::string &path = Documents().at("plain");
    FontPool_Init();
    ASSERT_NE(DVI_Open_Document(path.c_str(), nullptr, 0), nullptr);
    *Dvi.kept.pageView.showFlags = 0;
    // Checks first that a second open does find the cached document; without that, the "NEW
    // document" check at the end would prove nothing.
    LogCapture log;
    ASSERT_NE(DVI_Open_Document(path.c_str(), nullptr, 0), nullptr);
    EXPECT_TRUE(log.contains("Activate Cached document")) << log.all();
    TeXFontRecord *font = FontPool_Find("cmr10");
    FontID former{};
    // Only the address matters. FontPool_Init must clear it, or the record would go on pointing to
    // this local variable after the test.
    font->psFont = &former;
    FontPool_Init();
    EXPECT_EQ(*Dvi.kept.pageView.showFlags, kDefaultShowFlags);
    EXPECT_EQ(font->psFont, nullptr);
    // Leaves only the third open's messages. The text looked for below is spelled as the program
    // logs it.
    log.clear();
    ASSERT_NE(DVI_Open_Document(path.c_str(), nullptr, 0), nullptr);
    EXPECT_TRUE(log.contains("Openning NEW document")) << log.all();
}

} // namespace

namespace {

// A file document follows its file: a rewrite of another size or modification time (to the
// nanosecond) is read again, by dvi_reload and by every search; a special is never read from a
// changed file; a half-written file has no page until it is whole again.
class DviReloadTest : public testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_DOCUMENTS();
        // A subfolder of its own, so that these rewrites leave the shared documents alone.
        folder = std::filesystem::path(Documents().at("plain")).parent_path() / "reload";
        std::filesystem::create_directories(folder);
        for (const auto &[name, text] : kSources) {
            WriteFile((folder / (name + ".tex")).string(), text);
            std::string command = "cd '" + folder.string() + "' && tex -interaction=batchmode " +
                                  name + ".tex >/dev/null 2>&1";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
        }
        shown = (folder / "shown.dvi").string();
        // Every test here shows its bytes under the same path, so a document cached by the test
        // before must not be taken for this one's.
        FontPool_Init();
    }
    // Writes bytes as the shown file with a modification time of 1000 s and nanoseconds ns.
    void Show(const std::string &bytes, long ns) {
        WriteFile(shown, bytes);
        // The first entry is the access time, the second the modification time. They are set after
        // writing, since the write itself stamps the file with the current time.
        const timespec times[2] = {{1000, ns}, {1000, ns}};
        ASSERT_EQ(utimensat(AT_FDCWD, shown.c_str(), times, 0), 0);
    }
    std::string Dvi(const char *name) { return ReadFile((folder / name).string() + ".dvi"); }
    // The page of the first hit, counted from 0, or -1 if the search returns anything but 1. The
    // zeroed search starts at the first page.
    int Found(DviDocument *document, const char *word) {
        DviSearch search = {};
        search.text = word;
        search.length = int32_t(strlen(word));
        return DVI_Find_Text(document, &search) == 1 ? search.page : -1;
    }

    // The same length of colour text, so that the rewrite has the same size.
    const std::map<std::string, std::string> kSources = {
        {"red", "\\special{color push rgb 1 0 0}one\\special{color pop}\\bye\n"},
        {"grn", "\\special{color push rgb 0 1 0}one\\special{color pop}\\bye\n"},
        {"three", "one\\eject two\\eject three\\bye\n"}};
    std::filesystem::path folder;
    std::string shown;
};

TEST_F(DviReloadTest, SameSizeRewriteInTheSameSecondIsReadAgain) {
    std::string red = Dvi("red"), green = Dvi("grn");
    // The test rests on equal sizes: only the modification time, 100 ns apart within one second,
    // then tells the two files apart.
    ASSERT_EQ(red.size(), green.size());
    Show(red, 100);
    DviDocument *document = DVI_Open_Document(shown.c_str(), nullptr, 0);
    ASSERT_NE(document, nullptr);
    // The special's opcode and its length byte stand before the text, hence the 2. The offset is
    // used for the green file too.
    int32_t special = int32_t(red.find("color push")) - 2;
    char text[64];
    EXPECT_EQ(DVI_Read_Special(document, special, text, sizeof text), 1);
    EXPECT_STREQ(text, "color push rgb 1 0 0");
    EXPECT_EQ(dvi_reload(document), 0);
    EXPECT_EQ(document->cacheState, 3);

    Show(green, 200);
    // Nothing has reloaded the document yet, so the special is refused rather than read from bytes
    // its index doesn't describe.
    EXPECT_EQ(DVI_Read_Special(document, special, text, sizeof text), 0);
    LogCapture log;
    EXPECT_EQ(dvi_reload(document), 1);
    EXPECT_TRUE(log.contains("Rescan Cached document")) << log.all();
    EXPECT_EQ(DVI_Read_Special(document, special, text, sizeof text), 1);
    EXPECT_STREQ(text, "color push rgb 0 1 0");
    // Opening the name again finds it as read.
    EXPECT_EQ(DVI_Open_Document(shown.c_str(), document, 0), document);
    EXPECT_EQ(document->cacheState, 3);
}

TEST_F(DviReloadTest, SearchesReachPagesAddedToTheFile) {
    Show(Dvi("red"), 100);
    DviDocument *document = DVI_Open_Document(shown.c_str(), nullptr, 0);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(Found(document, "three"), -1);
    Show(Dvi("three"), 200);
    // There is no dvi_reload before this: the search itself must notice the new file, and it finds
    // the word on the third page, index 2.
    EXPECT_EQ(Found(document, "three"), 2);
    EXPECT_EQ(document->totalPages, 3);
}

TEST_F(DviReloadTest, HalfWrittenFileHasNoPageUntilItIsWhole) {
    std::string three = Dvi("three");
    Show(three, 100);
    DviDocument *document = DVI_Open_Document(shown.c_str(), nullptr, 0);
    ASSERT_NE(document, nullptr);
    Show(three.substr(0, three.size() / 2), 200);
    LogCapture log;
    // The result 1 says that the file was read again, even though that reading failed and left the
    // document without pages.
    EXPECT_EQ(dvi_reload(document), 1);
    EXPECT_TRUE(log.contains("DVI file corrupted")) << log.all();
    EXPECT_EQ(document->totalPages, 0);
    EXPECT_EQ(dvi_reload(document), 0); // read at the next change, not at every look
    Show(three, 300);
    EXPECT_EQ(dvi_reload(document), 1);
    EXPECT_EQ(document->totalPages, 3);
}

} // namespace
