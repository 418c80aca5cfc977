/*
 * Turns a loaded font into PostScript text. write_report first settles what names, boxes and
 * kerning depend on (the selected cmap, the CFF table where there is no loca, the GPOS pairs),
 * then appends an encoding array, a list of widths or the full font dictionary to one string. In
 * the full report the encoding comes before the metrics, because ttf_glyph_name remembers a name
 * it made from a character code and the metrics then use the same one. Errors gather in the font,
 * whose failed() gives the result.
 */
#include "programs/fontrel/report.h"

#include "fontformats/cff.h"
#include "platform/text_format.h"

#include <cmath>
#include <memory>

namespace fontrel {

namespace {

constexpr int kCodeBytes = 256;
constexpr int kNamesPerLine = 8;
constexpr size_t kPaddedNameWidth = 9; // the slash and eight characters

// A text inside a PostScript string: parentheses and backslashes escaped, bytes outside
// printable ASCII as octal escapes.
std::string ps_escape(const std::string &text) {
    std::string escaped;
    for (unsigned char c : text) {
        // The byte 0xE9 comes out as \351. The loop variable is unsigned so that bytes from 0x80
        // up don't turn into negative numbers in the octal format.
        if (c == '(' || c == ')' || c == '\\') {
            escaped += '\\';
            escaped += char(c);
        } else if (c < 0x20 || c > 0x7E) {
            escaped += platform::format_text("\\%03o", c);
        } else {
            escaped += char(c);
        }
    }
    return escaped;
}

// True when the name can stand behind a slash as one token: not empty, printable ASCII, without a
// space or a PostScript delimiter, which would end the token early.
bool plain_name(const std::string &name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (c <= 0x20 || c > 0x7E ||
            std::string_view("()<>[]{}/%").find(char(c)) != std::string_view::npos)
            return false;
    return true;
}

// A glyph name as a literal name: "/name", or "(name) cvn" when the name holds bytes that a
// name token can't.
std::string name_token(const std::string &name) {
    return plain_name(name) ? "/" + name : "(" + ps_escape(name) + ") cvn";
}

// The encoding array's header and, unless header_only, its rows.
void write_encoding(TTFFont &font, const std::string &name, bool header_only, std::string *out) {
    *out += platform::format_text("/%s 256 array \n0 1 255 {1 index exch /.notdef put} for\n",
                                  name.c_str());
    // With -e and -m together the array keeps the /.notdef entries of its header, and write_report
    // closes it.
    if (header_only) return;
    for (int first = 0; first < kCodeBytes; ++first) {
        // A row is looked up whole before any of it is written: a first byte without glyphs then
        // leaves no text, and its slot keeps the /.notdef from the header.
        int32_t glyphs[kCodeBytes];
        bool any = false;
        for (int second = 0; second < kCodeBytes; ++second) {
            // The last code is never looked up.
            bool last = first == kCodeBytes - 1 && second == kCodeBytes - 1;
            glyphs[second] = last ? -1 : ttf_char_to_glyph(font, uint8_t(first), uint8_t(second));
            // Glyph 0 is the missing glyph, so it counts for as little as -1 here and in the names
            // below.
            any = any || glyphs[second] > 0;
        }
        if (!any) continue;
        *out += platform::format_text("dup %d [", first);
        for (int second = 0; second < kCodeBytes; ++second) {
            // The character code goes along so that ttf_glyph_name can derive a name from it when
            // the font has none for the glyph.
            uint8_t code[2] = {uint8_t(first), uint8_t(second)};
            // "%c/%-8s": the separator and the name, padded.
            *out += second % kNamesPerLine == 0 ? '\n' : ' ';
            size_t begin = out->size();
            *out += glyphs[second] > 0 ? name_token(ttf_glyph_name(font, glyphs[second], code))
                                       : "/.notdef";
            // Pads short names to line up the columns: "/A" gets seven spaces, and a name of nine
            // characters or more gets none.
            if (out->size() - begin < kPaddedNameWidth)
                out->append(begin + kPaddedNameWidth - out->size(), ' ');
        }
        *out += "] put\n";
    }
}

std::string font_matrix_line(const TTFFont &font, const char *tail) {
    // load_head refuses a font with zero units, so the division holds. 1000 units print as 0.001,
    // 2048 as 0.000488281.
    float scale = 1.0f / float(font.head->unitsPerEm);
    return platform::format_text("/FontMatrix [%g 0 0 %g 0 0]%s\n", double(scale), double(scale),
                                 tail);
}

// The kerning pairs of each first glyph in the order they are written: those of the kern
// subtables in table and file order, then those of the GPOS records from the front of their
// list (the record read last first). Gathered once, so that a font with very many pairs costs
// one pass and not one pass per glyph.
using KernsByGlyph = std::vector<std::vector<GposPair>>;

// A pair whose first glyph lies beyond the glyph count is dropped, which keeps the indexing in
// range. A second glyph named by both kern and GPOS stays in the list twice, the kern value first.
KernsByGlyph gather_kerns(const TTFFont &font) {
    KernsByGlyph kerns(font.numGlyphs());
    for (const KernSubtable &subtable : font.kern)
        for (const KernPair &pair : subtable.pairs)
            if (pair.left < kerns.size()) kerns[pair.left].push_back({pair.right, pair.value});
    for (auto record = font.gpos.rbegin(); record != font.gpos.rend(); ++record)
        if (record->first < kerns.size())
            kerns[record->first].insert(kerns[record->first].end(), record->pairs.begin(),
                                        record->pairs.end());
    return kerns;
}

void write_kerns(TTFFont &font, const std::vector<GposPair> &pairs, std::string *out) {
    if (pairs.empty()) return;
    *out += "   /Kerns <<";
    // "/%s %d ", written without printf: fonts have thousands of pairs.
    for (const GposPair &pair : pairs)
        *out += name_token(ttf_glyph_name(font, pair.second, nullptr)) + ' ' +
                std::to_string(pair.xAdvance) + ' ';
    *out += ">>\n";
}

// "   /BBox [%d %d %d %d]\n"
void write_box(const int box[4], std::string *out) {
    *out += "   /BBox [";
    for (int i = 0; i < 4; ++i)
        *out += std::to_string(box[i]) + (i < 3 ? " " : "]\n");
}

// One entry per glyph, written without printf: fonts have thousands of glyphs.
void write_metrics(TTFFont &font, CffFont *cff, std::string *out) {
    *out += platform::format_text("/Metrics %d dict begin\n", font.numGlyphs());
    KernsByGlyph kerns = gather_kerns(font);
    // Reading a glyph's box can raise a fatal error, and the failed() test then ends the loop at
    // the next glyph.
    for (int glyph = 0; glyph < font.numGlyphs() && !font.failed(); ++glyph) {
        *out += name_token(ttf_glyph_name(font, glyph, nullptr)) + " <<\n";
        *out += "   /Width " + std::to_string(ttf_advance_width(font, glyph)) + "\n";
        int16_t glyf_box[4];
        if (!font.loca.empty()) {
            // A glyph without an outline still gets a box, of four zeros; false means that its
            // header couldn't be read.
            if (ttf_glyph_box(font, glyph, glyf_box)) {
                int box[4] = {glyf_box[0], glyf_box[1], glyf_box[2], glyf_box[3]};
                write_box(box, out);
            }
        } else if (cff) {
            // The scan leaves the extent in cff->walk, so the values must be taken before the next
            // glyph is scanned.
            CFF_Scan_BBox(cff, 0, glyph);
            const CffGlyphWalk &walk = cff->walk;
            // Cuts towards zero: 12.7 becomes 12 and -12.7 becomes -12.
            auto cut = [](float value) { return int(int16_t(std::trunc(value))); };
            int box[4] = {cut(walk.xmin), cut(walk.ymin), cut(walk.xmax), cut(walk.ymax)};
            write_box(box, out);
        }
        write_kerns(font, kerns[size_t(glyph)], out);
        *out += ">> def\n";
    }
}

// The CFF table of an OpenType font, for names and boxes.
struct LoadedCff {
    // write_report holds this object for the whole report, since font.cff points at the CffFont in
    // it. Moving the struct moves neither the CffFont nor the vector's buffer, so pointers set in
    // load_cff outlast its return.
    std::vector<uint8_t> bytes;
    std::unique_ptr<CffFont> font;
};

LoadedCff load_cff(TTFFont &font) {
    LoadedCff loaded;
    FILE *log = font.diagnostics;
    fprintf(log, "Scanning TTF tables\n");
    const SfntTableRecord *table = ttf_find_table(font, "CFF ", true);
    // Not fatal: the report is still written, but without boxes.
    if (!table) {
        fprintf(log, "FONTREL-ERROR: Missed both GLYF and CFF tables in font\n");
        return loaded;
    }
    fprintf(log, "Loading CFF table...\n");
    fprintf(log, "Scan CFF table at offset=%u, size=%u\n", table->offset, table->length);
    // Subtracts instead of adding, because offset plus length could wrap in 32 bits.
    if (table->offset > font.bytes.size() || font.bytes.size() - table->offset < table->length) {
        ttf_fatal(font, kInvalidTable, "CFF ");
        return loaded;
    }
    const uint8_t *begin = font.bytes.data() + table->offset;
    loaded.bytes.assign(begin, begin + table->length);
    fprintf(log, "Preload CFF %u bytes.\n", table->length);
    loaded.font = std::make_unique<CffFont>();
    loaded.font->errors = log;
    CFF_Scan(loaded.font.get(), loaded.bytes.data(), loaded.bytes.size());
    // Setting this makes ttf_glyph_name take its names from the CFF table; when the scan finds no
    // font, names come from the post table or are made up.
    if (loaded.font->fontCount > 0) font.cff = loaded.font.get();
    return loaded;
}

} // namespace

bool write_report(TTFFont &font, const ReportOptions &options, std::string *out) {
    if (font.failed()) return false;
    // Platform 3, encoding 1 is the Windows Unicode cmap. Another subtable may be chosen in its
    // place, so selectedCmap is null just for a font without any.
    ttf_select_cmap(font, 3, 1);
    if (font.selectedCmap)
        fprintf(font.diagnostics, "Selected CMAP has format %d\n", font.selectedCmap->format);
    LoadedCff cff;
    // loca is optional when the font is read, and its absence is taken as the sign of CFF
    // outlines.
    if (font.loca.empty()) cff = load_cff(font);
    if (const SfntTableRecord *gpos = ttf_find_table(font, "GPOS", false))
        gpos_load(font, *gpos);
    else
        fprintf(font.diagnostics, "GPOS not found\n");
    // The loads above report damage through the font alone, so this test has to come before the
    // first output.
    if (font.failed()) return false;

    if (options.encodingName) {
        write_encoding(font, *options.encodingName, options.metricsOnly, out);
        *out += "readonly def\n";
        return !font.failed();
    }
    if (options.metricsOnly) {
        *out += font_matrix_line(font, " def");
        *out += platform::format_text("/Metrics %d dict begin\n", font.numGlyphs());
        for (int glyph = 0; glyph < font.numGlyphs(); ++glyph)
            *out += name_token(ttf_glyph_name(font, glyph, nullptr)) +
                    platform::format_text(" %d def\n", ttf_advance_width(font, glyph));
        *out += "currentdict end def\n";
        return !font.failed();
    }
    *out += "<<\n";
    struct NameLine {
        const char *label;
        int id;
    };
    // The ids are those of the sfnt name table; one that the font lacks prints as (Unknown).
    constexpr NameLine kNameLines[] = {{"/Copyright", 0}, {"/Family", 1},  {"/Style", 2},
                                       {"/FullName", 4},  {"/Version", 5}, {"/FontName", 6},
                                       {"/Trademark", 7}};
    for (const NameLine &line : kNameLines)
        *out += platform::format_text("%-10s (%s)\n", line.label,
                                      ps_escape(ttf_name_string(font, line.id)).c_str());
    const HeadTable &head = *font.head;
    *out += platform::format_text("/isBold    %s\n", head.macStyle & 1 ? "true" : "false");
    *out += platform::format_text("/isItalic  %s\n", head.macStyle & 2 ? "true" : "false");
    // The line is left out when there is no OS/2 table or its weight is 0.
    if (int weight = ttf_weight_class(font)) *out += platform::format_text("/Weight  %d\n", weight);
    *out += platform::format_text("/FontUnits %d\n", head.unitsPerEm);
    *out += platform::format_text("/FontBBox [%d %d %d %d]\n", head.xMin, head.yMin, head.xMax,
                                  head.yMax);
    write_encoding(font, "Encoding", false, out);
    *out += "readonly\n";
    *out += font_matrix_line(font, "");
    write_metrics(font, cff.font.get(), out);
    *out += "currentdict end\n>>\n";
    return !font.failed();
}

} // namespace fontrel
