/*
 * Feeds PostScript text to the scanner and checks the objects it makes, the error name that ends a
 * scan and the messages it logs. Tests fetch a single object with One or run a whole text through
 * ScanText; the random test at the end calls PS_token itself on a string file. Scanner state is
 * global: an unfinished procedure keeps its collected objects on the operand stack, counted by
 * PSOcount, and its depth in PSProcLevel. Modes such as PSPackingMode are global too, so a test
 * that switches one puts it back right after the scan.
 */
#include "file_test.h"

#include <cmath>
#include <random>

using Scanner = FileTest;

namespace {

struct NumberCase {
    const char *text;
    int type; // kIntegerType, kRealType, or kNameType for texts that are names
    // Not read for the name rows, where the 0 only fills the field.
    double value;
};

// The rows sit in pairs around the borders. 2147483647 is the last integer and one more turns into
// a real. Radix numbers wrap to 32 bits instead, so 16#FFFFFFFF is -1. Bases run from 2 to 36, and
// a digit outside the base (8#8) makes the whole text a name. A complete fraction forgives a bad
// tail, so 1.5x is 1.5, while 1.x and 1e5x stay names.
const NumberCase kNumbers[] = {
    {"2147483647", kIntegerType, 2147483647.0},
    {"2147483648", kRealType, 2147483648.0},
    {"-2147483648", kIntegerType, -2147483648.0},
    {"-2147483649", kRealType, -2147483649.0},
    {"99999999999", kRealType, 99999999999.0},
    {"+5", kIntegerType, 5},
    {"-0", kIntegerType, 0},
    {"16#FF", kIntegerType, 255},
    {"16#ff", kIntegerType, 255},
    {"-16#FF", kIntegerType, -255},
    {"16#FFFFFFFF", kIntegerType, -1},
    {"36#Z", kIntegerType, 35},
    {"2#101", kIntegerType, 5},
    {"1.5x", kRealType, 1.5},
    {"1e+", kRealType, 1.0},
    {".", kRealType, 0.0},
    {"5.", kRealType, 5.0},
    {"1.2.3", kRealType, 1.2},
    {".5e-1", kRealType, 0.05},
    {"1E2", kRealType, 100.0},
    {"-1.25e1", kRealType, -12.5},
    {"5.e1", kRealType, 50.0},
    {"1e", kNameType, 0},
    {"1e5x", kNameType, 0},
    {"1a", kNameType, 0},
    {"+", kNameType, 0},
    {"-", kNameType, 0},
    {"16#", kNameType, 0},
    {"16#G", kNameType, 0},
    {"37#1", kNameType, 0},
    {"1#0", kNameType, 0},
    {"8#8", kNameType, 0},
    {"1.x", kNameType, 0},
    {"e5", kNameType, 0},
};

} // namespace

TEST_F(Scanner, NumbersAndNumberLikeNames) {
    for (const NumberCase &c : kNumbers) {
        PSObject token = One(c.text);
        ASSERT_EQ(PS_type(token), c.type) << c.text;
        if (c.type == kIntegerType) {
            // A double holds each 32-bit integer exactly, so this cast loses nothing.
            EXPECT_EQ(token.value.integer, int32_t(c.value)) << c.text;
        }
        if (c.type == kRealType) {
            // The object stores a single-precision real, so the expected double is rounded the
            // same way first; 2147483649 has no exact float.
            EXPECT_FLOAT_EQ(token.value.real, float(c.value)) << c.text;
        }
        if (c.type == kNameType) {
            EXPECT_TRUE(PS_isexecutable(token)) << c.text;
            // The name must be the entire input: stopping after the 1 of 1e5x would pass the type
            // check but fail here.
            EXPECT_STREQ(PS_nametext(token.value.name), c.text);
        }
    }
}

