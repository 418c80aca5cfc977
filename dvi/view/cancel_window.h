// The engine's cancel window: a thread of its own shows "TeX is hanging. Click here to resume
// it." at the bottom right of the main frame once an engine call has run a second without
// reading input, and a click asks the engine to interrupt itself.
#pragma once

// Starts the thread once; without an X display the window is off (a warning says so).
void StartCancelThread();
// The frame's client area on the screen, published by the GUI thread (0 size: none).
void CancelWindow_SetTarget(int x, int y, int width, int height);
