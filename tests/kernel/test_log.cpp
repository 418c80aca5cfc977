/*
 * Checks the kernel's text output at three stages. Whole messages get a kind from their text and
 * go into a shared ring, single bytes collect in a line buffer until a line is full or ended, and
 * failed math results become error messages. A LogCapture diverts the messages to its own list
 * while it lives, so the tests that read the ring do so outside its scope. The last test covers
 * numeric settings that fall back to a default.
 */
#include "kernel_test.h"

#include "tansyl/tansyl.h"

#include <cmath>
#include <string>

namespace {

// The newest message of the shared ring with its kind.
struct RingMessage {
    std::string text;
    int kind;
};
// An empty ring gives kind -1, which cannot be mistaken for a stored kind because those are read
// as unsigned bytes.
RingMessage Newest() {
    const char *texts[1] = {nullptr};
    if (TNSGetMessages(texts, 1) != 1) return {"", -1};
    // The kind sits in the byte just before the text, hence index -1.
    return {texts[0], static_cast<unsigned char>(texts[0][-1])};
}

std::string Source() {
    return kernel::log_source_name(ModulePath());
}

} // namespace

// Matching is case-sensitive, and WARNING counts even in mid-text. A text starting with Run keeps
// the run kind even when its second part holds WARNING and ERROR.
TEST(LogMessage, KindsFromTheText) {
    struct Case {
        const char *text;
        const char *second;
        int kind;
    } cases[] = {
        {"Running the job", nullptr, kTNSKindRun},
        {"Run", " WARNING ERROR", kTNSKindRun},
        {"Warning: lower case", nullptr, kTNSKindPlain},
        {"INFO: a WARNING and an ERROR", nullptr, kTNSKindWarning},
        {"ERROR: ", "something failed", kTNSKindError},
        {"plain ", "text", kTNSKindPlain},
        {"an error", nullptr, kTNSKindPlain},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(LogMessage(c.text, c.second), 1);
        RingMessage message = Newest();
        EXPECT_EQ(message.text, Source() + c.text + (c.second ? c.second : ""));
        EXPECT_EQ(message.kind, c.kind) << c.text;
    }
    // The prefix comes from the name of the running program, so renaming the test executable
    // breaks this line.
    EXPECT_EQ(Source(), "test_kernel: ");
}

TEST(LogMessage, HookReplacesTheRoute) {
    // Read before the capture starts and compared after it ends: an unchanged count shows that the
    // hook took the message instead of the ring, not in addition to it.
    int32_t added = TNSMsgInfo()->added;
    {
        LogCapture capture;
        LogMessage("ERROR: ", "to the hook");
        EXPECT_EQ(capture.lines(), std::vector<std::string>{"ERROR: to the hook"});
    }
    EXPECT_EQ(TNSMsgInfo()->added, added);
}

// Both slash styles end a directory, and the name stops at its first dot, so a.b.c.exe gives "a".
// Long names are cut to 29 characters, which makes 31 with the colon and blank.
TEST(LogMessage, SourceNames) {
    struct Case {
        const char *path;
        const char *name;
    } cases[] = {
        {"/usr/bin/a.b.c.exe", "a: "},
        {"C:\\Tarnel\\bin\\Velora.exe", "Velora: "},
        {"/x/abcdefghijklmnopqrstuvwxyz0123456789ABCD", "abcdefghijklmnopqrstuvwxyz012: "},
        {"plain", "plain: "},
        {nullptr, ": "},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kernel::log_source_name(c.path), c.name);
}

TEST(LogLine, WrapsAtTheLastBlank) {
    LogCapture capture;
    std::string eighty(80, 'x');
    // The 76th x forces out the first 75, and the other five wait in the buffer until the flush.
    LogLine_Write(eighty.data(), eighty.size());
    EXPECT_EQ(capture.lines(), std::vector<std::string>{": " + std::string(75, 'x')});
    LogLine_Flush();
    EXPECT_EQ(capture.lines().back(), ": xxxxx");
    LogLine_Flush();
    EXPECT_EQ(capture.lines().size(), 2u) << "an empty line is not sent";

    capture.clear();
    // The line overflows at the 15th b, since 60 + 1 + 15 = 76. The break falls on the blank,
    // which is dropped, and the b's already buffered move to the next line.
    std::string words = std::string(60, 'a') + " " + std::string(20, 'b');
    LogLine_Write(words.data(), words.size());
    EXPECT_EQ(capture.lines(), std::vector<std::string>{": " + std::string(60, 'a')});
    // The first newline sends the b's; the second finds an empty line and sends nothing, so the
    // count stays at two.
    LogLine_Write("\n\n", 2);
    EXPECT_EQ(capture.lines().back(), ": " + std::string(20, 'b'));
    EXPECT_EQ(capture.lines().size(), 2u);

    capture.clear();
    std::string exact(75, 'c');
    LogLine_Write(exact.data(), exact.size());
    EXPECT_TRUE(capture.lines().empty()) << "75 characters still fit";
    LogLine_Write("\n", 1);
    EXPECT_EQ(capture.lines().back(), ": " + exact);
}

