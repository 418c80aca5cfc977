// Declarations shared by the execution loop and the kernel's inline operators.
#pragma once

#include "kernel/kernel_internal.h"
#include "kernel/operands.h"

// The kernel's operators in code order: X(code, name, handler). The handler is the execution
// loop's for the operator's concern; ModuleOperator hands it to the kernel module's dispatch.
// Rows named "Unknown" have no operator.
#define PSKERNEL_OPERATORS(X)                                                                      \
    X(kOpUnknown, "Unknown", ModuleOperator)                                                       \
    X(kOpPop, "pop", StackOperator)                                                                \
    X(kOpExch, "exch", StackOperator)                                                              \
    X(kOpDup, "dup", StackOperator)                                                                \
    X(kOpCopy, "copy", CompositeOperator)                                                          \
    X(kOpIndex, "index", StackOperator)                                                            \
    X(kOpRoll, "roll", StackOperator)                                                              \
    X(kOpClear, "clear", StackOperator)                                                            \
    X(kOpCount, "count", StackOperator)                                                            \
    X(kOpMark, "mark", StackOperator)                                                              \
    X(kOpClearToMark, "cleartomark", StackOperator)                                                \
    X(kOpCountToMark, "counttomark", StackOperator)                                                \
    X(kOpAdd, "add", ArithOperator)                                                                \
    X(kOpDiv, "div", ArithOperator)                                                                \
    X(kOpIdiv, "idiv", ArithOperator)                                                              \
    X(kOpMod, "mod", ArithOperator)                                                                \
    X(kOpMul, "mul", ArithOperator)                                                                \
    X(kOpSub, "sub", ArithOperator)                                                                \
    X(kOpAbs, "abs", ArithOperator)                                                                \
    X(kOpNeg, "neg", ArithOperator)                                                                \
    X(kOpCeiling, "ceiling", ArithOperator)                                                        \
    X(kOpFloor, "floor", ArithOperator)                                                            \
    X(kOpRound, "round", ArithOperator)                                                            \
    X(kOpTruncate, "truncate", ArithOperator)                                                      \
    X(kOpSqrt, "sqrt", ArithOperator)                                                              \
    X(kOpAtan, "atan", ArithOperator)                                                              \
    X(kOpCos, "cos", ArithOperator)                                                                \
    X(kOpSin, "sin", ArithOperator)                                                                \
    X(kOpExp, "exp", ArithOperator)                                                                \
    X(kOpLn, "ln", ArithOperator)                                                                  \
    X(kOpLog, "log", ArithOperator)                                                                \
    X(kOpRand, "rand", ArithOperator)                                                              \
    X(kOpSrand, "srand", ArithOperator)                                                            \
    X(kOpRrand, "rrand", ArithOperator)                                                            \
    X(kOpArray, "array", CompositeOperator)                                                        \
    X(kOpEndArray, "]", CompositeOperator)                                                         \
    X(kOpLength, "length", CompositeOperator)                                                      \
    X(kOpGet, "get", CompositeOperator)                                                            \
    X(kOpForcePut, ".forceput", CompositeOperator)                                                 \
    X(kOpPut, "put", CompositeOperator)                                                            \
    X(kOpGetInterval, "getinterval", CompositeOperator)                                            \
    X(kOpPutInterval, "putinterval", CompositeOperator)                                            \
    X(kOpAload, "aload", CompositeOperator)                                                        \
    X(kOpAstore, "astore", CompositeOperator)                                                      \
    X(kOpForall, "forall", ControlOperator)                                                        \
    X(kOpSetPacking, "setpacking", CompositeOperator)                                              \
    X(kOpCurrentPacking, "currentpacking", CompositeOperator)                                      \
    X(kOpPackedArray, "packedarray", CompositeOperator)                                            \
    X(kOpDict, "dict", DictOperator)                                                               \
    X(kOpMaxLength, "maxlength", DictOperator)                                                     \
    X(kOpBegin, "begin", DictOperator)                                                             \
    X(kOpEnd, "end", DictOperator)                                                                 \
    X(kOpDef, "def", DictOperator)                                                                 \
    X(kOpUndef, "undef", DictOperator)                                                             \
    X(kOpLoad, "load", DictOperator)                                                               \
    X(kOpStore, "store", ModuleOperator)                                                           \
    X(kOpKnown, "known", DictOperator)                                                             \
    X(kOpWhere, "where", DictOperator)                                                             \
    X(kOpErrorDict, "errordict", DictOperator)                                                     \
    X(kOpSystemDict, "systemdict", DictOperator)                                                   \
    X(kOpGlobalDict, "globaldict", DictOperator)                                                   \
    X(kOpUserDict, "userdict", DictOperator)                                                       \
    X(kOpCustomDict, "customdict", DictOperator)                                                   \
    X(kOpCurrentDict, "currentdict", DictOperator)                                                 \
    X(kOpCountDictStack, "countdictstack", DictOperator)                                           \
    X(kOpClearDictStack, "cleardictstack", DictOperator)                                           \
    X(kOpDictStack, "dictstack", DictOperator)                                                     \
    X(kOpString, "string", CompositeOperator)                                                      \
    X(kOpUniString, "unistring", CompositeOperator)                                                \
    X(kOpAnchorSearch, "anchorsearch", CompositeOperator)                                          \
    X(kOpSearch, "search", CompositeOperator)                                                      \
    X(kOpToken, "token", FileOperator)                                                             \
    X(kOpEqCase, "eqcase", ArithOperator)                                                          \
    X(kOpEq, "eq", ArithOperator)                                                                  \
    X(kOpNe, "ne", ArithOperator)                                                                  \
    X(kOpGe, "ge", ArithOperator)                                                                  \
    X(kOpGt, "gt", ArithOperator)                                                                  \
    X(kOpLe, "le", ArithOperator)                                                                  \
    X(kOpLt, "lt", ArithOperator)                                                                  \
    X(kOpAnd, "and", ArithOperator)                                                                \
    X(kOpNot, "not", ArithOperator)                                                                \
    X(kOpOr, "or", ArithOperator)                                                                  \
    X(kOpXor, "xor", ArithOperator)                                                                \
    X(kOpTrue, "true", StackOperator)                                                              \
    X(kOpFalse, "false", StackOperator)                                                            \
    X(kOpBitShift, "bitshift", ArithOperator)                                                      \
    X(kOpExec, "exec", ControlOperator)                                                            \
    X(kOpIf, "if", ControlOperator)                                                                \
    X(kOpIfElse, "ifelse", ControlOperator)                                                        \
    X(kOpFor, "for", ControlOperator)                                                              \
    X(kOpRepeat, "repeat", ControlOperator)                                                        \
    X(kOpLoop, "loop", ControlOperator)                                                            \
    X(kOpExit, "exit", ControlOperator)                                                            \
    X(kOpStop, "stop", ControlOperator)                                                            \
    X(kOpStopped, "stopped", ControlOperator)                                                      \
    X(kOpCountExecStack, "countexecstack", ControlOperator)                                        \
    X(kOpExecStack, "execstack", ControlOperator)                                                  \
    X(kOpQuit, "quit", ControlOperator)                                                            \
    X(kOpStart, "start", ModuleOperator)                                                           \
    X(kOpType, "type", ConversionOperator)                                                         \
    X(kOpSubtype, "subtype", ConversionOperator)                                                   \
    X(kOpCvlit, "cvlit", ConversionOperator)                                                       \
    X(kOpCvop, "cvop", ConversionOperator)                                                         \
    X(kOpCvx, "cvx", ConversionOperator)                                                           \
    X(kOpXcheck, "xcheck", ConversionOperator)                                                     \
    X(kOpReadWriteAccess, "readwriteaccess", ConversionOperator)                                   \
    X(kOpExecuteOnly, "executeonly", ConversionOperator)                                           \
    X(kOpNoAccess, "noaccess", ConversionOperator)                                                 \
    X(kOpReadOnly, "readonly", ConversionOperator)                                                 \
    X(kOpRcheck, "rcheck", ConversionOperator)                                                     \
    X(kOpWcheck, "wcheck", ConversionOperator)                                                     \
    X(kOpGcheck, "gcheck", ConversionOperator)                                                     \
    X(kOpCvi, "cvi", ConversionOperator)                                                           \
    X(kOpCvn, "cvn", ConversionOperator)                                                           \
    X(kOpCvr, "cvr", ConversionOperator)                                                           \
    X(kOpCvrs, "cvrs", ConversionOperator)                                                         \
    X(kOpCvs, "cvs", ConversionOperator)                                                           \
    X(kOpCvu, "cvu", ConversionOperator)                                                           \
    X(kOpFile, "file", FileOperator)                                                               \
    X(kOpGzFile, "gzfile", FileOperator)                                                           \
    X(kOpCrc32, "crc32", FileOperator)                                                             \
    X(kOpPipeFile, "pipefile", FileOperator)                                                       \
    X(kOpPipeExitCode, "pipefile-exitcode", FileOperator)                                          \
    X(kOpCloseFile, "closefile", FileOperator)                                                     \
    X(kOpRead, "read", FileOperator)                                                               \
    X(kOpWrite, "write", FileOperator)                                                             \
    X(kOpReadHexString, "readhexstring", FileOperator)                                             \
    X(kOpWriteHexString, "writehexstring", FileOperator)                                           \
    X(kOpReadString, "readstring", FileOperator)                                                   \
    X(kOpWriteString, "writestring", FileOperator)                                                 \
    X(kOpReadLine, "readline", FileOperator)                                                       \
    X(kOpBytesAvailable, "bytesavailable", FileOperator)                                           \
    X(kOpFlush, "flush", FileOperator)                                                             \
    X(kOpFlushFile, "flushfile", FileOperator)                                                     \
    X(kOpResetFile, "resetfile", FileOperator)                                                     \
    X(kOpStatus, "status", FileOperator)                                                           \
    X(kOpFileIsDir, "fileisdir", FileOperator)                                                     \
    X(kOpWriteObject, "writeobject", FileOperator)                                                 \
    X(kOpFileName, "filename", FileOperator)                                                       \
    X(kOpRun, "run", FileOperator)                                                                 \
    X(kOpCurrentFile, "currentfile", FileOperator)                                                 \
    X(kOpPrint, "print", OutputOperator)                                                           \
    X(kOpEqual, "=", OutputOperator)                                                               \
    X(kOpStack, "stack", OutputOperator)                                                           \
    X(kOpEqualEqual, "==", OutputOperator)                                                         \
    X(kOpPstack, "pstack", OutputOperator)                                                         \
    X(kOpPrompt, "prompt", OutputOperator)                                                         \
    X(kOpEcho, "echo", OutputOperator)                                                             \
    X(kOpFilter, "filter", ControlOperator)                                                        \
    X(kOpFilterDict, "filterdict", DictOperator)                                                   \
    X(kOpStringDecode, "/StringDecode", ModuleOperator)                                            \
    X(kModFilePosition, "fileposition", ModuleOperator)                                            \
    X(kModSetFilePosition, "setfileposition", ModuleOperator)                                      \
    X(kModSetFileBytesAvailable, "setfilebytesavailable", ModuleOperator)                          \
    X(kOpFileNameForall, "filenameforall", ModuleOperator)                                         \
    X(kOpSave, "save", VMOperator)                                                                 \
    X(kOpRestore, "restore", VMOperator)                                                           \
    X(kOpVMStatus, "vmstatus", VMOperator)                                                         \
    X(kOpSetGlobal, "setglobal", VMOperator)                                                       \
    X(kOpCurrentGlobal, "currentglobal", VMOperator)                                               \
    X(kOpDynamicalDict, "dynamicaldict", VMOperator)                                               \
    X(kOpFreeDict, "freedict", VMOperator)                                                         \
    X(kOpBind, "bind", DictOperator)                                                               \
    X(kOpNull, "null", StackOperator)                                                              \
    X(kOpUserTime, "usertime", ControlOperator)                                                    \
    X(kOpVersion, "version", ModuleOperator)                                                       \
    X(kModDefineResource, "defineresource", ModuleOperator)                                        \
    X(kModUndefineResource, "undefineresource", ModuleOperator)                                    \
    X(kModFindResource, "findresource", ModuleOperator)                                            \
    X(kModResourceStatus, "resourcestatus", ModuleOperator)                                        \
    X(kModResourceForAll, "resourceforall", ModuleOperator)                                        \
    X(kModGetOptParam, "getoptparam", ModuleOperator)                                              \
    X(kModSetOptParam, "setoptparam", ModuleOperator)                                              \
    X(kModFindWord, "findword", ModuleOperator)                                                    \
    X(kModTranslateChars, "translatechars", ModuleOperator)                                        \
    X(kModTranslateCharsPlus, "translatechars+", ModuleOperator)                                   \
    X(kModGetCwd, "getcwd", ModuleOperator)                                                        \
    X(kModChdir, "chdir", ModuleOperator)                                                          \
    X(kModMkdir, "mkdir", ModuleOperator)                                                          \
    X(kModGetEnv, "getenv", ModuleOperator)                                                        \
    X(kModSetEnv, "setenv", ModuleOperator)                                                        \
    X(kModGetTime, "gettime", ModuleOperator)                                                      \
    X(kModDayTime, "daytime", ModuleOperator)                                                      \
    X(kModDeleteFile, "deletefile", ModuleOperator)                                                \
    X(kModRenameFile, "renamefile", ModuleOperator)                                                \
    X(kModType1Decrypt, "type1decrypt", ModuleOperator)                                            \
    X(kModType1Encrypt, "type1encrypt", ModuleOperator)                                            \
    X(kModType1Forall, "type1forall", ModuleOperator)                                              \
    X(kModGetProfileString, "getprofilestring", ModuleOperator)                                    \
    X(kModProfileStringForall, "profilestringforall", ModuleOperator)                              \
    X(kModSetProfileString, "setprofilestring", ModuleOperator)                                    \
    X(kModRegSetValue, "RegSetValue", ModuleOperator)                                              \
    X(kModRegQueryValue, "RegQueryValue", ModuleOperator)                                          \
    X(kModRegSetValueEx, "RegSetValueEx", ModuleOperator)                                          \
    X(kModRegQueryValueEx, "RegQueryValueEx", ModuleOperator)                                      \
    X(kModGetWindowsDirectory, "GetWindowsDirectory", ModuleOperator)                              \
    X(kModFindExecutable, "FindExecutable", ModuleOperator)                                        \
    X(kModShellExecute, "shellexecute", ModuleOperator)                                            \
    X(kModConsoleCodePage, "consolecodepage", ModuleOperator)                                      \
    X(kModTNSFind, "TNSFind", ModuleOperator)                                                      \
    X(kModTNSValue, "TNSValue", ModuleOperator)                                                    \
    X(kModTNSetValue, "TNSetValue", ModuleOperator)                                                \
    X(kModTexmfIni, "TEXMF.INI", ModuleOperator)                                                   \
    X(kModTarnelIni, "Tarnel.INI", ModuleOperator)                                                 \
    X(kModTNSNewFile, "TNSNewFile", ModuleOperator)                                                \
    X(kModIdeaDecrypt, "idecrypt", ModuleOperator)                                                 \
    X(kModIdeaEncrypt, "iencrypt", ModuleOperator)                                                 \
    X(kModFindVolume, "FindVolume", ModuleOperator)                                                \
    X(kOpUnused208, "Unknown", ModuleOperator)                                                     \
    X(kOpUnused209, "Unknown", ModuleOperator)                                                     \
    X(kOpErrorHandler, ".errorhandler", ControlOperator)

enum PSKernelCode : int { PSKERNEL_OPERATORS(PS_OPERATOR_CODE) kPSKernelCodeCount };
static_assert(kPSKernelCodeCount == kPSKernelOperatorCount);

// The inline operators by concern: each pops its operands and pushes its results, and returns
// 0 or the error for the loop to raise (the loop puts the operands back).
[[nodiscard]] PSNameId PS_stackoperator(int code);
[[nodiscard]] PSNameId PS_arithoperator(int code);
[[nodiscard]] PSNameId PS_compositeoperator(int code);
[[nodiscard]] PSNameId PS_dictoperator(int code);
[[nodiscard]] PSNameId PS_conversionoperator(int code);
[[nodiscard]] PSNameId PS_outputoperator(int code);
[[nodiscard]] PSNameId PS_vmoperator(int code);

// The operators that run PostScript (control operators, filter, .errorhandler). They raise
// their own errors through PS_operatorfailed and return the result of the run, which the loop
// passes up unchanged.
[[nodiscard]] PSNameId PS_controloperator(int code, PSExecNode *node, const PSObject *op);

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
