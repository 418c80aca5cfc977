// The TrueType reader through its operators: glyph names from post tables of each format and
// from the character map, widths, font information, name records and their renaming, and
// damaged or unusable files; ttfprobe. Fixture fonts are written by fontTools; DejaVu, Lato and
// Latin Modern are compared with what fontTools reads from them.
#include "font_test.h"
#include "fonts/cff.h"
#include "kernel/operands.h"
#include "platform/gdi/gdi.h"
#include "tests/support/interpreter_test.h"

#include <algorithm>
#include <map>
#include <unistd.h>

namespace {

using fonttest::Have;
using fonttest::LogCapture;
using fonttest::Output;

using Entries = std::map<std::string, int32_t>;

// Tests that need DejaVu skip when this path can't be read. The Lato path is used only by the
// probe comparison, which passes over a font it can't read.
constexpr char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr char kLato[] = "/usr/share/fonts/truetype/lato/Lato-Regular.ttf";

// The fixture fonts are made once for the suite, while each test starts an interpreter of its own.
// A test calls Run, then reads the results from the operand stack with Dict or ps::operand before
// the next Run clears them.
class TrueTypeTest : public InterpreterTest {
  protected:
    // The process ID in the folder name keeps test processes that run at the same time apart.
    // Without Python the folder is not made, and SetUp then skips the tests because post2.ttf
    // can't be read.
    static void SetUpTestSuite() {
        Folder() = "/tmp/test-truetype-" + std::to_string(getpid());
        if (!Have("/usr/bin/python3")) return;
        Output("mkdir -p " + Folder() +
               " && /usr/bin/python3 " FONT_TESTS_DIR "/ttf_fixtures.py make " + Folder());
    }
    // Folder() is set before the early return in SetUpTestSuite, so the path removed here is this
    // process's own even when no fixtures were made.
    static void TearDownTestSuite() { Output("rm -rf " + Folder()); }
    static std::string &Folder() {
        static std::string folder;
        return folder;
    }
    // One fixture stands for all of them: when post2.ttf is missing or empty, the test is skipped
    // before an interpreter is started, and GoogleTest does not run its body.
    void SetUp() override {
        if (!fonttest::ReadFile(Font("post2.ttf")).size()) GTEST_SKIP() << "no fontTools";
        Start({PSTrueType}, "FontTest");
    }
    static std::string Font(const std::string &name) { return Folder() + "/" + name; }

