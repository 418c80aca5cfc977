// Sampled images: image, colorimage and imagemask from operands or image dictionaries, the
// data sources as file slots, the palette of one-component images, and the rows handed to
// the current device through Image_Begin, Image_Data and Image_End.
#include "graphics/images.h"
#include "graphics/bbox.h"
#include "graphics/color.h"
#include "graphics/device.h"
#include "graphics/graphics_internal.h"
#include "graphics/gstate.h"
#include "graphics/matrix.h"
#include "graphics/psgraph_codes.h"
#include "graphics/psgraph_state.h"
#include "kernel/kernel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// A key whose name lookup fails and a key missing from the dictionary both give null, so callers
// choose between a default and typecheck. The pointer goes into the dictionary's own entry, not to
// a copy, so use it before anything can change the dictionary.
const PSObject *DictValue(PSDict *dict, const char *key) {
    PSObject name = PS_makename(PS_nameid(key, kPSNameKeep), false);
    int32_t stored;
    if (PS_dictkey(&name, kPSNameLookup, &stored)) return nullptr;
    int32_t index = PS_known(dict, stored);
    return index < 0 ? nullptr : &dict->entries[index].value;
}

// A mask counts as one component whatever its Space holds; for other images the count comes from
// the colour space, so Space must be set before this is called.
int Components(const ImageDesc &image) {
    return image.ImageMask ? 1 : image.Space.Components[0];
}

// Each accepted depth divides 8, so a sample never straddles two bytes. UnpackRow relies on that.
bool ValidDepth(int32_t bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8;
}

// Needs ImageMask, Space and BitsPerComponent to be final. Components get [0 1], but an Indexed
// sample is itself the table index, so its pair spans the whole sample range: [0 15] at 4 bits.
void DefaultDecode(ImageDesc *image) {
    int n = Components(*image);
    for (int i = 0; i < n; ++i) {
        image->Decode[2 * i] = 0;
        image->Decode[2 * i + 1] = 1;
    }
    if (!image->ImageMask && image->Space.Family[0] == kFamilyIndexed)
        image->Decode[1] = float((1 << image->BitsPerComponent) - 1);
}

// The close result is kept in Opened, so that Image_CloseSources closes just the slots marked here
// and leaves a file the program passed in alone. SourceSlot follows source 0, the one OfferedMode
// asks about pass-through.
PSNameId PrepareSource(const PSObject &source, ImageDesc *image, int index, const char *label) {
    int32_t slot = -1, close = 0;
    if (PSNameId error = Prepare_FilterSource(&source, &slot, &close, label)) return error;
    image->Sources[index] = slot;
    image->Opened[index] = close;
    if (index == 0) image->SourceSlot = &PSFileSlots[slot];
    return 0;
}

// Prepares count sources in order; a failure closes those prepared so far.
PSNameId PrepareSources(const PSObject *sources, int count, ImageDesc *image, const char *label) {
    image->SourceCount = count;
    for (int i = 0; i < count; ++i) {
        if (PSNameId error = PrepareSource(sources[i], image, i, label)) {
            // The count is cut to the sources that were prepared, because the failed one has no
            // slot to close.
            image->SourceCount = i;
            Image_CloseSources(image);
            return error;
        }
    }
    return 0;
}

// The table of a component: sample value to 0..255 through its Decode pair.
void DecodeTable(const float *pair, int bits, uint8_t *table) {
    int d = (1 << bits) - 1;
    for (int i = 0; i <= d; ++i) {
        double v = (pair[0] * double(d - i) + pair[1] * double(i)) * 255.0 / d;
        table[i] = uint8_t(std::clamp(v, 0.0, 255.0));
    }
}

// Unpacks a row of packed samples to one byte a sample, scaled to 0..255 (tables null) or
// through the tables of the components in turn.
void UnpackRow(const uint8_t *packed, size_t samples, int bits, int components,
               const uint8_t (*tables)[256], uint8_t *out) {
    // The largest sample value: 1, 3, 15 or 255. All of these divide 255, so scaling up by 255 / d
    // is exact and v * d / 255 later recovers the original sample.
    int d = (1 << bits) - 1;
    for (size_t i = 0; i < samples; ++i) {
        size_t bit = i * size_t(bits);
        // The first sample sits in the high bits of a byte. At 2 bits, sample 5 starts at bit 10,
        // so it is in byte 1 and is shifted right by 8 - 2 - 2 = 4. A value of 2 then becomes 170
        // when no tables are given.
        int v = packed[bit / 8] >> (8 - bits - int(bit % 8)) & d;
        out[i] = tables ? tables[i % size_t(components)][v] : uint8_t(v * 255 / d);
    }
}

// Entries are four bytes in the order blue, green, red, zero, and the palette builders all write
// through here or copy whole entries made here.
void SetEntry(uint8_t *palette, int i, PackedColor c) {
    palette[4 * i] = uint8_t(PackedColor_Blue(c));
    palette[4 * i + 1] = uint8_t(PackedColor_Green(c));
    palette[4 * i + 2] = uint8_t(PackedColor_Red(c));
    palette[4 * i + 3] = 0;
}

