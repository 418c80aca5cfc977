// The kernel module's operators run from PostScript: text, cipher, named parameters,
// resources, folders, environment and time, and restricted mode.
#include "tests/kernel/kernel_test.h"
#include "tests/support/interpreter_test.h"

#include "platform/folders.h"
#include "platform/process.h"
#include "tansyl/tansyl.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A fresh folder under the test's temporary folder, removed again at the end.
class TempFolder {
  public:
    // The process id keeps test programs that run at the same time apart. A folder left by an
    // earlier run with the same id is emptied first, so a test starts from nothing. Two objects
    // alive together need different names.
    explicit TempFolder(const std::string &name)
        : path_((fs::path(testing::TempDir()) /
                 ("kernel-module-" + std::to_string(getpid()) + "-" + name))
                    .string()) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempFolder() { fs::remove_all(path_); }
    const std::string &path() const { return path_; }
    // The name may contain a subfolder, but that must exist already, since a stream creates no
    // folders. The temporary stream is closed at the end of its statement, so the file is complete
    // when its path is returned.
    std::string Write(const std::string &name, const std::string &text) const {
        std::string file = path_ + "/" + name;
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

  private:
    std::string path_;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
  public:
    // Keeps the name as a pointer, so it must outlive the object, as a string literal does.
    ScopedEnv(const char *name, const std::string &value) : name_(name) {
        const char *old = getenv(name);
        had_ = old != nullptr;
        // The old value is copied before setenv, which may overwrite or free the storage that
        // getenv pointed to.
        if (had_) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        // A variable that was unset is removed again, not left behind as an empty one.
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    const char *name_;
    bool had_;
    std::string old_;
};

// A PostScript string literal of a text.
std::string Literal(const std::string &text) {
    std::string out = "(";
    for (char c : text) {
        // Parentheses and backslashes get a backslash before them, so a\b(c becomes (a\\b\(c\)
        // with the closing parenthesis of the literal after it only if the text had its own; an
        // unescaped one would end or nest the string.
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out + ")";
}

// A program text and what it should give: the operand stack as text, bottom first, or the error
// name, depending on which of the fixture's two loops runs it.
struct Case {
    std::string text;
    std::string stack;
};

// Runs tables of cases in order in one interpreter. What one case defines, opens or removes is
// still so for the next, and several tables below build on that, so cases cannot be reordered
// freely. Operands left by one case do not show up in the result of the next.
class KernelModuleTest : public InterpreterTest {
  protected:
    // A case that fails is reported with its text and the loop goes on, so one run shows all
    // failures of a table.
    void RunCases(const std::vector<Case> &cases) {
        for (const Case &c : cases)
            EXPECT_EQ(Run(c.text), c.stack) << c.text;
    }
    // Compares the name of the error that the text raises; /none stands for a text that raises
    // none.
    void ErrorCases(const std::vector<Case> &cases) {
        for (const Case &c : cases)
            EXPECT_EQ(Error(c.text), c.stack) << c.text;
    }
};

// "ab cd" with letters of class 1.
constexpr const char *kClasses = "/classes 256 string def 97 1 122 { classes exch 1 put } for ";

// The results are the start of the run, the index just past its end, and whether it is a word. In
// (ab cd), index 1 gives 0 2 and the space at 2 gives 2 3. An index outside is brought back to 0
// or to the length. The end counts as outside a word: after the letter d the run there is empty, 5
// 5, while in (ab  ) it reaches back over the spaces, 2 4.
TEST_F(KernelModuleTest, FindWordGivesTheRunAroundTheIndex) {
    Run(kClasses);
    RunCases({
        {"(ab cd) 1 classes findword", "0 2 true"},
        {"(ab cd) 2 classes findword", "2 3 false"},
        {"(ab cd) 7 classes findword", "5 5 false"},
        {"(ab cd) -4 classes findword", "0 2 true"},
        {"(ab  ) 9 classes findword", "2 4 false"},
        {"() 0 classes findword", "0 0 false"},
        // inword is a boolean that compares with true and false
        {"(ab cd) 4 classes findword true eq 3 1 roll pop pop", "true"},
    });
    // A class table has to have exactly 256 entries; one less or one more is refused.
    ErrorCases({
        {"(ab) 0 255 string findword", "/rangecheck"},
        {"(ab) 0 257 string findword", "/rangecheck"},
        {"(ab) (0) classes findword", "/typecheck"},
        {"0 classes findword", "/stackunderflow"},
    });
}

TEST_F(KernelModuleTest, TranslateCharsMapsEveryByte) {
    // The table upper maps a byte to itself, except that 97 to 122 lose 32, so a becomes A. The
    // table wide has 300 entries, more than a byte can reach, and maps a byte to the next one.
    Run("/upper 256 string def 0 1 255 { upper exch dup dup 97 ge 1 index 122 le and "
        "{ 32 sub } if put } for "
        "/wide 300 unistring def 0 1 299 { wide exch dup 1 add 255 and put } for");
    // The first case duplicates the string and drops the operator's result: the copy left on the
    // stack shares the same bytes, so it shows that the translation works in place.
    RunCases({
        {"(abc-Z) dup upper translatechars pop", "(ABC-Z)"},
        {"(ab) wide translatechars", "(bc)"},
    });
    // The table needs at least 256 entries, since a byte may index any of them, and the string
    // must be writable because it is changed where it stands.
    ErrorCases({
        {"(ab) 255 string translatechars", "/rangecheck"},
        {"(ab) 255 unistring translatechars", "/rangecheck"},
        {"(ab) readonly upper translatechars", "/invalidaccess"},
        {"(ab) 1 translatechars", "/typecheck"},
    });
}

// The operands are the destination, the source and a mode or table. In the mode, 2 reads the
// source as UTF-8 and 1 writes the result as UTF-8; 3 does both and 0 neither. The result is the
// part of the destination that was filled.
TEST_F(KernelModuleTest, TranslateCharsPlusReadsAndWritesUtf8) {
    // The procedure bytes spreads a string out as numbers, so that wide characters and bytes
    // compare alike. The table big holds 0 but for entry 65, which is 7.
    Run("/bytes { { } forall } def "
        "/big 65535 string def big 65 7 put");
    // Some cases traced: with mode 3, E2 before 41 has no continuation byte, so it is character
    // 226 and goes out as C3 A2, 195 162. In (41 E9) with a 2-byte destination, one byte is left
    // after 41 but E9 needs two, so the result stops at 65. With the table, EF BF BF is character
    // 65535, one past the last index 65534; it stays as it is, and a byte string keeps its low
    // byte, 255.
    RunCases({
        // mode 2: the bytes C3 A9 are one character E9
        {"4 unistring <C3A9> 2 translatechars+ bytes", "233"},
        {"4 string <C3A9> 2 translatechars+ bytes", "233"},
        {"4 string <C3A9> 0 translatechars+ bytes", "195 169"},
        // mode 1: the character E9 is written as C3 A9
        {"4 string <E9> 1 translatechars+ bytes", "195 169"},
        {"4 string <E282AC> 3 translatechars+ bytes", "226 130 172"},
        // a lead byte without its continuation bytes is a character of its own
        {"4 string <E241> 3 translatechars+ bytes", "195 162 65"},
        // a character that does not fit whole ends the operation
        {"3 string <41E9E9> 1 translatechars+ bytes", "65 195 169"},
        {"2 string <41E9> 1 translatechars+ bytes", "65"},
        // the full table of 65535 entries decodes UTF-8; the last character has no entry
        {"4 string <41EFBFBF> big translatechars+ bytes", "7 255"},
        // a lead byte cut short by the end is one character
        {"4 unistring <41C3> 2 translatechars+ bytes", "65 195"},
    });
    // A table of 100 entries is too short, an array is neither table nor mode, and the destination
    // must be writable.
    ErrorCases({
        {"4 string (a) 100 string translatechars+", "/rangecheck"},
        {"4 string (a) [ ] translatechars+", "/typecheck"},
        {"4 string readonly (a) 0 translatechars+", "/invalidaccess"},
    });
}

TEST_F(KernelModuleTest, Type1CipherRunsInPieces) {
    // The cipher works in place, so fresh gives a new copy for each use and leaves plain
    // unchanged. The string whole is enciphered in one go; half is done as its first 10 bytes and
    // then the rest, with the state returned by the first call passed to the second. The two final
    // states are kept as rw and rh.
    Run("/plain (Type 1 cipher text) def /fresh { plain dup length string copy } def "
        "/whole fresh def whole 55665 type1encrypt /rw exch def pop "
        "/half fresh def half 0 10 getinterval 55665 type1encrypt exch pop "
        "half 10 half length 10 sub getinterval exch type1encrypt /rh exch def pop");
    // An empty string leaves the state as given, 4330. For the byte 00 with state 0 the cipher
    // byte is 0 and the next state is (0 + 0) * 52845 + 22719 = 22719.
    RunCases({
        {"() 4330 type1encrypt exch length", "4330 0"},
        {"whole half eq rw rh eq whole plain eq", "true true false"},
        {"whole dup length string copy 55665 type1decrypt pop plain eq", "true"},
        // the state is the full 16 bits after the last byte
        {"<00> 0 type1encrypt exch pop", "22719"},
    });
    ErrorCases({{"(ab) readonly 1 type1encrypt", "/invalidaccess"},
                {"(ab) (1) type1decrypt", "/typecheck"}});
}

// key 1 ... 8 as a unistring of n units
constexpr const char *kIdeaKey =
    "/ikey { dup unistring exch 1 sub 0 exch 1 exch { 1 index exch dup 1 add put } for } def ";

TEST_F(KernelModuleTest, IdeaStringsInUnitsLeastSignificantByteFirst) {
    Run(kIdeaKey);
    // The operands are destination, source and key. The unit 0x11FB appears as the bytes FB 11, so
    // the first two cases do not depend on the machine's byte order. In the third, the destination
    // of 20 bytes is longer than the 16 of the source, and the result is only the part that was
    // written; otherwise its copy could not be deciphered into 16 bytes.
    RunCases({
        {"8 string <0000010002000300> 8 ikey iencrypt <FB112BED9801E56D> eq", "true"},
        {"8 string <FB112BED9801E56D> 8 ikey idecrypt <0000010002000300> eq", "true"},
        {"20 string (sixteen bytes...) 8 ikey iencrypt dup length string copy "
         "16 string exch 8 ikey idecrypt",
         "(sixteen bytes...)"},
        {"() () 8 ikey idecrypt length", "0"},
    });
    // The key must have 8 units and be a unistring, and the destination must be at least as long
    // as the source.
    ErrorCases({
        {"8 string 8 string 7 ikey idecrypt", "/rangecheck"},
        {"7 string 8 string 8 ikey idecrypt", "/rangecheck"},
        // part blocks could not be deciphered again
        {"8 string 6 string 8 ikey iencrypt", "/rangecheck"},
        {"16 string 9 string 8 ikey iencrypt", "/rangecheck"},
        {"8 string 8 string (12345678) iencrypt", "/typecheck"},
        {"8 string readonly 8 string 8 ikey iencrypt", "/invalidaccess"},
    });
}

TEST_F(KernelModuleTest, Type1ForallWalksACharstring) {
    // lenIV 4 bytes, 0, 108, -108, 256, hsbw (13), seac (12 6), endchar (14)
    Run("/cs <01020304 8B F700 FB00 FF00000100 0D 0C06 0E> def cs 4330 type1encrypt pop pop");
    // The number after the charstring is how many leading bytes to skip once deciphered, and -1
    // means plain data. An operator comes as its code, a two-byte one as 32 plus its second byte,
    // so 0C 06 is 38. With a dictionary, numbers stay on the stack, an operator that has an entry
    // runs it without its code, and /Default gets the code, which is why it pops. Skipping more
    // bytes than there are calls nothing.
    RunCases({
        {"cs 4 { } type1forall", "0 108 -108 256 13 38 14"},
        {"cs 4 { dup 13 eq { exit } if } type1forall", "0 108 -108 256 13"},
        {"cs 4 << 13 { (h) } /Default { pop } >> type1forall", "0 108 -108 256 (h)"},
        // not enciphered
        {"<8B 0E> -1 { } type1forall", "0 14"},
        {"cs 100 { } type1forall", ""},
    });
    // FF needs four bytes after it and 0C one; a charstring that ends before them is an invalid
    // font. An operator with neither an entry nor a /Default is undefined, and an entry that is no
    // procedure is a type error.
    ErrorCases({
        {"cs 4 << 13 5 /Default { pop } >> type1forall", "/typecheck"},
        {"cs 4 << >> type1forall", "/undefined"},
        {"cs 4 { undefinedname } type1forall", "/undefined"},
        {"<FF0000> -1 { } type1forall", "/invalidfont"},
        {"<0C> -1 { } type1forall", "/invalidfont"},
        {"cs 4 5 type1forall", "/typecheck"},
    });
}

// The host's own variables, registered by address below, so they live at namespace scope and not
// inside the test.
int32_t OptInteger = 5;
// The 8 bytes include the ending zero, so at most 7 characters fit.
char OptText[8] = "abc";

TEST_F(KernelModuleTest, NamedParameters) {
    // The static initialiser registers the names once in the process, even when the test is
    // repeated.
    static bool registered = PS_registeroptint("TestOptInteger", &OptInteger) &&
                             PS_registeroptstring("TestOptText", OptText, sizeof OptText);
    ASSERT_TRUE(registered);
    // The text of 20 bytes and more is cut to the 7 characters that fit beside the zero, which
    // leaves "twenty " with its space.
    RunCases({
        {"/TestOptInteger getoptparam", "5"},
        {"/TestOptInteger 42 setoptparam /TestOptInteger getoptparam", "42"},
        {"/TestOptText getoptparam", "(abc)"},
        {"/TestOptText (twenty bytes of text) setoptparam /TestOptText getoptparam", "(twenty )"},
    });
    // Looks at the host's variable itself: setoptparam must have changed it, not just a value held
    // by the interpreter.
    EXPECT_STREQ(OptText, "twenty ");
    // An integer for a text or a text for an integer gives undefinedresult, while a real number
    // fits neither and is a typecheck.
    ErrorCases({
        {"/NoSuchOptParam getoptparam", "/undefined"},
        {"/NoSuchOptParam 1 setoptparam", "/undefined"},
        {"/TestOptInteger (1) setoptparam", "/undefinedresult"},
        {"/TestOptText 1 setoptparam", "/undefinedresult"},
        {"/TestOptText 1.5 setoptparam", "/typecheck"},
        {"(TestOptText) getoptparam", "/typecheck"},
        // The host's buffer is read, never written, through the text: setoptparam alone sets it.
        {"/TestOptText getoptparam 0 (X) putinterval", "/invalidaccess"},
        {"/TestOptText getoptparam 0 88 put", "/invalidaccess"},
    });
    // The refused calls above must have left the host's text as it was.
    EXPECT_STREQ(OptText, "twenty ");
}

TEST_F(KernelModuleTest, ResourcesOfADefinedCategory) {
    // The category is made while allocation is global, and local allocation is put back for the
    // cases after it.
    Run("true setglobal /Sample /Sample /dicttype 8 dict .category /Category defineresource "
        "pop false setglobal");
    // The order counts: the resource one is defined, then two beside it, and one is removed at the
    // end. A status of 0 means defined by defineresource, and -1 stands for a size that is not
    // known.
    RunCases({
        {"/Sample /Category findresource /Category get", "/Sample"},
        {"/one 1 dict /Sample defineresource length", "0"},
        {"/one /Sample resourcestatus", "0 -1 true"},
        {"/two /Sample resourcestatus", "false"},
        {"/two 2 dict /Sample defineresource pop (*) { } 20 string /Sample resourceforall",
         "(one) (two)"},
        {"(o*) { } 20 string /Sample resourceforall", "(one)"},
        {"/one /Sample undefineresource /one /Sample resourcestatus", "false"},
    });
    // The resource one is gone by now, so asking for it gives undefinedresource. A category that
    // does not exist is a different error, undefined, and also writes the warning checked below.
    ErrorCases({
        {"/one /Sample findresource", "/undefinedresource"},
        {"/one /NoCategory findresource", "/undefined"},
        {"/one (Sample) findresource", "/typecheck"},
        {"/Sample findresource", "/stackunderflow"},
        {"true setglobal /Bad 3 dict /Category defineresource", "/typecheck"},
        {"(Bad) /Sample /Category findresource /Category defineresource", "/typecheck"},
        {"5 { } 20 string /Sample resourceforall", "/typecheck"},
    });
    EXPECT_TRUE(log.contains("WARNING: Unknown Category NoCategory")) << log.all();
}

// The TeX Live folder the listing is compared on.
std::string TexLiveFolder() {
    platform::ProcessOutput out;
    std::string root;
    if (platform::run_process({"kpsewhich", "-var-value", "TEXMFDIST"}, nullptr, &out) == 0 &&
        out.exit_code == 0) {
        // kpsewhich ends its answer with a line break; only the first line is the path.
        root = out.out.substr(0, out.out.find('\n'));
    }
    // Reached when kpsewhich cannot be run, fails, or prints an empty line.
    if (root.empty()) root = "/usr/share/texlive/texmf-dist";
    return root + "/fonts/enc/dvips/base";
}

TEST_F(KernelModuleTest, FileNameForallListsWhatLsLists) {
    std::string folder = TexLiveFolder();
    if (!fs::is_directory(folder)) {
        // On a build server a missing folder is a failure, so the comparison cannot drop out
        // unnoticed; elsewhere the test is skipped.
        if (getenv("CI")) FAIL() << "no TeX Live folder " << folder;
        GTEST_SKIP() << "no TeX Live folder " << folder;
    }
    platform::ProcessOutput ls;
    ASSERT_EQ(platform::run_process({"ls", "-1", folder}, nullptr, &ls), 0);
    std::string expected;
    // Turns the lines of ls into the form in which Run shows the stack, "(a) (b)". The loop relies
    // on a newline after each name. The comparison covers the order of the names as well.
    for (size_t begin = 0; begin < ls.out.size();) {
        size_t end = ls.out.find('\n', begin);
        expected += (expected.empty() ? "(" : " (") + ls.out.substr(begin, end - begin) + ")";
        begin = end + 1;
    }
    ASSERT_FALSE(expected.empty());
    // The names are handed over in the one scratch string, so the procedure has to copy each
    // before the next overwrites it.
    std::string collect = " { dup length string copy } 100 string filenameforall";
    EXPECT_EQ(Run(Literal(folder + "/*") + collect), expected);
    EXPECT_EQ(Run(Literal(folder + "/*.*") + collect), expected);
    // backslashes are folder separators
    std::string backslashed = folder;
    // Literal doubles the backslashes again, so the operator receives single ones.
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    EXPECT_EQ(Run(Literal(backslashed + "\\*") + collect), expected);
}

TEST_F(KernelModuleTest, FileNameForallEdges) {
    TempFolder folder("forall");
    folder.Write("alpha.enc", "");
    folder.Write("beta.enc", "");
    folder.Write("gamma.txt", "");
    std::string dir = Literal(folder.path() + "/");
    // The procedure in makes a new string of folder and pattern: it copies dir to the front, then
    // rolls the pattern up and puts it at the index dir length. So (*.enc) in gives the test
    // folder followed by *.enc.
    Run("/dir " + dir +
        " def /in { dup length dir length add string "
        "dup 0 dir putinterval dup dir length 4 -1 roll putinterval } def");
    // The names come without their folder. A pattern that matches nothing never calls the
    // procedure and is no error.
    RunCases({
        {"(*.enc) in { dup length string copy } 100 string filenameforall",
         "(alpha.enc) (beta.enc)"},
        {"(gamma.txt) in { dup length string copy } 100 string filenameforall", "(gamma.txt)"},
        {"(*.none) in { (called) } 100 string filenameforall", ""},
        // the name is cut to the scratch string
        {"(g*) in { dup length string copy } 3 string filenameforall", "(gam)"},
        // exit ends the enumeration quietly
        {"(*) in { dup length string copy exit } 100 string filenameforall", "(alpha.enc)"},
    });
    // An error inside the procedure comes out under its own name. The last operand must be a
    // string that can be written, since the names are put there.
    ErrorCases({
        {"(*) in { undefinedname } 100 string filenameforall", "/undefined"},
        {"(*) in { } 100 filenameforall", "/typecheck"},
        {"(*) in 100 string 100 string filenameforall", "/typecheck"},
        {"(*) in { } 10 string readonly filenameforall", "/invalidaccess"},
    });
}

TEST_F(KernelModuleTest, ProfileStringsFromAListOfFiles) {
    TempFolder folder("profiles");
    // The Windows profile is looked up under APPDATA, so this has to be set before a case runs; it
    // also keeps the test away from the user's own settings.
    ScopedEnv appdata("APPDATA", folder.path());
    // Made first because Write creates no folders.
    fs::create_directories(folder.path() + "/tarnel");
    folder.Write("tarnel/win.ini", "[Fonts]\nWindows=from win.ini\n");
    std::string a = folder.Write("a.ini", "[Fonts]\nA=one\nB=two\n[Empty]\n");
    std::string b = folder.Write("b.ini", "[Fonts]\nA=other\nC=three\nWindows=from b\n");
    // Names are separated by semicolons and the first file that has the key wins: A gives one from
    // a.ini, not other from b.ini, while C is only in the second.
    std::string list = Literal(a + ";" + b);
    // An empty name in the list stands for the Windows profile, so this list is win.ini followed
    // by b.ini.
    std::string windows_first = Literal(";" + b);
    // A 3-byte string gets only (on) of one, because a place is kept for the ending zero. A
    // missing key, a missing section and an empty section all give the empty string, not an error.
    RunCases({
        {list + " (Fonts) (A) 40 string getprofilestring", "(one)"},
        {list + " (Fonts) (C) 40 string getprofilestring", "(three)"},
        {list + " (Fonts) (D) 40 string getprofilestring", "()"},
        {list + " (Missing) (A) 40 string getprofilestring", "()"},
        {list + " (Empty) () 40 string getprofilestring", "()"},
        {list + " (Fonts) (A) 3 string getprofilestring", "(on)"},
        // the Windows profile first, the private file only when it gives nothing
        {windows_first + " (Fonts) (Windows) 40 string getprofilestring", "(from win.ini)"},
        {windows_first + " (Fonts) (C) 40 string getprofilestring", "(three)"},
        // an empty key lists the keys, each ended by a zero byte
        {Literal(a) + " (Fonts) () 40 string getprofilestring <41004200> eq", "true"},
        // a key that two files hold is called for once
        {list + " (Fonts) { dup length string copy } 40 string profilestringforall",
         "(A) (B) (C) (Windows)"},
        {list + " (Fonts) { dup length string copy exit } 40 string profilestringforall", "(A)"},
        {list + " (Missing) { (called) } 40 string profilestringforall", ""},
    });
    ErrorCases({
        {list + " (Fonts) { undefinedname } 40 string profilestringforall", "/undefined"},
        {list + " (Fonts) (A) 40 getprofilestring", "/typecheck"},
    });
    // writing, then deleting a key and a whole section
    std::string c = Literal(folder.path() + "/c.ini");
    // An empty value deletes the key, and an empty key with an empty value deletes the section.
    // The cases build on one another: K is written, then L is written and K deleted, so L alone is
    // listed; then the section goes. In the last case the empty name writes to the Windows
    // profile, and a list of two empty names reads it back.
    RunCases({
        {c + " (S) (K) (V) setprofilestring " + c + " (S) (K) 9 string getprofilestring", "(V)"},
        {c + " (S) (L) (W) setprofilestring " + c + " (S) (K) () setprofilestring " + c +
             " (S) { dup length string copy } 40 string profilestringforall",
         "(L)"},
        {c + " (S) () () setprofilestring " + c + " (S) (L) 9 string getprofilestring", "()"},
        {"() (Desk) (Key) (Value) setprofilestring (;) (Desk) (Key) 9 string getprofilestring",
         "(Value)"},
    });
}

TEST_F(KernelModuleTest, RegistryRoundTrips) {
    TempFolder folder("registry");
    // The registry is kept in files under this folder, so the test starts with an empty one and
    // leaves nothing behind.
    ScopedEnv appdata("APPDATA", folder.path());
    // HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE as integers
    Run("/HKCU -2147483647 def /HKLM -2147483646 def");
    // The root keys are 0x80000001 and 0x80000002 read as signed 32-bit integers. RegQueryValue
    // returns the ending zero as part of the string, so the first query finds 0 in the last byte,
    // the second cuts it off, and an empty default value has length 1; RegQueryValueEx returns the
    // value without it. Key and value names match in either case, and a trailing backslash on the
    // key is ignored. Failures such as an unknown root, a missing key or a value with a line break
    // give false, not an error.
    RunCases({
        {"( spaced \"value\" ) HKCU (Software\\\\Tarnel\\\\Test) RegSetValue", "true"},
        {"40 string HKCU (Software\\\\Tarnel\\\\Test) RegQueryValue exch "
         "dup length 1 sub get exch",
         "0 true"},
        {"40 string HKCU (Software\\\\Tarnel\\\\Test\\\\) RegQueryValue pop "
         "dup length 1 sub 0 exch getinterval",
         "( spaced \"value\" )"},
        {"(data) (Name) HKCU (Software\\\\Tarnel) RegSetValueEx", "true"},
        {"40 string (name) HKCU (software\\\\tarnel) RegQueryValueEx", "(data) true"},
        // a key that exists without a default value has the empty one
        {"40 string HKCU (Software\\\\Tarnel) RegQueryValue exch length", "true 1"},
        {"40 string (Other) HKCU (Software\\\\Tarnel) RegQueryValueEx", "false"},
        {"40 string HKLM (Software\\\\Tarnel) RegQueryValue", "false"},
        {"40 string HKCU (No\\\\Such) RegQueryValue", "false"},
        {"(x) 5 (Key) RegSetValue", "false"},
        {"40 string 5 (Key) RegQueryValue", "false"},
        // a buffer without room for the value
        {"3 string (Name) HKCU (Software\\\\Tarnel) RegQueryValueEx", "false"},
        {"(line\\nend) HKCU (Key) RegSetValue", "false"},
    });
    EXPECT_TRUE(fs::exists(folder.path() + "/tarnel/registry/HKEY_CURRENT_USER.ini"));
    // Operands of the wrong type or too few of them still raise errors, unlike a lookup that
    // fails.
    ErrorCases({{"(x) (5) (Key) RegSetValue", "/typecheck"},
                {"HKCU (Key) RegSetValue", "/stackunderflow"}});
}

TEST_F(KernelModuleTest, FoldersEnvironmentAndTime) {
    TempFolder folder("system");
    // The current folder belongs to the whole process, so it is noted here and put back by the
    // second case, before the temporary folder is removed.
    std::string start = fs::current_path().string();
    std::string sub = folder.path() + "/a/b";
    // The operators take backslashes as separators, and getcwd answers with forward slashes.
    std::string backslashed = sub;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    // The first mkdir creates both a and a/b. In setenv the value comes before the name, and an
    // empty value removes the variable. The text from gettime has 25 bytes with a line feed, 10,
    // at index 24. Of the six numbers from daytime the last four are dropped, leaving the first to
    // be at least 2024 and the second at least 1.
    RunCases({
        {Literal(backslashed) + " mkdir " + Literal(backslashed) + " chdir 200 string getcwd",
         Literal(sub)},
        {Literal(start) + " chdir 200 string getcwd", Literal(start)},
        // a folder that does not exist leaves the current one
        {"(/no/such/folder) chdir 200 string getcwd", Literal(start)},
        {"(KERNEL_MODULE_TEST) 40 string exch getenv", "false"},
        {"(a value) (KERNEL_MODULE_TEST) setenv 40 string (KERNEL_MODULE_TEST) getenv",
         "(a value) true"},
        {"() (KERNEL_MODULE_TEST) setenv 40 string (KERNEL_MODULE_TEST) getenv", "false"},
        {"gettime length gettime 24 get", "25 10"},
        {"daytime 6 array astore { } forall pop pop pop pop 1 ge exch 2024 ge", "true true"},
    });
    // Asks the process itself, so an empty variable left in place of a removed one would be
    // noticed.
    EXPECT_EQ(getenv("KERNEL_MODULE_TEST"), nullptr);
    folder.Write("old.txt", "x");
    std::string old_name = Literal(folder.path() + "/old.txt");
    std::string new_name = Literal(folder.path() + "/new.txt");
    // The new name is deleted in the same run, so neither file remains, and the error cases below
    // rely on both being gone.
    EXPECT_EQ(Run(old_name + " " + new_name + " renamefile " + new_name + " deletefile"), "");
    EXPECT_FALSE(fs::exists(folder.path() + "/old.txt") || fs::exists(folder.path() + "/new.txt"));
    // Values that do not fit are refused here and not cut: the path in 2 bytes, HOME in 3. A name
    // with an equals sign cannot be an environment variable's name.
    ErrorCases({
        {"2 string getcwd", "/rangecheck"}, // the current folder does not fit
        {"(/proc/no/such) mkdir", "/invalidaccess"},
        {new_name + " deletefile", "/ioerror"},
        {new_name + " " + old_name + " renamefile", "/ioerror"},
        {new_name + " 5 renamefile", "/typecheck"},
        {"3 string (HOME) getenv", "/rangecheck"},
        {"(v) (A=B) setenv", "/rangecheck"},
        {"(v) 5 setenv", "/typecheck"},
    });
}

TEST_F(KernelModuleTest, SettingsShellAndConsole) {
    // consolecodepage leaves the code page now in force, and 0 only asks, hence 1252 twice; the
    // last call goes back to 65001. TNSetValue takes value, key and section. TNSValue and TNSFind
    // cut their result to the string given and use all of it: 4 bytes hold (Valu), with no place
    // kept for a zero, unlike getprofilestring.
    RunCases({
        {"65001 consolecodepage 1252 consolecodepage 0 consolecodepage 65001 consolecodepage",
         "65001 1252 1252 65001"},
        {"200 string GetWindowsDirectory",
         Literal(platform::special_folder(platform::kFolderWindows))},
        {"TEXMF.INI", Literal(TNSINIFile(0))},
        {"Tarnel.INI", Literal(TNSINIFile(1))},
        {"(Value of test) (TestKey) (KernelModule) TNSetValue "
         "40 string (TestKey) (KernelModule) TNSValue 4 string (TestKey) (KernelModule) TNSValue",
         "(Value of test) (Valu)"},
        {"40 string (NoKey) (KernelModule) TNSValue", "()"},
        {"60 string (no request) TNSFind", Literal(TNSFind("no request"))},
        {"3 string (no request) TNSFind", Literal(std::string(TNSFind("no request")).substr(0, 3))},
    });
    // GetWindowsDirectory refuses a string that is too short, since part of a path would name
    // another folder.
    ErrorCases({
        {"1 string GetWindowsDirectory", "/rangecheck"},
        {"FindVolume", "/unregistered"},
    });
}

// A stub of a desktop tool: records its arguments and exits with the code.
void WriteStub(const TempFolder &folder, const std::string &name, const std::string &body) {
    std::string path = folder.Write(name, "#!/bin/sh\n" + body + "\n");
    // A newly written file has no execute permission, and without it the stub could not be run.
    fs::permissions(path, fs::perms::owner_all);
}

TEST_F(KernelModuleTest, ShellExecuteAndFindExecutableThroughStubs) {
    TempFolder folder("shell");
    std::string log_file = folder.path() + "/calls";
    // Writes its arguments to the log before choosing an exit code, so the log holds the calls
    // that failed too.
    WriteStub(folder, "xdg-open",
              "echo \"$@\" >> '" + log_file +
                  "'\ncase \"$1\" in *missing*) exit 2;; "
                  "*noapp*) exit 3;; esac\nexit 0");
    // Answers the two queries of the lookup: a file has the type text/x-test, and that type opens
    // with test-viewer.desktop. The desktop file below names xdg-open as its program, so the
    // search for a viewer ends at the stub in this folder.
    WriteStub(folder, "xdg-mime",
              "case \"$2\" in filetype) echo text/x-test;; default) echo test-viewer.desktop;; "
              "esac");
    fs::create_directories(folder.path() + "/data/applications");
    folder.Write("data/applications/test-viewer.desktop",
                 "[Desktop Entry]\nName=Viewer\nExec=xdg-open --view %f\n");
    // The stubs come first and hide the real tools, while the old PATH stays behind them for the
    // other programs.
    ScopedEnv path("PATH", folder.path() + ":" + getenv("PATH"));
    ScopedEnv data("XDG_DATA_HOME", folder.path() + "/data");
    std::string doc = folder.Write("doc.pdf", "%PDF");
    folder.Write("noapp.xyz", "");
    folder.Write("-opt.pdf", "");
    std::string dir = Literal(folder.path());
    // 42 is success. An exit code of 3 from the tool becomes 31, which is also the answer to a
    // verb other than open; a missing file gives 2 and a missing folder 3. The current folder for
    // the way back is read while this table is built, before the chdir in it runs.
    RunCases({
        {"(open) (doc.pdf) () " + dir + " 1 shellexecute", "42"},
        {"() " + Literal(doc) + " () () 1 shellexecute", "42"},
        {"(open) (https://example.org/a b) () () 1 shellexecute", "42"},
        {"(open) (missing.pdf) () " + dir + " 1 shellexecute", "2"},
        {"(open) (noapp.xyz) () " + dir + " 1 shellexecute", "31"},
        {"(print) (doc.pdf) () " + dir + " 1 shellexecute", "31"},
        // a name that looks like an option reaches the tool as a path
        {dir + " chdir (open) (-opt.pdf) () () 1 shellexecute " +
             Literal(fs::current_path().string()) + " chdir",
         "42"},
        {"(open) (doc.pdf) () (/no/such/dir) 1 shellexecute", "3"},
        {"200 string (doc.pdf) " + dir + " FindExecutable",
         Literal(folder.path() + "/xdg-open") + " 42"},
        {"200 string (xdg-open) " + dir + " FindExecutable",
         Literal(folder.path() + "/xdg-open") + " 42"},
        {"200 string (missing.pdf) " + dir + " FindExecutable", "() 2"},
    });
    std::ifstream calls(log_file);
    std::string line, all;
    while (std::getline(calls, line))
        all += line + "\n";
    // The log shows which cases reached the tool, and with what name. The missing file, the print
    // verb and the missing folder are not in it, so they were answered without a call. Relative
    // names have become full paths, and -opt.pdf, given without a folder, has ./ in front.
    EXPECT_EQ(all, folder.path() + "/doc.pdf\n" + doc + "\nhttps://example.org/a b\n" +
                       folder.path() + "/noapp.xyz\n./-opt.pdf\n");
    ErrorCases({
        {"(open) (doc.pdf) () () (1) shellexecute", "/typecheck"},
        {"4 string (doc.pdf) " + dir + " FindExecutable", "/rangecheck"},
    });
}

// A module's rows are closed to documents unless marked for them: a host's rows left unmarked
// or marked for the host are refused in restricted mode, the one marked for documents runs.
TEST(RestrictedMode, RefusesOperatorsNotMarkedForDocuments) {
    // The first row carries no mark, the second is marked for the host and the third for
    // documents; the row without a name ends the table. Being static, the rows outlive the test.
    static const PSOperatorEntry host[] = {
        {0, "system"}, {1, "consolecodepage", kPSHost}, {2, "harmless", kPSDoc}, {0, nullptr}};
    PSOperatorModule modules[3] = {};
    modules[1] = {host,
                  nullptr,
                  [](int code, const PSExecNode *, const PSObject *) {
                      // An operator pushes the code of its row, so the number on the stack tells
                      // which one ran.
                      return PS_pushint(code); },
                  nullptr,
                  nullptr,
                  nullptr};
    ASSERT_EQ(PS_init("TestHost", modules, 0), 1);
    // Switched on after PS_init, so the setting up itself is not restricted.
    PS_setrestricted(true);
    PS_clearstack();
    // stopped catches each refusal and the error name is left on the stack, so the run goes on to
    // harmless, which pushes its 2.
    ASSERT_FALSE(PS_runstring("{ system } stopped { $error /errorname get } if "
                              "{ consolecodepage } stopped { $error /errorname get } if harmless"));
    // The mode holds for the whole process, so it is switched off again before later tests.
    PS_setrestricted(false);
    std::string stack;
    for (int32_t i = 0; i < PSOcount; ++i)
        stack += PS_objtext(&PSOstack[i]) + std::string(" ");
    EXPECT_EQ(stack, "/invalidaccess /invalidaccess 2 ");
}

// Positions and sizes past 2 GiB: a sparse file stands for a large one, and a small cap for
// a large in-memory stream.
TEST_F(KernelModuleTest, SizesPastWhatAnIntegerHolds) {
    TempFolder folder("large");
    std::string large = folder.path() + "/sparse.bin";
    { std::ofstream create(large, std::ios::binary); }
    // 5 * 2^29 is 2684354560, past the 2147483647 of a 32-bit integer; the 64-bit operand keeps
    // the shift from overflowing.
    fs::resize_file(large, (uint64_t(5) << 29)); // 2.5 GiB of zeros, none on disk
    std::string open = "/f " + Literal(large) + " (r) file def ";
    // The file f stays open from case to case. Reading 600 bytes from 2147483000 ends at
    // 2147483600, only 47 below the largest integer.
    RunCases({
        {open + "f 2147483000 setfileposition f fileposition", "2147483000"},
        {"f 600 string readstring pop length f fileposition", "600 2147483600"},
    });
    // Another 100 bytes would put the position at 2147483700, which a PostScript integer cannot
    // hold, so an error comes instead of a negative number.
    ErrorCases({{"f 100 string readstring pop pop f fileposition", "/limitcheck"}});
    Run("f closefile");
    // The limit is in units of 1024 bytes, so the default is 1 GiB. With a limit of 1, a stream of
    // 1024 bytes just fits and the 1025 of the next table do not.
    RunCases({
        {"/ReusableStreamMaxKB getoptparam", "1048576"},
        {"/ReusableStreamMaxKB 1 setoptparam 1024 string /ReusableStreamDecode filter "
         "dup bytesavailable exch closefile",
         "1024"},
    });
    ErrorCases({{"1025 string /ReusableStreamDecode filter", "/VMerror"}});
    // The limit would outlast this test, so the default is put back.
    Run("/ReusableStreamMaxKB 1048576 setoptparam");
}

// Input that used to slip through: a folder taken for a file, a NUL taken for the append
// mode, strings that were Tansyl's and the platform's own storage.
TEST_F(KernelModuleTest, SmallInputChecks) {
    TempFolder folder("inputs");
    std::string dir = Literal(folder.path());
    // A folder opens neither through run nor through file. In the last case the PostScript string
    // holds a single zero byte as the access mode.
    ErrorCases({
        {dir + " run", "/undefinedfilename"},
        {dir + " (r) file", "/undefinedfilename"},
        {Literal(folder.path() + "/nul") + " (\\000) file", "/invalidaccess"},
    });
    // The refusal must come before the file is opened, or an empty file would be left here.
    EXPECT_FALSE(fs::exists(folder.path() + "/nul"));
    // Writes an X, 88, into the string returned and asks again: the second answer must not show
    // it, so the operators have to hand out copies.
    RunCases({
        {"TEXMF.INI dup 0 88 put pop TEXMF.INI 0 get 88 eq", "false"},
        {"gettime dup 0 88 put pop gettime 0 get 88 eq", "false"},
    });
}

// A capacity in [memory] past what a dictionary holds is cut, with a warning.
TEST(MemorySettings, CapacityPastTheLimitIsClampedWithAWarning) {
    // The value is too large even for a 32-bit integer: it is first held at 2147483647, the number
    // named in the warning, and then cut to 32767.
    TNSetValue("memory", "systemdict_extrasize", "99999999999");
    // Must exist before PS_init, which is where the warning is written.
    LogCapture log;
    PSOperatorModule modules[2] = {};
    EXPECT_EQ(PS_init("TestHost", modules, 0), 1);
    // The setting is taken back before the checks, so later calls of PS_init do not meet it.
    TNSetValue("memory", "systemdict_extrasize", "");
    EXPECT_TRUE(log.contains("WARNING: [memory] systemdict_extrasize=2147483647 is out of range; "
                             "32767 is used"))
        << log.all();
}

TEST_F(KernelModuleTest, RestrictedModeRefusesChanges) {
    TempFolder folder("restricted");
    // Files the cases need are made here, before the restriction is switched on.
    std::string file = Literal(folder.Write("file.txt", "x"));
    std::string ini = Literal(folder.path() + "/r.ini");
    // Changes to files, settings and the environment are refused, and so is starting programs.
    // TNSFind is judged by its request: the ones beginning with ! or * are refused, while the
    // plain lookup at the end passes. Reading an environment variable is refused with an error of
    // its own, invalidfileaccess.
    std::vector<Case> refused = {
        {"(/tmp) chdir", "/invalidaccess"},
        {Literal(folder.path() + "/made") + " mkdir", "/invalidaccess"},
        {"(v) (KERNEL_MODULE_TEST) setenv", "/invalidaccess"},
        {file + " deletefile", "/invalidaccess"},
        {file + " (other) renamefile", "/invalidaccess"},
        {ini + " (S) (K) (V) setprofilestring", "/invalidaccess"},
        {"(d) -2147483647 (Key) RegSetValue", "/invalidaccess"},
        {"(d) (n) -2147483647 (Key) RegSetValueEx", "/invalidaccess"},
        {"(open) " + file + " () () 1 shellexecute", "/invalidaccess"},
        {"1252 consolecodepage", "/invalidaccess"},
        {"(v) (K) (KernelModule) TNSetValue", "/invalidaccess"},
        {file + " TNSNewFile", "/invalidaccess"},
        {"200 string (doc.pdf) (/tmp) FindExecutable", "/invalidaccess"},
        {"(echo hi) (r) pipefile", "/invalidaccess"},
        {"/d 3 dynamicaldict def d freedict", "/invalidaccess"},
        {"100 string (!MakeAlways) TNSFind", "/invalidaccess"},
        {"100 string (!AutoDownload=ON) TNSFind", "/invalidaccess"},
        {"100 string (*<tfm>cmr10) TNSFind", "/invalidaccess"},
        // reading and searching go on
        {"200 string getcwd pop", "/none"},
        {"40 string (HOME) getenv", "/invalidfileaccess"},
        {"100 string (<VM>PSKernel) TNSFind pop", "/none"},
    };
    // The restriction covers just this loop. The cases are checked with EXPECT, so a failing one
    // does not leave the test before the mode is switched off.
    PS_setrestricted(true);
    ErrorCases(refused);
    PS_setrestricted(false);
    // An error name alone does not show that nothing was done, so the files and the variable are
    // looked at directly.
    EXPECT_TRUE(fs::exists(folder.path() + "/file.txt"));
    EXPECT_FALSE(fs::exists(folder.path() + "/made") || fs::exists(folder.path() + "/r.ini"));
    EXPECT_EQ(getenv("KERNEL_MODULE_TEST"), nullptr);
}

// quit would end the whole program, with whatever it holds unsaved: the child exits with 7
// only when quit was refused and the run went on.
TEST_F(KernelModuleTest, RestrictedModeKeepsTheProgramRunning) {
    // The statement runs in a child process, so the restricted mode set there does not reach the
    // other tests and need not be undone. Code 8 means that quit came back with some other result
    // than the refusal.
    EXPECT_EXIT(
        {
            PS_setrestricted(true);
            bool refused = Error("quit") == "/invalidaccess";
            exit(refused ? 7 : 8);
        },
        testing::ExitedWithCode(7), "");
}

} // namespace
