// What the installation registered with the desktop: the program group (desktop entries, the
// menu folder and its merge file) and the file types (class keys of the registry, default
// applications in mimeapps.list, the MIME package).
#pragma once

#include <string>

namespace unwend {

// The file types of the class keys, in the order they are removed.
inline constexpr const char *kFileTypeKeys[] = {".dvi",  ".dvv", ".dvx", ".dvl", ".tex",
                                                ".texi", ".dtx", ".ins", ".sty", ".cls",
                                                ".tpj",  ".bib", ".ddf", ".qoz"};

// A class key is ours when its default value begins with this.
inline constexpr const char *kProductPrefix = "Tarnel";

// Removes the desktop entries tarnel-*.desktop, tarnel.directory and tarnel.menu.
void remove_program_group();

// Removes the class keys whose default value is ours (a key with subkeys loses its default
// value), our desktop entries from mimeapps.list and the MIME package tarnel.xml.
void remove_file_types();

// mimeapps.list text without our desktop entries; a line left with none goes.
std::string without_our_applications(const std::string &text);

} // namespace unwend
