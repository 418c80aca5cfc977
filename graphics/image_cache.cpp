// .exec2cache and .exec4cache: the pixels a procedure draws into the page view's cached page,
// put back with one copy the next time the same picture is drawn, as long as its source file
// has not changed. .exec2cache keeps them in numbered files of the shared index
// (image_cache_index.cpp), found by source, key and corners; .exec4cache under a name, in
// memory (a name beginning with '*') or in a BMP file of that name. The file variant of
// .exec4cache writes where PostScript says, so document code may not use it.
#include "graphics/image_cache.h"
#include "graphics/graphics_internal.h"
#include "graphics/gstate.h"
#include "graphics/hooks.h"
#include "graphics/psgraph_codes.h"
#include "graphics/psgraph_state.h"
#include "kernel/kernel.h"
#include "tansyl/tansyl.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <list>
#include <string>
#include <strings.h>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Puts a finished drawing back by copying pixels, or runs its procedure and copies the result out
// of the page for the next time. In ImageCache_Operate the operands are checked, copied and
// popped, then control passes to PS_exec2cache or PS_exec4cache, which asks CacheContext for the
// page's bitmap and just runs the procedure when there is none. The depth counter in PageViewHook
// steers this, and RunUncached sets it to 0 so that cache operators nested in the procedure draw
// plainly. The BMP functions in the middle also serve the index of numbered files.
constexpr size_t kMemoryEntriesMax = 31;
constexpr uint32_t kBitmapHeadersBytes = 14 + 40;
constexpr int32_t kPathMax = 260;
// .exec2cache keeps only drawings that took longer.
constexpr int64_t kStoreAfterMs = 16;
constexpr char kPreviewSuffix[] = ".Preview.bmp";
constexpr char kPreviewDashSuffix[] = "-Preview.bmp";

// The name is kept without its '*'. sourceTime is in seconds and never below 0, so the -1 that
// PS_exec4cache uses for a sourceless image can't look newer than it.
struct MemoryEntry {
    int32_t width, height;
    int64_t sourceTime;
    gdi::DCPtr bitmap;
    std::string name;
};
// Least recently used first.
std::list<MemoryEntry> &MemoryCache() {
    static std::list<MemoryEntry> entries;
    return entries;
}

