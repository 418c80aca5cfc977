/*
 * Loads an sfnt font into a TTFFont and answers questions about it: character to glyph, and a
 * glyph's name, width and box. Tables are read through TableCursor, which records a fatal error in
 * the font on a bad read and gives zeros from then on, so loaders test failed() at loops and ends
 * instead of after each read. maxp, head and hhea are loaded first, because other loaders size
 * their arrays from them. ttf_select_cmap must run before characters can be looked up, and GPOS
 * pairs exist only after gpos_load.
 */
#include "programs/fontrel/ttf_reader.h"

#include "fontformats/big_endian.h"
#include "fontformats/cff.h"
#include "programs/fontrel/glyph_names.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

namespace fontrel {

namespace {

// Indexed by TTFFatalIndex, so the order here must follow that enum. A text holds at most one
// two-character mark, which ttf_fatal replaces.
constexpr const char *kFatalMessages[] = {
    "Invalid file name: %s",     "Read error: errno = %i", "Allocation error",
    "Invalid TTF table: tag %s", "Invalid TTF format",     "composite TTF not implemented",
    "Invalid TTF version",       "No TTF head table",      "No TTF maxp table",
    "Invalid TTF prep table",    "Invalid TTF index",      "File open error",
};

constexpr uint32_t kVersion1 = 0x00010000;
constexpr uint32_t kMaxpVersion05 = 0x00005000;
constexpr uint32_t kPostVersion2 = 0x00020000;
constexpr uint32_t kPostVersion25 = 0x00025000;
constexpr uint32_t kPostVersion3 = 0x00030000;
constexpr int kGlyfHeaderSize = 10;
constexpr int kCmapFormat2FixedSize = 518; // format, length, language and the 256 keys
// Eight two-byte fields: format, length, language, segCountX2, the three search fields and
// reservedPad.
constexpr int kCmapFormat4FixedSize = 16;

// A tag as text for messages, a byte that isn't printable as "?".
std::string tag_text(uint32_t tag) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = char(tag >> shift);
        text += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return text;
}

// Reads one table; a read past its end raises "Invalid TTF table" naming it, and every read
// after that gives 0.
class TableCursor {
  public:
    TableCursor(TTFFont &font, const SfntTableRecord &table) : font_(font), tag_(table.tag) {
        size_t size = font.bytes.size();
        // Subtracts because offset plus length could wrap in 32 bits. A table that doesn't fit
        // leaves the cursor empty.
        if (table.offset > size || size - table.offset < table.length) {
            fail();
            return;
        }
        data_ = font.bytes.data() + table.offset;
        size_ = table.length;
    }

    uint32_t read(int n) {
        // at_ never passes size_, so the difference can't go below zero.
        if (size_ - at_ < size_t(n)) {
            fail();
            return 0;
        }
        uint32_t value = BigEndian(data_ + at_, n);
        at_ += size_t(n);
        return value;
    }
    uint8_t u8() { return uint8_t(read(1)); }
    uint16_t u16() { return uint16_t(read(2)); }
    int16_t s16() { return int16_t(read(2)); }
    uint32_t u32() { return read(4); }
    // Moving to the very end is allowed; the next read there fails.
    void seek(size_t at) {
        if (at > size_)
            fail();
        else
            at_ = at;
    }
    // A count larger than the table becomes size_ + 1, which seek refuses, so the sum at_ + count
    // can't overflow.
    void skip(size_t count) { seek(count > size_ ? size_ + 1 : at_ + count); }
    size_t position() const { return at_; }
    size_t left() const { return size_ - at_; }
    // The next unread byte; left() bytes may be read from it. Loaders that want a whole block skip
    // it first, which checks its bounds, and then look back from here.
    const uint8_t *here() const { return data_ + at_; }
    // Asks the font and not the cursor, so an error raised anywhere else stops the loops too.
    bool failed() const { return font_.failed(); }

  private:
    void fail() {
        ttf_fatal(font_, kInvalidTable, tag_text(tag_));
        // With both at zero, a later read of one byte or more lands in fail() again, where
        // ttf_fatal keeps the first message.
        at_ = size_ = 0;
    }

