// Text output operators: print, =, ==, stack and pstack go to the wrapped log line.
#include "kernel/exec_internal.h"

#include <cstring>

// Sends operands to the log line as text and pops them only after the write, since the text is
// read through the operand. Strings go by their stored length, while OpWriteText takes the
// zero-terminated text that PS_objtext makes of an object.
PSNameId OpPrint(int) {
    if (PSNameId error = ps::need(1)) return error;
    const PSObject &string = ps::operand(0);
    if (PS_type(string) != kStringType) return PSErr.typecheck;
    LogLine_Write(string.value.string, string.length);
    ps::pop(1);
    return 0;
}

PSNameId OpWriteText(int) {
    if (PSNameId error = ps::need(1)) return error;
    const char *text = PS_objtext(&ps::operand(0));
    LogLine_Write(text, strlen(text));
    ps::pop(1);
    return 0;
}

PSNameId OpStack(int) {
    PS_dumpostack();
    return 0;
}

PSNameId OpPrompt(int) {
    return 0;
}

PSNameId OpEcho(int) {
    if (PSNameId error = ps::need(1)) return error;
    ps::pop(1);
    return 0;
}
