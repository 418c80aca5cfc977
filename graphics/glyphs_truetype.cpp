// TrueType glyphs: the table directory, loca and glyf (or a GlyphDirectory), simple glyphs
// turned into cubic curves, composite glyphs and advance widths.
#include "fontformats/big_endian.h"
#include "graphics/glyph_outline_internal.h"
#include "kernel/kernel.h"

#include <cmath>
#include <cstdio>

namespace glyph {
namespace {

// A bounds-checked big-endian cursor over glyph data; a read past the end sets failed.
class Cursor {
  public:
    // Reads return plain values instead of a status, so callers run a whole group of them and test
    // failed once before relying on the results.
    explicit Cursor(Bytes data) : data_(data) {}
    uint8_t U8() {
        // Past the end a read gives 0 and leaves the position alone, so loops over damaged data
        // still get values and run to their end.
        if (position_ >= data_.size()) {
            failed = true;
            return 0;
        }
        return data_[position_++];
    }
    uint16_t U16() {
        // The high byte is read in its own statement because C++ does not fix the order in which
        // the two operands of | are evaluated.
        uint16_t high = U8();
        return uint16_t(high << 8 | U8());
    }
    int16_t S16() { return int16_t(U16()); }
    void Skip(size_t n) {
        // position_ stays at or below size(), so the subtraction cannot wrap; comparing position_
        // + n instead could overflow for a large n.
        if (n > data_.size() - position_) {
            failed = true;
            position_ = data_.size();
        } else {
            position_ += n;
        }
    }
    // Sticky: nothing clears it, so one test after many reads covers them all.
    bool failed = false;

  private:
    Bytes data_;
    size_t position_ = 0;
};

// Reads at a byte offset within the table. Testing at > length first keeps length - at from
// wrapping: in a table of 54 bytes, at 50 leaves 4 and passes, at 53 leaves 1 and fails. A present
// table has offset + length within 32 bits, so offset + at fits too. On false, *value is
// untouched.
bool ReadU16(SfntReader &reader, const SfntTable &table, uint32_t at, uint16_t *value) {
    uint8_t b[2];
    if (!table.present || at > table.length || table.length - at < 2) return false;
    if (!reader.Read(table.offset + at, 2, b)) return false;
    *value = BigEndian16(b);
    return true;
}

// Same bounds rule as ReadU16, for four bytes.
bool ReadU32(SfntReader &reader, const SfntTable &table, uint32_t at, uint32_t *value) {
    uint8_t b[4];
    if (!table.present || at > table.length || table.length - at < 4) return false;
    if (!reader.Read(table.offset + at, 4, b)) return false;
    *value = BigEndian32(b);
    return true;
}

void LogHex(const char *text, uint32_t value) {
    // Eight hex digits and the terminator fit in 16 characters.
    char hex[16];
    snprintf(hex, sizeof hex, "%X", value);
    LogMessage(text, hex);
}

// Logs and hands back the outcome in one step, so a failing check can simply return Invalid(...).
Outcome Invalid(const char *reason) {
    LogMessage("charpath WARNING: Inconsistent font: ", reason);
    return Outcome::kInvalidFont;
}

// Signed fixed point with 14 fraction bits: 16384 gives 1.0, 8192 gives 0.5, and the range runs
// from -2 to just under 2.
double F2Dot14_ToFloat(int16_t value) {
    return value / 16384.0;
}

struct Point {
    int32_t x, y;
};

// Integer division rounds toward zero, so 3 and 4 give 3 while -3 and -4 give -3. Place keeps
// coordinates within 1e9 either way, so the sum fits an int32.
Point Mid(Point p, Point q) {
    return {(p.x + q.x) / 2, (p.y + q.y) / 2};
}

// One contour from its on- and off-curve points; quadratic runs become cubics with integer
// control points (divisions truncate).
class ContourWriter {
  public:
    explicit ContourWriter(OutlineSink &sink) : sink_(sink) {}