    TTFFont &font_;
    uint32_t tag_;
    // Points into font.bytes, which must not change while a cursor is in use.
    const uint8_t *data_ = nullptr;
    size_t size_ = 0, at_ = 0;
};

void load_head(TTFFont &font, const SfntTableRecord &table) {
    TableCursor in(font, table);
    if (in.u32() != kVersion1 && !in.failed()) return ttf_fatal(font, kInvalidVersion);
    HeadTable head;
    head.fontRevision = in.u32();
    in.skip(8); // checkSumAdjustment, magicNumber
    head.flags = in.u16();
    head.unitsPerEm = in.u16();
    in.skip(16); // created, modified
    head.xMin = in.s16();
    head.yMin = in.s16();
    head.xMax = in.s16();
    head.yMax = in.s16();
    head.macStyle = in.u16();
    head.lowestRecPPEM = in.u16();
    head.fontDirectionHint = in.s16();
    head.indexToLocFormat = in.s16();
    head.glyphDataFormat = in.s16();
    // The font matrix divides by the units.
    if (!in.failed() && head.unitsPerEm == 0) return ttf_fatal(font, kInvalidTable, "head");
    // Stored even when a read failed; read_font tests the font right after this loader and goes no
    // further.
    font.head = head;
}

void load_maxp(TTFFont &font, const SfntTableRecord &table) {
    TableCursor in(font, table);
    uint32_t version = in.u32();
    if (in.failed()) return;
    if (version != kVersion1 && version != kMaxpVersion05) return ttf_fatal(font, kInvalidVersion);
    // Version 0.5 (CFF fonts) holds numGlyphs only.
    size_t count = version == kVersion1 ? font.maxp.size() : 1;
    // numGlyphs is the first field in both versions, so reading a single one is enough for version
    // 0.5.
    for (size_t i = 0; i < count; ++i)
        font.maxp[i] = in.u16();
    font.hasMaxp = !in.failed();
}

void load_hhea(TTFFont &font, const SfntTableRecord &table) {
    TableCursor in(font, table);
    if (in.u32() != kVersion1 && !in.failed()) return ttf_fatal(font, kInvalidVersion);
    HheaTable hhea;
    hhea.ascender = in.s16();
    hhea.descender = in.s16();
    hhea.lineGap = in.s16();
    hhea.advanceWidthMax = in.u16();
    hhea.minLeftSideBearing = in.s16();
    hhea.minRightSideBearing = in.s16();
    hhea.xMaxExtent = in.s16();
    hhea.caretSlopeRise = in.s16();
    hhea.caretSlopeRun = in.s16();
    // Runs over caretOffset, four reserved fields and metricDataFormat; each value overwrites the
    // one before, so the sixth is what stays.
    for (int i = 0; i < 6; ++i)
        hhea.metricDataFormat = in.s16();
    hhea.numberOfHMetrics = in.u16();
    if (!in.failed()) font.hhea = hhea;
}

void load_hmtx(TTFFont &font, const SfntTableRecord &table) {
    if (!font.hhea) return;
    TableCursor in(font, table);
    // Without one long metric no glyph has a width.
    if (font.hhea->numberOfHMetrics == 0) return ttf_fatal(font, kInvalidTable, "hmtx");
    font.longMetrics.resize(font.hhea->numberOfHMetrics);
    for (LongMetric &metric : font.longMetrics) {
        metric.advanceWidth = in.u16();
        metric.leftSideBearing = in.s16();
    }
    // The remaining glyphs have a side bearing and no width of their own: 100 glyphs and 90 long
    // metrics leave 10. Signed, so that more metrics than glyphs gives a negative number and no
    // pass of the loop.
    int trailing = int(font.numGlyphs()) - int(font.hhea->numberOfHMetrics);
    for (int i = 0; i < trailing && !in.failed(); ++i)
        font.leftSideBearings.push_back(in.s16());
}

void load_loca(TTFFont &font, const SfntTableRecord &table) {
    // Looked up first because the offsets in loca are positions inside glyf and are checked
    // against its length.
    font.glyf = font.directory.find(SfntTag("glyf"));
    if (!font.glyf) return ttf_fatal(font, kInvalidTable, "glyf");
    TableCursor in(font, table);
    bool long_offsets = font.head->indexToLocFormat != 0;
    // One entry more than there are glyphs: a glyph ends where the next begins, and the last needs
    // an end too.
    font.loca.resize(size_t(font.numGlyphs()) + 1);
    for (uint32_t &offset : font.loca) {
        // The short form stores half the offset, so 50 means byte 100.
        offset = long_offsets ? in.u32() : uint32_t(in.u16()) * 2;
        // An offset equal to the length is valid, as the end of the last glyph. ttf_glyph_box
        // relies on this bound when it subtracts an offset from the length.
        if (offset > font.glyf->length) return ttf_fatal(font, kInvalidTable, "loca");
    }
}

void load_name(TTFFont &font, const SfntTableRecord &table) {
    TableCursor in(font, table);
    in.skip(2); // format
    uint16_t count = in.u16();
    uint16_t string_offset = in.u16();
    for (uint16_t i = 0; i < count && !in.failed(); ++i) {
        // A braced list is evaluated from left to right, so the six reads fill the fields in file
        // order; the text follows in the second pass.
        NameRecord record{in.u16(), in.u16(), in.u16(), in.u16(), in.u16(), in.u16(), {}};
        font.names.push_back(record);
    }
    for (NameRecord &record : font.names) {
        // A record's offset counts from the start of the string storage, not from the start of the
        // table.
        in.seek(size_t(string_offset) + record.offset);
        in.skip(record.length);
        if (in.failed()) return;
        // The skip above has shown that the whole string lies inside the table, and it left the
        // cursor just behind it, so the text starts record.length bytes back.
        record.text.assign(reinterpret_cast<const char *>(in.here()) - record.length,
                           record.length);
    }
}

// The entries of a glyph index array as far as the subtable's length and the table reach.
// A length that wrapped past 65535 comes out negative and gets 65536 added.
void read_glyph_index_array(TableCursor &in, int32_t byte_count, std::vector<uint16_t> *array) {
    // A true length of 65546 is stored as 10; less 24 fixed bytes that makes -14, and adding 65536
    // gives the real 65522.
    if (byte_count < 0) byte_count += 65536;
    size_t count = std::min(size_t(byte_count / 2), in.left() / 2);
    array->resize(count);
    for (uint16_t &entry : *array)
        entry = in.u16();
}

void load_cmap_subtable(TTFFont &font, TableCursor &in, CmapSubtable *subtable) {
    subtable->format = in.u16();
    switch (subtable->format) {
    case 0:
        in.skip(4); // length, language
        for (uint8_t &glyph : subtable->glyphs)
            glyph = in.u8();
        break;
    case 2: {
        int32_t length = in.u16();
        in.skip(2); // language
        int highest = 0;
        // The file's keys are byte offsets into a list of eight-byte subheaders. Divided by 8 they
        // are indexes, and the highest tells how many subheaders to read, as the table holds no
        // count.
        for (uint16_t &key : subtable->subHeaderKeys) {
            key = in.u16() / 8;
            highest = std::max(highest, int(key));
        }
        subtable->subHeaders.resize(size_t(highest) + 1);
        for (int k = 0; k <= highest; ++k) {
            CmapSubHeader &header = subtable->subHeaders[size_t(k)];
            header.firstCode = in.u16();
            header.entryCount = in.u16();
            header.idDelta = in.s16();
            // The stored offset counts from its own place, byte 6 of subheader k. Rebased here to
            // count from the start of the glyph index array, which follows the last subheader:
            // with k = 1, highest = 2 and a stored 10, the result is 10 + 8 - 16 - 2 = 0, the
            // first entry.
            header.idRangeOffset = int32_t(in.u16()) + 8 * k - 8 * highest - 2;
        }
        read_glyph_index_array(in, length - kCmapFormat2FixedSize - 8 * (highest + 1),
                               &subtable->glyphIndexArray);
        break;
    }
    case 4: {
        int32_t length = in.u16();
        in.skip(2); // language
        size_t segments = in.u16() / 2;
        in.skip(6); // searchRange, entrySelector, rangeShift
        // Fills one of the four parallel arrays; the cast goes to the element type of the array
        // passed, so signed and unsigned ones share the code.
        auto read_array = [&](auto *array) {
            array->resize(segments);
            for (auto &value : *array)
                value = std::remove_reference_t<decltype(value)>(in.u16());
        };
        read_array(&subtable->endCode);
        in.skip(2); // reservedPad
        read_array(&subtable->startCode);
        read_array(&subtable->idDelta);
        read_array(&subtable->idRangeOffset);
        // Binary search gives a right answer on ordered end codes alone; ttf_char_to_glyph goes
        // through the segments one by one when this is false.
        subtable->endCodesSorted =
            std::is_sorted(subtable->endCode.begin(), subtable->endCode.end());
        // The four arrays take two bytes each per segment, hence the 8.
        read_glyph_index_array(in, length - kCmapFormat4FixedSize - 8 * int32_t(segments),
                               &subtable->glyphIndexArray);
        break;
    }
    // The subtable is accepted with its format alone kept, and ttf_char_to_glyph gives -1 for it.
    case 6:
        break;
    default:
        if (!in.failed()) ttf_fatal(font, kInvalidFormat);
    }
}

void load_cmap(TTFFont &font, const SfntTableRecord &table) {
    TableCursor in(font, table);
    in.skip(2); // version
    uint16_t count = in.u16();
    std::vector<uint32_t> offsets;
    // The whole list of records is read before any subtable, because reading a subtable moves the
    // cursor elsewhere. offsets[i] belongs to font.cmaps[i].
    for (uint16_t i = 0; i < count && !in.failed(); ++i) {
        CmapSubtable subtable;
        subtable.platformID = in.u16();
        subtable.encodingID = in.u16();
        offsets.push_back(in.u32());
        font.cmaps.push_back(std::move(subtable));
    }
    for (size_t i = 0; i < font.cmaps.size() && !font.failed(); ++i) {
        in.seek(offsets[i]);
        load_cmap_subtable(font, in, &font.cmaps[i]);
    }
}

void load_post(TTFFont &font, const SfntTableRecord &table) {
    TableCursor in(font, table);
    font.postVersion = in.u32();
    in.skip(4 + 2 + 2 + 4 + 4 * 4); // italicAngle to maxMemType1
    if (in.failed()) return;
    switch (font.postVersion) {
    case kVersion1:
        // postNames is indexed by glyph. In version 1 the glyphs follow the standard order, so
        // glyph and index are the same number.
        for (int i = 0; i < kSfntMacGlyphCount; ++i)
            font.postNames.emplace_back(mac_glyph_name(i));
        break;
    case kPostVersion2: {
        std::vector<uint16_t> indexes(in.u16());
        for (uint16_t &index : indexes)
            index = in.u16();
        if (in.failed()) return;
        // Length-prefixed strings, the last cut at the end of the table.
        std::vector<std::string> strings;
        // The table gives no count of strings, so they are read up to its end.
        while (in.left() > 0) {
            size_t length = std::min<size_t>(in.u8(), in.left());
            strings.emplace_back(reinterpret_cast<const char *>(in.here()), length);
            in.skip(length);
        }
        for (size_t glyph = 0; glyph < indexes.size(); ++glyph) {
            // Indexes below kSfntMacGlyphCount name the standard order; from there up they count
            // into the font's own strings, beginning at 0.
            size_t index = indexes[glyph];
            if (index < size_t(kSfntMacGlyphCount)) {
                font.postNames.emplace_back(mac_glyph_name(int(index)));
            } else if (index - kSfntMacGlyphCount < strings.size()) {
                font.postNames.emplace_back(strings[index - kSfntMacGlyphCount]);
            } else {
                std::string made = "_" + std::to_string(index);
                fprintf(font.diagnostics,
                        "**** Glyph No. %zu has no postscript name, becomes %s ****\n", glyph,
                        made.c_str());
                font.postNames.emplace_back(made);
            }
        }
        break;
    }
    case kPostVersion25: {
        // One signed offset per glyph into the standard order.
        uint16_t count = in.u16();
        for (int glyph = 0; glyph < count && !in.failed(); ++glyph) {
            // Glyph 40 with the offset -3 takes standard name 37.
            int index = glyph + int8_t(in.u8());
            // An index outside the standard order leaves an empty slot, so that later glyphs keep
            // their positions; ttf_glyph_name makes up a name for it.
            font.postNames.push_back(index >= 0 && index < kSfntMacGlyphCount
                                         ? std::optional<std::string>(mac_glyph_name(index))
                                         : std::nullopt);
        }
        break;
    }
    case kPostVersion3:
        fprintf(font.diagnostics, "No postscript table, using default\n");
        break;
    // An unknown version isn't fatal: postNames stays empty and names are made up when asked for.
    default:
        fprintf(font.diagnostics, "**** Postscript table in wrong format %x ****\n",
                font.postVersion);
    }
}

void load_kern(TTFFont &font, const SfntTableRecord &table) {
    TableCursor in(font, table);
    in.skip(2); // version
    uint16_t count = in.u16();
    for (uint16_t i = 0; i < count && !in.failed(); ++i) {
        // Counts the subtables kept; those skipped below for their format don't use up the limit.
        if (font.kern.size() == kMaxKernSubtables) {
            fprintf(font.diagnostics,
                    "**** More than %zu kern subtables: the rest is dropped ****\n",
                    kMaxKernSubtables);
            return;
        }
        KernSubtable subtable;
        subtable.version = in.u16();
        uint16_t length = in.u16();
        subtable.coverage = in.u16();
        // The high byte of the coverage is the subtable's format, and format 0, a plain list of
        // pairs, is the one read. The others are stepped over by their length.
        if (subtable.coverage >> 8 != 0) {
            // The length includes the six bytes already read; a smaller one would wrap in the
            // unsigned subtraction below.
            if (length < 6) return ttf_fatal(font, kInvalidTable, "kern");
            in.skip(length - 6u);
            continue;
        }
        uint16_t pairs = in.u16();
        in.skip(6); // searchRange, entrySelector, rangeShift
        // The pair count, not the length field, decides how much is read, so it is checked against
        // the table at six bytes per pair before memory is taken for it.
        if (size_t(pairs) * 6 > in.left()) return ttf_fatal(font, kInvalidTable, "kern");
        subtable.pairs.resize(pairs);
        for (KernPair &pair : subtable.pairs)
            pair = {in.u16(), in.u16(), in.s16()};
        font.kern.push_back(std::move(subtable));
    }
}

void load_raw(TTFFont &font, const SfntTableRecord &table, std::vector<uint8_t> *bytes) {
    TableCursor in(font, table);
    in.skip(table.length);
    if (!in.failed()) bytes->assign(in.here() - table.length, in.here());
}

void load_cvt(TTFFont &font, const SfntTableRecord &table) {
    TableCursor in(font, table);
    // An odd last byte is left unread.
    font.cvt.resize(table.length / 2);
    for (int16_t &value : font.cvt)
        value = in.s16();
}

void load_prep(TTFFont &font, const SfntTableRecord &table) {
    size_t size = font.bytes.size();
    // Tested ahead of the cursor, whose own check would report the general table message instead
    // of the one for prep.
    if (table.offset > size || size - table.offset < table.length)
        return ttf_fatal(font, kInvalidPrepTable);
    load_raw(font, table, &font.prep);
}

// The tables without which there is no report, in the order they are looked for.
constexpr uint32_t kRequiredTables[] = {SfntTag("head"), SfntTag("maxp"), SfntTag("hhea"),
                                        SfntTag("hmtx")};

// Pairs a table's tag with the function that reads it.
struct Loader {
    uint32_t tag;
    void (*load)(TTFFont &font, const SfntTableRecord &table);
};
// Read before the others, whatever the order of the directory: loca needs head and maxp, hmtx
// needs hhea.
constexpr Loader kFirstLoaders[] = {
    {SfntTag("maxp"), load_maxp}, {SfntTag("head"), load_head}, {SfntTag("hhea"), load_hhea}};

void read_font(TTFFont &font) {
    SpanSfntReader reader(font.bytes);
    ReadSfntDirectory(reader, &font.directory);
    // A collection holds fonts, it is none.
    if (font.directory.version == SfntTag("ttcf")) font.directory.tables.clear();
    // Also where a directory without tables ends: the search for head, the first in the list,
    // fails.
    for (uint32_t tag : kRequiredTables)
        if (!font.directory.find(tag)) return ttf_fatal(font, kInvalidTable, tag_text(tag));
    for (const Loader &loader : kFirstLoaders) {
        // The tags of kFirstLoaders are all among the required ones checked above, so find can't
        // give null here.
        loader.load(font, *font.directory.find(loader.tag));
        if (font.failed()) return;
    }
    // The rest follow in directory order. The three tables already loaded match no case and pass
    // through the default untouched.
    for (const SfntTableRecord &table : font.directory.tables) {
        switch (table.tag) {
        case SfntTag("cmap"):
            load_cmap(font, table);
            break;
        case SfntTag("hmtx"):
            load_hmtx(font, table);
            break;
        case SfntTag("loca"):
            load_loca(font, table);
            break;
        case SfntTag("name"):
            load_name(font, table);
            break;
        case SfntTag("post"):
            load_post(font, table);
            break;
        case SfntTag("fpgm"):
            load_raw(font, table, &font.fpgm);
            break;
        case SfntTag("kern"):
            load_kern(font, table);
            break;
        case SfntTag("prep"):
            load_prep(font, table);
            break;
        default:
            // Compares the first three letters, so the fourth byte of the tag doesn't matter.
            if (table.tag >> 8 == SfntTag("cvt ") >> 8) load_cvt(font, table);
        }
        if (font.failed()) return;
    }
}

} // namespace

