// The TrueType builder: tables that grow as they are written, the fixed-layout tables (head,
// hhea, maxp, name, gasp), the control value pool, and the writing of the whole file with its
// directory and checksums.
#include "fontformats/big_endian.h"
#include "fontformats/sfnt.h"
#include "fonts/truetype_internal.h"
#include "tansyl/tansyl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// Builds an sfnt font in memory and writes it through a PostScript file slot. TTF_AddTable makes a
// table, or TTF_SlotTable on first use, and the big-endian TTF_Put functions fill it; they all end
// in TTF_PutByte, which grows the body when it is full. The TTFFile owns the registered tables.
// MakeTTF_Write comes last: it sorts, pads and sums the tables, builds the directory and patches
// the checksum in head before the first byte goes out. The settings, the control values and the
// slot label are global, so two builds must not overlap.
MakeTTFState MakeTTF;

namespace {

// A new table of 1024 bytes grows to 5120, 9216 and so on up to 33792, and from there by 32768 at
// a time.
constexpr uint32_t kGrowthStep = 4096;
constexpr uint32_t kLargeGrowthStep = 32768; // from this capacity on
constexpr uint32_t kHeadMagic = 0x5F0F3CF5;
constexpr uint32_t kCreatedLowWord = 0xBB636C66;
constexpr uint32_t kChecksumMagic = 0xB1B0AFBA;
constexpr uint32_t kCheckSumAdjustment = 8; // its offset in head
constexpr int kNameRecords = 16;
// 6 bytes of header and 16 records of 12 bytes make 198. The strings start there however many
// records are in use, so adding a record moves no text.
constexpr uint32_t kNameHeaderSize = 6 + 12 * kNameRecords;
constexpr int kMaxGaspNumbers = 32;

void Trace(int bit, const char *text, const char *second = nullptr) {
    if (MakeTTF.Trace & bit) LogMessage(text, second);
}

// Copies just the bytes in use; the rest of the new body is uninitialized. On failure the old
// body, capacity and length are untouched, so the table stays consistent and the caller drops its
// byte.
bool Grow(TTFTable *table) {
    if (MakeTTF.Trace & kTraceTables) {
        char text[64];
        std::string tag = TTF_TagText(table->tag);
        snprintf(text, sizeof text, "Reallocate table `%s' to %u", tag.c_str(), table->capacity);
        LogMessage("MakeTTF: ", text);
    }
    uint32_t capacity =
        table->capacity + (table->capacity < kLargeGrowthStep ? kGrowthStep : kLargeGrowthStep);
    std::unique_ptr<uint8_t[]> body(new (std::nothrow) uint8_t[capacity]);
    if (!body) {
        LogFormat("ERROR MakeTTF: ", "Can't reallocate table body %u", capacity);
        return false;
    }
    // A table whose first allocation failed has a null body and length 0, and memcpy must not get
    // a null source.
    if (table->length) memcpy(body.get(), table->body.get(), table->length);
    table->body = std::move(body);
    table->capacity = capacity;
    return true;
}

// Adds the big-endian words modulo 2^32. A tail of one to three bytes would be left out, so the
// length has to be a multiple of 4: MakeTTF_Write pads the tables first, and the directory is 12 +
// 16 * n bytes long.
uint32_t Checksum(const uint8_t *bytes, uint32_t length) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i + 4 <= length; i += 4)
        sum += BigEndian32(bytes + i);
    return sum;
}

} // namespace

// Fills searchRange, entrySelector and rangeShift from the largest power of two not above count.
// For 10 entries of 16 bytes the power is 8, which gives 128, 3 and 160 - 128 = 32. count must be
// at least 1, or the last subtraction wraps.
void TTF_SearchFields(uint32_t count, uint32_t size, uint32_t fields[3]) {
    uint32_t power = 1, log2 = 0;
    while (power * 2 <= count) {
        power *= 2;
        log2++;
    }
    fields[0] = size * power;
    fields[1] = log2;
    fields[2] = size * count - fields[0];
}

// Of two tables with the same tag the one registered first is found; the stable sort in
// MakeTTF_Write keeps that order.
TTFTable *TTFFile::find(uint32_t tag) const {
    for (int i = 0; i < tableCount; i++)
        if (tables[i] && tables[i]->tag == tag) return tables[i].get();
    return nullptr;
}

