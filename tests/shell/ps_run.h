// Runs PostScript for the windowed shell tests and reads what it left.
#pragma once

#include "kernel/kernel.h"

#include <string>

// The operands a text leaves, as their texts joined by blanks (the stack is cleared).
inline std::string PS(const std::string &text) {
    PS_clearstack();
    (void)PS_runstring(text.c_str());
    std::string out;
    for (int32_t i = 0; i < PSOcount; ++i)
        out += (i ? " " : "") + std::string(PS_objtext(&PSOstack[i]));
    PS_clearstack();
    return out;
}

// The error name a text raises (the operands it leaves are dropped).
inline std::string Error(const std::string &text) {
    std::string stack = PS("{ " + text + " } stopped { $error /errorname get } { /none } ifelse");
    size_t blank = stack.rfind(' ');
    return blank == std::string::npos ? stack : stack.substr(blank + 1);
}

// A PostScript string literal of bytes, in hexadecimal.
inline std::string Hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "<";
    for (unsigned char c : bytes)
        out += digits[c >> 4], out += digits[c & 15];
    return out + ">";
}
