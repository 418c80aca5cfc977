#include "platform/shell.h"

#include "platform/folders.h"
#include "platform/process.h"
#include "platform/profile.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr const char *kOpenProgram = "xdg-open";
constexpr const char *kMimeProgram = "xdg-mime";
constexpr const char *kDesktopSection = "Desktop Entry";
constexpr const char *kDesktopExec = "Exec";
constexpr const char *kDefaultDataHome = "/.local/share";
constexpr const char *kDefaultDataDirs = "/usr/local/share:/usr/share";
constexpr const char *kApplications = "/applications/";
constexpr int kPollMs = 10;

// xdg-open's exit codes.
constexpr int kOpenSyntaxError = 1;
constexpr int kOpenFileMissing = 2;

// Children started earlier that are still to be waited for.
std::vector<pid_t> Running;

void reap_finished() {
    std::vector<pid_t> running;
    for (pid_t pid : Running) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == 0) running.push_back(pid);
    }
    Running.swap(running);
}

// The child's exit code, or -1 while it still runs after the wait (it is then kept for
// reaping later).
int wait_briefly(pid_t pid) {
    for (int waited = 0;; waited += kPollMs) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0) return -1;
        if (waited >= kShellOpenWaitMs) break;
        timespec pause = {0, kPollMs * 1000000L};
        nanosleep(&pause, nullptr);
    }
    Running.push_back(pid);
    return -1;
}

bool is_url(const std::string &file) {
    size_t colon = file.find(':');
    if (colon == std::string::npos || colon < 2) return false;
    for (size_t i = 0; i < colon; ++i) {
        char c = file[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
            return false;
    }
    return true;
}

// The path of a file relative to a directory (the current folder when empty); relative paths
// begin with "./", so that the tools never take a name such as "-x" for an option.
std::string resolve(const std::string &file, const std::string &directory) {
    if (file.empty() || file[0] == '/') return file;
    std::string folder = directory.empty() ? "." : directory;
    if (folder[0] != '/' && folder[0] != '.') folder = "./" + folder;
    return folder.back() == '/' ? folder + file : folder + "/" + file;
}

bool is_program(const std::string &path) {
    return is_regular_file(path) && access(path.c_str(), X_OK) == 0;
}

// The non-empty folders of a colon-separated list such as PATH.
std::vector<std::string> folder_list(const char *list) {
    std::vector<std::string> folders;
    std::string text = list ? list : "";
    size_t begin = 0;
    while (begin <= text.size()) {
        size_t end = text.find(':', begin);
        if (end == std::string::npos) end = text.size();
        if (end > begin) folders.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return folders;
}

// The full path of a program name through PATH; the name itself when it has a '/' or is not
// found.
std::string find_in_path(const std::string &name) {
    if (name.find('/') != std::string::npos) return name;
    for (const std::string &folder : folder_list(std::getenv("PATH"))) {
        std::string candidate = folder + "/" + name;
        if (is_program(candidate)) return candidate;
    }
    return name;
}

// The first line of a program's output, without its line end; "" when it fails.
std::string query(const std::vector<std::string> &argv) {
    ProcessOutput output;
    if (run_process(argv, nullptr, &output) != 0 || output.exit_code != 0) return "";
    std::string line = output.out.substr(0, output.out.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

std::vector<std::string> data_folders() {
    std::vector<std::string> folders;
    const char *home = std::getenv("XDG_DATA_HOME");
    const char *user = std::getenv("HOME");
    if (home && *home == '/') {
        folders.push_back(home);
    } else if (user && *user) {
        folders.push_back(std::string(user) + kDefaultDataHome);
    }
    const char *dirs = std::getenv("XDG_DATA_DIRS");
    for (const std::string &folder : folder_list(dirs && *dirs ? dirs : kDefaultDataDirs))
        folders.push_back(folder);
    return folders;
}

// The program of a desktop entry's Exec line, or "".
std::string desktop_program(const std::string &desktop_id) {
    if (desktop_id.empty() || desktop_id.find('/') != std::string::npos) return "";
    for (const std::string &folder : data_folders()) {
        std::string entry = folder + kApplications + desktop_id;
        if (!is_regular_file(entry)) continue;
        std::string exec = profile_get_string(entry, kDesktopSection, kDesktopExec, nullptr);
        std::vector<std::string> words;
        if (!split_command_line(exec, &words) || words.empty()) return "";
        return find_in_path(words[0]);
    }
    return "";
}

int start(const std::vector<std::string> &argv, bool wait) {
    ChildProcess child;
    if (start_process(argv, PipeMode::kNone, false, &child) != 0) return kShellNoAssociation;
    if (!wait) {
        Running.push_back(child.pid);
        return kShellSuccess;
    }
    switch (wait_briefly(child.pid)) {
    case -1:
    case 0:
        return kShellSuccess;
    case kOpenSyntaxError:
        return kShellBadFormat;
    case kOpenFileMissing:
        return kShellFileNotFound;
    default:
        return kShellNoAssociation;
    }
}

} // namespace

int shell_execute(const std::string &operation, const std::string &file,
                  const std::string &parameters, const std::string &directory) {
    reap_finished();
    if (!operation.empty() && operation != "open" && operation != "explore") {
        return kShellNoAssociation;
    }
    if (!directory.empty() && !is_directory(directory)) return kShellPathNotFound;
    if (is_url(file)) return start({kOpenProgram, file}, true);
    std::string path = resolve(file, directory);
    if (path.empty() || (!is_regular_file(path) && !is_directory(path))) {
        return kShellFileNotFound;
    }
    if (!is_program(path)) return start({kOpenProgram, path}, true);
    std::vector<std::string> argv = {path};
    std::vector<std::string> words;
    // Behind a dummy program word, so that every parameter takes the argument rules.
    if (!parameters.empty() && split_command_line("x " + parameters, &words)) {
        argv.insert(argv.end(), words.begin() + 1, words.end());
    }
    return start(argv, false);
}

int find_executable(const std::string &file, const std::string &directory, std::string *program) {
    program->clear();
    if (!directory.empty() && !is_directory(directory)) return kShellPathNotFound;
    std::string path = resolve(file, directory);
    if (path.empty() || !is_regular_file(path)) return kShellFileNotFound;
    if (is_program(path)) {
        *program = path;
        return kShellSuccess;
    }
    std::string type = query({kMimeProgram, "query", "filetype", path});
    std::string desktop = type.empty() ? "" : query({kMimeProgram, "query", "default", type});
    *program = desktop_program(desktop);
    return program->empty() ? kShellNoAssociation : kShellSuccess;
}

} // namespace platform
