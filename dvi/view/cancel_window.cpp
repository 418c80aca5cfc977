// The cancel window's thread. It shares TeXLink.busy, TeXLink.busyMs and TeXLink.stateText with the
// GUI thread and reads the frame's client area, published as one atomic word pair; its only
// call into the engine is SetTeXInterrupt.
#include "dvi/view/cancel_window.h"

#include "dvi/link/tex_link.h"
#include "dvi/view/page_view_state.h"
#include "kernel/kernel.h"
#include "platform/wx/x11_popup.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr int kTickMs = 50, kShowAfterMs = 1000, kBlinkMs = 300;
constexpr int kWidth = 400, kHeight = 24;
constexpr uint32_t kRed = 0xFF0000, kCyan = 0x00FFFF;
constexpr const char *kText = "TeX is hanging. Click here to resume it.";

uint64_t Pack(int a, int b) {
    return uint64_t(uint32_t(a)) << 32 | uint32_t(b);
}

void Run(platform::X11Popup *popup) {
    int phase = -1;
    for (;;) {
        if (popup->Wait(kTickMs)) {
            LogMessage("CancelWindow: ", "LBUTTON Down");
            TEX_CALL(SetTeXInterrupt, 1);
        }
        if (!TeXLink.busy.load(std::memory_order_relaxed)) {
            popup->Hide();
            phase = -1;
            continue;
        }
        if (!TeXLink.stateText.load(std::memory_order_relaxed))
            TeXLink.busyMs.fetch_add(kTickMs, std::memory_order_relaxed);
        int32_t busy = TeXLink.busyMs.load(std::memory_order_relaxed);
        uint64_t corner = PV.cancelWindow.corner.load(), size = PV.cancelWindow.size.load();
        if (busy >= kShowAfterMs && size) {
            int x = int32_t(corner >> 32) - kWidth, y = int32_t(uint32_t(corner)) - kHeight;
            if (!popup->Shown()) LogMessage("INFO: WM_TIMER ....", "Adjust Window Pos");
            popup->Show(x, y, kWidth, kHeight);
        }
        int next = (busy / kBlinkMs) % 2;
        if (next != phase) {
            phase = next;
            popup->Paint(phase ? kRed : kCyan);
        }
    }
}

} // namespace

void CancelWindow_SetTarget(int x, int y, int width, int height) {
    PV.cancelWindow.corner.store(Pack(x + width, y + height));
    PV.cancelWindow.size.store(width > 0 && height > 0 ? Pack(width, height) : 0);
}

void StartCancelThread() {
    if (PV.cancelWindow.started.exchange(true)) return;
    auto *popup = new platform::X11Popup;
    std::string problem;
    if (!popup->Open("QOR:Cancel", kText, &problem)) {
        LogMessage("WARNING: The cancel window is off: ", problem.c_str());
        delete popup;
        return;
    }
    try {
        std::thread(Run, popup).detach();
    } catch (...) {
        LogMessage("ERROR: ", "Can't create Cancel handling thread.");
        delete popup;
    }
}
