// The text form of an operand as == shows it, for the tools that print the operand stack.
#pragma once

#include "kernel/kernel.h"

#include <cstdio>
#include <string>

namespace tools {

// Picks the form by the operand's type and calls itself for array elements, so nested arrays and
// procedures are written out in full.
inline std::string operand_text(const PSObject &o) {
    char text[64];
    switch (PS_type(o)) {
    case kIntegerType:
        return std::to_string(o.value.integer);
    case kRealType:
        snprintf(text, sizeof text, "%g", double(o.value.real));
        return text;
    case kBooleanType:
        return o.value.boolean ? "true" : "false";
    case kNameType:
        // The slash marks a literal name: /add when literal, add when executable.
        return std::string(PS_isexecutable(o) ? "" : "/") + PS_nametext(o.value.name);
    case kStringType:
        // The length comes from the object, so zero bytes inside the string are kept.
        return "(" + std::string(reinterpret_cast<const char *>(o.value.string), o.length) + ")";
    case kMarkType:
        return "-mark-";
    case kNullType:
        return "null";
    case kArrayType: {
        std::string shown = PS_isexecutable(o) ? "{" : "[";
        // A blank precedes each element but the first: [1 2 3], and [] when empty.
        for (int32_t i = 0; i < o.length; ++i)
            shown += (i ? " " : "") + operand_text(o.value.array[i]);
        return shown + (PS_isexecutable(o) ? "}" : "]");
    }
    default:
        return "-" + std::string(PS_nametext(PS_typenameid(PS_type(o)))) + "-";
    }
}

} // namespace tools