void ttf_fatal(TTFFont &font, TTFFatalIndex index, const std::string &text) {
    // The first error wins: later ones are mostly consequences of it, as a failed cursor goes on
    // failing.
    if (font.failed()) return;
    std::string message = kFatalMessages[index];
    size_t mark = message.find('%');
    // Both marks, %s and %i, are two characters long. kInvalidTable with "loca" gives "Invalid TTF
    // table: tag loca".
    if (mark != std::string::npos) message.replace(mark, 2, text);
    font.fatal = message;
}

std::unique_ptr<TTFFont> ttf_init_bytes(std::vector<uint8_t> bytes, const std::string &path,
                                        FILE *diagnostics) {
    auto font = std::make_unique<TTFFont>();
    font->path = path;
    // The font takes over the bytes before anything is parsed, because cursors read from
    // font.bytes.
    font->bytes = std::move(bytes);
    font->diagnostics = diagnostics;
    read_font(*font);
    return font;
}

std::unique_ptr<TTFFont> ttf_init(const std::string &path, FILE *diagnostics) {
    FILE *file = fopen(path.c_str(), "rb");
    if (!file) {
        auto font = std::make_unique<TTFFont>();
        // The caller gets a font that holds nothing but this message, never a null pointer, and
        // has to ask failed() before using it.
        ttf_fatal(*font, kInvalidFileName, path);
        return font;
    }
    std::vector<uint8_t> bytes;
    uint8_t block[65536];
    size_t count;
    while ((count = fread(block, 1, sizeof block, file)) > 0)
        bytes.insert(bytes.end(), block, block + count);
    // errno is saved before fclose, which may change it.
    int error = ferror(file) ? errno : 0;
    fclose(file);
    if (error) {
        auto font = std::make_unique<TTFFont>();
        ttf_fatal(*font, kReadError, std::to_string(error));
        return font;
    }
    return ttf_init_bytes(std::move(bytes), path, diagnostics);
}

