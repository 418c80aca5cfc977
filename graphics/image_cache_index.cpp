// The shared index of .exec2cache's numbered image files "image%d.bmp": it lies in Tansyl's
// image-cache area, so every program that draws pages shares it, and a named mutex guards it.
// Entries are packed one after the other, the most recently used first; each file holds a copy
// of its entry, from which the first program after the area was made rebuilds the index.
#include "graphics/graphics_internal.h"
#include "graphics/image_cache.h"
#include "kernel/kernel.h"
#include "platform/shared_memory.h"
#include "tansyl/tansyl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <strings.h>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Finds, adds and drops the numbered image files that several programs share. ImageCache_Load and
// ImageCache_Store first call Usable, which opens the mutex and makes the index if no program has
// done so; then they take the lock again and fetch the area's address through Header. A load
// matches a request against the packed entries, checks the source's time and moves the hit to the
// front. A store drops entries from the back until the new one fits, writes its file and puts it
// in front.
constexpr const char *kMutexName = "Tarnel Image Cache Lock";
constexpr int32_t kAreaReserve = 284; // the header and 4 bytes
constexpr int32_t kFolderBytes = 260;
constexpr int32_t kFilesDefault = 128, kFilesMin = 8, kFilesMax = 1024;
constexpr int32_t kSizeDefault = 64 << 20, kSizeMin = 8 << 20;
constexpr int32_t kReserved = 1024;

// The layout is shared by running programs, and the entries follow straight after its 5 * 4 + 260
// = 280 bytes. used counts the bytes of entries from there.
struct IndexHeader {
    int32_t capacity; // bytes for entries; 0 until the index is made
    int32_t used;
    int32_t maxFiles;
    int32_t maxSize;
    int32_t reserved;
    char folder[kFolderBytes];
};
static_assert(sizeof(IndexHeader) == 280);

// What this process knows of the index, apart from the shared capacity word. kDisabled stays until
// ImageCache_Reset, so a failed start is not repeated at each picture.
enum class Init { kNotTried, kUsable, kDisabled };
Init State = Init::kNotTried;
platform::NamedMutex Lock;

// Callers must look at held before they touch the area: a timeout leaves it false, and the
// destructor then releases nothing.
struct Locked {
    bool held;
    Locked() : held(Lock.lock() != platform::LockResult::kTimedOut) {
        if (!held) LogMessage(Lock.timeout_message(kMutexName).c_str());
    }
    ~Locked() {
        if (held) Lock.unlock();
    }
};

// The index in the shared area; capacity gets the bytes the area has for entries.
IndexHeader *Header(int32_t *capacity = nullptr) {
    void *start = nullptr;
    int size = 0;
    if (!TNSImageCacheIndexPool(&start, &size) || size < kAreaReserve) return nullptr;
    if (capacity) *capacity = size - kAreaReserve;
    return static_cast<IndexHeader *>(start);
}

uint8_t *Entries(IndexHeader *header) {
    return reinterpret_cast<uint8_t *>(header) + sizeof(IndexHeader);
}

ImageCacheEntry FixedAt(const uint8_t *at) {
    ImageCacheEntry fixed;
    memcpy(&fixed, at, sizeof fixed);
    return fixed;
}

int32_t LengthAt(const uint8_t *at) {
    int16_t length;
    memcpy(&length, at, sizeof length);
    return length;
}

// The offsets of the entries, front first; a damaged length ends the walk.
std::vector<int32_t> Walk(IndexHeader *header) {
    std::vector<int32_t> offsets;
    const uint8_t *entries = Entries(header);
    // used comes from shared memory and is kept within the capacity. Each step is at least 62
    // bytes, the 60 fixed ones and two NULs, so the walk ends. Lengths 80 and 95 with used at 175
    // give the offsets 0 and 80.
    int32_t used = std::clamp(header->used, 0, header->capacity);
    for (int32_t at = 0; at + int32_t(sizeof(ImageCacheEntry)) <= used;) {
        int32_t length = LengthAt(entries + at);
        if (length < kImageCacheEntryMin || at + length > used) break;
        offsets.push_back(at);
        at += length;
    }
    return offsets;
}

std::string FilePath(const IndexHeader *header, int32_t number) {
    return std::string(header->folder) + "/image" + std::to_string(number) + ".bmp";
}

