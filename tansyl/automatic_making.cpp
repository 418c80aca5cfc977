// Automatic making and downloading of missing files. A make runs the type's
// command with the searched name as one argument of its own, never through a
// shell; a download asks the setup program for the package. Makes and
// downloads of all programs take turns through one named mutex.
#include "platform/process.h"
#include "platform/process_info.h"
#include "platform/shared_memory.h"
#include "platform/system_error.h"
#include "tansyl/setup_channel.h"
#include "tansyl/tansyl_internal.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char *kAutoDownloadMutex = "Tarnel TeX 9 AutoDownload Mutex";
constexpr const char *kMorvaneProgram = "morvane";
constexpr const char *kMutexError = "[%s] of creating MUTEX '%s'";
constexpr const char *kError = "ERROR: ";
constexpr const char *kRunning = "Running ";
constexpr const char *kRunningLine = "\nRunning [%s]\n";
constexpr const char *kMessage = "Message: ";
constexpr const char *kPipeError = "ERROR: popen -- ";
constexpr const char *kMalformedCommand = "ERROR malformed command: ";
constexpr const char *kRefusedName = "ERROR: Refused to make a file of the name ";
constexpr const char *kSetupProgram = "setup";
constexpr const char *kDownloading = "INFO: Downloading ";
constexpr const char *kInstalling = "INFO: Downloading and Installing: ";
constexpr const char *kRefusedPackage = "ERROR: Refused to download the package of ";
constexpr const char *kDownloadState = "Download";
constexpr const char *kInfo = "INFO: ";
constexpr const char *kRestart = "TNSRestart...";
constexpr const char *kSearchAgain = "Search again";
constexpr const char *kWaiting = "INFO: Waiting ";
constexpr const char *kCompleted = "INFO: Task comleted.... ";
constexpr const char *kClosingHandles = "Closing handles...";
// A make of another program may take long, but not forever: a stopped one is given up on.
constexpr int kTurnTimeoutMs = 120000;
// A line of the command's output is logged with at most this many characters.
constexpr size_t kMessageLineSize = 259;

// Names come from documents: one that a program would take for an option, or
// that holds control characters, is never handed to a make command.
bool acceptable_name(const char *name) {
    if (!*name || *name == '-') return false;
    for (const char *at = name; *at; ++at)
        if (static_cast<unsigned char>(*at) < 0x20 || *at == 0x7f) return false;
    return true;
}

// The serialising mutex; a failure to open or take it is logged and the work goes on.
class AutoDownloadTurn {
  public:
    AutoDownloadTurn() {
        std::string error;
        if (!mutex_.open(kAutoDownloadMutex, error)) {
            char text[kTNSLogTextSize + 1];
            std::snprintf(text, sizeof text, kMutexError, error.c_str(), kAutoDownloadMutex);
            tns_log(kError, text);
            return;
        }
        platform::LockResult result = mutex_.lock(kTurnTimeoutMs);
        if (result == platform::LockResult::kTimedOut)
            tns_log(mutex_.timeout_message(kAutoDownloadMutex, kTurnTimeoutMs).c_str(), nullptr);
        held_ =
            result == platform::LockResult::kLocked || result == platform::LockResult::kRecovered;
    }
    ~AutoDownloadTurn() {
        if (held_) mutex_.unlock();
        mutex_.close();
    }
    AutoDownloadTurn(const AutoDownloadTurn &) = delete;
    AutoDownloadTurn &operator=(const AutoDownloadTurn &) = delete;

  private:
    platform::NamedMutex mutex_;
    bool held_ = false;
};

// A program beside the host program.
std::string beside_host(const char *program) {
    const std::string &host = tns_state().host_path;
    size_t slash = host.rfind('/');
    return (slash == std::string::npos ? std::string(".") : host.substr(0, slash)) + "/" + program;
}

const char *wait_kinds(bool event, unsigned mask) {
    if (!mask) return event ? "Event+Process" : "Process+";
    bool paint = mask & kTNSPaintBit;
    if (event) return paint ? "Event+Process+MSG" : "Event+Process+MSG-WM_PAINT";
    return paint ? "Process+MSG" : "Process+MSG-WM_PAINT";
}

