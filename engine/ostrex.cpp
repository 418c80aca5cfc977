// libostrex.so's entries: the engine's state, the sources served through the host's input
// callbacks, runs of pdftex paused at the pages the host asks for, the terminal text, errors
// and output files handed back through the host's output callbacks, and the DVI buffer.
#include "engine/preamble_format.h"
#include "engine/tex_run.h"
#include "platform/directory.h"
#include "platform/environment.h"
#include "platform/folders.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>
#include <thread>

namespace ostrex {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPumpSliceMs = 50;          // how often a waiting call looks at its flags
constexpr int32_t kInputLineRoom = 65536; // room offered to the input callback for one line
constexpr int kMaxServedFiles = 256;
constexpr char kReplayVariable[] = "OSTREX_REPLAY";
constexpr int kProbeSeconds = 20; // a probe run that takes longer is stopped
constexpr char kProbeName[] = "ostrex-probe";
constexpr char kProbeAnswer[] = "OSTREX-CS:";
constexpr char kInterrupted[] = "\n! Ostrex: TeX was interrupted; the run ended.\n";
constexpr int32_t kMaxReruns = 2; // runs after one whose log asks for another
// How long opening a document waits for its runs to end before its first page shows.
constexpr int kOpeningRunSeconds = 10;
constexpr int kDumpSeconds = 20;      // the host's end waits this long for a preamble being dumped
constexpr int kEndedRunsSeconds = 20; // and this long for the ends and folders of its runs
// Files a LaTeX run reads back from an earlier one.
constexpr const char *kJobFiles[] = {".aux", ".toc", ".lof", ".lot", ".bbl", ".ind",
                                     ".gls", ".out", ".nav", ".snm", ".loa"};

struct HostProcs {
    TeXInputOpenProc inputOpen = nullptr;
    TeXInputLineProc inputLine = nullptr;
    TeXInputExistsProc inputExists = nullptr;
    TeXOutputOpenProc outputOpen = nullptr;
    TeXOutputWriteProc outputWrite = nullptr;
    TeXOutputSeekProc outputSeek = nullptr;
    TeXOutputCloseProc outputClose = nullptr;
    TeXFileReVersionProc reversion = nullptr;
    TeXErrorHookProc errorHook = nullptr;
    bool stdinRedirected = false, stdoutRedirected = false;
};

struct FreeMemory {
    void operator()(void *memory) const { free(memory); }
};
// A table of an entry per page that never moves. It comes from calloc, whose fresh pages
// are untouched until an entry is written: a short document costs only the pages it fills.
template <typename T> using PageTable = std::unique_ptr<T[], FreeMemory>;
template <typename T> PageTable<T> NewPageTable() {
    return PageTable<T>(static_cast<T *>(calloc(size_t(kMaxPages), sizeof(T))));
}

struct Engine {
    HostProcs host;
    DVIBUF buffer{};
    bool bufferMade = false;
    PageTable<int32_t> bops, count0;
    PageTable<char *> colorStacks, backgrounds;
    std::vector<std::string> colorTexts, backgroundTexts;
    std::atomic<int> interrupt{0};

    std::vector<std::string> arguments;                             // pdftex's
    std::string format, mainName, jobName, workFolder, translation; // format: pdftex's
    std::unique_ptr<TeXRun> run;
    // A run replaced by an invalidation or a restart, whose pages stay in the buffer until
    // the new run has made the same ones.
    std::shared_ptr<TeXRun> previous;
    // Once the sources were edited: runs started ahead, which have loaded their format, gone
    // ahead into the main file as it is and wait there for the next run's sources: the first
    // up to the line where the last edit began, the second up to the document's start (its
    // preamble and \begin{document}), for an edit before that line. When the two lines are
    // one, both wait there: each has the time of two edits to get there.
    struct Spare {
        std::unique_ptr<TeXRun> run;
        int32_t lines = 0;    // of the main file it reads ahead
        uint64_t started = 0; // the count of spares started when it was
    } spares[2];
    uint64_t sparesStarted = 0;
    bool spareWanted = false;
    int32_t editedLine = 0; // the main file's line (from 1) where the last edit began, else 0
    // An INITEX run dumping the preamble of the last run that ended, and the preamble's key.
    std::unique_ptr<TeXRun> dump;
    std::string dumpKey;
    // Keeps the format of the dump that ended, off the host's thread: inflating it takes longer
    // than a key may wait. kept is set once it is done.
    std::thread keeper;
    std::atomic<bool> kept{false};
    int32_t previousValid = 0; // pages of the previous run still shown
    int32_t reruns = 0;        // runs in a row that the log asked for
    bool stale = false;        // the pages shown came from sources changed since
    int32_t revealed = 0;      // pages handed to the host
    std::string servingFile;   // the file whose lines are being served
    int32_t servedLines = 0;
    int32_t saveStateLine = 0; // the main file's line after which its document begins
    std::map<std::string, int32_t> outputVersions; // by file: 0 until a run wrote it