// The gap is closed from behind: offsets in front of at stay right, those after it move down by
// length. The image file is left to the caller.
void Drop(IndexHeader *header, int32_t at) {
    uint8_t *entries = Entries(header);
    int32_t length = LengthAt(entries + at);
    memmove(entries + at, entries + at + length, size_t(header->used - at - length));
    header->used -= length;
}

// The caller makes sure that used + length stays within the capacity; nothing is tested here.
void PutFront(IndexHeader *header, const uint8_t *entry, int32_t length) {
    uint8_t *entries = Entries(header);
    memmove(entries + length, entries, size_t(header->used));
    memcpy(entries, entry, size_t(length));
    header->used += length;
}

int32_t Low32(int64_t seconds) {
    return int32_t(uint32_t(uint64_t(seconds)));
}

// A file's entry from its bytes 58 on, checked: a length that fits before the bits and
// both texts ended inside it. Empty when it is damaged.
std::vector<uint8_t> ReadEntry(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        LogMessage("ERROR: Can't prescan Image Cache File: ", path.c_str());
        return {};
    }
    LogMessage("Prescan Image Cache File: ", path.c_str());
    auto fail = [&](const char *what) {
        LogFormat("ERROR: ", "'%s' in cache file: %s", what, path.c_str());
        return std::vector<uint8_t>();
    };
    ImageCacheFileHeader header;
    if (!file.read(reinterpret_cast<char *>(&header), 14))
        return fail("Can't read BITMAPFILEHEADER");
    if (header.magic[0] != 'B' || header.magic[1] != 'M')
        return fail("Invalid Image Cache File format");
    if (!file.read(reinterpret_cast<char *>(&header) + 14, 44))
        return fail("Can't read BITMAPINFON");
    int16_t length = 0;
    if (!file.read(reinterpret_cast<char *>(&length), 2))
        return fail("Can't read Image Cache Index Entry Length");
    // The length counts from byte 58, so with bits at 200 it may be 142 at most. An offset below
    // 58 would wrap in the subtraction, and the last test catches it.
    if (length < kImageCacheEntryMin || uint32_t(length) > header.bitsOffset - 58 ||
        header.bitsOffset < 58)
        return fail("Missed Image Cache Index Entry");
    std::vector<uint8_t> entry(static_cast<size_t>(length));
    memcpy(entry.data(), &length, 2);
    if (!file.read(reinterpret_cast<char *>(entry.data()) + 2, length - 2))
        return fail("Can't read Image Cache Index Entry");
    // Both texts must have their NUL inside the entry, since SameEntry runs through them with
    // strcasecmp and strlen. For "a.eps" and "k" room is 8, source is 5, and the key's 1 is below
    // the remaining 2.
    const char *texts = reinterpret_cast<const char *>(entry.data()) + sizeof(ImageCacheEntry);
    size_t room = entry.size() - sizeof(ImageCacheEntry);
    size_t source = strnlen(texts, room);
    if (source >= room || strnlen(texts + source + 1, room - source - 1) >= room - source - 1)
        return fail("Missed Image Cache Index Entry");
    return entry;
}

