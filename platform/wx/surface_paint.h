// Painting an image context of the drawing layer onto a window's device context.
#pragma once

#include "platform/gdi/gdi.h"

class wxDC;
class wxImage;

namespace platform {

// The pixels of the rectangle (x, y, w, h) of an image context as a toolkit image (not OK when
// the rectangle is empty or the context has no image).
wxImage image_pixels(gdi::DC &image, int x, int y, int w, int h);

// Copies the rectangle (x, y, w, h) of the image to the same place of the window's context,
// through the cairo context the toolkit draws with; false when it has none.
bool paint_image(wxDC &window, gdi::DC &image, int x, int y, int w, int h);

} // namespace platform

class wxWindow;

namespace platform {

// The X11 window id of a top-level window (realised first when it is hidden), 0 when it has
// none (not on X11).
unsigned long window_xid(wxWindow *window);

// Sends what was drawn to the display server now, instead of once the toolkit's loop next
// waits for events: the pixels of a key's character don't wait for the rest of its event.
void flush_display();

// Sets a scroll bar of the window when it differs from these values: setting it as it is still
// makes the toolkit lay out and paint the whole window again.
void set_scroll_bar(wxWindow &window, int orientation, int position, int thumb, int range);

// Gives a window its default font and colours as its own, so that each device context made on
// it (a caret's moves make two) takes them as they are instead of asking the toolkit's style
// machinery, which costs more than painting a typed character.
void keep_default_attributes(wxWindow &window);

} // namespace platform
