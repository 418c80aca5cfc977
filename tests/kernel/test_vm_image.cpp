/*
 * Packs PostScript text into images, runs them, and compares the operand stack they leave with the
 * one the plain text leaves. Stacks are compared as strings that Describe builds, so a mismatch
 * shows both sides in readable form. Two forms of image are covered: a start-up name with a
 * leading slash packs tokens, one without it packs text, and the key for loading is derived from
 * that name without the slash. Further tests damage images, build token headers byte by byte and
 * start a module from an image. The interpreter's stack and dictionaries are shared by the runs
 * within a test, so the stack is cleared before each comparison.
 */
#include "tests/kernel/kernel_test.h"
#include "tests/support/interpreter_test.h"

#include "kernel/vm_image_internal.h"
#include "tansyl/tansyl.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

namespace {

// Type, attribute and value of an object, composite objects element by element.
std::string Describe(const PSObject &o) {
    int type = PS_type(o);
    // The executable attribute is part of the string, so a literal /x ("5:x") and an executable x
    // ("5x:x") don't compare equal.
    std::string out = std::to_string(type) + (PS_isexecutable(o) ? "x:" : ":");
    char text[64];
    switch (type) {
    case kIntegerType:
        return out + std::to_string(o.value.integer);
    case kRealType:
        // %a writes the exact binary value, so a last-bit difference or a lost sign of -0.0 shows
        // up, which rounded decimals would hide.
        snprintf(text, sizeof text, "%a", double(o.value.real));
        return out + text;
    case kBooleanType:
        return out + (o.value.boolean ? "true" : "false");
    case kNameType:
        return out + PS_nametext(o.value.name);
    case kOperatorType:
        return out + (PS_operatorname(&o) ? PS_operatorname(&o) : "?");
    case kStringType:
        return out + std::string(reinterpret_cast<const char *>(o.value.string), o.length);
    case kArrayType:
    case kPackedArrayType:
        // Each element is followed by a space, so a procedure holding /x reads "9x:[5:x ]". The
        // recursion has no guard against cycles: an array that contains itself must not be passed
        // here.
        out += "[";
        for (int i = 0; i < o.length; ++i)
            out += Describe(o.value.array[i]) + " ";
        return out + "]";
    default:
        // Other types are told apart by type number and attribute only; a null gives "2:".
        return out;
    }
}

// Goes from the bottom of the stack to the top, one line for each object, so the number of objects
// and their order count in a comparison too.
std::string DescribeStack() {
    std::string out;
    for (int32_t i = 0; i < PSOcount; ++i)
        out += Describe(PSOstack[i]) + "\n";
    return out;
}

// A folder of this process's own, so that test runs of other builds never share files.
std::filesystem::path Folder(const char *name) {
    // The name depends only on the argument and the process, so repeated calls give the same
    // folder. Path and TearDown rely on that to meet in one place.
    std::filesystem::path folder =
        std::filesystem::path(testing::TempDir()) / (name + std::to_string(getpid()));
    // An existing folder is no error here, which lets Folder be called again for each path.
    std::filesystem::create_directories(folder);
    return folder;
}

class VMImageTest : public InterpreterTest {
  protected:
    void TearDown() override {
        // Folder creates the directory if the test wrote nothing, so there is always something to
        // remove.
        std::filesystem::remove_all(Folder("vm_image-"));
        InterpreterTest::TearDown();
    }
    std::string Path(const std::string &name) { return (Folder("vm_image-") / name).string(); }
    // A zero result means success, here and in the PS_ calls below. If packing fails the test is
    // marked failed, but it goes on with whatever is in image.
    static std::string Pack(const std::string &text, const char *startup) {
        std::string image, problem;
        EXPECT_FALSE(kernel::pack_vm_image(text, startup, &image, &problem)) << problem;
        return image;
    }
    std::string Write(const std::string &bytes, const std::string &name) {
        std::string path = Path(name);
        // The stream is a temporary and closes at the end of the statement, so the bytes are on
        // disk before the path is returned. A file of the same name is replaced.
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return path;
    }
    // The name must be the one the image was packed under, without its slash, because the key
    // comes from it. The path plays no part in the key, so a test can store an image under another
    // file name.
    static PSNameId Load(const std::string &path, const char *name, bool tokens) {
        uint16_t key[kIDEAKeyUnits];
        VMImage_Key(name, key);
        return PS_loadvm(path.c_str(), key, tokens);
    }
    // The operand stack the text leaves when it runs as text.
    std::string Plain(const std::string &text) {
        PS_clearstack();
        EXPECT_FALSE(PS_runstring(text.c_str())) << log.all();
        return DescribeStack();
    }
    // The operand stack the text leaves when it runs from an image of the start-up name.
    std::string FromImage(const std::string &text, const char *startup) {
        // The flag also serves as a pointer offset: "/Probe" + 1 is "Probe", while "Probe.PL" + 0
        // stays as it is.
        bool tokens = startup[0] == '/';
        std::string path = Write(Pack(text, startup), startup + tokens);
        PS_clearstack();
        EXPECT_FALSE(Load(path, startup + tokens, tokens)) << log.all();
        return DescribeStack();
    }
};

// Tokens of every kind inside procedures (collected, not run) and run at the top.
const char *const kRoundTrips[] = {
    "1 -2 2147483647 2147483648 16#FF -16#FF 1.5 .5 5. . 1e3 1.2.3 -0.0",
    "{ 1e 1e+ 1.5x ) >abc << >> ] [ abc /abc / //add 8#777 36#Z 37#Z }",
    "/x (ab) def /y (ab) def x 0 65 put x y",
    "(a\\101b) (a\\1) (a\\)b) (a\\(b) (line\\\ncontinued) (tab\\there) () <41 42 4> <> "
    "<~87cURD]i,\"Ebo80~>",
    "% a comment\n{ 1 { 2 [ 3 ] } 3 } { } [ { } ] true false null",
    "/d << /a 1 /b (two) >> def d /b get d /a get //true",
};

TEST_F(VMImageTest, ImagesRunLikeTheirText) {
    // Each text goes through both forms of image. The third one changes x after defining x and y
    // from equal strings: y must still read "ab", so an image can't let the two literals share one
    // string object.
    for (const char *text : kRoundTrips) {
        std::string plain = Plain(text);
        EXPECT_EQ(FromImage(text, "/Probe"), plain) << text;
        EXPECT_EQ(FromImage(text, "Probe.PL"), plain) << text;
    }
}

TEST_F(VMImageTest, LongNamesManyTokensAndEveryByte) {
    std::string text = "{ " + std::string(130, 'n') + " }";
    std::string every = "<";
    // Writes each byte as two hex digits, high half first: 10 becomes "0a", 255 becomes "ff".
    for (int c = 0; c < 256; ++c) {
        every += "0123456789abcdef"[c >> 4];
        every += "0123456789abcdef"[c & 15];
    }
    text += every + "> (" + "\\000\\377\\r\\n\\t\\b\\f\\\\" + ") {";
    for (int i = 0; i < 700; ++i) // codes of two bytes for names, literals and strings
        text +=
            " n" + std::to_string(i) + " /l" + std::to_string(i) + " (s" + std::to_string(i) + ")";
    text += " } { //add }";
    std::string plain = Plain(text);
    EXPECT_EQ(FromImage(text, "/Probe"), plain);
    // Two strings and three procedures: the long name, the 256 bytes, the escapes, the 700 triples
    // and { //add }.
    EXPECT_EQ(PSOcount, 5);
    // The name was written with 130 characters; the interpreter keeps the first 127, and the image
    // has to agree with the text on that.
    EXPECT_EQ(strlen(PS_nametext(PSOstack[0].value.array[0].value.name)), 127u);
    EXPECT_EQ(PSOstack[1].length, 256);
}

TEST_F(VMImageTest, CompressionGrowsTheCodesAndClearsTheTable) {
    // A fixed seed gives the same digits in each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string hex;
    for (int i = 0; i < 60000; ++i) // random bytes fill the table; repeats make long codes
        hex += "0123456789abcdef"[random() % (i % 3 ? 16 : 2)];
    // The 60000 digits make a string of 30000 bytes, and the second copy repeats the first in
    // full.
    std::string text = "<" + hex + "> <" + hex + ">";
    std::string plain = Plain(text);
    EXPECT_EQ(FromImage(text, "Big.PL"), plain);
    EXPECT_EQ(FromImage(text, "/Big"), plain);
}

TEST_F(VMImageTest, RunFileTakesAnImageUnderTheStartUpName) {
    const char *text = "/found 42 def";
    // PS_runfile is given a path but no key, so the file must bear the name the image was packed
    // under: "Host" for "/Host".
    std::string path = Write(Pack(text, "/Host"), "Host");
    EXPECT_FALSE(PS_runfile(path.c_str())) << log.all();
    EXPECT_EQ(Run("found"), "42");
    // The same with a text image. The value changes from 42 to 43, so the check can't pass on the
    // definition left by the first file.
    path = Write(Pack("/found 43 def", "Other.PL"), "Other.PL");
    EXPECT_FALSE(PS_runfile(path.c_str())) << log.all();
    EXPECT_EQ(Run("found"), "43");
}

TEST_F(VMImageTest, PackingRefusesWhatAnImageCannotHold) {
    std::string names;
    for (int i = 0; i < 2400; ++i) // more codes than two bytes give
        names += " n" + std::to_string(i);
    const struct {
        std::string text;
        PSNameId error;
        const char *problem;
    } cases[] = {
        {"1 2\n(open", PSErr.syntaxerror, "line 2: a string does not end"},
        {"<41", PSErr.syntaxerror, "line 1: a string does not end"},
        {"<~87cURD]i~ >", PSErr.syntaxerror, "line 1: a string does not end"},
        {"\n\n1e999", PSErr.limitcheck, "line 3: a token can't be scanned"},
        {names, PSErr.limitcheck, "too many names"},
    };
    for (const auto &c : cases) {
        std::string image, problem;
        EXPECT_EQ(kernel::pack_vm_image(c.text, "/Probe", &image, &problem), c.error) << c.text;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}

TEST_F(VMImageTest, BrokenImagesGiveErrors) {
    std::string good = Pack("/a 1 def /b (text) def { a b } pop", "/Probe");
    std::string text = Pack("/a 1 def /b (text) def { a b } pop", "Probe.PL");
    struct Case {
        const char *what;
        std::string bytes;
        const char *name;
        bool tokens;
        PSNameId error; // 0: any error
    };
    // Each copy is damaged in one place: the second byte, the kind byte at index 4, and a single
    // bit in the middle of the image.
    std::string magic = good, kind = good, flipped = good;
    magic[1] = 'X';
    kind[4] = 'Q';
    flipped[good.size() / 2] ^= 0x10;
    // The cuts follow the layout: 5 bytes are the header alone, 13 add one IDEA block of 8. Taking
    // 3 bytes off the end leaves a partial block, while taking 16 removes two whole blocks, so the
    // length alone doesn't give the damage away.
    const Case cases[] = {
        {"empty", "", "Probe", true, PSErr.syntaxerror},
        {"magic", magic, "Probe", true, PSErr.syntaxerror},
        {"kind byte", kind, "Probe", true, PSErr.syntaxerror},
        {"text image as tokens", text, "Probe.PL", true, PSErr.syntaxerror},
        {"tokens as text", good, "Probe", false, PSErr.syntaxerror},
        {"wrong key", good, "Probe2", true, PSErr.syntaxerror},
        {"header only", good.substr(0, 5), "Probe", true, PSErr.syntaxerror},
        {"first block", good.substr(0, 13), "Probe", true, PSErr.syntaxerror},
        {"inside a block", good.substr(0, good.size() - 3), "Probe", true, 0},
        {"last blocks gone", good.substr(0, good.size() - 16), "Probe", true, 0},
        {"text, last blocks gone", text.substr(0, text.size() - 16), "Probe.PL", false, 0},
        {"flipped bit", flipped, "Probe", true, 0},
    };
    for (const Case &c : cases) {
        log.clear();
        std::string path = Write(c.bytes, "Broken");
        PSNameId error = Load(path, c.name, c.tokens);
        if (c.error) {
            EXPECT_EQ(error, c.error) << c.what;
        } else {
            EXPECT_TRUE(error) << c.what;
        }
        // A load that fails inside a procedure must not leave it open, or the tokens that follow
        // would be collected instead of run.
        EXPECT_EQ(PSProcLevel, 0) << c.what;
    }
    // After all those failures an intact image still has to load, which shows that they left no
    // state behind that blocks the next one.
    EXPECT_FALSE(Load(Write(good, "Good"), "Probe", true)) << log.all();
    EXPECT_EQ(Load(Path("Missing"), "Probe", true), PSErr.undefinedfilename);
}

// Token headers built by hand: pool size, pool, token count, token texts, then the stream.
std::string Header(const std::string &pool, const std::vector<std::string> &texts, int count) {
    // The count is passed separately from the texts, so that a case can claim more tokens than it
    // supplies.
    std::string out;
    int32_t size = int32_t(pool.size());
    // Three bytes in the order low, high, middle, with only the low one masked: a size of 0x012345
    // gives 0x45 ^ mask, 0x01, 0x23.
    out += char((size & 0xFF) ^ kVMMaskPoolSize);
    out += char(size >> 16);
    out += char((size >> 8) & 0xFF);
    out += pool;
    out += char((count & 0xFF) ^ kVMMaskCount);
    out += char(count >> 8);
    for (const std::string &t : texts) {
        // The length takes a single byte, so a text can't be longer than 255 characters.
        out += char(t.size() ^ kVMMaskTextLength);
        for (char c : t)
            out += char(c ^ kVMMaskTextByte);
    }
    return out;
}

// A pool of strings at the offsets given.
std::string Pool(const std::vector<int32_t> &offsets, const std::string &bytes) {
    // Offsets count from the start of the pool, including its table: 2 bytes for the count and 3
    // for each offset. Two strings therefore start at 2 + 2 * 3 = 8, and {8, 10} with "abcd" gives
    // "ab" and "cd". A string ends where the next one begins, the last at the end of the pool.
    std::string out;
    out += char((offsets.size() & 0xFF) ^ kVMMaskCount);
    out += char(offsets.size() >> 8);
    for (int32_t o : offsets) {
        out += char((o & 0xFF) ^ kVMMaskOffset);
        out += char(o >> 16);
        out += char((o >> 8) & 0xFF);
    }
    for (char c : bytes)
        out += char(c ^ kVMMaskStringByte);
    return out;
}

TEST_F(VMImageTest, TokenHeadersAreChecked) {
    struct Case {
        const char *what;
        std::string header;
        PSNameId error;
    };
    // One offset makes a table of 5 bytes, so offset 2 points into the table and 40 lies past the
    // end. The replace at index 3 skips the three size bytes and hits the low byte of the pool's
    // count, which then claims strings the pool doesn't hold. Cutting to 5 bytes leaves the size
    // and two bytes of the pool.
    const Case cases[] = {
        {"valid", Header(Pool({8, 10}, "abcd"), {"/x", "1"}, 2), 0},
        {"no pool", Header("", {"/x"}, 1), PSErr.syntaxerror},
        {"pool cut short", Header(Pool({5}, "ab"), {"/x"}, 1).substr(0, 5), PSErr.syntaxerror},
        {"offsets past the pool", Header(Pool({8, 40}, "ab"), {"/x"}, 1), PSErr.syntaxerror},
        {"offsets fall", Header(Pool({9, 8}, "ab"), {"/x"}, 1), PSErr.syntaxerror},
        {"offset in the table", Header(Pool({2}, "ab"), {"/x"}, 1), PSErr.syntaxerror},
        {"count past the pool", Header(Pool({}, "") + "", {"/x"}, 1).replace(3, 1, 1, '\x10'),
         PSErr.syntaxerror},
        {"no tokens", Header(Pool({}, ""), {}, 0), PSErr.syntaxerror},
        {"texts cut short", Header(Pool({}, ""), {"/x"}, 2), PSErr.syntaxerror},
        {"empty text", Header(Pool({}, ""), {""}, 1), PSErr.syntaxerror},
        {"open procedure", Header(Pool({}, ""), {"{ 1"}, 1), PSErr.syntaxerror},
        {"undefined //name", Header(Pool({}, ""), {"//nowhere-defined"}, 1), PSErr.undefined},
    };
    for (const Case &c : cases) {
        int32_t slot;
        ASSERT_FALSE(PS_stringfile(reinterpret_cast<const unsigned char *>(c.header.data()),
                                   int32_t(c.header.size()), &slot));
        EXPECT_EQ(VMImage_Read(slot), c.error) << c.what;
        EXPECT_FALSE(PS_closefile(slot));
        // Runs after failed reads as well, so the next case doesn't start with tables from this
        // one.
        VMImage_Free();
    }
}

TEST_F(VMImageTest, StreamCodesGiveTheirTokens) {
    // table: x, 7; strings: "ab", "" and "cd"
    std::string stream = Header(Pool({11, 13, 13}, "abcd"), {"/x", "7"}, 2);
    // With two table entries, codes 0 and 1 give them executable, 2 and 3 literal, 4 and 5 the
    // value of the name, and strings start at 6. So 0 is x, 3 is a literal 7 and 8 is "cd". The
    // codes 254, 2, 255 form the procedure { /x }, and 224, 1 is code 1 written in two bytes. The
    // last code, 9, asks for a fourth string.
    const unsigned char codes[] = {0, 3, 252, 6, 7, 8, 253, 254, 2, 255, 224, 1, 4, 9};
    stream.append(reinterpret_cast<const char *>(codes), sizeof codes);
    int32_t slot;
    ASSERT_FALSE(PS_stringfile(reinterpret_cast<const unsigned char *>(stream.data()),
                               int32_t(stream.size()), &slot));
    ASSERT_FALSE(VMImage_Read(slot));
    // VMImage_Read has consumed the header, so the slot stands at the first code. The flag makes
    // PS_token read codes from there instead of text.
    PSFileSlots[slot].flags |= kSlotTokenStream;
    // an image run meanwhile keeps these tables
    std::string inner = Write(Pack("/x 99 def /y (inner) def", "/Inner"), "Inner");
    // This also defines x as 99, the value that code 4 must find when its token is read.
    ASSERT_FALSE(Load(inner, "Inner", true)) << log.all();
    PS_clearstack();
    std::vector<std::string> got;
    PSObject token;
    PSNameId error;
    // The loop ends on the first error, which the bad string code at the end of the stream
    // provides.
    while (!(error = PS_token(slot, &token, 1)))
        got.push_back(Describe(token));
    EXPECT_EQ(error, PSErr.syntaxerror); // string 3 of 3
    const std::vector<std::string> want = {
        "5x:x", "3:7", "2:", "7:ab", "7:", "7:cd", "5x:]", "9x:[5:x ]", "3x:7", "3:99"};
    EXPECT_EQ(got, want);
    EXPECT_FALSE(PS_closefile(slot));
    VMImage_Free();
}

} // namespace

// A module whose start-up name ends in .VM finds its image through the search of type VM.
TEST(VMImageStartup, ModuleStartsFromItsImage) {
    ASSERT_EQ(PS_initcore(), 1);
    PS_setfilelayer(PS_filelayer());
    PS_initfileslots();
    std::string image, problem;
    ASSERT_FALSE(kernel::pack_vm_image("/fromimage (yes) def", "/Probe.VM", &image, &problem));
    std::filesystem::path folder = Folder("vm_startup-");
    std::ofstream(folder / "Probe.VM", std::ios::binary)
        .write(image.data(), std::streamsize(image.size()));
    // The old search is kept, put back right after PS_init, and appended here behind the test's
    // folder, so that Probe.VM is looked for in the folder first.
    std::string search = TNSValue("TNS", "VM");
    TNSetValue("TNS", "VM", (folder.string() + ";" + search).c_str());
    static const PSOperatorEntry kNone[] = {{0, "probeoperator"}, {0, nullptr}};
    PSOperatorModule modules[] = {{}, {kNone, nullptr, nullptr, nullptr, nullptr, "/Probe.VM"}, {}};
    LogCapture log;
    int started = PS_init("VMImageHost", modules, 0); // a program whose search is new
    TNSetValue("TNS", "VM", search.c_str());
    // Cleaning up comes before the assertion, since a failed ASSERT leaves the function at once.
    std::filesystem::remove_all(folder);
    ASSERT_EQ(started, 1) << log.all();
    EXPECT_TRUE(log.contains("Loading <VM> " + (folder / "Probe.VM").string())) << log.all();
    ASSERT_FALSE(PS_runstring("fromimage"));
    ASSERT_EQ(PSOcount, 1);
    // The string was defined only by the image, so finding it proves that the image ran and was
    // not merely opened.
    EXPECT_EQ(Describe(PSOstack[0]), "7:yes");
}