    // Runs PostScript; "" when it ran, else the error's name.
    std::string Run(const std::string &text) {
        // Clearing first means that operand numbers in the tests count only what this text left:
        // ps::operand(0) is its last result, ps::operand(1) the one below.
        PS_clearstack();
        PSNameId error = PS_runstring(text.c_str());
        return error ? PS_nametext(error) : "";
    }
    // The dictionary on top of the stack as "key value" texts; integer keys as numbers.
    Entries Dict(int32_t n = 0) {
        // n counts down from the top of the stack. An operand that is not a dictionary gives an
        // empty map, so a comparison fails instead of reading the wrong member of the value.
        Entries entries;
        const PSObject &dict = ps::operand(n);
        if (PS_type(dict) != kDictType) return entries;
        for (int i = 0; i < dict.value.dict->count; ++i) {
            const PSDictEntry &entry = dict.value.dict->entries[i];
            // An integer key becomes its decimal text, so character code 65 is looked up as "65"
            // and can share one map with glyph names such as "A".
            std::string key = PS_isintkey(entry.key) ? std::to_string(PS_keyint(entry.key))
                                                     : PS_nametext(PS_keyname(entry.key));
            // The value's type is not looked at, so Dict suits only dictionaries whose values are
            // integers, such as glyph indexes and widths.
            entries[key] = entry.value.value.integer;
        }
        return entries;
    }
};

TEST_F(TrueTypeTest, GlyphNamesComeFromThePostTableOrTheCharacterMap) {
    // Names by page: the outer array is indexed by the high byte of a code, the inner one by the
    // low byte. U+0041 finds /A in page 0, slot 65; U+20AC finds null at page 0x20.
    const std::string pages = "[ 256 array dup 65 /A put 255 { null } repeat ]";
    // A flat array of 256 names, as an Encoding is: code 0xF041 takes slot 0x41, which is 65, and
    // so the name A.
    const std::string symbol = "[ 256 { /.notdef } repeat ] dup 65 /A put";
    // names is PostScript text put between the file name and the operator; empty text passes no
    // array. It may point into pages or symbol, so both strings must outlive the cases. unmapped
    // tells whether the log must speak of unmapped glyphs.
    struct Case {
        const char *font, *names;
        Entries want;
        bool unmapped;
    } cases[] = {
        {"post2.ttf", "", {{".notdef", 0}, {"A", 1}, {"Euro", 2}, {"orphan", 3}}, false},
        {"post1.ttf",
         "",
         {{".notdef", 0}, {".null", 1}, {"nonmarkingreturn", 2}, {"space", 3}, {"exclam", 4}},
         false},
        // Format 3: a name from the page of U+0041, uni20AC for a code without a page, and
        // the glyph without a code dropped.
        {"post3.ttf", pages.c_str(), {{".notdef", 0}, {"A", 1}, {"uni20AC", 2}}, true},
        {"post3.ttf", "", {{".notdef", 0}, {"65", 1}, {"8364", 2}}, true},
        // A symbol font's (3, 0) codes 0xF000-0xF0FF take the names of an Encoding.
        {"symbol.ttf", symbol.c_str(), {{".notdef", 0}, {"A", 1}}, true},
        // A segment overlapping the one before it maps only the codes that one left.
        {"overlap.ttf", "", {{".notdef", 0}, {"65", 1}, {"66", 2}, {"67", 3}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.font) + " " + c.names);
        // Without this, an "unmapped" line from an earlier case would still be in the log and
        // spoil the check for the cases that expect none.
        log.clear();
        ASSERT_EQ(Run("(" + Font(c.font) + ") " + c.names + " loadttfglyphs"), "") << log.all();
        EXPECT_EQ(Dict(), c.want);
        EXPECT_EQ(log.contains("unmapped"), c.unmapped) << log.all();
    }
}

TEST_F(TrueTypeTest, DejaVuNamesAndWidthsAreFontToolsOnes) {
    if (!fonttest::ReadFile(kDejaVu).size()) GTEST_SKIP() << "no DejaVu fonts";
    // The script prints a name, a glyph index and a width for each glyph, separated by white
    // space, which the loop below reads in threes.
    std::istringstream lines(Output(
        std::string("/usr/bin/python3 " FONT_TESTS_DIR "/ttf_fixtures.py glyphs ") + kDejaVu));
    Entries indexes, widths;
    std::string name;
    int32_t index, width;
    while (lines >> name >> index >> width) {
        indexes.emplace(name, index);
        widths.emplace(name, width);
    }
    // If the script failed or printed little, the test stops here and not at a comparison of
    // thousands of entries against an almost empty map.
    ASSERT_GT(indexes.size(), 6000u);
    ASSERT_EQ(Run(std::string("(") + kDejaVu + ") loadttfglyphs"), "") << log.all();
    EXPECT_EQ(Dict(), indexes);
    ASSERT_EQ(Run(std::string("(") + kDejaVu + ") loadttfmetric"), "") << log.all();
    // loadttfmetric leaves three results: the widths by glyph name deepest, then the units per em,
    // and the bounding box array on top.
    EXPECT_EQ(Dict(2), widths);
    EXPECT_EQ(ps::operand(1).value.integer, 2048);
    const PSObject &box = ps::operand(0);
    // The length is asserted first because elements 0 and 3 are read without any further check.
    ASSERT_EQ(box.length, 4);
    EXPECT_EQ(box.value.array[0].value.integer, -2090);
    EXPECT_EQ(box.value.array[3].value.integer, 2524);
}

// Latin Modern's OpenType fonts have a post table of format 3.0: the names come from the CFF.
TEST_F(TrueTypeTest, OpenTypeCffFontsAreNamedByTheirCharset) {
    std::string otf = fonttest::TexFont("lmroman10-regular.otf");
    if (otf.empty()) GTEST_SKIP() << "no Latin Modern";
    std::istringstream lines(
        Output("/usr/bin/python3 " FONT_TESTS_DIR "/ttf_fixtures.py charset " + otf));
    std::vector<std::string> order;
    Entries indexes;
    std::string name;
    int32_t index;
    // order keeps the glyph sequence, which the sorted map loses; it is needed below to compare
    // the Post array position by position.
    while (lines >> name >> index) {
        order.push_back(name);
        indexes.emplace(name, index);
    }
    ASSERT_GT(order.size(), 800u);
    ASSERT_EQ(Run("(" + otf + ") loadttfglyphs"), "") << log.all();
    EXPECT_EQ(Dict(), indexes);
    EXPECT_NE(log.all().find("WARNING: Loading post info from CFF table ... "), std::string::npos);
    ASSERT_EQ(Run("(" + otf + ") fontrel /Post get"), "") << log.all();
    const PSObject &post = ps::operand(0);
    // This must be an assertion that ends the test: the loop indexes the array up to order.size()
    // and would run past a shorter one.
    ASSERT_EQ(post.length, order.size());
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(PS_nametext(post.value.array[i].value.name), order[i]) << i;

    // A table that does not lie in the file, or holds no CFF, gives no names.
    std::string bytes = fonttest::ReadFile(otf);
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
    std::vector<PSNameId> names(4, 0);
    // The table is said to be 100 bytes long and to start 50 bytes before the end of the file, so
    // it would end 50 bytes past it.
    EXPECT_EQ(CFF_LoadGlyphNames(100, data, bytes.size(), &names, bytes.size() - 50), 0);
    EXPECT_NE(log.all().find("The CFF table lies outside the file"), std::string::npos);
    // These 64 bytes do lie in the file, but they are the start of the OpenType file and not a CFF
    // table. The names must still be the four zeros they were set to.
    EXPECT_EQ(CFF_LoadGlyphNames(64, data, bytes.size(), &names, 0), 0);
    EXPECT_EQ(names, std::vector<PSNameId>(4, 0));
}

TEST_F(TrueTypeTest, FontInformation) {
    ASSERT_EQ(Run("(" + Font("post2.ttf") + ") fontrel"), "") << log.all();
    PSDict *info = ps::operand(0).value.dict;
    // Looks a key up in the font's dictionary. PS_known gives the entry's position, negative when
    // the key is absent; a missing key then yields a shared zeroed object, static so that the
    // returned reference stays valid.
    auto get = [info](const char *key) -> const PSObject & {
        static const PSObject none = {};
        int32_t at = PS_known(info, PS_namekey(PS_nameid(key, kPSNameCopy)));
        return at < 0 ? none : info->entries[at].value;
    };
    EXPECT_EQ(get("numGlyphs").value.integer, 4);
    EXPECT_EQ(get("unitsPerEm").value.integer, 1000);
    const PSObject &full = get("FullName"); // UTF-16 as stored
    ASSERT_EQ(PS_type(full), kStringType);
    // The length is given because the text holds zero bytes, at which a plain C string would end:
    // "Fixture Regular" has 15 characters, 30 bytes in UTF-16 with the high byte first.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(full.value.string), full.length),
              std::string("\0F\0i\0x\0t\0u\0r\0e\0 \0R\0e\0g\0u\0l\0a\0r", 30));
    // CMap is indexed by the high byte of a code, then by the low byte: U+20AC is page 0x20, slot
    // 0xAC, and gives glyph 2. A page without any mapped code, such as page 1, is null.
    const PSObject &pages = get("CMap");
    ASSERT_EQ(pages.length, 256);
    EXPECT_EQ(pages.value.array[0].value.unicode[0x41], 1);
    EXPECT_EQ(pages.value.array[0x20].value.unicode[0xAC], 2);
    EXPECT_EQ(PS_type(pages.value.array[1]), kNullType);
    const PSObject &post = get("Post");
    ASSERT_EQ(post.length, 4);
    EXPECT_STREQ(PS_nametext(post.value.array[3].value.name), "orphan");

