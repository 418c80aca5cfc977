// The readers of what TeX writes, shared by libostrex.so and its fuzz target: the SyncTeX
// reader, the page builder that turns TeX's DVI file into the DVI buffer's pages, the font
// widths it needs, and the console reader that finds TeX's errors.
#pragma once

#include "engine/ostrex.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ostrex {

// --- SyncTeX (synctex_reader.cpp) ---
// One record of a sheet: a box, kern, glue, rule, math node or boundary, at (h, v) in DVI
// units from TeX's origin, from line `line` of input `tag`. Each hbox also holds a record at
// its start and one at its end, as SyncTeX's own reader adds them.
struct SyncRecord {
    char kind; // '[' '(' 'v' 'h' box, 'k' kern, 'g' glue, 'r' rule, '$' math, 'x' boundary,
               // '<' '>' an hbox's start and end
    int32_t tag, line;
    int32_t h, v;
    int32_t width, height, depth; // boxes and rules; kerns: width
    int32_t parent;               // the enclosing box's index, -1 for none
    int32_t end;                  // one past the index of its last record inside it
    // hboxes: the box grown over what it holds, as SyncTeX's reader sees it
    int32_t seenH, seenV, seenWidth, seenHeight, seenDepth;
    bool operator==(const SyncRecord &) const = default;
};
struct SyncSheet {
    std::vector<SyncRecord> records;
    std::vector<int32_t> hboxes; // in the order their ends came
    bool operator==(const SyncSheet &) const = default;
};

// Reads a SyncTeX file as TeX writes it; sheets become available once TeX closed them. A sheet's
// records are tied to their boxes, and the lines of boundaries, box ends and trailing kerns
// are corrected as SyncTeX's own reader does.
class SyncTeXReader {
  public:
    // Takes the next bytes of the file.
    void feed(const char *data, size_t size);
    const std::vector<SyncSheet> &sheets() const { return sheets_; }
    // The input files by tag, as TeX named them.
    const std::map<int32_t, std::string> &inputs() const { return inputs_; }

  private:
    // A box being read, with what SyncTeX's reader keeps track of in one.
    struct Open {
        int32_t box;
        int32_t lastChild = -1;
        std::vector<int32_t> leading; // boundaries at its start: they take the next record's line
        int32_t kern = -1, beforeKern = -1, glue = -1; // a kern and glue that end it
    };
    void line(std::string_view text);
    void add(SyncRecord record);
    void close();
    std::string partial_;
    bool content_ = false, inSheet_ = false;
    SyncSheet sheet_;
    std::vector<Open> open_;
    int32_t skipped_ = 0; // boxes nested too deep, left out with what they hold
    std::vector<SyncSheet> sheets_;
    std::map<int32_t, std::string> inputs_;
};

// The source line of a page position, as `synctex edit` finds it: the smallest hbox that holds
// the position, the records on either side of it there, and of those the one with the lower
// line.
class SheetIndex {
  public:
    explicit SheetIndex(const SyncSheet &sheet); // the sheet must outlive it
    // False when the sheet gives no source for the position.
    bool sourceOf(int32_t h, int32_t v, int32_t *tag, int32_t *line);
    // Where the places of the records a box holds lie, by the box's index: the search passes
    // over a box whose places are all farther than the nearest record found.
    struct Bounds {
        int64_t minH, maxH, minV, maxV; // minH > maxH: none
    };

  private:
    const SyncSheet &sheet_;
    std::vector<Bounds> bounds_;
    // The hboxes whose height takes in the v last asked for (a line's characters share it),
    // in the order the search takes them.
    int32_t rowV_ = 0;
    bool rowKnown_ = false;
    std::vector<int32_t> row_;
};

// --- font widths (tfm_widths.cpp) ---
// The widths of a TeX font's characters at a scale, in DVI units; empty when its TFM file
// can't be read.
using CharWidths = std::vector<int32_t>; // 256 entries, or none
// Readies TeX Live's path search, so that the first fonts are found without delay.
void PrepareFontLookup();
// Finds the TFM files of the fonts not yet known and reads their widths.
void LoadFontWidths(const std::vector<std::string> &names);
// The widths of a font at a scale; null when its metrics are unknown.
const CharWidths *FontWidths(const std::string &name, int32_t scale);
// The coding scheme of a font whose metrics were loaded, in capitals ("TEX TEXT", "TEX MATH
// ITALIC"...), "" when its file names none.
const std::string &FontScheme(const std::string &name);
// Parses TFM bytes into the fix_word widths of characters 0-255 (0 for missing ones) and the
// coding scheme; false when the file is malformed.
bool ReadTfm(const std::string &bytes, std::vector<int32_t> *fixWidths, std::string *scheme);

