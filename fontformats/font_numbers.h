// Numbers of font files as the readers and writers take them.
#pragma once

#include <cmath>
#include <cstdint>

// A number of a font file as an integer, truncated; values beyond int32 are clamped and NaN
// is 0, so damaged data cannot overflow the conversion.
inline int32_t TruncToInt(double value) {
    if (value > -2147483649.0 && value < 2147483648.0) return int32_t(value); // NaN is neither
    if (!(value == value)) return 0;
    return value > 0 ? INT32_MAX : INT32_MIN;
}