    // The dictionaries are made in the current VM, and their objects say which.
    ASSERT_EQ(Run("true setglobal (" + Font("post2.ttf") +
                  ") dup fontrel gcheck exch loadttfglyphs gcheck false setglobal"),
              "")
        << log.all();
    // exch brings the file name back above the first gcheck result, so operand 1 tells of
    // fontrel's dictionary and operand 0 of loadttfglyphs' one.
    EXPECT_TRUE(ps::operand(0).value.boolean);
    EXPECT_TRUE(ps::operand(1).value.boolean);

    // Name ID 4 only for the Macintosh platform gives no FullName.
    ASSERT_EQ(Run("(" + Font("macnames.ttf") + ") fontrel /FullName known"), "") << log.all();
    EXPECT_FALSE(ps::operand(0).value.boolean);
}

// A copy of a fixture font with the directory record of a table changed.
std::string Patched(const std::string &bytes, const char *tag, uint32_t offset, uint32_t length) {
    std::string patched = bytes;
    // The number of tables is a 16-bit value at byte 4, high byte first. The casts keep bytes of
    // 0x80 and above from turning negative before the shift.
    uint32_t count = uint8_t(bytes[4]) << 8 | uint8_t(bytes[5]);
    for (uint32_t i = 0; i < count; ++i) {
        // The directory follows a 12-byte header and has 16 bytes a table: the tag at 0, the
        // checksum at 4, the offset at 8 and the length at 12.
        size_t record = 12 + 16 * i;
        if (bytes.compare(record, 4, tag) != 0) continue;
        // Both numbers are written high byte first: for k = 0 the shift is 24, for k = 3 it is 0,
        // so a length of 40 becomes 00 00 00 28.
        for (int k = 0; k < 4; ++k) {
            if (offset != ~0u) patched[record + 8 + k] = char(offset >> (24 - 8 * k));
            patched[record + 12 + k] = char(length >> (24 - 8 * k));
        }
    }
    return patched;
}

