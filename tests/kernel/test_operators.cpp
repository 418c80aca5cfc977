// The inline operators where this kernel differs from the PostScript Language Reference or
// mends its faults: integer edge cases, comparisons, checked stores, save objects, names
// and strings, and the start-up file's operators and resource categories.
#include "tests/kernel/kernel_test.h"
#include "tests/support/interpreter_test.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using OperatorTest = InterpreterTest;

// A PostScript program and what it should give. For tests that call Run, stack is the printed
// operand stack; for those that call Error it is the error's name, with /none for a program that
// ends normally.
struct Case {
    const char *text;
    const char *stack;
};

TEST_F(OperatorTest, Results) {
    // Integer add, neg and abs wrap and stay integers. 16777217 is 2^24 + 1, which single
    // precision can't hold, so two integers must be compared as integers, while the mixed lt gives
    // false. Reals compare with a tolerance: 1.000001 equals 1, 1.0001 doesn't. A right bitshift
    // keeps the sign, so -5 shifted by -40 is -1. The count case expects 0 right after a case that
    // leaves two values, so Run has to start each program on an empty stack.
    const Case cases[] = {
        {"-2147483648 -1 idiv -2147483648 -1 mod", "-2147483648 0"},
        {"2147483647 1 add -2147483648 neg -2147483648 abs", "-2147483648 -2147483648 -2147483648"},
        {"16777217 16777216 gt 16777217 16777216 eq 16777216.0 16777217 lt", "true false true"},
        {"1 1.000001 eq 1.5 1.5 eq 1 1.0001 eq", "true true false"},
        {"(abc) /abc eq (abc) (ABC) eqcase [1] [1] eq", "true true false"},
        {"-8 -1 bitshift 1 33 bitshift 1 -33 bitshift 1 64 bitshift -5 -40 bitshift",
         "-4 0 0 0 -1"},
        {"3.7 cvi -3.7 cvi (12x) cvi", "3 -3 12"},
        {"-255 16 (xxxxxxxx) cvrs 255 2 (xxxxxxxxx) cvrs", "(-FF) (11111111)"},
        {"true (xxxxx) cvs /add load 15 string cvs", "(true) (--nostringval--)"},
        {"(\\000A\\000B) cvu dup length exch 1 get", "2 66"},
        {"(x\\000A\\000B) 1 4 getinterval cvu 0 get", "65"},
        {"/add load cvn (abc) cvx cvn xcheck", "add true"},
        {"{ 1 2 } cvop type { 3 4 } cvop exec", "operatortype 3 4"},
        {"0 1 2.5 { } for 0 0.5 1 { } for", "0 1 2 0. 0.5 1."},
        {"1 1 3 { } for 3 -1 1 { } for", "1 2 3 3 2 1"},
        {"3 dict dup /a 1 put dup 7 2 put [ exch { } forall ]", "[size=4]-l-0"},
        {"(ab) { } forall 2 unistring length", "97 98 2"},
        {"1 2 3 2 packedarray dup type exch wcheck", "1 packedarraytype false"},
        {"1 0 rrand 17 srand rand 17 srand rand eq", "1 0 1 true"},
        {"vmstatus exch pop exch", "268435456 0"},
        {"mark 1 2 counttomark cleartomark count", "0"},
        // "[" in a procedure is a name: the procedure read as data holds it, run it marks.
        {"{ [ 1 2 ] } dup 0 get exch exec length", "[ 2"},
        {"[ { [ 1 ] } aload pop ] length [ 5 ] length", "3 1"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Run(c.text), c.stack) << c.text;
    }
}

// search finds the first occurrence in texts of every length about the 16-byte blocks a match is
// screened in, with near misses that share the first and last byte.
TEST_F(OperatorTest, SearchFindsTheFirstOccurrenceAsFindDoes) {
    // A fixed seed gives the same texts in each run, so a failure can be repeated.
    uint32_t seed = 7;
    auto letter = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after very few steps, so the letter is taken
        // from bit 16. Two letters alone make partial matches frequent.
        return char('a' + (seed >> 16) % 2);
    };
    for (size_t length : {0, 1, 15, 16, 17, 31, 32, 33, 48, 70}) {
        std::string text;
        for (size_t i = 0; i < length; ++i)
            text += letter();
        for (size_t count : {1, 2, 5, 16, 17}) {
            // A run of b's, a slice from the middle, a slice that ends where the text ends, and a
            // near miss. For length 17 and count 5 the slices start at 8 and 12. From count 5 up
            // the near miss holds c's, which the text has none of. Neither start exceeds the
            // length, so substr can't throw; for an empty text both slices are empty patterns.
            std::string patterns[] = {std::string(count, 'b'), text.substr(length / 2, count),
                                      text.substr(length > count ? length - count : 0, count),
                                      "a" + std::string(count > 2 ? count - 2 : 0, 'c') + "a"};
            for (const std::string &pattern : patterns) {
                size_t at = text.find(pattern);
                std::string expected = at == std::string::npos ? "-1" : std::to_string(at);
                // On a match search leaves the rest, the match and the part before it. The length
                // of that last part is the offset, which the roll moves below the two strings to
                // be popped. With no match the text is dropped and -1 stands for npos.
                EXPECT_EQ(Run("(" + text + ") (" + pattern +
                              ") search { length 3 1 roll pop pop } { pop -1 } ifelse"),
                          expected)
                    << text << " " << pattern;
            }
        }
    }
}

