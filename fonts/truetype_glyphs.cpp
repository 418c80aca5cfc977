// The glyph tables (glyf, loca, hmtx) with a stem hinting program for each glyph, and the two
// character map writers.
#include "fonts/truetype_internal.h"

#include <algorithm>
#include <cstdio>

namespace {

// TrueType instructions the hinting program uses.
enum : int {
    kSVTCAy = 0x00,
    kSVTCAx = 0x01,
    kMDAPround = 0x2F,
    kIUPy = 0x30,
    kIUPx = 0x31,
    kALIGNRP = 0x3C,
    kMIAPround = 0x3F,
    kROFF = 0x7A,
    kPUSHB1 = 0xB0,
    kPUSHW1 = 0xB8,
    // The 0xE0 opcode plus flag bits: 0x10 makes the moved point rp0, 0x08 keeps the minimum
    // distance, 0x04 rounds, and 01 in the low bits picks the black distance. HintDirection relies
    // on the rp0 bit for the ALIGNRPs that follow.
    kMIRPrp0MinRoundBlack = 0xFD,
};

constexpr uint32_t kCmapEnd = 0xFFFF;
// A new segment costs 8 bytes, as much as four 2-byte glyph ids, so a gap of up to three unmapped
// codes is cheaper to fill with zero ids.
constexpr int kBridgedZeros = 4; // a run of this many unmapped codes ends a segment
// A format 4 subtable: its 16-bit length field bounds it; the head before the arrays, and the
// bytes each segment adds besides its glyph ids (end, start, delta, range offset).
constexpr uint32_t kMaxSubtableLength = 0xFFFF;
// Seven 16-bit fields from PutFormat4Head plus the reservedPad that PutSegments writes between the
// end and start arrays: 14 + 2.
constexpr uint32_t kFormat4HeadLength = 16;
constexpr uint32_t kFormat4SegmentLength = 8;
constexpr int kBulletCode = 183; // U+2219 shows its glyph

// One direction of the hinting program. Stem s of the points' references has pos(s), width(s)
// and control value cvt(s) (-1 for none).
template <typename Ref, typename Stem>
void HintDirection(TTFTable *glyf, GlyphPoint *points, int32_t count, int direction, Ref ref,
                   Stem stem) {
    bool started = false;
    // Stems match by position and width, not by index, so duplicate entries of one stem share a
    // single anchor point.
    auto same = [&](int32_t a, int32_t b) {
        return stem(a).pos == stem(b).pos && stem(a).width == stem(b).width;
    };
    // A reference below kSecondEdge means the first edge of that stem; from kSecondEdge up it
    // means the second edge of stem t - kSecondEdge. Each pass anchors the next unhandled
    // first-edge point and then settles the other points of its stem. Handled references become -1
    // in the caller's array, so no later pass emits them again.
    for (int32_t i = 0; i < count; i++) {
        int32_t s = ref(points[i]);
        if (s < 0 || s >= kSecondEdge) continue;
        if (!started) TTF_PutByte(glyf, direction);
        started = true;
        // MIAP pops the control value index before the point, so the point has to be pushed first.
        // The MIRP below needs the same order.
        TTF_PushValue(glyf, i);
        if (stem(s).cvtIndex < 0) {
            TTF_PutByte(glyf, kMDAPround);
        } else {
            TTF_PushValue(glyf, stem(s).cvtIndex);
            TTF_PutByte(glyf, kMIAPround);
        }
        for (int32_t j = i + 1; j < count; j++) {
            int32_t t = ref(points[j]);
            if (t < 0 || t >= kSecondEdge || !same(s, t)) continue;
            TTF_PushValue(glyf, j);
            TTF_PutByte(glyf, kALIGNRP);
            ref(points[j]) = -1;
        }
        // The first point found on the second edge is placed at the stem's width from the first
        // edge and becomes rp0, so the rest align with it and not with the first edge. The scan
        // starts at 0 because these points may come before point i.
        bool anchored = false;
        for (int32_t k = 0; k < count; k++) {
            int32_t t = ref(points[k]);
            if (t < kSecondEdge || !same(s, t - kSecondEdge)) continue;
            TTF_PushValue(glyf, k);
            if (!anchored) {
                TTF_PushValue(glyf, TTF_CvtIndex(stem(s).width));
                TTF_PutByte(glyf, kMIRPrp0MinRoundBlack);
                anchored = true;
            } else {
                TTF_PutByte(glyf, kALIGNRP);
            }
            ref(points[k]) = -1;
        }
        ref(points[i]) = -1;
    }
}

void WriteInstructions(TTFTable *glyf, GlyphPoint *points, int32_t count, const HStem *hStems,
                       const VStem *vStems) {
    if (!MakeTTF.ProcessHints) {
        TTF_PutU16(glyf, 1);
        TTF_PutByte(glyf, kROFF);
        return;
    }
    uint32_t lengthAt = glyf->length;
    TTF_PutU16(glyf, 0);
    HintDirection(
        glyf, points, count, kSVTCAy, [](GlyphPoint &p) -> int32_t & { return p.hStem; },
        [&](int32_t s) { return hStems[s]; });
    HintDirection(
        glyf, points, count, kSVTCAx, [](GlyphPoint &p) -> int32_t & { return p.vStem; },
        [&](int32_t s) {
            // Without a control value, vertical stems are anchored by MDAP, which rounds the point
            // where it stands. Their width still goes through TTF_CvtIndex.
            return HStem{vStems[s].pos, vStems[s].width, -1};
        });
    // IUP moves the points no stem touched in proportion to the touched ones, so it must follow
    // the hints of both directions.
    TTF_PutByte(glyf, kIUPy);
    TTF_PutByte(glyf, kIUPx);
    // The 2 leaves out the length field itself, which was written as 0 to hold its place.
    uint32_t length = glyf->length - lengthAt - 2;
    TTF_SetU16(glyf, lengthAt, length);
    uint16_t &most = MakeTTF.MaxpValues[kMaxpSizeOfInstructions];
    if (length > most) most = uint16_t(length);
}

// The short form stores half the offset, so offsets must be even; MakeTTF_Glyph's padding to 4
// bytes ensures that. Offset 0x124 is stored as 0x92.
void PutLoca(TTFTable *loca, uint32_t offset) {
    if (MakeTTF.LongLoca)
        TTF_PutU32(loca, offset);
    else
        TTF_PutU16(loca, offset / 2);
}

// A format 4 subtable's head: format, length (filled in later), language, the search fields.
void PutFormat4Head(TTFTable *cmap, uint32_t length, uint32_t segments) {
    uint32_t search[3];
    TTF_SearchFields(segments, 2, search);
    TTF_PutU16(cmap, 4);
    TTF_PutU16(cmap, length);
    TTF_PutU16(cmap, 0);
    TTF_PutU16(cmap, 2 * segments);
    for (uint32_t value : search)
        TTF_PutU16(cmap, value);
}

struct Segment {
    uint32_t start, end, delta, rangeOffset;
};

// Format 4 keeps four parallel arrays, and readers search the end codes, so segments must arrive
// in ascending order with the 0xFFFF one last.
void PutSegments(TTFTable *cmap, const std::vector<Segment> &segments) {
    for (const Segment &s : segments)
        TTF_PutU16(cmap, s.end);
    TTF_PutU16(cmap, 0); // reservedPad
    for (const Segment &s : segments)
        TTF_PutU16(cmap, s.start);
    for (const Segment &s : segments)
        TTF_PutU16(cmap, s.delta);
    for (const Segment &s : segments)
        TTF_PutU16(cmap, s.rangeOffset);
}

} // namespace

