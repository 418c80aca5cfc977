// The console view: a pane that runs command lines one after another as child processes in
// process groups of their own, shows what they write as coloured lines, passes typed input to
// them, cancels (SIGINT) or kills them, and reports to its parent whether it runs. A library
// without the PostScript interpreter: Velora's frame and the console program use it alike.
#pragma once

#include "platform/wx/text_lines.h"
#include "shell/console_lines.h"

#include <wx/thread.h>
#include <wx/timer.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <sys/types.h>

// Menu commands the view posts to its parent when its state changes.
inline constexpr int kConsoleIdle = 5999, kConsoleRunning = 6000, kConsoleIdleWithErrors = 6001;
// Its context menu's commands.
inline constexpr int kConsoleCancel = 5101, kConsoleResetInput = 5111, kConsoleKill = 5038,
                     kConsoleCopy = 5032, kConsoleSaveAs = 5004, kConsoleAbout = 5014,
                     kConsoleClose = 5001, kConsoleProperties = 5041;

struct ConsoleCommand {
    std::string text;
    std::string folder;   // it runs there
    int requesterId = 0;  // the window told when it ends, 0 none
    int completionId = 0; // the menu command it is told with
};

class RUNView;

// The reader thread and the holder of the running process and the pipes: one output pipe per
// view whose write end the view keeps (so a child's exit never closes it), and an input pipe
// per command.
class MyThread : public wxThread {
  public:
    explicit MyThread(RUNView *view);
    ~MyThread() override;

    // 1 when the process started in the folder ("" the program's own).
    int StartProcess(const std::string &text, const std::string &folder);
    // 1 when pipes were made, 0 when they were open already or can't be made (logged).
    int Init_Pipes();
    // 1 when pipes were closed, 0 when none were open. The reader leaves the pipe first.
    int Closing_Pipes(const char *reason);
    // Ends the reader (the view's destruction).
    void Stop();

    bool running = false; // a started process not yet seen to end
    pid_t pid = -1;
    int hChildStdinWrDup = -1; // this command's input, non-blocking; -1 once closed
    bool pipesOpen = false;

    // True while bytes are on their way from the pipe into the store.
    bool OutputPending();

  protected:
    ExitCode Entry() override;

  private:
    RUNView *view;
    int hChildStdoutRd = -1, hChildStdoutWr = -1;
    int wake[2] = {-1, -1}; // wakes the reader out of its wait
    std::mutex mutex;
    std::condition_variable changed;
    bool reading = false; // the reader waits on or reads hChildStdoutRd
    bool closing = false; // Closing_Pipes waits for the reader to leave
    bool stopping = false;
    unsigned pipesMade = 0; // pipes made so far: the reader waits for new ones after an end
    std::atomic<bool> inFlight{false};
};

// Stops the process, sends SIGKILL to its direct children (which may have left its group),
// then to its process group: the count of processes signalled.
int TerminateProcessWithChilds(pid_t pid);

class RUNView : public TextLinesView {
  public:
    RUNView(wxWindow *parent, wxWindowID id);
    ~RUNView() override;

    void QueueCommand(const std::string &text, const std::string &folder = "") {
        QueueCommandFor(text, 0, 0, folder);
    }
    // The command runs in the folder, the current folder when it is "".
    void QueueCommandFor(const std::string &text, int windowId, int completionId,
                         const std::string &folder = "");
    // The queue's head becomes the current command: false when the queue is empty.
    bool PopCommand(ConsoleCommand *command);

    void PutChar(char c);
    void PutText(const char *text, uint8_t cls);
    void PutBlock(const char *data, size_t size);
    void SetHistory(int n);

    int SendCancel();
    int KillProcess();
    void MeasureFont();
    void UpdateScrollBars(bool repaint);
    void LoadConfig();
    void SaveConfig();

    // Every line in use, oldest first, and the colour of a class.
    std::vector<std::string> LineTexts();
    int History();
    int LineCount();

    bool hideCloseCommand = true;
    bool CloseOnExit = true;
    bool AutoKillChild = true;
    ConsolePalette classColours; // the store's view of the palette (escapes append)

  private:
    friend class MyThread;
    friend class RUNView_Props;

    void OnTimer(wxTimerEvent &event);
    void OnPaint(wxPaintEvent &event);
    void OnSize(wxSizeEvent &event);
    void OnKeyDown(wxKeyEvent &event);
    void OnChar(wxKeyEvent &event);
    void OnMouse(wxMouseEvent &event);
    void OnShow(wxShowEvent &event);
    void OnCancel(wxCommandEvent &event);
    void OnSendEOF(wxCommandEvent &event);
    void OnKill(wxCommandEvent &event);
    void OnCopy(wxCommandEvent &event);
    void OnSaveAs(wxCommandEvent &event);
    void OnAbout(wxCommandEvent &event);
    void OnClose(wxCommandEvent &event);
    void OnProperties(wxCommandEvent &event);
    // Palette entries appended by escapes reach the drawing palette.
    void SyncPalette();

    std::mutex lock; // the line store, its counters and the queue
    ConsoleLineStore store;
    std::deque<ConsoleCommand> queue;
    ConsoleCommand currentCommand;
    wxTimer timer;
    MyThread *thread = nullptr;
    int lastState = -1;
    int requesterId = 0, completionId = 0;
    int exitCode = 0;
    bool exited = false; // reaped, its completion not put yet
    int completionWait = 0;
    wxPoint caret{0, -20};
    int caretWidth = 2;
};