TEST_F(Scanner, RealsBeyondSinglePrecisionAreLimitcheck) {
    // The largest float is about 3.4e38, so -3.5e38 is just outside, 1e999 is too big even for a
    // double, and sixty nines overflow without point or exponent.
    const std::string kTexts[] = {"1e39", "-3.5e38", "1e999", std::string(60, '9')};
    for (const std::string &text : kTexts) {
        EXPECT_EQ(ScanText(text).end, PSErr.limitcheck) << text;
    }
    EXPECT_FLOAT_EQ(One("1e-999").value.real, 0.0f) << "underflow is zero";
}

TEST_F(Scanner, Names) {
    PSObject literal = One("/abc");
    EXPECT_EQ(PS_type(literal), kNameType);
    EXPECT_FALSE(PS_isexecutable(literal));
    EXPECT_STREQ(PS_nametext(literal.value.name), "abc");
    EXPECT_STREQ(PS_nametext(One("/").value.name), "") << "the empty name";

    // Delimiters end a name without any blank between. Strings and procedures show up as "?" in
    // the list, and a single > that is not part of >> begins an ordinary name, here >q.
    Scan scan = ScanText("abc/def(s)x{y}<<>>]>q");
    ASSERT_EQ(scan.end, PSErr.endoffile);
    std::vector<std::string> texts;
    for (const PSObject &token : scan.tokens)
        texts.push_back(PS_type(token) == kNameType ? PS_nametext(token.value.name) : "?");
    EXPECT_EQ(texts,
              (std::vector<std::string>{"abc", "def", "?", "x", "?", "<<", ">>", "]", ">q"}));

    // 130 regular bytes: two names of 127 and 3 bytes.
    scan = ScanText(std::string(130, 'n'));
    ASSERT_EQ(scan.tokens.size(), 2u);
    EXPECT_EQ(strlen(PS_nametext(scan.tokens[0].value.name)), 127u);
    EXPECT_STREQ(PS_nametext(scan.tokens[1].value.name), "nnn");

    // ")" and a lone "}" (logged and ignored).
    scan = ScanText(") } 5");
    // The stray brace yields no token, so only the name ) and the 5 are counted.
    ASSERT_EQ(scan.tokens.size(), 2u);
    EXPECT_STREQ(PS_nametext(scan.tokens[0].value.name), ")");
    EXPECT_EQ(scan.tokens[1].value.integer, 5);
    EXPECT_TRUE(log.contains("Too many }}}}}'s, more then {{{{'s"));
}

TEST_F(Scanner, ImmediatelyEvaluatedNames) {
    PSObject value = PS_makeint(42);
    // PS_def answers 1 when it has stored the value, unlike calls such as PS_pushint that return a
    // false value on success.
    ASSERT_EQ(PS_def(PSUserDict, Key("immval"), &value), 1);
    // Two slashes make the scanner look the name up at once, so the token is the integer 42 and
    // not a name.
    PSObject token = One("//immval");
    EXPECT_EQ(PS_type(token), kIntegerType);
    EXPECT_EQ(token.value.integer, 42);
    EXPECT_EQ(ScanText("//no-such-name-here").end, PSErr.undefined);
    // Here the lookup fails inside an open procedure, after the 1 has been collected and the level
    // raised; both have to be undone.
    EXPECT_EQ(ScanText("{ 1 //no-such-name-here }").end, PSErr.undefined);
    EXPECT_EQ(PSOcount, 0) << "the open procedure is dropped";
    EXPECT_EQ(PSProcLevel, 0);
}

