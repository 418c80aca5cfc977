#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace platform {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The program word: quotes toggle, no escapes, ends at a blank outside quotes.
bool split_program_word(const std::string &line, size_t *pos, std::string *word) {
    size_t i = *pos;
    bool quoted = false;
    for (; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && is_blank(c)) {
            break;
        } else {
            *word += c;
        }
    }
    *pos = i;
    return !quoted;
}

// One argument word with the C run-time rules for quotes and backslashes.
void split_argument_word(const std::string &line, size_t *pos, std::string *word) {
    size_t i = *pos;
    bool quoted = false;
    while (i < line.size()) {
        size_t backslashes = 0;
        while (i < line.size() && line[i] == '\\') {
            ++backslashes;
            ++i;
        }
        if (i < line.size() && line[i] == '"') {
            word->append(backslashes / 2, '\\');
            if (backslashes % 2 == 1) {
                *word += '"';
                ++i;
            } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                *word += '"';
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
            continue;
        }
        word->append(backslashes, '\\');
        if (i >= line.size() || (!quoted && is_blank(line[i]))) break;
        *word += line[i++];
    }
    *pos = i;
}

// A child writing into a closed pipe must not end the caller: writes then fail with EPIPE.
void ignore_broken_pipes() {
    struct sigaction current = {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        signal(SIGPIPE, SIG_IGN);
    }
}

int close_on_exec_pipe(int fds[2]) {
    return pipe2(fds, O_CLOEXEC) == 0 ? 0 : errno;
}

// How spawn starts a child besides its descriptors.
struct SpawnExtras {
    const char *folder = nullptr;
    bool null_input = false;
    bool new_group = false;
    bool default_signals = false;
    char **environment = environ;
};

