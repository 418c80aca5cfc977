// Shared pieces of the kernel module's dispatch and its operators, which are split by concern
// over kernel_module*.cpp.
#pragma once

#include "kernel/exec_internal.h"

#include <string>

// One call of a module operator. Operators return 0 or an error to raise; a result of
// PostScript the operator ran (Run) is passed on unchanged instead.
struct ModuleCall {
    const PSExecNode *node;
    const PSObject *op;
    bool ran = false;

    // Runs an object as a called object with the objects the operator keeps using held
    // against restore: 0, or the run's result (exit, invalidexit, is left to the caller).
    PSNameId Run(const PSObject &object, const PSObject *held, int32_t count);
    // A loop body's run: exit ends the loop quietly. True when the loop ends; *result is then
    // what the operator returns.
    bool Ends(const PSObject &object, const PSObject *held, int32_t count, PSNameId *result);
};

bool PS_istext(const PSObject &object); // a string or a unistring
// The bytes of a string operand as a C text (cut at a zero byte, as the C call would read it).
std::string PS_objectstring(const PSObject &string);
// Copies text into a buffer operand, cutting the operand to what was written (at most its
// length; cut false gives rangecheck when the text does not fit).
PSNameId PS_filltext(PSObject *buffer, const std::string &text, bool cut);
// Room for n more operands.
bool PS_hasroom(int32_t n);

// The resource category's implementation dictionary, or null (after a warning).
PSDict *PS_findcategory(PSNameId category);

// The operators by concern, each in the manner above.
PSNameId PS_resourceoperator(int code, ModuleCall &c);
PSNameId PS_textoperator(int code, ModuleCall &c); // the text and cipher operators
PSNameId PS_systemoperator(int code, ModuleCall &c);

// Codes of the module's operators besides those the execution loop's table names.
enum KernelModuleCode : int {
    kModFilePosition = 151,
    kModSetFilePosition = 152,
    kModSetFileBytesAvailable = 153,
    kModDefineResource = 166,
    kModUndefineResource = 167,
    kModFindResource = 168,
    kModResourceStatus = 169,
    kModResourceForAll = 170,
    kModGetOptParam = 171,
    kModSetOptParam = 172,
    kModFindWord = 173,
    kModTranslateChars = 174,
    kModTranslateCharsPlus = 175,
    kModGetCwd = 176,
    kModChdir = 177,
    kModMkdir = 178,
    kModGetEnv = 179,
    kModSetEnv = 180,
    kModGetTime = 181,
    kModDayTime = 182,
    kModDeleteFile = 183,
    kModRenameFile = 184,
    kModType1Decrypt = 185,
    kModType1Encrypt = 186,
    kModType1Forall = 187,
    kModGetProfileString = 188,
    kModProfileStringForall = 189,
    kModSetProfileString = 190,
    kModRegSetValue = 191,
    kModRegQueryValue = 192,
    kModRegSetValueEx = 193,
    kModRegQueryValueEx = 194,
    kModGetWindowsDirectory = 195,
    kModFindExecutable = 196,
    kModShellExecute = 197,
    kModConsoleCodePage = 198,
    kModTNSFind = 199,
    kModTNSValue = 200,
    kModTNSetValue = 201,
    kModTexmfIni = 202,
    kModTarnelIni = 203,
    kModTNSNewFile = 204,
    kModIdeaDecrypt = 205,
    kModIdeaEncrypt = 206,
    kModFindVolume = 207,
};
