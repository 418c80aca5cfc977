// Names as PostScript text.
#include "fontformats/name_text.h"

#include <cstdio>
#include <cstring>

namespace {

bool Regular(unsigned char c) {
    // The range test comes first because strchr would match a zero byte at the list's terminator.
    return c > ' ' && c < 0x7F && !strchr("()<>[]{}/%", c);
}

} // namespace

std::string PostScriptName(std::string_view name) {
    // The cut counts raw bytes, before escapes lengthen the text.
    name = name.substr(0, kPostScriptNameLimit);
    // An empty name takes the string form, "() cvn".
    bool regular = !name.empty();
    for (unsigned char c : name)
        regular = regular && Regular(c);
    if (regular) return "/" + std::string(name);
    std::string text = "(";
    for (unsigned char c : name) {
        if (c < ' ' || c >= 0x7F) {
            char octal[8];
            // Always three digits, so a digit that follows stays separate: byte 10 before "7"
            // gives \0127.
            snprintf(octal, sizeof octal, "\\%03o", c);
            text += octal;
        } else {
            if (c == '(' || c == ')' || c == '\\') text += '\\';
            text += char(c);
        }
    }
    return text + ") cvn";
}

std::string PostScriptStringText(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}