// The index made again from the folder's image files, the newest first.
void Rescan(IndexHeader *header, int32_t capacity) {
    LogMessage("INFO: ImageCache_Init - ", "Scan files ...");
    struct Found {
        std::vector<uint8_t> entry;
        int32_t time;
    };
    std::vector<Found> found;
    std::error_code error;
    for (const fs::directory_entry &file : fs::directory_iterator(header->folder, error)) {
        std::string name = file.path().filename().string();
        int number = -1, end = 0;
        // %n gives the characters matched, so the whole name has to fit: "image12.bmp.bak" has end
        // at 11 with 15 characters, and "image12.png" leaves end at 0. The number must also fit
        // the entry's 16 bits.
        if (sscanf(name.c_str(), "image%d.bmp%n", &number, &end) != 1 ||
            size_t(end) != name.size() || number < 0 || number > INT16_MAX)
            continue;
        std::string path = file.path().string();
        std::vector<uint8_t> entry = ReadEntry(path);
        if (entry.empty()) continue;
        int64_t time = ImageCache_FileTime(path);
        std::error_code size_error;
        uintmax_t size = fs::file_size(path, size_error);
        if (time < 0 || size_error || size > uintmax_t(INT32_MAX)) {
            LogMessage("ERROR: Can't get parameters of ", path.c_str());
            continue;
        }
        // The copy in the file was written before the file had its final time and size, so both
        // are taken from the file itself, and the number from its name.
        ImageCacheEntry fixed = FixedAt(entry.data());
        fixed.number = int16_t(number);
        fixed.fileTime = Low32(time);
        fixed.fileSize = int32_t(size);
        memcpy(entry.data(), &fixed, sizeof fixed);
        found.push_back({std::move(entry), fixed.fileTime});
    }
    // ImageCache_Load refreshes a file's time on a hit, so newest first brings back the order of
    // use.
    std::stable_sort(found.begin(), found.end(),
                     [](const Found &a, const Found &b) { return a.time > b.time; });
    uint8_t *entries = Entries(header);
    for (const Found &f : found) {
        // The capacity comes as a parameter because the header's is still 0. At the first entry
        // that doesn't fit, the older ones are left out as well, though their files stay.
        if (header->used + int32_t(f.entry.size()) > capacity) {
            LogMessage("WARNING: Image cache index collection stopped at ",
                       FilePath(header, FixedAt(f.entry.data()).number).c_str());
            break;
        }
        memcpy(entries + header->used, f.entry.data(), f.entry.size());
        header->used += int32_t(f.entry.size());
    }
}

// Makes a new index: settings, folder, the files' entries; the capacity word goes last, so a
// failed start leaves the index unmade.
bool MakeIndex(IndexHeader *header, int32_t capacity) {
    LogMessage("INFO: Initialize Image Cache Index: ", "Tarnel Image Cache Pool");
    header->used = 0;
    header->maxFiles =
        std::clamp(PS_memorysetting("MaxImageCacheFiles", kFilesDefault), kFilesMin, kFilesMax);
    header->maxSize = std::max(PS_memorysetting("MaxImageCacheSize", kSizeDefault), kSizeMin);
    header->reserved = kReserved;
    const char *request = "?<$Imagecache>";
    const char *folder = TNSFind(request);
    if (!folder || folder[0] == '[' || !*folder || strlen(folder) >= size_t(kFolderBytes)) {
        LogMessage("ERROR: Can't locate Image Cache Directory: ", request);
        if (folder) LogMessage("ERROR: ", folder);
        return false;
    }
    LogMessage("INFO: Image Cache Directory: ", folder);
    snprintf(header->folder, sizeof header->folder, "%s", folder);
    if (MakeDirs(header->folder) != 0) {
        LogMessage("ERROR: Can't create Image Cache Directory: ", "...");
        LogMessage("ERROR: ", header->folder);
        return false;
    }
    Rescan(header, capacity);
    header->capacity = capacity;
    return true;
}

bool Usable() {
    if (State != Init::kNotTried) return State == Init::kUsable;
    // Set before anything can fail, so that each early return leaves the index disabled.
    State = Init::kDisabled;
    std::string error;
    if (!Lock.open(kMutexName, error)) {
        LogMessage("ERROR: Can't create Mutex ", kMutexName);
        return false;
    }
    // The lock is held from the look at the capacity to the end of MakeIndex; otherwise two
    // programs starting together could both make the index.
    Locked locked;
    int32_t capacity = 0;
    IndexHeader *header = Header(&capacity);
    if (!locked.held || !header) return false;
    LogMessage("CACHE: Image cache is allocated by TNS ",
               header->capacity == 0 ? "(New)" : "(Reused)");
    if (header->capacity != 0) {
        if (header->capacity != capacity) {
            LogFormat("ERROR: Invalid size of Image Cache Index: ", "%d != %d", int(capacity),
                      int(header->capacity));
            return false;
        }
        State = Init::kUsable;
        return true;
    }
    if (MakeIndex(header, capacity)) State = Init::kUsable;
    return State == Init::kUsable;
}

