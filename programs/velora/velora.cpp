// Velora's variant: its names and modules; the Sources and Working notebooks beside the page
// view; the typesetting link's steps around each event (the source view the page follows, the
// update pass, which holds a key's change from the engine until the keys pause, the restart of
// the engine); the cancel window over the frame; autosave.
#include "programs/velora/velora.h"

#include "dvi/document/dvi.h"
#include "dvi/document/dvi_state.h"
#include "dvi/link/tex_link.h"
#include "dvi/view/cancel_window.h"
#include "dvi/view/page_view_state.h"
#include "dvi/view/source_side.h"
#include "dvi/view/texview.h"
#include "editor/editor.h"
#include "fonts/pk_decode.h"
#include "fonts/truetype.h"
#include "graphics/graphics.h"
#include "shell/frame.h"
#include "shell/pages/preview_pane.h"
#include "shell/program.h"
#include "shell/shell.h"
#include "shell/sources/source_pages.h"
#include "writer/writer.h"

#include <wx/app.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <strings.h>

namespace {

constexpr const char *kInitText =
    "There is an error in initialization of Tarnel Velora.\nThe problem is in startup prologs "
    "or "
    "unaccessible resources.\nIn this reason, running of the program is impossible.\nTo show "
    "more information about an error press [YES] button.\n\nDo you want to see more "
    "information "
    "about a problem ?";

void UpdateGUI() {
    LogMessageKind("INFO: UpdateGUI ", "Begin", 2);
    if (CurrentView && view_is_attached(CurrentView)) {
        LogMessageKind("INFO: UpdateGUI ", "updateStatusBar", 2);
        Update_Command_States(CurrentView);
    }
    LogMessageKind("INFO: UpdateGUI ", "End", 2);
}

void AddPanes(MyFrame &frame) {
    // Sources stand on the left, beside the pages, so that the source and its typeset lines
    // are seen together.
    AddSourceNotebook(
        frame, 0,
        FramePane("Sources", "Source Files").Left().Layer(1).Row(0).Position(0).BestSize(640, 400));
    AddSourceNotebook(frame, 1, FramePane("Working", "Working Files").Bottom().Row(0).Position(1));
    AddPreviewPane(frame, true);
}

void InstallHooks() {
    PreviewFrame_Install_Hooks();
    PageSource_Install([](int math) {
        if (wxTheFrame) wxTheFrame->SetMathMode(math);
    });
    SourcePageRules rules;
    rules.detached = [](EditView *view) {
        if (view == TeXLink.sourceView) TeXLink.sourceView = nullptr;
    };
    SourcePages_Install_Hooks(rules);
}

void BeforeInterpreter() {
    PV.sourceCaret.index = -2;
    ScrInit();
    Writer_Register();
    FontPool_Init();
}

void Started() {
    // The command line may typeset at once: the cancel window must be there for that run.
    StartCancelThread();
    AutoSave_Start();
}

// Ctrl+Tab moves the focus between the page view and the source page.
void ToggleFocus() {
    if (wxWindow::FindFocus() == wxTheView)
        FocusSourcePage();
    else if (wxTheView)
        wxTheView->SetFocus();
}

// An event without a view runs with the source view the page view follows.
void BeginEvent(EditView *view) {
    TeXLink.restartRequest = 0;
    SourceEvent_Begin(view ? view : TeXLink.sourceView);
}

// Balances a forward selection of the source view over TeX groups.
void AdjustSelection() {
    EditView *view = TeXLink.sourceView;
    if (!EventWithoutView || !view || !position_before(view->region_start, view->region_end))
        return;
    LogMessage("Adjust Selection: ", "[Begin]");
    if (CurrentBuffer) {
        int32_t c1 = view->region_start.column, c2 = view->region_end.column;
        buf_balance_region(CurrentBuffer, &view->region_start.line, &c1, &view->region_end.line,
                           &c2);
        view->region_start.column = int16_t(c1), view->region_end.column = int16_t(c2);
    }
    LogMessage("Adjust Selection: ", "[End]");
}

// Keys have paused (a burst of typing ended) when none came for longer than the longest of the
// typist's last gaps between keys and a margin; a gap of kKeyPauseMaxMs or more ends a burst
// whatever the typist's pace.
constexpr int kKeyPauseMaxMs = 120, kKeyPauseMarginMs = 15;
// A key with no gap before it in its burst (a key alone) has paused after this: the update
// keeps no key waiting, and a key alone has its page soon.
constexpr int kKeyPauseFirstMs = 40;
// A key's character follows its press within this, in the same round of the toolkit.
constexpr int kKeyCharacterMs = 10;
// A timer this short runs once the events already come are handled.
constexpr int kNextRoundMs = 1;

using Clock = std::chrono::steady_clock;

int32_t MillisecondsSince(Clock::time_point then) {
    return int32_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - then).count());
}

