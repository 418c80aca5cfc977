// The English locale object of a windowed program's start: there wherever the C library may
// have an English locale, and the locale set before is back once it goes.
#include "platform/wx/english_locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

TEST(EnglishLocale, IsMadeWhereTheCLibraryMayHaveOne) {
    std::string before = setlocale(LC_ALL, nullptr);
    for (const char *name : {"en_GB.UTF-8", "en_US.UTF-8"}) {
        if (locale_t english = newlocale(LC_ALL_MASK, name, nullptr)) {
            freelocale(english);
            EXPECT_NE(platform::english_locale(), nullptr) << name;
        }
    }
    // Locales of a folder of the user's own are looked for.
    setenv("LOCPATH", "/nonexistent", 1);
    EXPECT_NE(platform::english_locale(), nullptr);
    unsetenv("LOCPATH");
    EXPECT_EQ(setlocale(LC_ALL, nullptr), before);
}