int64_t Milliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool EndsWith(const std::string &text, const char *suffix) {
    size_t n = strlen(suffix);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

// The source a cache name stands for: "fig.eps.Preview.bmp" is fig.eps; "fig.eps-Preview.bmp"
// the name up to the last '.' before the suffix; other names have none.
std::string SourceOf(const std::string &name) {
    if (EndsWith(name, kPreviewSuffix)) return name.substr(0, name.size() - strlen(kPreviewSuffix));
    if (EndsWith(name, kPreviewDashSuffix)) {
        std::string stem = name.substr(0, name.size() - strlen(kPreviewDashSuffix));
        size_t dot = stem.rfind('.');
        return dot == std::string::npos ? stem : stem.substr(0, dot);
    }
    return "";
}

// The source found as a file, or through the TeX or graphics search; false when it is named
// and can't be found.
bool FindSource(const std::string &name, std::string *source) {
    *source = SourceOf(name);
    // An image without a source counts as found. The empty text left in *source makes
    // PS_exec4cache use -1 as the source's time, so such an image doesn't go out of date.
    if (source->empty()) {
        LogMessage("INFO: Cache Image is sourceless.");
        LogMessage("INFO: Cache Image Source: ", "NONE");
        return true;
    }
    if (ImageCache_FileTime(*source) < 0) {
        std::string extension = fs::path(*source).extension().string();
        bool tex = strcasecmp(extension.c_str(), ".sty") == 0 ||
                   strcasecmp(extension.c_str(), ".tex") == 0 ||
                   strcasecmp(extension.c_str(), ".cls") == 0;
        const char *found = TNSearch(tex ? "tex" : "graphic/figure", source->c_str());
        if (!found) return false;
        *source = found;
    }
    LogMessage("INFO: Cache Image Source: ", source->c_str());
    return true;
}

// Null means that the procedure has to be run without the cache: the page view is not painting
// into its cached page, or the device has no bitmap to copy from and to. The cast relies on
// kDevicePaintsBitmap, which is why that bit is tested first.
gdi::DC *CacheContext() {
    if (*PageViewHook.cachingDepth <= 0 || !GC.Dev || !(GC.Dev->Capabilities & kDevicePaintsBitmap))
        return nullptr;
    return static_cast<gdi::DC *>(GC.Dev->hDC);
}

// A user-space point in the pixels of the device's context.
void ToPixels(float *x, float *y) {
    Matrix_Transform(&GC.CTM, x, y);
    Matrix pixels;
    if (Win32Driver.PixelMatrix && Win32Driver.PixelMatrix(&pixels))
        Matrix_Transform(&pixels, x, y);
}

// While the depth is 0, CacheContext answers null, so a cache operator inside the procedure
// doesn't store a part of a picture that is itself being cached. The old depth is put back after
// an error result too, or caching would stay off afterwards.
PSNameId RunUncached(ps::OperatorCall &call, const PSObject &procedure) {
    int &depth = *PageViewHook.cachingDepth;
    int saved = depth;
    depth = 0;
    PSNameId result = call.run(procedure, &procedure, 1);
    depth = saved;
    return result;
}

// A device pixel as an int, far outside any page when it is not finite or too large.
int32_t Pixel(float v) {
    // NaN is the one value unlike itself. The limits keep the difference of two results inside 32
    // bits: at worst 1000000000 + 1073741824 = 2073741824, below 2147483647, which PS_exec2cache
    // needs when it subtracts left and top.
    if (!(v == v)) return INT32_MIN / 2;
    return int32_t(std::clamp(v, -1e9f, 1e9f));
}

bool Copy(gdi::DC &from, int32_t x, int32_t y, gdi::DC &to, int32_t toX, int32_t toY, int32_t w,
          int32_t h) {
    return gdi::BitBlt(to, toX, toY, w, h, from, x, y);
}

} // namespace

// --- the BMP file of a cached image ---

bool ImageCache_WriteFile(const std::string &path, const std::string &between, gdi::DC &image,
                          int32_t width, int32_t height) {
    ImageCacheFileHeader header;
    const int64_t row = ImageCache_RowBytes(width);
    const int64_t bits = row * height;
    // Five pixels make 15 bytes and a row of 16. With two rows and 70 bytes between, the pixels
    // start at 58 + 70 = 128, take 32 bytes and end the file at 160.
    const uint32_t offset = uint32_t(kImageCacheHeaderBytes + between.size());
    // Refused before fopen, which would already have emptied a file of that name.
    if (width <= 0 || height <= 0 || int64_t(width) * height > kImageCachePixelsMax) return false;
    header.fileSize = uint32_t(offset + bits);
    header.bitsOffset = offset;
    header.info.biWidth = width;
    header.info.biHeight = height;
    header.info.biBitCount = 24;
    FILE *file = fopen(path.c_str(), "wb");
    if (!file) return false;
    std::vector<uint8_t> line(size_t(row), 0);
    bool ok = fwrite(&header, kImageCacheHeaderBytes, 1, file) == 1 &&
              fwrite(between.data(), between.size(), 1, file) == 1;
    for (int32_t y = height - 1; ok && y >= 0; --y) {
        for (int32_t x = 0; x < width; ++x) {
            // The low byte of a colour is red, and a BMP stores blue, green, red: 0x0000FF is
            // written as 0, 0, 255. The padding at the end of the row keeps the zeros that line
            // was made with.
            gdi::Color c = gdi::GetPixel(image, x, y);
            line[size_t(3 * x)] = uint8_t(c >> 16);
            line[size_t(3 * x + 1)] = uint8_t(c >> 8);
            line[size_t(3 * x + 2)] = uint8_t(c);
        }
        ok = fwrite(line.data(), line.size(), 1, file) == 1;
    }
    return fclose(file) == 0 && ok;
}

