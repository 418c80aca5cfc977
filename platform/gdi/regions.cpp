// Regions: intersections of polygon areas and pixel masks; filling them and
// clipping a context to one.
#include "platform/gdi/gdi_internal.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace gdi {

namespace {

// An intersection can leave x1 below x0, and such an inverted box is kept as it is: empty() asks
// for a positive extent on both axes, so zero, inverted and infinite inverted boxes all count as
// empty.
struct Box {
    double x0, y0, x1, y1;
    bool empty() const { return !(x1 > x0 && y1 > y0); }
};

// A mask answers its whole surface, set pixels or not. For polygons the box starts inverted at
// infinity, so the first point sets all four edges and a term without points stays empty.
Box term_box(const RegionTerm &t) {
    if (t.mask)
        return {double(t.mask_x), double(t.mask_y),
                double(t.mask_x + cairo_image_surface_get_width(t.mask.get())),
                double(t.mask_y + cairo_image_surface_get_height(t.mask.get()))};
    double inf = std::numeric_limits<double>::infinity();
    Box b{inf, inf, -inf, -inf};
    for (const DevicePoint &p : t.points) {
        b.x0 = std::min(b.x0, p.x);
        b.y0 = std::min(b.y0, p.y);
        b.x1 = std::max(b.x1, p.x);
        b.y1 = std::max(b.y1, p.y);
    }
    return b;
}

// Intersects the boxes of the terms, which gives an outer bound and not the exact area. Boxes
// 0..10 and 20..30 give x0 = 20 and x1 = 10, which empty() recognises.
Box region_box(const Region &r) {
    if (r.terms.empty()) return {0, 0, 0, 0};
    Box b = term_box(*r.terms[0]);
    for (size_t i = 1; i < r.terms.size(); ++i) {
        Box t = term_box(*r.terms[i]);
        b = {std::max(b.x0, t.x0), std::max(b.y0, t.y0), std::min(b.x1, t.x1),
             std::min(b.y1, t.y1)};
    }
    return b;
}

// Whether a term is one axis-aligned rectangle, and its box. Polygons of fewer than three
// points hold no area (cairo's flattening leaves a one-point figure after a closed one).
bool rectangle_box(const RegionTerm &t, Box &box) {
    if (t.mask) return false;
    const DevicePoint *corners = nullptr;
    int n = 0;
    // The points of all figures lie in one flat list; at is the index where figure k begins and
    // grows by that figure's count before k moves on.
    for (size_t k = 0, at = 0; k < t.counts.size(); at += t.counts[k++]) {
        if (t.counts[k] < 3) continue;
        if (corners) return false;
        corners = &t.points[at];
        n = t.counts[k];
    }
    // Drops closing points that repeat the first, so a rectangle given as five points is still
    // recognised. With no figure found n is 0, so the null corners are not read here or below.
    while (n > 4 && corners[n - 1].x == corners[0].x && corners[n - 1].y == corners[0].y)
        --n;
    if (n != 4) return false;
    const DevicePoint *p = corners;
    // The first edge may run horizontally or vertically, which admits both winding directions and
    // any starting corner. The comparison is exact, so a slightly rotated rectangle stays a
    // polygon. Once this holds, corners 0 and 2 are opposite and give the box.
    bool across = p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x;
    bool down = p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[0].y;
    if (!across && !down) return false;
    box = {std::min(p[0].x, p[2].x), std::min(p[0].y, p[2].y), std::max(p[0].x, p[2].x),
           std::max(p[0].y, p[2].y)};
    return true;
}

// Appends to the current path, so callers start from an empty one. The points pass through cairo's
// current matrix, which is how one term can be drawn into a mask or under a mapping.
void add_polygons(cairo_t *cairo, const RegionTerm &t) {
    for (size_t k = 0, at = 0; k < t.counts.size(); at += t.counts[k++]) {
        for (int i = 0; i < t.counts[k]; ++i) {
            const DevicePoint &p = t.points[at + i];
            if (i)
                cairo_line_to(cairo, p.x, p.y);
            else
                cairo_move_to(cairo, p.x, p.y);
        }
        cairo_close_path(cairo);
    }
}

cairo_fill_rule_t rule_of(FillMode mode) {
    return mode == FillMode::Winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD;
}

// Paints a mask's pixels onto cairo with the operator (identity placement).
void paint_mask(cairo_t *cairo, const RegionTerm &mask, cairo_operator_t op) {
    cairo_set_operator(cairo, op);
    cairo_set_source_surface(cairo, mask.mask.get(), mask.mask_x, mask.mask_y);
    cairo_paint(cairo);
}

// Returns null for an empty box as well as for one too large or a failed surface; callers that
// must tell these apart test the box themselves. A new cairo image surface starts at zero, that
// is, no coverage.
std::shared_ptr<RegionTerm> blank_mask(const Box &box) {
    if (box.empty()) return nullptr;
    // Rounds outwards so that partly covered pixels get a place: 1.2 to 3.7 becomes origin 1 and
    // width 3.
    double x0 = std::floor(box.x0), y0 = std::floor(box.y0);
    double w = std::ceil(box.x1) - x0, h = std::ceil(box.y1) - y0;
    // The product is taken in double and tested before the casts to int, so a huge box is turned
    // away without integer overflow.
    if (w * h > kMaskMaxPixels) return nullptr;
    auto term = std::make_shared<RegionTerm>();
    term->mask.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, int(w), int(h)), SurfaceRelease{});
    if (cairo_surface_status(term->mask.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    term->mask_x = int(x0);
    term->mask_y = int(y0);
    return term;
}

// The translation lets callers draw in region coordinates: the point (mask_x, mask_y) lands on the
// surface's pixel (0, 0). The caller destroys the context.
cairo_t *mask_painter(const RegionTerm &term) {
    cairo_t *cairo = cairo_create(term.mask.get());
    cairo_translate(cairo, -term.mask_x, -term.mask_y);
    return cairo;
}

} // namespace

