// The host operator set of the console host: the operators both hosts carry, window messages
// (which a console program here has none of), and file deletion, renaming and sleeping.
#include "programs/morvane/host_console.h"

#include "kernel/utilities.h"
#include "programs/script_host/host_operators.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace {

int Init() {
    return 0;
}

// SendMessage and PostMessage: there are no windows to send to, so the platform's failure
// result 0.
PSNameId Message(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType, kIntegerType, kIntegerType})) {
        return error;
    }
    ps::replace(4, PS_makeint(0));
    return 0;
}

PSNameId DeleteFile(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType})) return error;
    std::string path = ps::text(ps::operand(0));
    if (remove(path.c_str()) != 0) {
        fprintf(stderr, "Can't delete file:\n%s\nbecause of %s\n", path.c_str(),
                last_error_text().c_str());
        return PSErr.undefinedfilename;
    }
    ps::pop(1);
    return 0;
}

PSNameId RenameFile(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType, kStringType})) return error;
    std::string from = ps::text(ps::operand(1)), to = ps::text(ps::operand(0));
    std::error_code error;
    if (!std::filesystem::exists(from, error)) {
        fprintf(stderr, "Can't rename file:\n%s to %s\nbecause of %s\n", from.c_str(), to.c_str(),
                "not found source file");
        return PSErr.undefinedfilename;
    }
    if (rename(from.c_str(), to.c_str()) != 0) {
        fprintf(stderr, "Can't rename file:\n%s to %s\nbecause of %s\n", from.c_str(), to.c_str(),
                last_error_text().c_str());
        return PSErr.undefinedfilename;
    }
    ps::pop(2);
    return 0;
}

PSNameId Sleep(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0, ps::integer(0))));
    ps::pop(1);
    return 0;
}

#define HOST_OPERATORS(X)                                                                          \
    SCRIPT_HOST_OPERATORS(X)                                                                       \
    X(kSendMessage, "SendMessage", Message, Host)                                                  \
    X(kPostMessage, "PostMessage", Message, Host)                                                  \
    X(kDeleteFile, "deletefile", DeleteFile, Host)                                                 \
    X(kRenameFile, "renamefile", RenameFile, Host)                                                 \
    X(kSleep, "sleep", Sleep, Host)

enum HostCode : int { HOST_OPERATORS(PS_OPERATOR_CODE) };
PS_OPERATOR_TABLES(HOST_OPERATORS, kHostOperators, kHostHandlers);

PSNameId Dispatch(int code, const PSExecNode *node, const PSObject *op) {
    return ps::dispatch(kHostHandlers, code, node, op);
}

} // namespace

const PSOperatorModule PSHostConsole = {kHostOperators, Init, Dispatch, nullptr, nullptr, nullptr};
