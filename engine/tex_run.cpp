// One run of pdftex: its private folder, its process and the files it writes as they grow.
#include "engine/tex_run.h"
#include "engine/format_cache.h"
#include "engine/preamble_format.h"
#include "platform/directory.h"
#include "platform/environment.h"
#include "platform/process_info.h"
#include "platform/shared_library.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

namespace ostrex {

namespace {

namespace fs = std::filesystem;

constexpr int kStopGraceMs = 300; // SIGTERM, then SIGKILL after this
constexpr int kStopPollMs = 1;    // TeX ends within a millisecond of SIGTERM: look that often
constexpr size_t kReadChunk = 65536;
// pdftex's memory arrays in large pages: loading the format touches tens of megabytes, and
// faulting them in small pages is most of a short run's time. Arrays below 32 MB (the hash and
// its equivalents, the string pool) come from the heap, which grows 32 MB at a time, so that
// they lie in large pages too; malloc's own mappings begin and end in small ones.
constexpr char kTunables[] = "GLIBC_TUNABLES";
// Preloaded into pdftex: its DVI and SyncTeX files are flushed with its terminal.
constexpr char kPreload[] = "LD_PRELOAD", kFlushLibrary[] = "libostrex-flush.so";
constexpr const char *kLargePageTunables[] = {"glibc.malloc.hugetlb=1",
                                              "glibc.malloc.mmap_threshold=33554432",
                                              "glibc.malloc.top_pad=33554432"};

std::string ReadWhole(const fs::path &path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string TempRoot() {
    std::error_code error;
    fs::path root = fs::temp_directory_path(error);
    return error ? std::string("/tmp") : root.string();
}

// A run's folder is named after the process that made it ("ostrex-PID.START-"), so that the
// folders of a host that was killed can be found and removed by the next host.
constexpr char kFolderPrefix[] = "ostrex-";

std::string OwnFolderPrefix() {
    uint32_t pid = platform::current_process_id();
    return std::string(kFolderPrefix) + std::to_string(pid) + "." +
           std::to_string(platform::process_start_time(pid)) + "-";
}

void RemoveFoldersOfEndedHosts(const std::string &root) {
    for (const std::string &name : platform::list_directory(root + "/" + kFolderPrefix + "*")) {
        unsigned long pid = 0;
        unsigned long long start = 0;
        if (std::sscanf(name.c_str() + sizeof kFolderPrefix - 1, "%lu.%llu-", &pid, &start) != 2)
            continue;
        if (platform::process_start_time(uint32_t(pid)) == start) continue;
        std::error_code error;
        fs::remove_all(fs::path(root) / name, error);
    }
}

// What the runs that ended leave to be done on threads of their own.
std::atomic<int> Leftovers{0};

// Does a job of a run that ended off the caller's thread: waiting for TeX's end, removing its
// folder (a file system that discards the blocks of each file it removes takes longer over a
// run's files than a key may wait).
void InBackground(std::function<void()> job) {
    ++Leftovers;
    auto run = [job = std::move(job)] {
        job();
        --Leftovers;
    };
    try {
        std::thread(run).detach();
    } catch (const std::system_error &) {
        run(); // no thread to be had: done here
    }
}

// The tunables pdftex runs with: the host's own, and those for large pages that they don't set.
std::string Tunables() {
    const char *own = platform::get_environment(kTunables);
    std::string tunables = own ? own : "";
    for (std::string tunable : kLargePageTunables) {
        std::string name = tunable.substr(0, tunable.find('=') + 1);
        if (tunables.find(name) != std::string::npos) continue;
        tunables += (tunables.empty() ? "" : ":") + tunable;
    }
    return tunables;
}

// The number of the text's last line, as TeX counts them.
int32_t LineCount(const std::string &text) {
    int32_t lines = int32_t(std::count(text.begin(), text.end(), '\n'));
    return !text.empty() && text.back() != '\n' ? lines + 1 : lines;
}

// The libraries pdftex runs with: the host's own and the flush library, when it is there.
std::string Preload() {
    const char *own = platform::get_environment(kPreload);
    std::string preload = own ? own : "";
    std::string flush = platform::program_library_path(kFlushLibrary);
    if (flush.find('/') == std::string::npos) return preload;
    return preload.empty() ? flush : preload + ":" + flush;
}

} // namespace

void WaitForEndedRuns(int timeout_ms) {
    constexpr int kPollMs = 5;
    for (int waited = 0; Leftovers > 0 && waited < timeout_ms; waited += kPollMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
}

bool IsPlainFileName(const std::string &name) {
    return !name.empty() && name[0] != '-' &&
           name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                  "0123456789._/+-") == std::string::npos;
}

TeXRun::TeXRun(std::vector<std::string> arguments, std::string jobName, std::string workFolder,
               RunSinks sinks)
    : arguments_(std::move(arguments)), jobName_(std::move(jobName)),
      workFolder_(std::move(workFolder)), sinks_(std::move(sinks)),
      console_([this](const std::string &text) { sinks_.terminal(text); },
               [this](const ConsoleError &error) {
                   ConsoleError named = error;
                   named.file = hostName(error.file);
                   if (error.file.empty()) { // TeX stopped reading at the main file's end
                       named.file = arguments_.back();
                       const std::string *text = servedText(named.file);
                       named.line = text ? LineCount(*text) : 0;
                   }
                   sinks_.error(named);
               }),
      pages_([this](int32_t tag) { return inputName(tag); },
             [this](int32_t tag) -> const std::string * {
                 auto input = sync_.inputs().find(tag);
                 return input == sync_.inputs().end() ? nullptr
                                                      : servedText(hostName(input->second));
             }) {}

TeXRun::~TeXRun() {
    stop();
    platform::close_descriptor(&mainPipe_);
    if (dvi_) fclose(dvi_);
    if (synctex_) fclose(synctex_);
    platform::close_pipe(&child_);
    if (!folder_.empty())
        InBackground([folder = folder_] {
            std::error_code error;
            fs::remove_all(folder, error);
        });
}

bool TeXRun::prepare(std::string *problem) {
    folder_ = platform::make_private_folder(TempRoot() + "/" + OwnFolderPrefix());
    if (folder_.empty()) *problem = "can't make a private folder for TeX";
    return !folder_.empty();
}

bool TeXRun::serve(const std::string &name, const std::string &text) {
    if (ahead_) return serveAhead(name, text);
    fs::path path = fs::path(folder_) / name;
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    std::string read = textRead(name, text);
    file.write(read.data(), std::streamsize(read.size()));
    if (!file) return false;
    served_[name] = text;
    lineStarts_.erase(name);
    return true;
}

// TeX may have read a served file already: it must keep its text. The main file's lines after
// those given wait for the pipe.
bool TeXRun::serveAhead(const std::string &name, const std::string &text) {
    auto served = served_.find(name);
    if (name == arguments_.back()) {
        std::string read = textRead(name, text);
        if (mainServedAgain_ || read.compare(0, mainGiven_.size(), mainGiven_) != 0) {
            keptRead_ = false;
            return false;
        }
        mainServedAgain_ = true;
        mainWaiting_ += read.substr(mainGiven_.size());
        served_[name] = text;
        lineStarts_.erase(name);
        return true;
    }
    if (served != served_.end()) {
        if (served->second != text) keptRead_ = false;
        return keptRead_;
    }
    ahead_ = false; // a file TeX has not looked for yet is served as before
    bool done = serve(name, text);
    ahead_ = true;
    return done;
}

std::string TeXRun::textRead(const std::string &name, const std::string &text) const {
    if (preambleFormat_.empty() || name != mainName_) return text;
    return WithoutPreamble(text, PreambleEnd(text));
}

void TeXRun::runFromPreamble(const std::string &format, const std::string &folder,
                             const std::string &mainName) {
    preambleFormat_ = format;
    preambleFolder_ = folder;
    mainName_ = mainName;
    if (const std::string *text = servedText(mainName)) serve(mainName, std::string(*text));
}

bool TeXRun::start(const std::string &replay, std::string *problem) {
    if (!replay.empty()) {
        replay_ = true;
        std::string bytes = ReadWhole(replay);
        if (bytes.empty()) {
            *problem = "can't read the replayed DVI file " + replay;
            return false;
        }
        pages_.feed(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
        return true;
    }
    return launch(arguments_, false, problem);
}

bool TeXRun::startWaiting(std::string *problem) {
    // The first line makes TeX load its format and then read, without a prompt, the line
    // that gives the interaction the arguments ask for and inputs the main file.
    std::string interaction, main = arguments_.empty() ? "" : arguments_.back();
    for (const std::string &argument : arguments_)
        if (argument.compare(0, 13, "-interaction=") == 0) interaction = argument.substr(13);
    if (!IsPlainFileName(main) || (interaction != "batchmode" && interaction != "nonstopmode" &&
                                   interaction != "scrollmode" && interaction != "errorstopmode")) {
        *problem = "the arguments can't wait for the main file";
        return false;
    }
    std::vector<std::string> arguments(arguments_.begin(), arguments_.end() - 1);
    arguments.push_back("\\scrollmode\\read-1to\\ostrexgo\\ostrexgo");
    goLine_ = "\\" + interaction + "\\input " + main + "\n";
    waiting_ = launch(arguments, true, problem);
    return waiting_;
}

bool TeXRun::goAhead(int32_t lines) {
    const std::string &main = arguments_.back();
    const std::string *text = servedText(main);
    if (!waiting_ || !text || text->empty()) return false;
    std::string read = textRead(main, *text);
    size_t end = 0;
    for (int32_t line = 0; line < lines && end < read.size(); ++line) {
        size_t next = read.find('\n', end);
        end = next == std::string::npos ? read.size() : next + 1;
    }
    fs::path path = fs::path(folder_) / main;
    std::error_code error;
    fs::remove(path, error);
    if (platform::open_named_pipe(path.string(), &mainPipe_) != 0) {
        serve(main, std::string(*text)); // the file back in the pipe's place
        return false;
    }
    ahead_ = true;
    mainGiven_ = read.substr(0, end);
    mainWaiting_ = mainGiven_;
    feedMain();
    waiting_ = false;
    return platform::write_input_and_close(&child_, goLine_);
}

void TeXRun::feedMain() {
    while (mainPipe_ >= 0 && !mainWaiting_.empty()) {
        long n = platform::write_descriptor(mainPipe_, mainWaiting_.data(), mainWaiting_.size());
        if (n <= 0) break;
        mainWaiting_.erase(0, size_t(n));
    }
    // TeX has opened the pipe once it took what was written (never nothing): closing it before
    // would lose what it holds.
    if (mainServedAgain_ && mainWaiting_.empty() && mainPipe_ >= 0 &&
        platform::pending_bytes(mainPipe_) == 0)
        platform::close_descriptor(&mainPipe_);
}

bool TeXRun::go() {
    if (ahead_) {
        if (!mainServedAgain_ || !keptRead_) return false;
        feedMain();
        return true;
    }
    if (!waiting_) return false;
    waiting_ = false;
    return platform::write_input_and_close(&child_, goLine_);
}

bool TeXRun::launch(const std::vector<std::string> &arguments, bool inputPipe,
                    std::string *problem) {
    platform::ProcessGroupOptions options;
    options.folder = folder_;
    options.input_pipe = inputPipe;
    options.environment = {
        "TEXINPUTS=.:" + workFolder_ + ":", // the served files, then the user's, then TeX's
        "openout_any=p",                    // TeX writes nothing outside its folder
        "shell_escape=f",
        "max_print_line=10000", // one terminal line per line of text, for the error reader
        "dvi_buf_size=800",     // pages reach the DVI file soon after TeX ships them out
        std::string(kTunables) + "=" + Tunables(),
    };
    if (std::string preload = Preload(); !preload.empty())
        options.environment.push_back(std::string(kPreload) + "=" + preload);
    std::vector<std::string> words = arguments;
    for (std::string &word : words)
        if (word.compare(0, 5, "-fmt=") == 0) {
            std::string formats = FastFormatFolder(word.substr(5));
            if (!preambleFormat_.empty()) {
                word = "-fmt=" + preambleFormat_;
                formats = preambleFolder_ + (formats.empty() ? "" : ":" + formats);
            }
            if (!formats.empty()) options.environment.push_back("TEXFORMATS=" + formats + ":");
        }
    if (int rc = platform::start_process_group(words, options, &child_)) {
        *problem = "can't start " + arguments[0] + ": " + strerror(rc);
        return false;
    }
    // While the first TeX loads its format, once for the host's life: the font lookup is made
    // ready and the folders that ended hosts left are removed.
    static bool hostPrepared = false;
    if (!hostPrepared) {
        hostPrepared = true;
        PrepareFontLookup();
        RemoveFoldersOfEndedHosts(TempRoot());
    }
    return true;
}

void TeXRun::readFile(std::FILE *&file, const std::string &name, bool dvi, size_t sheets) {
    if (!file) {
        file = fopen((fs::path(folder_) / name).c_str(), "rb");
        if (!file) return;
    }
    char buffer[kReadChunk];
    for (;;) {
        size_t n = fread(buffer, 1, sizeof buffer, file);
        if (n > 0) {
            if (dvi)
                pages_.feed(reinterpret_cast<const unsigned char *>(buffer), n);
            else
                sync_.feed(buffer, n);
        }
        if (n < sizeof buffer || (!dvi && sync_.sheets().size() >= sheets)) break;
    }
    clearerr(file); // the file grows on
}

void TeXRun::finishReading() {
    readFile(dvi_, jobName_ + ".dvi", true);
    if (!synctex_) readFile(synctex_, jobName_ + ".synctex", false);
    readFile(synctex_, jobName_ + ".synctex(busy)", false);
    console_.finish();
}

bool TeXRun::pump(int timeout_ms, size_t sheets) {
    if (ended_) return false;
    feedMain();
    if (replay_) {
        ended_ = true;
        if (!pages_.build(nullptr, true, &problem_)) return false;
        return false;
    }
    bool closed = child_.pipe_fd < 0;
    if (closed) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
    } else {
        char buffer[kReadChunk];
        long n = platform::read_pipe(&child_, buffer, sizeof buffer, timeout_ms);
        if (n > 0) console_.feed(buffer, size_t(n));
        if (n == 0) {
            platform::close_pipe(&child_);
            closed = true;
        }
    }
    readFile(synctex_, jobName_ + ".synctex(busy)", false, sheets);
    readFile(dvi_, jobName_ + ".dvi", true);
    int code = 0;
    if (closed && platform::process_ended(&child_, &code)) {
        exitCode_ = code;
        finishReading();
        ended_ = true;
        if (!pages_.build(&sync_.sheets(), true, &problem_)) return false;
        return false;
    }
    if (!pages_.build(&sync_.sheets(), false, &problem_)) {
        stop();
        return false;
    }
    return true;
}

void TeXRun::stop() {
    ended_ = true;
    if (child_.pid <= 0) return;
    // TeX ends at once on SIGTERM; its end is waited for off the caller's thread, SIGKILL
    // following after the grace time.
    platform::signal_process_group(child_, SIGTERM);
    exitCode_ = 128 + SIGTERM;
    platform::ChildProcess child{child_.pid, -1, -1};
    child_.pid = -1;
    InBackground([child]() mutable {
        int code = 0;
        for (int waited = 0; waited < kStopGraceMs; waited += kStopPollMs) {
            if (platform::process_ended(&child, &code)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(kStopPollMs));
        }
        platform::signal_process_group(child, SIGKILL);
        platform::wait_process(&child);
    });
}

std::string TeXRun::inputName(int32_t tag) const {
    auto input = sync_.inputs().find(tag);
    return input == sync_.inputs().end() ? std::string() : hostName(input->second);
}

std::string_view TeXRun::servedLine(const std::string &name, const std::string &text,
                                    int32_t line) const {
    std::vector<size_t> &starts = lineStarts_[name];
    if (starts.empty()) {
        starts.push_back(0);
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
            starts.push_back(at + 1);
        starts.push_back(text.size() + 1);
    }
    if (line <= 0 || size_t(line) + 1 > starts.size()) return {};
    size_t begin = std::min(starts[size_t(line) - 1], text.size());
    return std::string_view(text).substr(begin, starts[size_t(line)] - 1 - begin);
}

bool TeXRun::sameLine(const TeXRun &before, int32_t tag, int32_t line) const {
    std::string name = inputName(tag);
    if (name != before.inputName(tag)) return false;
    const std::string *now = servedText(name), *then = before.servedText(name);
    if (!now || !then) return now == then; // neither served: the file TeX read from its tree
    return servedLine(name, *now, line) == before.servedLine(name, *then, line);
}

std::string TeXRun::hostName(const std::string &name) const {
    std::string text = name;
    std::string own = folder_ + "/";
    if (text.compare(0, own.size(), own) == 0) text.erase(0, own.size());
    while (text.compare(0, 2, "./") == 0)
        text.erase(0, 2);
    return text;
}

std::vector<std::pair<std::string, std::string>> TeXRun::outputs() const {
    std::vector<std::pair<std::string, std::string>> files;
    std::set<std::string> own = {jobName_ + ".dvi", jobName_ + ".log", jobName_ + ".synctex",
                                 jobName_ + ".synctex(busy)", jobName_ + ".fls"};
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder_, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        std::string name = fs::relative(it->path(), folder_, error).string();
        if (error || own.count(name)) continue;
        std::string text = ReadWhole(it->path());
        auto served = served_.find(name);
        if (served != served_.end() && textRead(name, served->second) == text) continue;
        files.emplace_back(name, text);
    }
    return files;
}

bool TeXRun::asksForRerun() const {
    std::string log = ReadWhole(fs::path(folder_) / (jobName_ + ".log"));
    return log.find("Rerun to get") != std::string::npos ||
           log.find("Label(s) may have changed") != std::string::npos;
}

} // namespace ostrex