TEST_F(OperatorTest, Errors) {
    // 3e38 is close to the largest single-precision real, so doubling it overflows while adding
    // 1.5 doesn't. A divisor of 1e-21 is refused although the quotient would fit. In the filter
    // cases a bad digit is an error when it is reached: (41g) first yields a byte and fails on the
    // second read, while (41>) just reports the end of data.
    const Case cases[] = {
        {"1e10 cvi", "/rangecheck"},
        {"-3e9 cvi", "/rangecheck"},
        {"(99999999999) cvi", "/rangecheck"},
        {"1 0 idiv", "/undefinedresult"},
        {"1 1e-21 div", "/undefinedresult"},
        {"3e38 3e38 mul", "/undefinedresult"},
        {"3e38 3e38 add", "/undefinedresult"},
        {"-3e38 3e38 sub", "/undefinedresult"},
        {"3e38 3 2 div add", "/none"},
        {"0 0 atan", "/undefinedresult"},
        {"0 0 1 { } for", "/rangecheck"},
        {"(ab) 0 5 getinterval", "/rangecheck"},
        {"255 1 (xx) cvrs", "/rangecheck"},
        {"5 16 5 cvrs", "/typecheck"},
        {"true (xxxx) cvs", "/rangecheck"},
        {"[] cvop", "/rangecheck"},
        {"65536 string", "/rangecheck"},
        {"32768 dict", "/rangecheck"},
        {"1.5 2 def", "/typecheck"},
        {"userdict 1.5 known", "/typecheck"},
        {"1 2 2 packedarray 0 5 put", "/typecheck"},
        {"[1] readonly 0 [2] putinterval", "/invalidaccess"},
        {"1 /x .errorhandler", "/x"},
        {"1 /x cvx .errorhandler", "/typecheck"},
        {"start", "/unregistered"},
        {"(g>) /ASCIIHexDecode filter read", "/ioerror"},
        {"(g>) /ASCIIHexDecode filter 4 string readstring", "/ioerror"},
        {"(g>) /ASCIIHexDecode filter token", "/ioerror"},
        {"(41g) /ASCIIHexDecode filter dup read pop pop read", "/ioerror"},
        {"(41>) /ASCIIHexDecode filter dup read pop pop read", "/none"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Error(c.text), c.stack) << c.text;
    }
}

TEST_F(OperatorTest, StoresIntoGlobalArraysAreChecked) {
    // The three targets are made in global VM; allocation then returns to local, so each 1 dict
    // below is a local object that a global one may not hold.
    Run("true setglobal /ga 3 array def /gx 30 array def /gd 2 dict def false setglobal");
    // The last case passes because the copied dictionary is empty, so no local value gets into gd.
    const Case cases[] = {
        {"ga 0 [ 1 dict ] putinterval", "/invalidaccess"},
        {"1 dict 2 3 ga astore", "/invalidaccess"},
        {"[ 1 dict ] ga copy", "/invalidaccess"},
        {"ga dictstack", "/invalidaccess"},
        {"gx execstack", "/invalidaccess"},
        {"gd /k 1 dict put", "/invalidaccess"},
        {"1 dict gd copy", "/none"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Error(c.text), c.stack) << c.text;
    }
    EXPECT_EQ(Run("ga 0 [ 1 2 ] putinterval ga"), "[size=3]-g-0");
    // Slot 2 is still null, so the refused astore, which had 3 for that slot, wrote nothing before
    // it failed.
    EXPECT_EQ(Run("ga 0 get ga 2 get"), "1 null");
}

