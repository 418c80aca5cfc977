// Fontrel's report: a TrueType or OpenType font described as PostScript text (names, style,
// units, box, a two-level Unicode encoding, per-glyph widths, boxes and kerning), or only its
// encoding array, or only its widths.
#pragma once

#include "programs/fontrel/ttf_reader.h"

#include <optional>
#include <string>

namespace fontrel {

struct ReportOptions {
    std::optional<std::string> encodingName; // -e: the encoding array alone, under this name
    bool metricsOnly = false;                // -m: the widths alone
};

// Writes the report of an opened font to out; false after a fatal error, which the font's
// message names (out then holds no complete report).
bool write_report(TTFFont &font, const ReportOptions &options, std::string *out);

} // namespace fontrel
