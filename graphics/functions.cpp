// Function dictionaries: parsing into PSFunction records and evaluation.
#include "graphics/functions.h"
#include "graphics/functions_internal.h"
#include "graphics/psgraph_state.h"
#include "kernel/kernel.h"

#include <cmath>
#include <cstring>

namespace {

// The stitching nesting of the dictionary being parsed.
constexpr int &Nesting = PSGraph.colors.functionNesting;

// Turns function dictionaries into PSFunction records and evaluates those records. Parse_Function
// starts the nesting count and enters ParseDepth, which reads FunctionType and Domain and hands
// over to the parser for that type; stitching comes back to ParseDepth for each subfunction.
// Parsers return 0 or an error name. Records mostly point into the dictionary's own arrays, so
// these must outlive the record and stay unchanged. Function_Eval reports no errors and leans on
// the checks made while parsing, so it must be given only records that parsed successfully.
PSNameId ParseDepth(PSDict *dict, PSFunction *function);

// An optional array of exactly count numbers: null when absent.
PSNameId OptionalArray(PSDict *dict, const char *key, int32_t count, const PSObject **elements) {
    *elements = nullptr;
    int32_t length = 0;
    PSNameId error = Dict_NumberArray(dict, key, elements, &length);
    // A missing key counts as success and leaves elements null, which the callers take as the sign
    // to use a default.
    if (error == PSErr.undefined) return 0;
    if (error) return error;
    return length == count ? 0 : PSErr.rangecheck;
}

// Outputs has to be set before this runs, because Range must hold one pair of limits for each
// output.
PSNameId RangeOf(PSDict *dict, PSFunction *function) {
    return OptionalArray(dict, "Range", 2 * function->Outputs, &function->Range);
}

// The length of C0 decides the number of outputs, and C1 and Range are then held to it.
PSNameId ParseExponential(PSDict *dict, PSFunction *function) {
    PSFunction::ExponentialWords &words = function->Exponential;
    const PSObject *n = Dict_Value(dict, "N");
    if (!n) return PSErr.undefined;
    if (!Object_Number(*n, &words.N)) return PSErr.typecheck;
    // These are static because the record keeps pointers to them after the call returns.
    static const PSObject zero = PS_makeint(0), one = PS_makeint(1);
    int32_t outputs = 1;
    words.C0 = &zero;
    PSNameId error = Dict_NumberArray(dict, "C0", &words.C0, &outputs);
    if (error && error != PSErr.undefined) return error;
    if (error) words.C0 = &zero, outputs = 1;
    if (outputs > kFunctionMaxOutputs) return PSErr.limitcheck;
    function->Outputs = outputs;
    error = OptionalArray(dict, "C1", outputs, &words.C1);
    if (error) return error;
    if (!words.C1) {
        // The default for C1 is the single number 1, so it can't complete a C0 of several numbers:
        // [0 0 0] without C1 is a rangecheck.
        if (outputs != 1) return PSErr.rangecheck;
        words.C1 = &one;
    }
    return RangeOf(dict, function);
}

// Checks the length but not the elements; evaluation reads them with Object_Float, where anything
// but a number counts as 0.
PSNameId ArrayOfLength(PSDict *dict, const char *key, int32_t count, const PSObject **elements) {
    const PSObject *value = Dict_Value(dict, key);
    if (!value) return PSErr.undefined;
    if (!PS_isarray(*value)) return PSErr.typecheck;
    if (value->length != count) return PSErr.rangecheck;
    *elements = value->value.array;
    return 0;
}

PSNameId ParseStitching(PSDict *dict, PSFunction *function) {
    PSFunction::StitchingWords &words = function->Stitching;
    const PSObject *functions = Dict_Value(dict, "Functions");
    if (!functions) return PSErr.undefined;
    if (!PS_isarray(*functions)) return PSErr.typecheck;
    // Bounds the recursion, also for a dictionary that contains itself among its Functions.
    if (Nesting >= kFunctionMaxNesting) return PSErr.limitcheck;
    int32_t k = functions->length;
    words.k = k;
    words.Functions = nullptr;
    if (k > 0) {
        words.Functions = static_cast<PSFunction *>(PS_alloc(sizeof(PSFunction), uint32_t(k)));
        if (!words.Functions) return PSErr.VMerror;
        memset(static_cast<void *>(words.Functions), 0, sizeof(PSFunction) * size_t(k));
    }
    for (int32_t i = 0; i < k; ++i) {
        const PSObject &sub = functions->value.array[i];
        if (PS_type(sub) != kDictType) return PSErr.typecheck;
        // The count drops again before the error is looked at, so failing and succeeding
        // subfunctions both leave it balanced.
        ++Nesting;
        PSNameId error = ParseDepth(sub.value.dict, &words.Functions[i]);
        --Nesting;
        if (error) return error;
        // All subfunctions write to the same output buffer, and the function has a single Outputs
        // count, so they must agree with the first.
        if (i > 0 && words.Functions[i].Outputs != words.Functions[0].Outputs) {
            LogMessage("ERROR: ", "Inconsistent stitch subfunctions");
            return PSErr.rangecheck;
        }
    }
    function->Outputs = k > 0 ? words.Functions[0].Outputs : 0;
    // With k functions there are k - 1 inner bounds and k pairs in Encode. For k = 0 the wanted
    // length is -1, which no array has, so an empty Functions array is refused here.
    if (PSNameId error = ArrayOfLength(dict, "Bounds", k - 1, &words.Bounds)) return error;
    if (PSNameId error = ArrayOfLength(dict, "Encode", 2 * k, &words.Encode)) return error;
    return RangeOf(dict, function);
}

bool IsBitsPerSample(int32_t bits) {
    static const int32_t kAllowed[] = {1, 2, 4, 8, 12, 16, 24, 32};
    for (int32_t allowed : kAllowed)
        if (bits == allowed) return true;
    return false;
}

// The sample bytes of a file DataSource: read from its start into cleared VM; the rest of the
// file is read and dropped.
PSNameId ReadSampleFile(const PSObject &file, int64_t bytes, PSFunction::SampledWords *words) {
    int32_t slot = file.value.slot;
    if (!PS_fileslot(&file)) return PSErr.ioerror;
    if (PS_fileposition(slot) != 0)
        (void)PS_setfileposition(slot, 0); // a stream that can't go back is read on
    unsigned char *samples = static_cast<unsigned char *>(PS_alloc(1, uint32_t(bytes)));
    if (!samples) return PSErr.VMerror;
    // Clearing first makes the samples missing from a short file read as 0.
    memset(samples, 0, size_t(bytes));
    PS_readbytes(slot, samples, size_t(bytes));
    unsigned char rest[256];
    while (PS_readbytes(slot, rest, sizeof rest) > 0) {
    }
    words->Samples = samples;
    words->SampleLength = bytes;
    return 0;
}

// Range is required for this type because it alone gives the number of outputs.
PSNameId ParseSampled(PSDict *dict, PSFunction *function) {
    PSFunction::SampledWords &words = function->Sampled;
    int32_t range = 0;
    if (PSNameId error = Dict_NumberArray(dict, "Range", &function->Range, &range)) return error;
    if (range % 2) return PSErr.rangecheck;
    function->Outputs = range / 2;
    // EvalSampled keeps its work in arrays of these fixed sizes, so larger counts must not get
    // past this point.
    if (function->Inputs > kFunctionMaxInputs || function->Outputs > kFunctionMaxOutputs)
        return PSErr.limitcheck;
    const PSObject *bits = Dict_Value(dict, "BitsPerSample");
    if (!bits) return PSErr.undefined;
    if (PS_type(*bits) != kIntegerType) return PSErr.typecheck;
    if (!IsBitsPerSample(bits->value.integer)) return PSErr.rangecheck;
    words.BitsPerSample = int16_t(bits->value.integer);
    const PSObject *size = Dict_Value(dict, "Size");
    if (!size || !PS_isarray(*size)) return PSErr.typecheck;
    if (size->length != function->Inputs) return PSErr.rangecheck;
    words.Size = size->value.array;
    // Bits the samples take, saturated well above anything a string or VM can hold.
    constexpr int64_t kSaturated = int64_t(1) << 48;
    int64_t sample_bits = int64_t(words.BitsPerSample) * function->Outputs;
    for (int32_t i = 0; i < function->Inputs; ++i) {
        if (PS_type(words.Size[i]) != kIntegerType) return PSErr.typecheck;
        int32_t n = words.Size[i].value.integer;
        if (n < 1) return PSErr.rangecheck;
        // Multiplies up the size of the whole grid: 8 bits, 3 outputs and Size [4 5] give 24, then
        // 96, then 480 bits, or 60 bytes. Comparing with the limit divided by n catches an
        // overflow before the multiplication; a saturated total then fails the length checks
        // below.
        sample_bits = sample_bits > kSaturated / n ? kSaturated : sample_bits * n;
    }
    // The samples run on without padding, so only the total is rounded up: 9 bits take 2 bytes.
    int64_t bytes = (sample_bits + 7) / 8;
    const PSObject *source = Dict_Value(dict, "DataSource");
    if (!source) return PSErr.typecheck;
    if (PS_type(*source) == kStringType) {
        // A string longer than needed is accepted, and its extra bytes are not read.
        if (bytes > source->length) return PSErr.rangecheck;
        words.Samples = source->value.string;
        words.SampleLength = source->length;
    } else if (PS_type(*source) == kFileType) {
        // This limit comes before ReadSampleFile, which narrows the byte count to 32 bits for the
        // allocation.
        if (bytes > PS_vmmax()) return PSErr.limitcheck;
        if (PSNameId error = ReadSampleFile(*source, bytes, &words)) return error;
    } else {
        return PSErr.typecheck;
    }
    words.Order = 1;
    if (const PSObject *order = Dict_Value(dict, "Order")) {
        if (PS_type(*order) != kIntegerType) return PSErr.typecheck;
        if (order->value.integer != 1 && order->value.integer != 3) return PSErr.rangecheck;
        words.Order = int16_t(order->value.integer);
    }
    if (PSNameId error = OptionalArray(dict, "Decode", range, &words.Decode)) return error;
    // Without Decode the samples spread over Range itself. A missing Encode stays null and is
    // handled in EvalSampled.
    if (!words.Decode) words.Decode = function->Range;
    return OptionalArray(dict, "Encode", 2 * function->Inputs, &words.Encode);
}

PSNameId ParseDepth(PSDict *dict, PSFunction *function) {
    // Clearing the record makes its optional arrays null until a parser finds them.
    memset(static_cast<void *>(function), 0, sizeof *function);
    function->Dict = dict;
    const PSObject *type = Dict_Value(dict, "FunctionType");
    if (!type) return PSErr.undefined;
    if (PS_type(*type) != kIntegerType) return PSErr.typecheck;
    function->FunctionType = type->value.integer;
    int32_t domain = 0;
    if (PSNameId error = Dict_NumberArray(dict, "Domain", &function->Domain, &domain)) return error;
    // An empty Domain leaves nothing to evaluate.
    if (domain % 2 || domain == 0) return PSErr.rangecheck;
    function->Inputs = domain / 2;
    switch (function->FunctionType) {
    case 0:
        return ParseSampled(dict, function);
    case 2:
        return ParseExponential(dict, function);
    case 3:
        return ParseStitching(dict, function);
    default:
        return PSErr.rangecheck;
    }
}

// x clamped to [lo, hi]; NaN becomes lo.
float Clamp(float x, float lo, float hi) {
    // Written as a negation because comparisons with NaN are false, which sends NaN to lo as well.
    if (!(x >= lo)) return lo;
    return x > hi ? hi : x;
}

float Finite(float x) {
    return std::isfinite(x) ? x : 0.0f;
}

// Output j clamped to Range when there is one.
void ClampToRange(const PSFunction *function, float *out) {
    // Non-finite values become 0 before the limits apply, so with Range [2 5] an infinite output
    // ends as 2.
    for (int32_t j = 0; j < function->Outputs; ++j) {
        out[j] = Finite(out[j]);
        if (function->Range)
            out[j] = Clamp(out[j], Object_Float(function->Range[2 * j]),
                           Object_Float(function->Range[2 * j + 1]));
    }
}

// x mapped linearly from [a0, a1] onto [b0, b1]; b0 for an empty source interval.
float Interpolate(float x, float a0, float a1, float b0, float b1) {
    if (a1 == a0) return b0;
    return Finite(b0 + (x - a0) * (b1 - b0) / (a1 - a0));
}

// The sample of bits bits (1 to 32) at the bit offset, most significant bit first.
uint32_t SampleAt(const unsigned char *bytes, int64_t offset, int bits) {
    uint64_t value = 0;
    // Gathers the bytes the sample touches, then shifts off the bits after it. For 12 bits at
    // offset 0 these are bytes 0 and 1, with 4 unused bits; at offset 12 they are bytes 1 and 2
    // with none unused, and the mask removes the 4 high bits of the sample before.
    int64_t first = offset / 8, last = (offset + bits - 1) / 8;
    for (int64_t i = first; i <= last; ++i)
        value = value << 8 | bytes[i];
    int unused = int((last + 1) * 8 - (offset + bits));
    value >>= unused;
    return uint32_t(bits == 32 ? value : value & ((uint64_t(1) << bits) - 1));
}

// Interpolates linearly in every input between the grid samples around the point. The first loop
// finds the cell and the fraction within it for each input, the second loop blends the corners,
// and the last one decodes the sums.
void EvalSampled(const PSFunction *function, const float *in, float *out) {
    const PSFunction::SampledWords &words = function->Sampled;
    int32_t m = function->Inputs, n = function->Outputs;
    int64_t cell[kFunctionMaxInputs], stride[kFunctionMaxInputs];
    float fraction[kFunctionMaxInputs];
    int active[kFunctionMaxInputs];
    int nactive = 0;
    int64_t step = n;
    for (int32_t i = 0; i < m; ++i) {
        int32_t size = words.Size[i].value.integer;
        float d0 = Object_Float(function->Domain[2 * i]);
        float d1 = Object_Float(function->Domain[2 * i + 1]);
        float x = Clamp(in[i], d0, d1);
        float e0 = words.Encode ? Object_Float(words.Encode[2 * i]) : 0.0f;
        float e1 = words.Encode ? Object_Float(words.Encode[2 * i + 1]) : float(size - 1);
        float e = Clamp(Interpolate(x, d0, d1, e0, e1), 0.0f, float(size - 1));
        cell[i] = int64_t(e);
        // At the top of the grid the cell is the last sample and the fraction is 0. The cap also
        // covers sizes so large that float(size - 1) rounds up.
        if (cell[i] >= size - 1) cell[i] = size - 1;
        fraction[i] = e - float(cell[i]);
        // The first input varies fastest and outputs lie side by side. With 3 outputs and Size [4
        // 5] the strides are 3 and 12, so cell 2, 1 starts at sample 18.
        stride[i] = step;
        step *= size;
        // Inputs that fall exactly on a sample need no upper neighbour. Leaving them out saves
        // corners and keeps the reads inside the grid, since an input on its last sample has
        // fraction 0.
        if (fraction[i] > 0) active[nactive++] = i;
    }
    int64_t base = 0;
    for (int32_t i = 0; i < m; ++i)
        base += cell[i] * stride[i];
    double sum[kFunctionMaxOutputs] = {};
    // Each bit of corner picks the lower or upper sample of one active input. With fractions 0.25
    // and 0.5, corner 0 weighs 0.75 x 0.5 = 0.375 and corner 3 weighs 0.25 x 0.5 = 0.125; the four
    // weights add up to 1.
    for (uint32_t corner = 0; corner < (1u << nactive); ++corner) {
        double weight = 1.0;
        int64_t index = base;
        for (int a = 0; a < nactive; ++a) {
            int i = active[a];
            bool upper = corner >> a & 1;
            weight *= upper ? fraction[i] : 1.0 - fraction[i];
            if (upper) index += stride[i];
        }
        for (int32_t j = 0; j < n; ++j)
            sum[j] += weight * SampleAt(words.Samples, (index + j) * words.BitsPerSample,
                                        words.BitsPerSample);
    }
    // The largest sample value maps to the upper end of Decode: with 8 bits and Decode [0 1], a
    // blended 127.5 gives 0.5.
    double top =
        words.BitsPerSample == 32 ? 4294967295.0 : double((uint64_t(1) << words.BitsPerSample) - 1);
    for (int32_t j = 0; j < n; ++j) {
        float lo = Object_Float(words.Decode[2 * j]), hi = Object_Float(words.Decode[2 * j + 1]);
        out[j] = float(lo + sum[j] * (double(hi) - lo) / top);
    }
    ClampToRange(function, out);
}

void EvalExponential(const PSFunction *function, const float *in, float *out) {
    const PSFunction::ExponentialWords &words = function->Exponential;
    float x = Clamp(in[0], Object_Float(function->Domain[0]), Object_Float(function->Domain[1]));
    // With N = 2, C0 = 0 and C1 = 1, an input of 0.5 gives 0.25. A power that isn't finite, such
    // as 0 raised to -1, becomes 0, so the output is C0.
    float power = Finite(std::pow(x, words.N));
    for (int32_t j = 0; j < function->Outputs; ++j) {
        float c0 = Object_Float(words.C0[j]), c1 = Object_Float(words.C1[j]);
        out[j] = c0 + power * (c1 - c0);
    }
    ClampToRange(function, out);
}

void EvalStitching(const PSFunction *function, const float *in, float *out) {
    const PSFunction::StitchingWords &words = function->Stitching;
    float d0 = Object_Float(function->Domain[0]), d1 = Object_Float(function->Domain[1]);
    float x = Clamp(in[0], d0, d1);
    int32_t i = 0;
    while (i < words.k - 1 && !(x <= Object_Float(words.Bounds[i])))
        ++i;
    // The outermost intervals have no bound on their outer side and end at Domain.
    float lo = i > 0 ? Object_Float(words.Bounds[i - 1]) : d0;
    float hi = i < words.k - 1 ? Object_Float(words.Bounds[i]) : d1;
    float e = Interpolate(x, lo, hi, Object_Float(words.Encode[2 * i]),
                          Object_Float(words.Encode[2 * i + 1]));
    const PSFunction *sub = &words.Functions[i];
    float inputs[kFunctionMaxInputs] = {e};
    // The subfunction clamps the input to its own Domain and writes straight into out; this
    // function's Range is applied on top of the subfunction's.
    Function_Eval(sub, inputs, out);
    ClampToRange(function, out);
}

} // namespace

