// The TeX font pool: records sorted by name, found or inserted, their metrics loaded from the
// VF or TFM file that Tansyl finds.
#include "fonts/tex_font_pool.h"
#include "fonts/font_file_internal.h"
#include "kernel/kernel.h"
#include "platform/files.h"
#include "tansyl/tansyl.h"

#include <cstdio>
#include <cstring>
#include <string>

int32_t FallbackWidths[kFontCodes];

namespace {

constexpr char kPoolTag[] = "TeX";

TeXFontRecord **Pool = nullptr;
int PoolCount = 0;

// The position of the name, or the one's complement of its insertion point.
int Locate(const char *name) {
    int low = 0, high = PoolCount - 1;
    while (low <= high) {
        int middle = (low + high) / 2;
        int order = strcmp(Pool[middle]->name, name); // strcmp orders unsigned bytes
        if (order == 0) return middle;
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return ~low;
}

// The path Tansyl finds for the type, normalised; empty when there is none. The search's
// buffer is copied at once: loading a virtual font searches again.
std::string Search(const char *type, const char *name) {
    const char *found = TNSearch(type, name);
    if (!found || found[0] == '[' || found[0] == ':') return {};
    std::string path = found;
    NormalizePath(path.data());
    return path;
}

} // namespace

bool ReadFontFile(const char *path, std::vector<unsigned char> *bytes) {
    FILE *file = platform::open_regular_file(path);
    if (!file) return false;
    platform::FileStatus info;
    bool read = platform::stream_status(file, &info);
    if (read) {
        size_t size = size_t(info.size) < kMaxFontFileSize ? size_t(info.size) : kMaxFontFileSize;
        bytes->resize(size);
        bytes->resize(fread(bytes->data(), 1, size, file));
        read = !ferror(file);
    }
    fclose(file);
    return read;
}

void FontPool_Create() {
    if (Pool) return;
    Pool = static_cast<TeXFontRecord **>(xmalloc(kFontPoolSize * sizeof *Pool, kPoolTag));
    PoolCount = 0;
}

void FontPool_Forget_PostScript_Fonts() {
    for (int i = 0; i < PoolCount; ++i) {
        Pool[i]->psFont = nullptr;
        memset(Pool[i]->fontMatrix, 0, sizeof Pool[i]->fontMatrix);
    }
}

TeXFontRecord *FontPool_Find(const char *name) {
    if (!Pool) FontPool_Create();
    int at = Locate(name);
    if (at >= 0) return Pool[at];
    if (PoolCount >= kFontPoolSize) {
        LogMessage("IPS ERROR: Application Font mapping Pool overfull on: ", name);
        return Pool[0];
    }
    at = ~at;
    auto *record = static_cast<TeXFontRecord *>(xmalloc(sizeof(TeXFontRecord), kPoolTag));
    char *copy = xstrdup(name);
    if (!record || !copy) {
        // the log has said why; the first record stands in as for a full pool
        if (record) xfree(record, kPoolTag);
        if (copy) xfree(copy, name);
        if (PoolCount) return Pool[0];
        static TeXFontRecord empty = {};
        return &empty;
    }
    *record = {};
    record->name = record->reserved_name = copy;
    memmove(Pool + at + 1, Pool + at, size_t(PoolCount - at) * sizeof *Pool);
    Pool[at] = record;
    PoolCount++;
    return record;
}

int FontPool_LoadMetrics(TeXFontRecord *record) {
    memset(record->scaledKnown, 0, sizeof record->scaledKnown);
    std::string path = Search("ovf", record->name);
    if (path.empty()) path = Search("vf", record->name);
    if (!path.empty()) {
        if (Load_VF(record, path.c_str())) return 1;
    } else {
        path = Search("tfm", record->name);
        if (!path.empty() && Load_TFM(record, path.c_str())) return 1;
    }
    LogMessage("ERROR: I can't find metric information (TFM,VF) for font: ", record->name);
    for (int32_t &width : FallbackWidths)
        width = kFallbackWidth;
    record->widths = FallbackWidths;
    return 1;
}

TeXFontRecord *FontPool_Get(const char *name) {
    TeXFontRecord *record = FontPool_Find(name);
    if (!record->widths) FontPool_LoadMetrics(record);
    return record;
}
