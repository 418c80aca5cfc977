// The TrueType reader: the table directory, head, maxp, hhea, hmtx, OS/2, name, cmap (format 4)
// and post of a TrueType or OpenType file, made into PostScript dictionaries. Every read is
// checked against the file's bytes: past the end the load fails with "Unexpected EOF".
#include "fontformats/sfnt.h"
#include "fonts/cff.h"
#include "fonts/truetype.h"
#include "platform/files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// The ttf_read_ functions leave header values here for later steps and for callers, so it
// describes the font read last. Order matters: maxp gives numGlyphs, which sizes the per-glyph
// vectors, and hhea gives numberOfHMetrics, which ttf_read_hmtx needs. ttf_load does not touch it,
// as it copies the tables without interpreting them.
TTFReaderState TTFReader;

namespace {

// Bounds the work that the segment count of a character map can ask for; ReadCmap logs a warning
// and handles no segment from this number on.
constexpr int32_t kMaxSegments = 4096;

// Name labels of the name table by name ID.
constexpr const char *kNameLabels[8] = {"Copyright", "Family",  "Style",    "UID",
                                        "FullName",  "Version", "FontName", "TradeMark"};

// present separates a table that the directory lists with length 0 from one it does not list. The
// tag is kept for messages.
struct Table {
    const char *tag;
    uint32_t offset = 0, length = 0;
    bool present = false;
};

// A font file in memory with a read position inside the table being read (or the whole file);
// a read past its end sets eof and gives 0.
struct FontFile {
    std::string name; // the path, for messages
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    size_t limit = 0;               // the end of the table being read
    const Table *reading = nullptr; // that table, or null for the whole file
    bool eof = false;
    Table maxp{"maxp"}, hhea{"hhea"}, post{"post"}, cmap{"cmap"}, hmtx{"hmtx"}, head{"head"},
        os2{"OS/2"}, nameTable{"name"}, cff{"CFF "};

    // Reads from now on stay inside the table (and the file).
    void enter(const Table &table) {
        reading = &table;
        // A table that claims to run past the file is cut at the file's end. The sum is made in
        // size_t so that a large offset plus a large length does not wrap at 32 bits.
        limit = std::min(bytes.size(), size_t(table.offset) + table.length);
        pos = table.offset;
    }
    // Offsets count from the start of the file, not of the table. Neither seek nor skip checks the
    // position; the next read does.
    void seek(uint32_t offset) { pos = offset; }
    void skip(size_t count) { pos += count; }
    void end() {
        // The message is logged for the first failure alone. Nothing clears eof afterwards, so a
        // failure in one table also makes the later ttf_read_ calls on this file report failure.
        if (!eof && (!reading || limit == bytes.size()))
            LogMessage("TTF-Load-ERROR: ", "Unexpected EOF");
        else if (!eof)
            LogMessage("TTF-Load-ERROR: ",
                       ("Unexpected end of table `" + std::string(reading->tag) + "'").c_str());
        eof = true;
        pos = limit;
    }
    uint32_t read(int count) {
        // pos may already lie past limit after a seek or skip. That has to be tested first,
        // because limit - pos is unsigned and would wrap to a huge number.
        if (pos > limit || limit - pos < size_t(count)) {
            end();
            return 0;
        }
        uint32_t value = 0;
        // The bytes are big-endian, so each one moves the earlier ones up by 8 bits: 01 F4 gives
        // 0x01F4, or 500.
        for (int i = 0; i < count; ++i)
            value = value << 8 | bytes[pos++];
        return value;
    }
    uint32_t u8() { return read(1); }
    uint32_t u16() { return read(2); }
    // The cast to 16 bits restores the sign: FF FE is read as 65534 and becomes -2.
    int32_t s16() { return int16_t(read(2)); }
    uint32_t u32() { return read(4); }
};

std::string Hex(uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "%X", value);
    return text;
}

