// The console view's processes and pipes, and its reader thread.
#include "platform/process.h"
#include "platform/process_info.h"
#include "shell/console_view.h"
#include "tansyl/tansyl.h"

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

constexpr size_t kReadBlock = 64 * 1024;
constexpr const char *kPipes = "RUNView: INFO: Init_Pipes ";
constexpr const char *kClosing = "RUNView: INFO: Closing_Pipes ";

void Log(const char *prefix, const char *text, int kind = kTNSKindRun) {
    TNSMessage(prefix, text, kind);
}

} // namespace

MyThread::MyThread(RUNView *view) : wxThread(wxTHREAD_JOINABLE), view(view) {
    if (platform::open_pipe(wake) != 0) {
        Log("ERROR: RUNView: ", "can't make the reader's wake pipe", kTNSKindError);
        wake[0] = wake[1] = -1;
    }
}

MyThread::~MyThread() {
    Closing_Pipes("~MyThread");
    platform::close_descriptor(&wake[0]);
    platform::close_descriptor(&wake[1]);
}

int MyThread::Init_Pipes() {
    Log(kPipes, pipesOpen ? "Escaped" : "Go..");
    if (pipesOpen) return 0;
    int fds[2];
    if (int rc = platform::open_pipe(fds)) {
        Log("ERROR: Stdout pipe creation failed: ", strerror(rc), kTNSKindError);
        return 0;
    }
    std::lock_guard<std::mutex> hold(mutex);
    hChildStdoutRd = fds[0];
    hChildStdoutWr = fds[1];
    pipesOpen = true;
    ++pipesMade;
    changed.notify_all();
    return 1;
}

int MyThread::Closing_Pipes(const char *reason) {
    Log(kClosing, reason);
    Log(kClosing, pipesOpen ? "Go.." : "Escaped");
    if (!pipesOpen) return 0;
    {
        // The reader leaves the descriptor before it is closed, so it never reads a number
        // that another file took meanwhile.
        std::unique_lock<std::mutex> hold(mutex);
        closing = true;
        if (wake[1] >= 0) platform::write_byte(wake[1], 'w');
        changed.wait(hold, [&] { return !reading; });
        for (auto [fd, name] : {std::pair{&hChildStdinWrDup, "hChildStdinWrDup"},
                                {&hChildStdoutWr, "hChildStdoutWr"},
                                {&hChildStdoutRd, "hChildStdoutRd"}}) {
            Log(kClosing, name);
            platform::close_descriptor(fd);
        }
        pipesOpen = false;
        closing = false;
        changed.notify_all();
    }
    Log(kClosing, "End.");
    return 1;
}

void MyThread::Stop() {
    {
        std::lock_guard<std::mutex> hold(mutex);
        stopping = true;
        if (wake[1] >= 0) platform::write_byte(wake[1], 'w');
        changed.notify_all();
    }
    Wait();
}

bool MyThread::OutputPending() {
    std::lock_guard<std::mutex> hold(mutex);
    return inFlight || (hChildStdoutRd >= 0 && platform::pending_bytes(hChildStdoutRd) > 0);
}

int MyThread::StartProcess(const std::string &text, const std::string &folder) {
    view->PutText(("Run [" + text + "]").c_str(), kClassCommand);
    view->PutText("\n", kClassNone);
    int rc = ENOENT;
    std::vector<std::string> argv;
    int input[2] = {-1, -1};
    if (!pipesOpen) {
        rc = EPIPE;
    } else if (platform::split_command_line(text, &argv) && !argv.empty()) {
        rc = platform::open_pipe(input);
        if (rc == 0) {
            platform::SpawnOptions options;
            options.fds[0] = input[0];
            options.fds[1] = options.fds[2] = hChildStdoutWr;
            options.folder = folder;
            options.new_group = true;
            options.default_signals = true;
            rc = platform::spawn_process(argv, options, &pid);
            platform::close_descriptor(&input[0]);
        }
    }
    if (rc == 0) {
        platform::set_nonblocking(input[1]);
        hChildStdinWrDup = input[1];
        running = true;
        return 1;
    }
    platform::close_descriptor(&input[1]);
    char line[64];
    snprintf(line, sizeof line, "ERROR(%d): ", rc);
    view->PutText((line + std::string(strerror(rc))).c_str(), kClassError);
    view->PutText("\n", kClassNone);
    Closing_Pipes("Start Process");
    Init_Pipes();
    return 0;
}

wxThread::ExitCode MyThread::Entry() {
    std::vector<char> block(kReadBlock);
    for (;;) {
        int fd;
        unsigned generation;
        {
            std::unique_lock<std::mutex> hold(mutex);
            changed.wait(hold, [&] { return stopping || (hChildStdoutRd >= 0 && !closing); });
            if (stopping) return nullptr;
            fd = hChildStdoutRd;
            generation = pipesMade;
            reading = true;
        }
        bool ended = false;
        int ready = platform::wait_readable(fd, wake[0]);
        if (ready == 1) {
            inFlight = true;
            long n = platform::read_descriptor(fd, block.data(), block.size());
            if (n > 0) view->PutBlock(block.data(), size_t(n));
            ended = n <= 0;
        }
        // One "[EOF]" per closed pipe, put before Closing_Pipes goes on, then wait for the next.
        bool closed = ended || ready < 0 || [&] {
            std::lock_guard<std::mutex> hold(mutex);
            return closing;
        }();
        if (closed) view->PutText("[EOF]\n", kClassError);
        std::unique_lock<std::mutex> hold(mutex);
        inFlight = false;
        reading = false;
        changed.notify_all();
        if (closed) {
            changed.wait(hold, [&] { return stopping || pipesMade != generation; });
            if (stopping) return nullptr;
        }
    }
}

int TerminateProcessWithChilds(pid_t pid) {
    Log("INFO: TerminateProcessWithChilds ...", "");
    // Held still while its children die: a root that ends as soon as a child does would
    // otherwise give its own exit code instead of the kill's.
    if (pid > 0) platform::send_signal(pid, SIGSTOP);
    int count = 0;
    for (pid_t child : platform::child_process_ids(pid)) {
        Log("INFO: Killing child process: ", platform::process_name(uint32_t(child)).c_str());
        if (platform::send_signal(child, SIGKILL)) ++count;
    }
    if (pid <= 0) return count;
    Log("INFO: Killing root process ...", "");
    platform::send_signal(-pid, SIGKILL);
    platform::send_signal(pid, SIGKILL);
    return count + 1;
}
