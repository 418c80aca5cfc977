// The CFF reader: header, INDEXes, Top and Private DICTs and charsets, every offset and count
// checked against the data.
#include "fontformats/cff.h"

#include "fontformats/big_endian.h"
#include "fontformats/font_numbers.h"
#include "fontformats/format_log.h"
#include "fontformats/sfnt.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Turns the bytes of a CFF font set into a CffFont and answers later lookups of names, encodings,
// matrices and Font DICTs from it. CFF_Scan drives the reading: it walks the header and the
// leading INDEXes in sequence through font->position, then follows the offsets that the DICTs
// supplied. CFF_ParseDict collects operands on a DictStack and hands each known operator to Apply,
// which fills a CffFontRecord. Damage is written to font->errors and either ends the scan or
// clears a shared "sound" flag while reading goes on. The lookups work on the tables that the scan
// leaves behind.
constexpr int kMaxRealText = 64;

// The operand stack of a DICT: integers kept both ways.
struct DictStack {
    double values[kCffDictStackSize];
    int depth = 0;
    // Stays set when the parser empties the stack between operators, so one DICT gives at most one
    // overflow message.
    bool overflowReported = false;

    // Once the stack is full, further operands are dropped and the earliest ones stay.
    void push(CffFont *font, double value) {
        if (depth == kCffDictStackSize) {
            if (!overflowReported)
                fprintf(font->errors, "CFF_Scan_Error: more than %d DICT operands\n",
                        kCffDictStackSize);
            overflowReported = true;
            return;
        }
        values[depth++] = value;
    }
    // Counts back from the most recent operand, with 0 as the last one pushed. The caller must
    // make sure that n is below depth.
    double top(int n) const { return values[depth - 1 - n]; }
};

// Reads a real's nibbles from p (after the 30); returns the bytes used, or -1 at the data end.
int ReadReal(const uint8_t *p, const uint8_t *end, double *value) {
    // The length check runs before a nibble is stored, and nibble 12 stores two characters. The
    // text can therefore reach kMaxRealText + 1 characters, and the end mark still fits.
    char text[kMaxRealText + 3];
    int length = 0, used = 0;
    for (;;) {
        if (p + used >= end) return -1;
        uint8_t byte = p[used++];
        // The high nibble comes first, and nibble 15 ends the number. Bytes 1A 5F give "1.5" with
        // 2 bytes used, and 5C 3F gives "5E-3", which is 0.005. If 15 is the high nibble, the low
        // one is ignored.
        for (int half = 0; half < 2; half++) {
            int nibble = half ? byte & 15 : byte >> 4;
            if (nibble == 15) {
                text[length] = 0;
                *value = strtod(text, nullptr);
                return used;
            }
            if (length >= kMaxRealText) continue; // longer texts keep their first digits
            if (nibble <= 9)
                text[length++] = char('0' + nibble);
            else if (nibble == 10)
                text[length++] = '.';
            else if (nibble == 11)
                text[length++] = 'E';
            else if (nibble == 12)
                text[length++] = 'E', text[length++] = '-';
            else if (nibble == 14)
                text[length++] = '-';
        }
    }
}

// These operands are differences from the value before, so a running sum restores the absolute
// values: -12 12 500 10 is stored as -12, 0, 500, 510.
void StoreArray(const DictStack &stack, float *array) {
    // One slot is held back so that the end marker always has room; operands beyond that are left
    // out.
    int n = stack.depth < kCffArraySlots - 1 ? stack.depth : kCffArraySlots - 1;
    double sum = 0;
    for (int i = 0; i < n; i++) {
        sum += stack.values[i];
        array[i] = float(sum);
    }
    array[n] = kCffArrayEnd;
}

