// One running instance per user: a lock file in the user's private socket folder, held with an
// OFD lock for the process's life, so a crashed instance never keeps it.
#pragma once

#include <string>

namespace platform {

class InstanceLock {
  public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // True when this process now holds the lock of that name; false when another holds it or
    // the file can't be made (error gets the reason then).
    bool acquire(const std::string &name, std::string &error);

  private:
    int fd_ = -1;
};

} // namespace platform
