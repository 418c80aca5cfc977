// Declarations shared by the execution loop and the kernel's inline operators.
#pragma once

#include "kernel/kernel_internal.h"
#include "kernel/operands.h"

// Codes of the kernel's operator table.
enum PSKernelCode : int {
    kOpUnknown = 0,
    kOpPop = 1,
    kOpExch = 2,
    kOpDup = 3,
    kOpCopy = 4,
    kOpIndex = 5,
    kOpRoll = 6,
    kOpClear = 7,
    kOpCount = 8,
    kOpMark = 9,
    kOpClearToMark = 10,
    kOpCountToMark = 11,
    kOpAdd = 12,
    kOpDiv = 13,
    kOpIdiv = 14,
    kOpMod = 15,
    kOpMul = 16,
    kOpSub = 17,
    kOpAbs = 18,
    kOpNeg = 19,
    kOpCeiling = 20,
    kOpFloor = 21,
    kOpRound = 22,
    kOpTruncate = 23,
    kOpSqrt = 24,
    kOpAtan = 25,
    kOpCos = 26,
    kOpSin = 27,
    kOpExp = 28,
    kOpLn = 29,
    kOpLog = 30,
    kOpRand = 31,
    kOpSrand = 32,
    kOpRrand = 33,
    kOpArray = 34,
    kOpEndArray = 35,
    kOpLength = 36,
    kOpGet = 37,
    kOpForcePut = 38,
    kOpPut = 39,
    kOpGetInterval = 40,
    kOpPutInterval = 41,
    kOpAload = 42,
    kOpAstore = 43,
    kOpForall = 44,
    kOpSetPacking = 45,
    kOpCurrentPacking = 46,
    kOpPackedArray = 47,
    kOpDict = 48,
    kOpMaxLength = 49,
    kOpBegin = 50,
    kOpEnd = 51,
    kOpDef = 52,
    kOpUndef = 53,
    kOpLoad = 54,
    kOpStore = 55,
    kOpKnown = 56,
    kOpWhere = 57,
    kOpErrorDict = 58,
    kOpSystemDict = 59,
    kOpGlobalDict = 60,
    kOpUserDict = 61,
    kOpCustomDict = 62,
    kOpCurrentDict = 63,
    kOpCountDictStack = 64,
    kOpClearDictStack = 65,
    kOpDictStack = 66,
    kOpString = 67,
    kOpUniString = 68,
    kOpAnchorSearch = 69,
    kOpSearch = 70,
    kOpToken = 71,
    kOpEqCase = 72,
    kOpEq = 73,
    kOpNe = 74,
    kOpGe = 75,
    kOpGt = 76,
    kOpLe = 77,
    kOpLt = 78,
    kOpAnd = 79,
    kOpNot = 80,
    kOpOr = 81,
    kOpXor = 82,
    kOpTrue = 83,
    kOpFalse = 84,
    kOpBitShift = 85,
    kOpExec = 86,
    kOpIf = 87,
    kOpIfElse = 88,
    kOpFor = 89,
    kOpRepeat = 90,
    kOpLoop = 91,
    kOpExit = 92,
    kOpStop = 93,
    kOpStopped = 94,
    kOpCountExecStack = 95,
    kOpExecStack = 96,
    kOpQuit = 97,
    kOpStart = 98,
    kOpType = 99,
    kOpSubtype = 100,
    kOpCvlit = 101,
    kOpCvop = 102,
    kOpCvx = 103,
    kOpXcheck = 104,
    kOpReadWriteAccess = 105,
    kOpExecuteOnly = 106,
    kOpNoAccess = 107,
    kOpReadOnly = 108,
    kOpRcheck = 109,
    kOpWcheck = 110,
    kOpGcheck = 111,
    kOpCvi = 112,
    kOpCvn = 113,
    kOpCvr = 114,
    kOpCvrs = 115,
    kOpCvs = 116,
    kOpCvu = 117,
    kOpFile = 118,
    kOpCurrentFile = 140,
    kOpPrint = 141,
    kOpEqual = 142,
    kOpStack = 143,
    kOpEqualEqual = 144,
    kOpPstack = 145,
    kOpPrompt = 146,
    kOpEcho = 147,
    kOpFilter = 148,
    kOpFilterDict = 149,
    kOpStringDecode = 150,
    kOpFileNameForall = 154,
    kOpSave = 155,
    kOpRestore = 156,
    kOpVMStatus = 157,
    kOpSetGlobal = 158,
    kOpCurrentGlobal = 159,
    kOpDynamicalDict = 160,
    kOpFreeDict = 161,
    kOpBind = 162,
    kOpNull = 163,
    kOpUserTime = 164,
    kOpVersion = 165,
    kOpFirstModuleCode = 166,
    kOpLastModuleCode = 209,
    kOpErrorHandler = 210,
};

// The inline operators by concern: each pops its operands and pushes its results, and returns
// 0 or the error for the loop to raise (the loop puts the operands back).
PSNameId PS_stackoperator(int code);
PSNameId PS_arithoperator(int code);
PSNameId PS_compositeoperator(int code);
PSNameId PS_dictoperator(int code);
PSNameId PS_conversionoperator(int code);
PSNameId PS_outputoperator(int code);
PSNameId PS_vmoperator(int code);

// The operators that run PostScript (control operators, filter, .errorhandler). They raise
// their own errors through PS_operatorfailed and return the result of the run, which the loop
// passes up unchanged.
PSNameId PS_controloperator(int code, PSExecNode *node, const PSObject *op);

// Runs one object as a called object (the value of a name, or handed over by exec, if and
// the loops) at the node: 0, or the result that ends the caller's run.
PSNameId PS_execcalled(PSExecNode *node, const PSObject *object);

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