// PUSHB reads its byte as unsigned while PUSHW sign-extends its word, so negative values need the
// word form: 200 becomes B0 C8 and -5 becomes B8 FF FB. Values must fit in a signed 16-bit word.
void TTF_PushValue(TTFTable *glyf, int32_t value) {
    if (value >= 0 && value < 256) {
        TTF_PutByte(glyf, kPUSHB1);
        TTF_PutByte(glyf, value);
    } else {
        TTF_PutByte(glyf, kPUSHW1);
        TTF_PutU16(glyf, uint32_t(value));
    }
}

int MakeTTF_Glyph(TTFFile *file, int contourCount, const int32_t *ends, GlyphPoint *points,
                  const HStem *hStems, const VStem *vStems, int32_t advanceWidth) {
    // The array needs one entry more than there are contours: the last holds the point count, the
    // others go out unchanged as contour end points.
    int32_t count = contourCount > 0 ? ends[contourCount] : 0;
    int32_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    // Blank glyphs are kept out of the font's bounding box, which their zeros could otherwise
    // stretch to the origin.
    if (contourCount > 0 && count > 0) {
        xMin = xMax = points[0].x;
        yMin = yMax = points[0].y;
        for (int32_t i = 1; i < count; i++) {
            xMin = std::min(xMin, points[i].x);
            xMax = std::max(xMax, points[i].x);
            yMin = std::min(yMin, points[i].y);
            yMax = std::max(yMax, points[i].y);
        }
        MakeTTF.xMin = std::min(MakeTTF.xMin, xMin);
        MakeTTF.yMin = std::min(MakeTTF.yMin, yMin);
        MakeTTF.xMax = std::max(MakeTTF.xMax, xMax);
        MakeTTF.yMax = std::max(MakeTTF.yMax, yMax);
    }
    uint16_t *maxp = MakeTTF.MaxpValues;
    maxp[kMaxpContours] = uint16_t(std::max<int32_t>(maxp[kMaxpContours], contourCount));
    maxp[kMaxpPoints] = uint16_t(std::max<int32_t>(maxp[kMaxpPoints], count));
    TTFTable *loca = TTF_SlotTable(file, kTTFLoca, "loca");
    TTFTable *glyf = TTF_SlotTable(file, kTTFGlyf, "glyf");
    TTFTable *hmtx = TTF_SlotTable(file, kTTFHmtx, "hmtx");
    // Nothing has been appended yet, so the three tables stay in step and the glyph number is not
    // used up.
    if (!loca || !glyf || !hmtx) return maxp[kMaxpNumGlyphs];
    TTF_PutU16(hmtx, uint32_t(advanceWidth));
    TTF_PutS16(hmtx, xMin);
    // Padding comes before the offset is recorded, so each glyph starts on a 4-byte boundary. A
    // blank glyph adds no data, so the next one gets the same offset, which marks the blank as
    // having length zero.
    while (glyf->length % 4)
        TTF_PutByte(glyf, 0);
    PutLoca(loca, glyf->length);
    if (contourCount > 0 && count > 0) {
        TTF_PutS16(glyf, contourCount);
        for (int32_t value : {xMin, yMin, xMax, yMax})
            TTF_PutS16(glyf, value);
        for (int i = 0; i < contourCount; i++)
            TTF_PutU16(glyf, uint32_t(ends[i]));
        WriteInstructions(glyf, points, count, hStems, vStems);
        // With only the on-curve bit set, a flag announces 16-bit deltas for both coordinates and
        // no repeats. Hence the loops below write a full word for every point: x values 100, 250,
        // 250 become 100, 150, 0.
        for (int32_t i = 0; i < count; i++)
            TTF_PutByte(glyf, points[i].onCurve ? 1 : 0);
        int32_t previous = 0;
        for (int32_t i = 0; i < count; i++) {
            TTF_PutS16(glyf, points[i].x - previous);
            previous = points[i].x;
        }
        previous = 0;
        for (int32_t i = 0; i < count; i++) {
            TTF_PutS16(glyf, points[i].y - previous);
            previous = points[i].y;
        }
    }
    return maxp[kMaxpNumGlyphs]++;
}

