// Helpers shared by the font readers and writers.
#pragma once

#include <cmath>
#include <cstdint>

// A number of a font file as an integer, truncated; values beyond int32 are clamped and NaN
// is 0, so damaged data cannot overflow the conversion.
inline int32_t TruncToInt(double value) {
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return int32_t(value);
}