// Works in two passes: first an even grey ramp of 2^bits steps with the transfer applied, then
// Decode selects a step of that ramp for each sample. Decoded greys are therefore rounded to the
// ramp, not computed exactly.
void BuildGrayPalette(uint8_t *palette, int bits, float dmin, float dmax) {
    int d = (1 << bits) - 1;
    uint8_t built[1024];
    for (int i = 0; i <= d; ++i) {
        float g = float(i) / float(d);
        SetEntry(built, i, Color_ApplyTransfer(g, g, g));
    }
    for (int i = 0; i <= d; ++i) {
        // Decode is scaled to ramp steps and rounded to the nearest. At 2 bits with [1 0], sample
        // 0 gives trunc(3 + 0.5) = 3, the lightest step. The clamp keeps pairs outside 0..1 within
        // the ramp.
        double v = std::trunc(dmin * double(d - i) + dmax * double(i) + 0.5);
        int from = int(std::clamp(v, 0.0, double(d)));
        memcpy(palette + 4 * i, built + 4 * from, 4);
    }
}

// Entries 0..hival of an Indexed space, then the Decode pair picks the entry of each sample.
void BuildIndexedPalette(uint8_t *palette, const ColorSpace &space, int bits, float dmin,
                         float dmax) {
    int d = (1 << bits) - 1;
    // Zeroed because HiVal may be lower than the largest sample: samples that select an entry past
    // HiVal get zero bytes rather than stack contents.
    uint8_t built[1024] = {};
    for (int i = 0; i <= std::min(space.HiVal, 255); ++i) {
        float rgb[3] = {}, index = float(i);
        ColorSpace_ToRGB(space, 0, &index, rgb);
        SetEntry(built, i, Color_ApplyTransfer(rgb[0], rgb[1], rgb[2]));
    }
    for (int i = 0; i <= d; ++i) {
        // Here Decode yields an index directly, so it is not scaled by d as in the grey case. At 4
        // bits with the default [0 15], sample 5 gives trunc(5.5) = 5 and selects its own entry.
        double v = std::trunc(dmin + double(i) * (dmax - dmin) / d + 0.5);
        int from = int(std::clamp(v, 0.0, double(d)));
        memcpy(palette + 4 * i, built + 4 * from, 4);
    }
}

// Spaces whose samples the engine turns into RGB itself: Separation, DeviceN and the CIE-based
// families (the devices know only grey, RGB, CMYK and palettes).
bool ConvertedSpace(const ImageDesc &image) {
    // The range test depends on the device families having consecutive values from DeviceGray to
    // DeviceCMYK. Pattern would pass as converted too, but PS_image refuses it before asking.
    int32_t family = image.Space.Family[0];
    return !image.ImageMask && family != kFamilyIndexed &&
           (family < kFamilyDeviceGray || family > kFamilyDeviceCMYK);
}

// The colour of a sample value through the Decode pair and the space.
void DecodedColor(const ColorSpace &space, const float *decode, const int *samples, int n, int bits,
                  float rgb[3]) {
    // Samples must be raw values in 0..d, not scaled to 0..255. With a pair of [-100 100] at 8
    // bits, sample 255 gives 100, so spaces with ranges other than 0..1 work as well.
    int d = (1 << bits) - 1;
    float v[kMaxColorValues];
    for (int c = 0; c < n; ++c)
        v[c] = decode[2 * c] + float(samples[c]) * (decode[2 * c + 1] - decode[2 * c]) / float(d);
    rgb[0] = rgb[1] = rgb[2] = 0;
    ColorSpace_ToRGB(space, 0, v, rgb);
}

// One-component images of a converted space: each sample value through the space.
void BuildSpacePalette(uint8_t *palette, const ImageDesc &image) {
    int bits = image.BitsPerComponent;
    for (int i = 0; i < 1 << bits; ++i) {
        float rgb[3];
        DecodedColor(image.Space, image.Decode, &i, 1, bits, rgb);
        SetEntry(palette, i, Color_ApplyTransfer(rgb[0], rgb[1], rgb[2]));
    }
}

// Colour rows of a converted space: the 8-bit samples (scaled to 0..255) of each pixel become
// r, g, b (b, g, r with bit 4 of the flags), before transfer. Colours are cached by sample.
class SpaceConverter {
  public:
    // The space and Decode are copied because PS_image replaces the image's Space with DeviceRGB
    // right after constructing the converter.
    explicit SpaceConverter(const ImageDesc &image) : space_(image.Space) {
        std::copy(image.Decode, image.Decode + 8, decode_);
    }
    // Works in place, so the buffer must hold width * 3 bytes even when the source has two
    // components. Returns the new row length in bytes.
    size_t Row(const ImageDesc &image, uint8_t *pixels) {
        int n = space_.Components[0], bits = image.BitsPerComponent, d = (1 << bits) - 1;
        bool blue_first = image.ImageFlags & 4;
        size_t width = size_t(image.Width);
        in_.assign(pixels, pixels + width * size_t(n)); // two components grow into three
        for (size_t x = 0; x < width; ++x) {
            int samples[4];
            uint32_t key = 0;
            for (int c = 0; c < n; ++c) {
                // Undoes the scaling of UnpackRow, as Decode works on raw samples: at 4 bits, 85 *
                // 15 / 255 = 5.
                samples[c] = in_[x * size_t(n) + size_t(c)] * d / 255;
                // One byte per component packs up to four samples into the 32-bit key without
                // collisions. PS_image and Parse_ImageDict refuse more than four components.
                key = key << 8 | uint32_t(samples[c]);
            }
            auto found = cache_.find(key);
            if (found == cache_.end()) {
                // A full cache is emptied rather than trimmed, which bounds memory for images with
                // many colours. This must happen before the insertion, since clearing afterwards
                // would invalidate the iterator used below.
                if (cache_.size() >= kCacheSize) cache_.clear();
                float rgb[3];
                DecodedColor(space_, decode_, samples, n, bits, rgb);
                PackedColor c = PackedColor_Make(int(rgb[0] * 255 + 0.5f), int(rgb[1] * 255 + 0.5f),
                                                 int(rgb[2] * 255 + 0.5f));
                found = cache_.emplace(key, c).first;
            }
            uint8_t *o = pixels + 3 * x;
            uint8_t r = uint8_t(PackedColor_Red(found->second)),
                    b = uint8_t(PackedColor_Blue(found->second));
            o[0] = blue_first ? b : r, o[1] = uint8_t(PackedColor_Green(found->second)),
            o[2] = blue_first ? r : b;
        }
        return width * 3;
    }