// The whole file is loaded at once, and limit then covers it with no table entered, which is the
// state ReadDirectory and ttf_load start from. The refusal text lets a caller word the failure its
// own way.
bool Open(const char *path, FontFile *file, const char *refusal = "ERROR: Can't open file: ") {
    file->name = path;
    FILE *f = platform::open_regular_file(path);
    if (!f) {
        LogMessage(refusal, path);
        return false;
    }
    uint8_t block[65536];
    size_t got;
    while ((got = fread(block, 1, sizeof block, f)) > 0)
        file->bytes.insert(file->bytes.end(), block, block + got);
    fclose(f);
    file->limit = file->bytes.size();
    return true;
}

// The directory: the offsets and lengths of the tables the reader uses.
bool ReadDirectory(FontFile *file) {
    SpanSfntReader reader(file->bytes);
    SfntDirectory directory;
    if (ReadSfntDirectory(reader, &directory) != SfntDirectoryRead::kRead) {
        file->end();
        return false;
    }
    struct {
        uint32_t tag;
        Table *table;
    } known[] = {{SfntTag("maxp"), &file->maxp}, {SfntTag("hhea"), &file->hhea},
                 {SfntTag("post"), &file->post}, {SfntTag("cmap"), &file->cmap},
                 {SfntTag("hmtx"), &file->hmtx}, {SfntTag("head"), &file->head},
                 {SfntTag("OS/2"), &file->os2},  {SfntTag("name"), &file->nameTable},
                 {SfntTag("CFF "), &file->cff}};
    for (const SfntTableRecord &record : directory.tables) {
        for (auto &entry : known) {
            // The entry is replaced as a whole except for its tag. When a directory lists a tag
            // twice, the later record wins.
            if (record.tag == entry.tag)
                *entry.table = {entry.table->tag, record.offset, record.length, true};
        }
    }
    return true;
}

bool Missing(const FontFile &file, const Table &table, const char *tag) {
    if (table.present) return false;
    LogMessage("ERROR: There is no table ", (std::string(tag) + " in " + file.name).c_str());
    return true;
}

int ttf_read_head(FontFile *file) {
    if (Missing(*file, file->head, "head")) return 1;
    file->enter(file->head);
    // An unexpected version is logged and the read goes on, since the fields are at fixed places.
    // The skips bring the position to byte 18 for unitsPerEm and byte 36 for the box.
    if (file->u32() != kSfntVersion1) LogMessage("WARNING: wrong version of head table");
    file->skip(4 + 4 + 4 + 2); // fontRevision, checkSumAdjustment, magicNumber, flags
    TTFReader.unitsPerEm = int32_t(file->u16());
    file->skip(16); // created, modified
    TTFReader.xMin = file->s16();
    TTFReader.yMin = file->s16();
    TTFReader.xMax = file->s16();
    TTFReader.yMax = file->s16();
    TTFReader.macStyle = int32_t(file->u16());
    return file->eof;
}

int ttf_read_maxp(FontFile *file) {
    if (Missing(*file, file->maxp, "maxp")) return 1;
    file->enter(file->maxp);
    uint32_t version = file->u32();
    // 0x00005000 is version 0.5, which fonts with CFF outlines use. It holds the glyph count at
    // the same place as version 1.0, so both can be read alike.
    if (version != kSfntVersion1 && version != 0x00005000)
        LogMessage("WARNING: ", ("wrong version " + Hex(version) + " of maxp table").c_str());
    TTFReader.numGlyphs = int32_t(file->u16());
    return file->eof;
}

int ttf_read_hhea(FontFile *file) {
    if (Missing(*file, file->hhea, "hhea")) return 1;
    file->enter(file->hhea);
    if (file->u32() != kSfntVersion1) LogMessage("WARNING: Wrong version of 'HHEA' table");
    // With the 4-byte version, these fifteen 16-bit fields bring the position to byte 34, where
    // the number of advance and bearing pairs in hmtx stands.
    file->skip(15 * 2);
    TTFReader.numberOfHMetrics = int32_t(file->u16());
    return file->eof;
}