    TeXNameRecord terminalName{0, "* Console *"};
    TeXFileRecord terminal{'s', 1, &terminalName, nullptr, 0, 0, 0};
    // checktexcs's answers, for the preamble they were probed in.
    std::string probedPreamble;
    std::map<std::string, int> definedNames;

    ~Engine();
};

Engine &State() {
    static Engine engine;
    return engine;
}

void Terminal(const std::string &text) {
    Engine &e = State();
    if (e.host.stdoutRedirected && e.host.outputWrite)
        e.host.outputWrite(&e.terminal, text.data(), int32_t(text.size()));
    else
        fwrite(text.data(), 1, text.size(), stdout);
}

void Error(const ConsoleError &error) {
    Engine &e = State();
    if (e.host.errorHook) e.host.errorHook(error.file.c_str(), error.line, error.column);
}

// --- the sources ---

bool IsRelativeInside(const std::string &name) {
    return !name.empty() && name[0] != '/' && name.find("..") == std::string::npos;
}

bool HasExtension(const std::string &name) {
    size_t slash = name.rfind('/');
    size_t dot = name.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

// The lines of a file the host serves, or false when the host leaves it to TeX.
bool ReadFromHost(const std::string &name, std::string *text) {
    Engine &e = State();
    if (!e.host.inputOpen || !e.host.inputLine || !e.host.stdinRedirected) return false;
    TeXNameRecord nameRecord{0, name.c_str()};
    TeXFileRecord record{'f', 1, &nameRecord, nullptr, 0, 0, 0};
    if (e.host.inputOpen(&record) != 1) return false;
    std::vector<char> line(kInputLineRoom);
    e.servingFile = name;
    e.servedLines = 0;
    for (;;) {
        record.column = 0;
        int n = e.host.inputLine(&record, line.data(), kInputLineRoom);
        if (n <= 0) break; // the end, or the buffer went
        n = std::min(n, kInputLineRoom - 1);
        text->append(line.data(), size_t(n));
        if (record.column == 0) { // else the line goes on in the next call
            text->push_back('\n');
            ++e.servedLines;
        }
    }
    e.servingFile.clear();
    return true;
}

// The names a source reads with \input, \include and \InputIfFileExists.
std::vector<std::string> NamesRead(const std::string &text, std::vector<std::string> *included) {
    std::vector<std::string> names;
    static const char *const kCommands[] = {"\\input", "\\include", "\\InputIfFileExists",
                                            "\\subfile"};
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        std::string line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        for (size_t at = 0; at < line.size(); ++at) {
            if (line[at] == '%' && (at == 0 || line[at - 1] != '\\')) break;
            if (line[at] != '\\') continue;
            for (const char *command : kCommands) {
                size_t n = strlen(command);
                if (line.compare(at, n, command) != 0) continue;
                size_t after = at + n;
                if (after < line.size() && isalpha(uint8_t(line[after]))) continue;
                while (after < line.size() && line[after] == ' ')
                    ++after;
                std::string name;
                if (after < line.size() && line[after] == '{') {
                    size_t close = line.find('}', after);
                    if (close == std::string::npos) continue;
                    name = line.substr(after + 1, close - after - 1);
                } else if (strcmp(command, "\\input") == 0) {
                    size_t end = after;
                    while (end < line.size() && !strchr(" {}%\\", line[end]))
                        ++end;
                    name = line.substr(after, end - after);
                }
                if (name.empty() || name.find_first_of("#\\") != std::string::npos) continue;
                names.push_back(name);
                if (strcmp(command, "\\include") == 0) included->push_back(name);
            }
        }
    }
    return names;
}

// Serves the main file, what it reads in turn and the files an earlier run wrote for it.
void ServeSources(TeXRun &run) {
    Engine &e = State();
    std::vector<std::string> pending = {e.mainName}, included;
    std::set<std::string> asked;
    auto serve = [&](const std::string &name) {
        if (asked.size() >= size_t(kMaxServedFiles) || !asked.insert(name).second) return;
        std::string text;
        if (!ReadFromHost(name, &text)) return;
        run.serve(name, text);
        std::vector<std::string> more = NamesRead(text, &included);
        pending.insert(pending.end(), more.begin(), more.end());
    };
    while (!pending.empty()) {
        std::string name = pending.front();
        pending.erase(pending.begin());
        if (!IsRelativeInside(name)) continue;
        serve(HasExtension(name) ? name : name + ".tex");
    }
    std::vector<std::string> written;
    for (const char *extension : kJobFiles)
        written.push_back(e.jobName + extension);
    for (const std::string &name : included)
        if (IsRelativeInside(name)) written.push_back(name + ".aux");
    for (const std::string &name : written)
        if (e.host.inputExists && e.host.inputExists(name.c_str())) serve(name);
}

// --- precompiled preambles ---

// Whether a file is one that runs of the job write and read back.
bool IsJobFile(const std::string &name) {
    Engine &e = State();
    for (const char *extension : kJobFiles)
        if (name == e.jobName + extension) return true;
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".aux") == 0;
}

