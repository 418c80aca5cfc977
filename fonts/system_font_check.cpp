// Whether the system has a font installed as asked: the family's fonts are listed, one of the
// asked weight and slant must be among them, and the font matched for the request must be it.
#include "fonts/truetype.h"
#include "platform/system_fonts.h"
#include "tansyl/tansyl.h"

#include <cctype>
#include <cstdio>

namespace {

constexpr int kInfoKind = 2;
constexpr int kDefaultCharset = 1; // any character set will do

bool SameFace(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
    return true;
}

// Logs an offered font; true when it is the one asked for.
bool EnumFontsProc(const platform::SystemFont &font, const std::string &face, int weight,
                   bool italic) {
    LogFormat("INFO: EnumFontsProc ", "Font %s weight=%d, Italic=%d, CharSet=%d, Type=%d",
              font.family.c_str(), font.weight, font.italic, font.charset,
              font.outline ? kTrueTypeFontType : kRasterFontType);
    return SameFace(font.family, face) && font.weight == weight && font.italic == italic;
}

} // namespace

int CheckSysFont(const std::string &face, int weight, bool italic, int charset) {
    TNSMessage("INFO: checksysfont ", face.c_str(), kInfoKind);
    bool found = false;
    for (const platform::SystemFont &font : platform::list_system_fonts(face))
        found |= EnumFontsProc(font, face, weight, italic);
    int flags = 0;
    platform::SystemFont chosen;
    if (!found) {
        flags = kSysFontNotFound;
    } else if (!platform::match_system_font(face, weight, italic, &chosen) ||
               !SameFace(chosen.family, face)) {
        flags = kSysFontFamily;
    } else {
        if (chosen.weight != weight) flags |= kSysFontWeight;
        if (chosen.italic != italic) flags |= kSysFontSlant;
        if (charset != kDefaultCharset && chosen.charset != charset) flags |= kSysFontCharset;
    }
    char text[200];
    if (flags)
        snprintf(text, sizeof text, "%s/%d/%d/%d - REQUIRED(%d)", face.c_str(), weight, italic,
                 charset, flags);
    else
        snprintf(text, sizeof text, "%s/%d/%d/%d - OK", face.c_str(), weight, italic, charset);
    LogMessage("Checking System font: ", text);
    TNSMessage("INFO: checksysfont ", "End", kInfoKind);
    return flags;
}