int ttf_read_os2(FontFile *file) {
    if (Missing(*file, file->os2, "OS/2")) return 1;
    file->enter(file->os2);
    uint32_t version = file->u16();
    if (version > 5)
        LogMessage("WARNING: wrong version of OS/2 table: ",
                   (Hex(version) + "/len=" + std::to_string(file->os2.length)).c_str());
    file->skip(2); // xAvgCharWidth
    TTFReader.weightClass = int32_t(file->u16());
    TTFReader.widthClass = int32_t(file->u16());
    TTFReader.fsType = file->s16();
    file->skip(11 * 2); // subscript, superscript and strikeout fields, sFamilyClass
    for (uint8_t &byte : TTFReader.panose)
        byte = uint8_t(file->u8());
    for (uint8_t &byte : TTFReader.unicodeRange)
        byte = uint8_t(file->u8());
    file->skip(4); // achVendID
    TTFReader.fsSelection = int32_t(file->u16());
    file->skip(4); // usFirstCharIndex, usLastCharIndex
    // Version 0 has no code page fields, so the array is cleared first; otherwise it would keep
    // the values of the font read before.
    memset(TTFReader.codePageRange, 0, sizeof TTFReader.codePageRange);
    if (version > 0) {
        file->skip(5 * 2);
        for (uint8_t &byte : TTFReader.codePageRange)
            byte = uint8_t(file->u8());
    }
    return file->eof;
}

// Advance widths of every glyph: the glyphs after the metrics take the last width.
int ttf_read_hmtx(FontFile *file, std::vector<int32_t> *values) {
    if (Missing(*file, file->hmtx, "hmtx")) return 1;
    file->enter(file->hmtx);
    // With five glyphs and three metrics of 500, 600 and 700, the widths come out as 500, 600,
    // 700, 700, 700. values must already hold numGlyphs elements. With no metrics at all, each
    // width is 0.
    int32_t width = 0;
    for (int32_t i = 0; i < TTFReader.numGlyphs; ++i) {
        if (i < TTFReader.numberOfHMetrics) {
            width = int32_t(file->u16());
            file->skip(2);
        }
        (*values)[size_t(i)] = width;
    }
    return file->eof;
}

PSNameId Intern(const char *text) {
    return PS_nameid(text, kPSNameCopy);
}

// Glyph names of the post table into names (0 where none); 1 when the table gives none.
int load_post(FontFile *file, std::vector<PSNameId> *names, const char *unsupported,
              const char *caller) {
    // An absent table returns 1 without a message, because the callers have other sources for
    // names or can do without them. The size of names is the glyph count that the formats below
    // are measured against.
    if (!file->post.present) return 1;
    file->enter(file->post);
    uint32_t version = file->u32();
    file->skip(4 + 2 + 2 + 5 * 4);
    size_t count = names->size();
    // Format 1 stores no names: glyph i has the i-th name of the standard Macintosh order. Glyphs
    // beyond that list keep 0.
    if (version == kSfntVersion1) {
        for (size_t i = 0; i < count && i < kSfntMacGlyphCount; ++i)
            (*names)[i] = Intern(kSfntMacGlyphNames[i]);
        return 0;
    }
    if (version == 0x00020000) {
        uint32_t stated = file->u16();
        if (stated != count) LogMessage("WARNING: post table includes wrong number of glyphs");
        std::vector<uint32_t> indexes(stated);
        uint32_t highest = 0;
        for (uint32_t &index : indexes) {
            index = file->u16();
            // Indexes from 258 on refer to the strings after the index array, so an index needs
            // index - 257 of them: 258 needs one and 260 needs three. The highest need tells the
            // loop below how many strings to read.
            if (index >= kSfntMacGlyphCount && index - 257 > highest) highest = index - 257;
        }
        std::vector<std::string> strings;
        size_t end = size_t(file->post.offset) + file->post.length;
        // A table that ends early between two strings just stops the loop, and the glyphs
        // concerned get made-up names below. An end inside a string sets eof and rejects the
        // table.
        while (strings.size() < highest && file->pos < end && !file->eof) {
            // Each string is one length byte followed by that many characters, with no closing
            // zero.
            uint32_t length = file->u8();
            std::string text;
            for (uint32_t k = 0; k < length && !file->eof; ++k)
                text += char(file->u8());
            strings.push_back(text);
        }
        // No name has been stored up to this point, so after a failure the caller's vector is
        // still all zero.
        if (file->eof) return 1;
        for (size_t i = 0; i < count && i < indexes.size(); ++i) {
            uint32_t index = indexes[i];
            if (index < kSfntMacGlyphCount) {
                (*names)[i] = Intern(kSfntMacGlyphNames[index]);
            } else if (index - kSfntMacGlyphCount < strings.size()) {
                (*names)[i] = Intern(strings[index - kSfntMacGlyphCount].c_str());
            } else {
                // An index whose string is absent still gives the glyph a usable key: index 300
                // becomes \"_300\".
                std::string text = "_" + std::to_string(index);
                LogMessage("WARNING: A glyph has no postscript name, use ", text.c_str());
                (*names)[i] = Intern(text.c_str());
            }
        }
        return 0;
    }
    if (version == 0x00028000) {
        for (size_t i = 0; i < count && !file->eof; ++i) {
            // Format 2.5 stores a signed distance from the glyph's own number to its place in the
            // Macintosh order. Glyph 36 with byte FF, or -1, takes name 35. A result outside the
            // list leaves the glyph without a name.
            int64_t index = int64_t(i) + int8_t(file->u8());
            if (index >= 0 && index < kSfntMacGlyphCount)
                (*names)[i] = Intern(kSfntMacGlyphNames[index]);
        }
        return file->eof;
    }
    // Format 3 states that the font carries no glyph names, so the callers turn to the CFF table
    // or, for metrics, to the character map. They pass the message because each words it
    // differently.
    if (version == 0x00030000) {
        LogMessage(unsupported, caller);
        return 1;
    }
    LogMessage("ERROR: wrong format of post table.");
    return 1;
}