// Operands each operator takes (0: all, for arrays; -1: an operator the reader does not know).
int OperandCount(int32_t op) {
    switch (op) {
    case 5: // FontBBox
        return 4;
    case 107: // FontMatrix
        return 6;
    case 130: // ROS
        return 3;
    case 14: // XUID
    case 6:
    case 7:
    case 8:
    case 9:
    case 112:
    case 113:
    case 123:
        return 0;
    case 18: // Private
        return 2;
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 100:
    case 101:
    case 102:
    case 103:
    case 104:
    case 105:
    case 106:
    case 108:
    case 13:
    case 15:
    case 16:
    case 17:
    case 120:
    case 121:
    case 122:
    case 109:
    case 110:
    case 111:
    case 10:
    case 11:
    case 114:
    case 115:
    case 116:
    case 117:
    case 118:
    case 119:
    case 19:
    case 20:
    case 21:
    case 131: // CIDFontVersion to FontName
    case 132:
    case 133:
    case 134:
    case 135:
    case 136:
    case 137:
    case 138:
        return 1;
    default:
        return -1;
    }
}

// Relies on CFF_ParseDict having checked the depth against OperandCount, since the cases call
// top() without a check of their own. Values go straight into the record, so a repeated operator
// overwrites the earlier one.
void Apply(CffFont *font, CffFontRecord *r, int32_t op, const DictStack &s) {
    // Array operators are let through with an empty stack, so the last operand falls back to 0
    // here instead of reading below the stack.
    double v = s.depth ? s.top(0) : 0;
    int32_t i = TruncToInt(v);
    switch (op) {
    case 0:
        r->version = i;
        break;
    case 1:
        r->Notice = i;
        break;
    case 100:
        r->Copyright = i;
        break;
    case 2:
        r->FullName = i;
        break;
    case 3:
        r->FamilyName = i;
        break;
    case 4:
        r->Weight = i;
        break;
    case 101:
        r->isFixedPitch = i;
        break;
    case 102:
        r->ItalicAngle = float(v);
        break;
    case 103:
        r->UnderlinePosition = float(v);
        break;
    case 104:
        r->UnderlineThickness = float(v);
        break;
    case 105:
        r->PaintType = i;
        break;
    case 106:
        r->CharstringType = i;
        break;
    case 107:
        // top(5) is the deepest of the six operands, so the matrix comes out in written order even
        // if stray operands lie beneath it.
        for (int k = 0; k < 6; k++)
            r->FontMatrix[k] = float(s.top(5 - k));
        // Records that the matrix came from the data, which CFF_FontMatrix needs to tell it from
        // the record's starting value.
        r->hasFontMatrix = true;
        break;
    case 130:
        // Only the presence of this operator is kept. It decides whether CFF_Scan reads FDArray
        // and FDSelect.
        r->cidKeyed = true;
        break;
    case 134:
        r->CIDCount = i;
        break;
    case 136:
        r->FDArray = i;
        break;
    case 137:
        r->FDSelect = i;
        break;
    case 13:
        r->UniqueID = i;
        break;
    case 5:
        for (int k = 0; k < 4; k++)
            r->FontBBox[k] = float(s.top(3 - k));
        break;
    case 108:
        r->StrokeWidth = float(v);
        break;
    case 14:
        // XUID holds plain numbers, not differences, so it bypasses StoreArray. The first four are
        // kept.
        for (int k = 0; k < 4 && k < s.depth; k++)
            r->XUID[k] = TruncToInt(s.values[k]);
        break;
    case 15:
        r->charset = i;
        break;
    case 16:
        r->Encoding = i;
        break;
    case 17:
        r->CharStrings = i;
        break;
    case 18:
        // The operands are size, then offset, so the offset is the last one and already in i.
        r->PrivateSize = TruncToInt(s.top(1));
        r->PrivateOffset = i;
        break;
    case 120:
        r->SyntheticBase = i;
        break;
    case 121:
        r->PostScript = i;
        break;
    case 122:
        r->BaseFontName = i;
        break;
    case 123:
        StoreArray(s, r->BaseFontBlend);
        break;
    case 6:
        StoreArray(s, r->BlueValues);
        break;
    case 7:
        StoreArray(s, r->OtherBlues);
        break;
    case 8:
        StoreArray(s, r->FamilyBlues);
        break;
    case 9:
        StoreArray(s, r->FamilyOtherBlues);
        break;
    case 112:
        StoreArray(s, r->StemSnapH);
        break;
    case 113:
        StoreArray(s, r->StemSnapV);
        break;
    case 109:
        r->BlueScale = float(v);
        break;
    case 110:
        r->BlueShift = float(v);
        break;
    case 111:
        r->BlueFuzz = float(v);
        break;
    case 10:
        r->StdHW = float(v);
        break;
    case 11:
        r->StdVW = float(v);
        break;
    case 114:
        r->ForceBold = i;
        break;
    case 115:
        r->ForceBoldThreshold = float(v);
        break;
    case 116:
        r->lenIV = i;
        break;
    case 117:
        r->LanguageGroup = i;
        break;
    case 118:
        r->ExpansionFactor = float(v);
        break;
    case 119:
        r->initialRandomSeed = i;
        break;
    case 19:
        r->Subrs = i;
        break;
    case 20:
        r->defaultWidthX = float(v);
        break;
    case 21:
        r->nominalWidthX = float(v);
        break;
    }
    (void)font;
}