// Equal lengths and texts, without regard to case, and corners at most one pixel apart: 200
// matches 201 but not 202. Once the first texts are equal, the second ones begin at the same
// offset. Size, times and number are not compared.
bool SameEntry(const uint8_t *at, const uint8_t *request) {
    if (LengthAt(at) != LengthAt(request)) return false;
    const char *a = reinterpret_cast<const char *>(at) + sizeof(ImageCacheEntry);
    const char *b = reinterpret_cast<const char *>(request) + sizeof(ImageCacheEntry);
    if (strcasecmp(a, b) != 0 || strcasecmp(a + strlen(a) + 1, b + strlen(b) + 1) != 0)
        return false;
    ImageCacheEntry x = FixedAt(at), y = FixedAt(request);
    for (int i = 0; i < 8; ++i)
        if (std::abs(int64_t(x.points[i]) - y.points[i]) > 1) return false;
    return true;
}

} // namespace

int64_t ImageCache_FileTime(const std::string &path) {
    std::error_code error;
    auto time = fs::last_write_time(path, error);
    if (error) return -1;
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::file_clock::to_sys(time).time_since_epoch())
        .count();
}

int ImageCache_TouchFile(const std::string &path) {
    std::error_code error;
    uintmax_t size = fs::file_size(path, error);
    if (error) return 0;
    {
        // The block closes the stream, and so writes the byte out, before the file is cut back to
        // its old size; flushed later, the byte would stay in the file.
        std::ofstream file(path, std::ios::binary | std::ios::app);
        if (!file || !file.put('\0')) return 0;
    }
    fs::resize_file(path, size, error);
    return error ? 0 : 1;
}

std::vector<uint8_t> ImageCache_Request(const ImageCacheEntry &fixed, const std::string &source,
                                        const std::string &key) {
    // "a.eps" and "k" make 60 + 5 + 1 + 2 = 68, the 2 for the NULs. The limit of 2048 also keeps
    // the length inside its 16 bits.
    size_t length = sizeof fixed + source.size() + key.size() + 2;
    if (length > size_t(kImageCacheEntryMax)) return {};
    std::vector<uint8_t> entry(length, 0);
    ImageCacheEntry head = fixed;
    head.length = int16_t(length);
    memcpy(entry.data(), &head, sizeof head);
    memcpy(entry.data() + sizeof head, source.c_str(), source.size() + 1);
    memcpy(entry.data() + sizeof head + source.size() + 1, key.c_str(), key.size() + 1);
    return entry;
}

gdi::DCPtr ImageCache_Load(std::vector<uint8_t> &request) {
    // Usable takes the lock itself and lets it go, so it has to be called before Locked.
    if (request.empty() || !Usable()) return nullptr;
    Locked locked;
    IndexHeader *header = Header();
    if (!locked.held || !header) return nullptr;
    uint8_t *entries = Entries(header);
    int32_t at = -1;
    for (int32_t offset : Walk(header))
        if (SameEntry(entries + offset, request.data())) {
            at = offset;
            break;
        }
    if (at < 0) return nullptr;
    ImageCacheEntry hit = FixedAt(entries + at), asked = FixedAt(request.data());
    asked.width = hit.width, asked.height = hit.height, asked.number = hit.number;
    memcpy(request.data(), &asked, sizeof asked);
    const std::string path = FilePath(header, hit.number);
    const char *source = reinterpret_cast<const char *>(request.data()) + sizeof asked;
    int64_t sourceTime = ImageCache_FileTime(source);
    // A source that can't be examined counts as changed. So does one whose time was stored as 0,
    // since its present time is larger. The file and its entry go together.
    if (sourceTime < 0 || Low32(sourceTime) > hit.sourceTime) {
        if (sourceTime >= 0) LogMessage("Updating out of date Cache for file: ", source);
        std::error_code error;
        fs::remove(path, error);
        Drop(header, at);
        return nullptr;
    }
    // Copied out first, as Drop moves other entries over these bytes. PutFront has room because
    // the same length was just taken away.
    std::vector<uint8_t> entry(entries + at, entries + at + LengthAt(entries + at));
    Drop(header, at);
    if (ImageCache_TouchFile(path)) {
        int64_t time = ImageCache_FileTime(path);
        if (time >= 0) hit.fileTime = Low32(time);
        memcpy(entry.data(), &hit, sizeof hit);
    }
    PutFront(header, entry.data(), int32_t(entry.size()));
    std::vector<uint8_t> file;
    if (!ImageCache_ReadFile(path, &file)) {
        LogMessage("ERROR: Can't open Image Cache file: ", path.c_str());
        Drop(header, 0);
        return nullptr;
    }
    ImageCacheBits bits;
    const char *wrong = ImageCache_ReadBits(file.data(), file.size(), &bits);
    gdi::DCPtr image = wrong ? nullptr : ImageCache_Bitmap(bits);
    if (!wrong && !image) wrong = "Can't allocate DIB";
    if (wrong) LogFormat("ERROR: ", "%s, cache file %s", wrong, path.c_str());
    return image;
}