// The format 4 subtable of (3, 1), else (3, 0): calls glyph_of(code, glyph) for each code.
template <class Each> int ReadCmap(FontFile *file, const char *missing, Each &&glyph_of) {
    if (!file->cmap.present) {
        LogMessage("ERROR: There is no CMAP Table for ", missing);
        return 1;
    }
    file->enter(file->cmap);
    file->skip(2);
    uint32_t count = file->u16();
    // Encoding 2 stands for \"none found\", which works because the loop accepts just 0 and 1.
    uint32_t chosen = 0, chosen_encoding = 2;
    for (uint32_t i = 0; i < count && !file->eof; ++i) {
        uint32_t platform = file->u16(), encoding = file->u16(), offset = file->u32();
        // (3, 1) wins whatever the order of the records: it replaces an earlier (3, 0), and a (3,
        // 0) that comes after it is passed over.
        if (platform == 3 && (encoding == 1 || (encoding == 0 && chosen_encoding != 1))) {
            chosen = offset;
            chosen_encoding = encoding;
        }
    }
    if (file->eof) return 1;
    if (chosen_encoding == 2) {
        LogMessage("ERROR: There is no CMAP Table for ", missing);
        return 1;
    }
    uint32_t subtable = file->cmap.offset + chosen;
    file->seek(subtable);
    if (file->u16() != 4) {
        LogMessage("ERROR: There is unsupported CMAP format.");
        return 1;
    }
    file->skip(4); // length, language
    int32_t segments = int32_t(file->u16() / 2);
    if (segments >= kMaxSegments) {
        LogMessage("WARNING: There are too many segments in CMAP: ",
                   (" " + std::to_string(segments) + " > " + std::to_string(kMaxSegments)).c_str());
        LogMessage("NOTE:    ", "Extra segments will be just ignored.");
    }
    // Four parallel arrays follow the seven 16-bit header fields, with a 2-byte pad after the end
    // codes. For 3 segments they begin at 14, 22, 28 and 34 from the start of the subtable.
    uint32_t ends = subtable + 14;
    uint32_t starts = ends + 2 * uint32_t(segments) + 2;
    uint32_t deltas = starts + 2 * uint32_t(segments);
    uint32_t ranges = deltas + 2 * uint32_t(segments);
    // Segments come in increasing order; the codes of one that overlaps those before it are
    // taken from the first, so that no subtable makes more than 65536 calls.
    uint32_t next = 0;
    for (int32_t s = 0; s < segments && s < kMaxSegments && !file->eof; ++s) {
        file->seek(ends + 2 * uint32_t(s));
        uint32_t end = file->u16();
        file->seek(starts + 2 * uint32_t(s));
        uint32_t start = file->u16(), first = std::max(start, next);
        file->seek(deltas + 2 * uint32_t(s));
        uint32_t delta = file->u16();
        uint32_t range_at = ranges + 2 * uint32_t(s);
        file->seek(range_at);
        uint32_t range = file->u16();
        // next is one past the highest code handled so far. After a segment 0x20-0x7E it is 0x7F,
        // so a following 0x70-0x90 begins at 0x7F. A segment that lies wholly below next makes no
        // calls.
        if (end >= next) next = end + 1;
        // code is wider than 16 bits so that a segment ending at 0xFFFF can finish: the step to
        // 0x10000 ends the loop, where a 16-bit counter would return to 0.
        for (uint32_t code = first; code <= end && !file->eof; ++code) {
            uint32_t glyph;
            if (range == 0) {
                // The delta is added modulo 65536, which lets it act as a negative number: code
                // 0x41 with delta 0xFFE3 gives 0x10024, masked to glyph 0x24.
                glyph = (code + delta) & 0xFFFF;
            } else {
                // The range value is a byte distance counted from its own place in the file, not
                // from the subtable. The index uses start and not first, because codes skipped for
                // overlap still have their entries: range 4 and code start + 2 lead to range_at +
                // 8.
                file->seek(range_at + range + 2 * (code - start));
                glyph = file->u16();
                // Zero means that the code has no glyph, so it must stay 0; adding the delta would
                // turn it into a real glyph index.
                if (glyph != 0) glyph = (glyph + delta) & 0xFFFF;
            }
            glyph_of(code, glyph);
        }
    }
    return file->eof;
}