void ttf_select_cmap(TTFFont &font, int platform, int encoding) {
    font.selectedCmap = nullptr;
    for (const CmapSubtable &subtable : font.cmaps) {
        if (subtable.platformID == platform && subtable.encodingID == encoding) {
            // Points into font.cmaps, which must not grow or be moved from while the selection is
            // in use.
            font.selectedCmap = &subtable;
            return;
        }
    }
    fprintf(font.diagnostics, "There is no CMAP PlatID=%d, EncID=%d\n", platform, encoding);
    // Failing the wanted subtable, the first one in the font is used, whatever its platform and
    // encoding.
    if (font.cmaps.empty())
        fprintf(font.diagnostics, "The font has no cmap subtable: the encoding stays empty\n");
    else
        font.selectedCmap = &font.cmaps.front();
}

int32_t ttf_char_to_glyph(const TTFFont &font, uint8_t b0, uint8_t b1) {
    const CmapSubtable *subtable = font.selectedCmap;
    if (!subtable) return -1;
    const std::vector<uint16_t> &array = subtable->glyphIndexArray;
    // An index outside the array reads as 0, the missing glyph, so wrong offsets in a font do no
    // more than lose a glyph.
    auto entry = [&](int64_t index) {
        return index >= 0 && index < int64_t(array.size()) ? array[size_t(index)] : 0;
    };
    int32_t glyph = -1;
    switch (subtable->format) {
    case 0:
        glyph = subtable->glyphs[b0];
        break;
    case 2: {
        uint16_t k = subtable->subHeaderKeys[b0];
        // Subheader 0 marks a one-byte code: b0 itself is the index and b1 isn't looked at.
        if (k == 0) {
            glyph = entry(b0);
            break;
        }
        const CmapSubHeader &header = subtable->subHeaders[k];
        if (b1 < header.firstCode || b1 >= header.firstCode + header.entryCount) return -1;
        // idRangeOffset was rebased to the start of the array when it was loaded; halving it turns
        // bytes into entries.
        uint16_t value = entry(header.idRangeOffset / 2 + b1 - header.firstCode);
        if (value == 0) return -1;
        glyph = (value + header.idDelta) & 0xFFFF;
        break;
    }
    case 4: {
        int32_t code = b0 * 256 + b1;
        size_t segments = subtable->endCode.size();
        // The first segment that ends at or after the code.
        size_t i = 0;
        if (subtable->endCodesSorted) {
            i = size_t(std::lower_bound(subtable->endCode.begin(), subtable->endCode.end(), code) -
                       subtable->endCode.begin());
        } else {
            while (i < segments && subtable->endCode[i] < code)
                ++i;
        }
        // Either the code lies beyond the last segment, or it falls in the gap before the segment
        // found.
        if (i == segments || code < subtable->startCode[i]) return -1;
        if (subtable->idRangeOffset[i] == 0) {
            // The sum is taken modulo 65536. Code 65 with delta -36 gives glyph 29; code 61472
            // with delta 4067 gives 65539, which wraps to 3.
            glyph = (code + subtable->idDelta[i]) & 0xFFFF;
            break;
        }
        // The stored offset counts bytes from its own slot in idRangeOffset, and the glyph array
        // follows that list. With 3 segments, i = 1, an offset of 4 and the segment's first code,
        // the index is 2 + 1 - 3 = 0.
        uint16_t value = entry(int64_t(code) + subtable->idRangeOffset[i] / 2 + int64_t(i) -
                               subtable->startCode[i] - int64_t(segments));
        if (value == 0) return -1;
        glyph = (value + subtable->idDelta[i]) & 0xFFFF;
        break;
    }
    default:
        return -1;
    }
    // A glyph the font doesn't have is no glyph.
    return glyph < font.numGlyphs() ? glyph : -1;
}