const PSObject *Dict_Value(PSDict *dict, const char *key) {
    // PS_known gives the entry's index, or a negative number when the key is absent. The result
    // points into the dictionary's entry, not to a copy.
    int32_t at = PS_known(dict, PS_namekey(PS_nameid(key, kPSNameKeep)));
    return at < 0 ? nullptr : &dict->entries[at].value;
}

bool Object_Number(const PSObject &object, float *value) {
    if (PS_type(object) == kIntegerType) {
        *value = float(object.value.integer);
        return true;
    }
    if (PS_type(object) == kRealType) {
        *value = object.value.real;
        return true;
    }
    return false;
}

float Object_Float(const PSObject &object) {
    float value = 0;
    return Object_Number(object, &value) ? value : 0.0f;
}

// The outputs are written only after every element has proved to be a number, so on an error the
// caller's earlier values stand.
PSNameId NumberArrayOf(const PSObject &value, const PSObject **elements, int32_t *length) {
    if (!PS_isarray(value)) return PSErr.typecheck;
    float number;
    for (int32_t i = 0; i < value.length; ++i)
        if (!Object_Number(value.value.array[i], &number)) return PSErr.typecheck;
    *elements = value.value.array;
    *length = value.length;
    return 0;
}

PSNameId Dict_NumberArray(PSDict *dict, const char *key, const PSObject **elements,
                          int32_t *length) {
    const PSObject *value = Dict_Value(dict, key);
    if (!value) return PSErr.undefined;
    return NumberArrayOf(*value, elements, length);
}

PSNameId Parse_Function(PSDict *dict, PSFunction *function) {
    // The count is shared through PSGraph, so this is the entry for a whole function; subfunctions
    // go through ParseDepth, as a reset halfway would defeat the nesting limit.
    Nesting = 0;
    return ParseDepth(dict, function);
}

// The caller provides Inputs numbers in in and room for Outputs numbers in out. An unknown type is
// logged and leaves out as it was.
void Function_Eval(const PSFunction *function, const float *in, float *out) {
    switch (function->FunctionType) {
    case 0:
        EvalSampled(function, in, out);
        break;
    case 2:
        EvalExponential(function, in, out);
        break;
    case 3:
        EvalStitching(function, in, out);
        break;
    default: {
        char text[24];
        snprintf(text, sizeof text, "%d", int(function->FunctionType));
        LogMessage("ERROR Unknown function type ", text);
    }
    }
}
