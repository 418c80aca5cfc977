// File search in the TeX tree and the request language. Until the search is
// built, every search misses and every request answers that nothing was found.
#include "tansyl/tansyl_internal.h"

namespace {
constexpr const char *kFileNotFound = "[file not found]";
} // namespace

const char *TNSFind(const char *) {
    return kFileNotFound;
}

const char *TNSearch(const char *, const char *) {
    return nullptr;
}

int TNSNewFile(const char *) {
    return 0;
}