std::string ttf_name_string(const TTFFont &font, int id) {
    // Windows records (3) are preferred to Macintosh ones (1), wherever they stand in the table.
    for (int platform : {3, 1}) {
        for (const NameRecord &record : font.names) {
            // The low byte is the primary language: 0x09 is English on Windows and 0x00 is English
            // on the Macintosh. Both are accepted for either platform.
            uint8_t language = uint8_t(record.languageID);
            if (record.platformID != platform || (language != 0x09 && language != 0x00) ||
                record.nameID != id)
                continue;
            std::string text;
            // Windows names are big-endian UTF-16, so dropping the zero bytes leaves plain text
            // for ASCII: 00 41 becomes 41.
            for (char c : record.text)
                if (c != 0) text += c;
            return text;
        }
    }
    return "Unknown";
}

std::string ttf_glyph_name(TTFFont &font, int glyph, const uint8_t *code) {
    // Names are sought in the CFF table, then in post, and made up last. code is null or points at
    // the two bytes of the character being named.
    if (font.cff) return CFF_GlyphName(font.cff, 0, glyph);
    if (glyph >= 0 && size_t(glyph) < font.postNames.size() && font.postNames[size_t(glyph)])
        return *font.postNames[size_t(glyph)];
    if (glyph == 0) return ".notdef";
    if (glyph == 1) return ".null";
    bool cached = glyph >= 0 && glyph < font.numGlyphs();
    if (cached && font.synthesizedNames.empty()) font.synthesizedNames.resize(font.numGlyphs());
    // The first name made for a glyph stays, so one derived from a character code is given again
    // when the glyph is later asked for without a code.
    if (cached && !font.synthesizedNames[size_t(glyph)].empty())
        return font.synthesizedNames[size_t(glyph)];
    char made[32];
    // Code E0 12 without a listed name gives "uniE012"; glyph 37 without a code gives "Glyph37".
    if (code) {
        const char *name = unicode_glyph_name(uint32_t(code[0]) << 8 | code[1]);
        if (name)
            snprintf(made, sizeof made, "%s", name);
        else
            snprintf(made, sizeof made, "uni%02X%02X", code[0], code[1]);
    } else {
        snprintf(made, sizeof made, "Glyph%d", glyph);
    }
    if (cached) font.synthesizedNames[size_t(glyph)] = made;
    return made;
}