// The key of the preamble a run serves; "" when it can't run from a precompiled one.
std::string PreambleKeyOf(const TeXRun &run) {
    Engine &e = State();
    const std::string *main = run.servedText(e.mainName);
    if (!main || getenv(kReplayVariable) || !IsPlainFileName(e.mainName)) return "";
    std::vector<std::string> beside;
    for (const auto &served : run.served())
        if (served.first != e.mainName && !IsJobFile(served.first)) beside.push_back(served.first);
    std::vector<std::string> arguments(e.arguments.begin(), e.arguments.end() - 1);
    return PreambleKey(arguments, e.jobName, *main, beside,
                       platform::list_directory(e.workFolder + "/*"));
}

// The precompiled preamble format that fits what a run serves, or "".
std::string PreambleFormatOf(const TeXRun &run) {
    return FindPreambleFormat(PreambleFolder(), PreambleKeyOf(run),
                              [&](const std::string &name) { return run.servedText(name); });
}

// Joins the keeper once it is done, or (wait) once it will be.
void JoinKeeper(Engine &e, bool wait) {
    if (e.keeper.joinable() && (wait || e.kept)) e.keeper.join();
}

// Once a run ended: dumps its preamble in the background when no format fits it yet.
void DumpPreamble(const TeXRun &run) {
    Engine &e = State();
    JoinKeeper(e, false);
    if (e.dump || e.keeper.joinable()) return;
    std::string key = PreambleKeyOf(run);
    if (key.empty() || !PreambleFormatOf(run).empty()) return;
    const std::string &format = e.format;
    std::vector<std::string> arguments = {"pdftex",
                                          "-ini",
                                          "-fmt=" + format,
                                          "-progname=" + format,
                                          "-jobname=" + e.jobName,
                                          "-output-format=dvi",
                                          "-interaction=batchmode",
                                          "-no-shell-escape",
                                          "-recorder"};
    if (!e.translation.empty()) arguments.push_back("-translate-file=" + e.translation);
    arguments.push_back(DumpLine(format, e.mainName));
    auto dump =
        std::make_unique<TeXRun>(arguments, e.jobName, e.workFolder,
                                 RunSinks{[](const std::string &) {}, [](const ConsoleError &) {}});
    std::string problem;
    if (!dump->prepare(&problem)) return;
    for (const auto &[name, text] : run.served())
        if (!dump->serve(name, name == e.mainName ? text.substr(0, PreambleEnd(text)) : text))
            return;
    if (!dump->start("", &problem)) return;
    e.dump = std::move(dump);
    e.dumpKey = key;
}

// Keeps the format the dump made once it ended; wait_ms bounds the wait for its end.
void FinishDump(Engine &e, int wait_ms) {
    if (!e.dump) return;
    auto until = Clock::now() + std::chrono::milliseconds(wait_ms);
    while (e.dump->pump(wait_ms > 0 ? kPumpSliceMs : 0))
        if (Clock::now() >= until) {
            if (wait_ms > 0) e.dump.reset(); // stopped: too slow to wait for
            return;
        }
    if (e.dump->exitCode() != 0) {
        e.dump.reset();
        return;
    }
    auto keep = [dump = std::shared_ptr<TeXRun>(std::move(e.dump)), folder = PreambleFolder(),
                 key = e.dumpKey, job = e.jobName, main = e.mainName, &kept = e.kept] {
        KeepPreambleFormat(
            folder, key, dump->folder(),
            [&](const std::string &name) { return dump->hostName(name); }, job, main,
            dump->served());
        kept = true;
    };
    e.kept = false;
    try {
        e.keeper = std::thread(keep);
    } catch (const std::system_error &) {
        keep(); // no thread to be had: kept here
    }
}

Engine::~Engine() {
    FinishDump(*this, kDumpSeconds * 1000);
    JoinKeeper(*this, true);
    run.reset();
    previous.reset();
    for (Spare &spare : spares)
        spare.run.reset();
    WaitForEndedRuns(kEndedRunsSeconds * 1000);
}

// --- the DVI buffer ---