// Always returns false so that callers can report and fail in one statement, or clear their sound
// flag by assigning the result.
bool DamagedAt(CffFont *font, const char *what, size_t at) {
    fprintf(font->errors, "CFF_Scan_Error: %s at %zu does not fit the data (%zu bytes)\n", what, at,
            font->size);
    return false;
}

// Reads an INDEX at an offset from the start of the data.
bool IndexAt(CffFont *font, CffIndex *index, int64_t offset, const char *what) {
    *index = CffIndex();
    if (offset <= 0 || uint64_t(offset) >= font->size) return DamagedAt(font, what, size_t(offset));
    // This moves the position that CFF_ReadIndex also uses for consecutive INDEXes, so the
    // consecutive ones must be read before any call to IndexAt.
    font->position = size_t(offset);
    return CFF_ReadIndex(font, index);
}

void ReadCharset(CffFont *font, CffFontRecord *r, bool *sound) {
    int32_t glyphs = r->charStrings.count;
    // -1 marks a glyph for which the charset gave no id; CFF_GlyphName answers "Unknown" for it.
    r->charsetTable.assign(size_t(glyphs), -1);
    if (glyphs == 0) return;
    // Glyph 0 is never stored in charset data, so it is set here and the formats below start at
    // glyph 1.
    r->charsetTable[0] = 0;
    // Without a table, each glyph's id equals its index. Glyphs past the end of the predefined
    // charset keep -1.
    auto predefined = [&](const uint16_t *ids, int32_t count) {
        for (int32_t g = 0; g < glyphs && g < count; g++)
            r->charsetTable[size_t(g)] = ids ? ids[g] : g;
    };
    // Values 0, 1 and 2 name predefined charsets and are not offsets, so they must be handled
    // before the offset check.
    if (r->charset == 0) return predefined(nullptr, kCffISOAdobeCharsetCount);
    if (r->charset == 1) return predefined(kCffExpertCharset, kCffExpertCharsetCount);
    if (r->charset == 2) return predefined(kCffExpertSubsetCharset, kCffExpertSubsetCharsetCount);
    if (r->charset < 0 || size_t(r->charset) >= font->size) {
        *sound = DamagedAt(font, "charset", size_t(r->charset));
        return predefined(nullptr, kCffISOAdobeCharsetCount);
    }
    const uint8_t *p = font->data + r->charset, *end = font->data + font->size;
    int format = *p++;
    if (format == 0) {
        for (int32_t g = 1; g < glyphs; g++, p += 2) {
            if (end - p < 2) {
                *sound = DamagedAt(font, "charset", size_t(p - font->data));
                return;
            }
            r->charsetTable[size_t(g)] = int32_t(BigEndian(p, 2));
        }
        return;
    }
    if (format != 1 && format != 2) {
        fprintf(font->errors, "CFF_Scan_Error: Unknown Charset format %d\n", format);
        return predefined(nullptr, kCffISOAdobeCharsetCount);
    }
    int countSize = format == 1 ? 1 : 2;
    int32_t filled = 1;
    while (filled < glyphs) {
        if (end - p < 2 + countSize) {
            *sound = DamagedAt(font, "charset", size_t(p - font->data));
            return;
        }
        int32_t first = int32_t(BigEndian(p, 2));
        int32_t more = int32_t(BigEndian(p + 2, countSize));
        p += 2 + countSize;
        // A range covers its first id and "more" ids after it: with first 34 and more 2 starting
        // at glyph 1, glyphs 1, 2 and 3 get 34, 35 and 36. The count goes on past the last glyph
        // without storing, which lets the warning below show the overshoot.
        for (int32_t k = 0; k <= more; k++, filled++) {
            if (filled < glyphs) r->charsetTable[size_t(filled)] = first + k;
        }
    }
    if (filled != glyphs) fprintf(font->errors, "WARNING: CharSet fill: %d/%d\n", filled, glyphs);
}

