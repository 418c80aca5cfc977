// Declarations shared by the execution loop and the kernel's inline operators.
#pragma once

#include "kernel/kernel_internal.h"
#include "kernel/operands.h"

// The kernel's operators in code order: X(code, name, kind, handler, access), access as in
// kernel/interp.h (Doc: document code may run it). The kind says how the
// execution loop runs the handler:
//   Inline   PSNameId handler(int code): pops its operands and pushes its results, and returns
//            0 or the error for the loop to raise (the loop puts the operands back);
//   Control  PSNameId handler(int code, PSExecNode *node, const PSObject *op): runs PostScript,
//            raises its own errors through PS_operatorfailed and returns the run's result,
//            which the loop passes up unchanged; Filter is the same for PS_filteroperator;
//   Module   PSNameId handler(int code, ps::OperatorCall &call): a kernel module operator, run
//            through ps::dispatch.
// A handler shared by several rows runs them by the code. Rows named "Unknown" have no operator.
#define PSKERNEL_OPERATORS(X)                                                                      \
    X(kOpUnknown, "Unknown", Inline, OpUnregistered, Host)                                         \
    X(kOpPop, "pop", Inline, OpPop, Doc)                                                           \
    X(kOpExch, "exch", Inline, OpExch, Doc)                                                        \
    X(kOpDup, "dup", Inline, OpDup, Doc)                                                           \
    X(kOpCopy, "copy", Inline, OpCopy, Doc)                                                        \
    X(kOpIndex, "index", Inline, OpIndex, Doc)                                                     \
    X(kOpRoll, "roll", Inline, OpRoll, Doc)                                                        \
    X(kOpClear, "clear", Inline, OpClear, Doc)                                                     \
    X(kOpCount, "count", Inline, OpCount, Doc)                                                     \
    X(kOpMark, "mark", Inline, OpMark, Doc)                                                        \
    X(kOpClearToMark, "cleartomark", Inline, OpClearToMark, Doc)                                   \
    X(kOpCountToMark, "counttomark", Inline, OpCountToMark, Doc)                                   \
    X(kOpAdd, "add", Inline, OpBinary, Doc)                                                        \
    X(kOpDiv, "div", Inline, OpBinary, Doc)                                                        \
    X(kOpIdiv, "idiv", Inline, OpBinary, Doc)                                                      \
    X(kOpMod, "mod", Inline, OpBinary, Doc)                                                        \
    X(kOpMul, "mul", Inline, OpBinary, Doc)                                                        \
    X(kOpSub, "sub", Inline, OpBinary, Doc)                                                        \
    X(kOpAbs, "abs", Inline, OpUnary, Doc)                                                         \
    X(kOpNeg, "neg", Inline, OpUnary, Doc)                                                         \
    X(kOpCeiling, "ceiling", Inline, OpUnary, Doc)                                                 \
    X(kOpFloor, "floor", Inline, OpUnary, Doc)                                                     \
    X(kOpRound, "round", Inline, OpUnary, Doc)                                                     \
    X(kOpTruncate, "truncate", Inline, OpUnary, Doc)                                               \
    X(kOpSqrt, "sqrt", Inline, OpUnary, Doc)                                                       \
    X(kOpAtan, "atan", Inline, OpAtan, Doc)                                                        \
    X(kOpCos, "cos", Inline, OpUnary, Doc)                                                         \
    X(kOpSin, "sin", Inline, OpUnary, Doc)                                                         \
    X(kOpExp, "exp", Inline, OpExp, Doc)                                                           \
    X(kOpLn, "ln", Inline, OpUnary, Doc)                                                           \
    X(kOpLog, "log", Inline, OpUnary, Doc)                                                         \
    X(kOpRand, "rand", Inline, OpRand, Doc)                                                        \
    X(kOpSrand, "srand", Inline, OpSrand, Doc)                                                     \
    X(kOpRrand, "rrand", Inline, OpRrand, Doc)                                                     \
    X(kOpArray, "array", Inline, OpArray, Doc)                                                     \
    X(kOpEndArray, "]", Inline, OpEndArray, Doc)                                                   \
    X(kOpLength, "length", Inline, OpLength, Doc)                                                  \
    X(kOpGet, "get", Inline, OpGet, Doc)                                                           \
    X(kOpForcePut, ".forceput", Inline, OpForcePut, Host)                                          \
    X(kOpPut, "put", Inline, OpPut, Doc)                                                           \
    X(kOpGetInterval, "getinterval", Inline, OpGetInterval, Doc)                                   \
    X(kOpPutInterval, "putinterval", Inline, OpPutInterval, Doc)                                   \
    X(kOpAload, "aload", Inline, OpAload, Doc)                                                     \
    X(kOpAstore, "astore", Inline, OpAstore, Doc)                                                  \
    X(kOpForall, "forall", Control, OpForall, Doc)                                                 \
    X(kOpSetPacking, "setpacking", Inline, OpSetPacking, Doc)                                      \
    X(kOpCurrentPacking, "currentpacking", Inline, OpCurrentPacking, Doc)                          \
    X(kOpPackedArray, "packedarray", Inline, OpPackedArray, Doc)                                   \
    X(kOpDict, "dict", Inline, OpDict, Doc)                                                        \
    X(kOpMaxLength, "maxlength", Inline, OpMaxLength, Doc)                                         \
    X(kOpBegin, "begin", Inline, OpBegin, Doc)                                                     \
    X(kOpEnd, "end", Inline, OpEnd, Doc)                                                           \
    X(kOpDef, "def", Inline, OpDef, Doc)                                                           \
    X(kOpUndef, "undef", Inline, OpUndef, Doc)                                                     \
    X(kOpLoad, "load", Inline, OpLoad, Doc)                                                        \
    X(kOpStore, "store", Inline, OpUnregistered, Doc)                                              \
    X(kOpKnown, "known", Inline, OpKnown, Doc)                                                     \
    X(kOpWhere, "where", Inline, OpWhere, Doc)                                                     \
    X(kOpErrorDict, "errordict", Inline, OpErrorDict, Doc)                                         \
    X(kOpSystemDict, "systemdict", Inline, OpSystemDict, Doc)                                      \
    X(kOpGlobalDict, "globaldict", Inline, OpGlobalDict, Doc)                                      \
    X(kOpUserDict, "userdict", Inline, OpUserDict, Doc)                                            \
    X(kOpCustomDict, "customdict", Inline, OpCustomDict, Doc)                                      \
    X(kOpCurrentDict, "currentdict", Inline, OpCurrentDict, Doc)                                   \
    X(kOpCountDictStack, "countdictstack", Inline, OpCountDictStack, Doc)                          \
    X(kOpClearDictStack, "cleardictstack", Inline, OpClearDictStack, Doc)                          \
    X(kOpDictStack, "dictstack", Inline, OpDictStack, Doc)                                         \
    X(kOpString, "string", Inline, OpNewString, Doc)                                               \
    X(kOpUniString, "unistring", Inline, OpNewString, Doc)                                         \
    X(kOpAnchorSearch, "anchorsearch", Inline, OpAnchorSearch, Doc)                                \
    X(kOpSearch, "search", Inline, OpSearch, Doc)                                                  \
    X(kOpToken, "token", Inline, OpToken, Doc)                                                     \
    X(kOpEqCase, "eqcase", Inline, OpRelation, Doc)                                                \
    X(kOpEq, "eq", Inline, OpRelation, Doc)                                                        \
    X(kOpNe, "ne", Inline, OpRelation, Doc)                                                        \
    X(kOpGe, "ge", Inline, OpRelation, Doc)                                                        \
    X(kOpGt, "gt", Inline, OpRelation, Doc)                                                        \
    X(kOpLe, "le", Inline, OpRelation, Doc)                                                        \
    X(kOpLt, "lt", Inline, OpRelation, Doc)                                                        \
    X(kOpAnd, "and", Inline, OpLogical, Doc)                                                       \
    X(kOpNot, "not", Inline, OpLogical, Doc)                                                       \
    X(kOpOr, "or", Inline, OpLogical, Doc)                                                         \
    X(kOpXor, "xor", Inline, OpLogical, Doc)                                                       \
    X(kOpTrue, "true", Inline, OpTrue, Doc)                                                        \
    X(kOpFalse, "false", Inline, OpFalse, Doc)                                                     \
    X(kOpBitShift, "bitshift", Inline, OpLogical, Doc)                                             \
    X(kOpExec, "exec", Control, OpExec, Doc)                                                       \
    X(kOpIf, "if", Control, OpIf, Doc)                                                             \
    X(kOpIfElse, "ifelse", Control, OpIfElse, Doc)                                                 \
    X(kOpFor, "for", Control, OpFor, Doc)                                                          \
    X(kOpRepeat, "repeat", Control, OpRepeat, Doc)                                                 \
    X(kOpLoop, "loop", Control, OpLoop, Doc)                                                       \
    X(kOpExit, "exit", Control, OpExit, Doc)                                                       \
    X(kOpStop, "stop", Control, OpStop, Doc)                                                       \
    X(kOpStopped, "stopped", Control, OpStopped, Doc)                                              \
    X(kOpCountExecStack, "countexecstack", Control, OpCountExecStack, Doc)                         \
    X(kOpExecStack, "execstack", Control, OpExecStack, Doc)                                        \
    X(kOpQuit, "quit", Control, OpQuit, Host)                                                      \
    X(kOpStart, "start", Inline, OpUnregistered, Host)                                             \
    X(kOpType, "type", Inline, OpType, Doc)                                                        \
    X(kOpSubtype, "subtype", Inline, OpSubtype, Doc)                                               \
    X(kOpCvlit, "cvlit", Inline, OpCvlit, Doc)                                                     \
    X(kOpCvop, "cvop", Inline, OpCvop, Doc)                                                        \
    X(kOpCvx, "cvx", Inline, OpCvx, Doc)                                                           \
    X(kOpXcheck, "xcheck", Inline, OpXcheck, Doc)                                                  \
    X(kOpReadWriteAccess, "readwriteaccess", Inline, OpReadWriteAccess, Host)                      \
    X(kOpExecuteOnly, "executeonly", Inline, OpExecuteOnly, Doc)                                   \
    X(kOpNoAccess, "noaccess", Inline, OpNoAccess, Doc)                                            \
    X(kOpReadOnly, "readonly", Inline, OpReadOnly, Doc)                                            \
    X(kOpRcheck, "rcheck", Inline, OpRcheck, Doc)                                                  \
    X(kOpWcheck, "wcheck", Inline, OpWcheck, Doc)                                                  \
    X(kOpGcheck, "gcheck", Inline, OpGcheck, Doc)                                                  \
    X(kOpCvi, "cvi", Inline, OpCvi, Doc)                                                           \
    X(kOpCvn, "cvn", Inline, OpCvn, Doc)                                                           \
    X(kOpCvr, "cvr", Inline, OpCvr, Doc)                                                           \
    X(kOpCvrs, "cvrs", Inline, OpCvrs, Doc)                                                        \
    X(kOpCvs, "cvs", Inline, OpCvs, Doc)                                                           \
    X(kOpCvu, "cvu", Inline, OpCvu, Doc)                                                           \
    X(kOpFile, "file", Inline, OpFile, Doc)                                                        \
    X(kOpGzFile, "gzfile", Filter, PS_filteroperator, Doc)                                         \
    X(kOpCrc32, "crc32", Filter, PS_filteroperator, Doc)                                           \
    X(kOpPipeFile, "pipefile", Filter, PS_filteroperator, Host)                                    \
    X(kOpPipeExitCode, "pipefile-exitcode", Inline, OpPipeExitCode, Doc)                           \
    X(kOpCloseFile, "closefile", Inline, OpCloseFile, Doc)                                         \
    X(kOpRead, "read", Inline, OpRead, Doc)                                                        \
    X(kOpWrite, "write", Inline, OpWrite, Doc)                                                     \
    X(kOpReadHexString, "readhexstring", Inline, OpReadInto, Doc)                                  \
    X(kOpWriteHexString, "writehexstring", Inline, OpWriteFrom, Doc)                               \
    X(kOpReadString, "readstring", Inline, OpReadInto, Doc)                                        \
    X(kOpWriteString, "writestring", Inline, OpWriteFrom, Doc)                                     \
    X(kOpReadLine, "readline", Inline, OpReadInto, Doc)                                            \
    X(kOpBytesAvailable, "bytesavailable", Inline, OpBytesAvailable, Doc)                          \
    X(kOpFlush, "flush", Inline, OpFlush, Doc)                                                     \
    X(kOpFlushFile, "flushfile", Inline, OpFlushFile, Doc)                                         \
    X(kOpResetFile, "resetfile", Inline, OpResetFile, Doc)                                         \
    X(kOpStatus, "status", Inline, OpStatus, Doc)                                                  \
    X(kOpFileIsDir, "fileisdir", Inline, OpFileIsDir, Doc)                                         \
    X(kOpWriteObject, "writeobject", Inline, OpWriteObject, Doc)                                   \
    X(kOpFileName, "filename", Inline, OpFileName, Doc)                                            \
    X(kOpRun, "run", Module, OpRun, Doc)                                                           \
    X(kOpCurrentFile, "currentfile", Inline, OpCurrentFile, Doc)                                   \
    X(kOpPrint, "print", Inline, OpPrint, Doc)                                                     \
    X(kOpEqual, "=", Inline, OpWriteText, Doc)                                                     \
    X(kOpStack, "stack", Inline, OpStack, Doc)                                                     \
    X(kOpEqualEqual, "==", Inline, OpWriteText, Doc)                                               \
    X(kOpPstack, "pstack", Inline, OpStack, Doc)                                                   \
    X(kOpPrompt, "prompt", Inline, OpPrompt, Doc)                                                  \
    X(kOpEcho, "echo", Inline, OpEcho, Doc)                                                        \
    X(kOpFilter, "filter", Control, OpFilter, Doc)                                                 \
    X(kOpFilterDict, "filterdict", Inline, OpFilterDict, Doc)                                      \
    X(kOpStringDecode, "/StringDecode", Module, OpStringDecode, Doc)                               \
    X(kModFilePosition, "fileposition", Module, OpFilePosition, Doc)                               \
    X(kModSetFilePosition, "setfileposition", Module, OpFilePosition, Doc)                         \
    X(kModSetFileBytesAvailable, "setfilebytesavailable", Module, OpFilePosition, Doc)             \
    X(kOpFileNameForall, "filenameforall", Module, OpFileNameForall, Doc)                          \
    X(kOpSave, "save", Inline, OpSave, Doc)                                                        \
    X(kOpRestore, "restore", Inline, OpRestore, Doc)                                               \
    X(kOpVMStatus, "vmstatus", Inline, OpVMStatus, Doc)                                            \
    X(kOpSetGlobal, "setglobal", Inline, OpSetGlobal, Doc)                                         \
    X(kOpCurrentGlobal, "currentglobal", Inline, OpCurrentGlobal, Doc)                             \
    X(kOpDynamicalDict, "dynamicaldict", Inline, OpDynamicalDict, Doc)                             \
    X(kOpFreeDict, "freedict", Inline, OpFreeDict, Host)                                           \
    X(kOpBind, "bind", Inline, OpBind, Doc)                                                        \
    X(kOpNull, "null", Inline, OpNull, Doc)                                                        \
    X(kOpUserTime, "usertime", Control, OpUserTime, Doc)                                           \
    X(kOpVersion, "version", Inline, OpUnregistered, Doc)                                          \
    X(kModDefineResource, "defineresource", Module, PS_resourceoperator, Doc)                      \
    X(kModUndefineResource, "undefineresource", Module, PS_resourceoperator, Doc)                  \
    X(kModFindResource, "findresource", Module, PS_resourceoperator, Doc)                          \
    X(kModResourceStatus, "resourcestatus", Module, PS_resourceoperator, Doc)                      \
    X(kModResourceForAll, "resourceforall", Module, PS_resourceoperator, Doc)                      \
    X(kModGetOptParam, "getoptparam", Module, OpGetOptParam, Doc)                                  \
    X(kModSetOptParam, "setoptparam", Module, OpSetOptParam, Host)                                 \
    X(kModFindWord, "findword", Module, OpFindWord, Doc)                                           \
    X(kModTranslateChars, "translatechars", Module, OpTranslateChars, Doc)                         \
    X(kModTranslateCharsPlus, "translatechars+", Module, OpTranslateCharsPlus, Doc)                \
    X(kModGetCwd, "getcwd", Module, OpGetCwd, Doc)                                                 \
    X(kModChdir, "chdir", Module, OpChangeFolder, Host)                                            \
    X(kModMkdir, "mkdir", Module, OpChangeFolder, Host)                                            \
    X(kModGetEnv, "getenv", Module, OpGetEnv, Doc)                                                 \
    X(kModSetEnv, "setenv", Module, OpSetEnv, Host)                                                \
    X(kModGetTime, "gettime", Module, OpTime, Doc)                                                 \
    X(kModDayTime, "daytime", Module, OpTime, Doc)                                                 \
    X(kModDeleteFile, "deletefile", Module, OpDeleteOrRename, Host)                                \
    X(kModRenameFile, "renamefile", Module, OpDeleteOrRename, Host)                                \
    X(kModType1Decrypt, "type1decrypt", Module, OpType1Cipher, Doc)                                \
    X(kModType1Encrypt, "type1encrypt", Module, OpType1Cipher, Doc)                                \
    X(kModType1Forall, "type1forall", Module, OpType1Forall, Doc)                                  \
    X(kModGetProfileString, "getprofilestring", Module, OpGetProfileString, Doc)                   \
    X(kModProfileStringForall, "profilestringforall", Module, OpProfileStringForall, Doc)          \
    X(kModSetProfileString, "setprofilestring", Module, OpSetProfileString, Host)                  \
    X(kModRegSetValue, "RegSetValue", Module, OpRegSetValue, Host)                                 \
    X(kModRegQueryValue, "RegQueryValue", Module, OpRegQueryValue, Doc)                            \
    X(kModRegSetValueEx, "RegSetValueEx", Module, OpRegSetValue, Host)                             \
    X(kModRegQueryValueEx, "RegQueryValueEx", Module, OpRegQueryValue, Doc)                        \
    X(kModGetWindowsDirectory, "GetWindowsDirectory", Module, OpGetWindowsDirectory, Doc)          \
    X(kModFindExecutable, "FindExecutable", Module, OpFindExecutable, Host)                        \
    X(kModShellExecute, "shellexecute", Module, OpShellExecute, Host)                              \
    X(kModConsoleCodePage, "consolecodepage", Module, OpConsoleCodePage, Host)                     \
    X(kModTNSFind, "TNSFind", Module, OpTansylQuery, Doc)                                          \
    X(kModTNSValue, "TNSValue", Module, OpTansylQuery, Doc)                                        \
    X(kModTNSetValue, "TNSetValue", Module, OpTansylChange, Host)                                  \
    X(kModTexmfIni, "TEXMF.INI", Module, OpIniFile, Doc)                                           \
    X(kModTarnelIni, "Tarnel.INI", Module, OpIniFile, Doc)                                         \
    X(kModTNSNewFile, "TNSNewFile", Module, OpTansylChange, Host)                                  \
    X(kModIdeaDecrypt, "idecrypt", Module, OpIdeaCipher, Doc)                                      \
    X(kModIdeaEncrypt, "iencrypt", Module, OpIdeaCipher, Doc)                                      \
    X(kModFindVolume, "FindVolume", Inline, OpUnregistered, Host)                                  \
    X(kOpUnused208, "Unknown", Inline, OpUnregistered, Host)                                       \
    X(kOpUnused209, "Unknown", Inline, OpUnregistered, Host)                                       \
    X(kOpErrorHandler, ".errorhandler", Control, OpErrorHandler, Doc)