// The first character goes into the high byte, so comparing tags as numbers orders them as text,
// which the sort in MakeTTF_Write needs. A three-letter tag such as "DIR" gets a space at the end;
// shorter texts must not be passed, because index 3 is read regardless.
uint32_t TTF_Tag(const char *tag) {
    uint32_t value = 0;
    for (int i = 0; i < 4; i++)
        value = value << 8 | uint8_t(tag[i] ? tag[i] : ' ');
    return value;
}

std::string TTF_TagText(uint32_t tag) {
    return {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag)};
}

std::unique_ptr<TTFFile> TTF_NewFile() {
    std::unique_ptr<TTFFile> file(new (std::nothrow) TTFFile);
    if (!file) {
        LogMessage("MakeTTF INTERNAL-ERROR: Can't allocate TTF header.");
        return nullptr;
    }
    // The version is fixed here, so MakeTTF.OTF must be set before the file is made.
    file->sfntVersion = MakeTTF.OTF ? kSfntVersionOTTO : kSfntVersion1;
    return file;
}

std::unique_ptr<TTFTable> TTF_NewTable(const char *tag) {
    std::unique_ptr<TTFTable> table(new (std::nothrow) TTFTable);
    if (!table) {
        LogMessage("MakeTTF ERROR: Can't allocate header for table ", tag);
        return nullptr;
    }
    table->tag = TTF_Tag(tag);
    table->capacity = kTTFNewTableCapacity;
    table->body.reset(new (std::nothrow) uint8_t[table->capacity]);
    // The table is returned even without a body. Capacity 0 makes the first TTF_PutByte call Grow,
    // which tries again with 4096 bytes.
    if (!table->body) {
        LogFormat("ERROR MakeTTF: ", "Can't allocate body %u for `%s' table\n", table->capacity,
                  tag);
        table->capacity = 0;
    }
    return table;
}

TTFTable *TTF_AddTable(const char *tag, TTFFile *file) {
    Trace(kTraceTables, "MakeTTF: Adding table ", tag);
    if (file->tableCount >= kTTFMaxTables) {
        LogMessage("MakeTTF INTERNAL-ERROR: Can't create table ", tag);
        return nullptr;
    }
    std::unique_ptr<TTFTable> table = TTF_NewTable(tag);
    if (!table) {
        LogMessage("MakeTTF INTERNAL-ERROR: Can't create table ", tag);
        return nullptr;
    }
    // The pointer handed out remains valid when MakeTTF_Write sorts, since sorting moves the
    // owning pointers and not the tables.
    file->tables[file->tableCount] = std::move(table);
    return file->tables[file->tableCount++].get();
}

TTFTable *TTF_SlotTable(TTFFile *file, TTFSlot slot, const char *tag) {
    // The slot is a second, non-owning pointer to a registered table. After a failure it stays
    // null and the next call tries again.
    if (!file->slots[slot]) file->slots[slot] = TTF_AddTable(tag, file);
    return file->slots[slot];
}

void TTF_PutByte(TTFTable *table, int byte) {
    // Grow adds at least 4096 bytes, so one call makes room. When it fails, length stays put and
    // still counts just the bytes stored.
    if (table->length >= table->capacity && !Grow(table)) return;
    table->body[table->length++] = uint8_t(byte);
}

void TTF_PutU16(TTFTable *table, uint32_t value) {
    TTF_PutByte(table, int(value >> 8 & 0xFF));
    TTF_PutByte(table, int(value & 0xFF));
}

// The conversion keeps the low 16 bits in two's complement: -25 is written as FF E7.
void TTF_PutS16(TTFTable *table, int32_t value) {
    TTF_PutU16(table, uint32_t(value));
}

void TTF_PutU32(TTFTable *table, uint32_t value) {
    TTF_PutU16(table, value >> 16);
    TTF_PutU16(table, value & 0xFFFF);
}

void TTF_PutBytes(TTFTable *table, const void *bytes, size_t count) {
    const uint8_t *p = static_cast<const uint8_t *>(bytes);
    for (size_t i = 0; i < count; i++)
        TTF_PutByte(table, p[i]);
}

void TTF_SetU16(TTFTable *table, uint32_t at, uint32_t value) {
    // Patches bytes already written and does nothing beyond them, so a field needs a placeholder
    // first, like the zeroed records of MakeTTF_Name.
    if (at + 2 > table->length) return;
    table->body[at] = uint8_t(value >> 8);
    table->body[at + 1] = uint8_t(value);
}

