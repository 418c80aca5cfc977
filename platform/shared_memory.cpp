#include "platform/shared_memory.h"

#include "platform/process_info.h"
#include "platform/system_error.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Byte 0 is held shared by every process that has the object open, and
// exclusively by the first one while it fills the object. Byte 1 is held
// exclusively by the one process that is starting.
constexpr off_t kHolderByte = 0;
constexpr off_t kStartByte = 1;
// Opening retries when the name was removed or replaced under us.
constexpr int kOpenAttempts = 100;

bool set_lock(int fd, short type, off_t byte, bool wait) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// Takes a byte lock that another process may hold, waiting at most kLockTimeoutMs
// (OFD locks have no timed wait: short sleeps between tries).
bool wait_lock(int fd, short type, off_t byte) {
    constexpr useconds_t kFirstPauseUs = 200, kLongestPauseUs = 10000;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (useconds_t pause = kFirstPauseUs;; pause = std::min(pause * 2, kLongestPauseUs)) {
        if (set_lock(fd, type, byte, false)) return true;
        if (errno != EAGAIN && errno != EACCES) return false;
        if (monotonic_ms_since(start) >= kLockTimeoutMs) {
            errno = ETIMEDOUT;
            return false;
        }
        usleep(pause);
    }
}

std::string start_timeout_message(const std::string &name) {
    return "ERROR: Shared object `" + name + "' is still being set up by another process after " +
           std::to_string(kLockTimeoutMs / 1000) + " s; it is not used";
}

// Whether the name still refers to the object that fd holds.
bool names_object(const std::string &name, int fd) {
    int current = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (current < 0) return false;
    struct stat held, named;
    bool same = fstat(fd, &held) == 0 && fstat(current, &named) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino;
    ::close(current);
    return same;
}

bool valid_prefix(const std::string &prefix) {
    if (prefix.empty()) return false;
    for (char c : prefix) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letter && c != '.' && c != '_' && c != '-') return false;
    }
    return true;
}

} // namespace

timespec monotonic_after_ms(int ms) {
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

long long monotonic_ms_since(const timespec &start) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
}

bool private_object(const std::string &name, const struct stat &info, std::string &error) {
    constexpr mode_t kGroupAndOther = 077;
    if (info.st_uid == geteuid() && (info.st_mode & kGroupAndOther) == 0) return true;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    error = "ERROR: Shared object `" + name + "' belongs to user " + std::to_string(info.st_uid) +
            " with mode " + mode + ", not to this user alone; it is not used (remove it, or set " +
            kObjectPrefixVariable + " to use objects of other names)";
    return false;
}

std::string object_name(const char *name) {
    const char *set = std::getenv(kObjectPrefixVariable);
    std::string prefix = set && *set ? set : kDefaultObjectPrefix;
    if (!valid_prefix(prefix) || !name) return "";
    std::string result = "/" + prefix + "-" + std::to_string(getuid()) + "-";
    for (const char *c = name; *c; ++c)
        result += (*c == ' ' || *c == '/' || *c == '\\') ? '_' : *c;
    // Semaphores add "sem." to the name.
    if (result.size() + 4 >= NAME_MAX) return "";
    return result;
}

SharedObject::~SharedObject() {
    close();
}

bool SharedObject::open(const char *name, size_t size, std::string &error) {
    close();
    name_ = object_name(name);
    if (name_.empty()) {
        error = system_error_text(EINVAL);
        return false;
    }
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) {
            fd = shm_open(name_.c_str(), O_RDWR | O_CLOEXEC, 0);
            // Removed again by the last process of an earlier generation.
            if (fd < 0 && errno == ENOENT) continue;
        }
        if (fd < 0) break;
        struct stat owner;
        if (fstat(fd, &owner) != 0) {
            error = system_error_text(errno);
            ::close(fd);
            return false;
        }
        if (!private_object(name_, owner, error)) {
            ::close(fd);
            return false;
        }
        if (!wait_lock(fd, F_WRLCK, kStartByte)) {
            error = errno == ETIMEDOUT ? start_timeout_message(name_) : system_error_text(errno);
            ::close(fd);
            return false;
        }
        // The last process of an earlier generation removed the name meanwhile.
        if (!names_object(name_, fd)) {
            ::close(fd);
            continue;
        }
        first_ = set_lock(fd, F_WRLCK, kHolderByte, false);
        if (!first_ && !wait_lock(fd, F_RDLCK, kHolderByte)) {
            error = errno == ETIMEDOUT ? start_timeout_message(name_) : system_error_text(errno);
            ::close(fd);
            return false;
        }
        struct stat info;
        if (fstat(fd, &info) != 0 ||
            (first_ && static_cast<size_t>(info.st_size) != size && ftruncate(fd, size) != 0)) {
            error = system_error_text(errno);
            ::close(fd);
            return false;
        }
        if (!first_ && static_cast<size_t>(info.st_size) < size) {
            error = system_error_text(EINVAL);
            ::close(fd);
            return false;
        }
        fd_ = fd;
        size_ = size;
        starting_ = true;
        opener_ = getpid();
        return true;
    }
    error = system_error_text(errno);
    return false;
}

bool SharedObject::map(std::string &error) {
    if (fd_ < 0) {
        error = system_error_text(EBADF);
        return false;
    }
    void *address = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (address == MAP_FAILED) {
        error = system_error_text(errno);
        return false;
    }
    address_ = address;
    return true;
}

bool SharedObject::take_over() {
    if (fd_ < 0 || !starting_ || first_) return first_;
    first_ = set_lock(fd_, F_WRLCK, kHolderByte, false);
    return first_;
}

