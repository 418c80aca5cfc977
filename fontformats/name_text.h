// Names written into PostScript font programs and pages: text that reads back as one literal
// name, whatever bytes the name has, so that a name taken from a font or a document runs
// nothing where the text is run.
#pragma once

#include <string>
#include <string_view>

// PostScript's longest name; longer names are cut to it.
inline constexpr size_t kPostScriptNameLimit = 127;

// "/name" when every byte is a regular character of PostScript, else "(name) cvn" with the
// string's special bytes escaped.
std::string PostScriptName(std::string_view name);

// The text as the inside of a PostScript string literal: "(", ")" and backslash get a backslash
// before them.
std::string PostScriptStringText(std::string_view text);
