// The operators that both script hosts carry: console input and code page, running programs
// with the host's word rules, removing added fonts.
#include "programs/script_host/host_operators.h"

#include "kernel/kernel.h"
#include "platform/console.h"
#include "platform/system_fonts.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

ScriptHostRecord ScriptHost;

namespace script_host {

namespace {

constexpr size_t kMaxWords = 31;
constexpr size_t kMaxProgramPath = 255;
constexpr size_t kMaxFontPath = 255;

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
    if (ScriptHost.echo_command) fprintf(stderr, "Run '%s'\n", command.c_str());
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
    if (wait) {
        *result = WaitChild(&child);
    } else {
        *result = int32_t(child.pid);
        platform::detach_process(&child);
    }
    return 0;
}

} // namespace

int WaitChild(platform::ChildProcess *child) {
    return ScriptHost.wait_child ? ScriptHost.wait_child(child) : platform::wait_process(child);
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

} // namespace script_host
