// Declarations shared by the execution loop and the kernel's inline operators.
#pragma once

#include "kernel/kernel_internal.h"
#include "kernel/operands.h"

// The kernel's operators in code order: X(code, name, kind, handler). The kind says how the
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
    X(kOpUnknown, "Unknown", Inline, OpUnregistered)                                               \
    X(kOpPop, "pop", Inline, OpPop)                                                                \
    X(kOpExch, "exch", Inline, OpExch)                                                             \
    X(kOpDup, "dup", Inline, OpDup)                                                                \
    X(kOpCopy, "copy", Inline, OpCopy)                                                             \
    X(kOpIndex, "index", Inline, OpIndex)                                                          \
    X(kOpRoll, "roll", Inline, OpRoll)                                                             \
    X(kOpClear, "clear", Inline, OpClear)                                                          \
    X(kOpCount, "count", Inline, OpCount)                                                          \
    X(kOpMark, "mark", Inline, OpMark)                                                             \
    X(kOpClearToMark, "cleartomark", Inline, OpClearToMark)                                        \
    X(kOpCountToMark, "counttomark", Inline, OpCountToMark)                                        \
    X(kOpAdd, "add", Inline, OpBinary)                                                             \
    X(kOpDiv, "div", Inline, OpBinary)                                                             \
    X(kOpIdiv, "idiv", Inline, OpBinary)                                                           \
    X(kOpMod, "mod", Inline, OpBinary)                                                             \
    X(kOpMul, "mul", Inline, OpBinary)                                                             \
    X(kOpSub, "sub", Inline, OpBinary)                                                             \
    X(kOpAbs, "abs", Inline, OpUnary)                                                              \
    X(kOpNeg, "neg", Inline, OpUnary)                                                              \
    X(kOpCeiling, "ceiling", Inline, OpUnary)                                                      \
    X(kOpFloor, "floor", Inline, OpUnary)                                                          \
    X(kOpRound, "round", Inline, OpUnary)                                                          \
    X(kOpTruncate, "truncate", Inline, OpUnary)                                                    \
    X(kOpSqrt, "sqrt", Inline, OpUnary)                                                            \
    X(kOpAtan, "atan", Inline, OpAtan)                                                             \
    X(kOpCos, "cos", Inline, OpUnary)                                                              \
    X(kOpSin, "sin", Inline, OpUnary)                                                              \
    X(kOpExp, "exp", Inline, OpExp)                                                                \
    X(kOpLn, "ln", Inline, OpUnary)                                                                \
    X(kOpLog, "log", Inline, OpUnary)                                                              \
    X(kOpRand, "rand", Inline, OpRand)                                                             \
    X(kOpSrand, "srand", Inline, OpSrand)                                                          \
    X(kOpRrand, "rrand", Inline, OpRrand)                                                          \
    X(kOpArray, "array", Inline, OpArray)                                                          \
    X(kOpEndArray, "]", Inline, OpEndArray)                                                        \
    X(kOpLength, "length", Inline, OpLength)                                                       \
    X(kOpGet, "get", Inline, OpGet)                                                                \
    X(kOpForcePut, ".forceput", Inline, OpForcePut)                                                \
    X(kOpPut, "put", Inline, OpPut)                                                                \
    X(kOpGetInterval, "getinterval", Inline, OpGetInterval)                                        \
    X(kOpPutInterval, "putinterval", Inline, OpPutInterval)                                        \
    X(kOpAload, "aload", Inline, OpAload)                                                          \
    X(kOpAstore, "astore", Inline, OpAstore)                                                       \
    X(kOpForall, "forall", Control, OpForall)                                                      \
    X(kOpSetPacking, "setpacking", Inline, OpSetPacking)                                           \
    X(kOpCurrentPacking, "currentpacking", Inline, OpCurrentPacking)                               \
    X(kOpPackedArray, "packedarray", Inline, OpPackedArray)                                        \
    X(kOpDict, "dict", Inline, OpDict)                                                             \
    X(kOpMaxLength, "maxlength", Inline, OpMaxLength)                                              \
    X(kOpBegin, "begin", Inline, OpBegin)                                                          \
    X(kOpEnd, "end", Inline, OpEnd)                                                                \
    X(kOpDef, "def", Inline, OpDef)                                                                \
    X(kOpUndef, "undef", Inline, OpUndef)                                                          \
    X(kOpLoad, "load", Inline, OpLoad)                                                             \
    X(kOpStore, "store", Inline, OpUnregistered)                                                   \
    X(kOpKnown, "known", Inline, OpKnown)                                                          \
    X(kOpWhere, "where", Inline, OpWhere)                                                          \
    X(kOpErrorDict, "errordict", Inline, OpErrorDict)                                              \
    X(kOpSystemDict, "systemdict", Inline, OpSystemDict)                                           \
    X(kOpGlobalDict, "globaldict", Inline, OpGlobalDict)                                           \
    X(kOpUserDict, "userdict", Inline, OpUserDict)                                                 \
    X(kOpCustomDict, "customdict", Inline, OpCustomDict)                                           \
    X(kOpCurrentDict, "currentdict", Inline, OpCurrentDict)                                        \
    X(kOpCountDictStack, "countdictstack", Inline, OpCountDictStack)                               \
    X(kOpClearDictStack, "cleardictstack", Inline, OpClearDictStack)                               \
    X(kOpDictStack, "dictstack", Inline, OpDictStack)                                              \
    X(kOpString, "string", Inline, OpNewString)                                                    \
    X(kOpUniString, "unistring", Inline, OpNewString)                                              \
    X(kOpAnchorSearch, "anchorsearch", Inline, OpAnchorSearch)                                     \
    X(kOpSearch, "search", Inline, OpSearch)                                                       \
    X(kOpToken, "token", Inline, OpToken)                                                          \
    X(kOpEqCase, "eqcase", Inline, OpRelation)                                                     \
    X(kOpEq, "eq", Inline, OpRelation)                                                             \
    X(kOpNe, "ne", Inline, OpRelation)                                                             \
    X(kOpGe, "ge", Inline, OpRelation)                                                             \
    X(kOpGt, "gt", Inline, OpRelation)                                                             \
    X(kOpLe, "le", Inline, OpRelation)                                                             \
    X(kOpLt, "lt", Inline, OpRelation)                                                             \
    X(kOpAnd, "and", Inline, OpLogical)                                                            \
    X(kOpNot, "not", Inline, OpLogical)                                                            \
    X(kOpOr, "or", Inline, OpLogical)                                                              \
    X(kOpXor, "xor", Inline, OpLogical)                                                            \
    X(kOpTrue, "true", Inline, OpTrue)                                                             \
    X(kOpFalse, "false", Inline, OpFalse)                                                          \
    X(kOpBitShift, "bitshift", Inline, OpLogical)                                                  \
    X(kOpExec, "exec", Control, OpExec)                                                            \
    X(kOpIf, "if", Control, OpIf)                                                                  \
    X(kOpIfElse, "ifelse", Control, OpIfElse)                                                      \
    X(kOpFor, "for", Control, OpFor)                                                               \
    X(kOpRepeat, "repeat", Control, OpRepeat)                                                      \
    X(kOpLoop, "loop", Control, OpLoop)                                                            \
    X(kOpExit, "exit", Control, OpExit)                                                            \
    X(kOpStop, "stop", Control, OpStop)                                                            \
    X(kOpStopped, "stopped", Control, OpStopped)                                                   \
    X(kOpCountExecStack, "countexecstack", Control, OpCountExecStack)                              \
    X(kOpExecStack, "execstack", Control, OpExecStack)                                             \
    X(kOpQuit, "quit", Control, OpQuit)                                                            \
    X(kOpStart, "start", Inline, OpUnregistered)                                                   \
    X(kOpType, "type", Inline, OpType)                                                             \
    X(kOpSubtype, "subtype", Inline, OpSubtype)                                                    \
    X(kOpCvlit, "cvlit", Inline, OpCvlit)                                                          \
    X(kOpCvop, "cvop", Inline, OpCvop)                                                             \
    X(kOpCvx, "cvx", Inline, OpCvx)                                                                \
    X(kOpXcheck, "xcheck", Inline, OpXcheck)                                                       \
    X(kOpReadWriteAccess, "readwriteaccess", Inline, OpReadWriteAccess)                            \
    X(kOpExecuteOnly, "executeonly", Inline, OpExecuteOnly)                                        \
    X(kOpNoAccess, "noaccess", Inline, OpNoAccess)                                                 \
    X(kOpReadOnly, "readonly", Inline, OpReadOnly)                                                 \
    X(kOpRcheck, "rcheck", Inline, OpRcheck)                                                       \
    X(kOpWcheck, "wcheck", Inline, OpWcheck)                                                       \
    X(kOpGcheck, "gcheck", Inline, OpGcheck)                                                       \
    X(kOpCvi, "cvi", Inline, OpCvi)                                                                \
    X(kOpCvn, "cvn", Inline, OpCvn)                                                                \
    X(kOpCvr, "cvr", Inline, OpCvr)                                                                \
    X(kOpCvrs, "cvrs", Inline, OpCvrs)                                                             \
    X(kOpCvs, "cvs", Inline, OpCvs)                                                                \
    X(kOpCvu, "cvu", Inline, OpCvu)                                                                \
    X(kOpFile, "file", Inline, OpFile)                                                             \
    X(kOpGzFile, "gzfile", Filter, PS_filteroperator)                                              \
    X(kOpCrc32, "crc32", Filter, PS_filteroperator)                                                \
    X(kOpPipeFile, "pipefile", Filter, PS_filteroperator)                                          \
    X(kOpPipeExitCode, "pipefile-exitcode", Inline, OpPipeExitCode)                                \
    X(kOpCloseFile, "closefile", Inline, OpCloseFile)                                              \
    X(kOpRead, "read", Inline, OpRead)                                                             \
    X(kOpWrite, "write", Inline, OpWrite)                                                          \
    X(kOpReadHexString, "readhexstring", Inline, OpReadInto)                                       \
    X(kOpWriteHexString, "writehexstring", Inline, OpWriteFrom)                                    \
    X(kOpReadString, "readstring", Inline, OpReadInto)                                             \
    X(kOpWriteString, "writestring", Inline, OpWriteFrom)                                          \
    X(kOpReadLine, "readline", Inline, OpReadInto)                                                 \
    X(kOpBytesAvailable, "bytesavailable", Inline, OpBytesAvailable)                               \
    X(kOpFlush, "flush", Inline, OpFlush)                                                          \
    X(kOpFlushFile, "flushfile", Inline, OpFlushFile)                                              \
    X(kOpResetFile, "resetfile", Inline, OpResetFile)                                              \
    X(kOpStatus, "status", Inline, OpStatus)                                                       \
    X(kOpFileIsDir, "fileisdir", Inline, OpFileIsDir)                                              \
    X(kOpWriteObject, "writeobject", Inline, OpWriteObject)                                        \
    X(kOpFileName, "filename", Inline, OpFileName)                                                 \
    X(kOpRun, "run", Module, OpRun)                                                                \
    X(kOpCurrentFile, "currentfile", Inline, OpCurrentFile)                                        \
    X(kOpPrint, "print", Inline, OpPrint)                                                          \
    X(kOpEqual, "=", Inline, OpWriteText)                                                          \
    X(kOpStack, "stack", Inline, OpStack)                                                          \
    X(kOpEqualEqual, "==", Inline, OpWriteText)                                                    \
    X(kOpPstack, "pstack", Inline, OpStack)                                                        \
    X(kOpPrompt, "prompt", Inline, OpPrompt)                                                       \
    X(kOpEcho, "echo", Inline, OpEcho)                                                             \
    X(kOpFilter, "filter", Control, OpFilter)                                                      \
    X(kOpFilterDict, "filterdict", Inline, OpFilterDict)                                           \
    X(kOpStringDecode, "/StringDecode", Module, OpStringDecode)                                    \
    X(kModFilePosition, "fileposition", Module, OpFilePosition)                                    \
    X(kModSetFilePosition, "setfileposition", Module, OpFilePosition)                              \
    X(kModSetFileBytesAvailable, "setfilebytesavailable", Module, OpFilePosition)                  \
    X(kOpFileNameForall, "filenameforall", Module, OpFileNameForall)                               \
    X(kOpSave, "save", Inline, OpSave)                                                             \
    X(kOpRestore, "restore", Inline, OpRestore)                                                    \
    X(kOpVMStatus, "vmstatus", Inline, OpVMStatus)                                                 \
    X(kOpSetGlobal, "setglobal", Inline, OpSetGlobal)                                              \
    X(kOpCurrentGlobal, "currentglobal", Inline, OpCurrentGlobal)                                  \
    X(kOpDynamicalDict, "dynamicaldict", Inline, OpDynamicalDict)                                  \
    X(kOpFreeDict, "freedict", Inline, OpFreeDict)                                                 \
    X(kOpBind, "bind", Inline, OpBind)                                                             \
    X(kOpNull, "null", Inline, OpNull)                                                             \
    X(kOpUserTime, "usertime", Control, OpUserTime)                                                \
    X(kOpVersion, "version", Inline, OpUnregistered)                                               \
    X(kModDefineResource, "defineresource", Module, PS_resourceoperator)                           \
    X(kModUndefineResource, "undefineresource", Module, PS_resourceoperator)                       \
    X(kModFindResource, "findresource", Module, PS_resourceoperator)                               \
    X(kModResourceStatus, "resourcestatus", Module, PS_resourceoperator)                           \
    X(kModResourceForAll, "resourceforall", Module, PS_resourceoperator)                           \
    X(kModGetOptParam, "getoptparam", Module, OpGetOptParam)                                       \
    X(kModSetOptParam, "setoptparam", Module, OpSetOptParam)                                       \
    X(kModFindWord, "findword", Module, OpFindWord)                                                \
    X(kModTranslateChars, "translatechars", Module, OpTranslateChars)                              \
    X(kModTranslateCharsPlus, "translatechars+", Module, OpTranslateCharsPlus)                     \
    X(kModGetCwd, "getcwd", Module, OpGetCwd)                                                      \
    X(kModChdir, "chdir", Module, OpChangeFolder)                                                  \
    X(kModMkdir, "mkdir", Module, OpChangeFolder)                                                  \
    X(kModGetEnv, "getenv", Module, OpGetEnv)                                                      \
    X(kModSetEnv, "setenv", Module, OpSetEnv)                                                      \
    X(kModGetTime, "gettime", Module, OpTime)                                                      \
    X(kModDayTime, "daytime", Module, OpTime)                                                      \
    X(kModDeleteFile, "deletefile", Module, OpDeleteOrRename)                                      \
    X(kModRenameFile, "renamefile", Module, OpDeleteOrRename)                                      \
    X(kModType1Decrypt, "type1decrypt", Module, OpType1Cipher)                                     \
    X(kModType1Encrypt, "type1encrypt", Module, OpType1Cipher)                                     \
    X(kModType1Forall, "type1forall", Module, OpType1Forall)                                       \
    X(kModGetProfileString, "getprofilestring", Module, OpGetProfileString)                        \
    X(kModProfileStringForall, "profilestringforall", Module, OpProfileStringForall)               \
    X(kModSetProfileString, "setprofilestring", Module, OpSetProfileString)                        \
    X(kModRegSetValue, "RegSetValue", Module, OpRegSetValue)                                       \
    X(kModRegQueryValue, "RegQueryValue", Module, OpRegQueryValue)                                 \
    X(kModRegSetValueEx, "RegSetValueEx", Module, OpRegSetValue)                                   \
    X(kModRegQueryValueEx, "RegQueryValueEx", Module, OpRegQueryValue)                             \
    X(kModGetWindowsDirectory, "GetWindowsDirectory", Module, OpGetWindowsDirectory)               \
    X(kModFindExecutable, "FindExecutable", Module, OpFindExecutable)                              \
    X(kModShellExecute, "shellexecute", Module, OpShellExecute)                                    \
    X(kModConsoleCodePage, "consolecodepage", Module, OpConsoleCodePage)                           \
    X(kModTNSFind, "TNSFind", Module, OpTansylQuery)                                               \
    X(kModTNSValue, "TNSValue", Module, OpTansylQuery)                                             \
    X(kModTNSetValue, "TNSetValue", Module, OpTansylChange)                                        \
    X(kModTexmfIni, "TEXMF.INI", Module, OpIniFile)                                                \
    X(kModTarnelIni, "Tarnel.INI", Module, OpIniFile)                                              \
    X(kModTNSNewFile, "TNSNewFile", Module, OpTansylChange)                                        \
    X(kModIdeaDecrypt, "idecrypt", Module, OpIdeaCipher)                                           \
    X(kModIdeaEncrypt, "iencrypt", Module, OpIdeaCipher)                                           \
    X(kModFindVolume, "FindVolume", Inline, OpUnregistered)                                        \
    X(kOpUnused208, "Unknown", Inline, OpUnregistered)                                             \
    X(kOpUnused209, "Unknown", Inline, OpUnregistered)                                             \
    X(kOpErrorHandler, ".errorhandler", Control, OpErrorHandler)

#define PS_KERNEL_CODE(code, name, kind, handler) code,
#define PS_KERNEL_ROW(code, name, kind, handler) {code, name},
enum PSKernelCode : int { PSKERNEL_OPERATORS(PS_KERNEL_CODE) kPSKernelCodeCount };
static_assert(kPSKernelCodeCount == kPSKernelOperatorCount);

// The handlers, declared by their kind (PS_filteroperator is in kernel/file_slots.h).
#define PS_KERNEL_DECLARE_Inline(handler) [[nodiscard]] PSNameId handler(int code);
#define PS_KERNEL_DECLARE_Control(handler)                                                         \
    [[nodiscard]] PSNameId handler(int code, PSExecNode *node, const PSObject *op);
#define PS_KERNEL_DECLARE_Filter(handler)
#define PS_KERNEL_DECLARE_Module(handler)                                                          \
    [[nodiscard]] PSNameId handler(int code, ps::OperatorCall &call);
#define PS_KERNEL_DECLARATION(code, name, kind, handler) PS_KERNEL_DECLARE_##kind(handler)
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
