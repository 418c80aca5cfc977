#include "platform/process_info.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace platform {

namespace {
// Fields of /proc/<pid>/stat counted from the one after the command name.
constexpr int kStatStateField = 0;
constexpr int kStatStartTimeField = 19;
} // namespace

namespace {
struct OwnIds {
    uint32_t process = 0, thread = 0;
};
thread_local OwnIds own_ids;

const OwnIds &ids_now() {
    static const bool forgotten_on_fork =
        pthread_atfork(nullptr, nullptr, [] { own_ids = {}; }) == 0;
    (void)forgotten_on_fork;
    if (!own_ids.thread) {
        own_ids.process = static_cast<uint32_t>(getpid());
        own_ids.thread = static_cast<uint32_t>(gettid());
    }
    return own_ids;
}
} // namespace

uint32_t current_process_id() {
    return ids_now().process;
}

uint32_t current_thread_id() {
    return ids_now().thread;
}

int64_t thread_processor_time() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

uint64_t process_start_time(uint32_t pid) {
    if (pid == 0) return 0;
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE *file = std::fopen(path.c_str(), "re");
    if (!file) return 0;
    char line[1024];
    size_t length = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    line[length] = 0;
    // The command name is in parentheses and may itself hold blanks and ')'.
    char *rest = std::strrchr(line, ')');
    if (!rest) return 0;
    rest++;
    uint64_t start_time = 0;
    for (int field = 0; field <= kStatStartTimeField; ++field) {
        while (*rest == ' ')
            rest++;
        if (!*rest) return 0;
        if (field == kStatStateField && (*rest == 'Z' || *rest == 'X')) return 0;
        if (field == kStatStartTimeField) start_time = std::strtoull(rest, nullptr, 10);
        while (*rest && *rest != ' ')
            rest++;
    }
    return start_time;
}

std::string process_name(uint32_t pid) {
    if (pid == 0) return "";
    std::string path = "/proc/" + std::to_string(pid) + "/comm";
    FILE *file = std::fopen(path.c_str(), "re");
    if (!file) return "";
    char name[64] = {};
    bool read = std::fgets(name, sizeof name, file) != nullptr;
    std::fclose(file);
    if (!read) return "";
    name[std::strcspn(name, "\n")] = 0;
    return name;
}

bool standard_error_usable() {
    return fcntl(STDERR_FILENO, F_GETFL) != -1;
}

} // namespace platform
