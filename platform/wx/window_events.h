// The toolkit's key, mouse and scroll-bar events as the engine events of the windows take them,
// for every window that sends engine events (the editor's pages, the page view).
#pragma once

#include <cstdint>

class wxKeyboardState;
class wxScrollWinEvent;

// Engine modifier bits of an event: 1 Ctrl, 2 Alt, 4 Shift, 8 the Windows key.
int Engine_Modifiers(const wxKeyboardState &state, bool withWindowsKey);
// The relative code of a scroll bar event (-3 top, 3 bottom, -1/1 a line, -2/2 a page, 0 to
// the thumb's position); false for another event.
bool Scroll_Event_Code(const wxScrollWinEvent &event, int *code, int32_t *position);
// The numeric keypad's digits and operators, whose keys also give characters.
bool Numeric_Pad_Key(int key);
// The time of the toolkit event being handled, in milliseconds of the display's clock (when the
// user pressed the key, not when it was taken); 0 outside an event or without GTK.
uint32_t Current_Event_Time();
