// The console code page: a remembered number, as the terminal's encoding is not ours to
// change.
#pragma once

namespace platform {

inline constexpr int kUtf8CodePage = 65001; // the initial code page
inline constexpr int kMaxCodePage = 65535;

// Sets the input and output code page; a number outside 1 to kMaxCodePage is refused and
// changes nothing. Returns false when refused.
bool set_console_code_page(int code_page);
int console_code_page();

} // namespace platform
