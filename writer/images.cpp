// Sampled images in PDF and PostScript: inline images (small image masks, and every image in
// PostScript), image XObjects with the engine's undecoded DCT and fax data passed through,
// indexed palettes shared by all images of a document, colour-key masks.
#include "writer/writer_internal.h"

#include <algorithm>
#include <cstring>

namespace {

// PDF writes an image of one bit a sample inline up to this size of samples.
constexpr size_t kMaxInlineBytes = 4096;
constexpr float kUnit = 0.072f; // points per device unit

// One record serves one image at a time: the begin call fills it, rows or flushes add to it, and
// the end call writes it out and resets it.
PdfImageState &State() {
    return PdfWriter.image;
}

int32_t Out() {
    return PdfWriter.stream;
}

void Puts(const char *text) {
    PDFWrite_Puts(Out(), text);
}

void Append(std::string *to, const char *key, long value) {
    *to += key;
    *to += std::to_string(value);
}

// a then b.
Matrix Then(const Matrix &a, const Matrix &b) {
    // Matrix_Concat puts its second matrix in front of the first, so r starts as b to let a act
    // first.
    Matrix r = b;
    Matrix_Concat(&r, &a);
    return r;
}

// A memory stream: the engine copies an image's compressed data into it.
int MemoryFlush(PSFileSlot *slot) {
    // Moves the buffered bytes into the image's data, then gives the slot its whole buffer back
    // for the next writes.
    int32_t n = int32_t(slot->cur - slot->buffer);
    if (n > 0) State().data.append((const char *)slot->buffer, size_t(n));
    slot->count += kPSFileBufferSize;
    slot->cur = slot->buffer;
    slot->end = slot->buffer + kPSFileBufferSize;
    return n;
}

// Returns the slot's index, or -1 when none is free. MemoryFlush is the one callback set, so what
// is written to the slot ends up in State().data.
int32_t OpenMemory() {
    int32_t index = PS_newfileslot("PDFWrite:Image");
    if (index < 0) return -1;
    PSFileSlot &slot = PSFileSlots[index];
    slot.saveLevel = 0;
    slot.flags = kSlotNoRead;
    slot.callbacks = {nullptr, MemoryFlush, nullptr, nullptr};
    return index;
}

bool DefaultDecode(const float *decode, int n) {
    for (int i = 0; i < n; ++i)
        if (decode[2 * i] != 0 || decode[2 * i + 1] != 1) return false;
    return true;
}

// The MaskColor values as /Mask entries: single values become ranges; values are scaled as the
// samples are (colour rows reach the writer at 8 bits a sample).
std::vector<int32_t> MaskRanges(const ImageDesc &image, int n, int bits, int rowBits) {
    std::vector<int32_t> ranges;
    const PSObject &colors = image.MaskColor;
    if (!ps::is_class(colors, ps::kArrayLike)) return ranges;
    // 2 * n values are pairs of minimum and maximum, n values are single colours. With any other
    // count there is no mask.
    bool pairs = colors.length == 2 * n;
    if (colors.length != n && !pairs) return ranges;
    int32_t from = (1 << bits) - 1, to = (1 << rowBits) - 1;
    for (int32_t i = 0; i < colors.length; ++i) {
        const PSObject &o = colors.value.array[i];
        // One value that isn't an integer drops the whole mask, also the ranges already gathered.
        if (PS_type(o) != kIntegerType) return {};
        // Clamping comes first, so scaled values stay within the row's range. A 4-bit value of 5
        // in 8-bit rows becomes 5 * 255 / 15 = 85, and as a single value gives the range 85 85.
        int32_t v = std::clamp<int32_t>(o.value.integer, 0, from) * to / from;
        ranges.push_back(v);
        if (!pairs) ranges.push_back(v);
    }
    return ranges;
}

} // namespace

Matrix PDFWrite_PageMatrix(const Matrix &ctm) {
    // 1000 device units are 72 points. Device y = 0 falls on the page's top edge: on a page 792
    // points high, y = -1000 lands at 720.
    return Then(ctm, Matrix{kUnit, 0, 0, kUnit, 0, PDFWrite_PageHeight()});
}

