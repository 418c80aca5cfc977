// Named shared objects of the suite's programs: one shm_open object per name
// and user, created with O_EXCL and mode 0600 and used only while it belongs
// to the user alone, so that another user can't read or rewrite it. Which process is the first, the
// one that fills a new object, is decided with OFD locks on the object, so an object left behind by
// crashed processes is treated as new. NamedMutex keeps a robust, process-shared, recursive pthread
// mutex in such an object.
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// The environment variable that sets the prefix of every object name, so that
// tests and parallel runs never share objects with each other or with a
// running suite.
inline constexpr const char *kObjectPrefixVariable = "TARNEL_SHM_PREFIX";
inline constexpr const char *kDefaultObjectPrefix = "tarnel";

// How long a lock or an object's start-up waits for another process: a holder
// that was stopped (Ctrl-Z, a debugger) must not freeze the other programs.
inline constexpr int kLockTimeoutMs = 5000;

// CLOCK_MONOTONIC times for the timed waits of locks and semaphores.
timespec monotonic_after_ms(int ms);
long long monotonic_ms_since(const timespec &start);

// "/<prefix>-<uid>-<name>" with blanks and slashes turned into '_'; "" when
// the prefix holds other characters than letters, digits, '.', '_' and '-'
// or the result is too long for an object name.
std::string object_name(const char *name);

// Whether the file of an object (info from fstat) belongs to the effective user
// and grants no group or other permission; if not, error gets a whole
// "ERROR: " message that names the object.
bool private_object(const std::string &name, const struct stat &info, std::string &error);

class SharedObject {
  public:
    SharedObject() = default;
    ~SharedObject();
    SharedObject(const SharedObject &) = delete;
    SharedObject &operator=(const SharedObject &) = delete;

    // Creates or opens the object with at least size bytes. The object stays
    // in its start-up phase (other processes opening it wait, at most
    // kLockTimeoutMs) until ready() or close(). On failure error gets the
    // system's text, or a whole "ERROR: " message for an object that is not
    // the user's own or whose start-up did not end in time.
    bool open(const char *name, size_t size, std::string &error);
    bool map(std::string &error);
    // No other process had the object open: this one fills it.
    bool first() const { return first_; }
    // During start-up: becomes the first process when no other holds the
    // object, for an object that its first process left unfinished.
    bool take_over();
    // First process: sets every byte to 0.
    void clear();
    // Ends the start-up phase.
    void ready();
    // Unmaps and closes. The last process to close removes the object; it
    // calls when_last first, while no other process can open the object.
    void close(const std::function<void()> &when_last = {});

    void *address() const { return address_; }
    size_t size() const { return size_; }
    const std::string &name() const { return name_; }

  private:
    int fd_ = -1;
    void *address_ = nullptr;
    size_t size_ = 0;
    bool first_ = false;
    bool starting_ = false;
    pid_t opener_ = 0;
    std::string name_;
};

enum class LockResult {
    kLocked,
    // Locked, but its last holder ended without unlocking: what that holder
    // guarded may be half-changed.
    kRecovered,
    // Another process held it for longer than the timeout.
    kTimedOut,
    kFailed,
};

class NamedMutex {
  public:
    bool open(const char *name, std::string &error);
    // Waits for the mutex at most timeout_ms.
    LockResult lock(int timeout_ms = kLockTimeoutMs);
    bool unlock();
    void close();
    // The process that holds the mutex, 0 when none or unknown (after a
    // timed-out lock: the one that kept it).
    pid_t holder() const;
    // "ERROR: " message for a lock that timed out, naming the mutex and its holder.
    std::string timeout_message(const char *name, int timeout_ms = kLockTimeoutMs) const;

  private:
    struct Area;
    SharedObject object_;
    Area *area_ = nullptr;
    bool holder_died_ = false;
};

} // namespace platform