  private:
    static constexpr size_t kCacheSize = size_t(1) << 16;
    ColorSpace space_;
    float decode_[8];
    std::unordered_map<uint32_t, PackedColor> cache_;
    // Copy of the input row, kept as a member so its storage is reused from row to row.
    std::vector<uint8_t> in_;
};

// ImageType 4 colour rows: the pixels whose samples (at 8 bits a sample, scaled to 0..255
// below 8 bits) all match MaskColor, one value or one [min max] range per component.
void MaskRow(const ImageDesc &image, int n, const uint8_t *pixels, uint8_t *mask) {
    int d = (1 << image.BitsPerComponent) - 1;
    const PSObject &colors = image.MaskColor;
    bool ranges = colors.length == 2 * n;
    bool valid = ps::is_class(colors, ps::kArrayLike) && (colors.length == n || ranges);
    for (int32_t i = 0; valid && i < colors.length; ++i)
        valid = PS_type(colors.value.array[i]) == kIntegerType;
    if (!valid) {
        memset(mask, 0, size_t(image.Width));
        return;
    }
    const PSObject *values = colors.value.array;
    for (size_t x = 0; x < size_t(image.Width); ++x) {
        bool masked = true;
        for (int c = 0; c < n && masked; ++c) {
            // Back to the source depth, because MaskColor is given in raw sample values: at 4
            // bits, 85 becomes 5 again.
            int32_t v = pixels[x * size_t(n) + size_t(c)] * d / 255;
            // With three components, six values are read as [min max] pairs, so component 1 uses
            // values 2 and 3. Three values serve as both ends of their own range, which makes the
            // test an equality.
            int32_t low = values[ranges ? 2 * c : c].value.integer;
            int32_t high = values[ranges ? 2 * c + 1 : c].value.integer;
            masked = v >= low && v <= high;
        }
        mask[x] = masked;
    }
}

// The transfer procedures as one table per channel, or false when all are empty.
bool TransferTables(uint8_t tables[3][256]) {
    if (GC.Transfer[0].length == 0 && GC.Transfer[1].length == 0 && GC.Transfer[2].length == 0)
        return false;
    for (int v = 0; v < 256; ++v) {
        float f = float(v) / 255.0f;
        PackedColor c = Color_ApplyTransfer(f, f, f);
        tables[0][v] = uint8_t(PackedColor_Red(c));
        tables[1][v] = uint8_t(PackedColor_Green(c));
        tables[2][v] = uint8_t(PackedColor_Blue(c));
    }
    return true;
}

// A cheap test of bounding boxes: the image is rejected when all four corners lie beyond the same
// side of the clip box. With a box of 0..100, corners at x from 150 to 250 fail the right side. A
// rotated image may pass without touching the clip, which costs work but loses nothing.
bool Visible(const float corners[8]) {
    if (GC_ClipIsEmpty()) return false;
    if (GC.Clip.count == 0) return true;
    float left = std::min(GC.ClipBox[0], GC.ClipBox[2]),
          right = std::max(GC.ClipBox[0], GC.ClipBox[2]);
    float low = std::min(GC.ClipBox[1], GC.ClipBox[3]),
          high = std::max(GC.ClipBox[1], GC.ClipBox[3]);
    bool a = false, b = false, c = false, d = false;
    for (int i = 0; i < 4; ++i) {
        float x = corners[2 * i], y = corners[2 * i + 1];
        a |= x >= left, b |= x <= right, c |= y >= low, d |= y <= high;
    }
    return a && b && c && d;
}

// Flips every bit of n bytes, eight at a time.
void Invert(uint8_t *bytes, size_t n) {
    size_t i = 0;
    for (uint64_t eight; i + 8 <= n; i += 8) {
        // memcpy moves the eight bytes because the buffer need not be aligned for a 64-bit access.
        memcpy(&eight, bytes + i, 8);
        eight = ~eight;
        memcpy(bytes + i, &eight, 8);
    }
    for (; i < n; ++i)
        bytes[i] = uint8_t(~bytes[i]);
}

void LogEarlyEnd(const char *where) {
    LogMessage("PS_image: Prematurely EOF at ", where);
}

