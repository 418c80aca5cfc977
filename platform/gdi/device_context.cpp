// Device contexts: the surface they draw on, the page mapping, the world
// transform, saved states and the context's drawing attributes.
#include "platform/gdi/gdi_internal.h"

#include <cairo-pdf.h>

#include <cmath>
#include <cstring>

namespace gdi {

namespace {

// Larger scales in a world transform are refused, as they would carry pens and
// points past what the surface's fixed-point numbers hold.
constexpr float kWorldScaleLimit = 1e6f;

// Neither a page nor a world transform may map a unit to nothing, and no value
// may be infinite: cairo would stop drawing for good on such a matrix.
bool usable_matrix(const cairo_matrix_t &m) {
    // The determinant is the area one unit square maps to, so a scale of 1e-5 both ways gives
    // 1e-10 and passes, while 1e-7 gives 1e-14 and is refused.
    double det = m.xx * m.yy - m.xy * m.yx;
    return std::isfinite(m.xx) && std::isfinite(m.xy) && std::isfinite(m.yx) &&
           std::isfinite(m.yy) && std::isfinite(m.x0) && std::isfinite(m.y0) &&
           std::isfinite(det) && std::fabs(det) > 1e-12;
}

// Surfaces of at least this many bytes get memory of their own (a LargeBlock): pixels touched
// 4 KB at a time cost more in page faults than drawing them.
constexpr size_t kOwnMemory = size_t(2) << 20;
// Cairo tells user data apart by the address of the key, so its contents do not matter.
const cairo_user_data_key_t kSurfaceMemoryKey = {};

// Cairo runs this when the last reference to the surface goes, so the pixels live as long as
// anyone still holds the surface.
void release_surface_memory(void *block) {
    delete static_cast<platform::LargeBlock *>(block);
}

} // namespace

// The result may be a surface in an error state, so callers check its status and destroy it even
// then.
cairo_surface_t *create_image_surface(cairo_format_t format, int width, int height) {
    const int stride = cairo_format_stride_for_width(format, width);
    // Cairo gives a stride of -1 for a width it cannot take. That counts as 0 bytes here and
    // leaves the refusal to cairo. At 4 bytes a pixel, 800 x 600 is 1,920,000 bytes and stays with
    // cairo, while 1000 x 600 is 2,400,000 and gets a block.
    const size_t bytes = stride > 0 && height > 0 ? size_t(stride) * size_t(height) : 0;
    if (bytes < kOwnMemory) return cairo_image_surface_create(format, width, height);
    auto *block = new platform::LargeBlock(bytes);
    if (!block->data()) {
        delete block;
        return cairo_image_surface_create(format, width, height);
    }
    cairo_surface_t *image =
        cairo_image_surface_create_for_data(block->data(), format, width, height, stride);
    // The block belongs to the surface only once the user data is set. If either step fails, the
    // release callback is not attached, so the block is deleted by hand, after the surface that
    // points into it.
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_set_user_data(image, &kSurfaceMemoryKey, block, release_surface_memory) ==
            CAIRO_STATUS_SUCCESS)
        return image;
    cairo_surface_destroy(image);
    delete block;
    return cairo_image_surface_create(format, width, height);
}

void DCDelete::operator()(DC *dc) const {
    delete dc;
}

DC::~DC() {
    if (cairo) cairo_destroy(cairo);
    if (image) cairo_surface_destroy(image);
}