// The typist's last gaps between keys, timed by the display's clock when the keys were
// pressed: a key that waited in the queue behind a long event changes none of them.
class KeyGaps {
  public:
    // After a key event; press: it began a key (its character, if any, follows at once in an
    // event of its own). A character without a press just before it (the space bar's) is a key
    // too.
    void key(bool press) {
        uint32_t ours = OurClockMs(), pressed = Current_Event_Time();
        if (!pressed) pressed = ours; // an event the toolkit didn't time
        int32_t gap = int32_t(pressed - last_);
        bool ownKey = press || !pressed_ || gap > kKeyCharacterMs;
        pressed_ = press;
        if (!ownKey) return;
        last_ = pressed;
        offsets_[next_] = ours - pressed;
        if (gap < 0 || gap >= kKeyPauseMaxMs) {
            kept_ = 0; // a burst begins: the gaps of the one before tell nothing of its pace
            return;
        }
        gaps_[next_] = gap;
        next_ = (next_ + 1) % kKept;
        kept_ = std::min(kept_ + 1, kKept);
    }
    // How long the keys must stop for the burst to have ended: the longest of its gaps kept,
    // and a margin.
    int32_t pauseMs() const {
        if (kept_ == 0) return kKeyPauseFirstMs;
        int32_t longest = 0;
        for (int i = 1; i <= kept_; ++i)
            longest = std::max(longest, gaps_[(next_ - i + kKept) % kKept]);
        return std::min(longest + kKeyPauseMarginMs, kKeyPauseMaxMs);
    }
    // How long until the next key is due at the soonest; 0 before the pace is known. The
    // display's clock is ours less the smallest recent difference of the two, that of the key
    // taken soonest after its press.
    int32_t nextDueMs() const {
        if (kept_ < kKept) return 0;
        uint32_t offset = offsets_[0];
        for (uint32_t o : offsets_)
            if (int32_t(o - offset) < 0) offset = o;
        int32_t since = int32_t(OurClockMs() - offset - last_);
        return std::max(*std::min_element(gaps_, gaps_ + kKept) - since, 0);
    }

  private:
    static constexpr int kKept = 4;
    static uint32_t OurClockMs() {
        return uint32_t(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
                .count());
    }
    uint32_t last_ = 0; // the last key's press on the display's clock
    int32_t gaps_[kKept] = {};
    uint32_t offsets_[kKept] = {}; // our clock less the display's, at each key taken
    int next_ = 0, kept_ = 0;
    bool pressed_ = false;
};

// Tells the engine of the change held while keys came, once they paused and no event or paint
// runs. The update follows in steps taken while no event waits: TeX typesets the pages shown
// anew in slices, the page view keeping its picture meanwhile; then they are painted; then the
// page caret follows the editor's. A typist slower than the recent updates (the middle one of
// the last three, with a margin) gets the update after each key, once its events are handled:
// it ends before the next key is due. One slow update, on a loaded system, doesn't hold the page
// back until the keys pause.
class KeyPauseTimer : public wxTimer {
  public:
    void key(bool press) {
        gaps_.key(press);
        int32_t updateMs = recentUpdateMs();
        bool between = updateMs > 0 && updateMs + kKeyPauseMarginMs <= gaps_.nextDueMs();
        StartOnce(between ? kNextRoundMs : gaps_.pauseMs());
    }
    void Notify() override {
        if (RunLev > 0 || PaintNesting > 0 || PrintingFlag) {
            StartOnce(gaps_.pauseMs());
            return;
        }
        if (!Release_Held_Change(true)) return;
        began_ = Clock::now();
        if (step_ == kIdle) wxTheApp->Bind(wxEVT_IDLE, &KeyPauseTimer::Step, this);
        step_ = kTypeset;
        wxWakeUpIdle();
    }