// On success out->bits points into data, so the bytes have to outlive out; on an error out is left
// as it was.
const char *ImageCache_ReadBits(const uint8_t *data, size_t size, ImageCacheBits *out) {
    ImageCacheFileHeader header;
    if (size < kImageCacheHeaderBytes) return "No read BITMAPFILEHEADER";
    memcpy(&header, data, kImageCacheHeaderBytes);
    if (header.magic[0] != 'B' || header.magic[1] != 'M') return "Invalid cache format";
    const gdi::BitmapInfoHeader info = header.info; // an aligned copy
    if (info.biSize != 40 || info.biBitCount != 24 || info.biCompression != 0 ||
        info.biWidth <= 0 || info.biHeight <= 0 ||
        int64_t(info.biWidth) * info.biHeight > kImageCachePixelsMax)
        return "No read BITMAPINFO";
    const int64_t bits = ImageCache_RowBytes(info.biWidth) * info.biHeight;
    // Files of other programs have their bits right after the information.
    if (header.bitsOffset < kBitmapHeadersBytes || header.bitsOffset > size ||
        size - header.bitsOffset < uint64_t(bits))
        return "Can't read Cache bits";
    out->width = info.biWidth;
    out->height = info.biHeight;
    out->bits = data + header.bitsOffset;
    return nullptr;
}

// bytes is empty after any failure, which PS_exec4cache relies on: it ignores the answer and looks
// at the bytes. An empty file is read with success and leaves them empty too.
bool ImageCache_ReadFile(const std::string &path, std::vector<uint8_t> *bytes) {
    bytes->clear();
    FILE *in = fopen(path.c_str(), "rb");
    if (!in) return false;
    std::error_code error;
    // The limit is 58 + 2048 + 24576 * 8192 = 201328698 bytes, tested before the buffer is sized,
    // so an oversized file costs no memory.
    uintmax_t size = fs::file_size(path, error);
    bool ok = !error && size <= uintmax_t(kImageCacheHeaderBytes + kImageCacheEntryMax) +
                                    uintmax_t(ImageCache_RowBytes(8192)) * 8192;
    if (ok) {
        bytes->resize(size_t(size));
        ok = fread(bytes->data(), 1, bytes->size(), in) == bytes->size();
    }
    fclose(in);
    if (!ok) bytes->clear();
    return ok;
}

gdi::DCPtr ImageCache_Bitmap(const ImageCacheBits &bits) {
    gdi::DCPtr image = gdi::CreateImageDC(bits.width, bits.height, 72);
    if (!image) return nullptr;
    gdi::BitmapInfo info = {};
    info.bmiHeader.biWidth = bits.width;
    info.bmiHeader.biHeight = bits.height;
    info.bmiHeader.biBitCount = 24;
    if (!gdi::StretchDIBits(*image, 0, 0, bits.width, bits.height, 0, 0, bits.width, bits.height,
                            bits.bits, &info, gdi::DIB_RGB_COLORS, gdi::SRCCOPY))
        return nullptr;
    return image;
}

// --- .exec2cache ---