// Maps logical units to device pixels, worked out afresh from the state on each call: the world
// transform first, then window origin, scale and viewport origin.
cairo_matrix_t DC::transform() const {
    const ContextState &s = state;
    double sx = 1, sy = 1;
    double wox = s.window_org.x, woy = s.window_org.y;
    double vox = s.viewport_org.x, voy = s.viewport_org.y;
    switch (s.map_mode) {
    case MapMode::Text:
        break;
    case MapMode::HiEnglish:
        // A unit is a thousandth of an inch with y pointing up, so at 300 dpi it spans 0.3 pixels
        // and y is negated.
        sx = dpi / 1000;
        sy = -dpi / 1000;
        break;
    case MapMode::Anisotropic:
        // The divisors are not zero because SetWindowExtEx refuses zero extents.
        sx = double(s.viewport_ext.x) / s.window_ext.x;
        sy = double(s.viewport_ext.y) / s.window_ext.y;
        break;
    case MapMode::Isotropic: {
        sx = double(s.viewport_ext.x) / s.window_ext.x;
        sy = double(s.viewport_ext.y) / s.window_ext.y;
        // Both axes take the smaller scale but keep their own direction: scales of 2 and -1 become
        // 1 and -1.
        double unit = std::min(std::fabs(sx), std::fabs(sy));
        sx = std::copysign(unit, sx);
        sy = std::copysign(unit, sy);
        break;
    }
    }
    XForm w = s.graphics_mode == GraphicsMode::Advanced ? s.world : XForm{};
    cairo_matrix_t m;
    // Cairo takes the terms in the order xx, yx, xy, yy, x0, y0, hence m12 goes with sy and m21
    // with sx. With dx 10, window origin 4, scale 2 and viewport origin 100, the x offset is (10 -
    // 4) * 2 + 100 = 112.
    cairo_matrix_init(&m, w.m11 * sx, w.m12 * sy, w.m21 * sx, w.m22 * sy, (w.dx - wox) * sx + vox,
                      (w.dy - woy) * sy + voy);
    return m;
}

DevicePoint DC::to_device(int32_t x, int32_t y) const {
    cairo_matrix_t m = transform();
    double dx = x, dy = y;
    cairo_matrix_transform_point(&m, &dx, &dy);
    return {dx, dy};
}

DCPtr CreateImageDC(int width, int height, double dpi) {
    // Written as !(dpi > 0) so that a NaN is refused too.
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767 || !(dpi > 0)) return nullptr;
    cairo_surface_t *image = create_image_surface(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return nullptr;
    }
    // White, as Cairo paints it.
    memset(cairo_image_surface_get_data(image), 0xFF,
           size_t(cairo_image_surface_get_stride(image)) * size_t(height));
    // The fill above wrote to the memory directly, so cairo must be told before it draws there.
    cairo_surface_mark_dirty(image);
    DCPtr dc(new DC);
    dc->image = image;
    dc->cairo = cairo_create(image);
    dc->width = width;
    dc->height = height;
    dc->dpi = dpi;
    cairo_set_source_rgb(dc->cairo, 1, 1, 1); // the source painting the paper left
    return dc;
}

// Makes a transparent bitmap that draws with the page's current state, shifted so that page pixel
// (x, y) becomes its pixel (0, 0). The page's clip and its stack of saved states are not carried
// over.
DCPtr CreateCellDC(const DC &page, int32_t x, int32_t y, int width, int height) {
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return nullptr;
    cairo_surface_t *image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return nullptr;
    }
    DCPtr dc(new DC);
    dc->image = image;
    dc->cairo = cairo_create(image);
    dc->width = width;
    dc->height = height;
    dc->dpi = page.dpi;
    dc->cell = true;
    dc->state = page.state;
    dc->state.clip = nullptr;
    dc->state.clip_mask = nullptr;
    // With a viewport origin of 50 and x = 30 the cell gets 20, so a point at page pixel 75 falls
    // on cell pixel 45.
    dc->state.viewport_org.x -= x;
    dc->state.viewport_org.y -= y;
    return dc;
}