TEST_F(TrueTypeTest, NameRecordsAreReadAndRenamed) {
    // The first record of ID 4 is the Macintosh one, cut to the buffer.
    ASSERT_EQ(Run("8 string 4 (" + Font("post2.ttf") + ") ttfnametable"), "") << log.all();
    const PSObject &cut = ps::operand(0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(cut.value.string), cut.length),
              "Fixture ");
    // An ID that no record has is not an error: the result is an empty string.
    ASSERT_EQ(Run("64 string 99 (" + Font("post2.ttf") + ") ttfnametable length"), "");
    EXPECT_EQ(ps::integer(0), 0);

    // Both platforms' family and full names, each in its own form; the rewritten file has
    // every checksum right (fontTools checks them).
    std::string edited = Font("edited.ttf");
    // dup leaves a second reference to the output file under editTTF's operands, which closefile
    // then takes. The file must be closed before fontTools and ttfnametable read it, or buffered
    // bytes could be missing.
    ASSERT_EQ(Run("(" + edited + ") (w) file dup (Tarnel Sans) exch (" + Font("post2.ttf") +
                  ") editTTF closefile"),
              "")
        << log.all();
    // Four records are the family and the full name, once for each of the two platforms.
    EXPECT_EQ(Output("/usr/bin/python3 " FONT_TESTS_DIR "/ttf_fixtures.py edited " +
                     Font("post2.ttf") + " " + edited + " 'Tarnel Sans'"),
              "records 4\n");
    ASSERT_EQ(Run("64 string 1 (" + edited + ") ttfnametable"), "") << log.all();
    const PSObject &family = ps::operand(0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(family.value.string), family.length),
              "Tarnel Sans");
}

// Name tables whose records or strings lie outside them are read only where they lie inside.
TEST(TrueTypeNameTable, RecordsAndStringsStayInsideTheTable) {
    // Builds a name table in memory from raw bytes, with capacity equal to length, so there is no
    // spare room and a rename that adds text must make the table grow.
    auto table = [](const std::string &bytes) {
        TTFTable name;
        name.length = name.capacity = uint32_t(bytes.size());
        name.body.reset(new uint8_t[bytes.size() + 1]);
        memcpy(name.body.get(), bytes.data(), bytes.size());
        return name;
    };
    // Two records stated, one present: 64 bytes of ID 4 at 0x100, past the 2-byte storage.
    std::string header("\0\0\0\x02\0\x12", 6);
    std::string record("\0\x03\0\x01\x04\x09\0\x04\0\x40\x01\0", 12);
    LogCapture log;
    TTFTable name = table(header + record + "ab");
    uint8_t buffer[16];
    EXPECT_EQ(TTF_GetNameString(&name, 4, buffer, sizeof buffer), 0u);
    EXPECT_TRUE(log.contains("too short for its records"));
    ASSERT_TRUE(TTF_RenameFamily(&name, "Xy"));
    // The old table had 6 + 12 + 2 = 20 bytes, so the new name was added at its end. The record
    // now points to it, and the lookup that gave nothing before returns its 2 bytes.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(name.body.get()) + 20, 2), "Xy");
    EXPECT_EQ(TTF_GetNameString(&name, 4, buffer, sizeof buffer), 2u);
    // A string storage that lies 64 KB away takes no new name.
    TTFTable distant = table(header + record + std::string(0x10000, 'a'));
    EXPECT_FALSE(TTF_RenameFamily(&distant, "Xy"));
    TTFTable stub = table("\0\0");
    EXPECT_FALSE(TTF_RenameFamily(&stub, "Xy"));
    EXPECT_EQ(TTF_GetNameString(&stub, 4, buffer, sizeof buffer), 0u);
}