const TeXRun *Shown() {
    Engine &e = State();
    return e.previous ? e.previous.get() : e.run.get();
}

void Publish() {
    Engine &e = State();
    DVIBUF &b = e.buffer;
    const TeXRun *run = Shown();
    if (!run || !e.bufferMade) {
        b.complete = b.bytes = b.paused = 0;
        return;
    }
    const PageBuilder &pages = const_cast<TeXRun *>(run)->pages();
    int32_t count = std::min<int32_t>(e.revealed, int32_t(pages.pages().size()));
    if (e.previous) count = std::min(count, e.previousValid);
    e.colorTexts.resize(size_t(count));
    e.backgroundTexts.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const BuiltPage &page = pages.pages()[size_t(i)];
        e.bops[size_t(i)] = page.bop;
        e.count0[size_t(i)] = page.count0;
        e.colorTexts[size_t(i)] = page.colorStack;
        e.backgroundTexts[size_t(i)] = page.background;
    }
    for (int32_t i = 0; i < count; ++i) {
        e.colorStacks[size_t(i)] = e.colorTexts[size_t(i)].data();
        e.backgrounds[size_t(i)] =
            e.backgroundTexts[size_t(i)].empty() ? nullptr : e.backgroundTexts[size_t(i)].data();
    }
    b.complete = count;
    b.bytes = count > 0 ? pages.pages()[size_t(count - 1)].end : 0;
    b.num = pages.num;
    b.den = pages.den;
    b.mag = pages.mag;
    bool more = e.stale || !e.run->ended() || int32_t(e.run->pages().pages().size()) > count;
    b.paused = more ? 1 : 0;
}

// The lowest font number that the new run defines otherwise than the old one.
int32_t LowestChangedFont(const PageBuilder &old, const PageBuilder &now) {
    for (const auto &[number, def] : old.fonts()) {
        auto other = now.fonts().find(number);
        if (other != now.fonts().end() &&
            (other->second.name != def.name || other->second.scale != def.scale ||
             other->second.checksum != def.checksum))
            return number;
    }
    return INT32_MAX;
}

// Whether two runs wrote the same bytes before end. The preamble's comment tells when TeX ran:
// two runs a minute apart differ there, and only there, when their pages are alike.
bool SameBytes(const PageStore &old, const PageStore &now, int32_t firstPage, int32_t end) {
    constexpr int32_t kPreambleBeforeComment = 15; // pre, id, num, den, mag, comment length
    return old.copy(0, kPreambleBeforeComment) == now.copy(0, kPreambleBeforeComment) &&
           old.copy(firstPage, end) == now.copy(firstPage, end);
}

// Once the new run has made the pages still shown, or ended: keeps them when they are the
// same, else tells the reader that the engine started over.
void TakeOverFromPrevious() {
    Engine &e = State();
    if (!e.previous) return;
    const PageBuilder &old = e.previous->pages();
    const PageBuilder &now = e.run->pages();
    int32_t have = int32_t(now.pages().size());
    if (have < e.previousValid && !e.run->ended()) return;
    if (e.run->ended() && e.run->fatal()) {
        // TeX gave up on the sources: the last good pages stay, all of them, out of date.
        e.previousValid = int32_t(old.pages().size());
        e.revealed = std::max(e.revealed, e.previousValid);
        e.buffer.outOfDate = 1;
        return;
    }
    e.buffer.outOfDate = 0;
    int32_t same = std::min(have, e.previousValid);
    int32_t end = same > 0 ? old.pages()[size_t(same - 1)].end : 0;
    bool unchanged = same == e.previousValid &&
                     (same == 0 || (now.pages()[size_t(same - 1)].end == end &&
                                    SameBytes(old.store(), now.store(), old.pages()[0].bop, end)));
    if (!unchanged) e.buffer.takenIn = 0;
    e.buffer.lowestInvalidFont = LowestChangedFont(old, now);
    e.previous.reset();
}

// --- runs ---

void DeliverOutputs(TeXRun &run) {
    Engine &e = State();
    if (!e.host.outputOpen || !e.host.outputWrite || !e.host.outputClose) return;
    for (const auto &[name, text] : run.outputs()) {
        TeXNameRecord nameRecord{e.outputVersions[name], name.c_str()};
        TeXFileRecord record{'f', 1, &nameRecord, nullptr, 0, 0, 0};
        if (e.host.outputOpen(&record, 0) != 1) continue;
        e.host.outputWrite(&record, text.data(), int32_t(text.size()));
        e.host.outputClose(&record, 1);
        e.outputVersions[name] = 1; // a later run's file is version 1, the last one kept as 0
    }
}