// The key a character code gives a glyph: the code itself without names, the Encoding's name
// for the codes of a symbol font, else the name of the code's Unicode page or "uni%04X".
int32_t CodeKey(const PSObject *names, uint32_t code) {
    if (!names) return PS_intkey(int32_t(code));
    const PSObject *elements = names->value.array;
    // The array is either a flat Encoding or a table of 256 pages. It counts as pages when element
    // 0 or element 240 (0xF0, the page of the symbol area) is itself an array.
    if (!PS_isarray(elements[0]) && !PS_isarray(elements[240])) {
        // With a flat Encoding, code 0xF041 takes element 0x41. Codes outside 0xF000-0xF0FF return
        // 0, which the caller reads as \"no key\".
        if (code < 0xF000 || code > 0xF0FF) return 0;
        const PSObject &name = elements[code & 0xFF];
        return PS_type(name) == kNameType ? PS_namekey(name.value.name) : 0;
    }
    const PSObject &page = elements[code >> 8];
    if (PS_isarray(page) && page.length == 256) {
        const PSObject &name = page.value.array[code & 0xFF];
        // A page entry of .notdef is treated like a missing one, so code 0x20AC then becomes
        // \"uni20AC\" rather than sharing the .notdef key with other glyphs.
        if (PS_type(name) == kNameType && name.value.name != Intern(".notdef"))
            return PS_namekey(name.value.name);
    }
    char text[16];
    snprintf(text, sizeof text, "uni%04X", code & 0xFFFF);
    return PS_namekey(Intern(text));
}

std::string KeyText(int32_t key) {
    return PS_isintkey(key) ? std::to_string(PS_keyint(key)) : PS_nametext(PS_keyname(key));
}