TEST_F(TrueTypeTest, UnusableFilesAndOperandsAreRefused) {
    // error is the PostScript error name that Run returns. message must appear in the log; an
    // empty one means that the log is not checked.
    struct Case {
        std::string text, error, message;
    } cases[] = {
        {"(" + Font("mac.ttf") + ") loadttfglyphs", "rangecheck", "There is no CMAP Table"},
        {"(" + Font("truncated.ttf") + ") loadttfglyphs", "rangecheck", "Unexpected EOF"},
        {"(" + Font("truncated.ttf") + ") fontrel", "rangecheck", "Unexpected EOF"},
        {"(" + Font("missing.ttf") + ") loadttfmetric", "rangecheck", "Can't open file"},
        {"(" + Font("post2.ttf") + ") 10 array loadttfglyphs", "rangecheck", ""},
        {"300 string loadttfglyphs", "rangecheck", ""},
        {"[ 256 { null } repeat ] loadttfglyphs", "stackunderflow", ""},
        {"5 fontrel", "typecheck", ""},
        {"(F) (%stdout) (w) file (" + Font("missing.ttf") + ") editTTF", "undefinedfilename",
         "ttf_load Can't open file"},
        {"(F) (%stdout) (w) file (" + Font("noname.ttf") + ") editTTF", "rangecheck",
         "Can't find name table in: "},
        {"(F) 5 (" + Font("post2.ttf") + ") editTTF", "typecheck", ""},
        {"10 string 1 (" + Font("cutpost.ttf") + ") ttfnametable", "undefinedfilename",
         "Unexpected EOF"},
        {"(" + Font("cutpost.ttf") + ") loadttfglyphs", "rangecheck", "Unexpected EOF"},
        {"(" + Font("shortpost.ttf") + ") loadttfglyphs", "rangecheck",
         "Unexpected end of table `post'"},
        {"(" + Font("shortcmap.ttf") + ") loadttfglyphs", "rangecheck",
         "Unexpected end of table `cmap'"},
        {"10 string 1 (" + Font("many.ttf") + ") ttfnametable", "undefinedfilename",
         "lists 33 tables, more than 32"},
        {"10 string 1 (" + Font("fonts.ttc") + ") ttfnametable", "undefinedfilename",
         "is a font collection (ttcf)"},
    };
    // The table above holds only paths, so the damaged files can be written after it, as long as
    // they exist before the loop runs.
    std::string post2 = fonttest::ReadFile(Font("post2.ttf"));
    std::string noname = post2;
    // The first "name" in the file is the tag in the directory, which comes before the table data.
    // With the tag changed the data is still there, but no table can be found under that name.
    fonttest::WriteFile(Font("noname.ttf"), noname.replace(noname.find("name"), 4, "nome"));
    // The end, 0xFFFFFF00 + 32 = 0xFFFFFF20, still fits in 32 bits, so the sum does not wrap; the
    // table simply lies far past the end of the file.
    fonttest::WriteFile(Font("cutpost.ttf"), Patched(post2, "post", 0xFFFFFF00, 32));
    // The table lies in the file but stops too early: a format 2 table for four glyphs needs a
    // 32-byte header, 2 bytes for the count and 4 x 2 for the indexes, 42 in all, and has 40.
    fonttest::WriteFile(Font("shortpost.ttf"), Patched(post2, "post", ~0u, 40));
    // post3.ttf is used because its post table has no names, so the reader depends on the
    // character map that is cut here.
    fonttest::WriteFile(Font("shortcmap.ttf"),
                        Patched(fonttest::ReadFile(Font("post3.ttf")), "cmap", ~0u, 30));
    // A header that states 0x21 = 33 tables. Each record below is 2 + 1 + 13 = 16 bytes, so the
    // directory is complete and only the number of tables is at fault.
    std::string many("\0\1\0\0\0\x21\0\0\0\0\0\0", 12);
    for (int i = 0; i < 33; ++i)
        many += std::string("tb") + char('A' + i) + std::string(13, '\0');
    fonttest::WriteFile(Font("many.ttf"), many);
    fonttest::WriteFile(Font("fonts.ttc"), "ttcf" + post2.substr(4));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        log.clear();
        EXPECT_EQ(Run(c.text), c.error);
        if (!c.message.empty()) {
            EXPECT_TRUE(log.contains(c.message)) << log.all();
        }
    }
}

