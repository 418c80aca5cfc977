// Bringing another program's window to the front.
#include "platform/wx/window_raise.h"

#include <X11/Xlib.h>

namespace platform {

namespace {

int ignore_errors(Display *, XErrorEvent *) {
    return 0;
}

} // namespace

bool raise_window(unsigned long xid) {
    if (!xid) return false;
    Display *display = XOpenDisplay(nullptr);
    if (!display) return false;
    XErrorHandler previous = XSetErrorHandler(ignore_errors);
    XWindowAttributes attributes;
    bool exists = XGetWindowAttributes(display, Window(xid), &attributes) != 0;
    if (exists) {
        XMapRaised(display, Window(xid));
        XEvent activate = {};
        activate.xclient.type = ClientMessage;
        activate.xclient.window = Window(xid);
        activate.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        activate.xclient.format = 32;
        activate.xclient.data.l[0] = 1; // from an application
        XSendEvent(display, DefaultRootWindow(display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &activate);
        XSync(display, False);
    }
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return exists;
}

bool window_exists(unsigned long xid) {
    if (!xid) return false;
    Display *display = XOpenDisplay(nullptr);
    if (!display) return false;
    XErrorHandler previous = XSetErrorHandler(ignore_errors);
    XWindowAttributes attributes;
    bool exists = XGetWindowAttributes(display, Window(xid), &attributes) != 0;
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return exists;
}

} // namespace platform