void MakeTTF_Cmap(TTFFile *file, const int32_t *glyphs, bool symbol) {
    TTFTable *cmap = TTF_SlotTable(file, kTTFCmap, "cmap");
    if (!cmap) return;
    constexpr uint32_t kFormat0Length = 262;
    TTF_PutU16(cmap, 0);
    TTF_PutU16(cmap, 2);
    TTF_PutU16(cmap, 1);
    TTF_PutU16(cmap, 0);
    // Subtable offsets count from the start of cmap: 4 bytes of header and two 8-byte records.
    TTF_PutU32(cmap, 20);
    TTF_PutU16(cmap, 3);
    TTF_PutU16(cmap, 1);
    TTF_PutU32(cmap, 20 + kFormat0Length);
    TTF_PutU16(cmap, 0);
    TTF_PutU16(cmap, kFormat0Length);
    TTF_PutU16(cmap, 0);
    for (int code = 0; code < 256; code++)
        TTF_PutByte(cmap, glyphs[code] & 0xFF);
    std::vector<Segment> segments;
    // A range offset counts bytes from its own field to the segment's first glyph id. With three
    // segments the first skips 3 fields, 6 bytes; the second skips 2 fields and 256 ids, 4 + 512 =
    // 516. Delta 1 wraps 0xFFFF round to glyph 0.
    if (symbol)
        segments = {{0xF000, 0xF0FF, 0, 4}, {kCmapEnd, kCmapEnd, 1, 0}};
    else
        segments = {{0x0000, 0x00FF, 0, 6}, {0x2219, 0x2219, 0, 516}, {kCmapEnd, kCmapEnd, 1, 0}};
    uint32_t entries = symbol ? 256 : 257;
    PutFormat4Head(
        cmap, kFormat4HeadLength + kFormat4SegmentLength * uint32_t(segments.size()) + 2 * entries,
        uint32_t(segments.size()));
    PutSegments(cmap, segments);
    for (int code = 0; code < 256; code++)
        TTF_PutU16(cmap, uint32_t(glyphs[code]));
    if (!symbol) TTF_PutU16(cmap, uint32_t(glyphs[kBulletCode]));
}