// Appends the 54 bytes of head; a field's offset follows from the order of the calls alone. A
// second call for the same file would append a second copy to the same table.
void MakeTTF_Head(TTFFile *file, const HeadValues &v, uint32_t created) {
    TTFTable *head = TTF_SlotTable(file, kTTFHead, "head");
    if (!head) return;
    TTF_PutU32(head, kSfntVersion1);
    TTF_PutU32(head, uint32_t(v.fontRevision));
    // Stays zero until MakeTTF_Write has summed the whole font.
    TTF_PutU32(head, 0); // checkSumAdjustment
    TTF_PutU32(head, kHeadMagic);
    TTF_PutU16(head, v.flags);
    TTF_PutU16(head, v.unitsPerEm);
    for (int date = 0; date < 2; date++) { // created, modified
        // created is the high half of a 64-bit date, and both dates get the same value.
        TTF_PutU32(head, created);
        TTF_PutU32(head, kCreatedLowWord);
    }
    for (int16_t value : {v.xMin, v.yMin, v.xMax, v.yMax})
        TTF_PutS16(head, value);
    TTF_PutU16(head, v.macStyle);
    TTF_PutU16(head, v.lowestRecPPEM);
    TTF_PutS16(head, v.fontDirectionHint);
    TTF_PutS16(head, v.indexToLocFormat);
    TTF_PutU16(head, 0); // glyphDataFormat
}

void MakeTTF_Hhea(TTFFile *file, const HheaValues &v) {
    TTFTable *hhea = TTF_SlotTable(file, kTTFHhea, "hhea");
    if (!hhea) return;
    TTF_PutU32(hhea, kSfntVersion1);
    // Signed and unsigned fields can share one list because TTF_PutS16 keeps the low 16 bits: an
    // advanceWidthMax of 40000 still comes out as 9C 40.
    for (int32_t value :
         {int32_t(v.ascender), int32_t(v.descender), int32_t(v.lineGap), int32_t(v.advanceWidthMax),
          int32_t(v.minLeftSideBearing), int32_t(v.minRightSideBearing), int32_t(v.xMaxExtent),
          int32_t(v.caretSlopeRise), int32_t(v.caretSlopeRun)})
        TTF_PutS16(hhea, value);
    for (int i = 0; i < 6; i++) // caretOffset, four reserved words, metricDataFormat
        TTF_PutU16(hhea, 0);
    TTF_PutU16(hhea, v.numberOfHMetrics);
}

void MakeTTF_Maxp(TTFFile *file, const uint16_t *values) {
    TTFTable *maxp = TTF_SlotTable(file, kTTFMaxp, "maxp");
    if (!maxp) return;
    // Version 0.5 of maxp, for CFF outlines, ends after the glyph count; the other values describe
    // TrueType outlines and instructions.
    if (MakeTTF.OTF) {
        TTF_PutU32(maxp, 0x00005000);
        TTF_PutU16(maxp, values[kMaxpNumGlyphs]);
        return;
    }
    TTF_PutU32(maxp, kSfntVersion1);
    for (int i = 0; i < kMaxpValueCount; i++)
        TTF_PutU16(maxp, values[i]);
}

int MakeTTF_Name(TTFFile *file, int platform, int encoding, int language, int nameID,
                 const char *text, int32_t length) {
    // Must be read before TTF_SlotTable, which fills the slot.
    bool first = !file->slots[kTTFName];
    TTFTable *name = TTF_SlotTable(file, kTTFName, "name");
    if (!name) return 0;
    if (first) {
        TTF_PutU16(name, 0);
        TTF_PutU16(name, 0);
        TTF_PutU16(name, kNameHeaderSize);
        for (uint32_t i = 6; i < kNameHeaderSize; i++)
            TTF_PutByte(name, 0);
        name->extra = 0;
    }
    // Refuses a header left short by a failed allocation before its count is read from the body.
    if (name->length < kNameHeaderSize) return 0;
    uint32_t count = BigEndian16(name->body.get() + 2);
    if (count >= kNameRecords) return 0;
    // Wide text gets a zero high byte per character, so "Bold" takes 8 bytes here and 4 on
    // platform 1. The input bytes are thus taken as U+0000 to U+00FF.
    bool wide = platform == 3 && encoding == 1;
    int32_t stored = wide ? 2 * length : length;
    uint32_t at = 6 + 12 * count;
    // extra, the total of the strings so far, is the offset of the new string from the string
    // area. Records stay in call order, so callers must add them in the format's order: platform,
    // encoding, language, name ID.
    uint32_t record[6] = {uint32_t(platform), uint32_t(encoding), uint32_t(language),
                          uint32_t(nameID),   uint32_t(stored),   uint32_t(name->extra)};
    for (int i = 0; i < 6; i++)
        TTF_SetU16(name, at + 2 * uint32_t(i), record[i]);
    for (int32_t i = 0; i < length; i++) {
        if (wide) TTF_PutByte(name, 0);
        TTF_PutByte(name, uint8_t(text[i]));
    }
    name->extra += stored;
    TTF_SetU16(name, 2, count + 1);
    return 1;
}

