// Named counting semaphores shared between programs. A semaphore lives while a
// process has it open: the first one to open it sets its count. Like the other
// shared objects, one that is not the user's own is refused.
#pragma once

#include <functional>
#include <semaphore.h>
#include <string>

#include "platform/shared_memory.h"

namespace platform {

enum class WaitResult { kSignaled, kTimeout, kAbandoned, kFailed };

// Waits run in slices of this length; the pump runs between slices.
inline constexpr int kWaitSliceMs = 10;
inline constexpr int kWaitForever = -1;

class NamedSemaphore {
  public:
    NamedSemaphore() = default;
    ~NamedSemaphore();
    NamedSemaphore(const NamedSemaphore &) = delete;
    NamedSemaphore &operator=(const NamedSemaphore &) = delete;

    bool open(const char *name, unsigned initial, unsigned maximum, std::string &error);
    // Takes one count. A pump that returns false ends the wait (a GUI thread
    // dispatches its messages in it and stops on a quit message).
    WaitResult wait(int timeout_ms, const std::function<bool()> &pump = {});
    // Adds one count; fails when the count is at its maximum.
    bool release();
    void close();

  private:
    std::string semaphore_file() const;

    SharedObject guard_;
    sem_t *semaphore_ = nullptr;
    unsigned maximum_ = 0;
    std::string name_;
};

} // namespace platform