void EndRun(TeXRun &run) {
    if (run.reported) return;
    run.reported = true;
    if (!run.problem().empty()) Terminal("\n! Ostrex: " + run.problem() + "\n");
    DeliverOutputs(run);
}

// The spare of the slot, when it was started for the run about to start and still waits.
std::unique_ptr<TeXRun> TakeSpare(std::unique_ptr<TeXRun> &slot) {
    Engine &e = State();
    std::unique_ptr<TeXRun> spare = std::move(slot);
    if (spare && (spare->waiting() || spare->ahead()) && spare->arguments() == e.arguments &&
        spare->workFolder() == e.workFolder)
        return spare;
    return nullptr;
}

// The lines of the main file that each spare reads ahead.
int32_t SpareLines(size_t spare) {
    Engine &e = State();
    return spare == 0 ? std::max(e.saveStateLine, e.editedLine - 1) : e.saveStateLine;
}

// Starts the spares for the next run, when sources are being edited.
void StartSpares() {
    Engine &e = State();
    for (size_t slot : {size_t(1), size_t(0)}) {
        if (!e.spareWanted || e.spares[slot].run || getenv(kReplayVariable)) continue;
        auto spare = std::make_unique<TeXRun>(e.arguments, e.jobName, e.workFolder,
                                              RunSinks{Terminal, Error});
        if (e.run) {
            std::string format = PreambleFormatOf(*e.run); // the last sources' preamble
            if (!format.empty()) spare->runFromPreamble(format, PreambleFolder(), e.mainName);
        }
        std::string problem;
        if (!spare->prepare(&problem) || !spare->startWaiting(&problem)) {
            e.spareWanted = false;
            return;
        }
        int32_t lines = 0;
        if (e.run && !e.run->served().empty()) {
            for (const auto &[name, text] : e.run->served())
                spare->serve(name, text);
            lines = SpareLines(slot);
            spare->goAhead(lines);
        }
        e.spares[slot] = {std::move(spare), lines, ++e.sparesStarted};
    }
}

// The run started takes the built pages of the one shown where TeX makes a page as it did
// there; the one shown keeps none of its own run before, so no chain of runs is kept.
void TakePagesOfShown() {
    Engine &e = State();
    if (!e.previous || !e.run) return;
    std::shared_ptr<TeXRun> shown = e.previous;
    shown->pages().takeFrom({});
    const TeXRun *run = e.run.get();
    e.run->pages().takeFrom({shown, &shown->pages(), &shown->sync().sheets(),
                             [run, shown = shown.get()](int32_t tag, int32_t line) {
                                 return run->sameLine(*shown, tag, line);
                             }});
}

// A new run from the top; after an edit (edited) the spare runs it, if there is one.
bool NewRun(bool edited) {
    Engine &e = State();
    if (e.run && !e.run->ended()) e.run->stop();
    if (e.terminal.state == 2 && e.host.outputSeek) e.host.outputSeek(&e.terminal, 0);
    FinishDump(e, 0);
    // Of two spares gone as far, the one started first has had longer to get there.
    Engine::Spare *order[2] = {&e.spares[0], &e.spares[1]};
    if (order[0]->run && order[1]->run && order[0]->lines == order[1]->lines &&
        order[1]->started < order[0]->started)
        std::swap(order[0], order[1]);
    for (Engine::Spare *slot : order) {
        std::unique_ptr<TeXRun> spare = TakeSpare(slot->run);
        if (!spare) continue;
        ServeSources(*spare);
        const std::string &loaded = spare->preambleFormat();
        if ((loaded.empty() || loaded == PreambleFormatOf(*spare)) && spare->go()) {
            e.run = std::move(spare);
            e.stale = false;
            TakePagesOfShown();
            StartSpares(); // while TeX typesets
            return true;
        }
    }
    e.spareWanted = edited;
    auto run =
        std::make_unique<TeXRun>(e.arguments, e.jobName, e.workFolder, RunSinks{Terminal, Error});
    std::string problem;
    const char *replay = getenv(kReplayVariable);
    auto serve = [&] {
        ServeSources(*run);
        std::string format = PreambleFormatOf(*run);
        if (!format.empty()) run->runFromPreamble(format, PreambleFolder(), e.mainName);
    };
    if (!run->prepare(&problem) || (serve(), !run->start(replay ? replay : "", &problem))) {
        Terminal("! Ostrex: " + problem + "\n");
        e.run = std::move(run);
        e.run->stop();
        return false;
    }
    e.run = std::move(run);
    e.stale = false;
    TakePagesOfShown();
    StartSpares();
    return true;
}