TEST(LogLine, KeepsEveryByteAfterANul) {
    LogCapture capture;
    // The explicit length of 12 carries the zero byte and the text behind it. The zero comes out
    // as a blank, and nothing is sent before the newline of the second write.
    LogLine_Write("before\0after", 12);
    LogLine_Write(" tail\n", 6);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{": before after tail"});
}

TEST(MathErrors, ResultsAreCheckedAndReported) {
    LogCapture capture;
    // The standard functions are overloaded, so typed pointers are needed to pick the double
    // versions.
    double (*log_function)(double) = std::log;
    double (*exp_function)(double) = std::exp;
    double (*pow_function)(double, double) = std::pow;
    // The calls run while the array is being filled, in the order written, so captured line i
    // belongs to case i. One-argument functions report 0 as their second argument.
    struct Case {
        double result;
        const char *message;
        int type;
    } cases[] = {
        {kernel::math_call("log", log_function, 0.0), "ERROR: MathError: log(0,0): SING\n",
         kMathSing},
        {kernel::math_call("log", log_function, -1.0), "ERROR: MathError: log(-1,0): DOMAIN\n",
         kMathDomain},
        {kernel::math_call("exp", exp_function, 1000.0),
         "ERROR: MathError: exp(1000,0): OVERFLOW\n", kMathOverflow},
        {kernel::math_call("exp", exp_function, -1000.0),
         "ERROR: MathError: exp(-1000,0): UNDERFLOW\n", kMathUnderflow},
        {kernel::math_call("pow", pow_function, -8.0, 0.5),
         "ERROR: MathError: pow(-8,0.5): DOMAIN\n", kMathDomain},
    };
    ASSERT_EQ(capture.lines().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].result, 0.0) << cases[i].message;
        EXPECT_EQ(capture.lines()[i], cases[i].message);
    }
    // Holds the error of the last failing call, the pow of -8.
    EXPECT_EQ(PSMathError, kMathDomain);
    capture.clear();
    EXPECT_EQ(kernel::math_call("pow", pow_function, 2.0, 10.0), 1024.0);
    EXPECT_DOUBLE_EQ(kernel::math_call("exp", exp_function, 1.0), std::exp(1.0));
    EXPECT_TRUE(capture.lines().empty());

    MathException loss = {kMathTLoss, "sin", 1e30, 0, 0.25};
    EXPECT_EQ(MathErrorHandler(&loss), 1);
    EXPECT_EQ(loss.retval, 0.25) << "TLOSS keeps the library's value";
    EXPECT_EQ(capture.lines().back(), "ERROR: MathError: sin(1e+30,0): TLOSS\n");
}

TEST(MathErrors, SquareRootAndArcTangent) {
    EXPECT_EQ(PS_sqrt(-4), 0.0f);
    EXPECT_EQ(PS_sqrt(9), 3.0f);
    // The arguments are y, then x, and the angle is signed: (-1, 0) gives -90, not 270.
    EXPECT_FLOAT_EQ(PS_atan2deg(1, 0), 90.0f);
    EXPECT_FLOAT_EQ(PS_atan2deg(0, -1), 180.0f);
    EXPECT_FLOAT_EQ(PS_atan2deg(-1, 0), -90.0f);
    EXPECT_FLOAT_EQ(PS_atan2deg(1, 1), 45.0f);
}

// An empty value counts as missing and yields the default, while "12abc" yields its leading
// digits, 12, and not the default 32.
TEST(MemorySettings, DecimalValueOrDefault) {
    TNSetValue("memory", "userdict_size", "777");
    TNSetValue("memory", "errordict_size", "");
    TNSetValue("memory", "statusdict_size", "12abc");
    EXPECT_EQ(PS_memorysetting("userdict_size", 500), 777);
    EXPECT_EQ(PS_memorysetting("errordict_size", 64), 64);
    EXPECT_EQ(PS_memorysetting("statusdict_size", 32), 12);
    EXPECT_EQ(PS_memorysetting("no_such_size", 1024), 1024);
}