// Segments and glyph ids are gathered before anything is written, because the head needs the final
// length and the range offsets depend on the segment count. Segments never cross a page, so a run
// over a page boundary is split.
void MakeTTF_UnicodeCmap(TTFFile *file, const UniMap &map) {
    LogMessage("Convert_to_TTF:", "Make Unicode cmap");
    TTFTable *cmap = TTF_SlotTable(file, kTTFCmap, "cmap");
    if (!cmap) return;
    std::vector<Segment> segments;
    std::vector<uint32_t> glyphIds;
    std::vector<size_t> firstGlyph; // of each segment, in glyphIds
    // the subtable's head and its closing segment
    uint32_t length = kFormat4HeadLength + kFormat4SegmentLength;
    bool full = false;
    for (uint32_t page = 0; page < 256 && !full; page++) {
        if (!map[page]) continue;
        const UniMapPage &slots = *map[page];
        // U+FFFF belongs to the closing segment
        int end = page == kCmapEnd >> 8 ? 255 : 256;
        for (int slot = 0; slot < end;) {
            if (!slots[size_t(slot)]) {
                slot++;
                continue;
            }
            // Only mapped codes advance this, so zeros after the final mapped code are not stored.
            int last = slot;
            for (int next = slot + 1; next < end; next++) {
                if (slots[size_t(next)]) {
                    last = next;
                } else if (next - last >= kBridgedZeros) {
                    break;
                }
            }
            uint32_t first = page * 256 + uint32_t(slot);
            uint32_t size = kFormat4SegmentLength + 2 * uint32_t(last - slot + 1);
            // Checked before anything is added, so the length always fits its 16-bit field. Fully
            // mapped pages take 520 bytes each: 125 of them reach 65024, and the next would exceed
            // 65535. The first segment that does not fit ends the whole map.
            if (length + size > kMaxSubtableLength) {
                char code[8];
                snprintf(code, sizeof code, "%04X", first);
                LogMessage("WARNING: Unicode cmap is full, no glyphs for the codes from U+", code);
                full = true;
                break;
            }
            length += size;
            firstGlyph.push_back(glyphIds.size());
            for (int s = slot; s <= last; s++)
                glyphIds.push_back(uint32_t(slots[size_t(s)]));
            segments.push_back({first, page * 256 + uint32_t(last), 0, 0});
            slot = last + 1;
        }
    }
    uint32_t count = uint32_t(segments.size()) + 1;
    // For two segments, the first with 3 glyph ids, count is 3 and the offsets are 2 * 3 + 0 = 6
    // and 2 * 2 + 2 * 3 = 10.
    for (size_t s = 0; s < segments.size(); s++)
        segments[s].rangeOffset = uint32_t(2 * (count - s) + 2 * firstGlyph[s]);
    // the closing segment maps U+FFFF to glyph 0
    segments.push_back({kCmapEnd, kCmapEnd, 1, 0});
    TTF_PutU16(cmap, 0);
    TTF_PutU16(cmap, 1);
    TTF_PutU16(cmap, 3);
    TTF_PutU16(cmap, 1);
    TTF_PutU32(cmap, 12);
    PutFormat4Head(cmap, length, count);
    PutSegments(cmap, segments);
    for (uint32_t glyph : glyphIds)
        TTF_PutU16(cmap, glyph);
}