// Reads comma-separated numbers as pairs of a largest ppem and its behaviour flags: "8,2,65535,3"
// gives two ranges. An odd last number is dropped, and reading stops after 32 numbers.
int MakeTTF_Gasp(TTFFile *file) {
    const char *setting = TNSValue("PS2TTF", "gasp");
    if (!setting || !*setting) return 0;
    LogMessage("Process gasp=", setting);
    int32_t numbers[kMaxGaspNumbers];
    int count = 0;
    for (const char *p = setting; count < kMaxGaspNumbers;) {
        numbers[count++] = int32_t(strtol(p, nullptr, 10));
        p = strchr(p, ',');
        if (!p) break;
        p++;
    }
    TTFTable *gasp = TTF_AddTable("gasp", file);
    if (!gasp) return 0;
    int ranges = count / 2;
    TTF_PutU16(gasp, 0);
    TTF_PutU16(gasp, uint32_t(ranges));
    for (int i = 0; i < 2 * ranges; i++)
        TTF_PutU16(gasp, uint32_t(numbers[i]));
    return 1;
}

// Values are compared after the cut to 16 bits, so -1 and 65535 share an entry. Entries are only
// appended, so an index stays good until the pool is cleared for the next conversion.
int TTF_CvtIndex(int32_t value) {
    std::vector<uint16_t> &cvt = MakeTTF.CvtValues;
    uint16_t stored = uint16_t(value);
    auto found = std::find(cvt.begin(), cvt.end(), stored);
    if (found != cvt.end()) return int(found - cvt.begin());
    if (cvt.size() >= kMaxCvtValues) {
        LogMessage("TTEncode-ERROR ", "CVT table overfull");
        return 1;
    }
    cvt.push_back(stored);
    return int(cvt.size() - 1);
}

