// The fonts installed on the system, as fontconfig knows them, and font files added for this
// process (what Windows calls font resources). Later matches of this process, Cairo's text
// among them, see an added font.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Windows character sets a font is described by.
inline constexpr int kAnsiCharset = 0;
inline constexpr int kSymbolCharset = 2;

struct SystemFont {
    std::string family;
    int weight = 400; // OpenType weight class
    bool italic = false;
    int charset = kAnsiCharset; // kSymbolCharset when the font covers U+F020-U+F0FF
    bool outline = true;        // a TrueType or OpenType font, not a bitmap font
};

// The installed fonts of a family (compared without regard to case), in fontconfig's order.
std::vector<SystemFont> list_system_fonts(const std::string &family);
// The font fontconfig chooses for a family, weight and slant; false when it has none at all.
bool match_system_font(const std::string &family, int weight, bool italic, SystemFont *font);

// The file of an installed Type 1 or TrueType font that a PostScript font name gives: the
// font's own PostScript name, else a family with its words joined by dashes and a style after
// a last one ("Bitstream-Charter", "Bitstream-Charter-BoldItalic"), as PostScript asks for
// fontconfig's fonts. Empty when fontconfig knows no such font.
std::string find_font_file(const std::string &postscript_name);

// Adds the fonts of a file for this process (a file added before stays as it is): false, with
// errno set, when the file holds none.
bool add_font_file(const std::string &path);
// Removes the fonts of a file added before: the process's added fonts are dropped and the
// others added again. False, with errno set, when the file was not added.
bool remove_font_file(const std::string &path);

} // namespace platform