TEST_F(Scanner, LiteralStrings) {
    // An octal escape takes at most three digits: \0101 is byte 8 followed by the character 1, and
    // \777 is 511, cut to its low 8 bits, 255. A backslash before a line end removes that line
    // end, whether CR, LF or CR LF. Without the backslash, CR and CR LF become one LF, but LF CR
    // counts as two line ends.
    const std::pair<const char *, std::string> kCases[] = {
        {"(a\\101b)", "aAb"},
        {"(a\\1)", std::string("a\x01", 2)},
        {"(a\\)b)", "a)b"},
        {"(a\\(b)", "a(b"},
        {"(a\\\\b)", "a\\b"},
        {"(a\\qb)", "aqb"},
        {"(\\n\\r\\t\\b\\f)", "\n\r\t\b\f"},
        {"(\\0101)", "\b1"},
        {"(\\777)", "\xff"},
        {"(\\0)", std::string(1, '\0')},
        {"(a(b)c)", "a(b)c"},
        {"(ab\\\ncd)", "abcd"},
        {"(ab\\\r\ncd)", "abcd"},
        {"(ab\\\rcd)", "abcd"},
        {"(a\rb)", "a\nb"},
        {"(a\r\nb)", "a\nb"},
        {"(a\n\rb)", "a\n\nb"},
        {"()", ""},
    };
    for (const auto &[text, bytes] : kCases) {
        PSObject token = One(text);
        ASSERT_EQ(PS_type(token), kStringType) << text;
        EXPECT_EQ(Bytes(token), bytes) << text;
        // This reads one byte past the counted length, which the storage must therefore hold.
        EXPECT_EQ(token.value.string[token.length], 0) << "a NUL follows";
    }
    // The three ways to run out of input: no closing parenthesis, only the inner one closed, and a
    // backslash with nothing after it.
    for (const char *text : {"(abc", "(a(b)", "(abc\\"}) {
        EXPECT_EQ(ScanText(text).end, PSErr.syntaxerror) << text;
    }
}

TEST_F(Scanner, StringsBeyondTheLimitsAreLimitcheck) {
    // A string over 65535 bytes is consumed whole, so scanning resumes after it.
    Scan scan = ScanText("(" + std::string(70000, 'a') + ") 7");
    EXPECT_EQ(scan.end, PSErr.limitcheck);
    // Two digits make a byte, so 140000 digits are 70000 bytes, again over 65535.
    EXPECT_EQ(ScanText("<" + std::string(140000, 'a') + ">").end, PSErr.limitcheck);

    // With the operand stack nearly full, the free storage runs out first.
    PSOcount = kPSOperandStackSize - 10;
    EXPECT_EQ(ScanText("(" + std::string(200, 'a') + ")").end, PSErr.limitcheck);
    EXPECT_TRUE(log.contains("ERROR: Too long ascii string, pool overflow..."));
    // 400 digits would be 200 bytes. Unlike the parenthesised string above, an overflowing hex
    // string is still delivered, shortened to the 160 bytes that had room.
    PSObject hex = One("<" + std::string(400, 'a') + ">");
    EXPECT_EQ(hex.length, 160) << "keeps what fitted";
    EXPECT_TRUE(log.contains("Too long hex string, pool overflow..."));
    // The count was raised without pushing objects, so it must drop before anything treats those
    // slots as operands.
    PSOcount = 0;
}

TEST_F(Scanner, HexStrings) {
    // Blanks are skipped and a missing last digit counts as 0, so the lone 4 becomes 0x40, the
    // character @.
    EXPECT_EQ(Bytes(One("<41 42 4>")), "AB@");
    EXPECT_EQ(Bytes(One("<901fa>")), "\x90\x1f\xa0");
    EXPECT_EQ(Bytes(One("<4a\n4B>")), "JK");
    EXPECT_EQ(Bytes(One("<>")), "");
    // 4x is read as 40 and the following 41 stays aligned; the bad digit is logged but does not
    // end the string.
    EXPECT_EQ(Bytes(One("<4x41>")), std::string("\x40\x41", 2)) << "a bad digit counts as 0";
    EXPECT_TRUE(log.contains("Invalid code scanned in hex string: x"));
    EXPECT_EQ(ScanText("<414").end, PSErr.syntaxerror);
}