// Makes partly covered pixels opaque in their full colour. Untouched pixels stay transparent, and
// opaque ones stay as they are.
void SolidifyCell(DC &cell) {
    if (!cell.image) return;
    cell.changed();
    cairo_surface_flush(cell.image);
    for (int32_t y = 0; y < cell.height; ++y) {
        uint32_t *row = image_row(cell.image, y);
        for (int32_t x = 0; x < cell.width; ++x) {
            const uint32_t p = row[x], a = p >> 24;
            if (a == 0 || a == 255) continue;
            // Premultiplied channels back to the colour drawn.
            auto channel = [&](int shift) {
                // Adding a / 2 rounds to nearest: a stored 64 at alpha 128 gives (16320 + 64) /
                // 128 = 128. The cap keeps a channel slightly above its alpha from spilling into
                // the next one.
                return std::min(255u, ((p >> shift & 255) * 255 + a / 2) / a);
            };
            row[x] = 0xFF000000u | channel(16) << 16 | channel(8) << 8 | channel(0);
        }
    }
    cairo_surface_mark_dirty(cell.image);
}

// Passing the x and y given to CreateCellDC puts the cell back where it was taken from.
bool CellBlt(DC &page, int32_t x, int32_t y, DC &cell) {
    if (!cell.image) return false;
    cairo_surface_flush(cell.image);
    draw_clipped(page, [&](cairo_t *cairo) {
        cairo_set_source_surface(cairo, cell.image, x, y);
        cairo_rectangle(cairo, x, y, cell.width, cell.height);
        cairo_fill(cairo);
    });
    // Cairo errors stick to a context, so a failure in earlier drawing on the page also gives
    // false here.
    return cairo_status(page.cairo) == CAIRO_STATUS_SUCCESS;
}

DCPtr CreateCairoDC(cairo_t *cairo, int width, int height, double dpi) {
    if (!cairo || cairo_status(cairo) != CAIRO_STATUS_SUCCESS || !(dpi > 0)) return nullptr;
    DCPtr dc(new DC);
    // The context takes its own reference, and the caller keeps and releases theirs. With no image
    // set, GetPixel returns 0 and GetRGBPixels nothing.
    dc->cairo = cairo_reference(cairo);
    dc->width = width;
    dc->height = height;
    dc->dpi = dpi;
    return dc;
}

cairo_surface_t *GetSurface(DC &dc) {
    // The surface is borrowed: the caller must not destroy it, and needs a reference of their own
    // to keep it past the context.
    return cairo_get_target(dc.cairo);
}

Color GetPixel(DC &dc, int32_t x, int32_t y) {
    if (!dc.image || x < 0 || y < 0 || x >= dc.width || y >= dc.height) return 0;
    // Pending drawing must reach the memory before it is read directly.
    cairo_surface_flush(dc.image);
    const unsigned char *row =
        cairo_image_surface_get_data(dc.image) + y * cairo_image_surface_get_stride(dc.image);
    uint32_t pixel = reinterpret_cast<const uint32_t *>(row)[x];
    return rgb(pixel >> 16 & 255, pixel >> 8 & 255, pixel & 255);
}

