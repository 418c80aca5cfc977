// The process environment and the local time.
#pragma once

#include <string>

namespace platform {

// Sets a variable for this process and the processes it starts afterwards; an empty value
// removes it. False for a name that is empty or holds "=".
bool set_environment(const std::string &name, const std::string &value);

// The value of a variable, or null when it is not set; valid until the environment changes.
const char *get_environment(const std::string &name);

// The local time as the C library writes it ("Tue Dec 15 06:05:23 2026" and a newline), in
// one static buffer that the next call overwrites; "" when the clock can't be read.
const char *local_time_text();

struct LocalTime {
    int year = 0;  // with the century
    int month = 0; // 1 to 12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};
// The current local time; false when the clock can't be read.
bool local_time(LocalTime *time);

// The major and minor numbers of the running system's release ("6.1.0-13-amd64" gives 6 and
// 1), -1 each when it has none.
void system_version(int *major, int *minor);

} // namespace platform