// ttfprobe reads the directory and the metrics as fontTools does: a post 2.0 font, a post 3.0
// font (keyed by character codes) and an OpenType font (CFF names).
TEST_F(TrueTypeTest, ProbeReadsAsFontToolsDoes) {
    std::string lm = fonttest::TexFont("lmroman10-regular.otf");
    for (const std::string &font : {std::string(kDejaVu), std::string(kLato), lm}) {
        if (!fonttest::ReadFile(font).size()) {
            // On a CI machine a missing font counts as a failure, so the comparison can't drop out
            // unnoticed; elsewhere the font is passed over. An empty path from TexFont ends up
            // here too.
            if (std::getenv("CI")) ADD_FAILURE() << font << " is not installed";
            continue;
        }
        for (const char *command : {"tables", "metrics"}) {
            SCOPED_TRACE(font + " " + command);
            int status = -1;
            std::string probe =
                Output(TTFPROBE_PATH " " + std::string(command) + " " + font, &status);
            EXPECT_EQ(status, 0);
            std::string want = Output("/usr/bin/python3 " FONT_TESTS_DIR "/ttf_fixtures.py " +
                                      std::string(command) + " " + font + " 2>/dev/null");
            // Guards the comparison below: if both programs printed nothing, the two empty texts
            // would be equal and the test would pass.
            EXPECT_GT(want.size(), 200u);
            EXPECT_EQ(probe, want);
        }
    }
}

