// SVG images: the decoded rows collected into a device-independent bitmap, written as a PNG
// side file beside the page (an identical earlier one reused) and placed by an image element.
// Image masks of glyph size (PK glyphs) become paths in the page's definitions instead, each
// set of bits once, placed in the current colour by use elements.
#include "writer/writer_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr float kUnit = 0.072f;
// Image masks of at most this many samples are drawn as paths.
constexpr int64_t kMaxMaskPathSamples = int64_t(1) << 18;

// The image between Image_Begin and Image_End.
struct SvgImage {
    unsigned char *rows = nullptr; // the bitmap, first row first; null when it could not be made
    size_t rowSize = 0;
    int32_t nextRow = 0;
    int components = 1;
};
SvgImage Image;

// a first, then b.
Matrix Then(const Matrix &a, const Matrix &b) {
    Matrix m = b;
    Matrix_Concat(&m, &a);
    return m;
}

int Components(const ImageDesc &image) {
    return image.ImageMask ? 1 : image.Space.Components[0];
}

bool SameBytes(const std::string &a, const std::string &b) {
    FILE *x = fopen(a.c_str(), "rb"), *y = fopen(b.c_str(), "rb");
    bool same = x && y;
    char p[4096], q[4096];
    while (same) {
        size_t n = fread(p, 1, sizeof p, x), m = fread(q, 1, sizeof q, y);
        same = n == m && memcmp(p, q, n) == 0;
        if (n == 0) break;
    }
    if (x) fclose(x);
    if (y) fclose(y);
    return same;
}

// An earlier side file of the same bytes stands for the new one, which goes; the number of the
// file the image element names.
int32_t Deduplicate(int32_t number) {
    std::string name = SVGWrite_SideFileName(number), path = PDFWrite_StagedName(name);
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        LogMessage("SVGWrite-image Warning: Can't get size of file: ", path.c_str());
        return number;
    }
    for (int32_t k = number - 1; k >= 1; --k) {
        std::string earlier = PDFWrite_StagedName(SVGWrite_SideFileName(k));
        struct stat other;
        if (stat(earlier.c_str(), &other) != 0 || other.st_size != info.st_size ||
            !SameBytes(path, earlier))
            continue;
        PDFWrite_DropStaged(name);
        --PdfWriter.nextImage;
        return k;
    }
    return number;
}

// The transparent colour of a colour-key image: single values or ranges, 8 bits a sample for
// colour rows; red in the lowest byte.
void MaskRange(const ImageDesc &image, int n, uint32_t *low, uint32_t *high) {
    *low = *high = 0;
    const PSObject &colors = image.MaskColor;
    if (!PS_isarray(colors) || (colors.length != n && colors.length != 2 * n)) return;
    bool pairs = colors.length == 2 * n;
    int32_t most = (1 << image.BitsPerComponent) - 1;
    for (int c = 0; c < n; ++c) {
        uint32_t values[2];
        for (int k = 0; k < 2; ++k) {
            const PSObject &o = colors.value.array[pairs ? 2 * c + k : c];
            int32_t v = PS_type(o) == kIntegerType ? o.value.integer : 0;
            v = v < 0 ? 0 : v > most ? most : v;
            values[k] = uint32_t(n == 1 ? v : v * 255 / (most > 0 ? most : 1));
        }
        *low |= values[0] << (8 * c);
        *high |= values[1] << (8 * c);
    }
}

// The bits of a mask's rows, the samples past the width cleared, with its size in front.
std::string MaskKey(const ImageDesc &image, const unsigned char *rows, size_t rowSize) {
    size_t bytes = (size_t(image.Width) + 7) / 8;
    std::string key = std::to_string(image.Width) + "x" + std::to_string(image.Height) + ":";
    unsigned char last = uint8_t(0xFF << ((8 - image.Width % 8) % 8));
    for (int32_t y = 0; y < image.Height; ++y) {
        const unsigned char *row = rows + size_t(y) * rowSize;
        key.append(reinterpret_cast<const char *>(row), bytes - 1);
        key.push_back(char(row[bytes - 1] | ~last)); // 1: not painted
    }
    return key;
}