PSNameId PS_exec2cache(const char *source, const char *key, const float points[8],
                       const PSObject &procedure, ps::OperatorCall &call) {
    gdi::DC *dc = CacheContext();
    if (!dc) return RunUncached(call, procedure);
    int64_t began = Milliseconds();
    int32_t x[4], y[4];
    for (int i = 0; i < 4; ++i) {
        // Corners are cut to whole user units before they are mapped, so 10.7 and 10.2 both stand
        // for 10 and lead to the same entry.
        float px = std::trunc(points[2 * i]), py = std::trunc(points[2 * i + 1]);
        ToPixels(&px, &py);
        x[i] = Pixel(px), y[i] = Pixel(py);
    }
    // Corners are kept relative to their box, so the same drawing is found again elsewhere on the
    // page. Pixels (100,50), (300,50), (300,150), (100,150) give left 100, top 50, width 200,
    // height 100 and the points 0 0 200 0 200 100 0 100.
    const int32_t left = *std::min_element(x, x + 4), top = *std::min_element(y, y + 4);
    ImageCacheEntry fixed;
    for (int i = 0; i < 4; ++i) {
        fixed.points[2 * i] = x[i] - left, fixed.points[2 * i + 1] = y[i] - top;
        fixed.width = std::max(fixed.width, fixed.points[2 * i]);
        fixed.height = std::max(fixed.height, fixed.points[2 * i + 1]);
    }
    const int32_t width = fixed.width, height = fixed.height;
    LogMessage("CACHE: ", source);
    std::vector<uint8_t> entry = ImageCache_Request(fixed, source, key);
    char text[160];
    if (gdi::DCPtr image = ImageCache_Load(entry)) {
        // ImageCache_Load wrote the found entry's size and number into the request. That size can
        // differ by a pixel from the one worked out above, so the copy goes by it.
        ImageCacheEntry hit;
        memcpy(&hit, entry.data(), sizeof hit);
        Copy(*image, 0, 0, *dc, left, top, hit.width, hit.height);
        snprintf(text, sizeof text,
                 "Image(%d+%d,%d+%d) is restored in %d ms from cache: image%d.bmp", int(left),
                 int(hit.width), int(top), int(hit.height), int(Milliseconds() - began),
                 int(hit.number));
        LogMessage("CACHE: ", text);
        return 0;
    }
    bool store = !entry.empty() && width > 0 && height > 0 &&
                 int64_t(width) * height <= kImageCachePixelsMax;
    const int32_t pageWidth = gdi::ImageWidth(*dc), pageHeight = gdi::ImageHeight(*dc);
    // What lies outside the bitmap can't be read back from it, so such a drawing is not stored.
    // The sums are 64-bit because left and width together can pass 2147483647.
    if (left < 0 || top < 0 || int64_t(left) + width > pageWidth ||
        int64_t(top) + height > pageHeight) {
        snprintf(text, sizeof text, "Image(%d+%d,%d+%d) out of page(%d..%d,%d..%d)", int(left),
                 int(width), int(top), int(height), 0, int(pageWidth), 0, int(pageHeight));
        LogMessage("INFO: Caching disabled because ", text);
        store = false;
    }
    int64_t checked = Milliseconds();
    PSNameId result = RunUncached(call, procedure);
    int64_t drawn = Milliseconds();
    int number = -1;
    // A drawing of 16 ms is not kept, one of 17 is. The pixels are read back from the page, so the
    // image takes in what the page already showed inside the box.
    if (!result && store && drawn - checked > kStoreAfterMs) {
        gdi::DCPtr image = gdi::CreateImageDC(width, height, 72);
        if (image && Copy(*dc, left, top, *image, 0, 0, width, height)) {
            fixed.drawMs = int32_t(drawn - checked);
            // The entry is a plain run of bytes, so the time is set through its offset.
            // ImageCache_Store then fills in the number, which is read back for the message; the
            // message has -1 when no store was tried.
            memcpy(entry.data() + offsetof(ImageCacheEntry, drawMs), &fixed.drawMs,
                   sizeof fixed.drawMs);
            ImageCache_Store(entry, *image);
            memcpy(&fixed, entry.data(), sizeof fixed);
            number = fixed.number;
        }
    }
    snprintf(text, sizeof text,
             "Processing image(%d+%d,%d+%d) Check=%d, Draw=%d, Caching=%d ms (image%d.bmp)",
             int(left), int(width), int(top), int(height), int(checked - began),
             int(drawn - checked), int(Milliseconds() - drawn), number);
    LogMessage("CACHE: ", text);
    return result;
}

// --- .exec4cache ---

