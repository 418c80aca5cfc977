// The override-redirect window over Xlib.
#include "platform/wx/x11_popup.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <cstring>

namespace platform {

struct X11Popup::Connection {
    Display *display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    XFontStruct *font = nullptr;
};

X11Popup::~X11Popup() {
    if (!c_) return;
    if (c_->font) XFreeFont(c_->display, c_->font);
    if (c_->gc) XFreeGC(c_->display, c_->gc);
    if (c_->window) XDestroyWindow(c_->display, c_->window);
    XCloseDisplay(c_->display);
    delete c_;
}

bool X11Popup::Open(const char *windowClass, const char *text, std::string *problem) {
    XInitThreads();
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        *problem = "no X display";
        return false;
    }
    c_ = new Connection;
    c_->display = display;
    class_ = windowClass;
    text_ = text;
    c_->font = XLoadQueryFont(display, "fixed");
    return true;
}

// The window exists only while it is shown, so a hidden one is in no listing of the screen's
// windows.
void X11Popup::Show(int x, int y, int width, int height) {
    if (!c_) return;
    if (shown_ && x == x_ && y == y_ && width == width_ && height == height_) return;
    x_ = x, y_ = y, width_ = width, height_ = height;
    Display *display = c_->display;
    if (!c_->window) {
        XSetWindowAttributes attributes = {};
        attributes.override_redirect = True;
        attributes.background_pixel = 0xD6D2D0; // the button face
        attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask;
        c_->window = XCreateWindow(display, DefaultRootWindow(display), x, y, unsigned(width),
                                   unsigned(height), 1, CopyFromParent, InputOutput, CopyFromParent,
                                   CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
        XClassHint hint = {class_.data(), class_.data()};
        XSetClassHint(display, c_->window, &hint);
        XStoreName(display, c_->window, text_.c_str());
        c_->gc = XCreateGC(display, c_->window, 0, nullptr);
        if (c_->font) XSetFont(display, c_->gc, c_->font->fid);
    } else {
        XMoveResizeWindow(display, c_->window, x, y, unsigned(width), unsigned(height));
    }
    XMapRaised(display, c_->window);
    shown_ = true;
    Paint(colour_);
}

void X11Popup::Hide() {
    if (!c_ || !shown_) return;
    XFreeGC(c_->display, c_->gc);
    XDestroyWindow(c_->display, c_->window);
    XFlush(c_->display);
    c_->gc = nullptr;
    c_->window = 0;
    shown_ = false;
}

void X11Popup::Paint(uint32_t rgb) {
    colour_ = rgb;
    if (!c_ || !shown_) return;
    XClearWindow(c_->display, c_->window);
    XSetForeground(c_->display, c_->gc, rgb);
    int width = c_->font ? XTextWidth(c_->font, text_.c_str(), int(text_.size())) : 0;
    int ascent = c_->font ? c_->font->ascent : 10, descent = c_->font ? c_->font->descent : 2;
    XDrawString(c_->display, c_->window, c_->gc, (width_ - width) / 2,
                (height_ + ascent - descent) / 2, text_.c_str(), int(text_.size()));
    XFlush(c_->display);
}

bool X11Popup::Wait(int ms) {
    if (!c_) return false;
    bool clicked = false;
    pollfd fd = {ConnectionNumber(c_->display), POLLIN, 0};
    if (!XPending(c_->display)) poll(&fd, 1, ms);
    while (XPending(c_->display)) {
        XEvent event;
        XNextEvent(c_->display, &event);
        if (event.type == Expose && event.xexpose.count == 0) Paint(colour_);
        if (event.type == ButtonPress && event.xbutton.button == Button1) clicked = true;
    }
    return clicked;
}

} // namespace platform
