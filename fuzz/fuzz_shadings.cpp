// Function and shading dictionaries built from arbitrary bytes: the first byte chooses a
// function or a shading, the next ones the type, the keys and their values (numbers, number
// arrays, strings and files of data, colour spaces, nested function dictionaries). A function
// that parses is evaluated at inputs taken from the bytes, and every output must be finite; a
// shading that parses has its colours evaluated, its mesh data read to the end and is painted
// (pieces built and filled with no device). The remaining bytes give a tiling pattern whose
// box and steps fill a rectangle. With FUZZ_WRITER_OUTPUT (the file name of a document) each
// input draws on a page of the PDFWrite device, which is offered the shading first.
#include "fuzz_interpreter.h"
#include "graphics/graphics.h"
#include "kernel/operands.h"
#ifdef FUZZ_WRITER_OUTPUT
#include "fuzz_writer_page.h"
#endif

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kReuse = 256; // inputs run in one interpreter, each between save and restore
constexpr int kMaxNesting = 10;
constexpr const char *kKeys[] = {
    "FunctionType", "Domain", "Range",         "N",    "C0",         "C1",   "Functions", "Bounds",
    "Encode",       "Decode", "BitsPerSample", "Size", "DataSource", "Order"};

constexpr const char *kShadingKeys[] = {
    "Background",    "BBox",       "Function",          "Domain",           "Matrix",      "Coords",
    "Extend",        "DataSource", "BitsPerCoordinate", "BitsPerComponent", "BitsPerFlag", "Decode",
    "VerticesPerRow"};

struct Bytes {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    int next() { return at < size ? data[at++] : 0; }
    bool done() const { return at >= size; }
};

std::string Number(Bytes &in) {
    int b = in.next();
    char text[32];
    if (b & 1)
        snprintf(text, sizeof text, "%d", (b >> 1) - 16);
    else
        snprintf(text, sizeof text, "%g", (b >> 1) / 16.0 - 2);
    return text;
}

std::string Hex(Bytes &in, int n) {
    std::string text = "<";
    char digits[4];
    for (int i = 0; i < n && !in.done(); ++i) {
        snprintf(digits, sizeof digits, "%02X", in.next());
        text += digits;
    }
    return text + ">";
}

std::string Dict(Bytes &in, int depth);

std::string Value(Bytes &in, int depth) {
    int kind = in.next() % 11;
    switch (kind) {
    case 0:
        return Number(in);
    case 1: {
        std::string text = "[";
        for (int n = in.next() % 8; n > 0; --n)
            text += " " + Number(in);
        return text + " ]";
    }
    case 2:
        return Hex(in, in.next() % 32);
    case 3:
        return Hex(in, in.next() % 32) + " 0 () /SubFileDecode filter";
    case 4:
        if (depth < kMaxNesting) return Dict(in, depth + 1);
        return "1";
    case 5: {
        std::string text = "[";
        for (int n = in.next() % 4; n > 0 && depth < kMaxNesting; --n)
            text += " " + Dict(in, depth + 1);
        return text + " ]";
    }
    case 6: {
        int bits[] = {1, 2, 4, 8, 12, 16, 24, 32, 0, 3, 33, -1};
        return std::to_string(bits[in.next() % 12]);
    }
    case 7:
        return std::to_string(int32_t(uint32_t(in.next()) << 24 | uint32_t(in.next()) << 16 |
                                      uint32_t(in.next()) << 8 | uint32_t(in.next())));
    case 8: {
        static const char *const kSpaces[] = {"/DeviceGray", "/DeviceRGB", "[/DeviceCMYK]",
                                              "/Pattern", "[]"};
        return kSpaces[in.next() % 5];
    }
    case 9: {
        static const char *const kExtends[] = {"[true false]", "[false true]", "[true]",
                                               "[1 true]"};
        return kExtends[in.next() % 4];
    }
    default:
        return "/a";
    }
}

std::string Dict(Bytes &in, int depth) {
    static const char *const kTypes[] = {"0", "2", "3", "4", "2.0"};
    std::string text = "<< /FunctionType ";
    text += kTypes[in.next() % 5];
    for (int n = in.next() % 10; n > 0 && !in.done(); --n) {
        text += " /";
        text += kKeys[in.next() % (sizeof kKeys / sizeof *kKeys)];
        text += " " + Value(in, depth);
    }
    return text + " >>";
}

std::string Shading(Bytes &in) {
    std::string text = "<< /ShadingType " + std::to_string(in.next() % 9);
    text += " /ColorSpace " + Value(in, 0);
    for (int n = in.next() % 12; n > 0 && !in.done(); --n) {
        text += " /";
        text += kShadingKeys[in.next() % (sizeof kShadingKeys / sizeof *kShadingKeys)];
        text += " " + Value(in, 0);
    }
    return text + " >>";
}