TEST_F(OperatorTest, RestoreUndoesIntervalAndStackStores) {
    Run("/a [ 1 2 3 ] def /b 4 array def");
    // Both arrays are older than the save, so their old elements have to be recorded before the
    // stores. The pop drops the array dictstack returns, leaving the save object on top for
    // restore.
    EXPECT_EQ(Run("save a 1 [ 8 9 ] putinterval b dictstack pop restore a 1 get b 0 get"),
              "2 null");
    EXPECT_EQ(Run("save b execstack pop restore b 0 get"), "null");
}

TEST_F(OperatorTest, ASaveObjectRestoresOnlyOnce) {
    // The second save is taken at the level the first one had, so a check of the level alone would
    // accept the used object. The refused restore leaves its operand, under the true from stopped.
    EXPECT_EQ(Run("save dup restore /old exch def save pop old { restore } stopped"),
              "-save:0- true");
    // Of level, used and maximum the level remains: 1, as the second save is still in force.
    EXPECT_EQ(Run("vmstatus pop pop"), "1");
}

TEST_F(OperatorTest, DynamicDictionaries) {
    // Given a dynamic dictionary, setglobal makes new objects come from that dictionary's own
    // memory, so v lies in dd's blocks and may be stored in dd itself.
    EXPECT_EQ(Run("/dd 3 dynamicaldict def dd setglobal /v [ 1 2 ] def false setglobal "
                  "dd /k v put dd /k get length"),
              "2");
    EXPECT_EQ(Error("dd begin dd freedict"), "/invalidaccess");
    // The refused freedict left dd on the dictionary stack, which would make the last freedict
    // below fail too.
    Run("end");
    EXPECT_EQ(Error("10 dict freedict"), "/typecheck");
    // v, cut from its blocks, keeps it until it goes.
    EXPECT_EQ(Error("/v null def dd freedict"), "/none");
}

// freedict can't free memory still in use: a freed dictionary stays an empty tombstone that
// every operator refuses, and a dictionary that a run or an operand still uses is kept.
TEST_F(OperatorTest, FreedDictionaryIsRefusedAndOneInUseIsKept) {
    Run("/gone 5 dynamicaldict def gone /a 1 put gone freedict");
    // The last three are live dictionaries in use: kept is being enumerated by forall, cut holds
    // the very procedure that is running, and held holds a string on the operand stack.
    const char *refused[] = {
        "0 1 100 { gone exch dup put } for",
        "gone /a get",
        "gone length",
        "gone maxlength",
        "gone /a known",
        "gone /a undef",
        "gone begin",
        "gone { } forall",
        "gone freedict",
        "gone setglobal",
        "gone 1 dict copy",
        "/kept 3 dynamicaldict def kept /a 1 put kept { pop pop kept freedict } forall",
        "/cut 3 dynamicaldict def cut setglobal /p [ cut /freedict load 0 /pop load ] cvx def "
        "false setglobal "
        "p",
        "/held 3 dynamicaldict def held setglobal 10 string false setglobal held freedict",
    };
    for (const char *text : refused)
        EXPECT_EQ(Error(text), "/invalidaccess") << text;
    Run("false setglobal clear");
    // Restricted mode refuses both operators on a dynamic dictionary. That r exists and is
    // otherwise free to go shows below, where the same calls succeed once the mode is off.
    PS_setrestricted(true);
    EXPECT_EQ(Error("/r 3 dynamicaldict def r freedict"), "/invalidaccess");
    EXPECT_EQ(Error("r setglobal"), "/invalidaccess");
    PS_setrestricted(false);
    EXPECT_EQ(Error("r setglobal false setglobal r freedict"), "/none");
}

TEST_F(OperatorTest, FreedictKeepsADictionaryWhoseMemoryIsKeptElsewhere) {
    const char *kept[] = {
        "/s 10 string def",                                        // in userdict, local VM
        "4 array true setglobal /g 1 array def g 0 3 -1 roll put", // in an array of global VM
        "/e 1 dict def e begin", // a dictionary cut from the blocks, begun
        // A file reading a string of the blocks.
        "3 string dup 0 (41>) putinterval /ASCIIHexDecode filter /f exch def",
        "/o 2 dynamicaldict def o /a [ 1 ] put", // in another dynamic dictionary
    };
    for (const char *text : kept) {
        std::string program = std::string("/d 3 dynamicaldict def d setglobal ") + text +
                              " false setglobal d freedict";
        EXPECT_EQ(Error(program), "/invalidaccess") << text;
        // A refused program stops at freedict, so its leftovers are cleared before the next case
        // redefines d. The e case also leaves a dictionary begun above the three permanent ones.
        Run("false setglobal clear countdictstack 3 gt { end } if");
    }
    // Once nothing holds its memory, it is freed; an operand popped off the stack no longer
    // holds it, whatever its slot still reads.
    EXPECT_EQ(Error("/d 3 dynamicaldict def d setglobal /s 10 string def false setglobal "
                    "/s null def d freedict"),
              "/none");
    EXPECT_EQ(Error("d length"), "/invalidaccess");
    EXPECT_EQ(Error("/d 3 dynamicaldict def 1 2 3 d setglobal 10 string false setglobal "
                    "pop pop pop pop d freedict"),
              "/none");
}