int32_t ttf_advance_width(const TTFFont &font, int glyph) {
    if (glyph < 0 || glyph >= font.numGlyphs() || font.longMetrics.empty()) return -1;
    // Glyphs beyond the last long metric share its width: with 90 metrics, glyph 95 uses entry 89.
    size_t index = std::min(size_t(glyph), font.longMetrics.size() - 1);
    return font.longMetrics[index].advanceWidth;
}

bool ttf_glyph_box(TTFFont &font, int glyph, int16_t box[4]) {
    if (!font.glyf || glyph < 0 || size_t(glyph) + 1 >= font.loca.size()) return false;
    uint32_t begin = font.loca[size_t(glyph)];
    if (begin == font.loca[size_t(glyph) + 1]) {
        // No outline: no extent.
        std::fill(box, box + 4, int16_t(0));
        return true;
    }
    // A record made for the glyph's header alone, so that the cursor bounds the read. Where glyf
    // ends sooner the record is shorter, and the reads below fail with an error naming glyf.
    SfntTableRecord header{font.glyf->tag, 0, font.glyf->offset + begin,
                           std::min<uint32_t>(kGlyfHeaderSize, font.glyf->length - begin)};
    TableCursor in(font, header);
    in.skip(2); // numberOfContours
    for (int i = 0; i < 4; ++i)
        box[i] = in.s16();
    return !in.failed();
}

const SfntTableRecord *ttf_find_table(const TTFFont &font, const char (&tag)[5],
                                      bool report_version) {
    if (report_version)
        fprintf(font.diagnostics, "TTF Version %d,%d\n", int(font.directory.version >> 16),
                int(font.directory.version & 0xFFFF));
    return font.directory.find(SfntTag(tag));
}

int ttf_weight_class(TTFFont &font) {
    const SfntTableRecord *table = ttf_find_table(font, "OS/2", true);
    // 0 stands for a font without the table; one too short to hold the field raises a fatal error
    // and gives 0 as well.
    if (!table) return 0;
    TableCursor in(font, *table);
    in.skip(4); // version, xAvgCharWidth
    return in.u16();
}