void RegionDelete::operator()(Region *region) const {
    delete region;
}

// One mask term is enough to require to_mask(), because clip_polygons() passes over masks.
bool Region::has_mask() const {
    return std::any_of(terms.begin(), terms.end(), [](auto &t) { return t->mask != nullptr; });
}

// Hands out the raw edges, so an empty region can answer x1 below x0.
void Region::bounds(double &x0, double &y0, double &x1, double &y1) const {
    Box b = region_box(*this);
    x0 = b.x0, y0 = b.y0, x1 = b.x1, y1 = b.y1;
}

// Each cairo_clip intersects with the clip already in force and clears the path, so clipping term
// by term yields the intersection, each term under its own fill rule.
void Region::clip_polygons(cairo_t *cairo) const {
    cairo_new_path(cairo);
    // Clipping to an empty path shuts out everything: a region without terms is empty, not
    // unbounded.
    if (terms.empty()) {
        cairo_clip(cairo);
        return;
    }
    for (auto &t : terms) {
        if (t->mask) continue;
        add_polygons(cairo, *t);
        cairo_set_fill_rule(cairo, rule_of(t->mode));
        cairo_clip(cairo);
    }
}

// Flattens all terms into one coverage mask. Null means either an empty box or a mask that could
// not be made.
std::shared_ptr<const RegionTerm> Region::to_mask() const {
    std::shared_ptr<RegionTerm> result = blank_mask(region_box(*this));
    if (!result) return nullptr;
    cairo_t *cairo = mask_painter(*result);
    // Polygons limit the opaque paint through the clip, then each mask scales what is there with
    // DEST_IN. If all terms are masks, no clip is set and the paint fills the surface first,
    // giving DEST_IN something to keep.
    clip_polygons(cairo);
    cairo_set_source_rgba(cairo, 0, 0, 0, 1);
    cairo_paint(cairo);
    for (auto &t : terms)
        if (t->mask) paint_mask(cairo, *t, CAIRO_OPERATOR_DEST_IN);
    cairo_destroy(cairo);
    cairo_surface_flush(result->mask.get());
    return result;
}

// The counts must not add up to more than the number of points, since the readers of a term index
// the flat list by them.
RegionPtr polygon_region(std::vector<DevicePoint> points, std::vector<int> counts, FillMode mode) {
    RegionPtr region(new Region);
    auto term = std::make_shared<RegionTerm>();
    term->points = std::move(points);
    term->counts = std::move(counts);
    term->mode = mode;
    region->terms.push_back(std::move(term));
    return region;
}

// The corners may come in either order: left 10 and right 0 give x from 0 to 10. Equal edges give
// a region with one term and an empty box.
RegionPtr CreateRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    double x0 = std::min(left, right), x1 = std::max(left, right);
    double y0 = std::min(top, bottom), y1 = std::max(top, bottom);
    return polygon_region({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, {4}, FillMode::Alternate);
}

RegionPtr CreatePolyPolygonRgn(const Point *points, const int *counts, int polygons,
                               FillMode mode) {
    if (refused(Call::CreatePolyPolygonRgn) || polygons < 1) return nullptr;
    std::vector<DevicePoint> device;
    std::vector<int> kept;
    // Reads as many points as the counts add up to. A negative count gives up the whole region,
    // while a count of 0 is kept as a figure without points.
    for (int k = 0, at = 0; k < polygons; at += counts[k++]) {
        if (counts[k] < 0) return nullptr;
        for (int i = 0; i < counts[k]; ++i)
            device.push_back({double(points[at + i].x), double(points[at + i].y)});
        kept.push_back(counts[k]);
    }
    return polygon_region(std::move(device), std::move(kept), mode);
}