TEST_F(TrueTypeTest, ProbeRenamesDejaVu) {
    if (!fonttest::ReadFile(kDejaVu).size()) GTEST_SKIP() << "no DejaVu fonts";
    std::string edited = Font("dejavu-edited.ttf");
    int status = -1;
    Output(TTFPROBE_PATH " edit " + std::string(kDejaVu) + " 'Tarnel Probe' " + edited, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(Output("/usr/bin/python3 " FONT_TESTS_DIR "/ttf_fixtures.py edited " +
                     std::string(kDejaVu) + " " + edited + " 'Tarnel Probe'"),
              "records 4\n");
    // The probe prints the name's bytes in hexadecimal: 54 61 72 6E 65 6C is "Tarnel", 20 the
    // space and 50 72 6F 62 65 "Probe", one byte a letter.
    EXPECT_EQ(Output(TTFPROBE_PATH " name " + edited + " 4"), "5461726E656C2050726F6265\n");
}

TEST_F(TrueTypeTest, ProbeRefusesBrokenFonts) {
    std::string post2 = fonttest::ReadFile(Font("post2.ttf"));
    // The stated end, 0x7FFFFFF0 + 64 = 0x80000030, is beyond the file and also beyond the largest
    // signed 32-bit number.
    fonttest::WriteFile(Font("past.ttf"), Patched(post2, "glyf", 0x7FFFFFF0, 64));
    struct Case {
        std::string arguments, message;
    } cases[] = {
        {"tables " + Font("truncated.ttf"), "TTF-Load-ERROR: Unexpected EOF"},
        {"tables " + Font("past.ttf"), "TTF-Load-ERROR: Unexpected EOF"},
        {"metrics " + Font("truncated.ttf"), "TTF-Load-ERROR: Unexpected EOF"},
        {"name " + Font("missing.ttf") + " 1", "ERROR: ttf_load Can't open file `"},
        {"edit " + Font("truncated.ttf") + " X " + Font("none.ttf"),
         "TTF-Load-ERROR: Unexpected EOF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments);
        int status = -1;
        std::string text = Output(TTFPROBE_PATH " " + c.arguments + " 2>&1", &status);
        EXPECT_EQ(status, 1);
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
    // A refused edit must leave no output behind: the file is either not there or empty.
    EXPECT_TRUE(fonttest::ReadFile(Font("none.ttf")).empty());
    int status = -1;
    // An ID that is not a number is a fault in the command line and gives status 2, where an
    // unusable font gives 1.
    Output(TTFPROBE_PATH " name " + Font("post2.ttf") + " x 2>&1", &status);
    EXPECT_EQ(status, 2);
}

TEST_F(TrueTypeTest, SystemFontsAreCheckedAsAsked) {
    if (!fonttest::ReadFile(kDejaVu).size()) GTEST_SKIP() << "no DejaVu fonts";
    // flags is the number logged in REQUIRED(...), with 0 standing for a font that was found and
    // logged as "- OK". The cases expect 16 for a missing face or weight and 8 for a missing
    // symbol area.
    struct Case {
        const char *request;
        bool installed;
        int flags;
    } cases[] = {
        {"(Tarnel No Such Face) 400 0 0", false, 16},
        {"(dejavu sans) 700 0 0", true, 0},
        {"(DejaVu Sans) 700 1 1", true, 0},
        {"(DejaVu Sans) 400 0 2", false, 8}, // no symbol area
        {"(DejaVu Sans) 550 0 0", false, 16},
        {"(DejaVu Sans) 400 0 0", true, 0}, // last: its enumeration is looked at below
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        log.clear();
        ASSERT_EQ(Run(std::string(c.request) + " checksysfont"), "");
        EXPECT_EQ(ps::operand(0).value.boolean, c.installed);
        std::string outcome = c.flags ? "REQUIRED(" + std::to_string(c.flags) + ")" : "- OK";
        EXPECT_TRUE(log.contains("Checking System font: ")) << log.all();
        EXPECT_TRUE(log.contains(outcome)) << log.all();
    }
    EXPECT_TRUE(log.contains("INFO: EnumFontsProc Font DejaVu Sans weight=400, Italic=0"))
        << log.all();
    EXPECT_EQ(Output(TTFPROBE_PATH " sysfont 'DejaVu Sans' 700 0 0"), "true\n");
    EXPECT_EQ(Output(TTFPROBE_PATH " sysfont 'Tarnel No Such Face' 400 0 0"), "false\n");
    // All four operands are needed, and a name in place of a number is refused, not read as zero.
    EXPECT_EQ(Run("(DejaVu Sans) 400 0 checksysfont"), "stackunderflow");
    EXPECT_EQ(Run("(DejaVu Sans) 400 /a 0 checksysfont"), "typecheck");
}

// A converted font, added for the session, is found until it is removed; the pool keeps its
// path in a string of the program's own.
TEST_F(TrueTypeTest, AddedFontsAreFoundUntilRemoved) {
    std::string cmr10 = fonttest::TexFont("cmr10.pfb");
    if (cmr10.empty()) GTEST_SKIP() << "no cmr10.pfb";
    std::string text = Font("tarnelcheck.ttf"), symbol = Font("tarnelsymbol.ttf");
    int status = -1;
    Output(TTFCONVERT_PATH " -f 'Tarnel Check' " + cmr10 + " " + text, &status);
    ASSERT_EQ(status, 0);
    Output(TTFCONVERT_PATH " -s -f 'Tarnel Symbol' " + cmr10 + " " + symbol, &status);
    ASSERT_EQ(status, 0);
    // Emptying the pool and asking for the face before it is added shows that later hits come from
    // AddFontResource and not from a font already installed.
    ASSERT_EQ(Run("ClearResourcePool (Tarnel Check) 400 0 0 checksysfont"), "");
    EXPECT_FALSE(ps::operand(0).value.boolean);

    for (const std::string &font : {text, symbol}) {
        ASSERT_EQ(Run("(" + font + ") AddFontResource"), "") << log.all();
        EXPECT_TRUE(ps::operand(0).value.boolean) << log.all();
    }
    EXPECT_TRUE(log.contains("INFO: AddFontResource OK"));
    // The requests differ from the added fonts in one respect at a time: letter case is ignored,
    // while a weight of 700 or the wrong kind of font, text against symbol, is not matched.
    struct Case {
        const char *request;
        bool installed;
    } cases[] = {
        {"(Tarnel Check) 400 0 0", true},   {"(tarnel check) 400 0 1", true},
        {"(Tarnel Check) 400 0 2", false},  {"(Tarnel Symbol) 400 0 2", true},
        {"(Tarnel Symbol) 400 0 0", false}, {"(Tarnel Check) 700 0 0", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        ASSERT_EQ(Run(std::string(c.request) + " checksysfont"), "");
        EXPECT_EQ(ps::operand(0).value.boolean, c.installed) << log.all();
    }
    // Adding a font twice keeps one path in the pool.
    ASSERT_EQ(Run("(" + text + ") AddFontResource pop ResourcePool"), "");
    // The pool is one string in which a zero byte ends each path. The text font has been added
    // twice by now but stands in it once.
    const PSObject &pool = ps::operand(0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(pool.value.string), pool.length),
              symbol + '\0' + text + '\0');
    // Programs may read the pool string but not write to it.
    EXPECT_EQ(Run("ResourcePool 0 65 put"), "invalidaccess");

    ASSERT_EQ(Run("(" + text + ") RemoveFontResource (" + text +
                  ") RemoveFontResource (Tarnel Check) 400 0 0 checksysfont (Tarnel Symbol) 400 "
                  "0 2 checksysfont"),
              "");
    // From the deepest up: the first removal succeeds, the second finds nothing although the font
    // was added twice, Tarnel Check is gone, and Tarnel Symbol is still there.
    EXPECT_TRUE(ps::operand(3).value.boolean);
    EXPECT_FALSE(ps::operand(2).value.boolean);
    EXPECT_FALSE(ps::operand(1).value.boolean);
    EXPECT_TRUE(ps::operand(0).value.boolean);

    log.clear();
    // A file that can't be used as a font raises no PostScript error: the operator returns false
    // and the reason goes to the log.
    ASSERT_EQ(Run("(" + Font("truncated.ttf") + ") AddFontResource"), "");
    EXPECT_FALSE(ps::operand(0).value.boolean);
    EXPECT_TRUE(log.contains(Font("truncated.ttf") + " AddFontResource -> 22")) << log.all();
    // Takes out the symbol font as well, so that neither font is left for the tests that run later
    // in this process.
    ASSERT_EQ(Run("(" + symbol + ") RemoveFontResource pop ClearResourcePool ResourcePool length"),
              "");
    EXPECT_EQ(ps::integer(0), 0);
}

// Cairo's text in the same process draws with a font added for the session: cmr10's A is
// 750 units wide and its ink spans x 32..717, y 0..716 (cmr10.afm), where the fallback face
// has other widths.
TEST_F(TrueTypeTest, CairoTextDrawsAnAddedFont) {
    std::string cmr10 = fonttest::TexFont("cmr10.pfb");
    if (cmr10.empty()) GTEST_SKIP() << "no cmr10.pfb";
    std::string font = Font("tarnelcairo.ttf");
    int status = -1;
    Output(TTFCONVERT_PATH " -f 'Tarnel Cairo' " + cmr10 + " " + font, &status);
    ASSERT_EQ(status, 0);
    gdi::DCPtr dc = gdi::CreateImageDC(300, 300, 144);
    ASSERT_TRUE(dc);
    // realized is destroyed when the lambda returns, so the measuring and drawing below rely on
    // what the device context took over in SelectFont. A failed ASSERT_TRUE leaves only the
    // lambda, not the test.
    auto select = [&](int32_t height) {
        gdi::LogFont logfont;
        logfont.height = height;
        logfont.face_name = "Tarnel Cairo";
        std::unique_ptr<gdi::Font> realized = gdi::CreateFontIndirect(logfont);
        ASSERT_TRUE(realized);
        gdi::SelectFont(*dc, *realized);
    };
    auto width_of_a = [&] {
        // Starts at 0, so a call that sets nothing can't be taken for the expected 750.
        int32_t width = 0;
        gdi::GetCharWidth32A(*dc, 'A', 'A', &width);
        return width;
    };
    // A negative height asks for the em size, as in GDI. With 1000 units to the em, widths come
    // out in the font's own units and can be compared with the 750 of the metrics file.
    select(-1000);
    EXPECT_NE(gdi::GetTextFace(*dc), "Tarnel Cairo");
    EXPECT_NE(width_of_a(), 750);

    ASSERT_EQ(Run("(" + font + ") AddFontResource"), "");
    ASSERT_TRUE(ps::operand(0).value.boolean) << log.all();
    // The font selected earlier was matched before the new face existed, so it has to be created
    // and selected anew.
    select(-1000);
    EXPECT_EQ(gdi::GetTextFace(*dc), "Tarnel Cairo");
    EXPECT_EQ(width_of_a(), 750);
    // At 100 pixels to the em, 1000 font units become 100 pixels. With the origin at x = 50, the
    // ink runs from 50 + 3.2 to 50 + 71.7, so from pixel 53 to pixel 121.
    select(-100);
    // Makes y = 150 the baseline; by default GDI takes it as the top of the text. The A then
    // reaches up to 150 - 71.6 = 78.4, row 78, and its last row is 149, just above the baseline.
    gdi::SetTextAlign(*dc, gdi::TA_BASELINE);
    ASSERT_TRUE(gdi::TextOutA(*dc, 50, 150, "A", 1));
    // The bounds start reversed, so a picture with no ink leaves left at 300 and right at -1, and
    // the checks below fail.
    int left = 300, right = -1, top = 300, bottom = -1;
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 300; ++x) {
            // Any pixel that is not pure white counts as ink, so the faint edge pixels of smoothed
            // text are included; the checks allow one pixel of difference for them.
            if (gdi::GetPixel(*dc, x, y) == gdi::rgb(255, 255, 255)) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    EXPECT_NEAR(left, 53, 1);
    EXPECT_NEAR(right, 121, 1);
    EXPECT_NEAR(top, 78, 1);
    EXPECT_NEAR(bottom, 149, 1);

    ASSERT_EQ(Run("(" + font + ") RemoveFontResource"), "");
    EXPECT_TRUE(ps::operand(0).value.boolean);
    // After the removal the face must no longer be found, so a new selection falls back to another
    // one.
    select(-1000);
    EXPECT_NE(gdi::GetTextFace(*dc), "Tarnel Cairo");
}

} // namespace