// --- source columns (source_columns.cpp) ---
// Where the matching of a source line stood before and after the glyphs of one page.
struct ColumnSpan {
    int32_t tag, line;
    int32_t before, after;
};
// Best-effort columns of typeset characters, which SyncTeX doesn't give: each glyph is matched
// with the next text of its source line past TeX's syntax; a glyph not found there (a
// hyphen, the text of a macro) keeps the column the last match left.
class SourceColumns {
  public:
    // texts gives the text of the input of a SyncTeX tag, or null.
    explicit SourceColumns(std::function<const std::string *(int32_t tag)> texts)
        : texts_(std::move(texts)) {}
    // The 0-based column of a glyph of a font with that coding scheme, set from a line of an
    // input.
    int32_t column(int32_t tag, int32_t line, const std::string &scheme, uint32_t code);
    // Notes in spans each line the calls from now on match in, until track(nullptr) notes
    // where they ended.
    void track(std::vector<ColumnSpan> *spans);
    // Whether each line of the spans stands where they began.
    bool standsAt(const std::vector<ColumnSpan> &spans);
    // Moves each line of the spans to where they ended, as if their glyphs were matched.
    void moveOver(const std::vector<ColumnSpan> &spans);
    // Moves each line of the spans back to where they began: their glyphs are matched again.
    void moveBack(const std::vector<ColumnSpan> &spans);

  private:
    int32_t &cursor(int32_t tag, int32_t line);
    std::string_view lineOf(const std::string &text, int32_t line);
    // The glyph's column when it is the next text of the line from the cursor, which then
    // moves past it; -1 when it isn't.
    static int32_t next(std::string_view source, const std::string &glyph, int32_t *cursor);
    // The column of the glyph's place in the line nearest to the cursor, on from it first.
    int32_t nearest(std::string_view source, const std::string &glyph, int32_t *cursor);
    std::function<const std::string *(int32_t)> texts_;
    std::map<std::pair<int32_t, int32_t>, int32_t> cursors_; // by tag and line
    std::map<const std::string *, std::vector<size_t>> lineStarts_;
    std::map<const char *, std::vector<bool>> places_; // of the lines nearest looked in
    std::vector<ColumnSpan> *spans_ = nullptr;
    std::map<std::pair<int32_t, int32_t>, size_t> spanOf_; // by tag and line, while tracking
};

// --- the DVI buffer's pages (page_builder.cpp) ---
inline constexpr int32_t kChunkSize = 65536; // bytes of one chunk of the buffer
inline constexpr int32_t kMaxPages = 65536;  // pages of one document
inline constexpr int kMaxColorLevels = 32;   // levels of the colour stack

struct FontDefinition {
    int32_t number;
    uint32_t checksum;
    int32_t scale, designSize;
    std::string name;
    bool operator==(const FontDefinition &) const = default;
};

// The pages of one run, in fixed chunks that never move.
class PageStore {
  public:
    // Appends bytes; they are handed out once a page covers them.
    void append(const unsigned char *bytes, size_t size);
    int32_t size() const { return size_; }
    // Contiguous bytes at offset below limit.
    int32_t get(int32_t offset, int32_t limit, const unsigned char **bytes) const;
    // Bytes from offset to end copied out.
    std::string copy(int32_t offset, int32_t end) const;

  private:
    std::vector<std::unique_ptr<unsigned char[]>> chunks_;
    int32_t size_ = 0;
};

struct BuiltPage {
    int32_t bop, end; // offsets in the store
    int32_t count0;
    std::string colorStack;        // at its start
    std::string background;        // empty for none
    size_t rawBop = 0, rawEnd = 0; // TeX's bytes of the page
    bool sheet = false;            // built with its SyncTeX sheet
    std::vector<ColumnSpan> spans; // the source lines its characters were matched in
};