// Replaces the run by a new one from the top; the pages shown stay until it made them anew.
void Rerun(int32_t keep) {
    Engine &e = State();
    if (e.run && !e.previous) {
        e.previous = std::move(e.run);
        e.previousValid = keep;
    } else {
        e.previousValid = std::min(e.previousValid, keep);
    }
    e.revealed = e.previousValid;
    NewRun(true);
}

// Whether a run's log may ask for another: its sources set labels or bibliography items, whose
// references LaTeX checks at the end, or load hyperref, which checks its outline.
bool MayAskForRerun(const TeXRun &run) {
    for (const auto &[name, text] : run.served())
        for (const char *mark : {"\\label", "\\bibitem", "hyperref"})
            if (text.find(mark) != std::string::npos) return true;
    return false;
}

// Runs until the page of index target is complete, the run ended, the host interrupts or the
// time is up; until readOnUntil it also reads on past the target to the run's end, and so to the
// run its log asks for.
int Pump(int32_t target, Clock::time_point readOnUntil = {},
         Clock::time_point returnAt = Clock::time_point::max()) {
    Engine &e = State();
    if (!e.run) return 0;
    // The pages up to the target's; every page for the largest target.
    const int32_t wanted = target < INT32_MAX ? target + 1 : INT32_MAX;
    for (;;) {
        Clock::time_point now = Clock::now();
        if (now >= returnAt) break;
        // The sheets of the pages wanted and of those the run before still shows, which it
        // takes over; past readOnUntil nothing more.
        size_t sheets = now < readOnUntil
                            ? SIZE_MAX
                            : size_t(std::max(wanted, e.previous ? e.previousValid : 0));
        auto left = std::chrono::ceil<std::chrono::milliseconds>(returnAt - now).count();
        bool going = e.run->pump(int(std::min<int64_t>(kPumpSliceMs, left)), sheets);
        int32_t have = int32_t(e.run->pages().pages().size());
        if (!going) {
            if (e.run->ended() && !e.run->reported) {
                EndRun(*e.run);
                if (e.run->asksForRerun() && e.reruns < kMaxReruns) {
                    ++e.reruns;
                    Rerun(have);
                    continue;
                }
                FinishDump(e, 0);
                DumpPreamble(*e.run);
            }
            TakeOverFromPrevious();
            e.revealed = std::max(e.revealed, std::min(have, wanted));
            break;
        }
        if (have > target && Clock::now() >= readOnUntil) {
            TakeOverFromPrevious();
            if (!e.previous) {
                e.revealed = std::max(e.revealed, wanted);
                break;
            }
        }
        if (e.interrupt.exchange(0)) {
            e.run->stop();
            Terminal(kInterrupted);
            e.previous.reset();
            e.buffer.takenIn = 0;
            e.revealed = std::min(e.revealed, have);
            break;
        }
    }
    Publish();
    StartSpares();
    return e.buffer.complete;
}

// The main file's text before its \begin{document} (the first one outside a comment), as the last
// run served it ("" without one).
std::string Preamble() {
    Engine &e = State();
    const TeXRun *run = e.previous ? e.previous.get() : e.run.get();
    const std::string *text = run ? run->servedText(e.mainName) : nullptr;
    if (!text) return "";
    size_t end = PreambleEnd(*text);
    return end == std::string::npos ? std::string() : text->substr(0, end);
}

// Whether a control sequence is defined after the preamble: a run of TeX on it.
int ProbeControlSequence(const std::string &preamble, const std::string &name) {
    Engine &e = State();
    std::string console;
    std::vector<std::string> arguments = e.arguments;
    if (arguments.empty()) return 0;
    arguments.back() = std::string(kProbeName) + ".tex";
    TeXRun probe(
        arguments, kProbeName, e.workFolder,
        RunSinks{[&](const std::string &text) { console += text; }, [](const ConsoleError &) {}});
    std::string problem;
    std::string text = preamble + "\n\\immediate\\write16{" + kProbeAnswer + "\\ifcsname " + name +
                       "\\endcsname 1\\else 0\\fi}\n" + "\\csname @@end\\endcsname\\end\n";
    if (!probe.prepare(&problem) || !probe.serve(arguments.back(), text) ||
        !probe.start("", &problem))
        return 0;
    auto until = Clock::now() + std::chrono::seconds(kProbeSeconds);
    while (probe.pump(kPumpSliceMs))
        if (Clock::now() > until) probe.stop();
    size_t answer = console.find(kProbeAnswer);
    return answer != std::string::npos &&
           console.compare(answer + strlen(kProbeAnswer), 1, "1") == 0;
}

std::string MapFormat(const std::string &format) {
    // Knuth's tex writes no SyncTeX: plain TeX runs as pdftex's e-TeX format.
    if (format == "tex" || format == "plain") return "etex";
    return format;
}

} // namespace

} // namespace ostrex