int32_t PDFWrite_RegisterPalette(int32_t count, const unsigned char *entries, bool cmyk) {
    std::string bytes;
    for (int32_t i = 0; i < count; ++i) {
        // Entries take four bytes each, blue first; the fourth is not read.
        int rgb[3] = {entries[4 * i + 2], entries[4 * i + 1], entries[4 * i]};
        if (PdfParams.negative)
            for (int &v : rgb)
                v = 255 - v;
        if (cmyk) {
            // Black is the part common to the three inks. RGB 200 100 50 gives k = 55 and the
            // bytes 0 100 150 55. A negative is inverted before this step, so its black comes from
            // the inverted colour.
            int k = std::min({255 - rgb[0], 255 - rgb[1], 255 - rgb[2]});
            for (int v : rgb)
                bytes += char(255 - v - k);
            bytes += char(k);
        } else {
            for (int v : rgb)
                bytes += char(v);
        }
    }
    // Equal bytes share one object. This holds even between RGB and CMYK, because the colour space
    // is named in the image and not in the palette.
    for (const PdfStreamObject &palette : PdfWriter.palettes)
        if (palette.bytes == bytes) return palette.object;
    PdfStreamObject palette{PDFWrite_NewObject(), bytes};
    PDFWrite_StreamObject(palette.object, palette.bytes, "");
    PdfWriter.palettes.push_back(palette);
    return palette.object;
}

// Lists the image once for the page's resources, however often it is used there.
void PDFWrite_UseImage(int32_t object, int32_t number) {
    for (const PdfImageRecord &image : PdfWriter.pageImages)
        if (image.number == number) return;
    PdfWriter.pageImages.push_back({object, number});
}

// Writes one entry for each listed image, such as /Im3 12 0 R, and no dictionary at all for a page
// without images.
void PDFWrite_ImageResources(int32_t slot) {
    if (PdfWriter.pageImages.empty()) return;
    PDFWrite_Puts(slot, "/XObject <<\n");
    for (const PdfImageRecord &image : PdfWriter.pageImages) {
        PDFWrite_Puts(slot, "/Im");
        PDFWrite_Long(slot, image.number);
        PDFWrite_Puts(slot, " ");
        PDFWrite_Long(slot, image.object);
        PDFWrite_Puts(slot, " 0 R\n");
    }
    PDFWrite_Puts(slot, ">>\n");
}

