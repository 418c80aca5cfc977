#include "platform/semaphore.h"

#include "platform/system_error.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

namespace {

// The guard object only tells which process is first and last.
constexpr size_t kGuardSize = 1;

} // namespace

// Where glibc keeps a named semaphore.
std::string NamedSemaphore::semaphore_file() const {
    return "/dev/shm/sem." + name_.substr(1);
}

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
        int failure = errno;
        struct stat info;
        // One made first by another user stands in the way.
        if (failure != EEXIST || stat(semaphore_file().c_str(), &info) != 0 ||
            private_object(name_, info, error))
            error = system_error_text(failure);
        guard_.close();
        return false;
    }
    struct stat info;
    if (stat(semaphore_file().c_str(), &info) == 0 && !private_object(name_, info, error)) {
        sem_close(semaphore_);
        semaphore_ = nullptr;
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
            long long left = timeout_ms - monotonic_ms_since(start);
            if (left <= 0)
                return sem_trywait(semaphore_) == 0 ? WaitResult::kSignaled : WaitResult::kTimeout;
            if (left < slice) slice = static_cast<int>(left);
        }
        timespec until = monotonic_after_ms(slice);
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
