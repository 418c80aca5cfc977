// A small override-redirect window on a display connection of its own, for a thread that is
// not the toolkit's (GTK allows GUI calls on its own thread only). One text, drawn centred in
// a colour; clicks are reported by Wait.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class X11Popup {
  public:
    X11Popup() = default;
    ~X11Popup();
    X11Popup(const X11Popup &) = delete;
    X11Popup &operator=(const X11Popup &) = delete;

    // Opens the display ($DISPLAY) after XInitThreads for a window of that class and text;
    // false with the reason when there is no display.
    bool Open(const char *windowClass, const char *text, std::string *problem);
    // Shows the window at (x, y) with the size, on top, when it is not there yet.
    void Show(int x, int y, int width, int height);
    // Takes the window off the screen: it is destroyed until it is shown again.
    void Hide();
    bool Shown() const { return shown_; }
    // Draws the text in the colour (0xRRGGBB).
    void Paint(uint32_t rgb);
    // Waits at most ms for events; true when the window was clicked with the left button.
    bool Wait(int ms);

  private:
    struct Connection;
    Connection *c_ = nullptr;
    bool shown_ = false;
    int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
    uint32_t colour_ = 0;
    std::string class_, text_;
};

} // namespace platform