// Reads one row of a single source; false at the first short read (the rest is zeroed).
bool ReadSingleRow(const ImageDesc &image, uint8_t *row, size_t bytes, int32_t y, bool *reported) {
    size_t got = PS_readbytes(image.Sources[0], row, bytes);
    if (got == bytes) return true;
    memset(row + got, 0, bytes - got);
    if (!*reported) {
        char where[64];
        snprintf(where, sizeof where, "[%d] Row %d/%d", int(image.Sources[0]), int(y),
                 int(image.Height));
        LogEarlyEnd(where);
        *reported = true;
    }
    return false;
}

// Reads one row from each component's source and interleaves the samples at 8 bits.
bool ReadPlanarRow(const ImageDesc &image, std::vector<uint8_t> &plane, uint8_t *pixels,
                   int32_t y) {
    size_t width = size_t(image.Width);
    // Each source holds one component, so its rows are padded to a whole byte on their own: 10
    // samples at 1 bit take 2 bytes from each source.
    size_t bytes = (width * size_t(image.BitsPerComponent) + 7) / 8;
    int n = image.SourceCount;
    std::vector<uint8_t> samples(width);
    for (int c = 0; c < n; ++c) {
        size_t got = PS_readbytes(image.Sources[c], plane.data(), bytes);
        if (got < bytes) {
            char where[96];
            snprintf(where, sizeof where, "Row %d/%d, Col=%d(%d)/%d", int(y), int(image.Height),
                     int(got * 8 / size_t(image.BitsPerComponent)), c, int(image.Width));
            LogEarlyEnd(where);
            return false;
        }
        UnpackRow(plane.data(), width, image.BitsPerComponent, 1, nullptr, samples.data());
        for (size_t x = 0; x < width; ++x)
            pixels[x * size_t(n) + size_t(c)] = samples[x];
    }
    return true;
}

// The decode tables of colour rows, indexed by samples unpacked to 8 bits; false when every
// one is the identity (the default Decode).
bool ColorRowTables(const uint8_t (*decode)[256], int n, int bits, uint8_t (*tables)[256]) {
    int d = (1 << bits) - 1;
    bool changes = false;
    for (int c = 0; c < n; ++c) {
        for (int v = 0; v < 256; ++v) {
            tables[c][v] = decode[c][v * d / 255];
            changes |= tables[c][v] != v;
        }
    }
    return changes;
}

// Colour rows at 8 bits a sample, decoded through the tables (null: unchanged); CMYK turned
// into RGB when the device asks.
size_t ConvertColorRow(const ImageDesc &image, uint8_t *pixels, const uint8_t (*tables)[256]) {
    size_t width = size_t(image.Width);
    int n = Components(image);
    size_t samples = width * size_t(n);
    if (tables) {
        for (size_t x = 0; x < samples; x += size_t(n))
            for (int c = 0; c < n; ++c)
                pixels[x + size_t(c)] = tables[c][pixels[x + size_t(c)]];
    }
    // Without bit 2 of the flags the row keeps its component count, so CMYK stays at four bytes a
    // pixel.
    if (n != 4 || !(image.ImageFlags & 2)) return samples;
    bool blue_first = image.ImageFlags & 4;
    for (size_t x = 0; x < width; ++x) {
        const uint8_t *p = pixels + 4 * x;
        int k = p[3];
        // Black is added to each ink and the sum saturates: cyan 100 with black 50 gives red 105,
        // and cyan 200 with black 100 gives 0. All three results are computed before the write,
        // because the output overlaps the input; at 3 bytes out for 4 in, it never overtakes
        // unread pixels.
        uint8_t r = uint8_t(std::max(0, 255 - p[0] - k)), g = uint8_t(std::max(0, 255 - p[1] - k)),
                b = uint8_t(std::max(0, 255 - p[2] - k));
        uint8_t *o = pixels + 3 * x;
        o[0] = blue_first ? b : r, o[1] = g, o[2] = blue_first ? r : b;
    }
    return width * 3;
}

// The operand forms: width height bits (or polarity) matrix, checked; the sources above them.
PSNameId OperandImage(ImageDesc *image, int sources, bool mask) {
    int base = sources; // operand index of the matrix
    const PSObject &width = ps::operand(base + 3), &height = ps::operand(base + 2);
    const PSObject &bits = ps::operand(base + 1), &matrix = ps::operand(base);
    if (!ps::is_number(width) || !ps::is_number(height)) return PSErr.typecheck;
    if (mask ? PS_type(bits) != kBooleanType : PS_type(bits) != kIntegerType)
        return PSErr.typecheck;
    if (!IsMatrixOperand(matrix, true)) return PSErr.typecheck;
    // Clamped first because casting a double outside the int32_t range is undefined. Negative
    // sizes pass here and are refused in PS_image.
    image->Width = int32_t(std::clamp(ps::number(base + 3), -2e9, 2e9));
    image->Height = int32_t(std::clamp(ps::number(base + 2), -2e9, 2e9));
    if (mask) {
        image->Polarity = bits.value.boolean;
        image->BitsPerComponent = 1;
    } else {
        image->BitsPerComponent = bits.value.integer;
        if (!ValidDepth(image->BitsPerComponent)) return PSErr.rangecheck;
    }
    PS_arraytomatrix(matrix, &image->ImageMatrix);
    return 0;
}