namespace {

// The x advance of a value record, its other fields read past.
int16_t gpos_read_value(TableCursor &in, uint16_t format) {
    int16_t x_advance = 0;
    // A set bit means that a 16-bit field is present, in bit order, and bit 2 is the x advance.
    // Format 5 (bits 0 and 2) reads two fields and returns the second; format 0 reads nothing and
    // returns 0.
    for (int bit = 0; bit < 8; ++bit) {
        if (!(format >> bit & 1)) continue;
        int16_t value = in.s16();
        if (bit == 2) x_advance = value;
    }
    return x_advance;
}

// Coverage index to glyph, -1 where the coverage has none.
using Coverage = std::array<int32_t, kGposGlyphLimit>;

void gpos_read_coverage(TTFFont &font, TableCursor &in, size_t at, Coverage *coverage) {
    coverage->fill(-1);
    in.seek(at);
    uint16_t format = in.u16();
    bool dropped = false;
    auto put = [&](uint32_t index, uint16_t glyph) {
        if (index < kGposGlyphLimit)
            (*coverage)[index] = glyph;
        else
            dropped = true;
    };
    if (format == 1) {
        uint16_t count = in.u16();
        for (uint32_t i = 0; i < count && !in.failed(); ++i)
            put(i, in.u16());
    } else if (format == 2) {
        uint16_t ranges = in.u16();
        for (uint16_t r = 0; r < ranges && !in.failed(); ++r) {
            uint16_t start = in.u16(), end = in.u16(), index = in.u16();
            // Glyphs 10 to 12 with start index 4 fill entries 4 to 6. The 32-bit counter lets a
            // range that ends at 65535 finish, and the limit keeps a wide range from running on
            // for nothing.
            for (uint32_t glyph = start; glyph <= end && index + glyph - start < kGposGlyphLimit;
                 ++glyph)
                put(index + glyph - start, uint16_t(glyph));
            // The loop stops before put could see an index beyond the limit, so the loss is noted
            // here.
            if (end >= start && index + uint32_t(end - start) >= kGposGlyphLimit) dropped = true;
        }
    }
    if (dropped)
        fprintf(font.diagnostics, "GPOS coverage beyond %d entries is dropped\n", kGposGlyphLimit);
}

using Classes = std::array<uint16_t, kGposGlyphLimit>;

void gpos_read_classdef(TTFFont &font, TableCursor &in, size_t at, Classes *classes) {
    // A glyph that the table doesn't list belongs to class 0.
    classes->fill(0);
    in.seek(at);
    uint16_t format = in.u16();
    if (format == 1) {
        uint16_t start = in.u16(), count = in.u16();
        for (uint32_t i = 0; i < count && !in.failed(); ++i) {
            uint16_t value = in.u16();
            if (start + i < kGposGlyphLimit) (*classes)[start + i] = value;
        }
    } else if (format == 2) {
        uint16_t ranges = in.u16();
        for (uint16_t r = 0; r < ranges && !in.failed(); ++r) {
            uint16_t start = in.u16(), end = in.u16(), value = in.u16();
            for (uint32_t glyph = start; glyph <= end && glyph < kGposGlyphLimit; ++glyph)
                (*classes)[glyph] = value;
        }
    } else if (!in.failed()) {
        fprintf(font.diagnostics, "ERROR Inavlid ClassDef subtable format %d\n", format);
    }
}

int value_record_size(uint16_t format) {
    // Two bytes for each field present: format 5 gives 4. The mask covers the same eight bits that
    // gpos_read_value walks, and the two must agree or the records are read out of step.
    return 2 * __builtin_popcount(format & 0xFF);
}

// What a GPOS table may cost: each subtable is read once however often lookups name it, and
// the class pairs looked at and the pairs kept are bounded, so that a hostile table can't make
// the report run for hours or fill the memory.
struct GposReading {
    // Positions within the table of the subtables already begun.
    std::set<size_t> subtables;
    size_t checksLeft = kMaxGposClassChecks;
    size_t pairsLeft = kMaxGposPairs;
    bool cut = false;