TEST_F(Scanner, ASCII85Strings) {
    // Five characters give four bytes, and a short last group of n characters gives n - 1: 9jqo
    // yields the three bytes of Man. z stands for four zero bytes, and s8W-! is the largest group,
    // 0xFFFFFFFF.
    const std::pair<const char *, std::string> kCases[] = {
        {"<~87cURD]i,\"Ebo80~>", "Hello World!"},
        {"<~9jqo^~>", "Man "},
        {"<~9jqo~>", "Man"},
        {"<~9jq o^~>", "Man "},
        {"<~z~>", std::string(4, '\0')},
        {"<~87cURDZ~>", "Hello"},
        {"<~~>", ""},
        {"<~s8W-!~>", "\xff\xff\xff\xff"},
    };
    for (const auto &[text, bytes] : kCases)
        EXPECT_EQ(Bytes(One(text)), bytes) << text;
    // In turn: no end mark, a character above u, a group worth 4437053124 and so over 32 bits, a z
    // inside a group, and a ~ without its >.
    for (const char *text : {"<~9jqo^", "<~ab{c~>", "<~uuuuu~>", "<~9jz~>", "<~9j~x"}) {
        EXPECT_EQ(ScanText(text).end, PSErr.syntaxerror) << text;
    }
    EXPECT_TRUE(log.contains("ASCII85Decode ERROR: Invalid data in input streem: {"));
}

TEST_F(Scanner, Procedures) {
    PSObject procedure = One("{ 1 { 2 } 3 }");
    ASSERT_EQ(PS_type(procedure), kArrayType);
    EXPECT_TRUE(PS_isexecutable(procedure));
    // The inner procedure counts as one element, so the length is 3 and not 4.
    ASSERT_EQ(procedure.length, 3);
    PSObject inner = procedure.value.array[1];
    EXPECT_EQ(PS_type(inner), kArrayType);
    EXPECT_TRUE(PS_isexecutable(inner));
    EXPECT_EQ(inner.length, 1);
    EXPECT_EQ(procedure.value.array[2].value.integer, 3);
    EXPECT_EQ(PSOcount, 0);
    EXPECT_EQ(One("{}").length, 0);

    // With packing on, the same braces give a write-protected packed array that is still
    // executable.
    PSPackingMode = 1;
    PSObject packed = One("{1 2}");
    PSPackingMode = 0;
    EXPECT_EQ(PS_type(packed), kPackedArrayType);
    EXPECT_TRUE(packed.flags & kPSNoWrite);
    EXPECT_TRUE(PS_isexecutable(packed));
}

TEST_F(Scanner, OpenProceduresAcrossPieces) {
    // The 9 lies below the procedure and must still be there when the closing brace takes the
    // collected objects away.
    ASSERT_FALSE(PS_pushint(9));
    // The 0 says that more text may follow, so an open procedure survives the end of this piece;
    // with 1, as further down, the same text is a syntax error.
    Scan first = ScanText("{1 2", 0);
    EXPECT_EQ(first.end, PSErr.endoffile);
    EXPECT_EQ(PSProcLevel, 1);
    EXPECT_EQ(PSOcount, 3) << "the collected objects wait on the stack";
    Scan second = ScanText("3}", 0);
    ASSERT_EQ(second.tokens.size(), 1u);
    EXPECT_EQ(second.tokens[0].length, 3);
    EXPECT_EQ(PSOcount, 1);

    EXPECT_EQ(ScanText("{1 2", 1).end, PSErr.syntaxerror);
    EXPECT_EQ(PSProcLevel, 0);
    EXPECT_EQ(PSOcount, 1) << "what was collected is dropped";

    ScanText("{1", 0);
    EXPECT_EQ(One("5").value.integer, 5) << "reset clears a level left open";
    EXPECT_TRUE(log.contains("WARNING: PS_token resets non-zero xlevel"));
}

