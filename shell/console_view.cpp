// The console view: its line store, command queue, timer, painting and user commands.
#include "shell/console_view.h"

#include "platform/folders.h"
#include "platform/process.h"
#include "tansyl/tansyl.h"

#include <wx/caret.h>
#include <wx/dcbuffer.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <csignal>
#include <cstdlib>

namespace {

constexpr int kTimerMs = 10;
// A completion waits at most this many ticks for output still in the pipe.
constexpr int kCompletionWaitTicks = 100;

constexpr const char *kColourLabels[kNamedColours] = {"Window background color",
                                                      "Common messages color",
                                                      "Command highlighting color",
                                                      "End process highlighting color",
                                                      "Warning messages highlighting color",
                                                      "Error messages highlighting color"};

constexpr const char *kTerminationCaption = "Tarnel Console Termination Warning";
constexpr const char *kTerminationQuestion =
    "There is running program under this window\nIt is recomended that you exit the program "
    "with its quit or exit command.\n\nDo you wish to terminate this program now and lose any "
    "unsaved information in the program ?";
constexpr const char *kStillRunning =
    "After closing this Console child process will still running\nYou can access the process "
    "later via 'Window/Show Console' menu command.";
void Log(const char *prefix, const char *text, int kind = kTNSKindRun) {
    TNSMessage(prefix, text, kind);
}

struct MenuItem {
    int id;
    const char *label, *help;
};
constexpr MenuItem kProcessItems[] = {
    {kConsoleCancel, "C&ancel", "Sends Cancel event to running process"},
    {kConsoleResetInput, "&Reset Input (Send EOF)",
     "Send Ctrl+Z key to input indicating stdin EOF"},
    {kConsoleKill, "&Kill Process", "Kills currently running process"}};
constexpr MenuItem kTextItems[] = {
    {kConsoleCopy, "&Copy", "Copies All messages into the Clipboard"},
    {kConsoleSaveAs, "&Save As...", "Saves All messages into a file"}};

} // namespace

RUNView::RUNView(wxWindow *parent, wxWindowID id)
    : TextLinesView(parent, id, kColourLabels), store(&classColours), timer(this) {
    SyncPalette();
    LoadConfig();
    MeasureFont();
    UpdateScrollBars(false);
    Bind(wxEVT_PAINT, &RUNView::OnPaint, this);
    Bind(wxEVT_SIZE, &RUNView::OnSize, this);
    Bind(wxEVT_KEY_DOWN, &RUNView::OnKeyDown, this);
    Bind(wxEVT_CHAR, &RUNView::OnChar, this);
    Bind(wxEVT_RIGHT_UP, &RUNView::OnMouse, this);
    Bind(wxEVT_SHOW, &RUNView::OnShow, this);
    Bind(wxEVT_MENU, &RUNView::OnCancel, this, kConsoleCancel);
    Bind(wxEVT_MENU, &RUNView::OnSendEOF, this, kConsoleResetInput);
    Bind(wxEVT_MENU, &RUNView::OnKill, this, kConsoleKill);
    Bind(wxEVT_MENU, &RUNView::OnCopy, this, kConsoleCopy);
    Bind(wxEVT_MENU, &RUNView::OnSaveAs, this, kConsoleSaveAs);
    Bind(wxEVT_MENU, &RUNView::OnAbout, this, kConsoleAbout);
    Bind(wxEVT_MENU, &RUNView::OnClose, this, kConsoleClose);
    Bind(wxEVT_MENU, &RUNView::OnProperties, this, kConsoleProperties);
    Bind(wxEVT_TIMER, &RUNView::OnTimer, this);

    if (const char *trace = getenv("TARNEL_CONSOLE_TRACE")) {
        store.trace = fopen(trace, "a");
        if (store.trace) setvbuf(store.trace, nullptr, _IOLBF, 0);
    }
    Log("INFO: ", "Initialize Process handling Thread...");
    thread = new MyThread(this);
    thread->Init_Pipes();
    if (thread->Run() != wxTHREAD_NO_ERROR) {
        Log("ERROR: ", "Can't create/start thread", kTNSKindError);
        delete thread;
        thread = nullptr;
        return;
    }
    timer.Start(kTimerMs);
    auto *blink = new wxCaret(this, caretWidth, lineHeight);
    SetCaret(blink);
    blink->Move(caret);
    blink->Show();
    Log("INFO: ", "End Initialization");
}

RUNView::~RUNView() {
    timer.Stop();
    if (thread) {
        thread->Stop();
        delete thread;
    }
    if (store.trace) fclose(store.trace);
}

void RUNView::QueueCommandFor(const std::string &text, int windowId, int completion,
                              const std::string &folder) {
    std::lock_guard<std::mutex> hold(lock);
    queue.push_back(
        {text, folder.empty() ? platform::current_folder() : folder, windowId, completion});
}

bool RUNView::PopCommand(ConsoleCommand *command) {
    std::lock_guard<std::mutex> hold(lock);
    if (queue.empty()) return false;
    *command = std::move(queue.front());
    queue.pop_front();
    return true;
}