// A sparse file past 2 GiB: its pages and bytes stop at the largest integer.
TEST_F(OperatorTest, StatusOfAFileOver2GiB) {
    std::filesystem::path path =
        std::filesystem::path(testing::TempDir()) / ("status-big-" + std::to_string(getpid()));
    { std::ofstream create(path); }
    std::filesystem::resize_file(path, (uintmax_t(1) << 31) + 5000);
    // The size is 2147488648 bytes. Pages are 1024 bytes, counted from the true size and rounded
    // up: 2097152 + 5 = 2097157. The byte count stops at 2147483647.
    EXPECT_EQ(Run("(" + path.string() + ") status pop pop pop"), "2097157 2147483647");
    std::filesystem::remove(path);
}

TEST_F(OperatorTest, TheStartUpFileDefinesTheStandardOperators) {
    // In the last case store changes zz where it is already defined, not in the current
    // dictionary, so the new dictionary doesn't know it and zz reads 2 after end.
    const Case cases[] = {
        {"<< /a 1 /b << /c 2 >> >> dup /b get /c get exch length", "2 2"},
        {"languagelevel version type", "3 stringtype"},
        {"/zz 1 def 1 dict begin /zz 2 store currentdict /zz known end zz", "false 2"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Run(c.text), c.stack) << c.text;
    }
    EXPECT_EQ(Error("<< /a >>"), "/rangecheck");
    EXPECT_EQ(Error("1 2 >>"), "/unmatchedmark");
}

TEST_F(OperatorTest, ResourceCategoriesKeepTheirInstances) {
    EXPECT_EQ(Run("CategoryDirectory /Encoding get begin /Enc [ /a ] DefineResource length "
                  "/Enc ResourceStatus /Enc FindResource length end"),
              "1 0 -1 true 1");
    EXPECT_EQ(Run("CategoryDirectory /Category get begin /Font FindResource /Category get end"),
              "/Font");
    // P1 is local and P2 global, and ResourceForAll has to meet both; Q doesn't fit the pattern.
    // The procedure drops the name it is given and adds 1 to the 0 beneath.
    EXPECT_EQ(Run("CategoryDirectory /ProcSet get begin /P1 1 dict DefineResource pop "
                  "true setglobal /P2 1 dict DefineResource pop false setglobal "
                  "/Q 1 dict DefineResource pop 0 (P*) { pop 1 add } 10 string "
                  "ResourceForAll end"),
              "2");
    // The instance is defined after the save, so restore has to take it out of the category again.
    EXPECT_EQ(Run("save CategoryDirectory /Font get begin /F 1 dict DefineResource pop end "
                  "restore CategoryDirectory /Font get begin /F ResourceStatus end"),
              "false");
    EXPECT_EQ(Error("CategoryDirectory /Font get begin /NoFont FindResource"),
              "/undefinedresource");
}

TEST_F(OperatorTest, OptionalParameters) {
    int32_t value = 0;
    int32_t before = OptParamCount;
    // Registering returns the new count, while OptParam_Find returns an index: with none
    // registered before, 1 and 0. A name not found gives the count itself, one past the last
    // index.
    EXPECT_EQ(PS_registeroptint("TestParam", &value), before + 1);
    EXPECT_EQ(OptParam_Find(PS_nameid("TestParam", kPSNameCopy)), before);
    EXPECT_EQ(OptParam_Find(PS_nameid("NoParam", kPSNameCopy)), OptParamCount);
    // Repeating a name still adds an entry, or this loop wouldn't end.
    while (OptParamCount < kMaxOptParams)
        PS_registeroptint("Filler", &value);
    EXPECT_EQ(PS_registeroptint("OneTooMany", &value), 0);
    EXPECT_TRUE(log.contains("ERROR: Too many optparams, can't register integer OneTooMany"));
    // The entries were registered with the address of a local variable, so the table is emptied
    // before that goes out of scope.
    OptParamCount = 0;
}

} // namespace