TEST_F(Scanner, DeepNestingIsBounded) {
    std::string deep = std::string(200, '{') + "1" + std::string(200, '}');
    PSObject procedure = One(deep);
    EXPECT_EQ(PS_type(procedure), kArrayType);
    EXPECT_EQ(PSOcount, 0);
    EXPECT_TRUE(log.contains("PS_token: Too many {{{{'s, stack overflow nesting level will be "
                             "ignored: 65"));
    int depth = 0;
    // Follows the first element down until it meets the integer 1. The ignored braces add no
    // arrays, so the 1 lies directly in the deepest array that was kept.
    for (PSObject p = procedure; PS_type(p) == kArrayType && p.length; p = p.value.array[0])
        ++depth;
    EXPECT_EQ(depth, kPSProcStartLevels) << "levels beyond are flattened";

    // A procedure longer than the operand stack is cut back and stays usable.
    std::string wide = "{";
    for (int i = 0; i < kPSOperandStackSize + 100; ++i)
        wide += "1 ";
    procedure = One(wide + "}");
    EXPECT_EQ(PS_type(procedure), kArrayType);
    EXPECT_LT(procedure.length, 200);
    EXPECT_TRUE(log.contains("ERROR: Operand stack overflow in process of procedure collection"));
    EXPECT_EQ(PSOcount, 0);
}

TEST_F(Scanner, CommentsAndTokenLevels) {
    // Brackets in a comment do not count. The comments here end at CR LF, at a lone CR and at the
    // end of the input.
    Scan scan = ScanText("1 % a comment with ) ( { and }\r\n2 %\r3 % last");
    ASSERT_EQ(scan.tokens.size(), 3u);
    EXPECT_EQ(scan.tokens[2].value.integer, 3);
    EXPECT_EQ(scan.end, PSErr.endoffile);

    // PS_save returns the level it saved, 0, so what is scanned next is made at level 1.
    ASSERT_EQ(PS_save(), 0);
    scan = ScanText("5 (s) {x} /n");
    for (const PSObject &token : scan.tokens)
        EXPECT_EQ(PS_creationlevel(token), 1);
    EXPECT_FALSE(scan.tokens[1].flags & kPSGlobal);
    // Global objects outlive a restore, which is why they carry level 0 even while a save is open.
    PSGlobalMode = 1;
    scan = ScanText("(s) {x}");
    PSGlobalMode = 0;
    for (const PSObject &token : scan.tokens) {
        EXPECT_EQ(PS_creationlevel(token), 0);
        EXPECT_TRUE(token.flags & kPSGlobal);
    }
    EXPECT_FALSE(PS_restore(0, 1));
}

TEST_F(Scanner, RandomBytesNeverCrashOrHang) {
    // A fixed seed makes a failing round repeatable.
    std::mt19937 random(20240);
    const char kAlphabet[] = "(){}<>[]/%\\~z!u 0123456789#.eE+-abc\r\n";
    for (int round = 0; round < 300; ++round) {
        std::string text;
        int length = int(random() % 400);
        for (int i = 0; i < length; ++i) {
            // Three bytes in four come from characters that mean something to the scanner, without
            // the array's closing NUL; the rest can be any byte value.
            text +=
                random() % 4 ? kAlphabet[random() % (sizeof(kAlphabet) - 1)] : char(random() % 256);
        }
        int32_t slot;
        ASSERT_FALSE(PS_stringfile(reinterpret_cast<const unsigned char *>(text.data()),
                                   int32_t(text.size()), &slot));
        int calls = 0;
        for (;; ++calls) {
            // Bounds the loop by the input length, so a call that stops advancing fails the test
            // instead of spinning.
            ASSERT_LE(calls, length + 1) << "every call consumes input";
            PSObject token;
            // Odd rounds mark the text as the last piece and even rounds leave it open, so both
            // endings are tried.
            PSNameId result = PS_token(slot, &token, round & 1);
            // Other errors do not end the loop, since scanning must be able to go on after them.
            if (result == PSErr.endoffile) break;
            ASSERT_LE(PSOcount, kPSOperandStackSize);
        }
        EXPECT_FALSE(PS_closefile(slot));
        // An even round can end inside a procedure, and its level and objects must not leak into
        // the next round.
        PSProcLevel = 0;
        PSOcount = 0;
    }
}