// Glyph names from the character map.
int ttf_read_cmap(FontFile *file, const PSObject *names, std::vector<int32_t> *keys) {
    int result =
        ReadCmap(file, "PaltformID =3, EncodingID = 1", [&](uint32_t code, uint32_t glyph) {
            // Glyph 0 is the missing glyph (the closing segment's 0xFFFF maps to it).
            if (glyph == 0 || glyph >= keys->size()) return;
            int32_t key = CodeKey(names, code);
            if (!key) return;
            int32_t &kept = (*keys)[glyph];
            // The first code that reaches a glyph names it. If 0x20 and 0xA0 both map to glyph 3,
            // the key made from 0x20 stays, and a differing key from 0xA0 is just logged.
            if (!kept) {
                kept = key;
            } else if (kept != key) {
                LogMessage("Already assigned glyph ", (KeyText(kept) + "[" + std::to_string(glyph) +
                                                       "] -> needs " + KeyText(key))
                                                          .c_str());
            }
        });
    if (result) return result;
    // The map seldom leads to the first two glyphs, so they get their customary names here, but
    // not over a key that a code has already given glyph 1.
    if (!keys->empty() && !(*keys)[0]) (*keys)[0] = PS_namekey(Intern(".notdef"));
    if (keys->size() > 1 && !(*keys)[1]) (*keys)[1] = PS_namekey(Intern(".null"));
    return 0;
}

// A null value, as a failed allocation may leave, is refused here, so callers can pass a newly
// made object straight in.
bool Define(PSDict *dict, const char *key, const PSObject &value) {
    return PS_type(value) != kNullType && PS_def(dict, PS_namekey(Intern(key)), &value);
}

PSObject Bytes(const uint8_t *bytes, size_t count) {
    PSObject string = PS_newstring(int32_t(count));
    if (PS_type(string) == kStringType && count) memcpy(string.value.string, bytes, count);
    return string;
}

// The character map as 256 pages of 256 glyph indexes, under "CMap".
int ttf_read_cmap_to_ps(FontFile *file, PSDict *info) {
    PSObject pages = PS_newarray(256);
    if (PS_type(pages) != kArrayType) return 1;
    bool full = false;
    int result =
        ReadCmap(file, "PaltformID =3, EncodingID = 1/0", [&](uint32_t code, uint32_t glyph) {
            PSObject &page = pages.value.array[code >> 8];
            // A page is made when its first code arrives, so blocks the font never mentions cost
            // nothing and stay null. Code 0x20AC goes to page 0x20, element 0xAC. Glyph 0 is
            // stored like any other and equals the cleared state, \"not mapped\".
            if (PS_type(page) == kNullType) {
                auto *units = static_cast<char16_t *>(PS_alloc(sizeof(char16_t), 256));
                if (!units) {
                    // The callback can't stop ReadCmap, so it notes the failure in full, and the
                    // function returns an error once the walk is over.
                    full = true;
                    return;
                }
                memset(units, 0, 256 * sizeof(char16_t));
                page = PS_makeobject(kUnicodeStringType);
                page.length = 256;
                page.value.unicode = units;
            }
            page.value.unicode[code & 0xFF] = char16_t(glyph);
        });
    if (result || full) return 1;
    return !Define(info, "CMap", pages);
}

// The name table's strings of platform 3, name IDs 0 to 7, each under its label.
int ttf_read_name(FontFile *file, PSDict *info) {
    if (Missing(*file, file->nameTable, "name")) return 1;
    file->enter(file->nameTable);
    file->skip(2);
    // Initialisers in one declaration run from left to right, so the count is read before the
    // string offset. The order of the variables here is the order of the fields in the file; the
    // same holds for the records below.
    uint32_t count = file->u16(), strings = file->nameTable.offset + file->u16();
    uint32_t offsets[8] = {}, lengths[8] = {};
    for (uint32_t i = 0; i < count && !file->eof; ++i) {
        uint32_t platform = file->u16();
        file->skip(4); // encoding, language
        uint32_t id = file->u16(), length = file->u16(), offset = file->u16();
        // The first non-empty record for an ID is kept, so the same name in a further language
        // does not replace it.
        if (platform == 3 && id < 8 && length > 0 && !lengths[id]) {
            offsets[id] = strings + offset;
            lengths[id] = length;
        }
    }
    for (int id = 0; id < 8 && !file->eof; ++id) {
        if (!lengths[id]) continue;
        uint32_t at = offsets[id];
        // The string is copied straight from the file's bytes and not through read(), so its range
        // is checked here. at is compared first because the subtraction would wrap if it lay past
        // limit.
        if (at > file->limit || file->limit - at < lengths[id]) {
            file->end();
            break;
        }
        // The bytes are stored as the file has them, without decoding the character encoding.
        Define(info, kNameLabels[id], Bytes(file->bytes.data() + at, lengths[id]));
    }
    return file->eof;
}