void SharedObject::clear() {
    if (fd_ < 0 || !first_) return;
    // Truncating drops every page at once without touching them.
    if (ftruncate(fd_, 0) != 0 || ftruncate(fd_, size_) != 0) {
        if (address_) std::fill_n(static_cast<char *>(address_), size_, 0);
    }
}

void SharedObject::ready() {
    if (fd_ < 0 || !starting_) return;
    if (first_) set_lock(fd_, F_RDLCK, kHolderByte, false);
    set_lock(fd_, F_UNLCK, kStartByte, false);
    starting_ = false;
}

void SharedObject::close(const std::function<void()> &when_last) {
    if (fd_ < 0) return;
    if (address_) munmap(address_, size_);
    address_ = nullptr;
    // A child made by fork shares our locks and must not remove the object.
    // A process that is starting and does not give way in time keeps the object.
    if (opener_ == getpid() && (starting_ || wait_lock(fd_, F_WRLCK, kStartByte)) &&
        set_lock(fd_, F_WRLCK, kHolderByte, false)) {
        if (when_last) when_last();
        shm_unlink(name_.c_str());
    }
    ::close(fd_);
    fd_ = -1;
    first_ = false;
    starting_ = false;
}

struct NamedMutex::Area {
    uint32_t magic;
    pthread_mutex_t mutex;
    // Changed by the holder only: its thread and process, and how often it took the mutex.
    pid_t holder_thread;
    pid_t holder_process;
    uint32_t depth;
};

namespace {
// Written after the mutex is made, so a half-made area is recognised.
constexpr uint32_t kMutexMagic = 0x544D5459;

bool init_mutex(pthread_mutex_t *mutex) {
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0) return false;
    bool made = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
                pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
                pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                pthread_mutex_init(mutex, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
    return made;
}

// Whether the last holder of a mutex left behind by ended processes died holding it.
bool holder_died(pthread_mutex_t *mutex) {
    int result = pthread_mutex_trylock(mutex);
    if (result == EOWNERDEAD) pthread_mutex_consistent(mutex);
    if (result == 0 || result == EOWNERDEAD) pthread_mutex_unlock(mutex);
    return result == EOWNERDEAD;
}

} // namespace

bool NamedMutex::open(const char *name, std::string &error) {
    close();
    if (!object_.open(name, sizeof(Area), error) || !object_.map(error)) {
        object_.close();
        return false;
    }
    area_ = static_cast<Area *>(object_.address());
    if (area_->magic != kMutexMagic) object_.take_over();
    if (object_.first()) {
        holder_died_ = area_->magic == kMutexMagic && holder_died(&area_->mutex);
        area_->magic = 0;
        area_->holder_thread = area_->holder_process = 0;
        area_->depth = 0;
        if (!init_mutex(&area_->mutex)) {
            error = system_error_text(EINVAL);
            close();
            return false;
        }
        area_->magic = kMutexMagic;
    } else if (area_->magic != kMutexMagic) {
        error = system_error_text(EINVAL);
        close();
        return false;
    }
    object_.ready();
    return true;
}

LockResult NamedMutex::lock(int timeout_ms) {
    if (!area_) return LockResult::kFailed;
    timespec until = monotonic_after_ms(timeout_ms);
    int result;
    do {
        result = pthread_mutex_clocklock(&area_->mutex, CLOCK_MONOTONIC, &until);
    } while (result == EINTR);
    if (result == ETIMEDOUT) return LockResult::kTimedOut;
    bool recovered = result == EOWNERDEAD;
    if (recovered) {
        if (pthread_mutex_consistent(&area_->mutex) != 0) return LockResult::kFailed;
        area_->depth = 0;
    } else if (result != 0) {
        return LockResult::kFailed;
    }
    if (area_->depth++ == 0) {
        __atomic_store_n(&area_->holder_thread, pid_t(current_thread_id()), __ATOMIC_RELAXED);
        __atomic_store_n(&area_->holder_process, pid_t(current_process_id()), __ATOMIC_RELAXED);
    }
    if (holder_died_) {
        holder_died_ = false;
        recovered = true;
    }
    return recovered ? LockResult::kRecovered : LockResult::kLocked;
}

bool NamedMutex::unlock() {
    // Only the holding thread touches the count.
    if (!area_ ||
        __atomic_load_n(&area_->holder_thread, __ATOMIC_RELAXED) != pid_t(current_thread_id()) ||
        area_->depth == 0)
        return false;
    if (--area_->depth == 0) {
        __atomic_store_n(&area_->holder_thread, 0, __ATOMIC_RELAXED);
        __atomic_store_n(&area_->holder_process, 0, __ATOMIC_RELAXED);
    }
    return pthread_mutex_unlock(&area_->mutex) == 0;
}

pid_t NamedMutex::holder() const {
    return area_ ? __atomic_load_n(&area_->holder_process, __ATOMIC_RELAXED) : 0;
}

std::string NamedMutex::timeout_message(const char *name, int timeout_ms) const {
    std::string text = std::string("ERROR: The lock `") + name + "' is held";
    if (pid_t pid = holder()) {
        text += " by process " + std::to_string(pid);
        std::string program = process_name(static_cast<uint32_t>(pid));
        if (!program.empty()) text += " (" + program + ")";
    } else {
        text += " by another process";
    }
    return text + ", which did not let it go in " + std::to_string(timeout_ms / 1000) +
           " s; giving up";
}

void NamedMutex::close() {
    area_ = nullptr;
    holder_died_ = false;
    object_.close();
}

} // namespace platform