int MakeTTF_Write(TTFFile *file, int32_t slot) {
    Trace(kTraceWrite, "MakeTTF: ", "Sort table list.");
    // Readers may search the directory by halves, so it has to be in ascending tag order. Capitals
    // sort first: "OS/2" comes before "cmap".
    std::stable_sort(file->tables, file->tables + file->tableCount,
                     [](const std::unique_ptr<TTFTable> &a, const std::unique_ptr<TTFTable> &b) {
                         return a->tag < b->tag;
                     });
    TTFTable *head = file->find(TTF_Tag("head"));
    if (head && (!head->body || head->length < kCheckSumAdjustment + 4)) {
        LogMessage("ERROR MakeTTF: Bodyless table ", "head");
        LogMessage("MakeTTF: ", "Bodyless `head' table.");
        return 1;
    }
    // A font read from a file brings its old adjustment, which must not count in the sums.
    if (head) memset(head->body.get() + kCheckSumAdjustment, 0, 4);

    Trace(kTraceWrite, "MakeTTF: ", "Align all tables on 4 bytes and calculate CheckSum's");
    for (int i = 0; i < file->tableCount; i++) {
        TTFTable *table = file->tables[i].get();
        // The directory wants the length without padding: a head of 54 bytes is padded to 56 while
        // extra keeps 54. In the name table this overwrites the string total, so MakeTTF_Name must
        // not be called afterwards.
        table->extra = int32_t(table->length);
        while (table->length % 4)
            TTF_PutByte(table, 0);
        table->checksum = table->body ? Checksum(table->body.get(), table->length) : 0;
    }

    Trace(kTraceWrite, "MakeTTF: ", "Create virtual table for directory");
    // Uses a table just for its growing body; it is not registered, so it is neither sorted nor
    // listed in itself.
    std::unique_ptr<TTFTable> directory = TTF_NewTable("DIR");
    if (!directory) return 1;
    uint32_t count = uint32_t(file->tableCount), search[3];
    TTF_SearchFields(count, 16, search);
    TTF_PutU32(directory.get(), file->sfntVersion);
    TTF_PutU16(directory.get(), count);
    for (uint32_t value : search)
        TTF_PutU16(directory.get(), value);

    Trace(kTraceWrite, "MakeTTF: ", "Dump Table directory now, I will Sort it.");
    // Offsets count from the start of the file: with 10 tables the first lies at 12 + 160 = 172.
    // Adding padded lengths keeps the tables on 4-byte boundaries.
    uint32_t offset = 12 + 16 * count;
    for (int i = 0; i < file->tableCount; i++) {
        TTFTable *table = file->tables[i].get();
        TTF_PutU32(directory.get(), table->tag);
        TTF_PutU32(directory.get(), table->checksum);
        TTF_PutU32(directory.get(), offset);
        TTF_PutU32(directory.get(), uint32_t(table->extra));
        offset += table->length;
    }

    Trace(kTraceWrite, "MakeTTF: ", "Calculate Accumulative CheckSum\n");
    if (head) {
        uint32_t sum = Checksum(directory->body.get(), directory->length);
        for (int i = 0; i < file->tableCount; i++)
            sum += file->tables[i]->checksum;
        // Brings the sum of the whole file, this field included, to kChecksumMagic. The directory
        // keeps the checksum of head taken with a zero here, as the format prescribes.
        uint32_t adjustment = kChecksumMagic - sum;
        for (int k = 0; k < 4; k++)
            head->body[kCheckSumAdjustment + uint32_t(k)] = uint8_t(adjustment >> (24 - 8 * k));
    } else {
        LogMessage("TTF-WARNING: ", "There is no `head' table");
    }

    Trace(kTraceWrite, "MakeTTF: ", "Dump ALL Tables into file.");
    PS_writebytes(slot, directory->body.get(), directory->length);
    for (int i = 0; i < file->tableCount; i++) {
        const TTFTable *table = file->tables[i].get();
        // A table without a body has length 0, so skipping it shifts no offset.
        if (table->body) PS_writebytes(slot, table->body.get(), table->length);
    }
    Trace(kTraceWrite, "MakeTTF: ", "End of Dump.");
    return 0;
}

namespace {

char TableEncodeTag[5]; // the label of the open TTFTableEncode slot (one build at a time)

// Moves the buffered bytes into the table and empties the buffer. Once the slot has been closed
// there is no table, and the result is -1.
int TTFTableEncode_Flush(PSFileSlot *slot) {
    auto *table = static_cast<TTFTable *>(slot->handle.pointer);
    if (!table) return -1;
    size_t n = size_t(slot->cur - slot->buffer);
    TTF_PutBytes(table, slot->buffer, n);
    slot->count += int64_t(n);
    slot->cur = slot->buffer;
    slot->end = slot->buffer + kPSFileBufferSize;
    return int(n);
}

int TTFTableEncode_Close(PSFileSlot *slot) {
    // Just the link is cut: the table belongs to the TTFFile and waits there for MakeTTF_Write.
    slot->handle.pointer = nullptr;
    return 0;
}

} // namespace

PSNameId TTFTableEncode_Open(const char *tag, TTFFile *file, int32_t *index) {
    int32_t slot = PS_newfileslot("TTFTableEncode");
    if (slot < 0) return PSErr.limitcheck;
    TTFTable *table = TTF_AddTable(tag, file);
    if (!table) return PSErr.limitcheck;
    PSFileSlot &s = PSFileSlots[slot];
    snprintf(TableEncodeTag, sizeof TableEncodeTag, "%s", tag);
    s.saveLevel = PS_slotlevel();
    s.flags = kSlotNoRead;
    // The slot holds a pointer to the text, so the label must outlive this call; hence the static
    // array.
    s.label = TableEncodeTag;
    s.handle.pointer = table;
    s.callbacks = {nullptr, TTFTableEncode_Flush, TTFTableEncode_Close, nullptr};
    s.cur = s.buffer;
    s.end = s.buffer + kPSFileBufferSize;
    s.count = kPSFileBufferSize;
    *index = slot;
    return 0;
}
