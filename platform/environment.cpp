/*
 * Changes and reads the process environment, gives the current local time as text or as numbers,
 * and parses the system release, all through direct C library calls. Failures come back as false,
 * null, "" or -1 and are not explained further.
 */
#include "platform/environment.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/utsname.h>

namespace platform {

namespace {

// ctime_r's buffer: at least 26 bytes.
constexpr size_t kTimeTextSize = 32;

} // namespace

bool set_environment(const std::string &name, const std::string &value) {
    if (name.empty() || name.find('=') != std::string::npos) return false;
    if (value.empty()) return unsetenv(name.c_str()) == 0;
    return setenv(name.c_str(), value.c_str(), 1) == 0;
}

const char *get_environment(const std::string &name) {
    return std::getenv(name.c_str());
}

const char *local_time_text() {
    static char text[kTimeTextSize];
    time_t now = time(nullptr);
    if (now == time_t(-1) || !ctime_r(&now, text)) text[0] = 0;
    return text;
}

bool local_time(LocalTime *time) {
    time_t now = ::time(nullptr);
    tm local{};
    if (now == time_t(-1) || !localtime_r(&now, &local)) return false;
    // tm counts years from 1900 and months from 0, so 126 and 11 become 2026 and 12.
    time->year = local.tm_year + 1900;
    time->month = local.tm_mon + 1;
    time->day = local.tm_mday;
    time->hour = local.tm_hour;
    time->minute = local.tm_min;
    time->second = local.tm_sec;
    return true;
}

void system_version(int *major, int *minor) {
    utsname names;
    // sscanf may store major before it fails on minor, so both are overwritten when fewer than two
    // numbers were read.
    if (uname(&names) != 0 || sscanf(names.release, "%d.%d", major, minor) != 2)
        *major = *minor = -1;
}

} // namespace platform