    // Takes count pairs (or checks) from what is left; false when that is used up.
    bool take(size_t *left, size_t count) {
        // cut is never reset, so after one refusal even a small request fails, and the loops over
        // subtables and lookups stop.
        if (*left < count) cut = true;
        if (cut) return false;
        *left -= count;
        return true;
    }
};

void gpos_pair_format1(TTFFont &font, TableCursor &in, size_t at, GposReading *reading) {
    in.seek(at + 2); // posFormat
    uint16_t coverage_offset = in.u16();
    uint16_t format1 = in.u16(), format2 = in.u16();
    uint16_t sets = in.u16();
    // The set offsets are read in full first, as reading the coverage moves the cursor.
    std::vector<uint16_t> set_offsets(sets);
    for (uint16_t &offset : set_offsets)
        offset = in.u16();
    if (in.failed()) return;
    Coverage coverage;
    gpos_read_coverage(font, in, at + coverage_offset, &coverage);
    for (size_t i = 0; i < set_offsets.size() && !in.failed(); ++i) {
        // Set i belongs to the glyph at coverage index i; without such a glyph the set has no
        // first glyph and is passed over.
        if (i >= kGposGlyphLimit || coverage[i] < 0) continue;
        in.seek(at + set_offsets[i]);
        uint16_t count = in.u16();
        // The count is charged before the pairs are read, so a set that goes over the limit is
        // left out whole.
        if (!reading->take(&reading->pairsLeft, count)) return;
        GposPairRecord record{uint16_t(coverage[i]), {}};
        for (uint16_t p = 0; p < count && !in.failed(); ++p) {
            uint16_t second = in.u16();
            int16_t x_advance = gpos_read_value(in, format1);
            // The second glyph's value record is stepped over: kerning here is the first glyph's x
            // advance alone.
            in.skip(size_t(value_record_size(format2)));
            record.pairs.push_back({second, x_advance});
        }
        font.gpos.push_back(std::move(record));
    }
}

void gpos_pair_format2(TTFFont &font, TableCursor &in, size_t at, GposReading *reading) {
    // The coverage isn't read: the first glyphs come from the class definition, and those of class
    // 0 are left out below.
    in.seek(at + 4); // posFormat, coverage
    uint16_t format1 = in.u16(), format2 = in.u16();
    uint16_t classdef1 = in.u16(), classdef2 = in.u16();
    uint16_t count1 = in.u16(), count2 = in.u16();
    size_t record_size = size_t(value_record_size(format1) + value_record_size(format2));
    // The whole matrix is checked against the table before its values are read.
    if (size_t(count1) * count2 * record_size > in.left())
        return ttf_fatal(font, kInvalidTable, "GPOS");
    std::vector<int16_t> values(size_t(count1) * count2);
    for (int16_t &value : values) {
        value = gpos_read_value(in, format1);
        in.skip(size_t(value_record_size(format2)));
    }
    Classes first_classes, second_classes;
    gpos_read_classdef(font, in, at + classdef1, &first_classes);
    gpos_read_classdef(font, in, at + classdef2, &second_classes);
    if (in.failed()) return;
    for (int first = 0; first < kGposGlyphLimit; ++first) {
        uint16_t class1 = first_classes[size_t(first)];
        if (class1 == 0 || class1 >= count1) continue;
        // Charges the full inner scan in advance, whatever number of pairs it finds.
        if (!reading->take(&reading->checksLeft, kGposGlyphLimit)) return;
        GposPairRecord record{uint16_t(first), {}};
        for (int second = 0; second < kGposGlyphLimit; ++second) {
            uint16_t class2 = second_classes[size_t(second)];
            // Class 0 is valid for the second glyph, so glyphs that the definition doesn't list
            // can form pairs too.
            if (class2 >= count2) continue;
            // One row per first class: with count2 = 3, classes 2 and 1 meet at entry 7.
            int16_t value = values[size_t(class1) * count2 + class2];
            if (value == 0) continue;
            // Leaves just the inner loop, so the pairs gathered so far are still stored below; the
            // next first glyph then finds the budget cut and returns.
            if (!reading->take(&reading->pairsLeft, 1)) break;
            record.pairs.push_back({uint16_t(second), value});
            // A record is closed at count2 pairs and another begun for the same glyph.
            // gather_kerns goes through the records backwards, so a different size here would
            // change the order of the pairs in the report.
            if (record.pairs.size() == count2) {
                font.gpos.push_back(std::move(record));
                record = {uint16_t(first), {}};
            }
        }
        if (!record.pairs.empty()) font.gpos.push_back(std::move(record));
    }
}

void gpos_pair_lookup(TTFFont &font, TableCursor &in, size_t at, GposReading *reading) {
    in.seek(at + 4); // lookupType, lookupFlag
    uint16_t count = in.u16();
    std::vector<uint16_t> offsets(count);
    for (uint16_t &offset : offsets)
        offset = in.u16();
    for (uint16_t offset : offsets) {
        if (in.failed() || reading->cut) return;
        // insert reports false for a position already seen, so a subtable shared by several
        // lookups adds its pairs once.
        if (!reading->subtables.insert(at + offset).second) continue;
        in.seek(at + offset);
        uint16_t format = in.u16();
        if (format == 1)
            gpos_pair_format1(font, in, at + offset, reading);
        else if (format == 2)
            gpos_pair_format2(font, in, at + offset, reading);
        else if (!in.failed())
            fprintf(font.diagnostics, "WARNING: Unsupported subtable type\n");
    }
}

} // namespace

void gpos_load(TTFFont &font, const SfntTableRecord &table) {
    fprintf(font.diagnostics, "Loading GPOS Table %u %u\n", table.offset, table.length);
    TableCursor in(font, table);
    // A wrong version is noted and reading goes on; a table too short for the field is fatal.
    if (in.u32() != kVersion1 && !in.failed()) fprintf(font.diagnostics, "Wrong GPOS Version\n");
    in.skip(4); // ScriptList, FeatureList
    size_t lookup_list = in.u16();
    in.seek(lookup_list);
    uint16_t count = in.u16();
    std::vector<uint16_t> offsets(count);
    for (uint16_t &offset : offsets)
        offset = in.u16();
    GposReading reading;
    for (uint16_t offset : offsets) {
        if (in.failed() || reading.cut) break;
        // Lookup offsets count from the start of the lookup list, and subtable offsets in turn
        // from their lookup.
        size_t at = lookup_list + offset;
        in.seek(at);
        // Type 2 is pair adjustment, the kind that holds kerning; other types are passed over.
        if (in.u16() == 2) gpos_pair_lookup(font, in, at, &reading);
    }
    if (reading.cut)
        fprintf(font.diagnostics,
                "GPOS kerning is cut short: the table asks for more than is read\n");
}

} // namespace fontrel
