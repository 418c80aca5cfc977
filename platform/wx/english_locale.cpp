#include "platform/wx/english_locale.h"

#include "platform/directory.h"

#include <wx/log.h>

#include <cstdlib>
#include <unistd.h>

namespace platform {

namespace {

// Where the C library finds its locales: one archive, or a folder each.
constexpr const char *kLocaleArchive = "/usr/lib/locale/locale-archive";
constexpr const char *kEnglishLocaleFolders = "/usr/lib/locale/en*";

bool EnglishLocaleMayExist() {
    return getenv("LOCPATH") || access(kLocaleArchive, F_OK) == 0 ||
           !list_directory(kEnglishLocaleFolders).empty();
}

} // namespace

std::unique_ptr<wxLocale> english_locale() {
    if (!EnglishLocaleMayExist()) return nullptr;
    wxLogNull quiet; // a system without the English locale keeps the C one
    return std::make_unique<wxLocale>(wxLANGUAGE_ENGLISH);
}

} // namespace platform