// Width and height are in points, 1/72 inch, while drawing and the stored size are in pixels of
// the given dpi.
DCPtr CreatePdfDC(const std::string &path, double width, double height, double dpi) {
    if (!(width > 0) || !(height > 0) || !(dpi > 0)) return nullptr;
    cairo_surface_t *surface = cairo_pdf_surface_create(path.c_str(), width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // Device pixels of 1/dpi inch on the points of the page.
    cairo_surface_set_device_scale(surface, 72 / dpi, 72 / dpi);
    DCPtr dc(new DC);
    dc->cairo = cairo_create(surface);
    cairo_surface_destroy(surface); // the context holds it
    // A page 595 points wide at 300 dpi is 2479.17 pixels, kept as 2479.
    dc->width = int(std::lround(width * dpi / 72));
    dc->height = int(std::lround(height * dpi / 72));
    dc->dpi = dpi;
    return dc;
}

bool FinishDocument(DC &dc) {
    cairo_surface_t *surface = cairo_get_target(dc.cairo);
    // Finishing writes out the rest of the document, so the status is read only afterwards, and
    // nothing can be drawn after this.
    cairo_surface_finish(surface);
    return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
           cairo_status(dc.cairo) == CAIRO_STATUS_SUCCESS;
}

// Gives three bytes a pixel, red first, top row first and without row padding, so a 2 x 2 image
// yields 12 bytes.
std::vector<uint8_t> GetRGBPixels(DC &dc) {
    std::vector<uint8_t> pixels;
    if (!dc.image) return pixels;
    cairo_surface_flush(dc.image);
    pixels.reserve(size_t(dc.width) * size_t(dc.height) * 3);
    for (int32_t y = 0; y < dc.height; ++y) {
        const uint32_t *row = image_row(dc.image, y);
        for (int32_t x = 0; x < dc.width; ++x)
            pixels.insert(pixels.end(),
                          {uint8_t(row[x] >> 16), uint8_t(row[x] >> 8), uint8_t(row[x])});
    }
    return pixels;
}

bool StartPage(DC &) {
    return !refused(Call::StartPage);
}

bool EndPage(DC &dc) {
    if (refused(Call::EndPage)) return false;
    // Emits the page and starts a blank one; the context's own state carries over to it.
    cairo_show_page(dc.cairo);
    return cairo_status(dc.cairo) == CAIRO_STATUS_SUCCESS;
}

// Returns the new depth, counted from 1, which RestoreDC accepts as a level.
int SaveDC(DC &dc) {
    dc.saved.push_back(dc.state);
    return int(dc.saved.size());
}

bool RestoreDC(DC &dc, int level) {
    int depth = int(dc.saved.size());
    // Negative levels count back from the latest save: at depth 3, -1 means 3 and -3 means 1.
    // Level 0 is refused.
    int target = level < 0 ? depth + level + 1 : level;
    if (target < 1 || target > depth) return false;
    dc.state = dc.saved[target - 1];
    // Drops the restored state and those saved after it: going back to level 2 of 3 leaves one.
    dc.saved.resize(target - 1);
    return true;
}

bool SetMapMode(DC &dc, MapMode mode) {
    ContextState &s = dc.state;
    s.map_mode = mode;
    // Extents left from a scalable mode are cleared here, so a later scalable mode starts at one
    // to one. Switching between the two scalable modes keeps them.
    if (mode == MapMode::Text || mode == MapMode::HiEnglish) {
        s.window_ext = {1, 1};
        s.viewport_ext = {1, 1};
    }
    return true;
}

bool SetWindowOrgEx(DC &dc, int32_t x, int32_t y) {
    dc.state.window_org = {x, y};
    return true;
}

bool SetViewportOrgEx(DC &dc, int32_t x, int32_t y) {
    dc.state.viewport_org = {x, y};
    return true;
}

// Extents count only in the two scalable modes, and never as zero.
bool SetWindowExtEx(DC &dc, int32_t x, int32_t y) {
    // In the fixed modes the call succeeds but stores nothing, so SetMapMode has to come before
    // the extents.
    MapMode mode = dc.state.map_mode;
    if (mode != MapMode::Anisotropic && mode != MapMode::Isotropic) return true;
    if (x == 0 || y == 0) return false;
    dc.state.window_ext = {x, y};
    return true;
}

bool SetViewportExtEx(DC &dc, int32_t x, int32_t y) {
    MapMode mode = dc.state.map_mode;
    if (mode != MapMode::Anisotropic && mode != MapMode::Isotropic) return true;
    // A zero here would flatten an axis; a negative extent is allowed and mirrors it.
    if (x == 0 || y == 0) return false;
    dc.state.viewport_ext = {x, y};
    return true;
}

bool SetGraphicsMode(DC &dc, GraphicsMode mode) {
    // Back to compatible mode only with the identity transform, as GDI wants it.
    if (mode == GraphicsMode::Compatible) {
        // The comparison is exact, so a caller must set a true identity with SetWorldTransform
        // before leaving Advanced mode.
        const XForm &w = dc.state.world;
        if (w.m11 != 1 || w.m12 != 0 || w.m21 != 0 || w.m22 != 1 || w.dx != 0 || w.dy != 0)
            return false;
    }
    dc.state.graphics_mode = mode;
    return true;
}

bool SetWorldTransform(DC &dc, const XForm &xform) {
    if (refused(Call::SetWorldTransform) || dc.state.graphics_mode != GraphicsMode::Advanced)
        return false;
    // The negated test also refuses NaN. The offsets are not limited here, but must be finite to
    // pass usable_matrix.
    for (float v : {xform.m11, xform.m12, xform.m21, xform.m22})
        if (!(std::fabs(v) <= kWorldScaleLimit)) return false;
    XForm kept = dc.state.world;
    // Stored before the check because transform() reads the state, and put back if the combined
    // matrix turns out unusable.
    dc.state.world = xform;
    if (!usable_matrix(dc.transform())) {
        dc.state.world = kept;
        return false;
    }
    return true;
}

bool LPtoDP(DC &dc, Point *points, int count) {
    for (int i = 0; i < count; ++i) {
        DevicePoint p = dc.to_device(points[i].x, points[i].y);
        // The bound lies below the int32_t limit of 2147483647, so the rounding cannot overflow.
        // Points before a refused one are already converted.
        if (!(std::fabs(p.x) < 2e9 && std::fabs(p.y) < 2e9)) return false;
        points[i] = {int32_t(std::lround(p.x)), int32_t(std::lround(p.y))};
    }
    return true;
}

XForm GetLogicalToDevice(const DC &dc) {
    cairo_matrix_t m = dc.transform();
    // XForm wants m11, m12, m21, m22, which are cairo's xx, yx, xy, yy.
    return {float(m.xx), float(m.yx), float(m.xy), float(m.yy), float(m.x0), float(m.y0)};
}

bool DPtoLP(DC &dc, Point *points, int count) {
    cairo_matrix_t m = dc.transform();
    // The extent setters do not test the combined matrix, so it is checked here before inverting.
    if (!usable_matrix(m) || cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return false;
    for (int i = 0; i < count; ++i) {
        double x = points[i].x, y = points[i].y;
        cairo_matrix_transform_point(&m, &x, &y);
        if (!(std::fabs(x) < 2e9 && std::fabs(y) < 2e9)) return false;
        // Rounding loses detail where a pixel spans several units: at 0.3 pixels a unit, pixel 1
        // becomes 3.33 and then 3.
        points[i] = {int32_t(std::lround(x)), int32_t(std::lround(y))};
    }
    return true;
}

bool SetMiterLimit(DC &dc, float limit) {
    // A miter is never shorter than the line is wide, so ratios below 1 are refused, as is NaN.
    if (!(limit >= 1)) return false;
    dc.state.miter_limit = limit;
    return true;
}

bool SetPolyFillMode(DC &dc, FillMode mode) {
    // Like the setters below, this only records the value in the state, so SaveDC and RestoreDC
    // cover it.
    dc.state.fill_mode = mode;
    return true;
}

bool SetTextColor(DC &dc, Color color) {
    dc.state.text_color = color;
    return true;
}

bool SetBkColor(DC &dc, Color color) {
    dc.state.bk_color = color;
    return true;
}

bool SetBkMode(DC &dc, BkMode mode) {
    dc.state.bk_mode = mode;
    return true;
}

bool SetTextAlign(DC &dc, uint32_t align) {
    dc.state.text_align = align;
    return true;
}

Pen SelectPen(DC &dc, const Pen &pen) {
    // Copied before it is overwritten, so the caller can select the returned pen to undo the
    // change.
    Pen previous = dc.state.pen;
    dc.state.pen = pen;
    return previous;
}

Brush SelectBrush(DC &dc, const Brush &brush) {
    Brush previous = dc.state.brush;
    dc.state.brush = brush;
    return previous;
}

} // namespace gdi
