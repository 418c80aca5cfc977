// The operand stack, errors and their handlers.
#pragma once

#include "kernel/objects.h"

struct PSExecNode;
// ---------------------------------------------------------------------------------------------
// Operand stack and errors

inline constexpr int32_t kPSOperandStackSize = 16384;
inline constexpr int32_t kPSOperandReserve = 6; // the loop keeps this many slots free
// Null objects below the bottom of the stack, never written: the loop's own operators read the
// types of their operands before they count them.
inline constexpr int32_t kPSOperandGuard = 3;

// Pushes return 0, or stackoverflow on a full stack (PS_pushstring also VMerror, and
// limitcheck for a text over 65535 bytes), after logging.
[[nodiscard]] PSNameId PS_push(const PSObject *object);
[[nodiscard]] PSNameId PS_pushint(int32_t value);
[[nodiscard]] PSNameId PS_pushreal(float value);
[[nodiscard]] PSNameId PS_pushbool(int flag);
// copy 0: the object points at the caller's text, which must outlive it.
[[nodiscard]] PSNameId PS_pushstring(const char *text, int copy);

PSObject *PS_pop(const char *opname); // the popped slot, valid until the next push; or null
int PS_popbool();
float PS_popreal(const char *opname);
char *PopString(); // a tracked copy ("PopString") the caller frees, or null
void PS_clearstack();

// The error names, in the kernel's error table order.
struct PSErrorNames {
    PSNameId stopping, dictfull, dictstackoverflow, dictstackunderflow, execstackoverflow,
        handlerror, interrupt, invalidaccess, invalidexit, invalidfileaccess, invalidfont,
        invalidrestore, ioerror, limitcheck, nocurrentpoint, rangecheck, stackoverflow,
        stackunderflow, syntaxerror, timeout, typecheck, undefined, undefinedfilename,
        undefinedfiltername, endoffile, undefinedresult, unmatchedmark, undefinedresource,
        unregistered, VMerror, nowindow, nobuffer, protectedbuffer, exitserver;
};
inline constexpr int kPSErrorCount = 34;

// Raises an error: runs the errordict procedure of that name (0 when it handled the error,
// else its result), or records it in $error and returns the id.
[[nodiscard]] PSNameId PS_error(PSNameId id, const PSExecNode *node, const PSObject *object);
[[nodiscard]] PSNameId PS_seterror(PSNameId id, const PSExecNode *node, const PSObject *object);
// The failure of a module's operator: sets the operand count back to base, records the error as
// the last one and raises it.
[[nodiscard]] PSNameId PS_operatorfailed(PSNameId id, const PSExecNode *node, const PSObject *op,
                                         int32_t base);
[[nodiscard]] PSNameId PS_handleerror(PSNameId id);
void PS_dumpostack();
void LogLine_WriteArray(const PSObject *elements, int32_t count, int depth, int executable);