// The Private DICT of a record and its local Subrs.
void ReadPrivate(CffFont *font, CffFontRecord *r, bool *sound) {
    // A record without a Private DICT is no error, as can be the case for the top record of a
    // CID-keyed font.
    if (r->PrivateSize <= 0 && r->PrivateOffset <= 0) return;
    size_t size = font->size;
    // The size is compared with the bytes left after the offset rather than by adding the two, and
    // the negative checks come first because the casts would turn negatives into huge values.
    if (r->PrivateSize < 0 || r->PrivateOffset < 0 || size_t(r->PrivateOffset) > size ||
        size - size_t(r->PrivateOffset) < size_t(r->PrivateSize)) {
        *sound = DamagedAt(font, "Private DICT", size_t(r->PrivateOffset));
        r->Subrs = 0;
        return;
    }
    CFF_ParseDict(font, font->data + r->PrivateOffset, r->PrivateSize, r, 1);
    // The Subrs offset counts from the start of the Private DICT, not of the data: with the DICT
    // at 1000 and Subrs 40, the INDEX is at 1040. The sum is made in 64 bits so that it cannot
    // overflow.
    if (r->Subrs != 0 &&
        !IndexAt(font, &r->localSubrs, int64_t(r->PrivateOffset) + r->Subrs, "Subrs INDEX"))
        *sound = false;
}

// The Font DICTs of a CID-keyed font with their Private DICTs, at most one for each value
// FDSelect can hold.
void ReadFDArray(CffFont *font, CffFontRecord *r, bool *sound) {
    // FDSelect stores one byte per choice, so entries past 256 could not be reached.
    constexpr int32_t kMostFontDicts = 256;
    CffIndex dicts;
    if (!IndexAt(font, &dicts, r->FDArray, "FDArray INDEX")) {
        *sound = false;
        return;
    }
    r->fdArray.resize(size_t(std::min(dicts.count, kMostFontDicts)));
    for (size_t k = 0; k < r->fdArray.size(); k++) {
        int32_t length;
        const uint8_t *dict = dicts.entry(int32_t(k), &length);
        // The Font DICT and its Private DICT share one record. The Font DICT must be parsed first
        // because it supplies the Private size and offset.
        CFF_ParseDict(font, dict, length, &r->fdArray[k], 0);
        ReadPrivate(font, &r->fdArray[k], sound);
    }
}

// FDSelect (format 0 or 3): each glyph's Font DICT; a damaged one leaves the glyphs at 0.
void ReadFDSelect(CffFont *font, CffFontRecord *r, bool *sound) {
    size_t glyphs = size_t(r->charStrings.count);
    r->fdSelect.assign(glyphs, 0);
    if (r->FDSelect <= 0 || size_t(r->FDSelect) >= font->size) {
        *sound = DamagedAt(font, "FDSelect", size_t(r->FDSelect));
        return;
    }
    const uint8_t *p = font->data + r->FDSelect, *end = font->data + font->size;
    int format = *p++;
    if (format == 0) {
        if (size_t(end - p) < glyphs) {
            *sound = DamagedAt(font, "FDSelect", size_t(r->FDSelect));
            return;
        }
        r->fdSelect.assign(p, p + glyphs);
    } else if (format == 3) {
        // Each range takes 3 bytes, and 2 more follow the last one for the closing glyph number.
        // That number must be present because the loop reads every range's end from p + 3.
        size_t ranges = end - p < 2 ? 0 : BigEndian(p, 2);
        if (end - p < 2 || size_t(end - p - 2) < ranges * 3 + 2) {
            *sound = DamagedAt(font, "FDSelect", size_t(r->FDSelect));
            return;
        }
        p += 2;
        for (size_t k = 0; k < ranges; k++, p += 3) {
            // A range ends where the next begins: first 0, Font DICT 2 and next 5 give glyphs 0 to
            // 4 the value 2. For the last range, p + 3 is the closing glyph number.
            size_t first = BigEndian(p, 2), next = BigEndian(p + 3, 2);
            for (size_t g = first; g < next && g < glyphs; g++)
                r->fdSelect[g] = p[2];
        }
    } else {
        fprintf(font->errors, "CFF_Scan_Error: Unknown FDSelect format %d\n", format);
        *sound = false;
        return;
    }
    // This keeps every entry a valid index into fdArray, which privateOf relies on. It is why
    // ReadFDArray has to run first.
    for (uint8_t &fd : r->fdSelect) {
        if (fd >= r->fdArray.size()) {
            *sound = DamagedAt(font, "FDSelect", size_t(r->FDSelect));
            fd = 0;
        }
    }
}

} // namespace