void RUNView::PutChar(char c) {
    std::lock_guard<std::mutex> hold(lock);
    store.PutChar(c);
}

void RUNView::PutText(const char *text, uint8_t cls) {
    std::lock_guard<std::mutex> hold(lock);
    store.PutText(text, cls);
}

void RUNView::PutBlock(const char *data, size_t size) {
    std::lock_guard<std::mutex> hold(lock);
    store.PutBlock(data, size);
}

void RUNView::SetHistory(int n) {
    std::lock_guard<std::mutex> hold(lock);
    store.SetHistory(n);
}

int RUNView::History() {
    std::lock_guard<std::mutex> hold(lock);
    return store.History();
}

int RUNView::LineCount() {
    std::lock_guard<std::mutex> hold(lock);
    return store.LineCount();
}

std::vector<std::string> RUNView::LineTexts() {
    std::lock_guard<std::mutex> hold(lock);
    return store.Texts();
}

void RUNView::SyncPalette() {
    for (int n = 0; n < paletteCount; ++n)
        classColours.colours[n] = uint32_t(palette[n].Red()) << 16 |
                                  uint32_t(palette[n].Green()) << 8 | palette[n].Blue();
    for (int n = paletteCount; n < classColours.count; ++n) {
        uint32_t c = classColours.colours[n];
        palette[n] = wxColour((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
    }
    paletteCount = classColours.count = std::max(paletteCount, classColours.count);
}

void RUNView::MeasureFont() {
    TextLinesView::MeasureFont();
    if (GetCaret()) GetCaret()->SetSize(caretWidth, lineHeight);
}

void RUNView::UpdateScrollBars(bool repaint) {
    if (GetCaret()) GetCaret()->SetSize(caretWidth, lineHeight);
    SetScrollBars(LineCount(), repaint);
}

int RUNView::SendCancel() {
    // A process that ended was reaped: its group's id may be another program's by now.
    if (!thread || !thread->running || exited) return 0;
    Log("INFO: Send Cancel event to process", "", kTNSKindFinished);
    return platform::send_signal(-thread->pid, SIGINT) ? 1 : 0;
}

int RUNView::KillProcess() {
    if (!thread || !thread->running || exited) return 0;
    return TerminateProcessWithChilds(thread->pid);
}

void RUNView::OnTimer(wxTimerEvent &) {
    int newLines, addedChars;
    {
        std::lock_guard<std::mutex> hold(lock);
        newLines = store.newLines;
        addedChars = store.addedChars;
        store.newLines = store.addedChars = 0;
    }
    wxSize client = GetClientSize();
    if (newLines)
        Refresh(false);
    else if (addedChars)
        RefreshRect(wxRect(0, client.y - lineHeight, client.x, lineHeight), false);

    MyThread &t = *thread;
    if (t.running && !exited && platform::reap_process(t.pid, &exitCode)) {
        exited = true;
        platform::close_descriptor(&t.hChildStdinWrDup);
    }
    // The completion follows the output still on its way from the pipe.
    if (exited && (!t.OutputPending() || ++completionWait > kCompletionWaitTicks)) {
        char line[64];
        snprintf(line, sizeof line, "PROCESS COMPLETED [Code=%d]", exitCode);
        PutText(line, kClassEnd);
        PutText("\n", kClassNone);
        t.pid = -1;
        t.running = exited = false;
        completionWait = 0;
        currentCommand = {};
    }
    if (!t.running && requesterId) {
        if (wxWindow *window = wxWindow::FindWindowById(requesterId)) {
            wxCommandEvent notice(wxEVT_MENU, completionId);
            wxPostEvent(window, notice);
        } else {
            Log("WARNING-RUNView: Signalled window was already closed.", "", kTNSKindError);
        }
        requesterId = 0;
    }
    if (!t.running && PopCommand(&currentCommand)) {
        t.StartProcess(currentCommand.text, currentCommand.folder);
        if (t.running) {
            requesterId = currentCommand.requesterId;
            completionId = currentCommand.completionId;
            std::lock_guard<std::mutex> hold(lock);
            store.errorLines = 0;
        }
    }
    if (GetParent() && int(t.running) != lastState) {
        if (CloseOnExit) {
            int errors;
            {
                std::lock_guard<std::mutex> hold(lock);
                errors = store.errorLines;
            }
            int id = t.running ? kConsoleRunning : errors ? kConsoleIdleWithErrors : kConsoleIdle;
            wxCommandEvent state(wxEVT_MENU, id);
            state.SetEventObject(this);
            wxPostEvent(GetParent(), state);
        }
        lastState = t.running;
    }
    bool dirty;
    {
        std::lock_guard<std::mutex> hold(lock);
        dirty = store.scrollDirty;
        store.scrollDirty = false;
    }
    if (dirty) UpdateScrollBars(true);
}

void RUNView::OnPaint(wxPaintEvent &) {
    wxAutoBufferedPaintDC dc(this);
    int first = std::max(BottomLine(), 0);
    // The rows shown are copied under the lock and drawn after it, so the reader never waits
    // for the drawing.
    std::vector<ConsoleLine> shown;
    int openLength;
    {
        std::lock_guard<std::mutex> hold(lock);
        store.newLines = 0;
        SyncPalette();
        int last = std::min(store.LineCount(), first + GetClientSize().y / lineHeight + 2);
        for (int i = first; i < last; ++i) {
            // The open line may still grow into an escape or a pattern: its copy is shown
            // classified, the line keeps no class.
            ConsoleLine &line = i == 0 ? shown.emplace_back(store.Line(0)) : store.Line(i);
            if (line.cls == kClassNone) line.cls = store.ClassifyLine(line);
            if (i != 0) shown.push_back(line);
        }
        SyncPalette();
        openLength = store.Line(0).length;
    }
    int newestRow = PaintRows(dc, first, [&](int i, std::string_view *text, wxColour *colour) {
        if (i < first || size_t(i - first) >= shown.size()) return false;
        const ConsoleLine &line = shown[size_t(i - first)];
        *text = std::string_view(line.text, line.length);
        *colour = palette[line.cls];
        return true;
    });
    caret = wxPoint(openLength * charWidth + margin, newestRow);
    if (GetCaret()) GetCaret()->Move(caret);
}

void RUNView::OnSize(wxSizeEvent &event) {
    UpdateScrollBars(true);
    event.Skip();
}

void RUNView::OnKeyDown(wxKeyEvent &event) {
    if (event.GetKeyCode() == 'C' && event.ControlDown()) {
        SendCancel();
        return;
    }
    if (!ScrollKey(event)) event.Skip();
}

void RUNView::OnChar(wxKeyEvent &event) {
    // Alt with a key (not AltGr, which comes as Alt and Ctrl) is the menu bar's, as it is under
    // Windows, where such a key makes no character.
    if (event.AltDown() && !event.ControlDown()) {
        event.Skip();
        return;
    }
    if (!thread || !thread->running || exited) {
        Log("WARNING: Keyboard Input: ", "[NO PROCESS]", kTNSKindWarning);
        wxBell();
        return;
    }
    int code = event.GetKeyCode();
    if (code == 3) {
        SendCancel();
        return;
    }
    char byte = char(code == '\r' ? '\n' : code & 0xFF);
    char shown[2] = {byte, 0};
    Log("INFO: Keyboard Input: ", shown, kTNSKindFinished);
    PutChar(byte);
    Log("INFO: Keyboard Input: ", "[Write]", kTNSKindFinished);
    int fd = thread->hChildStdinWrDup;
    if (fd < 0 || !platform::write_byte(fd, byte)) PutText("BAD INPUT\n", kClassError);
    Log("INFO: Keyboard Input: ", "[Done]", kTNSKindFinished);
}

void RUNView::OnMouse(wxMouseEvent &event) {
    wxMenu menu;
    for (const MenuItem &item : kProcessItems)
        menu.Append(item.id, item.label, item.help);
    menu.AppendSeparator();
    for (const MenuItem &item : kTextItems)
        menu.Append(item.id, item.label, item.help);
    menu.AppendSeparator();
    menu.Append(kConsoleProperties, "&Properties...", "Customizing Console window");
    if (!hideCloseCommand) {
        menu.AppendSeparator();
        menu.Append(kConsoleClose, "&Close", "Closes Messages Window");
    }
    PopupMenu(&menu, event.GetPosition());
}

void RUNView::OnShow(wxShowEvent &event) {
    event.Skip();
    if (event.IsShown() || !thread || !thread->running || exited) return;
    if (AutoKillChild) {
        TerminateProcessWithChilds(thread->pid);
        return;
    }
    wxMessageDialog ask(this, kTerminationQuestion, kTerminationCaption, wxYES_NO);
    if (ask.ShowModal() == wxID_YES) {
        KillProcess();
        return;
    }
    wxMessageDialog(this, kStillRunning, kTerminationCaption, wxOK).ShowModal();
}

void RUNView::OnCancel(wxCommandEvent &) {
    SendCancel();
}

void RUNView::OnSendEOF(wxCommandEvent &) {
    if (!thread || !thread->running) return;
    PutText("Ctrl+Z", kClassCommand);
    PutText("\n", kClassNone);
    // The child reads the end of its input.
    if (thread->hChildStdinWrDup < 0)
        PutText("BAD INPUT\n", kClassError);
    else
        platform::close_descriptor(&thread->hChildStdinWrDup);
}

void RUNView::OnKill(wxCommandEvent &) {
    if (!KillProcess()) return;
    thread->Closing_Pipes("RUNView::OnKill");
    thread->Init_Pipes();
}

void RUNView::OnCopy(wxCommandEvent &) {
    CopyLines(this, LineTexts());
}

void RUNView::OnSaveAs(wxCommandEvent &) {
    SaveLinesAs(
        this, [this] { return LineTexts(); }, TNSMessage);
}

void RUNView::OnAbout(wxCommandEvent &) {
    ShowMessagesAbout(this);
}

void RUNView::OnClose(wxCommandEvent &event) {
    event.Skip();
}