PSNameId PS_exec4cache(const char *cacheName, float llx, float lly, float urx, float ury,
                       const PSObject &procedure, ps::OperatorCall &call) {
    std::string name = cacheName;
    const bool memory = !name.empty() && name[0] == '*';
    if (memory) name.erase(0, 1);
    gdi::DC *dc = CacheContext();
    if (!dc) return RunUncached(call, procedure);
    int64_t began = Milliseconds();
    float x0 = llx, y0 = lly, x1 = urx, y1 = ury;
    ToPixels(&x0, &y0);
    ToPixels(&x1, &y1);
    // Minimum and absolute difference make the order of the corners and the direction of y
    // irrelevant. Fractions are cut off: x from 10.6 to 110.4 gives left 10 and a width of 99.
    const int32_t left = int32_t(std::min(x0, x1)), top = int32_t(std::min(y0, y1));
    const int32_t width = int32_t(std::abs(x1 - x0)), height = int32_t(std::abs(y1 - y0));
    char text[96];
    snprintf(text, sizeof text, "INFO: Caching rect Shift=%d,%d, Size=%d,%d by ", int(left),
             int(top), int(width), int(height));
    LogMessage(text, name.c_str());
    std::list<MemoryEntry> &entries = MemoryCache();
    auto entry = entries.end();
    std::vector<uint8_t> file;
    if (memory) {
        entry = std::find_if(entries.begin(), entries.end(), [&](const MemoryEntry &e) {
            return strcasecmp(e.name.c_str(), name.c_str()) == 0;
        });
        // Moved to the back as the most recently used. splice keeps the iterator valid, so entry
        // goes on pointing to it.
        if (entry != entries.end()) entries.splice(entries.end(), entries, entry);
    } else {
        ImageCache_ReadFile(name, &file);
    }
    std::string source;
    const char *rejected = nullptr;
    if (memory ? entry == entries.end() : file.empty()) {
        LogMessage("INFO: Cache is absent.");
    } else if (!FindSource(name, &source)) {
        rejected = "Not found source";
    } else {
        int64_t sourceTime = source.empty() ? -1 : ImageCache_FileTime(source);
        gdi::DCPtr restored;
        if (memory) {
            if (sourceTime > entry->sourceTime) {
                entries.erase(entry);
                entry = entries.end();
                rejected = "Cache is out of date";
            } else if (entry->width != width || entry->height != height) {
                rejected = "Not matched size";
            }
        } else {
            // The cache file's own time stands in for the time of caching. Equal times pass, so a
            // source changed within the same second still counts as unchanged. The last test keeps
            // the answer of ImageCache_ReadBits in rejected: null means that the bits can be used.
            int64_t fileTime = ImageCache_FileTime(name);
            ImageCacheBits bits;
            if (fileTime < 0)
                rejected = "No cache state";
            else if (sourceTime > fileTime)
                rejected = "Cache is out of date";
            else if ((rejected = ImageCache_ReadBits(file.data(), file.size(), &bits)) == nullptr)
                restored = ImageCache_Bitmap(bits);
            if (!rejected && !restored) rejected = "Can't allocate DIB";
        }
        if (!rejected) {
            gdi::DC &image = memory ? *entry->bitmap : *restored;
            Copy(image, 0, 0, *dc, left, top, gdi::ImageWidth(image), gdi::ImageHeight(image));
            snprintf(text, sizeof text,
                     "INFO: Image is restored in %d ms from cache: ", int(Milliseconds() - began));
            LogMessage(text, name.c_str());
            return 0;
        }
        LogMessage("INFO: Cache rejected because of ", rejected);
    }
    int64_t checked = Milliseconds();
    PSNameId result = RunUncached(call, procedure);
    int64_t drawn = Milliseconds();
    // A named source that can't be found is the one rejection after which the new drawing isn't
    // kept; after the others a fresh image is made.
    if (!result && width > 0 && height > 0 && int64_t(width) * height <= kImageCachePixelsMax &&
        (!rejected || strcmp(rejected, "Not found source") != 0)) {
        gdi::DCPtr image = gdi::CreateImageDC(width, height, 72);
        if (!image || !Copy(*dc, left, top, *image, 0, 0, width, height)) {
            LogMessage("WARNING: Can't create DIBSection to cache image");
        } else if (memory) {
            if (entries.size() >= kMemoryEntriesMax) entries.pop_front();
            int64_t sourceTime =
                source.empty() ? 0 : std::max<int64_t>(ImageCache_FileTime(source), 0);
            entries.push_back({width, height, sourceTime, std::move(image), name});
        } else if (name.size() < size_t(kPathMax) &&
                   ImageCache_WriteFile(name, name + '\0', *image, width, height)) {
            LogMessage("INFO: Image is saved into cache file: ", name.c_str());
        } else {
            LogMessage("WARNING: Can't create cache file: ", name.c_str());
        }
    }
    snprintf(text, sizeof text, "Check=%d, Draw=%d, Caching=%d ms", int(checked - began),
             int(drawn - checked), int(Milliseconds() - drawn));
    LogMessage("INFO: Caching times: ", text);
    return result;
}