    // Needs n >= 1. The contour is rotated to begin at its first on-curve point, and that start is
    // appended again as the last step. With flags off, on, off, on the start is point 1 and the
    // sequence is points 2, 3, 0, 1.
    void Contour(const Point *points, const uint8_t *onCurve, int n) {
        int first = 0;
        while (first < n && !onCurve[first])
            ++first;
        sequence_.clear();
        Point start;
        if (first < n) {
            start = points[first];
            for (int k = 1; k < n; ++k) {
                int i = (first + k) % n;
                sequence_.push_back({points[i], onCurve[i] != 0});
            }
        } else {
            // No on-curve point: start at the implied one between the last and the first.
            start = Mid(points[n - 1], points[0]);
            // Here the start is not one of the points, so all n of them go into the sequence,
            // unlike the branch above, which leaves its start out.
            for (int i = 0; i < n; ++i)
                sequence_.push_back({points[i], false});
        }
        // The sequence thus ends on the curve, which guarantees that a trailing run of off-curve
        // points is drawn by the loop below.
        sequence_.push_back({start, true});
        sink_.MoveTo(start.x, start.y);
        Point from = start;
        off_.clear();
        for (size_t k = 0; k < sequence_.size(); ++k) {
            const Step &step = sequence_[k];
            // Off-curve points are only collected; the next on-curve point decides how the run is
            // drawn.
            if (!step.on) {
                off_.push_back(step.point);
                continue;
            }
            // A straight edge back to the start is left to ClosePath; a LineTo here would add a
            // second, zero-length closing edge. A curved last edge still has to be drawn, so off_
            // is tested first.
            bool closing = k + 1 == sequence_.size();
            if (!off_.empty()) {
                Run(from, step.point);
            } else if (!closing) {
                sink_.LineTo(step.point.x, step.point.y);
            }
            from = step.point;
            off_.clear();
        }
        sink_.ClosePath();
    }

  private:
    struct Step {
        Point point;
        bool on;
    };
    void Curve(Point c1, Point c2, Point end) {
        sink_.CurveTo(c1.x, c1.y, c2.x, c2.y, end.x, end.y);
    }
    // The off-curve run off_ from s to e.
    void Run(Point s, Point e) {
        // The run is never empty here. One point makes one cubic, two points are merged into a
        // single cubic, and three or more make one cubic per point.
        size_t k = off_.size();
        // Exact degree raising of a quadratic: each control point lies two thirds of the way from
        // an end to p. With s = 0, p = 30, e = 60 the controls are 20 and 40.
        if (k == 1) {
            Point p = off_[0];
            Curve({(s.x + 2 * p.x) / 3, (s.y + 2 * p.y) / 3},
                  {(e.x + 2 * p.x) / 3, (e.y + 2 * p.y) / 3}, e);
            return;
        }
        // One cubic replaces the two quadratics, chosen to pass through the implied point between
        // p1 and p2. With s = 0, p1 = 30, p2 = 60, e = 90 the controls are 40 and 50, and the
        // curve's middle is (0 + 3*40 + 3*50 + 90) / 8 = 45, which is also the midpoint of 30 and
        // 60.
        if (k == 2) {
            Point p1 = off_[0], p2 = off_[1];
            Curve({(4 * p1.x - s.x) / 3, (4 * p1.y - s.y) / 3},
                  {(4 * p2.x - e.x) / 3, (4 * p2.y - e.y) / 3}, e);
            return;
        }
        // Each off-curve point gets its own cubic from a to b; inner joints are the implied
        // midpoints between neighbours, and the last cubic ends at e.
        Point a = s;
        for (size_t i = 0; i < k; ++i) {
            Point p = off_[i];
            Point b = i + 1 == k ? e : Mid(p, off_[i + 1]);
            // At an inner joint a is the midpoint of the previous point and p, so (a + 2p) / 3
            // becomes (5p + previous) / 6. With previous = 0 and p = 60 both forms give 50, but
            // this one does not carry over the rounding of the midpoint. c2 mirrors it with the
            // next point.
            Point c1 = i == 0 ? Point{(a.x + 2 * p.x) / 3, (a.y + 2 * p.y) / 3}
                              : Point{(5 * p.x + off_[i - 1].x) / 6, (5 * p.y + off_[i - 1].y) / 6};
            Point c2 = i + 1 == k
                           ? Point{(b.x + 2 * p.x) / 3, (b.y + 2 * p.y) / 3}
                           : Point{(5 * p.x + off_[i + 1].x) / 6, (5 * p.y + off_[i + 1].y) / 6};
            Curve(c1, c2, b);
            a = b;
        }
    }

