#include "platform/semaphore.h"

#include "platform/system_error.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>

namespace platform {

namespace {

// The guard object only tells which process is first and last.
constexpr size_t kGuardSize = 1;

timespec after_ms(int ms) {
    timespec when;
    clock_gettime(CLOCK_MONOTONIC, &when);
    when.tv_sec += ms / 1000;
    when.tv_nsec += static_cast<long>(ms % 1000) * 1000000;
    if (when.tv_nsec >= 1000000000) {
        when.tv_sec++;
        when.tv_nsec -= 1000000000;
    }
    return when;
}

long long ms_since(const timespec &start) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
}

} // namespace

NamedSemaphore::~NamedSemaphore() {
    close();
}

bool NamedSemaphore::open(const char *name, unsigned initial, unsigned maximum,
                          std::string &error) {
    close();
    if (initial > maximum || !guard_.open(name, kGuardSize, error)) {
        if (initial > maximum) error = system_error_text(EINVAL);
        return false;
    }
    name_ = guard_.name();
    if (guard_.first()) {
        // A semaphore left by ended processes holds a stale count.
        sem_unlink(name_.c_str());
        semaphore_ = sem_open(name_.c_str(), O_CREAT | O_EXCL, 0600, initial);
    } else {
        semaphore_ = sem_open(name_.c_str(), 0);
    }
    if (semaphore_ == SEM_FAILED) {
        semaphore_ = nullptr;
        error = system_error_text(errno);
        guard_.close();
        return false;
    }
    maximum_ = maximum;
    guard_.ready();
    return true;
}

WaitResult NamedSemaphore::wait(int timeout_ms, const std::function<bool()> &pump) {
    if (!semaphore_) return WaitResult::kFailed;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int slice = kWaitSliceMs;
        if (timeout_ms >= 0) {
            long long left = timeout_ms - ms_since(start);
            if (left <= 0)
                return sem_trywait(semaphore_) == 0 ? WaitResult::kSignaled : WaitResult::kTimeout;
            if (left < slice) slice = static_cast<int>(left);
        }
        timespec until = after_ms(slice);
        if (sem_clockwait(semaphore_, CLOCK_MONOTONIC, &until) == 0) return WaitResult::kSignaled;
        if (errno != ETIMEDOUT && errno != EINTR) return WaitResult::kFailed;
        if (pump && !pump()) return WaitResult::kAbandoned;
    }
}

bool NamedSemaphore::release() {
    int value = 0;
    if (!semaphore_ || sem_getvalue(semaphore_, &value) != 0) return false;
    if (value >= 0 && static_cast<unsigned>(value) >= maximum_) return false;
    return sem_post(semaphore_) == 0;
}

void NamedSemaphore::close() {
    if (semaphore_) sem_close(semaphore_);
    semaphore_ = nullptr;
    guard_.close([this] { sem_unlink(name_.c_str()); });
}

} // namespace platform
