// The host window, the message ring sink, control-bar events and PSHostWin: the operators both
// hosts carry, and the two ways Palisk talks to the program whose window it was given.
#include "programs/palisk/host_window.h"

#include "platform/wx/window_raise.h"
#include "programs/script_host/host_operators.h"
#include "shell/dde_link.h"
#include "tansyl/tansyl.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// Connects the PostScript program with the process around it. Operators let a script send DDE
// commands, and they refuse with nowindow while no parent window is set. Log texts are shortened,
// given a kind or colour and passed to the message ring, while window events run the script
// procedure ControlBar. PaliskHost is the state they share: the windows, and the event depth with
// its one held event. Script procedures are run through RunBarProcedure, which puts back the
// dictionary stack of whatever script was interrupted.
PaliskHostState PaliskHost;

namespace {

constexpr size_t kMessageMax = 255;
constexpr char kEscape = 27;

bool Contains(const std::string &text, const char *word) {
    return text.find(word) != std::string::npos;
}

int Init() {
    return 0;
}

PSNameId RunEvent(int32_t message, int32_t first, int32_t second) {
    if (message != kWmUser) return 0;
    return RunBarProcedure("ControlBar", {first, second}, false, nullptr);
}

std::string ServiceOf(unsigned long window) {
    return "Tarnel.DDE.QX" + std::to_string(window);
}

// The command to the -W window's program: one Execute of it on the topic CommandLine.
PSNameId SendCommandToParent(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType})) return error;
    if (!PaliskHost.parentWindow) return PSErr.nowindow;
    // The command is copied before its operand is popped. A failed send is only logged and the
    // operator still succeeds, so the script does not learn of it.
    std::string command = ps::text(ps::operand(0));
    ps::pop(1);
    LogMessage("Pass: ", command.c_str());
    if (!SendCommand(ServiceOf(PaliskHost.parentWindow).c_str(), command.c_str())) {
        LogMessage("WARNING: ", "No connection, then no Server launched (?)");
    }
    return 0;
}

// 0 done, 2 no server, 3 the server refused the command.
int dde_execute(const std::string &service, const std::string &topic, const std::string &command) {
    LogMessage("INFO: DDE_Execute, Server = ", service.c_str());
    LogMessage("INFO: DDE_Execute, Topic = ", topic.c_str());
    std::string socket = DdeServicePath(service.c_str());
    std::error_code error;
    int result = 0;
    // The socket's existence is tested first to tell a server that is not there (2) from one that
    // refuses (3); the error_code overload keeps a file system failure from throwing.
    if (socket.empty() || !std::filesystem::exists(socket, error)) {
        LogMessage("WARNING: ", "No connection, then no Server launched (?)");
        result = 2;
    } else {
        LogMessage("INFO: DDE_Execute, Command = ", command.c_str());
        if (!SendCommandTo(service.c_str(), topic.c_str(), command.c_str())) {
            LogMessage("ERROR: DDE_Execute, the server refused the command: ", command.c_str());
            result = 3;
        }
    }
    LogMessage("INFO: DDE_Execute, ", "End.");
    return result;
}

PSNameId DdeExecute(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType, kStringType, kStringType})) return error;
    if (!PaliskHost.parentWindow) return PSErr.nowindow;
    // The script pushes command, topic and service in that order, so the service is on top. All
    // three are copied before the replace overwrites them with one boolean, which is true only for
    // result 0.
    std::string command = ps::text(ps::operand(2)), topic = ps::text(ps::operand(1)),
                service = ps::text(ps::operand(0));
    ps::replace(3, PS_makebool(dde_execute(service, topic, command) == 0));
    return 0;
}

// One list yields the codes, the operator table and the handler table, which keeps a code and its
// handler in step; a new operator is added here.
#define HOST_WIN_OPERATORS(X)                                                                      \
    SCRIPT_HOST_OPERATORS(X)                                                                       \
    X(kSendCommandToParent, "SendCommandToParent", SendCommandToParent, Host)                      \
    X(kDdeExecute, "DDE-Execute", DdeExecute, Host)

enum HostWinCode : int { HOST_WIN_OPERATORS(PS_OPERATOR_CODE) };
PS_OPERATOR_TABLES(HOST_WIN_OPERATORS, kHostWinOperators, kHostWinHandlers);

PSNameId Dispatch(int code, const PSExecNode *node, const PSObject *op) {
    return ps::dispatch(kHostWinHandlers, code, node, op);
}

} // namespace

const PSOperatorModule PSHostWin = {kHostWinOperators, Init, Dispatch, nullptr, nullptr, nullptr};

