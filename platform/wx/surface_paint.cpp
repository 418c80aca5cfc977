// The window's context draws with cairo under GTK 3: the image is painted through it in the
// client coordinates the toolkit set up, one pixel to one pixel.
#include "platform/wx/surface_paint.h"

#include <cairo.h>
#include <wx/dc.h>
#include <wx/graphics.h>
#include <wx/image.h>

#include <cstdint>

namespace platform {

wxImage image_pixels(gdi::DC &image, int x, int y, int w, int h) {
    cairo_surface_t *surface = gdi::GetSurface(image);
    if (!surface || w <= 0 || h <= 0 || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE)
        return wxImage();
    cairo_surface_flush(surface);
    cairo_format_t format = cairo_image_surface_get_format(surface);
    const unsigned char *data = cairo_image_surface_get_data(surface);
    int width = cairo_image_surface_get_width(surface),
        height = cairo_image_surface_get_height(surface),
        stride = cairo_image_surface_get_stride(surface);
    if (!data || (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) || x < 0 ||
        y < 0 || x + w > width || y + h > height)
        return wxImage();
    wxImage result(w, h, false);
    if (!result.IsOk()) return result;
    unsigned char *out = result.GetData();
    for (int row = 0; row < h; ++row) {
        const auto *pixel = reinterpret_cast<const uint32_t *>(data + (y + row) * stride) + x;
        for (int column = 0; column < w; ++column, out += 3) {
            uint32_t p = pixel[column]; // the window's pixels are opaque
            out[0] = uint8_t(p >> 16), out[1] = uint8_t(p >> 8), out[2] = uint8_t(p);
        }
    }
    return result;
}

bool paint_image(wxDC &window, gdi::DC &image, int x, int y, int w, int h) {
    wxGraphicsContext *context = window.GetGraphicsContext();
    cairo_t *cairo = context ? static_cast<cairo_t *>(context->GetNativeContext()) : nullptr;
    cairo_surface_t *surface = gdi::GetSurface(image);
    if (!cairo || !surface || w <= 0 || h <= 0) return false;
    cairo_surface_flush(surface);
    cairo_save(cairo);
    cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cairo, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cairo), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cairo, x, y, w, h);
    cairo_fill(cairo);
    cairo_restore(cairo);
    return true;
}

} // namespace platform

// The toolkit's GTK and GDK are loaded with it: their calls are looked up there, which
// needs no GTK headers.
#include <dlfcn.h>
#include <wx/window.h>

namespace platform {

unsigned long window_xid(wxWindow *window) {
    using WidgetWindow = void *(*)(void *);
    using WindowXid = unsigned long (*)(void *);
    auto widgetWindow =
        reinterpret_cast<WidgetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    auto xid = reinterpret_cast<WindowXid>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
    using Realize = void (*)(void *);
    auto realize = reinterpret_cast<Realize>(dlsym(RTLD_DEFAULT, "gtk_widget_realize"));
    void *widget = window ? window->GetHandle() : nullptr;
    void *gdkWindow = widget && widgetWindow ? widgetWindow(widget) : nullptr;
    if (!gdkWindow && widget && widgetWindow && realize && window->IsTopLevel()) {
        realize(widget);
        gdkWindow = widgetWindow(widget);
    }
    return gdkWindow && xid ? xid(gdkWindow) : 0;
}

void flush_display() {
    using DefaultDisplay = void *(*)();
    using Flush = void (*)(void *);
    static const auto display =
        reinterpret_cast<DefaultDisplay>(dlsym(RTLD_DEFAULT, "gdk_display_get_default"));
    static const auto flush = reinterpret_cast<Flush>(dlsym(RTLD_DEFAULT, "gdk_display_flush"));
    if (void *open = display && flush ? display() : nullptr) flush(open);
}

void set_scroll_bar(wxWindow &window, int orientation, int position, int thumb, int range) {
    if (window.GetScrollPos(orientation) != position ||
        window.GetScrollThumb(orientation) != thumb || window.GetScrollRange(orientation) != range)
        window.SetScrollbar(orientation, position, thumb, range);
}

void keep_default_attributes(wxWindow &window) {
    wxVisualAttributes defaults = window.GetDefaultAttributes();
    window.SetOwnFont(defaults.font);
    window.SetOwnForegroundColour(defaults.colFg);
    window.SetOwnBackgroundColour(defaults.colBg);
}

} // namespace platform