void InitDesc(ImageDesc *image, int32_t family) {
    *image = ImageDesc{};
    image->ImageType = 1;
    image->InterleaveType = 3;
    ColorSpace_SetDevice(&image->Space, family);
    image->MaskColor = PS_makeobject(kNullType);
}

// Runs a descriptor and closes its sources, also on failure.
PSNameId RunImage(ImageDesc *image, ps::OperatorCall &call) {
    // From here on the descriptor owns opened sources, so PS_image can return early at any point
    // without closing them itself.
    PSNameId error = PS_image(image, call.node);
    Image_CloseSources(image);
    return error;
}

// Validates everything while the operands are still on the stack, then copies the sources, pops,
// and only then prepares and runs.
PSNameId OperandForm(int code, ps::OperatorCall &call) {
    ImageDesc image;
    bool mask = code == kOpImageMask;
    int sources = 1, extra = 0;
    int32_t family = kFamilyDeviceGray;
    const char *label = mask ? "imagemask" : code == kOpImage ? "image" : "colorimage";
    if (code == kOpColorImage) {
        if (PSNameId error = ps::check({kBooleanType, kIntegerType})) return error;
        int32_t n = ps::integer(0);
        if (n != 1 && n != 3 && n != 4) return PSErr.rangecheck;
        family = n == 1 ? kFamilyDeviceGray : n == 3 ? kFamilyDeviceRGB : kFamilyDeviceCMYK;
        // With one component a true flag changes nothing: there is still a single source.
        if (ps::operand(1).value.boolean && n > 1) sources = n;
        extra = 2;
    }
    // For colorimage with three separate sources this is 4 + 3 + 2 = 9 operands, with the matrix
    // at operand 5 and the width at operand 8.
    if (PSNameId error = ps::need(4 + sources + extra)) return error;
    InitDesc(&image, family);
    if (mask) {
        image.ImageMask = 1;
        image.ImageType = 0;
    }
    if (PSNameId error = OperandImage(&image, sources + extra, mask)) return error;
    DefaultDecode(&image);
    PSObject objects[4];
    // The first component's source lies deepest. With three sources and two extra operands,
    // objects 0, 1 and 2 come from operands 4, 3 and 2.
    for (int i = 0; i < sources; ++i)
        objects[i] = ps::operand(extra + sources - 1 - i);
    ps::pop(4 + sources + extra);
    if (PSNameId error = PrepareSources(objects, sources, &image, label)) return error;
    return RunImage(&image, call);
}

PSNameId RequiredInteger(PSDict *dict, const char *key, int32_t *value) {
    const PSObject *v = DictValue(dict, key);
    if (!v || PS_type(*v) != kIntegerType) return PSErr.typecheck;
    *value = v->value.integer;
    return 0;
}

// Unlike Parse_ImageDict, this insists on a Decode entry. The sources are prepared last, so an
// earlier error has nothing to close.
PSNameId MaskDict(PSDict *dict, ImageDesc *image) {
    InitDesc(image, kFamilyDeviceGray);
    image->ImageMask = 1;
    image->ImageType = 0;
    image->BitsPerComponent = 1;
    if (PSNameId error = RequiredInteger(dict, "Width", &image->Width)) return error;
    if (PSNameId error = RequiredInteger(dict, "Height", &image->Height)) return error;
    const PSObject *matrix = DictValue(dict, "ImageMatrix");
    const PSObject *source = DictValue(dict, "DataSource");
    const PSObject *decode = DictValue(dict, "Decode");
    if (!matrix || !IsMatrixOperand(*matrix, true) || !source || !decode ||
        !ps::is_class(*decode, ps::kArrayLike))
        return PSErr.typecheck;
    if (decode->length != 2) return PSErr.rangecheck;
    int values[2];
    for (int i = 0; i < 2; ++i) {
        const PSObject &e = decode->value.array[i];
        if (!ps::is_number(e)) return PSErr.typecheck;
        double v = PS_type(e) == kIntegerType ? e.value.integer : e.value.real;
        // Values of 1 or more count as 1 and fractions are truncated, so 0.5 counts as 0. After
        // this just [0 1] and [1 0] are accepted.
        values[i] = v >= 1 ? 1 : int(std::trunc(v));
    }
    // [1 0] paints the 1 samples. It is recorded as Polarity, and PS_image flips the row bits, so
    // palette entry 0 remains the painting colour in both cases.
    if (values[0] == 1 && values[1] == 0)
        image->Polarity = 1;
    else if (!(values[0] == 0 && values[1] == 1))
        return PSErr.rangecheck;
    PS_arraytomatrix(*matrix, &image->ImageMatrix);
    DefaultDecode(image);
    if (const PSObject *v = DictValue(dict, "Interpolate"); v && PS_type(*v) == kBooleanType)
        image->Interpolate = v->value.boolean;
    return PrepareSources(source, 1, image, "imagemask DataSource");
}

// The dictionary is popped only after it parses, so a parsing error leaves it on the stack. The
// sources are prepared by then and RunImage takes over closing them.
PSNameId DictForm(int code, ps::OperatorCall &call) {
    PSDict *dict = ps::operand(0).value.dict;
    ImageDesc image;
    PSNameId error = code == kOpImageMask ? MaskDict(dict, &image) : Parse_ImageDict(dict, &image);
    if (error) return error;
    ps::pop(1);
    return RunImage(&image, call);
}

} // namespace