#define PS_KERNEL_CODE(code, name, kind, handler, access) code,
#define PS_KERNEL_ROW(code, name, kind, handler, access) {code, name, kPS##access},
enum PSKernelCode : int { PSKERNEL_OPERATORS(PS_KERNEL_CODE) kPSKernelCodeCount };
static_assert(kPSKernelCodeCount == kPSKernelOperatorCount);

// The handlers, declared by their kind (PS_filteroperator is in kernel/file_slots.h).
#define PS_KERNEL_DECLARE_Inline(handler) [[nodiscard]] PSNameId handler(int code);
#define PS_KERNEL_DECLARE_Control(handler)                                                         \
    [[nodiscard]] PSNameId handler(int code, PSExecNode *node, const PSObject *op);
#define PS_KERNEL_DECLARE_Filter(handler)
#define PS_KERNEL_DECLARE_Module(handler)                                                          \
    [[nodiscard]] PSNameId handler(int code, ps::OperatorCall &call);
#define PS_KERNEL_DECLARATION(code, name, kind, handler, access) PS_KERNEL_DECLARE_##kind(handler)
PSKERNEL_OPERATORS(PS_KERNEL_DECLARATION)

// With a document's time budget running (PSKernel.exec.deadline set): whether the PS_exec that
// starts now must fail with timeout. The clock is read every few calls.
bool PS_budgetexpired();

// Runs one object as a called object (the value of a name, or handed over by exec, if and
// the loops) at the node: 0, or the result that ends the caller's run.
[[nodiscard]] PSNameId PS_execcalled(PSExecNode *node, const PSObject *object);

// add, sub, mul, idiv or mod of two integers with 32-bit wrap-around (the most negative
// integer idiv -1 is itself, mod -1 is 0). idiv and mod by zero are the caller's to refuse.
inline int32_t PS_integerresult(int code, int32_t a, int32_t b) {
    uint32_t ua = uint32_t(a), ub = uint32_t(b);
    switch (code) {
    case kOpAdd:
        return int32_t(ua + ub);
    case kOpSub:
        return int32_t(ua - ub);
    case kOpMul:
        return int32_t(ua * ub);
    case kOpIdiv:
        return b == -1 ? int32_t(0u - ua) : a / b;
    default: // mod
        return b == -1 ? 0 : a % b;
    }
}