// The painted samples (0 bits) of a mask as rectangles in image space, rows of equal runs
// joined.
void WriteMaskPath(int32_t out, const ImageDesc &image, const unsigned char *rows, size_t rowSize) {
    struct Run {
        int32_t x0, x1, top;
    };
    auto rectangle = [out](const Run &run, int32_t bottom) {
        PDFWrite_Puts(out, "M");
        PDFWrite_RealBlank(out, float(run.x0));
        PDFWrite_Real(out, float(run.top));
        PDFWrite_Puts(out, "H");
        PDFWrite_Real(out, float(run.x1));
        PDFWrite_Puts(out, "V");
        PDFWrite_Real(out, float(bottom));
        PDFWrite_Puts(out, "H");
        PDFWrite_Real(out, float(run.x0));
        PDFWrite_Puts(out, "z");
    };
    std::vector<Run> open, next;
    for (int32_t y = 0; y <= image.Height; ++y) {
        next.clear();
        const unsigned char *row = rows + size_t(y) * rowSize;
        for (int32_t x = 0; y < image.Height && x < image.Width;) {
            auto painted = [row](int32_t i) { return !(row[i >> 3] & (0x80 >> (i & 7))); };
            if (!painted(x)) {
                ++x;
                continue;
            }
            int32_t x0 = x;
            while (x < image.Width && painted(x))
                ++x;
            next.push_back({x0, x, y});
        }
        size_t k = 0;
        for (const Run &run : open) {
            while (k < next.size() && next[k].x0 < run.x0)
                ++k;
            if (k < next.size() && next[k].x0 == run.x0 && next[k].x1 == run.x1)
                next[k].top = run.top;
            else
                rectangle(run, y);
        }
        open.swap(next);
    }
}

// A mask as a use of its path, the path written into the definitions at its first use.
void WriteMaskUse(const ImageDesc &image, const Matrix &m) {
    std::string key = MaskKey(image, Image.rows, Image.rowSize);
    auto &paths = PdfWriter.svg.maskPaths;
    auto [entry, added] = paths.emplace(std::move(key), int32_t(paths.size() + 1));
    std::string id = "Bits" + std::to_string(entry->second);
    if (added) {
        int32_t defs = SVGWrite_Defs();
        PDFWrite_Puts(defs, "  <path id=\"");
        PDFWrite_Puts(defs, id.c_str());
        PDFWrite_Puts(defs, "\" d=\"");
        WriteMaskPath(defs, image, Image.rows, Image.rowSize);
        PDFWrite_Puts(defs, "\"/>\n");
    }
    int32_t out = PdfWriter.stream;
    PDFWrite_Puts(out, "<use xlink:href=\"#");
    PDFWrite_Puts(out, id.c_str());
    PDFWrite_Puts(out, "\" fill=\"");
    SVGWrite_Color(out);
    PDFWrite_Puts(out, "\" transform=\"");
    SVGWrite_Matrix(out, m);
    PDFWrite_Puts(out, "\"/>\n");
}

} // namespace

int SVGWrite_ImageBegin(ImageDesc *image) {
    free(Image.rows);
    Image = SvgImage();
    int n = Components(*image);
    Image.components = n;
    int32_t width = image->Width;
    if (n == 1) {
        size_t bits =
            size_t(width) * size_t(image->BitsPerComponent == 2 ? 4 : image->BitsPerComponent);
        Image.rowSize = ((bits + 7) / 8 + 3) / 4 * 4;
    } else {
        Image.rowSize = (3 * size_t(width) + 3) / 4 * 4;
    }
    size_t bytes = Image.rowSize * size_t(image->Height);
    if (width > 0 && image->Height > 0 && bytes <= kMaxImageBytes)
        Image.rows = static_cast<unsigned char *>(calloc(bytes, 1));
    if (!Image.rows) LogMessage("ERROR: Not enought memory for processing Image ...");
    image->ImageFlags = 3;
    return 0;
}

int SVGWrite_ImageData(const ImageDesc *image, const unsigned char *row, int length) {
    if (!Image.rows) return 0;
    if (Image.nextRow >= image->Height || length <= 0) return 1;
    unsigned char *out = Image.rows + size_t(Image.nextRow++) * Image.rowSize;
    size_t n = size_t(length);
    if (Image.components == 1 && image->BitsPerComponent == 2) {
        for (size_t i = 0; i < n && 2 * i + 1 < Image.rowSize; ++i) {
            unsigned char b = row[i];
            out[2 * i] = uint8_t((b >> 6 & 3) << 4 | (b >> 4 & 3));
            out[2 * i + 1] = uint8_t((b >> 2 & 3) << 4 | (b & 3));
        }
    } else if (Image.components > 1) {
        for (size_t i = 0; i + 2 < n && i + 2 < Image.rowSize; i += 3) {
            out[i] = row[i + 2], out[i + 1] = row[i + 1], out[i + 2] = row[i];
        }
    } else {
        memcpy(out, row, n < Image.rowSize ? n : Image.rowSize);
    }
    return 1;
}