// Returns -1 for a font that is not CID-keyed, for a glyph out of range and when no Font DICT was
// read.
int32_t CffFontRecord::fontDictOf(int32_t glyph) const {
    if (!cidKeyed || glyph < 0 || size_t(glyph) >= fdSelect.size() || fdArray.empty()) return -1;
    return fdSelect[size_t(glyph)];
}

// The reference points into this record or its fdArray, so it lasts only as long as they do.
// Without a Font DICT the record itself holds the private values.
const CffFontRecord &CffFontRecord::privateOf(int32_t glyph) const {
    int32_t fd = fontDictOf(glyph);
    return fd < 0 ? *this : fdArray[size_t(fd)];
}

void CFF_FontMatrix(const CffFontRecord &r, int32_t font_dict, double matrix[6]) {
    std::copy(r.FontMatrix, r.FontMatrix + 6, matrix);
    if (!r.cidKeyed || font_dict < 0 || size_t(font_dict) >= r.fdArray.size() ||
        !r.fdArray[size_t(font_dict)].hasFontMatrix)
        return;
    const float *fd = r.fdArray[size_t(font_dict)].FontMatrix;
    // With no matrix in the Top DICT, its field holds just a starting value. Multiplying by that
    // would scale the glyphs a second time, so the Font DICT's matrix is used alone.
    if (!r.hasFontMatrix) {
        std::copy(fd, fd + 6, matrix);
        return;
    }
    const float *top = r.FontMatrix;
    // The Font DICT's matrix applies first and the top one second. With top scale 0.5 and top
    // shift 10, a Font DICT shift of 4 becomes 4 * 0.5 + 10 = 12.
    matrix[0] = double(fd[0]) * top[0] + double(fd[1]) * top[2];
    matrix[1] = double(fd[0]) * top[1] + double(fd[1]) * top[3];
    matrix[2] = double(fd[2]) * top[0] + double(fd[3]) * top[2];
    matrix[3] = double(fd[2]) * top[1] + double(fd[3]) * top[3];
    matrix[4] = double(fd[4]) * top[0] + double(fd[5]) * top[2] + top[4];
    matrix[5] = double(fd[4]) * top[1] + double(fd[5]) * top[3] + top[5];
}

// Returns a pointer into the font data, not a copy. For an index out of range it returns null and
// leaves *length unset, so test the pointer before using the length.
const uint8_t *CffIndex::entry(int32_t i, int32_t *length) const {
    if (i < 0 || i >= count) return nullptr;
    *length = int32_t(offsets[size_t(i) + 1] - offsets[size_t(i)]);
    return base + offsets[size_t(i)];
}