namespace {

// Image_Begin of PDF and PostScript: the placement into the content, an inline image's
// header, or an XObject's entries; the mode taken.
int ImageBegin(ImageDesc *image, int mode, PSFileSlot **passThrough, const unsigned char *palette) {
    // A fresh record is inactive, so after an early return the calls for rows and the end do
    // nothing. The tests below take rows mode as 0, so a return of 0 alone doesn't tell a failure
    // from an image sent by rows.
    PdfImageState &state = State();
    state = PdfImageState();
    Matrix inverse = image->ImageMatrix;
    if (Matrix_InvertChecked(&inverse)) return 0;
    int w = image->Width, h = image->Height;
    // PDF draws an image in the unit square with its first row at the top. The first matrix takes
    // (0, 1) to sample (0, 0) and (1, 0) to (w, h); the inverted ImageMatrix leads on to user
    // space, and the CTM and page matrix to points.
    Matrix placement = Then(Then(Matrix{float(w), 0, 0, float(-h), 0, float(h)}, inverse),
                            PDFWrite_PageMatrix(GC.CTM));
    if (!Matrix_IsFinite(placement)) return 0;

    bool mask = image->ImageMask != 0;
    int n = mask ? 1 : image->Space.Components[0];
    if (n != 1 && n != 3 && n != 4) return 0;
    bool ps = PdfWriter.mode == kModePS;
    // PostScript output takes rows whatever mode the engine offers.
    int taken = ps ? kImageModeRows : mode;
    // Compressed data stand for the samples only where a reader decodes them to the same ones.
    if (taken == kImageModeDCT && (mask || image->BitsPerComponent != 8)) taken = kImageModeRows;
    if (taken == kImageModeFax && (n != 1 || image->BitsPerComponent != 1)) taken = kImageModeRows;
    bool colorKey = image->ImageType == 4 && !mask;
    // Colour rows come at 8 bits a sample, decoded unless a colour key compares the samples.
    int bits = mask ? 1 : taken || n == 1 ? image->BitsPerComponent : 8;
    float decode[8];
    // Rows the engine has already decoded need the plain Decode of 0 1 for each component;
    // applying the image's own again would change the colours. ImageFlags tells the engine which
    // kind is wanted.
    bool decoded = !taken && n > 1 && !colorKey;
    for (int i = 0; i < 2 * n; ++i)
        decode[i] = decoded ? float(i & 1) : image->Decode[i];
    image->ImageFlags = decoded ? 1 : 0;
    // Rows are padded to whole bytes: 10 samples of one bit take 2 bytes, 10 RGB samples of 8 bits
    // take 30.
    size_t rowBytes = (size_t(w) * size_t(bits) * size_t(n) + 7) / 8;
    // A bitmap 256 samples wide has 32 bytes a row, so 128 rows make 4096 and still go inline,
    // while 129 rows become an XObject.
    bool inlined = ps || (!taken && n == 1 && bits == 1 && !colorKey &&
                          rowBytes * size_t(h) <= kMaxInlineBytes);

    // Text has to be ended before q and cm, which may not stand inside a text object. Clip and
    // colour are brought up to date before q, so that the closing Q doesn't take them back.
    PDFWrite_CloseRun();
    PDFWrite_UpdateClip();
    PDFWrite_EndText();
    // A mask is painted in the current colour; other images bring their own.
    if (mask) PDFWrite_ColorOps(2);
    Puts("q\n");
    for (float v : {placement.a, placement.b, placement.c, placement.d, placement.tx, placement.ty})
        PDFWrite_RealBlank(Out(), v);
    Puts("cm\n");

    // An Indexed space with HiVal 9 at 4 bits needs 10 entries, not 16; one with HiVal 255 is held
    // to the 16 that a sample can reach.
    int32_t colors = mask ? 0
                     : n == 1 && image->Space.Family[0] == kFamilyIndexed
                         ? std::min(image->Space.HiVal + 1, 1 << bits)
                         : 1 << bits;
    if (n == 1 && !mask && !DefaultDecode(image->Decode, 1) &&
        image->Space.Family[0] == kFamilyIndexed)
        colors = 1 << bits; // the palette is indexed by sample value through Decode
    std::vector<int32_t> ranges =
        colorKey ? MaskRanges(*image, n, image->BitsPerComponent, bits) : std::vector<int32_t>();
    bool swap = PdfParams.negative != 0;
    auto decodeText = [&](int pairs) {
        std::string text = "[";
        for (int i = 0; i < 2 * pairs; ++i) {
            if (i) text += " ";
            // For a negative the two ends of a pair change places, i ^ 1 being the other one. Only
            // the first three pairs do so: four pairs of 0 1 become 1 0 1 0 1 0 0 1.
            text += PDFWrite_RealText(decode[swap && i < 2 * std::min(pairs, 3) ? i ^ 1 : i]);
        }
        return text + "]";
    };

    state.active = true;
    state.inlined = inlined;
    state.taken = taken;
    state.rowBytes = rowBytes;
    state.height = h;
    if (inlined) {
        std::string header = "BI\n/W " + std::to_string(w) + "\n/H " + std::to_string(h) +
                             "\n/BPC " + std::to_string(bits) + "\n/F [/AHx]";
        if (mask) {
            header += "\n/IM true";
        } else if (n == 1) {
            // The palette is written into the header as hex RGB, with the highest index, one less
            // than the count, before it.
            header += "\n/CS [/I /RGB " + std::to_string(colors - 1) + " <";
            char digits[8];
            for (int32_t i = 0; i < colors; ++i) {
                for (int c : {2, 1, 0}) {
                    int v = palette[4 * i + c];
                    snprintf(digits, sizeof digits, "%02X", swap ? 255 - v : v);
                    header += digits;
                }
            }
            header += ">]";
        } else {
            header += n == 3 ? "\n/CS /RGB" : "\n/CS /CMYK";
            if (swap || !DefaultDecode(decode, n)) header += "\n/D " + decodeText(n);
        }
        if (!ranges.empty()) { // PostScript: the prolog makes it an ImageType 4 image
            header += "\n/Mask [";
            for (size_t i = 0; i < ranges.size(); ++i)
                header += (i ? " " : "") + std::to_string(ranges[i]);
            header += "]";
        }
        header += "\nID\n";
        Puts(header.c_str());
        return taken;
    }

    // A new number for each image, so PDFWrite_UseImage is sure to add it as the last entry of the
    // page's list.
    state.number = ++PdfWriter.nextImage;
    state.object = PDFWrite_NewObject();
    PDFWrite_UseImage(state.object, state.number);
    std::string &keys = state.keys;
    keys = "\n/Type /XObject\n/Subtype /Image";
    Append(&keys, "\n/Name /Im", state.number);
    Append(&keys, "\n/Width ", w);
    Append(&keys, "\n/Height ", h);
    Append(&keys, "\n/BitsPerComponent ", bits);
    if (!ranges.empty()) {
        keys += "\n/Mask [";
        for (size_t i = 0; i < ranges.size(); ++i)
            keys += (i ? " " : "") + std::to_string(ranges[i]);
        keys += "]";
    }
    if (taken == kImageModeFax) {
        keys += "\n/Filter /CCITTFaxDecode";
        // The parameters are left out when the engine gave none, and the filter's defaults apply.
        if (Image_PassThroughParams[0])
            keys += std::string("\n/DecodeParms <<") + Image_PassThroughParams + ">>";
    } else if (taken == kImageModeDCT) {
        keys += "\n/Filter /DCTDecode";
    } else if (PdfParams.compression > 0) {
        keys += kFlateKeys;
    }
    if (mask) {
        keys += "\n/ImageMask true";
    } else if (n == 1) {
        bool cmyk = PdfParams.cmyk != 0;
        // Decode and the base colour space are already worked into the palette, so samples index
        // it directly and no Decode entry is written.
        int32_t object = PDFWrite_RegisterPalette(colors, palette, cmyk);
        keys +=
            cmyk ? "\n/ColorSpace [/Indexed /DeviceCMYK " : "\n/ColorSpace [/Indexed /DeviceRGB ";
        Append(&keys, "", colors - 1);
        Append(&keys, " ", object);
        keys += " 0 R]";
    } else if (n == 3) {
        keys += "\n/ColorSpace /DeviceRGB\n/Decode " + decodeText(3);
    } else {
        keys += "\n/ColorSpace /DeviceCMYK";
        if (swap || !DefaultDecode(decode, 4)) keys += "\n/Decode " + decodeText(4);
    }
    // Compressed data doesn't come through the row calls: the engine writes it to this slot,
    // handed back through passThrough.
    if (taken) {
        state.passThrough = OpenMemory();
        if (state.passThrough < 0) {
            LogMessage("PDFWrite ERROR: ", "No file slot for the image's data");
            state.active = false;
            // Undoes the steps taken so far: the entry just added leaves the page's resources, and
            // Q closes the q already in the content.
            PdfWriter.pageImages.pop_back();
            Puts("Q\n");
            return 0;
        }
        *passThrough = &PSFileSlots[state.passThrough];
    }
    return taken;
}

void ImageRow(const unsigned char *row, size_t bytes) {
    PdfImageState &state = State();
    // Surplus rows are dropped, long rows cut and short ones filled with zeros, so the data has
    // exactly rowBytes * height bytes, as the header promises.
    if (state.rows >= state.height) return;
    ++state.rows;
    bytes = std::min(bytes, state.rowBytes);
    if (state.inlined) {
        PS_writehex(Out(), row, bytes);
        for (size_t i = bytes; i < state.rowBytes; ++i)
            PDFWrite_Puts(Out(), "00");
        Puts("\n");
    } else {
        state.data.append((const char *)row, bytes);
        state.data.append(state.rowBytes - bytes, '\0');
    }
}

void ImageEnd() {
    PdfImageState &state = State();
    // Only rows can be filled up; compressed data is kept as it came.
    if (!state.taken) {
        // rows the engine did not deliver are written as zeros
        std::vector<unsigned char> zeros(state.rowBytes);
        while (state.rows < state.height)
            ImageRow(zeros.data(), zeros.size());
    }
    if (state.inlined) {
        // The > ends the hex data, and Q matches the q written before the placement.
        Puts("> EI Q\n");
        state = PdfImageState();
        return;
    }
    // Closed before the data is taken, since bytes still in the slot's buffer reach state.data
    // through MemoryFlush.
    if (state.passThrough >= 0) (void)PS_closefile(state.passThrough); // our open slot: can't fail
    // Data passed through already has its own filter and must not be deflated as well; the Filter
    // entry in the keys was chosen by the same test.
    std::string data = !state.taken && PdfParams.compression > 0 ? PDFWrite_Deflate(state.data)
                                                                 : std::move(state.data);
    PDFWrite_StreamObject(state.object, data, state.keys);
    // The content only names the image, under the placement matrix set at the start; its data
    // stands in the object.
    Puts("/Im");
    PDFWrite_Long(Out(), state.number);
    Puts(" Do\nQ\n");
    state = PdfImageState();
}

} // namespace