bool Load(const char *path, FontFile *file) {
    // The chain stops at the first step that fails, so no table is read before the directory has
    // been found. maxp and head are required by both dictionary loaders.
    return Open(path, file) && ReadDirectory(file) && !ttf_read_maxp(file) && !ttf_read_head(file);
}

} // namespace

std::unique_ptr<TTFFile> ttf_load(const char *path) {
    FontFile file;
    if (!Open(path, &file, "ERROR: ttf_load Can't open file `")) return nullptr;
    SpanSfntReader reader(file.bytes);
    SfntDirectory directory;
    if (ReadSfntDirectory(reader, &directory) != SfntDirectoryRead::kRead) {
        file.end();
        return nullptr;
    }
    // A collection holds several fonts behind one header, while the TTFFile built here describes a
    // single one, so it is refused.
    if (directory.version == SfntTag("ttcf")) {
        LogMessage("TTF-Load-ERROR: ",
                   (file.name + " is a font collection (ttcf): give one font of it").c_str());
        return nullptr;
    }
    // Checked before the copying starts, because the loop below stores into font->tables without a
    // bound of its own.
    if (directory.tables.size() > size_t(kTTFMaxTables)) {
        LogFormat("TTF-Load-ERROR: ", "%s lists %zu tables, more than %d", path,
                  directory.tables.size(), kTTFMaxTables);
        return nullptr;
    }
    std::unique_ptr<TTFFile> font = TTF_NewFile();
    if (!font) return nullptr;
    font->sfntVersion = directory.version;
    for (const SfntTableRecord &record : directory.tables) {
        // The body is allocated only when the file holds it.
        if (record.offset > file.bytes.size() ||
            file.bytes.size() - record.offset < record.length) {
            file.end();
            return nullptr;
        }
        std::unique_ptr<TTFTable> table(new (std::nothrow) TTFTable);
        // The extra byte keeps the allocation non-empty for a table of length 0, and capacity
        // records it. The nothrow form turns a lack of memory into a null pointer and a logged
        // message; tables already stored are freed with font.
        if (table) table->body.reset(new (std::nothrow) uint8_t[size_t(record.length) + 1]);
        if (!table || !table->body) {
            std::string tag = TTF_TagText(record.tag);
            LogFormat("ERROR MakeTTF: ", "Can't allocate body %u for `%s' table\n",
                      record.length + 1, tag.c_str());
            return nullptr;
        }
        table->tag = record.tag;
        table->checksum = record.checksum;
        table->offset = record.offset;
        table->length = record.length;
        table->capacity = record.length + 1;
        memcpy(table->body.get(), file.bytes.data() + record.offset, record.length);
        font->tables[font->tableCount++] = std::move(table);
    }
    return font;
}

