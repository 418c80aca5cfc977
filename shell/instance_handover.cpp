// The start that finds its lock held hands its command line over.
#include "shell/instance_handover.h"

#include "platform/wx/window_raise.h"
#include "shell/dde_link.h"
#include "tansyl/tansyl.h"

#include <wx/socket.h>

#include <chrono>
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

InstanceStart Take_Instance(platform::InstanceLock &lock, const std::string &lockName,
                            const std::string &frameName, const std::string &service,
                            const std::string &commandLine, std::string &error, int handOverMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(handOverMs);
    bool raised = false;
    for (;;) {
        error.clear();
        if (lock.acquire(lockName, error)) return InstanceStart::kFirst;
        if (!error.empty()) return InstanceStart::kFailed;
        if (!wxSocketBase::IsInitialized()) wxSocketBase::Initialize();
        if (TNSWindow window = raised ? 0 : FindFrame(frameName.c_str()))
            raised = platform::raise_window(static_cast<unsigned long>(window));
        int delivered = HandOverBefore(service, commandLine, deadline);
        if (delivered > 0) return InstanceStart::kHandedOver;
        if (delivered < 0 ||
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kRetryMs) >= deadline) {
            error = "the running " + frameName + " took no command line within " +
                    std::to_string(handOverMs / 1000) + " s";
            return InstanceStart::kFailed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
    }
}
