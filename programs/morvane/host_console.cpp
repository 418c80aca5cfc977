// The host operator set of the console host: console input and code page, running programs,
// removing added fonts, window messages (which a console program here has none of), and file
// deletion, renaming and sleeping.
#include "programs/morvane/host_console.h"

#include "platform/console.h"
#include "platform/process.h"
#include "platform/system_fonts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kMaxWords = 31;
constexpr size_t kMaxProgramPath = 255;
constexpr size_t kMaxFontPath = 255;

int Init() {
    return 0;
}

// Splits a command into words: a word that begins with a quote runs to the same quote (both
// kept), any other to the next blank; characters up to 32 between words are skipped.
std::vector<std::string> SplitWords(const std::string &command) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < command.size() && (unsigned char)command[i] <= 32)
        ++i;
    while (i < command.size()) {
        size_t end;
        char first = command[i];
        if (first == '"' || first == '\'') {
            end = command.find(first, i + 1);
            end = end == std::string::npos ? command.size() : end + 1;
        } else {
            end = command.find(' ', i);
            if (end == std::string::npos) end = command.size();
        }
        words.push_back(command.substr(i, end - i));
        i = end;
        while (i < command.size() && (unsigned char)command[i] <= 32)
            ++i;
    }
    return words;
}

// A quoted word without its quotes: the program reads its arguments unquoted.
std::string Unquoted(const std::string &word) {
    if (word.empty() || (word[0] != '"' && word[0] != '\'')) return word;
    bool closed = word.size() > 1 && word.back() == word[0];
    return word.substr(1, word.size() - (closed ? 2 : 1));
}

// Runs a command: the child's exit code when waiting, its process id when the last word is
// "&", -1 when it cannot be started. Returns limitcheck for more words or a longer program
// path than a command may have.
PSNameId SplitAndSpawn(const std::string &command, int32_t *result) {
    fprintf(stderr, "Run '%s'\n", command.c_str());
    std::vector<std::string> words = SplitWords(command);
    bool wait = true;
    if (!words.empty() && words.back() == "&") {
        words.pop_back();
        wait = false;
    }
    if (words.size() > kMaxWords) return PSErr.limitcheck;
    fprintf(stderr, "Run");
    for (const std::string &word : words)
        fprintf(stderr, " %s", word.c_str());
    fprintf(stderr, "\n");
    *result = -1;
    if (words.empty()) return 0;
    std::string program = Unquoted(words[0]);
    if (program.size() > kMaxProgramPath) return PSErr.limitcheck;
    std::error_code error;
    if (!std::filesystem::exists(program, error)) {
        fprintf(stderr, "ERROR: Can't find program: '%s'\n", program.c_str());
    }
    std::vector<std::string> argv;
    for (const std::string &word : words)
        argv.push_back(Unquoted(word));
    argv[0] = program;
    platform::ChildProcess child;
    if (platform::start_process(argv, platform::PipeMode::kNone, false, &child) != 0) return 0;
    *result = wait ? platform::wait_process(&child) : int32_t(child.pid);
    return 0;
}

PSNameId ReadCmdLine(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType})) return error;
    PSObject &string = ps::operand(0);
    if (string.flags & kPSNoWrite) return PSErr.invalidaccess;
    char *bytes = reinterpret_cast<char *>(string.value.string);
    if (string.length < 2 || !fgets(bytes, string.length, stdin)) {
        string.length = 0;
        return 0;
    }
    string.length = uint16_t(strlen(bytes));
    return 0;
}

PSNameId System(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType})) return error;
    int32_t result = -1;
    if (PSNameId error = SplitAndSpawn(ps::text(ps::operand(0)), &result)) return error;
    ps::operand(0) = PS_makeint(result);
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

PSNameId ConsoleCodePage(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    platform::set_console_code_page(ps::integer(0));
    ps::operand(0) = PS_makeint(platform::console_code_page());
    return 0;
}

PSNameId RemoveFontResource(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType})) return error;
    std::string path = ps::text(ps::operand(0)).substr(0, kMaxFontPath);
    ps::operand(0) = PS_makebool(platform::remove_font_file(path));
    return 0;
}

PSNameId Sleep(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0, ps::integer(0))));
    ps::pop(1);
    return 0;
}

#define HOST_OPERATORS(X)                                                                          \
    X(kReadCmdLine, "readcmdline", ReadCmdLine, Host)                                              \
    X(kConsoleCodePage, "consolecodepage", ConsoleCodePage, Host)                                  \
    X(kSystem, "system", System, Host)                                                             \
    X(kRemoveFontResource, "RemoveFontResource", RemoveFontResource, Host)                         \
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