void Check(const float *values, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(values[i])) __builtin_trap();
}

float NextFloat(Bytes &in) {
    uint32_t bits = uint32_t(in.next()) << 24 | uint32_t(in.next()) << 16 |
                    uint32_t(in.next()) << 8 | uint32_t(in.next());
    float value;
    memcpy(&value, &bits, sizeof bits);
    return value;
}

void RunFunction(Bytes &in, PSDict *dict) {
    PSFunction function;
    if (Parse_Function(dict, &function) != 0) return;
    float inputs[kFunctionMaxInputs] = {};
    float outputs[kFunctionMaxOutputs] = {};
    for (int probe = 0; probe < 4; ++probe) {
        for (int32_t i = 0; i < function.Inputs && i < kFunctionMaxInputs; ++i)
            inputs[i] = NextFloat(in);
        Function_Eval(&function, inputs, outputs);
        Check(outputs, function.Outputs);
    }
}

void RunShading(Bytes &in, PSDict *dict) {
    PSShading shading;
    if (Parse_Shading(dict, &shading) != 0) return;
    int components = shading.Space.Components[0];
    float color[kShadingMaxComponents];
    if (shading.ShadingType <= 3) {
        for (int probe = 0; probe < 4; ++probe) {
            float inputs[2] = {NextFloat(in), NextFloat(in)};
            Shading_FunctionColor(&shading, inputs, color);
            if (shading.FunctionCount) Check(color, components);
        }
        return;
    }
    Shading_ResetReader(&shading);
    if (shading.ShadingType <= 5) {
        MeshVertex vertex;
        int flag;
        while (Shading_ReadVertex(&shading, &flag, &vertex) != kMeshEnd) {
        }
        return;
    }
    MeshPatch patch = {};
    bool first = true;
    while (Shading_ReadPatch(&shading, first, &patch) != kMeshEnd)
        first = false;
}

void PaintShading(PSDict *dict) {
    PSShading shading;
    if (Parse_Shading(dict, &shading) != 0) return;
    // A coarse smoothness keeps the pieces of one input to a few thousand.
    if (PS_runstring("gsave 0.2 setsmoothness")) return;
    GC.Space = shading.Space;
    if (!(GC.Dev && GC.Dev->Shading && GC.Dev->Shading(&shading))) Paint_Shadding(&shading);
    if (PS_runstring("grestore")) abort(); // the gsave above stands
}

std::string TilingFill(Bytes &in) {
    std::string box = Number(in) + " " + Number(in) + " " + Number(in) + " " + Number(in);
    return "{ << /PatternType 1 /PaintType " + std::to_string(1 + in.next() % 2) +
           " /TilingType 1 /BBox [" + box + "] /XStep " + Number(in) + " /YStep " + Number(in) +
           " /PaintProc { pop 0 0 1 1 rectfill } >> [" + Number(in) + " 0 0 " + Number(in) +
           " 0 0] makepattern /DeviceGray setcolorspace 0.5 exch setpattern 0 0 50 50 rectfill }"
           " stopped pop";
}

std::filesystem::path Folder;

// One input: a function or a shading, then a tiling fill, on the target's page.
void Input(const uint8_t *data, size_t size) {
#ifdef FUZZ_WRITER_OUTPUT
    fuzz::WriterPage page(Folder);
#endif
    Bytes in{data, size};
    bool shading = in.next() & 1;
    std::string text = shading ? Shading(in) : Dict(in, 0);
    PS_clearstack();
    (void)PS_runstring(text.c_str()); // a bad input raises an error and leaves no dictionary
    if (ps::operand_count() == 1 && PS_type(ps::operand(0)) == kDictType) {
        PSDict *dict = ps::operand(0).value.dict;
        if (shading) {
            RunShading(in, dict);
            PaintShading(dict);
        } else {
            RunFunction(in, dict);
        }
    }
    PS_clearstack();
    (void)PS_runstring(TilingFill(in).c_str()); // stopped catches the input's errors
    PS_clearstack();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    return fuzz::Start(argv, "fuzz-shadings", &Folder) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
#ifdef FUZZ_WRITER_OUTPUT
    if (!fuzz::Interpreter(kReuse, fuzz::WriterModules())) return 0;
#else
    if (!fuzz::Interpreter(kReuse)) return 0;
#endif
    int level = PS_save();
    Input(data, size);
    if (level >= 0) (void)PS_restore(level, 1); // the input's objects may be held; a refusal logs
    fuzz::EndRun();
    return 0;
}