// Reads the INDEX at font->position and moves the position to the byte after it. On failure the
// index stays empty and the position does not change.
bool CFF_ReadIndex(CffFont *font, CffIndex *index) {
    *index = CffIndex();
    size_t at = font->position, size = font->size;
    const uint8_t *data = font->data;
    if (at > size || size - at < 2) return DamagedAt(font, "INDEX", at);
    int32_t count = int32_t(BigEndian(data + at, 2));
    // An empty INDEX is just its two count bytes, with no offset size or offsets after them.
    if (count == 0) {
        font->position = at + 2;
        return true;
    }
    if (size - at < 3) return DamagedAt(font, "INDEX", at);
    int offsetSize = data[at + 2];
    // There is one more offset than there are entries, because the last one marks the end of the
    // data.
    size_t offsetBytes = size_t(count + 1) * size_t(offsetSize);
    if (offsetSize < 1 || offsetSize > 4 || size - at - 3 < offsetBytes)
        return DamagedAt(font, "INDEX", at);
    const uint8_t *offsets = data + at + 3;
    // Offsets count from 1, hence this base. For an INDEX at 10 with one-byte offsets 1, 4, 6, the
    // base is 15: entry 0 is 3 bytes at 16, entry 1 is 2 bytes at 19, and the next position is 21.
    size_t base = at + 3 + offsetBytes - 1; // the byte before the data
    std::vector<uint32_t> values(size_t(count) + 1);
    for (size_t k = 0; k <= size_t(count); k++) {
        values[k] = BigEndian(offsets + k * size_t(offsetSize), offsetSize);
        // Offsets that start at 1, never fall and stay within the data are what let entry()
        // subtract and point without checks. The size check above keeps base below size, so size -
        // base cannot wrap.
        if ((k == 0 && values[k] != 1) || (k > 0 && values[k] < values[k - 1]) ||
            values[k] > size - base)
            return DamagedAt(font, "INDEX", at);
    }
    index->count = count;
    // The index points into the caller's data, which must outlive the font.
    index->base = data + base;
    index->offsets = std::move(values);
    font->position = base + index->offsets.back();
    return true;
}

// Operands come before their operator, so numbers pile up on the stack until an operator byte uses
// them. The record is not reset, so fields without an operator in this DICT keep their values.
void CFF_ParseDict(CffFont *font, const uint8_t *bytes, int32_t length, CffFontRecord *record,
                   int private_flag) {
    (void)private_flag; // Top and Private operators do not overlap
    DictStack stack;
    const uint8_t *p = bytes, *end = bytes + length;
    while (p < end) {
        int b0 = *p++;
        if (b0 >= 32) {
            if (b0 <= 246) {
                // One byte covers -107 (32) to 107 (246), with 139 as zero.
                stack.push(font, b0 - 139);
            } else if (b0 <= 254) {
                if (p >= end) break;
                int b1 = *p++;
                // Two bytes continue where the one-byte form stops: 247 0 is 108 and 250 255 is
                // 1131, while 251 0 is -108 and 254 255 is -1131.
                stack.push(font,
                           b0 <= 250 ? (b0 - 247) * 256 + b1 + 108 : -(b0 - 251) * 256 - b1 - 108);
            } else {
                if (end - p < 4) break;
                stack.push(font, int32_t(BigEndian(p, 4)));
                p += 4;
            }
            continue;
        }
        if (b0 == 28) {
            if (end - p < 2) break;
            // The cast to int16_t restores the sign: FF FE is -2, not 65534.
            stack.push(font, int16_t(BigEndian(p, 2)));
            p += 2;
            continue;
        }
        if (b0 == 29) {
            if (end - p < 4) break;
            stack.push(font, int32_t(BigEndian(p, 4)));
            p += 4;
            continue;
        }
        if (b0 == 30) {
            double value;
            int used = ReadReal(p, end, &value);
            if (used < 0) break;
            p += used;
            stack.push(font, value);
            continue;
        }
        int32_t op = b0;
        if (b0 == 12) {
            if (p >= end) break;
            // Two-byte operators are numbered from 100 so that they cannot clash with the one-byte
            // ones: 12 7 becomes 107, FontMatrix.
            op = 100 + *p++;
        }
        int need = OperandCount(op);
        if (need < 0) {
            char code[16];
            snprintf(code, sizeof code, "%d", op);
            FontFormatsLog("CFF_WARNING: unknown dict code: ", code);
            continue;
        }
        if (stack.depth < need) {
            fprintf(font->errors, "CFF_Scan_Error: too few operands for dict code %d\n", op);
        } else {
            Apply(font, record, op, stack);
        }
        stack.depth = 0;
    }
    if (p < end) fprintf(font->errors, "CFF_Scan_Error: DICT ends inside an operand\n");
}

