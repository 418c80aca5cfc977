#include "platform/termination.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace platform {

namespace {

enum SlotState { kFree, kFilling, kArmed };

struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
};
Slot Slots[kTerminationSlots];

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Only async-signal-safe calls here.
void remove_and_end(int signal_number) {
    for (Slot &slot : Slots) {
        if (slot.state.load() == kArmed) unlink(slot.path);
    }
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void install_handlers() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (int number : kSignals) {
            struct sigaction current;
            if (sigaction(number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
                continue;
            struct sigaction action {};
            action.sa_handler = remove_and_end;
            sigemptyset(&action.sa_mask);
            sigaction(number, &action, nullptr);
        }
    });
}

} // namespace

int remove_on_termination(const std::string &path) {
    if (path.size() >= PATH_MAX) return -1;
    install_handlers();
    for (int i = 0; i < kTerminationSlots; ++i) {
        int expected = kFree;
        if (!Slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(Slots[i].path, path.c_str(), path.size() + 1);
        Slots[i].state.store(kArmed);
        return i;
    }
    return -1;
}

void keep_on_termination(int slot) {
    if (slot >= 0 && slot < kTerminationSlots) Slots[slot].state.store(kFree);
}

} // namespace platform
