// Installed and added fonts through fontconfig's current configuration, which Cairo's font
// faces use too.
#include "platform/system_fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <unistd.h>

namespace platform {

namespace {

constexpr FcChar32 kSymbolFirst = 0xF020, kSymbolLast = 0xF0FF;

std::vector<std::string> &AddedFiles() {
    static std::vector<std::string> files;
    return files;
}

void Start() {
    static std::once_flag started;
    std::call_once(started, [] { FcInit(); });
}

FcChar8 *Text(const std::string &text) {
    return reinterpret_cast<FcChar8 *>(const_cast<char *>(text.c_str()));
}

bool CoversSymbolArea(const FcCharSet *set) {
    for (FcChar32 c = kSymbolFirst; c <= kSymbolLast; ++c)
        if (FcCharSetHasChar(set, c)) return true;
    return false;
}

SystemFont Described(FcPattern *pattern) {
    SystemFont font;
    FcChar8 *family = nullptr;
    if (FcPatternGetString(pattern, FC_FAMILY, 0, &family) == FcResultMatch)
        font.family = reinterpret_cast<const char *>(family);
    int value;
    if (FcPatternGetInteger(pattern, FC_WEIGHT, 0, &value) == FcResultMatch)
        font.weight = FcWeightToOpenType(value);
    if (FcPatternGetInteger(pattern, FC_SLANT, 0, &value) == FcResultMatch)
        font.italic = value != FC_SLANT_ROMAN;
    FcBool outline;
    if (FcPatternGetBool(pattern, FC_OUTLINE, 0, &outline) == FcResultMatch) font.outline = outline;
    FcCharSet *set = nullptr;
    if (FcPatternGetCharSet(pattern, FC_CHARSET, 0, &set) == FcResultMatch && CoversSymbolArea(set))
        font.charset = kSymbolCharset;
    return font;
}

// The file of the first font of a pattern's list that PostScript reads (Type 1 or TrueType)
// and that suits: empty when none does.
template <typename Suits> std::string ListedFile(FcPattern *pattern, Suits suits) {
    FcObjectSet *objects = FcObjectSetBuild(FC_FILE, FC_FONTFORMAT, FC_WEIGHT, FC_SLANT, nullptr);
    FcFontSet *set = FcFontList(nullptr, pattern, objects);
    std::string file;
    for (int i = 0; set && i < set->nfont && file.empty(); ++i) {
        FcChar8 *path = nullptr, *format = nullptr;
        int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(set->fonts[i], FC_SLANT, 0, &slant);
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &path) != FcResultMatch ||
            FcPatternGetString(set->fonts[i], FC_FONTFORMAT, 0, &format) != FcResultMatch)
            continue;
        std::string kind = reinterpret_cast<const char *>(format);
        if ((kind == "Type 1" || kind == "TrueType") && suits(weight, slant))
            file = reinterpret_cast<const char *>(path);
    }
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return file;
}

} // namespace

std::string find_font_file(const std::string &postscript_name) {
    Start();
    FcPattern *byName = FcPatternCreate();
    FcPatternAddString(byName, FC_POSTSCRIPT_NAME, Text(postscript_name));
    std::string file = ListedFile(byName, [](int, int) { return true; });
    if (!file.empty()) return file;
    struct Style {
        const char *suffix;
        bool bold, italic;
    };
    static constexpr Style kStyles[] = {{"-BoldItalic", true, true}, {"-BoldOblique", true, true},
                                        {"-Bold", true, false},      {"-Italic", false, true},
                                        {"-Oblique", false, true},   {"-Regular", false, false},
                                        {"-Roman", false, false},    {"", false, false}};
    for (const Style &style : kStyles) {
        std::string suffix = style.suffix;
        if (postscript_name.size() <= suffix.size() ||
            postscript_name.compare(postscript_name.size() - suffix.size(), suffix.size(),
                                    suffix) != 0)
            continue;
        std::string family = postscript_name.substr(0, postscript_name.size() - suffix.size());
        std::replace(family.begin(), family.end(), '-', ' ');
        FcPattern *byFamily = FcPatternCreate();
        FcPatternAddString(byFamily, FC_FAMILY, Text(family));
        file = ListedFile(byFamily, [&style](int weight, int slant) {
            return (weight >= FC_WEIGHT_DEMIBOLD) == style.bold &&
                   (slant != FC_SLANT_ROMAN) == style.italic;
        });
        if (!file.empty()) return file;
    }
    return file;
}

std::vector<SystemFont> list_system_fonts(const std::string &family) {
    Start();
    std::vector<SystemFont> fonts;
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, Text(family));
    FcObjectSet *objects =
        FcObjectSetBuild(FC_FAMILY, FC_WEIGHT, FC_SLANT, FC_OUTLINE, FC_CHARSET, nullptr);
    FcFontSet *set = FcFontList(nullptr, pattern, objects);
    if (set) {
        for (int i = 0; i < set->nfont; ++i)
            fonts.push_back(Described(set->fonts[i]));
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return fonts;
}

bool match_system_font(const std::string &family, int weight, bool italic, SystemFont *font) {
    Start();
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, Text(family));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight, 1, 1000)));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;
    *font = Described(match);
    FcPatternDestroy(match);
    return true;
}

bool add_font_file(const std::string &path) {
    Start();
    std::vector<std::string> &files = AddedFiles();
    if (std::find(files.begin(), files.end(), path) != files.end()) return true;
    if (access(path.c_str(), R_OK) != 0) return false; // errno from access
    // fontconfig takes a file that holds no font without complaint
    if (FcFreeTypeQueryAll(Text(path), -1, nullptr, nullptr, nullptr) == 0 ||
        !FcConfigAppFontAddFile(nullptr, Text(path))) {
        errno = EINVAL;
        return false;
    }
    files.push_back(path);
    return true;
}

bool remove_font_file(const std::string &path) {
    Start();
    std::vector<std::string> &files = AddedFiles();
    auto found = std::find(files.begin(), files.end(), path);
    if (found == files.end()) {
        errno = ENOENT;
        return false;
    }
    files.erase(found);
    FcConfigAppFontClear(nullptr);
    for (const std::string &file : files)
        FcConfigAppFontAddFile(nullptr, Text(file));
    return true;
}

} // namespace platform