// Spawns argv with the given descriptors as the child's 0, 1 and 2 (-1: inherit).
int spawn(const std::vector<std::string> &argv, const int child_fds[3], pid_t *pid,
          const SpawnExtras &extras = {}) {
    if (argv.empty() || argv[0].empty()) return ENOENT;
    std::vector<char *> args;
    for (const std::string &word : argv)
        args.push_back(const_cast<char *>(word.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int target = 0; target < 3; ++target) {
        if (child_fds[target] >= 0) {
            posix_spawn_file_actions_adddup2(&actions, child_fds[target], target);
        }
    }
    if (extras.null_input) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (extras.folder) posix_spawn_file_actions_addchdir_np(&actions, extras.folder);
    // The child starts with default signal handling and an empty mask, whatever the caller
    // ignores or blocks.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    if (extras.default_signals) sigfillset(&defaults);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t mask;
    sigemptyset(&mask);
    posix_spawnattr_setsigmask(&attributes, &mask);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (extras.new_group) {
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);

    int rc = posix_spawnp(pid, args[0], &actions, &attributes, args.data(), extras.environment);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

void close_fd(int *fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

} // namespace

bool split_command_line(const std::string &line, std::vector<std::string> *words) {
    words->clear();
    size_t i = 0;
    while (i < line.size() && is_blank(line[i]))
        ++i;
    if (i == line.size()) return true;
    std::string program;
    if (!split_program_word(line, &i, &program)) return false;
    words->push_back(program);
    for (;;) {
        while (i < line.size() && is_blank(line[i]))
            ++i;
        if (i == line.size()) return true;
        std::string word;
        split_argument_word(line, &i, &word);
        words->push_back(word);
    }
}

int start_process(const std::vector<std::string> &argv, PipeMode mode, bool merge_stderr,
                  ChildProcess *child) {
    child->pid = -1;
    child->pipe_fd = -1;
    int fds[2] = {-1, -1};
    int child_fds[3] = {-1, -1, -1};
    int child_end = -1;
    if (mode != PipeMode::kNone) {
        if (int rc = close_on_exec_pipe(fds)) return rc;
        if (mode == PipeMode::kRead) {
            child->pipe_fd = fds[0];
            child_end = fds[1];
            child_fds[1] = child_end;
            if (merge_stderr) child_fds[2] = child_end;
        } else {
            ignore_broken_pipes();
            child->pipe_fd = fds[1];
            child_end = fds[0];
            child_fds[0] = child_end;
        }
    }
    int rc = spawn(argv, child_fds, &child->pid);
    close_fd(&child_end);
    if (rc != 0) {
        close_fd(&child->pipe_fd);
        child->pid = -1;
    }
    return rc;
}

void detach_process(ChildProcess *child) {
    if (child->pid <= 0) return;
    std::thread([pid = child->pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    child->pid = -1;
}

FILE *open_pipe_stream(ChildProcess *child, PipeMode mode) {
    if (child->pipe_fd < 0 || mode == PipeMode::kNone) return nullptr;
    FILE *stream = fdopen(child->pipe_fd, mode == PipeMode::kWrite ? "w" : "r");
    if (!stream) close(child->pipe_fd);
    child->pipe_fd = -1;
    return stream;
}

int wait_process(ChildProcess *child) {
    if (child->pid <= 0) return -1;
    int status = 0;
    pid_t done;
    do {
        done = waitpid(child->pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done != child->pid) return -1;
    child->pid = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

int start_process_group(const std::vector<std::string> &argv, const ProcessGroupOptions &options,
                        ChildProcess *child) {
    child->pid = -1;
    child->pipe_fd = -1;
    child->input_fd = -1;
    if (argv.empty() || argv[0].empty()) return ENOENT;
    // setpriv sets the parent-death signal and then runs the program in its own process, as
    // posix_spawn can run no code of ours in the child.
    std::vector<std::string> words = {"setpriv", "--pdeathsig", "KILL", "--"};
    words.insert(words.end(), argv.begin(), argv.end());
    std::vector<std::string> settings = options.environment;
    std::vector<char *> environment;
    for (std::string &entry : settings)
        environment.push_back(entry.data());
    for (char **entry = environ; *entry; ++entry) {
        const char *equals = strchr(*entry, '=');
        size_t length = equals ? size_t(equals - *entry) + 1 : strlen(*entry);
        bool replaced = false;
        for (const std::string &setting : settings)
            replaced = replaced || setting.compare(0, length, *entry, length) == 0;
        if (!replaced) environment.push_back(*entry);
    }
    environment.push_back(nullptr);
    int fds[2] = {-1, -1}, input[2] = {-1, -1};
    if (int rc = close_on_exec_pipe(fds)) return rc;
    if (options.input_pipe) {
        if (int rc = close_on_exec_pipe(input)) {
            close_fd(&fds[0]);
            close_fd(&fds[1]);
            return rc;
        }
        ignore_broken_pipes();
    }
    SpawnExtras extras;
    extras.folder = options.folder.empty() ? nullptr : options.folder.c_str();
    extras.null_input = !options.input_pipe;
    extras.new_group = true;
    extras.environment = environment.data();
    const int child_fds[3] = {input[0], fds[1], fds[1]};
    int rc = spawn(words, child_fds, &child->pid, extras);
    close_fd(&fds[1]);
    close_fd(&input[0]);
    if (rc != 0) {
        close_fd(&fds[0]);
        close_fd(&input[1]);
        child->pid = -1;
        return rc;
    }
    child->pipe_fd = fds[0];
    child->input_fd = input[1];
    return 0;
}

bool process_ended(ChildProcess *child, int *exit_code) {
    if (child->pid <= 0) return true;
    int status = 0;
    pid_t done = waitpid(child->pid, &status, WNOHANG);
    if (done == 0 || (done < 0 && errno == EINTR)) return false;
    child->pid = -1;
    *exit_code = done < 0              ? -1
                 : WIFEXITED(status)   ? WEXITSTATUS(status)
                 : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                       : -1;
    return true;
}

void signal_process_group(const ChildProcess &child, int signal) {
    if (child.pid > 0) kill(-child.pid, signal);
}

long read_pipe(ChildProcess *child, char *buffer, size_t size, int timeout_ms) {
    if (child->pipe_fd < 0) return 0;
    pollfd poll_fd = {child->pipe_fd, POLLIN, 0};
    if (poll(&poll_fd, 1, timeout_ms) <= 0) return -1;
    ssize_t n = read(child->pipe_fd, buffer, size);
    if (n < 0) return errno == EINTR || errno == EAGAIN ? -1 : 0;
    return long(n);
}

void close_pipe(ChildProcess *child) {
    close_fd(&child->pipe_fd);
    close_fd(&child->input_fd);
}

bool write_input_and_close(ChildProcess *child, const std::string &text) {
    if (child->input_fd < 0) return false;
    size_t written = 0;
    while (written < text.size()) {
        ssize_t n = write(child->input_fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += size_t(n);
    }
    close_fd(&child->input_fd);
    return written == text.size();
}

int run_process(const std::vector<std::string> &argv, const std::string *input,
                ProcessOutput *result) {
    result->exit_code = -1;
    result->out.clear();
    result->err.clear();
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    int rc = close_on_exec_pipe(in);
    if (rc == 0) rc = close_on_exec_pipe(out);
    if (rc == 0) rc = close_on_exec_pipe(err);
    ChildProcess child;
    if (rc == 0) {
        ignore_broken_pipes();
        const int child_fds[3] = {in[0], out[1], err[1]};
        rc = spawn(argv, child_fds, &child.pid);
    }
    close_fd(&in[0]);
    close_fd(&out[1]);
    close_fd(&err[1]);
    if (rc != 0) {
        close_fd(&in[1]);
        close_fd(&out[0]);
        close_fd(&err[0]);
        return rc;
    }

    size_t written = 0;
    if (!input || input->empty()) close_fd(&in[1]);
    if (in[1] >= 0) fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
    while (out[0] >= 0 || err[0] >= 0 || in[1] >= 0) {
        pollfd polls[3];
        int count = 0;
        if (in[1] >= 0) polls[count++] = {in[1], POLLOUT, 0};
        if (out[0] >= 0) polls[count++] = {out[0], POLLIN, 0};
        if (err[0] >= 0) polls[count++] = {err[0], POLLIN, 0};
        if (poll(polls, count, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int p = 0; p < count; ++p) {
            if (!polls[p].revents) continue;
            int fd = polls[p].fd;
            if (fd == in[1]) {
                ssize_t n = write(fd, input->data() + written, input->size() - written);
                if (n > 0) written += size_t(n);
                if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input->size()) {
                    close_fd(&in[1]);
                }
                continue;
            }
            char buffer[4096];
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            std::string &sink = fd == out[0] ? result->out : result->err;
            if (n > 0) {
                sink.append(buffer, size_t(n));
            } else {
                close_fd(fd == out[0] ? &out[0] : &err[0]);
            }
        }
    }
    close_fd(&in[1]);
    close_fd(&out[0]);
    close_fd(&err[0]);
    result->exit_code = wait_process(&child);
    return 0;
}

int spawn_process(const std::vector<std::string> &argv, const SpawnOptions &options, pid_t *pid) {
    *pid = -1;
    if (options.fds[0] >= 0) ignore_broken_pipes();
    SpawnExtras extras;
    extras.folder = options.folder.empty() ? nullptr : options.folder.c_str();
    extras.new_group = options.new_group;
    extras.default_signals = options.default_signals;
    int rc = spawn(argv, options.fds, pid, extras);
    if (rc != 0) *pid = -1;
    return rc;
}

bool reap_process(pid_t pid, int *exit_code) {
    if (pid <= 0) return true;
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == 0 || (done < 0 && errno == EINTR)) return false;
    *exit_code = done < 0              ? -1
                 : WIFEXITED(status)   ? WEXITSTATUS(status)
                 : WIFSIGNALED(status) ? -WTERMSIG(status)
                                       : -1;
    return true;
}

std::vector<pid_t> child_process_ids(pid_t pid) {
    std::vector<pid_t> children;
    DIR *proc = opendir("/proc");
    if (!proc) return children;
    while (dirent *entry = readdir(proc)) {
        char *end = nullptr;
        long id = strtol(entry->d_name, &end, 10);
        if (id <= 0 || *end) continue;
        std::ifstream status(std::string("/proc/") + entry->d_name + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.compare(0, 5, "PPid:") != 0) continue;
            if (strtol(line.c_str() + 5, nullptr, 10) == pid) children.push_back(pid_t(id));
            break;
        }
    }
    closedir(proc);
    return children;
}

bool send_signal(pid_t pid, int signal) {
    return pid != 0 && kill(pid, signal) == 0;
}

int open_pipe(int fds[2]) {
    return close_on_exec_pipe(fds);
}

void close_descriptor(int *fd) {
    close_fd(fd);
}

void set_nonblocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

int wait_readable(int fd, int wake) {
    pollfd polls[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    for (;;) {
        if (poll(polls, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (polls[1].revents) {
            char byte;
            if (read(wake, &byte, 1) < 0 && errno != EAGAIN && errno != EINTR) return -1;
            return 0;
        }
        return 1;
    }
}

long read_descriptor(int fd, char *buffer, size_t size) {
    ssize_t n;
    do {
        n = read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return long(n);
}

bool write_byte(int fd, char byte) {
    ssize_t n;
    do {
        n = write(fd, &byte, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1;
}

long write_descriptor(int fd, const char *data, size_t size) {
    ssize_t n;
    do {
        n = write(fd, data, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return long(n);
}

int open_named_pipe(const std::string &path, int *fd) {
    *fd = -1;
    if (mkfifo(path.c_str(), 0600) != 0) return errno;
    // Read and write: the open needs no reader, and the pipe lives until this end closes.
    int opened = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0) return errno;
    long most = 0;
    std::ifstream("/proc/sys/fs/pipe-max-size") >> most;
    if (most > 0) fcntl(opened, F_SETPIPE_SZ, int(most));
    *fd = opened;
    return 0;
}

long pending_bytes(int fd) {
    int count = 0;
    return ioctl(fd, FIONREAD, &count) == 0 ? count : 0;
}

} // namespace platform