using namespace ostrex;

extern "C" {

int StartTeX(int count, char **arguments, TeXPauseCondition *pause) {
    Engine &e = State();
    e.interrupt = 0;
    std::string format = "latex", interaction = "scrollmode", translation = e.translation;
    std::string file;
    for (int i = 1; i < count && arguments && arguments[i]; ++i) {
        std::string word = arguments[i];
        if (word.compare(0, 5, "-fmt=") == 0)
            format = word.substr(5);
        else if (word.compare(0, 5, "-int=") == 0)
            interaction = word.substr(5);
        else if (word.compare(0, 5, "-tcx=") == 0)
            translation = word.substr(5);
        else if (word[0] != '-')
            file = word;
    }
    if (file.empty()) {
        Terminal("! Ostrex: no file to typeset\n");
        return 0;
    }
    // A main file named with its folder is typeset there; a bare name in the current folder.
    std::string workFolder = platform::current_folder();
    size_t slash = file.rfind('/');
    if (slash != std::string::npos) {
        std::error_code error;
        workFolder = std::filesystem::absolute(file.substr(0, slash ? slash : 1), error).string();
        file.erase(0, slash + 1);
    }
    format = MapFormat(format);
    e.format = format;
    e.arguments = {
        "pdftex",      "-fmt=" + format,   "-progname=" + format,         "-output-format=dvi",
        "-synctex=-1", "-file-line-error", "-interaction=" + interaction, "-no-shell-escape"};
    if (!translation.empty()) e.arguments.push_back("-translate-file=" + translation);
    std::string mainName = HasExtension(file) ? file : file + ".tex";
    if (mainName != e.mainName) e.outputVersions.clear(); // a document's files start at 0
    e.mainName = mainName;
    e.jobName = HasExtension(file) ? file.substr(0, file.rfind('.')) : file;
    e.arguments.push_back(e.mainName);
    e.workFolder = workFolder;
    e.saveStateLine = 0;
    e.previous.reset();
    e.revealed = 0;
    e.buffer.takenIn = 0;
    e.buffer.lowestInvalidFont = INT32_MAX;
    e.buffer.outOfDate = 0;
    for (Engine::Spare &spare : e.spares)
        spare.run.reset();
    e.reruns = 0;
    NewRun(false);
    // A document opened shows its references and outline as the runs its log asks for make them,
    // when it has any; else its first page as soon as TeX made it.
    Clock::time_point readOnUntil;
    if (MayAskForRerun(*e.run))
        readOnUntil = Clock::now() + std::chrono::seconds(kOpeningRunSeconds);
    return Pump(pause ? pause->target : 0, readOnUntil);
}

int ContinueTeX(TeXPauseCondition *pause) {
    Engine &e = State();
    e.interrupt = 0;
    if (!e.run) return 0;
    Clock::time_point returnAt =
        pause && pause->returnAfterMs > 0
            ? Clock::now() + std::chrono::milliseconds(pause->returnAfterMs)
            : Clock::time_point::max();
    if (e.stale) {
        e.reruns = 0;
        NewRun(true);
    }
    return Pump(pause ? pause->target : 0, {}, returnAt);
}

int RestartTeX() {
    Engine &e = State();
    e.interrupt = 0;
    if (!e.run) return 0;
    e.reruns = 0;
    Rerun(e.buffer.complete);
    return Pump(0);
}

int InvalidatePages(const char *texName, int32_t firstChangedLine) {
    Engine &e = State();
    if (!e.run || !texName) return 0;
    std::string name = texName;
    e.editedLine = name == e.mainName ? firstChangedLine : 0;
    int32_t first = e.buffer.complete;
    if (name == e.mainName && firstChangedLine <= e.saveStateLine) first = 0;
    TeXRun &shown = e.previous ? *e.previous : *e.run;
    const auto &sheets = shown.sync().sheets();
    std::set<int32_t> tags;
    for (const auto &[tag, input] : shown.sync().inputs())
        if (shown.hostName(input) == name) tags.insert(tag);
    for (int32_t page = 0; page < first && size_t(page) < sheets.size(); ++page) {
        for (const SyncRecord &record : sheets[size_t(page)].records)
            if (tags.count(record.tag) && record.line >= firstChangedLine) {
                first = page;
                break;
            }
    }
    if (e.run && !e.run->ended()) e.run->stop();
    if (!e.previous) {
        e.previous = std::move(e.run);
        e.previousValid = first;
        e.run = std::make_unique<TeXRun>(e.arguments, e.jobName, e.workFolder,
                                         RunSinks{Terminal, Error});
        e.run->stop();
    } else {
        e.previousValid = std::min(e.previousValid, first);
    }
    e.revealed = e.previousValid;
    e.stale = true;
    Publish();
    return 1;
}

int Set_SaveState(int kind) {
    Engine &e = State();
    if (kind != 2 || e.servingFile != e.mainName) return 0;
    e.saveStateLine = e.servedLines;
    return 1;
}

int Setup_TCX(const char *name) {
    Engine &e = State();
    std::string wanted = name ? name : "";
    if (wanted == e.translation) return 0;
    e.translation = wanted;
    return 1;
}

int CheckTeXCS(const char *text, int32_t length) {
    Engine &e = State();
    if (!text || length <= 0) return 0;
    std::string name(text, size_t(length));
    if (name[0] == '\\') name.erase(0, 1);
    if (name.empty() || name.find_first_of("{}%#\\\n") != std::string::npos) return 0;
    std::string preamble = Preamble();
    if (preamble != e.probedPreamble) {
        e.definedNames.clear();
        e.probedPreamble = preamble;
    }
    auto known = e.definedNames.find(name);
    if (known != e.definedNames.end()) return known->second;
    return e.definedNames[name] = ProbeControlSequence(preamble, name);
}

int SetTeXInterrupt(int interrupt) {
    State().interrupt = interrupt ? 1 : 0;
    return 1;
}

DVIBUF *DVIBUF_Init(int) {
    Engine &e = State();
    if (!e.bufferMade) {
        e.bops = NewPageTable<int32_t>();
        e.count0 = NewPageTable<int32_t>();
        e.colorStacks = NewPageTable<char *>();
        e.backgrounds = NewPageTable<char *>();
        if (!e.bops || !e.count0 || !e.colorStacks || !e.backgrounds) return nullptr;
        e.buffer.bopOffsets = e.bops.get();
        e.buffer.count0 = e.count0.get();
        e.buffer.colorStacks = e.colorStacks.get();
        e.buffer.backgrounds = e.backgrounds.get();
        e.buffer.lowestInvalidFont = INT32_MAX;
        e.bufferMade = true;
    }
    return &e.buffer;
}

int32_t DVIBUF_Get(DVIBUF *buffer, int32_t offset, const unsigned char **bytes) {
    if (bytes) *bytes = nullptr;
    const TeXRun *run = Shown();
    if (!buffer || buffer != &State().buffer || !bytes || !run) return 0;
    return const_cast<TeXRun *>(run)->pages().store().get(offset, buffer->bytes, bytes);
}

int GetTeXFontInfo(int32_t font, TeXFontInfo *info) {
    const TeXRun *run = Shown();
    if (!info || !run) return 0;
    const auto &fonts = const_cast<TeXRun *>(run)->pages().fonts();
    auto found = fonts.find(font);
    if (found == fonts.end()) return 0;
    info->flags = 1;
    info->checksum = found->second.checksum;
    info->designSize = found->second.designSize;
    info->scale = found->second.scale;
    snprintf(info->name, sizeof info->name, "%s", found->second.name.c_str());
    return 1;
}

int Set_Input_Procs(TeXInputOpenProc open, TeXInputLineProc line) {
    State().host.inputOpen = open;
    State().host.inputLine = line;
    return 1;
}

int Set_InputExists_Proc(TeXInputExistsProc exists) {
    State().host.inputExists = exists;
    return 1;
}

int Set_Output_Procs(TeXOutputOpenProc open, TeXOutputWriteProc write) {
    State().host.outputOpen = open;
    State().host.outputWrite = write;
    return 1;
}

int Set_OutputSeek_Proc(TeXOutputSeekProc seek) {
    State().host.outputSeek = seek;
    return 1;
}

int Set_OutputClose_Proc(TeXOutputCloseProc close) {
    State().host.outputClose = close;
    return 1;
}

int Set_FileReVersion_Proc(TeXFileReVersionProc reversion) {
    State().host.reversion = reversion;
    return 1;
}

int Set_Error_Hook(TeXErrorHookProc hook) {
    State().host.errorHook = hook;
    return 1;
}

int Enable_StdIn_Redirection(int on) {
    State().host.stdinRedirected = on != 0;
    return 1;
}

int Enable_StdOut_Redirection(int on) {
    State().host.stdoutRedirected = on != 0;
    return 1;
}

int RunTeX(int, char **) {
    return 0;
}
int TeXState(int) {
    return 0;
}
int StopTeX() {
    return 0;
}
int Set_InputSeek_Proc(void *) {
    return 0;
}
int Set_InputClose_Proc(void *) {
    return 0;
}
int Set_DVI_Procs(void *, void *, void *) {
    return 0;
}
int GetTeXString(int32_t, char *, int32_t) {
    return 0;
}

} // extern "C"
