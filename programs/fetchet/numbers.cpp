#include "programs/fetchet/numbers.h"

#include <climits>

namespace fetchet {

long long parse_decimal(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        int digit = text[at] - '0';
        value = value > (kMaxDecimal - digit) / 10 ? kMaxDecimal : value * 10 + digit;
    }
    return negative ? -value : value;
}

int parse_int(std::string_view text) {
    long long value = parse_decimal(text);
    return int(value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : value);
}

} // namespace fetchet