class PageBuilder;
// The pages of the run before, whose built pages are taken again where TeX made a page as it
// did then: the same bytes, SyncTeX sheet, fonts, colours and source lines.
struct PageModel {
    std::shared_ptr<const void> keep; // what the pointers live in
    const PageBuilder *pages = nullptr;
    const std::vector<SyncSheet> *sheets = nullptr;
    // Whether a line (from 1) of the input of a SyncTeX tag reads as it did in the run before.
    std::function<bool(int32_t tag, int32_t line)> sameLine;
};

// Turns TeX's DVI file into pages: each page's back pointer points into the buffer, and before
// every character whose source position doesn't follow from the one before, a compact source
// special (":COLUMN:LINE" and, when the file changes, ":FILE") names it.
class PageBuilder {
  public:
    // names gives the source file of a SyncTeX tag, as the host knows it, and texts its text
    // when the host served it.
    explicit PageBuilder(std::function<std::string(int32_t tag)> names,
                         std::function<const std::string *(int32_t tag)> texts = nullptr)
        : names_(std::move(names)), columns_(std::move(texts)) {}
    // Takes the next bytes of TeX's DVI file.
    void feed(const unsigned char *data, size_t size);
    // Builds the pages that are complete in the DVI file and, with sheets, whose SyncTeX sheet
    // is complete too (final: the run ended, a page without its sheet has no source
    // specials); returns false (with the reason) when the DVI file is malformed.
    bool build(const std::vector<SyncSheet> *sheets, bool final, std::string *problem);
    const PageStore &store() const { return store_; }
    const std::vector<BuiltPage> &pages() const { return pages_; }
    const std::map<int32_t, FontDefinition> &fonts() const { return fonts_; }
    void takeFrom(PageModel model) { model_ = std::move(model); }
    uint32_t num = 0, den = 0;
    int32_t mag = 0;

  private:
    bool preamble(std::string *problem);
    // The run before's page that this one, starting at TeX's byte at, repeats; or null.
    const BuiltPage *repeated(size_t at, const SyncSheet *sheet);
    // 1 page built, 0 more bytes needed, -1 malformed.
    int page(const SyncSheet *sheet, std::string *problem);
    std::function<std::string(int32_t)> names_;
    SourceColumns columns_;
    std::string raw_;           // TeX's DVI bytes
    size_t rawAt_ = 0;          // the next unread byte of raw_
    size_t shortAt_ = SIZE_MAX; // raw_'s size when the page at rawAt_ last ran out of bytes
    bool preambleRead_ = false;
    PageStore store_;
    std::vector<BuiltPage> pages_;
    std::map<int32_t, FontDefinition> fonts_;
    std::vector<std::string> colors_ = {"Default"};
    std::string background_;
    PageModel model_;
};

// --- the console (console_reader.cpp) ---
// An error TeX reported as "FILE:LINE: text", with the column from its "l.LINE" context. A
// fatal error that names no file ("! Emergency stop." at the end of the input) has none and
// line 0: TeX stopped reading at the end of the main file.
struct ConsoleError {
    std::string file;
    int32_t line, column; // column -1 when unknown
};
// Splits the terminal text into the text to show and the errors in it: each error comes right
// after its own line's text, once its context has been seen.
class ConsoleReader {
  public:
    using TextSink = std::function<void(const std::string &text)>;
    using ErrorSink = std::function<void(const ConsoleError &error)>;
    ConsoleReader(TextSink text, ErrorSink error)
        : text_(std::move(text)), error_(std::move(error)) {}
    void feed(const char *data, size_t size);
    // The run ended: everything held is given out.
    void finish();
    // TeX gave up: an emergency stop or an exceeded capacity.
    bool fatal() const { return fatal_; }

  private:
    void completeLine(const std::string &line);
    void release(int32_t column);
    TextSink text_;
    ErrorSink error_;
    std::string partial_;
    bool shownPart_ = false; // the start of the line being written was shown already
    bool holding_ = false;
    ConsoleError held_{};
    std::string heldError_, heldRest_; // the error's line, and the lines after it
    int heldLines_ = 0;
    bool fatal_ = false;
};

} // namespace ostrex