void ImageCache_Forget() {
    MemoryCache().clear();
}

namespace {

// The operands of .exec4cache and .exec2cache.
const std::initializer_list<int> kExec4CacheOperands = {ps::kNumber, ps::kNumber, ps::kNumber,
                                                        ps::kNumber, kStringType, ps::kProc};
// Deepest operand first. ImageCache_RunAtOnce also pops as many operands as the list has members,
// 11 here and 6 for .exec4cache, so a changed list changes the pop as well.
const std::initializer_list<int> kExec2CacheOperands = {
    ps::kNumber, ps::kNumber, ps::kNumber, ps::kNumber, ps::kNumber, ps::kNumber,
    ps::kNumber, ps::kNumber, kStringType, kStringType, ps::kProc};

// x1 y1 x2 y2 x3 y3 x4 y4 key source proc .exec2cache -
PSNameId Exec2Cache(ps::OperatorCall &call) {
    if (PSNameId error = ps::check(kExec2CacheOperands)) return error;
    auto text = [](const PSObject &string) {
        return std::string(
            reinterpret_cast<const char *>(string.value.string),
            strnlen(reinterpret_cast<const char *>(string.value.string), string.length));
    };
    const std::string source = text(ps::operand(1)), key = text(ps::operand(2));
    // Operand 0 is the top of the stack: x1 lies deepest at 10 and y4 at 3, so points fills in the
    // order written.
    float points[8];
    for (int i = 0; i < 8; ++i)
        points[i] = float(ps::number(10 - i));
    PSObject procedure = ps::operand(0);
    ps::pop(11);
    return PS_exec2cache(source.c_str(), key.c_str(), points, procedure, call);
}

// llx lly urx ury string proc .exec4cache -
PSNameId Exec4Cache(ps::OperatorCall &call) {
    if (PSNameId error = ps::check(kExec4CacheOperands)) return error;
    const PSObject &string = ps::operand(1);
    if (string.length >= kPathMax) return PSErr.rangecheck;
    std::string name(reinterpret_cast<const char *>(string.value.string),
                     strnlen(reinterpret_cast<const char *>(string.value.string), string.length));
    if (name.empty()) return PSErr.rangecheck;
    if (name[0] != '*' && PS_restricted()) return PSErr.invalidaccess; // it writes the file
    float box[4] = {float(ps::number(5)), float(ps::number(4)), float(ps::number(3)),
                    float(ps::number(2))};
    PSObject procedure = ps::operand(0);
    ps::pop(6);
    return PS_exec4cache(name.c_str(), box[0], box[1], box[2], box[3], procedure, call);
}

} // namespace

// A code other than kOpExec2Cache is taken as .exec4cache, so callers have to pass one of these
// two codes.
PSNameId ImageCache_Operate(int code, ps::OperatorCall &call) {
    return code == kOpExec2Cache ? Exec2Cache(call) : Exec4Cache(call);
}

// Draws with no lookup and no storing. The name's length and the restriction on files are not
// tested, as no cache file is used, and the depth counter is left alone, so cache operators inside
// the procedure can still use the cache.
PSNameId ImageCache_RunAtOnce(int code, ps::OperatorCall &call) {
    const std::initializer_list<int> &operands =
        code == kOpExec2Cache ? kExec2CacheOperands : kExec4CacheOperands;
    if (PSNameId error = ps::check(operands)) return error;
    PSObject procedure = ps::operand(0);
    ps::pop(int32_t(operands.size()));
    return call.run(procedure, &procedure, 1);
}