// Returns 1 only if every part was read without damage. After 0 the font may still hold the parts
// that were read. font->errors must be an open stream before the call, since damage is printed
// there.
int CFF_Scan(CffFont *font, const uint8_t *data, size_t size) {
    // The caller's streams are saved because resetting the font would wipe them.
    FILE *errors = font->errors, *trace = font->trace;
    *font = CffFont();
    font->errors = errors;
    font->trace = trace;
    font->data = data;
    font->size = size;
    if (size < 4 || data[2] < 4 || data[2] > size) return DamagedAt(font, "header", 0);
    font->major = data[0];
    font->minor = data[1];
    font->headerSize = data[2];
    font->offsetSize = data[3];
    // The first INDEX starts after the header's stated size, which may be more than the four bytes
    // read here.
    font->position = font->headerSize;
    if (!CFF_ReadIndex(font, &font->names) || !CFF_ReadIndex(font, &font->topDicts)) return 0;
    font->fontCount = font->names.count;
    font->fonts.resize(size_t(font->fontCount));
    bool sound = true;
    for (int32_t f = 0; f < font->fontCount; f++) {
        int32_t length;
        const uint8_t *name = font->names.entry(f, &length);
        font->fonts[size_t(f)].name.assign((const char *)name, size_t(length));
        const uint8_t *dict = font->topDicts.entry(f, &length);
        // The number of fonts comes from the name INDEX, so the Top DICT INDEX may have fewer
        // entries and return null.
        if (dict)
            CFF_ParseDict(font, dict, length, &font->fonts[size_t(f)], 0);
        else
            sound = DamagedAt(font, "Top DICT", font->position);
    }
    // These two INDEXes follow the Top DICTs directly and have no offset of their own, so they
    // must be read before the loop below moves font->position.
    if (!CFF_ReadIndex(font, &font->strings) || !CFF_ReadIndex(font, &font->globalSubrs)) return 0;
    for (CffFontRecord &r : font->fonts) {
        ReadPrivate(font, &r, &sound);
        // The CharStrings count is the number of glyphs, which sizes the charset and FDSelect
        // tables, so it must be known before either is read.
        if (!IndexAt(font, &r.charStrings, r.CharStrings, "CharStrings INDEX")) sound = false;
        ReadCharset(font, &r, &sound);
        if (r.cidKeyed) {
            ReadFDArray(font, &r, &sound);
            ReadFDSelect(font, &r, &sound);
        }
    }
    return sound ? 1 : 0;
}

// Ids below kCffStandardStringCount come from the built-in table, and the rest index the font's
// own strings from 0. A negative or too large id is reported and gives "Unknown".
const char *CFF_String(CffFont *font, int32_t sid) {
    // One buffer is shared by all calls, so a returned font string is valid only until the next
    // call that returns one. Copy it to keep it.
    static std::string text;
    if (sid >= 0 && sid < kCffStandardStringCount) return kCffStandardStrings[sid];
    int32_t length;
    const uint8_t *entry = font->strings.entry(sid - kCffStandardStringCount, &length);
    if (!entry) {
        fprintf(font->errors, "CFF_String(...,%d); overflow: %d >= %d \n", sid,
                sid - kCffStandardStringCount, font->strings.count);
        return "Unknown";
    }
    text.assign((const char *)entry, size_t(length));
    return text.c_str();
}

const char *CFF_GlyphName(CffFont *font, int font_index, int32_t glyph) {
    if (font_index < 0 || font_index >= font->fontCount) return "Unknown";
    const CffFontRecord &r = font->fonts[size_t(font_index)];
    if (glyph < 0 || glyph >= int32_t(r.charsetTable.size()) || r.charsetTable[size_t(glyph)] < 0)
        return "Unknown";
    return CFF_String(font, r.charsetTable[size_t(glyph)]);
}

