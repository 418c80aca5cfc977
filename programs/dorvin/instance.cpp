#include "programs/dorvin/instance.h"

#include "platform/wx/window_raise.h"
#include "shell/dde_link.h"
#include "tansyl/tansyl.h"

#include <wx/socket.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kRetryMs = 100;

// One hand-over in a child process, so that a first instance that accepts the connection and
// never answers can't hold the second start past its deadline (the toolkit makes its sockets
// on the main thread only). Gives 1 when the line was taken, 0 when not, -1 past the deadline.
int HandOverBefore(const std::string &service, const std::string &line,
                   std::chrono::steady_clock::time_point deadline) {
    pid_t child = fork();
    if (child < 0) return 0;
    if (child == 0) _exit(SendCommand(service.c_str(), line.c_str()) > 0 ? 0 : 1);
    for (;;) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

std::string Scan_Instance_Id(int argc, const char *const *argv) {
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-' && argv[i][1] == '!') return argv[i] + 2;
    return "0";
}

bool Instance_Id_Valid(const std::string &id) {
    if (id.size() > kInstanceIdMax) return false;
    for (char c : id)
        if (!isalnum(uint8_t(c)) && !strchr("-_.!", c)) return false;
    return true;
}

InstanceNames Instance_Names(const std::string &id) {
    return {id, "DORVIN-" + id, "[" + id + "] - Tarnel DVI Viewer", "Tarnel.DORVIN.DDE." + id,
            "Tarnel.DORVIN.ID." + id};
}

InstanceStart Take_Instance(platform::InstanceLock &lock, const InstanceNames &names,
                            const std::string &commandLine, std::string &error, int handOverMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(handOverMs);
    bool raised = false;
    for (;;) {
        error.clear();
        if (lock.acquire(names.lockName, error)) return InstanceStart::kFirst;
        if (!error.empty()) return InstanceStart::kFailed;
        if (!wxSocketBase::IsInitialized()) wxSocketBase::Initialize();
        if (TNSWindow window = raised ? 0 : FindFrame(names.frameName.c_str()))
            raised = platform::raise_window(static_cast<unsigned long>(window));
        int delivered = HandOverBefore(names.ddeService, commandLine, deadline);
        if (delivered > 0) return InstanceStart::kHandedOver;
        if (delivered < 0 ||
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kRetryMs) >= deadline) {
            error = "the running " + names.frameName + " took no command line within " +
                    std::to_string(handOverMs / 1000) + " s";
            return InstanceStart::kFailed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
    }
}
