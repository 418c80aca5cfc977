// Automatic making of missing files. A make runs the type's command with the
// searched name as one argument of its own, never through a shell; makes and
// downloads of all programs take turns through one named mutex.
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/shared_memory.h"
#include "platform/system_error.h"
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

// The serialising mutex; a failure to open it is logged and the work goes on.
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
        held_ = mutex_.lock() != platform::LockResult::kFailed;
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

std::string folder_of(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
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
    int make = tns_state.auto_make[mode];
    if (make > 0 || (make == 0 && !tns_state.standard_error)) return false;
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
    bool through_morvane = make <= -2 || (make == -1 && !tns_state.standard_error);
    std::string line = expanded + " " + name;
    AutoDownloadTurn turn;
    notify_state(command);
    if (through_morvane) {
        std::string morvane = folder_of(platform::executable_path()) + "/" + kMorvaneProgram;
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

bool tns_download_package(const char *, int) {
    return false;
}
