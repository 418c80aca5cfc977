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
PSNameId PS_filltext(PSObject *buffer, const std::string &text, bool cut);

// The resource category's implementation dictionary, or null (after a warning).
PSDict *PS_findcategory(PSNameId category);

// The operators by concern, each in the manner above.
PSNameId PS_resourceoperator(int code, ps::OperatorCall &c);
PSNameId PS_textoperator(int code, ps::OperatorCall &c); // the text and cipher operators
PSNameId PS_systemoperator(int code, ps::OperatorCall &c);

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