  private:
    static constexpr int kUpdatesKept = 3;
    // How long TeX runs on at most before the events that came meanwhile are handled.
    static constexpr int32_t kSliceMs = 3;
    enum UpdateStep { kIdle, kTypeset, kPaint, kFollow };
    void Step(wxIdleEvent &event) {
        event.Skip();
        if (RunLev > 0 || PaintNesting > 0 || PrintingFlag) {
            event.RequestMore();
            return;
        }
        switch (step_) {
        case kTypeset:
            if (Continue_TeX_Behind(Dvi.kept.current, ShownPage(), kSliceMs)) step_ = kPaint;
            break;
        case kPaint:
            Refresh_View_Rect(0, 0, 0, 0);
            Update_Preview();
            step_ = kFollow;
            break;
        default:
            if (CurrentView && view_is_attached(CurrentView)) update(CurrentView);
            Update_Preview();
            updateMs_[nextUpdate_] = std::max(MillisecondsSince(began_), 1);
            nextUpdate_ = (nextUpdate_ + 1) % kUpdatesKept;
            step_ = kIdle;
            wxTheApp->Unbind(wxEVT_IDLE, &KeyPauseTimer::Step, this);
            return;
        }
        event.RequestMore();
    }
    // The last page the page view showed.
    static int32_t ShownPage() {
        int32_t page = PV.layout.currentPage;
        for (int32_t i = 0; i < PV.displayedPageCount; ++i)
            page = std::max(page, PV.displayedPages[i].page);
        return page;
    }
    // The middle one of the last updates' times; 0 before there were as many.
    int32_t recentUpdateMs() const {
        int32_t times[kUpdatesKept];
        std::copy(updateMs_, updateMs_ + kUpdatesKept, times);
        std::sort(times, times + kUpdatesKept);
        return times[0] > 0 ? times[kUpdatesKept / 2] : 0;
    }
    KeyGaps gaps_;
    UpdateStep step_ = kIdle;
    Clock::time_point began_;             // when the engine was told of the last change
    int32_t updateMs_[kUpdatesKept] = {}; // how long the last updates took, to their pages painted
    int nextUpdate_ = 0;
};
KeyPauseTimer *KeyPause = nullptr; // made at the first key, it lives as long as the program

// The source caret that rests this long on another line than before, with no edit, and whose
// place is not on the page view's stop points, has its page shown ("CaretRests").
constexpr int kCaretRestMs = 300;

class CaretRestTimer : public wxTimer {
  public:
    EditView *view = nullptr;
    int32_t line = -1, modifications = -1;
    void Notify() override {
        if (RunLev > 0 || PaintNesting > 0 || PrintingFlag) {
            StartOnce(kCaretRestMs);
            return;
        }
        if (view == CurrentView && view && view_is_attached(view) && view->buffer &&
            view->cursor.line == line && view->buffer->modification_count == modifications)
            ScrEvent(view, "CaretRests", 0, 0, 0, 0, 0);
    }
};
CaretRestTimer *CaretRest = nullptr; // made at the first event, it lives as long as the program

// After an event: the caret moved to another line of a TeX source without an edit, and its
// place was not found on the page, starts the wait; any other event ends it.
void WatchCaretRest(const char *name, int placed) {
    if (!CaretRest) CaretRest = new CaretRestTimer;
    EditView *view = CurrentView;
    EditBuffer *buffer = view && view_is_attached(view) ? view->buffer : nullptr;
    bool moved = buffer && (buffer->flags & kBufTeXInput) && view == CaretRest->view &&
                 buffer->modification_count == CaretRest->modifications &&
                 view->cursor.line != CaretRest->line;
    CaretRest->Stop();
    CaretRest->view = view;
    CaretRest->line = buffer ? view->cursor.line : -1;
    CaretRest->modifications = buffer ? buffer->modification_count : -1;
    if (moved && !placed && strcasecmp(name, "CaretRests") != 0) CaretRest->StartOnce(kCaretRestMs);
}