    OutlineSink &sink_;
    // Members rather than locals so that their storage is reused from contour to contour; Contour
    // clears both before use.
    std::vector<Step> sequence_;
    std::vector<Point> off_;
};

// Truncates to an integer and clamps to 1e9 either way. The comparisons are negated so that NaN,
// which fails every comparison, lands in the first branch instead of reaching the cast, which is
// undefined for it.
int32_t Place(double value) {
    if (!(value > -1e9)) return -1000000000;
    if (!(value < 1e9)) return 1000000000;
    return int32_t(value);
}

// Flag bits of simple glyphs.
constexpr uint8_t kOnCurve = 0x01, kXShort = 0x02, kYShort = 0x04, kRepeat = 0x08,
                  kXSameOrPositive = 0x10, kYSameOrPositive = 0x20;

// DrawGlyph has made sure of at least 10 bytes and a positive contour count, so ends[contours - 1]
// exists. All the tables are decoded before the sink is touched, so a glyph refused here leaves no
// partial outline of its own.
Outcome SimpleGlyph(Bytes data, int contours, const Affine &m, OutlineSink &sink) {
    Cursor cursor(data);
    // The header is the contour count and four bounding box values, two bytes each; the box is not
    // used.
    cursor.Skip(10);
    std::vector<uint16_t> ends(contours);
    for (int i = 0; i < contours; ++i) {
        ends[i] = cursor.U16();
        // The last end point sets the number of points, so a decreasing entry could make an
        // earlier contour index past the arrays. Equal entries are let through and give an empty
        // contour, skipped when drawing.
        if (i > 0 && ends[i] < ends[i - 1]) return Invalid("contour end points out of order");
    }
    // The instruction length is followed by that many bytes of hinting instructions, which are not
    // run.
    cursor.Skip(cursor.U16());
    if (cursor.failed) return Invalid("glyph data end inside the contour table");
    // End points are inclusive, hence the + 1; n lies between 1 and 65536.
    size_t n = size_t(ends[contours - 1]) + 1;
    std::vector<uint8_t> flags(n);
    for (size_t i = 0; i < n;) {
        uint8_t flag = cursor.U8();
        // A repeat byte counts the extra copies: a flag followed by 3 covers 4 points.
        size_t repeat = flag & kRepeat ? size_t(cursor.U8()) + 1 : 1;
        // Checked before the copy loop, which would otherwise write beyond flags.
        if (repeat > n - i) return Invalid("glyph flags repeat past the last point");
        for (; repeat > 0; --repeat)
            flags[i++] = flag;
    }
    std::vector<Point> points(n);
    std::vector<uint8_t> onCurve(n);
    // Coordinates are stored as differences from the previous point, all x values first and then
    // all y values, so value is a running sum. At most 65536 steps of 16 bits keep it within
    // int32.
    int32_t value = 0;
    for (size_t i = 0; i < n; ++i) {
        uint8_t flag = flags[i];
        // The second flag has two meanings. With a short delta it is the sign: byte 5 adds 5 when
        // set and subtracts 5 when clear. Without one, set means the coordinate repeats and no
        // bytes are stored, while clear means a signed 16-bit delta follows.
        if (flag & kXShort) {
            value += flag & kXSameOrPositive ? cursor.U8() : -cursor.U8();
        } else if (!(flag & kXSameOrPositive)) {
            value += cursor.S16();
        }
        points[i].x = value;
        onCurve[i] = flag & kOnCurve;
    }
    // The y deltas start again from 0.
    value = 0;
    for (size_t i = 0; i < n; ++i) {
        uint8_t flag = flags[i];
        if (flag & kYShort) {
            value += flag & kYSameOrPositive ? cursor.U8() : -cursor.U8();
        } else if (!(flag & kYSameOrPositive)) {
            value += cursor.S16();
        }
        points[i].y = value;
    }
    // Covers the flags and both coordinate passes, since failed stays set.
    if (cursor.failed) return Invalid("glyph data end inside the point table");
    // Points are placed before curves are made from them, so the integer rounding in ContourWriter
    // happens in the target space rather than in font units.
    for (Point &p : points) {
        double x = p.x, y = p.y;
        p = {Place(m.dx + m.a * x + m.c * y), Place(m.dy + m.b * x + m.d * y)};
    }
    ContourWriter writer(sink);
    size_t begin = 0;
    for (int i = 0; i < contours; ++i) {
        size_t end = size_t(ends[i]) + 1;
        // begin and end bound one contour, end exclusive; the test keeps Contour's need for at
        // least one point.
        if (end > begin) writer.Contour(&points[begin], &onCurve[begin], int(end - begin));
        begin = end;
    }
    return Outcome::kDone;
}

void BoxGlyph(const TrueTypeFont &font, const Affine &m, OutlineSink &sink) {
    double u = font.tables.unitsPerEm;
    auto corner = [&](double x, double y, bool first) {
        double px = m.dx + m.a * x + m.c * y, py = m.dy + m.b * x + m.d * y;
        if (first) {
            sink.MoveTo(px, py);
        } else {
            sink.LineTo(px, py);
        }
    };
    corner(0, 0, true);
    corner(0, u, false);
    corner(u, u, false);
    corner(u, 0, false);
    sink.ClosePath();
}

// kGlyph means the data holds bytes to parse, kBox asks for the square. kEmpty draws nothing and
// also accompanies a failure, so the outcome has to be looked at with it.
enum class Fetched { kGlyph, kEmpty, kBox };

// The caller has checked that index lies in 0 to numGlyphs - 1. *data is filled for kGlyph.
Fetched FetchGlyph(const TrueTypeFont &font, int32_t index, std::vector<uint8_t> *data,
                   Outcome *outcome) {
    const SfntTables &t = font.tables;
    *outcome = Outcome::kDone;
    // A directory replaces loca and glyf entirely: an entry it lacks becomes a box and is not
    // looked up in the tables.
    if (font.directory) {
        switch (font.directory->Glyph(index, data)) {
        case GlyphDirectory::Found::kData:
            return data->empty() ? Fetched::kEmpty : Fetched::kGlyph;
        case GlyphDirectory::Found::kMissing:
            LogMessage("WARNING: ", "No glyph in GlyphDirectory");
            return Fetched::kBox;
        case GlyphDirectory::Found::kNotString:
            LogMessage("WARNING: ", "Not a string in GlyphDirectory");
            return Fetched::kBox;
        }
    }
    if (!t.loca.present || !t.glyf.present) {
        LogMessage("WARNING: ", "There is no loca or glyf table");
        return Fetched::kBox;
    }
    uint32_t start, end;
    // Glyph index runs from loca entry index to entry index + 1, so the table needs one entry more
    // than there are glyphs. Format 0 stores half the byte offset in 16 bits, so an entry of 50
    // means byte 100; any other format is read as 32-bit byte offsets.
    if (t.indexToLocFormat == 0) {
        uint16_t s, e;
        if (!ReadU16(*font.reader, t.loca, uint32_t(index) * 2, &s) ||
            !ReadU16(*font.reader, t.loca, uint32_t(index) * 2 + 2, &e)) {
            *outcome = Invalid("loca table shorter than numGlyphs");
            return Fetched::kEmpty;
        }
        start = uint32_t(s) * 2;
        end = uint32_t(e) * 2;
    } else if (!ReadU32(*font.reader, t.loca, uint32_t(index) * 4, &start) ||
               !ReadU32(*font.reader, t.loca, uint32_t(index) * 4 + 4, &end)) {
        *outcome = Invalid("loca table shorter than numGlyphs");
        return Fetched::kEmpty;
    }
    // Equal offsets are the normal form of a glyph without outline, such as a space. Reversed ones
    // are treated alike, which also keeps end - start from wrapping below.
    if (end <= start) return Fetched::kEmpty;
    if (end > t.glyf.length) {
        *outcome = Invalid("loca offset past the glyf table");
        return Fetched::kEmpty;
    }
    data->resize(end - start);
    if (!font.reader->Read(t.glyf.offset + start, end - start, data->data())) {
        *outcome = Invalid("glyf table past the end of the font data");
        return Fetched::kEmpty;
    }
    return Fetched::kGlyph;
}

// Flag bits of composite glyphs.
constexpr uint16_t kArgsAreWords = 0x0001, kArgsAreXY = 0x0002, kHaveScale = 0x0008,
                   kMoreComponents = 0x0020, kHaveXYScale = 0x0040, kHaveTwoByTwo = 0x0080;
// Tolerance for calling two matrix entries equal in size. Entries are multiples of 1/16384, that
// is 4/65536, so a difference of 8 steps (32/65536) still counts as equal and 9 steps do not.
constexpr double kScaleEqual = 33.0 / 65536;

// What one top-level glyph may still draw.
struct Budget {
    // One count for the whole tree, passed by reference through the recursion. The depth limit
    // alone would not do, since the number of components can multiply at each level.
    int32_t components = kMaxComponents;
};

// Declared ahead because DrawGlyph and CompositeGlyph call each other.
Outcome DrawGlyph(const TrueTypeFont &font, int32_t index, const Affine &place, OutlineSink &sink,
                  int depth, Budget &budget, bool *boxed);

// Walks the component records and draws each one through DrawGlyph with the combined placement.
// Components are drawn as they are read, so those before a failing record have already reached the
// sink.
Outcome CompositeGlyph(const TrueTypeFont &font, Bytes data, const Affine &place, OutlineSink &sink,
                       int depth, Budget &budget) {
    // The top glyph has depth 0. A composite at depth 8 is refused, while a simple glyph at that
    // depth is still drawn.
    if (depth >= kMaxComponentDepth) return Invalid("composite glyphs nested too deeply");
    Cursor cursor(data);
    cursor.Skip(10);
    uint16_t flags;
    do {
        // Counted before the record is read: the 4096th component brings the budget to 0 and is
        // drawn, the next one fails.
        if (--budget.components < 0) return Invalid("composite glyph with too many components");
        flags = cursor.U16();
        uint16_t component = cursor.U16();
        double dx, dy;
        if (flags & kArgsAreWords) {
            dx = cursor.S16();
            dy = cursor.S16();
        } else {
            // The cast gives the byte its sign: 0xFE becomes -2.
            dx = int8_t(cursor.U8());
            dy = int8_t(cursor.U8());
        }
        double a = 1, b = 0, c = 0, d = 1;
        // At most one scale form is read, in this order of preference; with none of them the
        // matrix stays the identity.
        if (flags & kHaveScale) {
            a = d = F2Dot14_ToFloat(cursor.S16());
        } else if (flags & kHaveXYScale) {
            a = F2Dot14_ToFloat(cursor.S16());
            d = F2Dot14_ToFloat(cursor.S16());
        } else if (flags & kHaveTwoByTwo) {
            a = F2Dot14_ToFloat(cursor.S16());
            b = F2Dot14_ToFloat(cursor.S16());
            c = F2Dot14_ToFloat(cursor.S16());
            d = F2Dot14_ToFloat(cursor.S16());
        }
        // Must come before the values are used, since reads past the end have returned zeros.
        if (cursor.failed) return Invalid("glyph data end inside a component");
        if (flags & kArgsAreXY) {
            // The offset is scaled by the component's own matrix, using the larger entry of each
            // pair and doubling it when the two compared entries are about equal. With a plain
            // scale of 0.5, mx and my are 0.5 and an offset of 101 becomes 50.5, truncated to 50.
            // Without a scale both factors are 1.
            double mx = std::max(std::fabs(a), std::fabs(b));
            if (std::fabs(std::fabs(a) - std::fabs(c)) <= kScaleEqual) mx *= 2;
            double my = std::max(std::fabs(c), std::fabs(d));
            if (std::fabs(std::fabs(c) - std::fabs(d)) <= kScaleEqual) my *= 2;
            dx = std::trunc(dx * mx);
            dy = std::trunc(dy * my);
        }
        // The component's own matrix and offset, then the parent's placement.
        Affine child;
        // The product applies the component's matrix first and the parent's second. With a parent
        // scale of 2, a component scale of 0.5 and dx = 10, child.a is 1 and the offset grows by
        // 20.
        child.a = place.a * a + place.c * b;
        child.b = place.b * a + place.d * b;
        child.c = place.a * c + place.c * d;
        child.d = place.b * c + place.d * d;
        child.dx = place.dx + place.a * dx + place.c * dy;
        child.dy = place.dy + place.b * dx + place.d * dy;
        bool boxed;
        // boxed is dropped here: a missing component shows as a square but does not change the
        // advance of the composite.
        Outcome outcome = DrawGlyph(font, component, child, sink, depth + 1, budget, &boxed);
        if (outcome != Outcome::kDone) return outcome;
    } while (flags & kMoreComponents);
    return Outcome::kDone;
}

// A glyph that is not there is drawn as an em square (*boxed set).
Outcome DrawGlyph(const TrueTypeFont &font, int32_t index, const Affine &place, OutlineSink &sink,
                  int depth, Budget &budget, bool *boxed) {
    *boxed = false;
    // Each level owns its bytes, because a composite goes on reading its records after a component
    // has been fetched and drawn.
    std::vector<uint8_t> data;
    Outcome outcome = Outcome::kDone;
    // The range test comes first, as component numbers are taken straight from glyph data and
    // FetchGlyph relies on a valid index.
    Fetched fetched = index < 0 || index >= font.tables.numGlyphs
                          ? Fetched::kBox
                          : FetchGlyph(font, index, &data, &outcome);
    switch (fetched) {
    case Fetched::kBox:
        BoxGlyph(font, place, sink);
        *boxed = true;
        return Outcome::kDone;
    case Fetched::kEmpty:
        // Either kDone for a glyph without outline or the failure FetchGlyph reported.
        return outcome;
    case Fetched::kGlyph:
        break;
    }
    // Both the count read below and the 10-byte skip in the glyph parsers depend on this.
    if (data.size() < 10) return Invalid("glyph data shorter than its header");
    int16_t contours = int16_t(BigEndian16(data.data()));
    // The sign of the contour count selects the format: negative is composite, positive is simple,
    // and zero draws nothing.
    if (contours < 0) return CompositeGlyph(font, data, place, sink, depth, budget);
    if (contours == 0) return Outcome::kDone;
    return SimpleGlyph(data, contours, place, sink);
}

} // namespace

bool TrueType_ReadTables(SfntReader &reader, SfntTables *tables) {
    *tables = SfntTables();
    SfntDirectory directory;
    SfntDirectoryRead read = ReadSfntDirectory(reader, &directory);
    if (read == SfntDirectoryRead::kNoHeader) {
        LogMessage("charpath WARNING: Inconsistent font: ", "sfnt data too short");
        return false;
    }
    // An unfamiliar version is logged but does not stop the read.
    if (directory.version != kSfntVersion1) LogHex("Unknown TTF version: ", directory.version);
    if (read == SfntDirectoryRead::kCutShort) {
        LogMessage("charpath WARNING: Inconsistent font: ", "sfnt table directory cut short");
        return false;
    }
    struct Wanted {
        uint32_t tag;
        SfntTable *table;
    } wanted[] = {{SfntTag("loca"), &tables->loca}, {SfntTag("glyf"), &tables->glyf},
                  {SfntTag("hmtx"), &tables->hmtx}, {SfntTag("hhea"), &tables->hhea},
                  {SfntTag("head"), &tables->head}, {SfntTag("maxp"), &tables->maxp}};
    // When a tag occurs twice, the later record replaces the earlier one, present included.
    for (const SfntTableRecord &record : directory.tables) {
        for (Wanted &w : wanted) {
            if (record.tag != w.tag) continue;
            w.table->offset = record.offset;
            w.table->length = record.length;
            // Reading the last byte is enough to test the table's reach. The 32-bit limit on
            // offset + length is what ReadU16 and ReadU32 count on when they add offsets. An empty
            // table counts as present, but reads from it fail.
            uint8_t probe;
            // A table must lie inside the data.
            w.table->present = w.table->length == 0 ||
                               (uint64_t(w.table->offset) + w.table->length <= 0xFFFFFFFFu &&
                                reader.Read(w.table->offset + w.table->length - 1, 1, &probe));
        }
    }
    uint32_t value;
    uint16_t half;
    if (ReadU32(reader, tables->maxp, 0, &value) && value != kSfntVersion1) {
        LogHex("T42-WARNING: Strange version of Head table - ", value);
    }
    // Without a readable maxp the count stays 0, and DrawGlyph then draws every index as a box.
    if (ReadU16(reader, tables->maxp, 4, &half)) tables->numGlyphs = half;
    if (ReadU32(reader, tables->head, 0, &value) && value != kSfntVersion1) {
        LogHex("T42-WARNING: Strange version of Head table - ", value);
    }
    if (ReadU32(reader, tables->head, 12, &value) && value != kHeadMagic) {
        LogHex("T42-WARNING: Strange Magic number = ", value);
    }
    if (ReadU16(reader, tables->head, 18, &half)) tables->unitsPerEm = half;
    // Values other than 0 and 1 are only warned about; FetchGlyph reads every nonzero format as
    // 32-bit offsets.
    if (ReadU16(reader, tables->head, 50, &half)) {
        tables->indexToLocFormat = int16_t(half);
        if (half > 1) {
            LogMessage("T42-WARNING: Strange Loca Format  = ", std::to_string(half).c_str());
        }
    }
    if (ReadU32(reader, tables->hhea, 0, &value) && value != kSfntVersion1) {
        LogHex("T42-WARNING: Strange version of Hhea table - ", value);
    }
    if (ReadU16(reader, tables->hhea, 34, &half)) tables->numberOfHMetrics = half;
    // A warning is enough, since TrueType_AdvanceWidth copes with a count of 0 and its reads are
    // bounded by the table.
    if (tables->numberOfHMetrics < 1 || tables->numberOfHMetrics > tables->numGlyphs) {
        LogMessage("T42-WARNING: Strange numberOfHMetrics = ",
                   std::to_string(tables->numberOfHMetrics).c_str());
    }
    // The one header value that makes the read fail: it is the side and the advance of the box
    // drawn for missing glyphs.
    if (tables->unitsPerEm == 0) {
        LogMessage("charpath WARNING: Inconsistent font: ", "unitsPerEm is missing or 0");
        return false;
    }
    return true;
}

int32_t TrueType_AdvanceWidth(const TrueTypeFont &font, int32_t index) {
    const SfntTables &t = font.tables;
    // Glyphs past the last full entry share its advance. Entries take 4 bytes and begin with the
    // advance: with 3 metrics, index 10 uses entry 2 at byte 8. A negative index or no metrics at
    // all gives 0.
    int32_t entry = std::min(index, t.numberOfHMetrics - 1);
    uint16_t advance;
    if (entry < 0 || !ReadU16(*font.reader, t.hmtx, uint32_t(entry) * 4, &advance)) return 0;
    return advance;
}

Outcome TrueType_GlyphOutline(const TrueTypeFont &font, int32_t index, const Affine &place,
                              OutlineSink &sink, int32_t *advance) {
    bool boxed;
    // A fresh budget for each top-level glyph, so one heavy glyph does not use up the allowance of
    // the next.
    Budget budget;
    // DrawGlyph sets boxed before anything else, so the advance below is valid even when the
    // outline fails.
    Outcome outcome = DrawGlyph(font, index, place, sink, 0, budget, &boxed);
    *advance = boxed ? font.tables.unitsPerEm : TrueType_AdvanceWidth(font, index);
    return outcome;
}

} // namespace glyph