// Starts the setup program for the request and waits until it ends or sets the
// completion event; false when a quit message ended the wait.
bool run_setup_program(uint32_t window, const std::string &request, unsigned mask) {
    std::string program = beside_host(kSetupProgram);
    std::string flag = "-w" + std::to_string(window);
    tns_log(kRunning, ("\"" + program + "\" " + flag + " -d \"" + request + "\"").c_str());
    platform::NamedSemaphore event;
    bool have_event = tns_open_completion_event(event);
    platform::ChildProcess child;
    int status = platform::start_process({program, flag, "-d", request}, platform::PipeMode::kNone,
                                         false, &child);
    if (status != 0) {
        tns_log(kError, platform::system_error_text(status).c_str());
        return true;
    }
    int end = 1;
    if (have_event || mask) {
        tns_log(kWaiting, wait_kinds(have_event, mask));
        uint64_t started = platform::process_start_time(static_cast<uint32_t>(child.pid));
        end = wait_pumping_messages(
            have_event ? &event : nullptr,
            [&] {
                return platform::process_start_time(static_cast<uint32_t>(child.pid)) != started;
            },
            mask);
        tns_log(kCompleted, kClosingHandles);
    }
    // The setup program goes on by itself after setting the event; it is reaped when it ends.
    if (end == 1 || end == kTNSWaitFailed) platform::wait_process(&child);
    return end != kTNSWaitQuit;
}

// Runs argv with its standard output and error read back; every line goes to
// the ring and, for a console make, to standard error as well.
void run_logged(const std::vector<std::string> &argv, bool to_standard_error) {
    platform::ChildProcess child;
    int status = platform::start_process(argv, platform::PipeMode::kRead, true, &child);
    FILE *pipe =
        status == 0 ? platform::open_pipe_stream(&child, platform::PipeMode::kRead) : nullptr;
    if (!pipe) {
        tns_log(kPipeError, platform::system_error_text(status ? status : EIO).c_str());
        if (status == 0) platform::wait_process(&child);
        return;
    }
    std::string line;
    auto flush = [&] {
        if (to_standard_error) std::fprintf(stderr, "%s\n", line.c_str());
        if (line.size() > kMessageLineSize) line.resize(kMessageLineSize);
        tns_log(kMessage, line.c_str());
        line.clear();
    };
    for (int c; (c = std::fgetc(pipe)) != EOF;) {
        if (c == '\n') {
            flush();
        } else if (c != '\r') {
            line += static_cast<char>(c);
        }
    }
    if (!line.empty()) flush();
    std::fclose(pipe);
    platform::wait_process(&child);
}

} // namespace

bool tns_make_file(const char *command, const char *name, int mode) {
    int make = tns_state().auto_make[mode];
    if (make > 0 || (make == 0 && !tns_state().standard_error)) return false;
    if (!acceptable_name(name)) {
        tns_log(kRefusedName, name);
        return false;
    }
    std::string expanded;
    {
        TNSLock lock;
        if (!lock) return false;
        expanded = tns_expand_variables(command, kTNSExpansionRoom);
    }
    std::vector<std::string> argv;
    if (!platform::split_command_line(expanded, &argv) || argv.empty()) {
        tns_log(kMalformedCommand, expanded.c_str());
        return false;
    }
    bool through_morvane = make <= -2 || (make == -1 && !tns_state().standard_error);
    std::string line = expanded + " " + name;
    AutoDownloadTurn turn;
    notify_state(command);
    if (through_morvane) {
        std::string morvane = beside_host(kMorvaneProgram);
        argv.insert(argv.begin(), morvane);
        line = "\"" + morvane + "\" " + line;
    } else {
        std::fprintf(stderr, kRunningLine, line.c_str());
    }
    argv.push_back(name);
    tns_log(kRunning, line.c_str());
    run_logged(argv, !through_morvane);
    notify_state(nullptr);
    return true;
}

bool tns_download_package(const char *reference, int) {
    tns_log(kDownloading, reference);
    std::string text = reference;
    size_t second = text.find(':', 1);
    std::string package = text.substr(1, second == std::string::npos ? second : second - 1);
    if (!acceptable_name(package.c_str())) {
        tns_log(kRefusedPackage, reference);
        return false;
    }
    std::string request;
    {
        TNSLock lock;
        if (!lock) return false;
        const char *index = tns_text(tns_header()->network_index);
        request = std::string(index ? index : "") + "+" + package;
    }
    tns_log(kInstalling, request.c_str());
    AutoDownloadTurn turn;
    uint32_t window = tns_master_window();
    unsigned mask = tns_wait_mask(window);
    notify_state(kDownloadState);
    bool finished = setup_server_running()
                        ? setup_request_send(window, package.c_str(), mask) != kTNSWaitQuit
                        : run_setup_program(window, request, mask);
    tns_log(kInfo, kRestart);
    {
        TNSLock lock;
        if (lock) tns_load_configuration();
    }
    tns_log(kSearchAgain, nullptr);
    notify_state(nullptr);
    return finished;
}
