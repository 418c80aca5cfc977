// Child processes: the suite's one way of starting another program. A program is always
// started with an argv through posix_spawnp, never through a shell, so no text of a
// command line is ever interpreted as shell syntax.
#pragma once

#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// Splits a command line into words with the Windows rules. The first word (the program) is
// the text between the first pair of double quotes, or the text up to the next blank or tab,
// taken without any escapes. The other words follow the C run-time rules: blanks and tabs
// separate words outside quotes, a double quote opens or closes a quoted part, "" inside a
// quoted part is one literal quote, 2n backslashes before a quote give n backslashes and the
// quote acts, 2n+1 give n backslashes and a literal quote, other backslashes are literal.
// Returns false (and no words) when the first word's closing quote is missing.
bool split_command_line(const std::string &line, std::vector<std::string> *words);

enum class PipeMode {
    kNone,  // the child shares the caller's standard streams
    kRead,  // the caller reads the child's standard output
    kWrite, // the caller writes the child's standard input
};

struct ChildProcess {
    pid_t pid = -1;
    int pipe_fd = -1;  // the caller's end of the pipe, or -1
    int input_fd = -1; // the caller's end of a process group's input pipe, or -1
};

// Starts argv[0] (looked up in PATH when it holds no '/') with argv. With kRead and
// merge_stderr the child's standard error goes into the pipe as well. The caller's end of
// the pipe is close-on-exec, so other children never inherit it. Returns 0, or the errno
// value of the step that failed (the child is then not running).
int start_process(const std::vector<std::string> &argv, PipeMode mode, bool merge_stderr,
                  ChildProcess *child);

// Opens a C stream on the caller's end of the child's pipe, which the stream then owns;
// null (and the pipe closed) when that fails.
FILE *open_pipe_stream(ChildProcess *child, PipeMode mode);

// Waits without limit for the child to end and returns its exit code (128 + the signal
// number when a signal ended it), or -1 when it cannot be waited for. Does not close the
// pipe.
int wait_process(ChildProcess *child);

// Lets the child run on unwatched: a thread of its own waits for its end, so that it leaves
// no zombie behind.
void detach_process(ChildProcess *child);

struct ProcessOutput {
    int exit_code = -1;
    std::string out; // everything the child wrote on standard output
    std::string err; // everything it wrote on standard error
};

// Runs argv to its end, feeding it input on standard input (none: an empty standard input)
// and capturing both output streams. Returns 0, or the errno value
// of the step that failed.
int run_process(const std::vector<std::string> &argv, const std::string *input,
                ProcessOutput *result);

// How start_process_group starts a program.
struct ProcessGroupOptions {
    std::string folder;                   // its working folder; "" keeps the caller's
    std::vector<std::string> environment; // NAME=VALUE entries over the caller's environment
    bool input_pipe = false;              // standard input from a pipe the caller writes
};

// Starts argv as the leader of a process group of its own, with standard input from /dev/null
// (or from a pipe the caller writes, child->input_fd) and standard output and error into one
// pipe that the caller reads (child->pipe_fd). The program ends with SIGKILL when the calling
// thread ends, even when the caller is killed. Returns 0, or the errno value of the step that
// failed.
int start_process_group(const std::vector<std::string> &argv, const ProcessGroupOptions &options,
                        ChildProcess *child);

// Without waiting: true, with the exit code as wait_process gives it, once the child ended.
bool process_ended(ChildProcess *child, int *exit_code);

// Sends a signal to every process of the child's process group.
void signal_process_group(const ChildProcess &child, int signal);

// Reads what the child wrote into its pipe, waiting at most timeout_ms: the count read, 0 once
// the pipe closed (or there is none), -1 when nothing came in time.
long read_pipe(ChildProcess *child, char *buffer, size_t size, int timeout_ms);
// Closes the caller's end of the child's pipe (and of its input pipe).
void close_pipe(ChildProcess *child);
// Writes the text into the child's input pipe and closes it, so the child then reads the end
// of its input; false when the child has no input pipe or took not all of it.
bool write_input_and_close(ChildProcess *child, const std::string &text);

// How spawn_process starts a program.
struct SpawnOptions {
    int fds[3] = {-1, -1, -1};    // the caller's descriptors that become the child's 0, 1, 2
                                  // (-1: the caller's own)
    std::string folder;           // its working folder; "" keeps the caller's
    bool new_group = false;       // the leader of a process group of its own
    bool default_signals = false; // every signal at its default, even one the caller ignores
};

// Starts argv[0] (looked up in PATH when it holds no '/') with the given descriptors and
// options, all other descriptors of the caller closed on exec. A caller that gives the child's
// standard input then gets EPIPE, never SIGPIPE, when it writes after the child ended.
// Returns 0, or the errno value of the step that failed (*pid is then -1).
int spawn_process(const std::vector<std::string> &argv, const SpawnOptions &options, pid_t *pid);

// Without waiting: true once the process ended, and it is reaped; the exit code, or minus the
// signal's number when a signal ended it.
bool reap_process(pid_t pid, int *exit_code);

// The ids of the running processes whose parent is pid (read from /proc).
std::vector<pid_t> child_process_ids(pid_t pid);

// Sends a signal to a process (pid > 0) or to the process group -pid (pid < 0); false when
// there is no such process.
bool send_signal(pid_t pid, int signal);

// A pipe whose ends are closed on exec: 0, or the errno value.
int open_pipe(int fds[2]);
// Closes a descriptor that is not -1 and sets it to -1.
void close_descriptor(int *fd);
// Makes writes into the descriptor fail with EAGAIN instead of waiting.
void set_nonblocking(int fd);
// Waits without limit until fd has data or its other end closed (1) or wake has data (0);
// a byte on wake is taken. -1 on a poll error.
int wait_readable(int fd, int wake);
// read() without EINTR: the count, 0 at the end, -1 on an error.
long read_descriptor(int fd, char *buffer, size_t size);
// write() of one byte without waiting: true when it was taken.
bool write_byte(int fd, char byte);
// write() without waiting into a non-blocking descriptor: the count taken (0 when it is
// full), -1 on an error.
long write_descriptor(int fd, const char *data, size_t size);
// Makes a named pipe at path (mode 0600) and opens it without waiting for a reader,
// close-on-exec and non-blocking, its capacity raised as far as the system lets it; a reader
// sees the end once *fd is closed. 0, or the errno value.
int open_named_pipe(const std::string &path, int *fd);
// The bytes waiting in a pipe.
long pending_bytes(int fd);

} // namespace platform