// ImageMatrix maps user space to image space, so its inverse followed by the CTM takes image
// corners to device space. With [w 0 0 -h 0 h], corner (0, 0) becomes user point (0, 1). The
// corners come row by row, not around the outline. A false result leaves corners partly or wholly
// unset.
bool Image_DeviceCorners(const ImageDesc &image, float corners[8]) {
    Matrix inverse = image.ImageMatrix;
    if (Matrix_InvertChecked(&inverse)) return false;
    const float xs[4] = {0, float(image.Width), 0, float(image.Width)};
    const float ys[4] = {0, 0, float(image.Height), float(image.Height)};
    for (int i = 0; i < 4; ++i) {
        float x = xs[i], y = ys[i];
        Matrix_Transform(&inverse, &x, &y);
        Matrix_Transform(&GC.CTM, &x, &y);
        if (!std::isfinite(x) || !std::isfinite(y)) return false;
        corners[2 * i] = x, corners[2 * i + 1] = y;
    }
    return true;
}

// Fills the descriptor and, as its last step, prepares the sources. On success the caller must
// close them with Image_CloseSources; on an error none remain open.
PSNameId Parse_ImageDict(PSDict *dict, ImageDesc *image) {
    InitDesc(image, kFamilyDeviceGray);
    if (const PSObject *type = DictValue(dict, "ImageType")) {
        if (PS_type(*type) != kIntegerType) return PSErr.typecheck;
        int32_t t = type->value.integer;
        if (t == 3) {
            const PSObject *interleave = DictValue(dict, "InterleaveType");
            if (!interleave || PS_type(*interleave) != kIntegerType) return PSErr.typecheck;
            if (interleave->value.integer == 1 || interleave->value.integer == 2)
                LogMessage("ERROR: image don't support InterleaveType != 3");
            if (interleave->value.integer != 3) return PSErr.rangecheck;
            const PSObject *data = DictValue(dict, "DataDict");
            if (!data || PS_type(*data) != kDictType) return PSErr.typecheck;
            // The nested call resets the descriptor and fills it from DataDict, so the colour
            // image is what gets painted.
            if (PSNameId error = Parse_ImageDict(data->value.dict, image)) return error;
            if (image->ImageType != 1) {
                // The nested call succeeded and may have opened sources, so they must be closed
                // before its result is refused.
                Image_CloseSources(image);
                return PSErr.rangecheck;
            }
            image->InterleaveType = 3;
            return 0;
        }
        if (t != 1 && t != 4) return PSErr.rangecheck;
        image->ImageType = t;
    }
    if (PSNameId error = RequiredInteger(dict, "Width", &image->Width)) return error;
    if (PSNameId error = RequiredInteger(dict, "Height", &image->Height)) return error;
    if (PSNameId error = RequiredInteger(dict, "BitsPerComponent", &image->BitsPerComponent))
        return error;
    const PSObject *matrix = DictValue(dict, "ImageMatrix");
    if (!matrix || !IsMatrixOperand(*matrix, true)) return PSErr.typecheck;
    PS_arraytomatrix(*matrix, &image->ImageMatrix);
    bool multiple = false;
    if (const PSObject *v = DictValue(dict, "MultipleDataSources")) {
        if (PS_type(*v) != kBooleanType) return PSErr.typecheck;
        multiple = v->value.boolean;
    }
    if (const PSObject *v = DictValue(dict, "ImageMask")) {
        if (PS_type(*v) != kBooleanType) return PSErr.typecheck;
        image->ImageMask = v->value.boolean;
    }
    if (const PSObject *v = DictValue(dict, "Interpolate"); v && PS_type(*v) == kBooleanType)
        image->Interpolate = v->value.boolean;
    if (!image->ImageMask) {
        // The current colour space is copied into the descriptor, so Components below counts its
        // components.
        image->Space = GC.Space;
        if (GC.Space.Family[0] == kFamilyPattern) return PSErr.undefinedresult;
    } else {
        // A mask has one bit a sample, so the BitsPerComponent entry is overridden, though it must
        // still be present as an integer.
        image->BitsPerComponent = 1;
    }
    if (!ValidDepth(image->BitsPerComponent)) return PSErr.rangecheck;
    // Four is the limit of the Sources, Decode and table arrays that are indexed by component.
    int n = Components(*image);
    if (n < 1 || n > 4) return PSErr.rangecheck;
    DefaultDecode(image);
    if (const PSObject *decode = DictValue(dict, "Decode")) {
        if (PS_type(*decode) != kArrayType) return PSErr.typecheck;
        if (decode->length != 2 * n) return PSErr.rangecheck;
        for (int i = 0; i < 2 * n; ++i) {
            const PSObject &e = decode->value.array[i];
            if (!ps::is_number(e)) return PSErr.typecheck;
            image->Decode[i] = PS_type(e) == kIntegerType ? float(e.value.integer) : e.value.real;
        }
    }
    if (image->ImageType == 4) {
        const PSObject *mask = DictValue(dict, "MaskColor");
        if (!mask || !ps::is_class(*mask, ps::kArrayLike)) return PSErr.typecheck;
        if (mask->length != n && mask->length != 2 * n) return PSErr.rangecheck;
        for (int i = 0; i < mask->length; ++i)
            if (PS_type(mask->value.array[i]) != kIntegerType) return PSErr.typecheck;
        image->MaskColor = *mask;
    }
    const PSObject *source = DictValue(dict, "DataSource");
    if (!source) return PSErr.typecheck;
    if (multiple && n > 1) {
        if (!ps::is_class(*source, ps::kArrayLike)) return PSErr.typecheck;
        // Extra array elements are tolerated; the first n are used, in component order.
        if (source->length < n) return PSErr.rangecheck;
        return PrepareSources(source->value.array, n, image, "Image:MultiDataSource");
    }
    return PrepareSources(source, 1, image, "Image:DataSource");
}

