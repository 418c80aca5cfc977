// Engine event dispatch: ScrEvent prepares the interpreter for an event (stacks, the program's
// current view, WindowType), runs the procedure of the event's name, holds the events that
// arrive while one runs (keys typed while TeX runs, say) and replays them in order before the
// program's update pass, and refuses events during the lockouts. Also the delivery of command
// lines and the engine key codes.
#include "kernel/kernel.h"
#include "kernel/operands.h"
#include "shell/program.h"
#include "shell/shell.h"

#include <wx/app.h>
#include <wx/toplevel.h>
#include <wx/window.h>
// after the window class
#include <wx/caret.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <string>

int32_t RunLev = 0;
int32_t EngineEventPending = 0;
int32_t EventWithoutView = 0;
ToolAnchorRecord ToolAnchor = {};

namespace {

constexpr int32_t kFirstSpecialKey = 300, kLastSpecialKey = 416; // wx 3.2: through WXK_SPECIAL20
constexpr int32_t kSpecialKeyShift = 172;                        // to the engine's 128-244

// An event held while another runs. Command lines are copied: their text belongs to the sender.
struct HeldEvent {
    const char *name = nullptr;
    int32_t kind = 0, count = 0;
    intptr_t a1 = 0, a2 = 0;
    int32_t a3 = 0, a4 = 0;
    std::string text;
};
std::deque<HeldEvent> HeldEvents; // in the order they arrived

struct WindowTypeNames {
    PSNameId key = 0, preview = 0, text = 0, service = 0;
} WindowTypes;

struct NestingGuard {
    bool nested;
    NestingGuard() : nested(RunLev > 0) { ++RunLev; }
    ~NestingGuard() { --RunLev; }
};

void DefineWindowType(EditView *view) {
    if (!WindowTypes.key) {
        WindowTypes.key = PS_nameid("WindowType", kPSNameKeep);
        WindowTypes.preview = PS_nameid("Preview", kPSNameKeep);
        WindowTypes.text = PS_nameid("Text", kPSNameKeep);
        WindowTypes.service = PS_nameid("Service", kPSNameKeep);
    }
    EventWindowType kind =
        Program().windowType ? Program().windowType(view) : EventWindowType::kPreview;
    PSNameId type = kind == EventWindowType::kText      ? WindowTypes.text
                    : kind == EventWindowType::kService ? WindowTypes.service
                                                        : WindowTypes.preview;
    PSObject name = PS_makename(type, false);
    if (PSStatusDict)
        // made with room for it; an overflow logs
        (void)PS_def(PSStatusDict, PS_namekey(WindowTypes.key), &name);
}

// An event's procedure: the host's runs as the host's code; one only a document can have
// given (the host defined none of that name) runs as document code. A text of several tokens
// (the window tools' ps command) runs as it stands.
PSNameId RunProcedure(const char *name) {
    if (kernel::host_defines(name) || strpbrk(name, " \t\r\n()<>[]{}/%")) return PS_runstring(name);
    return kernel::DocumentRun().run_text(name);
}

PSNameId Run(EditView *view, const char *name, int32_t kind, int32_t n, intptr_t a1, intptr_t a2,
             int32_t a3, int32_t a4, PSNameId result) {
    if (kind == 3) {
        if (Program().adjustSelection) Program().adjustSelection();
        return 0;
    }
    PS_resetcustomdictstack();
    ps::pop_to(0);
    try {
        PSNameId error = 0;
        if (kind == 2) {
            // Copies in VM: a procedure may keep a text its sender then reuses.
            for (intptr_t text : {a1, a2})
                if (!error && n-- > 0)
                    error = ps::push_string(reinterpret_cast<const char *>(text), true);
        } else {
            const int32_t words[4] = {int32_t(a1), int32_t(a2), a3, a4};
            for (int i = 0; i < n && i < 4 && !error; ++i)
                error = ps::push_integer(words[i]);
        }
        if (error) return error;
        bool keyDown = strcasecmp(name, "KeyDown") == 0;
        if (keyDown) CaretScreenPosition(view);
        result = RunProcedure(name);
        if (keyDown) ToolAnchor.mode = 0;
    } catch (...) {
        LogMessage("ERROR: *Captured exception in the event ", "");
    }
    return result;
}

int32_t RunEvent(EditView *view, const char *name, int32_t kind, int32_t n, intptr_t a1,
                 intptr_t a2, int32_t a3, int32_t a4) {
    EventWithoutView = view ? 0 : 1;
    if (Program().beginEvent) Program().beginEvent(view);
    DefineWindowType(view);
    PSNameId result = Run(view, name, kind, n, a1, a2, a3, a4, 0);
    while (!HeldEvents.empty()) {
        HeldEvent held = std::move(HeldEvents.front());
        HeldEvents.pop_front();
        EngineEventPending = HeldEvents.empty() ? 0 : 1;
        intptr_t first = held.kind == 2 ? reinterpret_cast<intptr_t>(held.text.c_str()) : held.a1;
        result =
            Run(view, held.name, held.kind, held.count, first, held.a2, held.a3, held.a4, result);
    }
    if (Program().afterEvent) Program().afterEvent(name);
    return int32_t(result.index());
}

} // namespace

