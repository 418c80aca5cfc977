// Text output operators: print, =, ==, stack and pstack go to the wrapped log line.
#include "kernel/exec_internal.h"

#include <cstring>

PSNameId PS_outputoperator(int code) {
    switch (code) {
    case kOpPrint: {
        if (PSNameId error = ps::need(1)) return error;
        const PSObject &string = ps::operand(0);
        if (PS_type(string) != kStringType) return PSErr.typecheck;
        LogLine_Write(string.value.string, string.length);
        ps::pop(1);
        return 0;
    }
    case kOpEqual:
    case kOpEqualEqual: {
        if (PSNameId error = ps::need(1)) return error;
        const char *text = PS_objtext(&ps::operand(0));
        LogLine_Write(text, strlen(text));
        ps::pop(1);
        return 0;
    }
    case kOpStack:
    case kOpPstack:
        PS_dumpostack();
        return 0;
    case kOpPrompt:
        return 0;
    case kOpEcho:
        if (PSNameId error = ps::need(1)) return error;
        ps::pop(1);
        return 0;
    default:
        return PSErr.unregistered;
    }
}