void ImageCache_Store(std::vector<uint8_t> &entry, gdi::DC &image) {
    if (entry.empty() || !Usable()) return;
    Locked locked;
    IndexHeader *header = Header();
    if (!locked.held || !header) return;
    ImageCacheEntry fixed = FixedAt(entry.data());
    const int32_t length = int32_t(entry.size());
    const int64_t bits = ImageCache_RowBytes(fixed.width) * fixed.height;
    // The front of the index that stays beside the new file; the rest goes.
    int64_t total = length + 58 + bits;
    int32_t files = 1, end = length;
    uint8_t *entries = Entries(header);
    std::vector<int32_t> offsets = Walk(header);
    size_t kept = 0;
    // Keeps the longest run from the front that fits with the new file in all three limits, and
    // stops at the first misfit. With maxFiles at 8, files reaches 8 after seven old entries and
    // the rest go.
    for (; kept < offsets.size(); ++kept) {
        ImageCacheEntry e = FixedAt(entries + offsets[kept]);
        int32_t e_length = LengthAt(entries + offsets[kept]);
        if (files + 1 > header->maxFiles || total + e.fileSize > header->maxSize ||
            end + e_length > header->capacity)
            break;
        ++files, total += e.fileSize, end += e_length;
    }
    // From the back, because each Drop shifts what lies behind it and leaves the smaller offsets
    // valid.
    for (size_t i = offsets.size(); i-- > kept;) {
        std::string path = FilePath(header, FixedAt(entries + offsets[i]).number);
        LogMessage("Removing cache file: ", path.c_str());
        std::error_code error;
        fs::remove(path, error);
        Drop(header, offsets[i]);
    }
    // At most 1023 old entries are left beside the new one, so among the 1025 numbers from 0 to
    // 1024 one is free. Rescan can bring in larger numbers, which the range test skips.
    std::vector<bool> taken(size_t(kFilesMax) + 1, false);
    for (int32_t offset : Walk(header)) {
        int32_t n = FixedAt(entries + offset).number;
        if (n >= 0 && n <= kFilesMax) taken[size_t(n)] = true;
    }
    fixed.number = int16_t(std::find(taken.begin(), taken.end(), false) - taken.begin());
    const char *source = reinterpret_cast<const char *>(entry.data()) + sizeof fixed;
    fixed.sourceTime = Low32(std::max<int64_t>(ImageCache_FileTime(source), 0));
    memcpy(entry.data(), &fixed, sizeof fixed);
    const std::string path = FilePath(header, fixed.number);
    std::string between(entry.begin(), entry.end());
    if (!ImageCache_WriteFile(path, between, image, fixed.width, fixed.height)) {
        LogMessage("WARNING: Can't create cache file: ", path.c_str());
        return;
    }
    int64_t time = ImageCache_FileTime(path);
    std::error_code error;
    uintmax_t size = fs::file_size(path, error);
    if (time < 0 || error) {
        fixed.sourceTime = 0;
    } else {
        fixed.fileTime = Low32(time);
        fixed.fileSize = int32_t(std::min<uintmax_t>(size, INT32_MAX));
    }
    memcpy(entry.data(), &fixed, sizeof fixed);
    // Walk stops at a damaged length, so used can be larger than the entries counted above;
    // without this test PutFront could then write past the area.
    if (header->used + length > header->capacity) {
        LogMessage("ERROR: Image cache index full (internal error) at adding ", path.c_str());
        fs::remove(path, error);
        return;
    }
    PutFront(header, entry.data(), length);
}

void ImageCache_Reset() {
    if (State == Init::kUsable) {
        Locked locked;
        // A capacity of 0 makes the next Usable that starts from kNotTried build the index again.
        // Other processes that have it in use find no entries meanwhile, as Walk limits used to
        // the capacity. The image files stay.
        if (IndexHeader *header = Header(); header && locked.held) header->capacity = 0;
    }
    State = Init::kNotTried;
}
