// Shared pieces of the kernel module's dispatch and its operators, which are split by concern
// over kernel_module*.cpp.
#pragma once

#include "kernel/exec_internal.h"
#include "kernel/operands.h"

#include <string>

bool PS_istext(const PSObject &object); // a string or a unistring
// The bytes of a string operand as a C text (cut at a zero byte, as the C call would read it).
std::string PS_objectstring(const PSObject &string);
// Copies text into a buffer operand, cutting the operand to what was written (at most its
// length; cut false gives rangecheck when the text does not fit).
[[nodiscard]] PSNameId PS_filltext(PSObject *buffer, const std::string &text, bool cut);

// The resource category's implementation dictionary, or null (after a warning).
PSDict *PS_findcategory(PSNameId category);

// The resource operators (defineresource ... resourceforall) by the code, in the manner above.
[[nodiscard]] PSNameId PS_resourceoperator(int code, ps::OperatorCall &c);