void Image_CloseSources(ImageDesc *image) {
    // Clearing Opened makes a second call harmless, which matters because PrepareSources closes on
    // failure and callers may close again.
    for (int i = 0; i < image->SourceCount && i < 4; ++i) {
        if (image->Opened[i]) (void)PS_closefile(image->Sources[i]); // our open slot: can't fail
        image->Opened[i] = 0;
    }
}

namespace {

// The mode offered to the device: the undecoded input of a single DCT or fax source that has
// not been read yet (a copy of a stream already begun would lack its start), the fax
// parameters written to Image_PassThroughParams.
int OfferedMode(const ImageDesc &image) {
    Image_PassThroughParams[0] = 0;
    if (image.SourceCount != 1 || !image.SourceSlot) return kImageModeRows;
    PSPassThroughKind kind = kernel::pass_through_kind(image.SourceSlot);
    PSFaxParams fax;
    // A fax source whose parameters cannot be obtained is still offered as fax, with an empty
    // parameter string.
    if (kind != kPassThroughFax || !kernel::fax_params(image.SourceSlot, &fax)) return kind;
    std::string text;
    auto add = [&text](const char *key, int32_t value) {
        char part[40];
        snprintf(part, sizeof part, "/%s %d", key, int(value));
        text += part;
    };
    if (fax.K != 0) add("K", fax.K);
    if (fax.EncodedByteAlign) text += "/EncodedByteAlign true";
    add("Columns", fax.Columns);
    if (fax.Rows != 0) add("Rows", fax.Rows);
    // Passed-through data skips the bit flip PS_image gives to rows, so for a mask with Polarity
    // set the sense of BlackIs1 is reversed instead: false in the filter is written as true.
    if (image.ImageMask && image.Polarity ? !fax.BlackIs1 : fax.BlackIs1) text += "/BlackIs1 true";
    snprintf(Image_PassThroughParams, sizeof Image_PassThroughParams, "%s", text.c_str());
    return kind;
}

} // namespace

// For one-component images, where the index is the raw sample. One value must match exactly, two
// form an inclusive range. MaskColor is a null object unless the image is of type 4, so other
// images give false.
bool Image_MaskedIndex(const ImageDesc &image, int index) {
    const PSObject &mask = image.MaskColor;
    if (PS_type(mask) != kArrayType && PS_type(mask) != kPackedArrayType) return false;
    if (mask.length == 1) return index == mask.value.array[0].value.integer;
    if (mask.length >= 2)
        return index >= mask.value.array[0].value.integer &&
               index <= mask.value.array[1].value.integer;
    return false;
}

