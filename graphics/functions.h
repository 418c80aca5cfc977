// Function dictionaries (types 0 sampled, 2 exponential, 3 stitching).
#pragma once

#include "kernel/objects.h"

#include <cstdint>

inline constexpr int kFunctionMaxInputs = 16;  // sampled functions' evaluation buffers
inline constexpr int kFunctionMaxOutputs = 16; // every function type
inline constexpr int kFunctionMaxNesting = 8;  // stitching functions inside stitching functions

// A parsed function. Number arrays point at the dictionary's own objects (integers or reals);
// stitching subfunctions are an array in the current VM.
struct PSFunction {
    PSDict *Dict;
    int32_t FunctionType;
    int32_t Inputs;         // m: half the length of Domain
    const PSObject *Domain; // 2m
    int32_t Outputs;        // n
    const PSObject *Range;  // 2n, or null
    struct SampledWords {
        int16_t Order;
        int16_t BitsPerSample;
        const unsigned char *Samples;
        int64_t SampleLength;   // bytes
        const PSObject *Encode; // 2m, or null: [0 Size-1] per input
        const PSObject *Decode; // 2n (Range without Decode)
        const PSObject *Size;   // m integers, each at least 1
    };
    struct ExponentialWords {
        const PSObject *C0, *C1; // n each
        float N;
    };
    struct StitchingWords {
        int32_t k;
        PSFunction *Functions;  // k
        const PSObject *Bounds; // k - 1
        const PSObject *Encode; // 2k
    };
    union {
        SampledWords Sampled;
        ExponentialWords Exponential;
        StitchingWords Stitching;
    };
};

// Fills function from the dictionary: 0, or the error name (undefined, typecheck, rangecheck,
// limitcheck beyond the limits above, VMerror, ioerror).
PSNameId Parse_Function(PSDict *dict, PSFunction *function);
// Writes function->Outputs values (always finite) from function->Inputs inputs.
void Function_Eval(const PSFunction *function, const float *in, float *out);
