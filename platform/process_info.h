// What a process knows about itself and about other running processes.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The ids of this process and of the calling thread. Both are kept after the first call (each
// asks the system, which costs a system call), and found anew in a child made by fork.
uint32_t current_process_id();
uint32_t current_thread_id();

// The processor time the calling thread has used, in nanoseconds: what it waited for (a
// child process, a busy machine, a lock) doesn't count.
int64_t thread_processor_time();

// The start time of a running process in clock ticks since boot; 0 when no
// such process runs (a process that ended but was not reaped counts as ended).
// Together with the id it names one process even after ids are reused.
uint64_t process_start_time(uint32_t pid);

// The command name of a running process ("" when unknown), for messages.
std::string process_name(uint32_t pid);

// Whether the process has a standard-error handle to write to.
bool standard_error_usable();

} // namespace platform