// dest may be the same region as a or b: both are read before dest is replaced. Whenever this
// returns false, dest is unchanged.
bool CombineRgn(Region &dest, const Region &a, const Region *b, CombineMode mode) {
    if (mode == CombineMode::Copy) {
        dest.terms = a.terms;
        return true;
    }
    if (!b) return false;
    if (mode == CombineMode::And) {
        // Besides giving the right answer for an empty operand, this makes sure that
        // dest.terms.back() exists below.
        if (a.terms.empty() || b->terms.empty()) {
            dest.terms.clear();
            return true;
        }
        // Intersecting into a itself adds b's terms alone, and a rectangle meeting a rectangle
        // stays one term: nested clips stay linear.
        std::vector<std::shared_ptr<const RegionTerm>> added = b->terms;
        // b's terms were copied first because dest may be b, and this assignment would overwrite
        // them.
        if (&dest != &a) dest.terms = a.terms;
        Box last, next;
        if (added.size() == 1 && rectangle_box(*dest.terms.back(), last) &&
            rectangle_box(*added[0], next)) {
            double x0 = std::max(last.x0, next.x0), y0 = std::max(last.y0, next.y0);
            // Disjoint rectangles collapse to zero width: 0..10 against 20..30 gives x0 = x1 = 20.
            // Left inverted, the corners 20 and 10 would be read by term_box() as a real box from
            // 10 to 20.
            double x1 = std::max(x0, std::min(last.x1, next.x1));
            double y1 = std::max(y0, std::min(last.y1, next.y1));
            // The term is replaced, not edited, because other regions may share it.
            dest.terms.back() =
                polygon_region({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, {4}, FillMode::Alternate)
                    ->terms[0];
            return true;
        }
        dest.terms.insert(dest.terms.end(), added.begin(), added.end());
        return true;
    }
    // The other modes work on pixels, over the box of both operands.
    Box ba = region_box(a), bb = region_box(*b);
    // An empty box can have inverted or infinite edges, so it must stay out of the min and max of
    // the union.
    Box box = ba.empty()   ? bb
              : bb.empty() ? ba
                           : Box{std::min(ba.x0, bb.x0), std::min(ba.y0, bb.y0),
                                 std::max(ba.x1, bb.x1), std::max(ba.y1, bb.y1)};
    if (box.empty()) {
        dest.terms.clear();
        return true;
    }
    std::shared_ptr<RegionTerm> result = blank_mask(box);
    std::shared_ptr<const RegionTerm> ma = a.to_mask(), mb = b->to_mask();
    // A null mask is expected for an operand with an empty box and is then skipped as nothing; for
    // any other operand it means failure.
    if (!result || (!ba.empty() && !ma) || (!bb.empty() && !mb)) return false;
    cairo_t *cairo = mask_painter(*result);
    if (ma) paint_mask(cairo, *ma, CAIRO_OPERATOR_SOURCE);
    // With a's coverage in place, ADD saturates at full coverage, XOR clears where both are full,
    // and the remaining mode keeps a's coverage scaled by what b leaves uncovered.
    cairo_operator_t op = mode == CombineMode::Or    ? CAIRO_OPERATOR_ADD
                          : mode == CombineMode::Xor ? CAIRO_OPERATOR_XOR
                                                     : CAIRO_OPERATOR_DEST_OUT;
    if (mb) paint_mask(cairo, *mb, op);
    cairo_destroy(cairo);
    cairo_surface_flush(result->mask.get());
    dest.terms = {result};
    return true;
}

// Regions share their terms, and a selected clip does too, so each term is copied before it moves.
// The mask's pixels stay shared; its offset alone changes.
bool OffsetRgn(Region &region, int32_t dx, int32_t dy) {
    for (auto &t : region.terms) {
        auto moved = std::make_shared<RegionTerm>(*t);
        for (DevicePoint &p : moved->points)
            p = {p.x + dx, p.y + dy};
        moved->mask_x += dx;
        moved->mask_y += dy;
        t = std::move(moved);
    }
    return true;
}

Rect GetRgnBox(const Region &region) {
    Box b = region_box(region);
    if (b.empty()) return {};
    // The clamp keeps the cast to int32_t defined for coordinates beyond its range.
    auto whole = [](double v) { return int32_t(std::clamp(v, -2e9, 2e9)); };
    return {whole(std::floor(b.x0)), whole(std::floor(b.y0)), whole(std::ceil(b.x1)),
            whole(std::ceil(b.y1))};
}

// Tests the centre of the pixel: in a rectangle from 0 to 10, x = 9 is tested at 9.5 and lies
// inside, x = 10 at 10.5 and does not. In a mask, at least half coverage (128) counts as inside.
// The first term that misses settles the answer.
bool PtInRegion(const Region &region, int32_t x, int32_t y) {
    if (region.terms.empty()) return false;
    double px = x + 0.5, py = y + 0.5;
    // The surface merely gives the path a context; cairo_in_fill takes no account of surface size.
    cairo_surface_t *scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t *cairo = cairo_create(scratch);
    bool inside = true;
    for (auto &t : region.terms) {
        if (t->mask) {
            int mx = x - t->mask_x, my = y - t->mask_y;
            cairo_surface_t *m = t->mask.get();
            inside =
                mx >= 0 && my >= 0 && mx < cairo_image_surface_get_width(m) &&
                my < cairo_image_surface_get_height(m) &&
                cairo_image_surface_get_data(m)[my * cairo_image_surface_get_stride(m) + mx] >= 128;
        } else {
            cairo_new_path(cairo);
            add_polygons(cairo, *t);
            cairo_set_fill_rule(cairo, rule_of(t->mode));
            inside = cairo_in_fill(cairo, px, py);
        }
        if (!inside) break;
    }
    cairo_destroy(cairo);
    cairo_surface_destroy(scratch);
    return inside;
}

// With a mask, this limits drawing to the mask's box alone; the coverage itself is applied by
// finish_clip() once the drawing is complete.
void apply_clip(DC &dc, cairo_t *cairo) {
    const ContextState &s = dc.state;
    if (!s.clip) return;
    if (s.clip_mask) {
        const RegionTerm &m = *s.clip_mask;
        cairo_rectangle(cairo, m.mask_x, m.mask_y, cairo_image_surface_get_width(m.mask.get()),
                        cairo_image_surface_get_height(m.mask.get()));
        cairo_clip(cairo);
    } else {
        s.clip->clip_polygons(cairo);
    }
}

bool clip_needs_group(const DC &dc) {
    return dc.state.clip_mask != nullptr;
}

// With grouped set, a cairo group must be open and the clip mask that called for it still
// selected: the group is popped as the source and painted once through the mask.
void finish_clip(DC &dc, cairo_t *cairo, bool grouped) {
    if (!grouped) return;
    const RegionTerm &m = *dc.state.clip_mask;
    cairo_pop_group_to_source(cairo);
    cairo_mask_surface(cairo, m.mask.get(), m.mask_x, m.mask_y);
}

bool FillRgn(DC &dc, const Region &region, const Brush &brush) {
    cairo_matrix_t m = dc.transform();
    std::shared_ptr<const RegionTerm> mask;
    if (region.has_mask() && !(mask = region.to_mask())) return false;
    draw_clipped(dc, [&](cairo_t *cairo) {
        // Hatches stay aligned to the device; the region follows the mapping.
        set_brush(dc, brush);
        // Cairo fixes a pattern to the matrix in force when it is set, so this has to follow
        // set_brush.
        cairo_set_matrix(cairo, &m);
        if (mask) {
            cairo_mask_surface(cairo, mask->mask.get(), mask->mask_x, mask->mask_y);
        } else {
            // Several terms cannot be filled as one path, so the region becomes the clip and the
            // paint covers what it leaves.
            region.clip_polygons(cairo);
            cairo_paint(cairo);
        }
    });
    return true;
}

// Keeps its own copy, so later changes to the caller's region do not move the clip. The mask is
// built here once, for apply_clip() and finish_clip(). Null removes the clip, unlike an empty
// region, which hides everything.
bool SelectClipRgn(DC &dc, const Region *region) {
    ContextState &s = dc.state;
    if (!region) {
        s.clip.reset();
        s.clip_mask.reset();
        return true;
    }
    std::shared_ptr<const RegionTerm> mask;
    // A null mask is a failure only if the box has area; the context then keeps its previous clip.
    if (region->has_mask() && !(mask = region->to_mask()) && !region_box(*region).empty())
        return false;
    s.clip = std::make_shared<const Region>(*region);
    s.clip_mask = mask;
    // An empty region with masks clips everything, as an empty one does.
    if (region->has_mask() && !mask) {
        // A region without terms makes clip_polygons() shut out everything. Keeping the original
        // would let it skip the mask terms and leave the area open.
        s.clip = std::make_shared<const Region>();
        s.clip_mask.reset();
    }
    return true;
}

} // namespace gdi