PSNameId RunBarProcedure(const char *name, std::initializer_list<int32_t> numbers, bool custom,
                         std::string *left) {
    // The dictionary stack is saved as a copy because the reset below discards the entries of a
    // script that may be suspended in a box.
    int32_t operands = ps::operand_count();
    int32_t dict_count = PSDictCount;
    PSDict *dicts[kPSDictStackSize];
    std::copy(PSDictStack, PSDictStack + dict_count, dicts);
    custom ? PS_resetcustomdictstack() : PS_resetdictstack();
    PSNameId error = 0;
    // After a failed push the remaining numbers and the procedure itself are skipped, but the
    // clean-up below still runs.
    for (int32_t number : numbers)
        if (!error) error = ps::push_integer(number);
    if (!error) error = PS_runstring(name);
    if (!error && left && ps::operand_count() > operands && PS_type(ps::operand(0)) == kStringType)
        *left = ps::text(ps::operand(0));
    // Drops what the procedure left. The minimum covers one that consumed more than it was given:
    // with 5 operands before, 7 after are cut to 5, while 3 after stay 3.
    ps::pop_to(std::min(operands, ps::operand_count()));
    PS_resetdictstack();
    // The reset has already put the base dictionaries back, so only the saved ones above them are
    // begun again. If the reset leaves 3 and 5 were saved, entries 3 and 4 are pushed.
    for (int32_t i = PSDictCount; i < dict_count; ++i)
        if (PS_begin(dicts[i])) break;
    return error;
}

int32_t HostMessageKind(std::string *message) {
    size_t escape = message->find(kEscape);
    if (escape != std::string::npos) {
        long numbers[3] = {0, 0, 0};
        int count = 0;
        size_t at = escape + 1;
        while (at < message->size()) {
            char c = (*message)[at];
            if (c >= '0' && c <= '9') {
                long value = 0;
                while (at < message->size() && (*message)[at] >= '0' && (*message)[at] <= '9') {
                    // Capping at each digit keeps a long run of digits from overflowing: 999 goes
                    // 9, 99, 255.
                    value = std::min(value * 10 + ((*message)[at] - '0'), 255L);
                    ++at;
                }
                if (count < 3) numbers[count] = value;
                ++count;
            } else if (c == ',') {
                ++at;
            } else {
                break;
            }
        }
        char end = at < message->size() ? (*message)[at] : 0;
        // The sequence is removed with its end character even when that is not C; the minimum
        // handles a text that stops inside the sequence.
        message->erase(escape, std::min(at + 1, message->size()) - escape);
        if (end == 'C') {
            // ESC 10,20,30 C gives 0x0A141EFF. Numbers left out count as 0, and those after the
            // third are ignored.
            return int32_t(uint32_t(numbers[0]) << 24 | uint32_t(numbers[1]) << 16 |
                           uint32_t(numbers[2]) << 8 | 0xFF);
        }
    }
    // The order decides for texts with several words: one holding both INFO and ERROR is of the
    // Run kind. The search is case-sensitive.
    if (Contains(*message, "Run") || Contains(*message, "INFO")) return kTNSKindRun;
    if (Contains(*message, "WARNING")) return kTNSKindWarning;
    if (Contains(*message, "ERROR")) return kTNSKindError;
    return kTNSKindPlain;
}

int host_message_to_ring(const char *text, const char *second) {
    std::string message = std::string(text ? text : "").substr(0, kMessageMax);
    // Both parts share the 255 bytes: after a first part of 250 only 5 of the second fit. The
    // first cut also keeps this subtraction from wrapping below zero.
    if (second) message += std::string(second).substr(0, kMessageMax - message.size());
    int32_t kind = HostMessageKind(&message);
    TNSMessage("KZ: ", message.c_str(), kind);
    return 1;
}

int translate_window_event(int32_t message, int32_t first, int32_t second) {
    // While an event runs, any message is held and answered with 1, before its number is looked
    // at. There is one slot, so a later message replaces the one held.
    if (PaliskHost.eventDepth > 0) {
        PaliskHost.pending = true;
        PaliskHost.pendingMessage = message;
        PaliskHost.pendingFirst = first;
        PaliskHost.pendingSecond = second;
        return 1;
    }
    if (message != kWmUser) return 0;
    ++PaliskHost.eventDepth;
    (void)RunEvent(message, first, second); // an error was reported by handleerror
    // The depth stays raised here, so events arriving during a held one refill the slot and are
    // served by this loop instead of nesting. The flag is cleared before the run so that such an
    // arrival is not lost.
    while (PaliskHost.pending) {
        PaliskHost.pending = false;
        (void)RunEvent(PaliskHost.pendingMessage, PaliskHost.pendingFirst,
                       PaliskHost.pendingSecond);
    }
    --PaliskHost.eventDepth;
    return 1;
}

unsigned long ParentWindowOf(const std::string &command_line) {
    size_t at = command_line.find("-W");
    if (at == std::string::npos) return 0;
    at += 2;
    while (at < command_line.size() && (command_line[at] == ' ' || command_line[at] == '\t'))
        ++at;
    // Blanks after -W are optional, and reading stops at the first character that is not a digit.
    // Without digits the value is 0, which means no window.
    unsigned long window = strtoul(command_line.c_str() + at, nullptr, 10);
    return window && platform::window_exists(window) ? window : 0;
}