int32_t ScrEvent(EditView *view, const char *name, int32_t spec, intptr_t a1, intptr_t a2,
                 int32_t a3, int32_t a4) {
    Application_Idle_Reset();
    if (PaintNesting > 0) {
        LogMessage("WARNING: Ignore event inside ", "Paint");
        return 0;
    }
    if (PrintingFlag) {
        LogMessage("WARNING: Ignore event inside ", "Print");
        return 0;
    }
    int32_t kind = spec / 10, n = spec - 10 * kind;
    NestingGuard guard;
    if (guard.nested) {
        bool commandLine = strcasecmp(name, "CommandLine") == 0;
        if (kind == 2 && !commandLine) {
            LogMessage("ERROR: Can't handle nested event: ", name);
            return 1;
        }
        HeldEvent &held = HeldEvents.emplace_back(HeldEvent{name, kind, n, a1, a2, a3, a4, {}});
        // A command line's text belongs to its sender: the held event keeps a copy.
        if (kind == 2) held.text = reinterpret_cast<const char *>(a1);
        EngineEventPending = 1;
        LogMessage("WARNING: Suspend nested event ", name);
        return 1;
    }
    return RunEvent(view, name, kind, n, a1, a2, a3, a4);
}

int32_t ReceiveCommandLine(const char *text) {
    LogMessage("Received Cmd: ", text);
    if (wxTheApp) {
        auto *frame = dynamic_cast<wxTopLevelWindow *>(wxTheApp->GetTopWindow());
        if (frame) {
            LogMessage("INFO: Restoring window visibility ", "...");
            if (frame->IsIconized()) frame->Iconize(false);
        }
    }
    return ScrEvent(nullptr, "CommandLine", 21, reinterpret_cast<intptr_t>(text), 0, 0, 0);
}

int32_t TranslateKeyCode(int32_t key) {
    int32_t code = key >= kFirstSpecialKey && key <= kLastSpecialKey ? key - kSpecialKeyShift : key;
    if (code == 0) {
        char text[48];
        snprintf(text, sizeof text, "Key=%d(%x)", int(key), unsigned(key));
        LogMessage("ERROR: ZERO Key: ", text);
    }
    return code;
}

void CaretScreenPosition(EditView *view) {
    wxWindow *window = Program().caretWindow ? Program().caretWindow(view) : nullptr;
    if (!window) return;
    wxCaret *caret = window->GetCaret();
    if (!caret || caret->GetSize().GetWidth() == 0 || caret->GetSize().GetHeight() == 0 ||
        !caret->IsVisible())
        return;
    wxPoint at = window->ClientToScreen(caret->GetPosition());
    wxSize size = caret->GetSize();
    ToolAnchor = {1, at.x, at.y, at.x + size.GetWidth(), at.y + size.GetHeight()};
}

void EventDispatch_Install() {
    EngineEventHook = {ScrEvent, TranslateKeyCode};
}