void AfterEvent(const char *name) {
    // A key's change waits in the link until the keys pause.
    bool key = strcasecmp(name, "KeyDown") == 0 || strcasecmp(name, "UniChar") == 0;
    TeXLink.holdForKeys = key ? 1 : 0;
    int placed = update(CurrentView);
    TeXLink.holdForKeys = 0;
    WatchCaretRest(name, placed);
    if (key) {
        if (!KeyPause) KeyPause = new KeyPauseTimer;
        KeyPause->key(strcasecmp(name, "KeyDown") == 0);
    }
    if (TeXLink.restartRequest) {
        Restart_TeX_Engine();
        Refresh_View_Rect(0, 0, 0, 0);
    }
}

void SetEditingMode(bool on) {
    SetPreviewEditingMode(on);
    if (on && wxTheView)
        wxTheView->SetFocus();
    else if (!on && wxTheFrame)
        FocusSourcePage();
}

ProgramVariant MakeVariant() {
    ProgramVariant v;
    v.name = "Velora";
    v.title = "Tarnel Velora - prototype";
    v.splashLogo = "Velora";
    v.splashText = "Loading Tarnel Velora - True WYSIWYG LaTeX Editor.";
    v.initCaption = "Tarnel Velora Initialization Error";
    v.initText = kInitText;
    v.errorCaption = "Velora ERROR";
    v.lockName = "Tarnel Velora Lock-0";
    v.startupFile = "Velora/StartUp.ctr";
    v.modules = VeloraModules;
    v.guiRows = kGuiVelora;
    v.logHook = DVI_Context_Message;
    v.logKindHook = DVI_Context_Message_Kind;
    v.registerOptions = AutoSave_Register;
    v.addPanes = AddPanes;
    v.installHooks = InstallHooks;
    v.beforeInterpreter = BeforeInterpreter;
    v.startupFailed = [] { PageCache_Invalidate("Exit", 0); };
    v.started = Started;
    v.tick = [](int32_t ms) { AutoSave_Tick(ms, UpdateGUI); };
    v.activated = [](bool active) {
        AutoSave_Activated(active, UpdateGUI, "INFO: Velora is now+ ", "INFO: Velora is now- ");
    };
    v.focusedView = MenuCommandView;
    v.closeAsks = [] { return SourcePageCount() > 0; };
    v.toggleFocus = ToggleFocus;
    v.clientArea = CancelWindow_SetTarget;
    v.beginEvent = BeginEvent;
    v.windowType = SourceWindowType;
    v.adjustSelection = AdjustSelection;
    v.caretWindow = PreviewCaretWindow;
    v.afterEvent = AfterEvent;
    v.setEditingMode = SetEditingMode;
    v.editingMode = PreviewEditingMode;
    v.viewMessage = PreviewMessage;
    v.selectVisibleSource = SelectVisibleSource;
    // The TeX menu's commands run in the main source's folder.
    v.commandFolder = [] { return std::string(TeXLink.workDir); };
    return v;
}

} // namespace

PSOperatorModule *VeloraModules() {
    static PSOperatorModule modules[] = {
        {},
        PSTeX_Module(),
        PSPreview_Module(),
        PSDvi_Module(PSDviRows::kEditor),
        PSWinShell_Module(),
        PSWinGui_Module(kGuiVelora),
        PSEdit_Module(),
        PSGraph_Module(),
        TeXPKDecodeModule,
        PSTrueType,
        DVI_Module(),
        Writer_Module(),
        {},
    };
    return modules;
}

const ProgramVariant &VeloraProgram() {
    static const ProgramVariant variant = MakeVariant();
    return variant;
}