// Returns true only for an encoding stored in the font. A false result may mean a predefined
// encoding as well as damage, and after damage codes may already hold some pairs.
bool CFF_CustomEncoding(CffFont *font, int font_index,
                        std::vector<std::pair<int, int32_t>> *codes) {
    codes->clear();
    if (font_index < 0 || font_index >= font->fontCount) return false;
    const CffFontRecord &r = font->fonts[size_t(font_index)];
    // Encoding values 0 and 1 name predefined encodings. Anything above is an offset, so the
    // pointer arithmetic below never starts from a negative value.
    if (r.cidKeyed || r.Encoding <= 1) return false;
    const uint8_t *p = font->data + r.Encoding, *end = font->data + font->size;
    if (size_t(r.Encoding) >= font->size || end - p < 2)
        return DamagedAt(font, "Encoding", size_t(r.Encoding));
    // The low seven bits of the first byte are the format, and the top bit says that supplements
    // follow: 0x81 is format 1 with supplements.
    int format = *p++, count = *p++;
    int32_t glyphs = r.charStrings.count;
    // Codes go to the glyphs from 1 on: one by one (format 0) or in ranges of codes (format 1).
    int32_t glyph = 1;
    if ((format & 0x7F) == 0) {
        // The count is checked against the remaining bytes before the loop, which then reads
        // without checks. Pairs for glyphs the font does not have are skipped.
        if (end - p < count) return DamagedAt(font, "Encoding", size_t(p - font->data));
        for (int i = 0; i < count; ++i, ++glyph)
            if (glyph < glyphs) codes->push_back({p[i], glyph});
        p += count;
    } else if ((format & 0x7F) == 1) {
        if (end - p < 2 * count) return DamagedAt(font, "Encoding", size_t(p - font->data));
        // Each pair is a first code and the number of codes after it: 65 2 starting at glyph 1
        // maps codes 65, 66 and 67 to glyphs 1, 2 and 3. The loop leaves p at the supplements.
        for (int i = 0; i < count; ++i, p += 2)
            for (int code = p[0]; code <= p[0] + p[1] && code < 256; ++code, ++glyph)
                if (glyph < glyphs) codes->push_back({code, glyph});
    } else {
        fprintf(font->errors, "CFF_Scan_Error: Unknown Encoding format %d\n", format);
        return false;
    }
    // Supplements: more codes of glyphs named by their string ids.
    if (format & 0x80) {
        if (end - p < 1) return DamagedAt(font, "Encoding", size_t(p - font->data));
        int supplements = *p++;
        if (end - p < 3 * supplements) return DamagedAt(font, "Encoding", size_t(p - font->data));
        // Each supplement is a code byte and a two-byte string id. The first glyph whose charset
        // entry has that id gets the code as an extra pair, and an id no glyph has adds nothing.
        for (int i = 0; i < supplements; ++i, p += 3) {
            int32_t sid = int32_t(BigEndian(p + 1, 2));
            for (int32_t g = 0; g < int32_t(r.charsetTable.size()); ++g)
                if (r.charsetTable[size_t(g)] == sid) {
                    codes->push_back({p[0], g});
                    break;
                }
        }
    }
    return true;
}

// Tries the glyphs in order and returns the first whose name matches, or -1. The name must not be
// a pointer obtained from CFF_String or CFF_GlyphName, since the search may overwrite their shared
// buffer.
int32_t CFF_GlyphIndex(CffFont *font, int font_index, const char *name) {
    if (font_index < 0 || font_index >= font->fontCount) return -1;
    int32_t glyphs = font->fonts[size_t(font_index)].charStrings.count;
    for (int32_t g = 0; g < glyphs; g++) {
        if (strcmp(CFF_GlyphName(font, font_index, g), name) == 0) return g;
    }
    return -1;
}

// Finds the CFF data inside an OpenType font file. The offset and length are set only on success,
// and CFF_Scan needs data + offset as its start because CFF offsets count from there.
bool CFF_OpenTypeTable(const uint8_t *data, size_t size, size_t *offset, size_t *length) {
    SpanSfntReader reader(std::span(data, size));
    SfntDirectory directory;
    if (ReadSfntDirectory(reader, &directory) != SfntDirectoryRead::kRead ||
        directory.version != kSfntVersionOTTO)
        return false;
    // Table tags have four characters, so the trailing space is part of the name.
    const SfntTableRecord *table = directory.find(SfntTag("CFF "));
    // Testing the offset first keeps size - offset from wrapping, and no sum is formed that could
    // overflow.
    if (!table || table->offset > size || size - table->offset < table->length) return false;
    *offset = table->offset;
    *length = table->length;
    return true;
}
