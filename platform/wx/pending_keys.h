// Dropping the keys that wait in the toolkit's queue for a window, so that keys typed ahead
// don't reach a menu that opens over it.
#pragma once

#include <cstdint>

class wxWindow;

namespace platform {

// A key as a Win32 message: WM_KEYDOWN (0x100) or WM_KEYUP (0x101), the key symbol as wParam,
// the repeat count 1, the hardware key code in bits 16 to 23 and, for WM_KEYUP, bits 30 and 31
// as lParam.
struct KeyMessage {
    uint32_t message = 0, wparam = 0, lparam = 0;
};

// Removes the pending key presses and releases of the window's top-level window, the other
// events staying queued in their order: true with the last one removed, false when there was
// none (or no GTK).
bool flush_pending_keys(wxWindow *window, KeyMessage *last);

} // namespace platform
