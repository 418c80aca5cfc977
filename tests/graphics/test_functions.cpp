// Function dictionaries: parsing errors and evaluation. The expected values are worked out
// from the published definitions of function types 0, 2 and 3 (Ghostscript offers no
// PostScript route to evaluate a function on its own).
#include "tests/graphics/engine_test.h"

#include <vector>

namespace {

// Turns PostScript text into function dictionaries, parses them with Parse_Function and checks
// either the error name or the values that Function_Eval computes. Two tables drive most of the
// work, one of inputs with expected outputs and one of dictionaries with expected errors. Both go
// through Parse, which runs the text in the interpreter, takes the single dictionary left on the
// operand stack and reports the outcome as a plain name. A function must have parsed with "none"
// before it is evaluated. Separate tests cover samples read from a file and nested stitching
// functions.
class FunctionTest : public EngineTest {
  protected:
    // Parses the dictionary the text leaves on the stack: the error name or "none".
    std::string Parse(const std::string &text, PSFunction *function) {
        // Operands left by an earlier Parse, which never pops its dictionary, would break the
        // check for exactly one operand below.
        PS_clearstack();
        // An ASSERT cannot stand here, because GoogleTest's fatal assertions need a function that
        // returns void. A failing text is recorded and the code goes on to the operand check.
        EXPECT_FALSE(PS_runstring(text.c_str()));
        // The text in parentheses matches no expected result in the tables, so a text that leaves
        // something else on the stack fails its case instead of passing for a parse error.
        if (ps::operand_count() != 1 || PS_type(ps::operand(0)) != kDictType) return "(no dict)";
        PSNameId error = Parse_Function(ps::operand(0).value.dict, function);
        // A zero name id means success. The names carry no leading slash, so expected values are
        // written "rangecheck" and not "/rangecheck".
        return error ? PS_nametext(error) : "none";
    }
};

// One evaluation: the dictionary as PostScript text, the point and the result. The size of out
// must equal the number of outputs the parser finds.
struct EvalCase {
    const char *dict;
    std::vector<float> in;
    std::vector<float> out;
};

// Without C0 and C1 the function runs from 0 to 1, and with N 1 it returns its input. That makes
// clamping visible: 2 gives 1 and -1 gives 0, the ends of Domain. The nesting test also uses it as
// the innermost function.
const char kRamp[] = "<< /FunctionType 2 /Domain [0 1] /N 1 >>";
// A triangle made of two ramps, one rising and one falling, each stretched over half the domain by
// Encode. Input 0.25 becomes 0.5 in the first ramp and gives 0.5. Input 0.75 becomes 0.5 in the
// second, which runs from 1 to 0, and gives 0.5 too.
const char kStitch[] = "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] "
                       "/Functions [ << /FunctionType 2 /Domain [0 1] /N 1 >> "
                       "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [1] /C1 [0] >> ] >>";

// Sampled cases fix the layout of the data. With two inputs the first varies fastest: in
// <004080FF> the point (1, 0) reads 0x40 and (0, 1) reads 0x80. Bits are taken from the high end:
// A5 is 10100101, so sample 2 is 1 and sample 3 is 0. Values between grid points are interpolated:
// with three points, input 0.25 lies halfway between the first two, so 4-bit samples 0 and 8 give
// 4/15.
const EvalCase kEvalCases[] = {
    {kRamp, {0.25f}, {0.25f}},
    {kRamp, {2}, {1}},
    {kRamp, {-1}, {0}},
    {"<< /FunctionType 2 /Domain [0 1] /N 2 /C0 [0 1] /C1 [1 0] >>", {0.5f}, {0.25f, 0.75f}},
    {"<< /FunctionType 2 /Domain [0 1] /N 1 /Range [0 0.5] >>", {0.8f}, {0.5f}},
    // A value on a bound belongs to the subdomain that ends there.
    {kStitch, {0.5f}, {1}},
    {kStitch, {0.25f}, {0.5f}},
    {kStitch, {0.75f}, {0.5f}},
    {kStitch, {1}, {0}},
    {"<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [1 0] "
     "/Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >>] >>",
     {0.25f},
     {0.75f}},
    {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 "
     "/DataSource <00FF> >>",
     {0.5f},
     {0.5f}},
    {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 "
     "/DataSource <00FF> >>",
     {2},
     {1}},
    {"<< /FunctionType 0 /Domain [0 1] /Range [0 10] /Decode [0 10] /Size [2] "
     "/BitsPerSample 32 /DataSource <FFFFFFFF00000000> >>",
     {0},
     {10}},
    {"<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2 2] /BitsPerSample 8 "
     "/DataSource <004080FF> >>",
     {0.5f, 0.5f},
     {(0 + 64 + 128 + 255) / 4.0f / 255}},
    {"<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2 2] /BitsPerSample 8 "
     "/DataSource <004080FF> >>",
     {1, 0},
     {64 / 255.0f}},
    {"<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2 2] /BitsPerSample 8 "
     "/DataSource <004080FF> >>",
     {0, 1},
     {128 / 255.0f}},
    // Two outputs of 4 bits: grid points (0 15) (8 15) (15 0).
    {"<< /FunctionType 0 /Domain [0 1] /Range [0 1 0 1] /Size [3] /BitsPerSample 4 "
     "/DataSource <0F8FF0> >>",
     {0.25f},
     {4 / 15.0f, 1}},
    {"<< /FunctionType 0 /Domain [0 1] /Range [0 1 0 1] /Size [3] /BitsPerSample 4 "
     "/DataSource <0F8FF0> >>",
     {0.75f},
     {11.5f / 15, 0.5f}},
    {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 12 "
     "/DataSource <FFF000> >>",
     {0.25f},
     {0.75f}},
    {"<< /FunctionType 0 /Domain [0 7] /Range [0 1] /Size [8] /BitsPerSample 1 "
     "/DataSource <A5> >>",
     {2},
     {1}},
    {"<< /FunctionType 0 /Domain [0 7] /Range [0 1] /Size [8] /BitsPerSample 1 "
     "/DataSource <A5> >>",
     {3},
     {0}},
    {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 24 "
     "/DataSource <000000FFFFFF> >>",
     {0.5f},
     {0.5f}},
    {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [3] /BitsPerSample 8 "
     "/Encode [2 0] /DataSource <0080FF> >>",
     {0},
     {1}},
    {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Decode [1 0] /Size [2] /BitsPerSample 8 "
     "/DataSource <00FF> >>",
     {1},
     {0}},
    // A Domain of zero width takes the start of Encode.
    {"<< /FunctionType 0 /Domain [0.5 0.5] /Range [0 1] /Size [2] /BitsPerSample 8 "
     "/DataSource <40FF> >>",
     {0.5f},
     {64 / 255.0f}},
    {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [1] /BitsPerSample 8 "
     "/DataSource <80> >>",
     {0.7f},
     {128 / 255.0f}},
    // Extra bytes after the samples are allowed.
    {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 "
     "/DataSource <00FF1234> /Order 3 >>",
     {0.5f},
     {0.5f}},
    // Samples read from a file.
    {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 "
     "/DataSource <00FF1234> 0 () /SubFileDecode filter >>",
     {0.5f},
     {0.5f}},
};

// Parses each dictionary, evaluates it at its point and compares every output. The messages name
// the dictionary, since many rows differ only in one key.
TEST_F(FunctionTest, EvaluatesAsTheDefinitionsSay) {
    for (const EvalCase &c : kEvalCases) {
        PSFunction function;
        // Fatal on purpose: a function that was refused must not reach Function_Eval. The log is
        // added to the message because the error name alone does not tell which check refused it.
        ASSERT_EQ(Parse(c.dict, &function), "none") << c.dict << log.all();
        // Checked before the comparison, which runs over the expected values only and would not
        // notice an additional output.
        ASSERT_EQ(size_t(function.Outputs), c.out.size()) << c.dict;
        // Function_Eval receives bare pointers without lengths, so both arrays have the largest
        // size a function may need, whatever the row uses.
        float out[kFunctionMaxOutputs] = {};
        float in[kFunctionMaxInputs] = {};
        std::copy(c.in.begin(), c.in.end(), in);
        Function_Eval(&function, in, out);
        for (size_t j = 0; j < c.out.size(); ++j)
            EXPECT_NEAR(out[j], c.out[j], 1e-5) << c.dict << " at " << c.in[0] << " output " << j;
    }
}

// Reading one byte first moves the file past 0xAA, and the two pops remove the byte and the true
// that read leaves, so that Parse finds only the dictionary.
TEST_F(FunctionTest, FileSamplesAreReadFromTheStartAndTheRestDropped) {
    PSFunction function;
    ASSERT_EQ(Parse("/f <AAFF00EE55> 0 () /SubFileDecode filter def f read pop pop "
                    "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] "
                    "/BitsPerSample 8 /DataSource f >>",
                    &function),
              "none");
    // Input 1 selects the second sample. Samples FF 00 give 0 there, while samples AA FF would
    // give 1, so the result shows which byte the parser began with.
    float in[kFunctionMaxInputs] = {1}, out[kFunctionMaxOutputs] = {};
    Function_Eval(&function, in, out);
    // A filter cannot go back, so the samples start where the file is: 0xFF 0x00.
    EXPECT_NEAR(out[0], 0, 1e-6);
    // Two samples of 8 bits need only FF 00, yet EE and 55 are gone as well: read finds no byte
    // and leaves just false.
    EXPECT_EQ(Stack("f read"), "false");
}

// One dictionary and the name Parse must return for it; "none" marks a dictionary that has to be
// accepted.
struct ErrorCase {
    const char *dict;
    const char *error;
};

// Most rows break one rule of an otherwise valid dictionary. The 12-bit rows find the exact length
// limit: two samples of two outputs take 48 bits, so 7 and 6 bytes pass and 5 do not. Seventeen
// outputs or seventeen inputs give limitcheck. The huge Size gives rangecheck with a string, which
// is too short for it, but limitcheck with a file.
const ErrorCase kErrorCases[] = {
    {"<< /Domain [0 1] /N 1 >>", "undefined"},
    {"<< /FunctionType 2.0 /Domain [0 1] /N 1 >>", "typecheck"},
    {"<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", "rangecheck"},
    {"<< /FunctionType 1 /Domain [0 1] >>", "rangecheck"},
    {"<< /FunctionType 2 /N 1 >>", "undefined"},
    {"<< /FunctionType 2 /Domain (ab) /N 1 >>", "typecheck"},
    {"<< /FunctionType 2 /Domain [0] /N 1 >>", "rangecheck"},
    {"<< /FunctionType 2 /Domain [] /N 1 >>", "rangecheck"},
    {"<< /FunctionType 2 /Domain [0 /a] /N 1 >>", "typecheck"},
    {"<< /FunctionType 2 /Domain [0 1] >>", "undefined"},
    {"<< /FunctionType 2 /Domain [0 1] /N /a >>", "typecheck"},
    {"<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0 0] >>", "rangecheck"},
    {"<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0] /C1 [1] >>", "rangecheck"},
    {"<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0] /C1 [1 (a)] >>", "typecheck"},
    {"<< /FunctionType 2 /Domain [0 1] /N 1 /Range [0 1 2] >>", "rangecheck"},
    {"<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0] "
     "/C1 [0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0] >>",
     "limitcheck"},
    {"<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] >>", "undefined"},
    {"<< /FunctionType 3 /Domain [0 1] /Functions [1] /Bounds [] /Encode [0 1] >>", "typecheck"},
    {"<< /FunctionType 3 /Domain [0 1] /Functions [] /Bounds [] /Encode [] >>", "rangecheck"},
    {"<< /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 4 /Domain [0 1] >>] "
     "/Bounds [] /Encode [0 1] >>",
     "rangecheck"},
    {"<< /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >>] "
     "/Bounds [0.5] /Encode [0 1] >>",
     "rangecheck"},
    {"<< /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >>] "
     "/Bounds [] /Encode [0 1 2] >>",
     "rangecheck"},
    {"<< /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >>] "
     "/Encode [0 1] >>",
     "undefined"},
    {"<< /FunctionType 0 /Domain [0 1] /Size [2] /BitsPerSample 8 /DataSource <00FF> >>",
     "undefined"},
    {"<< /FunctionType 0 /Domain [0 1] /Range [0 1 0] /Size [2] /BitsPerSample 8 "
     "/DataSource <00FF> >>",
     "rangecheck"},
    {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /DataSource <00FF> >>", "undefined"},
    {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 3 "
     "/DataSource <00FF> >>",
     "rangecheck"},
    {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 33 "
     "/DataSource <00FF> >>",
     "rangecheck"},
    {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8.0 "
     "/DataSource <00FF> >>",
     "typecheck"},
    {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /BitsPerSample 8 /DataSource <00FF> >>",
     "typecheck"},
    {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2 2] /BitsPerSample 8 "
     "/DataSource <00FF> >>",
     "rangecheck"},
    {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2.0] /BitsPerSample 8 "
     "/DataSource <00FF> >>",
     "typecheck"},
    {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>", "typecheck"},
    {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 "
     "/DataSource [0 255] >>",
     "typecheck"},
    {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 "
     "/DataSource <00FF> /Order 2 >>",
     "rangecheck"},
    {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 "
     "/DataSource <00FF> /Decode [0 1 0 1] >>",
     "rangecheck"},
    {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 "
     "/DataSource <00FF> /Encode [0] >>",
     "rangecheck"},
    // The samples the Size array asks for must all be in the string.
    {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 "
     "/DataSource <00> >>",
     "rangecheck"},
    {"<< /FunctionType 0 /Domain [0 1] /Range [0 1 0 1] /Size [2] /BitsPerSample 12 "
     "/DataSource <000000000000FF> >>",
     "none"},
    {"<< /FunctionType 0 /Domain [0 1] /Range [0 1 0 1] /Size [2] /BitsPerSample 12 "
     "/DataSource <0000000000FF> >>",
     "none"},
    {"<< /FunctionType 0 /Domain [0 1] /Range [0 1 0 1] /Size [2] /BitsPerSample 12 "
     "/DataSource <0000000000> >>",
     "rangecheck"},
    {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [0] /BitsPerSample 8 "
     "/DataSource <00FF> >>",
     "rangecheck"},
    {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [-2] /BitsPerSample 8 "
     "/DataSource <00FF> >>",
     "rangecheck"},
    // A product of sizes far beyond 64 bits.
    {"<< /FunctionType 0 /Domain [0 1 0 1 0 1] /Range [0 1] /BitsPerSample 32 "
     "/Size [2147483647 2147483647 2147483647] /DataSource <00FF> >>",
     "rangecheck"},
    {"<< /FunctionType 0 /Domain [0 1 0 1 0 1] /Range [0 1] /BitsPerSample 32 "
     "/Size [2147483647 2147483647 2147483647] /DataSource <00FF> 0 () /SubFileDecode "
     "filter >>",
     "limitcheck"},
    {"<< /FunctionType 0 /Domain [0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 "
     "0 1 0 1 0 1] /Range [0 1] /Size [1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1] /BitsPerSample 8 "
     "/DataSource <00> >>",
     "limitcheck"},
};

// The check is not fatal, so one run reports all the rows that differ.
TEST_F(FunctionTest, RefusesBadDictionaries) {
    for (const ErrorCase &c : kErrorCases) {
        PSFunction function;
        EXPECT_EQ(Parse(c.dict, &function), c.error) << c.dict;
    }
}

// In the last text the stack holds the dictionary twice, then /Functions and the mark, so "3
// index" fetches the dictionary itself. The put uses up one copy and leaves the single operand
// that Parse requires.
TEST_F(FunctionTest, StitchingChecksItsSubfunctionsAndItsDepth) {
    PSFunction function;
    // The first subfunction has one output and the second has two, which cannot form one stitched
    // result.
    EXPECT_EQ(Parse("<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] "
                    "/Functions [ << /FunctionType 2 /Domain [0 1] /N 1 >> "
                    "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0] /C1 [1 1] >> ] >>",
                    &function),
              "rangecheck");
    // Many faults give rangecheck, so the log message proves that the mismatch of the outputs was
    // the cause.
    EXPECT_NE(log.all().find("Inconsistent stitch subfunctions"), std::string::npos);
    // Each level wraps the one before: eight levels of stitching parse, nine do not.
    std::string nested = kRamp;
    // The bound comes from the parser's own constant, and the loop goes one level past it to see
    // both sides of the limit.
    for (int depth = 1; depth <= kFunctionMaxNesting + 1; ++depth) {
        // One subfunction with empty Bounds and a single Encode pair is valid at each level, which
        // leaves depth as the only reason for a refusal.
        nested = "<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] /Functions [" + nested +
                 "] >>";
        EXPECT_EQ(Parse(nested, &function), depth <= kFunctionMaxNesting ? "none" : "limitcheck")
            << depth;
    }
    // A dictionary that holds itself as its subfunction ends at the depth limit.
    EXPECT_EQ(Parse("<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] >> dup "
                    "/Functions [ 3 index ] put",
                    &function),
              "limitcheck");
}

} // namespace
