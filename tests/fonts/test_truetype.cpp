// The TrueType reader through its operators: glyph names from post tables of each format and
// from the character map, widths, font information, and damaged or unusable files. Fixture
// fonts are written by fontTools; DejaVuSans is compared with what fontTools reads from it.
#include "font_test.h"
#include "fonts/cff.h"
#include "kernel/operands.h"
#include "tests/support/interpreter_test.h"

#include <map>
#include <unistd.h>

namespace {

using fonttest::Have;
using fonttest::LogCapture;
using fonttest::Output;

using Entries = std::map<std::string, int32_t>;

constexpr char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class TrueTypeTest : public InterpreterTest {
  protected:
    static void SetUpTestSuite() {
        Folder() = "/tmp/test-truetype-" + std::to_string(getpid());
        if (!Have("/usr/bin/python3")) return;
        Output("mkdir -p " + Folder() +
               " && /usr/bin/python3 " FONT_TESTS_DIR "/ttf_fixtures.py make " + Folder());
    }
    static void TearDownTestSuite() { Output("rm -rf " + Folder()); }
    static std::string &Folder() {
        static std::string folder;
        return folder;
    }
    void SetUp() override {
        if (!fonttest::ReadFile(Font("post2.ttf")).size()) GTEST_SKIP() << "no fontTools";
        Start({PSTrueType}, "FontTest");
    }
    static std::string Font(const std::string &name) { return Folder() + "/" + name; }

    // Runs PostScript; "" when it ran, else the error's name.
    std::string Run(const std::string &text) {
        PS_clearstack();
        PSNameId error = PS_runstring(text.c_str());
        return error ? PS_nametext(error) : "";
    }
    // The dictionary on top of the stack as "key value" texts; integer keys as numbers.
    Entries Dict(int32_t n = 0) {
        Entries entries;
        const PSObject &dict = ps::operand(n);
        if (PS_type(dict) != kDictType) return entries;
        for (int i = 0; i < dict.value.dict->count; ++i) {
            const PSDictEntry &entry = dict.value.dict->entries[i];
            std::string key = PS_isintkey(entry.key) ? std::to_string(PS_keyint(entry.key))
                                                     : PS_nametext(PS_keyname(entry.key));
            entries[key] = entry.value.value.integer;
        }
        return entries;
    }
};

TEST_F(TrueTypeTest, GlyphNamesComeFromThePostTableOrTheCharacterMap) {
    const std::string pages = "[ 256 array dup 65 /A put 255 { null } repeat ]";
    const std::string symbol = "[ 256 { /.notdef } repeat ] dup 65 /A put";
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
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.font) + " " + c.names);
        log.clear();
        ASSERT_EQ(Run("(" + Font(c.font) + ") " + c.names + " loadttfglyphs"), "") << log.all();
        EXPECT_EQ(Dict(), c.want);
        EXPECT_EQ(log.contains("unmapped"), c.unmapped) << log.all();
    }
}

TEST_F(TrueTypeTest, DejaVuNamesAndWidthsAreFontToolsOnes) {
    if (!fonttest::ReadFile(kDejaVu).size()) GTEST_SKIP() << "no DejaVu fonts";
    std::istringstream lines(Output(
        std::string("/usr/bin/python3 " FONT_TESTS_DIR "/ttf_fixtures.py glyphs ") + kDejaVu));
    Entries indexes, widths;
    std::string name;
    int32_t index, width;
    while (lines >> name >> index >> width) {
        indexes.emplace(name, index);
        widths.emplace(name, width);
    }
    ASSERT_GT(indexes.size(), 6000u);
    ASSERT_EQ(Run(std::string("(") + kDejaVu + ") loadttfglyphs"), "") << log.all();
    EXPECT_EQ(Dict(), indexes);
    ASSERT_EQ(Run(std::string("(") + kDejaVu + ") loadttfmetric"), "") << log.all();
    EXPECT_EQ(Dict(2), widths);
    EXPECT_EQ(ps::operand(1).value.integer, 2048);
    const PSObject &box = ps::operand(0);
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
    ASSERT_EQ(post.length, order.size());
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(PS_nametext(post.value.array[i].value.name), order[i]) << i;

    // A table that does not lie in the file, or holds no CFF, gives no names.
    std::string bytes = fonttest::ReadFile(otf);
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
    std::vector<PSNameId> names(4, 0);
    EXPECT_EQ(CFF_LoadGlyphNames(100, data, bytes.size(), &names, bytes.size() - 50), 0);
    EXPECT_NE(log.all().find("The CFF table lies outside the file"), std::string::npos);
    EXPECT_EQ(CFF_LoadGlyphNames(64, data, bytes.size(), &names, 0), 0);
    EXPECT_EQ(names, std::vector<PSNameId>(4, 0));
}

TEST_F(TrueTypeTest, FontInformation) {
    ASSERT_EQ(Run("(" + Font("post2.ttf") + ") fontrel"), "") << log.all();
    PSDict *info = ps::operand(0).value.dict;
    auto get = [info](const char *key) -> const PSObject & {
        static const PSObject none = {};
        int32_t at = PS_known(info, PS_namekey(PS_nameid(key, kPSNameCopy)));
        return at < 0 ? none : info->entries[at].value;
    };
    EXPECT_EQ(get("numGlyphs").value.integer, 4);
    EXPECT_EQ(get("unitsPerEm").value.integer, 1000);
    const PSObject &full = get("FullName"); // UTF-16 as stored
    ASSERT_EQ(PS_type(full), kStringType);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(full.value.string), full.length),
              std::string("\0F\0i\0x\0t\0u\0r\0e\0 \0R\0e\0g\0u\0l\0a\0r", 30));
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
    EXPECT_TRUE(ps::operand(0).value.boolean);
    EXPECT_TRUE(ps::operand(1).value.boolean);

    // Name ID 4 only for the Macintosh platform gives no FullName.
    ASSERT_EQ(Run("(" + Font("macnames.ttf") + ") fontrel /FullName known"), "") << log.all();
    EXPECT_FALSE(ps::operand(0).value.boolean);
}

TEST_F(TrueTypeTest, UnusableFilesAndOperandsAreRefused) {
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
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        log.clear();
        EXPECT_EQ(Run(c.text), c.error);
        if (!c.message.empty()) {
            EXPECT_TRUE(log.contains(c.message)) << log.all();
        }
    }
}

} // namespace