int PDFWrite_Image_Begin(ImageDesc *image, int mode, PSFileSlot **passThrough,
                         unsigned char *palette) {
    // Reset before any test, so a refused image can't go on with the record of the one before.
    State() = PdfImageState();
    if (!PDFWrite_DocumentOpen()) return 0;
    if (PdfWriter.mode == kModeSVG) return SVGWrite_ImageBegin(image);
    return ImageBegin(image, mode, passThrough, palette);
}

int PDFWrite_Image_Data(ImageDesc *image, const unsigned char *row, int bytes) {
    if (PDFWrite_DocumentOpen() && PdfWriter.mode == kModeSVG)
        return SVGWrite_ImageData(image, row, bytes);
    if (!PDFWrite_DocumentOpen() || !State().active) return 0;
    // In the compressed modes a row is accepted but not stored, because the data arrives through
    // the slot.
    if (State().taken == kImageModeRows && bytes > 0) ImageRow(row, size_t(bytes));
    return 1;
}

int PDFWrite_Image_End(ImageDesc *image, unsigned char *block, int, int, int) {
    if (PDFWrite_DocumentOpen() && PdfWriter.mode == kModeSVG)
        return SVGWrite_ImageEnd(image, block);
    // With no active image there is nothing to finish, and this still counts as success.
    if (!PDFWrite_DocumentOpen() || !State().active) return 1;
    ImageEnd();
    return 1;
}