PSDict *ttf_loadmetrics(const char *path, const PSObject *names, bool want_widths) {
    FontFile file;
    if (!Load(path, &file) || ttf_read_hhea(&file)) return nullptr;
    int32_t count = std::min(TTFReader.numGlyphs, kPSDictMaxCapacity);
    PSDict *dict = PS_newdict(count);
    if (!dict) {
        LogMessage("ERROR: can't allocate dictionary");
        return nullptr;
    }
    std::vector<int32_t> keys(size_t(TTFReader.numGlyphs), 0);
    std::vector<PSNameId> post(keys.size(), 0);
    // Names are sought in order of preference: post, then the CFF table, then the character map. A
    // later source is tried when the one before gives none, and failure of the map fails the load.
    bool from_post =
        !load_post(&file, &post, "WARNING: Unsupported format of post table.", "3.0 - load_post");
    if (!from_post && file.cff.present)
        from_post = CFF_LoadGlyphNames(file.cff.length, file.bytes.data(), file.bytes.size(), &post,
                                       file.cff.offset);
    if (from_post) {
        for (size_t i = 0; i < keys.size(); ++i)
            keys[i] = PS_namekey(post[i]);
    } else if (ttf_read_cmap(&file, names, &keys)) {
        return nullptr;
    }
    std::vector<int32_t> values(keys.size());
    // Each glyph starts with its own index as the value, which is what loadttfglyphs wants; for
    // loadttfmetric, ttf_read_hmtx overwrites the indexes with widths.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = int32_t(i);
    if (want_widths && ttf_read_hmtx(&file, &values)) return nullptr;
    int32_t unmapped = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (!keys[i] || PS_keyname(keys[i]) == kPSNoName) {
            ++unmapped;
            continue;
        }
        PSObject value = PS_makeint(values[i]);
        // If two glyphs share a key, the lower index keeps it: with glyphs 5 and 9 both named
        // \"space\", glyph 5 is the one defined. A failed PS_def ends the loop, and the entries
        // made so far are returned.
        if (PS_known(dict, keys[i]) < 0 && !PS_def(dict, keys[i], &value)) break;
    }
    if (unmapped && !from_post) {
        const char *slash = strrchr(path, '/');
        LogMessage("WARNING: ttf_loadmetrics",
                   ("(..." + std::string(slash ? slash : path) + ") unmapped " +
                    std::to_string(unmapped) + " glyphs.")
                       .c_str());
    }
    return dict;
}

PSDict *ttf_loadinfo(const char *path) {
    FontFile file;
    if (!Load(path, &file) || ttf_read_os2(&file)) return nullptr;
    // Eight name labels, CMap, Post, seven integers and three byte strings come to 20 keys. Raise
    // the capacity when adding more than a couple of entries.
    PSDict *info = PS_newdict(22);
    if (!info) {
        LogMessage("ERROR: can't allocate dictionary");
        return nullptr;
    }
    // The name and cmap tables are required here, whereas names from post or CFF are an extra:
    // failing to read post does not fail the load.
    if (ttf_read_name(&file, info) || ttf_read_cmap_to_ps(&file, info)) return nullptr;
    std::vector<PSNameId> post(size_t(TTFReader.numGlyphs), 0);
    if (file.post.present && !load_post(&file, &post, "WARNING: Unsupported format of post table: ",
                                        "3.0 load_post_to_ps")) {
        PSObject names = PS_newarray(TTFReader.numGlyphs);
        if (PS_type(names) == kArrayType) {
            PSNameId notdef = Intern(".notdef");
            // Post must have a name in each place, so a glyph that load_post left without one is
            // given .notdef.
            for (size_t i = 0; i < post.size(); ++i)
                names.value.array[i] =
                    PS_makename(post[i] && post[i] != kPSNoName ? post[i] : notdef, false);
            Define(info, "Post", names);
        }
    } else if (file.post.present && file.cff.present) {
        // Reached when post is there but yields no names, as with format 3; the names are then
        // taken from the font's CFF table.
        CFF_LoadPostNames(file.cff.length, file.bytes.data(), file.bytes.size(), file.cff.offset,
                          TTFReader.numGlyphs, info);
    }
    const struct {
        const char *key;
        int32_t value;
    } integers[] = {{"numGlyphs", TTFReader.numGlyphs},    {"unitsPerEm", TTFReader.unitsPerEm},
                    {"macStyle", TTFReader.macStyle},      {"WeightClass", TTFReader.weightClass},
                    {"WidthClass", TTFReader.widthClass},  {"fsType", TTFReader.fsType},
                    {"fsSelection", TTFReader.fsSelection}};
    for (const auto &entry : integers)
        Define(info, entry.key, PS_makeint(entry.value));
    // These three are passed on as raw bytes in file order, so the PostScript side sees the
    // big-endian layout of the OS/2 table.
    Define(info, "Panose", Bytes(TTFReader.panose, sizeof TTFReader.panose));
    Define(info, "UnicodeRange", Bytes(TTFReader.unicodeRange, sizeof TTFReader.unicodeRange));
    Define(info, "CodePageRange", Bytes(TTFReader.codePageRange, sizeof TTFReader.codePageRange));
    return info;
}
