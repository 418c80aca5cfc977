// printf formatting into a string, for messages and generated text in every layer.
#pragma once

#include <cstdarg>
#include <string>

namespace platform {

// The printf-formatted text, of any length.
std::string format_text(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string format_text_v(const char *format, va_list args) __attribute__((format(printf, 1, 0)));

} // namespace platform
