// Decimal numbers in command lines, update replies and the package index.
#pragma once

#include <string_view>

namespace fetchet {

// The number at the start of text after blanks, with an optional sign, as atoll reads it but
// held to plus or minus kMaxDecimal; 0 when there are no digits.
inline constexpr long long kMaxDecimal = 999'999'999'999'999'999;
long long parse_decimal(std::string_view text);

// The same held to the range of int.
int parse_int(std::string_view text);

} // namespace fetchet
