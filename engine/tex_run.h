// One run of TeX Live's pdftex in DVI mode: a private folder holding the sources the host
// serves, the process, and what it writes (terminal text, DVI, SyncTeX, output files).
#pragma once

#include "engine/tex_output_readers.h"
#include "platform/process.h"

#include <cstdint>
#include <cstdio>
#include <set>

namespace ostrex {

// What a run hands to the host as it goes.
struct RunSinks {
    std::function<void(const std::string &)> terminal;
    std::function<void(const ConsoleError &)> error;
};

// Waits at most timeout_ms for what is done off the host's thread once runs ended: their TeX's
// end waited for, their folders removed.
void WaitForEndedRuns(int timeout_ms);

// Whether TeX reads a name given on its first line as it stands: no spaces, braces or
// control sequences.
bool IsPlainFileName(const std::string &name);

class TeXRun {
  public:
    // pdftex's arguments, the main file's name and the folder it lies in.
    TeXRun(std::vector<std::string> arguments, std::string jobName, std::string workFolder,
           RunSinks sinks);
    ~TeXRun();
    TeXRun(const TeXRun &) = delete;
    TeXRun &operator=(const TeXRun &) = delete;

    // Makes the private folder; false with the reason.
    bool prepare(std::string *problem);
    // Writes a served source into the private folder.
    bool serve(const std::string &name, const std::string &text);
    // Makes the run load the precompiled preamble format (from folder) and read the main file
    // mainName without its preamble, also when it was served before.
    void runFromPreamble(const std::string &format, const std::string &folder,
                         const std::string &mainName);
    const std::string &preambleFormat() const { return preambleFormat_; }
    const std::map<std::string, std::string> &served() const { return served_; }
    // The text served under a name, or null.
    const std::string *servedText(const std::string &name) const {
        auto found = served_.find(name);
        return found == served_.end() ? nullptr : &found->second;
    }
    // Starts pdftex, or in replay mode takes the pages of a DVI file.
    bool start(const std::string &replay, std::string *problem);
    // Starts pdftex ahead of its sources: it loads its format and waits, reading nothing,
    // until go() names the main file (the last argument). False when the arguments can't be
    // given that way or TeX can't be started.
    bool startWaiting(std::string *problem);
    // Lets a waiting run go on as start() would have started it; a run gone ahead reads on
    // to the end of its main file as served since.
    bool go();
    // Lets a waiting run go ahead into its main file, which it then reads through a named
    // pipe: the first lines of it as served TeX reads at once, and it waits at the next one
    // for the rest, which serving the main file again gives it, when the served files kept
    // the text the run has read. False when it can't go ahead.
    bool goAhead(int32_t lines);
    bool waiting() const { return waiting_; }
    bool ahead() const { return ahead_; }
    // Whether every file served since the run went ahead kept the text it read.
    bool keptWhatWasRead() const { return keptRead_; }
    const std::vector<std::string> &arguments() const { return arguments_; }
    const std::string &workFolder() const { return workFolder_; }
    const std::string &folder() const { return folder_; }
    // Reads what TeX wrote for at most timeout_ms, of its SyncTeX file until it gave that many
    // sheets: the pages past them are built once they are asked for. False once the run has
    // ended and everything was read.
    bool pump(int timeout_ms, size_t sheets = SIZE_MAX);
    // Ends TeX's process group at once, without waiting for it.
    void stop();
    bool ended() const { return ended_; }
    int exitCode() const { return exitCode_; }
    // TeX gave up (an emergency stop, an exceeded capacity): the pages are not the sources'.
    bool fatal() const { return console_.fatal(); }
    PageBuilder &pages() { return pages_; }
    const SyncTeXReader &sync() const { return sync_; }
    // The output files TeX wrote that differ from what was served: name and text.
    std::vector<std::pair<std::string, std::string>> outputs() const;
    // Whether the log asks for another run: references or the outline were not yet right.
    bool asksForRerun() const;
    // A file name as TeX wrote it (in its folder, "./" or absolute), as the host knows it.
    std::string hostName(const std::string &name) const;
    // The host's name of the input of a SyncTeX tag, "" when unknown.
    std::string inputName(int32_t tag) const;
    // Whether a line (from 1) of the input of a SyncTeX tag reads as in the run before.
    bool sameLine(const TeXRun &before, int32_t tag, int32_t line) const;
    const std::string &problem() const { return problem_; }
    bool reported = false; // its end was reported to the host

  private:
    bool launch(const std::vector<std::string> &arguments, bool inputPipe, std::string *problem);
    // What TeX reads of a served file: the text, the main file without its preamble when the
    // run starts from a precompiled one.
    std::string textRead(const std::string &name, const std::string &text) const;
    // Reads on in one of TeX's files; a SyncTeX file until it gave that many sheets.
    void readFile(std::FILE *&file, const std::string &name, bool dvi, size_t sheets = SIZE_MAX);
    // A line (from 1) of a served file's text, "" past its end.
    std::string_view servedLine(const std::string &name, const std::string &text,
                                int32_t line) const;
    void finishReading();
    // Writes what waits for the main file's pipe, and closes the pipe after the whole file.
    void feedMain();
    bool serveAhead(const std::string &name, const std::string &text);
    std::vector<std::string> arguments_;
    std::string jobName_, workFolder_, folder_;
    RunSinks sinks_;
    ConsoleReader console_;
    SyncTeXReader sync_;
    PageBuilder pages_;
    platform::ChildProcess child_;
    std::FILE *dvi_ = nullptr, *synctex_ = nullptr;
    std::map<std::string, std::string> served_;
    mutable std::map<std::string, std::vector<size_t>> lineStarts_; // of served texts, by name
    bool ended_ = false, replay_ = false, waiting_ = false;
    std::string goLine_; // what a waiting run reads to go on
    // A run gone ahead: its main file's pipe, the text TeX was given of it and what waits
    // for the pipe; the whole file once the pipe is closed after it.
    bool ahead_ = false, keptRead_ = true, mainServedAgain_ = false;
    int mainPipe_ = -1;
    std::string mainGiven_, mainWaiting_;
    std::string preambleFormat_, preambleFolder_, mainName_;
    int exitCode_ = 0;
    std::string problem_;
};

} // namespace ostrex