// Changes the descriptor as it goes: depth, flags, row mask and possibly the colour space. The
// caller keeps ownership of the sources and closes them.
PSNameId PS_image(ImageDesc *image, const PSExecNode *) {
    if (!image->ImageMask && image->Space.Family[0] == kFamilyPattern) return PSErr.undefinedresult;
    if (image->ImageMask) image->BitsPerComponent = 1;
    int n = Components(*image);
    int bits = image->BitsPerComponent;
    if (!ValidDepth(bits) || n < 1 || n > 4) return PSErr.rangecheck;
    if (image->Width < 0 || image->Height < 0) return PSErr.rangecheck;
    // An empty image succeeds without reading its sources or calling the device.
    if (image->Width == 0 || image->Height == 0) return 0;
    size_t width = size_t(image->Width), height = size_t(image->Height);
    size_t row_bytes = (width * size_t(bits) * size_t(n) + 7) / 8;
    // the pixels a device keeps: a bit a sample of a mask, up to three bytes for other images
    size_t pixel_bytes = image->ImageMask ? row_bytes : width * size_t(std::max(n, 3));
    // Dividing the limit by the height avoids a product that could overflow. Height is not zero
    // here because of the return above.
    if (row_bytes > kMaxImageBytes / height || pixel_bytes > kMaxImageBytes / height)
        return PSErr.limitcheck;

    uint8_t tables[4][256], row_tables[4][256];
    for (int c = 0; c < n; ++c)
        DecodeTable(image->Decode + 2 * c, bits, tables[c]);
    bool decoded = n > 1 && ColorRowTables(tables, n, bits, row_tables);

    float corners[8];
    bool visible = Image_DeviceCorners(*image, corners) && Visible(corners);
    if (visible && BBoxActive) {
        for (int i = 0; i < 4; ++i)
            BBox_AddPoint(corners[2 * i], corners[2 * i + 1]);
    }

    // One block holds a header followed by the palette. Image_Begin gets the palette and Image_End
    // the start of the block; with more than one component the palette stays zero.
    std::vector<uint8_t> block(kImagePaletteSize, 0);
    uint8_t *palette = block.data() + kImagePaletteHeader;
    if (n == 1) {
        if (image->ImageMask) {
            // Sample 0 paints with the current colour; masks of the opposite polarity are flipped
            // to match before delivery.
            SetEntry(palette, 0, GC.DeviceColor);
            SetEntry(palette, 1, 0);
        } else if (image->Space.Family[0] == kFamilyIndexed) {
            BuildIndexedPalette(palette, image->Space, bits, image->Decode[0], image->Decode[1]);
        } else if (ConvertedSpace(*image)) {
            BuildSpacePalette(palette, *image);
        } else {
            BuildGrayPalette(palette, bits, image->Decode[0], image->Decode[1]);
        }
    }

    // Colour rows of the other spaces reach the device as RGB.
    std::optional<SpaceConverter> converter;
    uint8_t transfer[3][256];
    bool transferred = n > 1 && TransferTables(transfer);
    if (n > 1 && ConvertedSpace(*image)) {
        converter.emplace(*image);
        // Must follow the construction of the converter, which needs the original space. The local
        // n still holds the source's component count, which the row code depends on.
        ColorSpace_SetDevice(&image->Space, kFamilyDeviceRGB);
    }

    DeviceDriver *device = GC.Dev;
    // Cleared before Image_Begin, which receives the descriptor and can set the flags that the row
    // loop tests.
    image->ImageFlags = 0;
    int mode = OfferedMode(*image);
    // The device's answer replaces the offered mode, and rows are delivered only if it is the row
    // mode.
    if (visible && device && device->Image_Begin)
        mode = device->Image_Begin(image, mode, &Image_PassThrough, palette);
    else
        mode = kImageModeRows;
    bool deliver = visible && device && mode == kImageModeRows;

    bool planar = image->SourceCount > 1;
    bool unpack = n > 1 && (planar || bits < 8);
    // The row is converted in place, so the buffer takes the largest of its forms. For 10 pixels
    // of two components at 4 bits that means 10 bytes packed, 20 unpacked and 30 as RGB.
    size_t buffer_bytes =
        std::max({row_bytes, unpack ? width * size_t(n) : 0, converter ? width * 3 : 0}) + 4;
    std::vector<uint8_t> row(buffer_bytes), plane(planar ? (width * size_t(bits) + 7) / 8 : 0);
    std::vector<uint8_t> packed(unpack && !planar ? row_bytes : 0);
    std::vector<uint8_t> row_mask(image->ImageType == 4 && n > 1 ? width : 0);
    bool reported = false;
    // Rows are read even when nothing is delivered, so an image that is clipped away still
    // consumes its data. Otherwise inline samples would be left in the stream for the interpreter
    // to read as program text.
    for (int32_t y = 0; y < image->Height; ++y) {
        if (planar) {
            if (!ReadPlanarRow(*image, plane, row.data(), y)) break;
        } else {
            ReadSingleRow(*image, row.data(), row_bytes, y, &reported);
        }
        if (!deliver) continue;
        size_t bytes = row_bytes;
        // Done on the packed bits, before any unpacking, so row_bytes covers the row including its
        // padding bits.
        if (image->Polarity) Invert(row.data(), row_bytes);
        if (n > 1) {
            // Colour rows reach devices at 8 bits a sample, whatever the source depth.
            if (unpack && !planar) {
                // Unpacking makes the row longer, so doing it in place would overwrite packed
                // bytes not yet read.
                std::copy(row.begin(), row.begin() + ptrdiff_t(row_bytes), packed.begin());
                UnpackRow(packed.data(), width * size_t(n), bits, n, nullptr, row.data());
            }
            bytes = width * size_t(n);
            if (!row_mask.empty()) {
                MaskRow(*image, n, row.data(), row_mask.data());
                image->RowMask = row_mask.data();
            }
            if (converter)
                bytes = converter->Row(*image, row.data());
            else if (image->ImageFlags)
                bytes = ConvertColorRow(*image, row.data(), decoded ? row_tables : nullptr);
            // A row still in CMYK is four bytes a pixel and goes out without transfer.
            if (transferred && bytes == width * 3) {
                int first = image->ImageFlags & 4 ? 2 : 0; // the table of the first byte
                for (size_t i = 0; i < bytes; i += 3) {
                    row[i] = transfer[first][row[i]];
                    row[i + 1] = transfer[1][row[i + 1]];
                    row[i + 2] = transfer[2 - first][row[i + 2]];
                }
            }
        }
        if (device->Image_Data) device->Image_Data(image, row.data(), int(bytes));
    }
    // row_mask is local to this function, so the pointer must not outlive the call.
    image->RowMask = nullptr;
    Image_PassThrough = nullptr;
    Image_PassThroughParams[0] = 0;
    if (visible && device && device->Image_End)
        device->Image_End(image, block.data(), converter ? 3 : n, 0, 0);
    return 0;
}

PSNameId Image_Operate(int code, ps::OperatorCall &call) {
    if (PSNameId error = ps::need(1)) return error;
    if (code != kOpColorImage && PS_type(ps::operand(0)) == kDictType) return DictForm(code, call);
    return OperandForm(code, call);
}