int SVGWrite_ImageEnd(const ImageDesc *image, unsigned char *block) {
    if (!Image.rows) {
        LogMessage("SVGWrite-image ERROR: The image has no bitmap; it is left out");
        return 1;
    }
    PDFWrite_EndText();
    PDFWrite_UpdateClip();
    SVGWrite_OpenPendingLink();
    // The pixels are image space: the first row is the image's first.
    Matrix inverse = image->ImageMatrix;
    Matrix_Invert(&inverse);
    Matrix m = Then(Then(inverse, Then(GC.CTM, Matrix{kUnit, 0, 0, kUnit, 0, 0})),
                    Matrix{1, 0, 0, -1, 0, 0});
    if (image->ImageMask && int64_t(image->Width) * image->Height <= kMaxMaskPathSamples) {
        WriteMaskUse(*image, m);
        free(Image.rows);
        Image = SvgImage();
        return 1;
    }
    auto *bitmap = reinterpret_cast<gdi::BitmapInfo *>(block);
    gdi::BitmapInfoHeader &h = bitmap->bmiHeader;
    bool gray = Image.components == 1;
    int bits = gray ? (image->BitsPerComponent == 2 ? 4 : image->BitsPerComponent) : 24;
    h = gdi::BitmapInfoHeader();
    h.biWidth = image->Width;
    h.biHeight = -image->Height; // top-down: the side file shows the rows as the image has them
    h.biBitCount = uint16_t(bits);
    h.biSizeImage = uint32_t(Image.rowSize * size_t(image->Height));
    h.biXPelsPerMeter = h.biYPelsPerMeter = 300;
    h.biClrUsed = gray ? 1u << image->BitsPerComponent : 0;
    int32_t number = ++PdfWriter.nextImage;
    std::string path = PDFWrite_StageFile(SVGWrite_SideFileName(number));
    int result;
    if (image->ImageMask) {
        gdi::RGBQuad saved = bitmap->bmiColors[1];
        PackedColor background = GC.Background;
        bitmap->bmiColors[1] = {uint8_t(PackedColor_Blue(background)),
                                uint8_t(PackedColor_Green(background)),
                                uint8_t(PackedColor_Red(background)), 0};
        result = PNG_WriteDIBMasked(bitmap, Image.rows, 1, 1, path.c_str());
        bitmap->bmiColors[1] = saved;
    } else if (image->ImageType == 4) {
        uint32_t low, high;
        MaskRange(*image, Image.components, &low, &high);
        result = PNG_WriteDIBMasked(bitmap, Image.rows, low, high, path.c_str());
    } else {
        result = PNG_WriteDIB(bitmap, Image.rows, path.c_str());
    }
    free(Image.rows);
    Image = SvgImage();
    if (result) {
        char code[16];
        snprintf(code, sizeof code, "%d", result);
        LogMessage("PNGIO ERROR: ", code);
    }
    SVGWrite_PlaceImage(Deduplicate(number), m, image->Width, image->Height, image->Interpolate);
    return 1;
}

void SVGWrite_PlaceImage(int32_t number, const Matrix &m, int32_t width, int32_t height,
                         bool interpolate) {
    int32_t out = PdfWriter.stream;
    std::string name = SVGWrite_SideFileName(number);
    name.erase(0, name.find_last_of("/\\") + 1);
    PDFWrite_Puts(out, "<image xlink:href=\"");
    PDFWrite_Puts(out, SVGWrite_EscapedText(name).c_str());
    PDFWrite_Puts(out, "\" transform=\"");
    SVGWrite_Matrix(out, m);
    PDFWrite_Puts(out, "\" width=\"");
    PDFWrite_Long(out, width);
    PDFWrite_Puts(out, "\" height=\"");
    PDFWrite_Long(out, height);
    // Samples are sharp cells unless the image asks to be interpolated.
    PDFWrite_Puts(out, interpolate ? "\"/>\n" : "\" image-rendering=\"optimizeSpeed\"/>\n");
}

int32_t SVGWrite_PictureFile(const char *path) {
    int32_t number = ++PdfWriter.nextImage;
    std::string copy = PDFWrite_StageFile(SVGWrite_SideFileName(number));
    FILE *from = fopen(path, "rb"), *to = copy.empty() ? nullptr : fopen(copy.c_str(), "wb");
    bool copied = from && to;
    char chunk[16384];
    for (size_t n; copied && (n = fread(chunk, 1, sizeof chunk, from)) > 0;)
        copied = fwrite(chunk, 1, n, to) == n;
    copied = copied && !ferror(from);
    if (from) fclose(from);
    if (to && fclose(to) != 0) copied = false;
    if (!copied) {
        LogMessage("SVGWrite-image ERROR: The picture can't be copied beside the page: ", path);
        PDFWrite_DropStaged(SVGWrite_SideFileName(number));
        --PdfWriter.nextImage;
        return 0;
    }
    return Deduplicate(number);
}
