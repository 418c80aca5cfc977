// Bringing another program's top-level window to the front on X11.
#pragma once

namespace platform {

// Restores the window when it is iconised, raises it and asks the window manager to activate
// it: false when there is no X display or no such window.
bool raise_window(unsigned long xid);

// Whether the X11 window exists: false when there is no X display or no such window.
bool window_exists(unsigned long xid);

} // namespace platform
