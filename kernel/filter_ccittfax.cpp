// CCITTFaxDecode: Group 3 and Group 4 facsimile data (ITU-T T.4 and T.6) to rows of bits.
#include "kernel/filter_internal.h"

#include <algorithm>
#include <vector>

namespace {

// Decodes fax-coded bits into packed rows, one row at a time. Opening a filter puts the parameters
// in a PSFaxState; a read then copies the row buffer to the slot's window and asks NextRow for
// another row whenever that buffer is used up. A row is first a list of the columns where the
// colour changes, and the list of the row before is the reference line for two-dimensional coding,
// so rows must be decoded in order. Bits are taken through Peek and Consume, which share one bit
// buffer and its counters. Two queries at the end report the parameters and whether decoding has
// begun.
inline constexpr int32_t kFaxDefaultColumns = 1728;
inline constexpr int32_t kFaxMaxColumns = 65535;
// The longest codes, such as black 0000001101100 for 512, have 13 bits, so one peek of this size
// holds a whole code of any table.
inline constexpr int kFaxLookBits = 13;
inline constexpr int kFaxEOLBits = 12;
// Eleven zeros and a one, read as a 12-bit number.
inline constexpr uint32_t kFaxEOL = 1;

struct PSFaxCode {
    // Digits 0 and 1 as text, the first bit of the stream first; Add counts on there being at most
    // kFaxLookBits of them.
    const char *bits;
    int16_t value;
};

// Runs of the modified Huffman code; make-up codes are those of 64 and more.
const PSFaxCode kWhiteCodes[] = {
    {"00110101", 0},     {"000111", 1},       {"0111", 2},         {"1000", 3},
    {"1011", 4},         {"1100", 5},         {"1110", 6},         {"1111", 7},
    {"10011", 8},        {"10100", 9},        {"00111", 10},       {"01000", 11},
    {"001000", 12},      {"000011", 13},      {"110100", 14},      {"110101", 15},
    {"101010", 16},      {"101011", 17},      {"0100111", 18},     {"0001100", 19},
    {"0001000", 20},     {"0010111", 21},     {"0000011", 22},     {"0000100", 23},
    {"0101000", 24},     {"0101011", 25},     {"0010011", 26},     {"0100100", 27},
    {"0011000", 28},     {"00000010", 29},    {"00000011", 30},    {"00011010", 31},
    {"00011011", 32},    {"00010010", 33},    {"00010011", 34},    {"00010100", 35},
    {"00010101", 36},    {"00010110", 37},    {"00010111", 38},    {"00101000", 39},
    {"00101001", 40},    {"00101010", 41},    {"00101011", 42},    {"00101100", 43},
    {"00101101", 44},    {"00000100", 45},    {"00000101", 46},    {"00001010", 47},
    {"00001011", 48},    {"01010010", 49},    {"01010011", 50},    {"01010100", 51},
    {"01010101", 52},    {"00100100", 53},    {"00100101", 54},    {"01011000", 55},
    {"01011001", 56},    {"01011010", 57},    {"01011011", 58},    {"01001010", 59},
    {"01001011", 60},    {"00110010", 61},    {"00110011", 62},    {"00110100", 63},
    {"11011", 64},       {"10010", 128},      {"010111", 192},     {"0110111", 256},
    {"00110110", 320},   {"00110111", 384},   {"01100100", 448},   {"01100101", 512},
    {"01101000", 576},   {"01100111", 640},   {"011001100", 704},  {"011001101", 768},
    {"011010010", 832},  {"011010011", 896},  {"011010100", 960},  {"011010101", 1024},
    {"011010110", 1088}, {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280},
    {"011011010", 1344}, {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536},
    {"010011010", 1600}, {"011000", 1664},    {"010011011", 1728},
};

// The same bits mean different things in the two colours: 11 is a black run of 2 but only the
// start of white 1100 for 5. The colour must be known before a code is looked up.
const PSFaxCode kBlackCodes[] = {
    {"0000110111", 0},
    {"010", 1},
    {"11", 2},
    {"10", 3},
    {"011", 4},
    {"0011", 5},
    {"0010", 6},
    {"00011", 7},
    {"000101", 8},
    {"000100", 9},
    {"0000100", 10},
    {"0000101", 11},
    {"0000111", 12},
    {"00000100", 13},
    {"00000111", 14},
    {"000011000", 15},
    {"0000010111", 16},
    {"0000011000", 17},
    {"0000001000", 18},
    {"00001100111", 19},
    {"00001101000", 20},
    {"00001101100", 21},
    {"00000110111", 22},
    {"00000101000", 23},
    {"00000010111", 24},
    {"00000011000", 25},
    {"000011001010", 26},
    {"000011001011", 27},
    {"000011001100", 28},
    {"000011001101", 29},
    {"000001101000", 30},
    {"000001101001", 31},
    {"000001101010", 32},
    {"000001101011", 33},
    {"000011010010", 34},
    {"000011010011", 35},
    {"000011010100", 36},
    {"000011010101", 37},
    {"000011010110", 38},
    {"000011010111", 39},
    {"000001101100", 40},
    {"000001101101", 41},
    {"000011011010", 42},
    {"000011011011", 43},
    {"000001010100", 44},
    {"000001010101", 45},
    {"000001010110", 46},
    {"000001010111", 47},
    {"000001100100", 48},
    {"000001100101", 49},
    {"000001010010", 50},
    {"000001010011", 51},
    {"000000100100", 52},
    {"000000110111", 53},
    {"000000111000", 54},
    {"000000100111", 55},
    {"000000101000", 56},
    {"000001011000", 57},
    {"000001011001", 58},
    {"000000101011", 59},
    {"000000101100", 60},
    {"000001011010", 61},
    {"000001100110", 62},
    {"000001100111", 63},
    {"0000001111", 64},
    {"000011001000", 128},
    {"000011001001", 192},
    {"000001011011", 256},
    {"000000110011", 320},
    {"000000110100", 384},
    {"000000110101", 448},
    {"0000001101100", 512},
    {"0000001101101", 576},
    {"0000001001010", 640},
    {"0000001001011", 704},
    {"0000001001100", 768},
    {"0000001001101", 832},
    {"0000001110010", 896},
    {"0000001110011", 960},
    {"0000001110100", 1024},
    {"0000001110101", 1088},
    {"0000001110110", 1152},
    {"0000001110111", 1216},
    {"0000001010010", 1280},
    {"0000001010011", 1344},
    {"0000001010100", 1408},
    {"0000001010101", 1472},
    {"0000001011010", 1536},
    {"0000001011011", 1600},
    {"0000001100100", 1664},
    {"0000001100101", 1728},
};

// Make-up codes shared by both colours.
const PSFaxCode kExtendedCodes[] = {
    {"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},  {"000000010010", 1984},
    {"000000010011", 2048}, {"000000010100", 2112}, {"000000010101", 2176}, {"000000010110", 2240},
    {"000000010111", 2304}, {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};

// The values index kVerticalOffset, so the order here and there must agree.
enum PSFaxMode : int16_t { kPass, kHorizontal, kV0, kVR1, kVR2, kVR3, kVL1, kVL2, kVL3 };

const PSFaxCode kModeCodes[] = {
    {"0001", kPass},   {"001", kHorizontal}, {"1", kV0},       {"011", kVR1},     {"000011", kVR2},
    {"0000011", kVR3}, {"010", kVL1},        {"000010", kVL2}, {"0000010", kVL3},
};
// Distance of a1 from b1 for each vertical mode; the first two entries only hold the places of
// kPass and kHorizontal.
const int kVerticalOffset[] = {0, 0, 0, 1, 2, 3, -1, -2, -3};

// A code found by its next 13 bits: value and length (0: no code).
struct PSFaxEntry {
    int16_t value;
    int8_t length;
};

// A direct lookup by the next bits. The entries must start as zeros, as the static tables in Table
// do, because Add writes only those that a code covers and a length of 0 marks the rest as bad.
struct PSFaxTable {
    PSFaxEntry entries[1 << kFaxLookBits];
    template <size_t N> void Add(const PSFaxCode (&codes)[N]) {
        for (const PSFaxCode &code : codes) {
            int length = 0;
            uint32_t bits = 0;
            for (const char *c = code.bits; *c; c++, length++)
                bits = bits << 1 | uint32_t(*c - '0');
            // The code fills the top bits of the index, and each value of the bits below it gets
            // the same entry. White 0111 has 4 bits: first is 7 << 9 = 3584, and the 512 entries
            // up to 4095 all give run 2, length 4.
            uint32_t first = bits << (kFaxLookBits - length);
            for (uint32_t i = 0; i < 1u << (kFaxLookBits - length); i++)
                entries[first + i] = {code.value, int8_t(length)};
        }
    }
};

// Fills the tables on the first call. The shared make-up codes go into both colour tables, so Run
// needs a single lookup for each code.
const PSFaxTable &Table(int which) {
    static PSFaxTable tables[3];
    static bool made = false;
    if (!made) {
        tables[0].Add(kWhiteCodes);
        tables[0].Add(kExtendedCodes);
        tables[1].Add(kBlackCodes);
        tables[1].Add(kExtendedCodes);
        tables[2].Add(kModeCodes);
        made = true;
    }
    return tables[which];
}

// Members without an initializer are set in CCITTFaxDecode_Open before the state is attached to
// the slot.
struct PSFaxState {
    // rowsParam is only reported by fax_params; the decoder stops where the data ends, not at a
    // row count.
    int32_t k, columns, rowsParam;
    bool byteAlign, blackIs1, ended, failed, twoD;
    bool started = false;
    PSPassThroughTarget passThrough = {};
    // An EOL directly followed the last row and has been consumed.
    bool eolBefore = false;
    int32_t rows = 0; // rows decoded
    // The low count bits are the ones still to be used, the oldest highest; Peek masks off what
    // lies above them.
    uint64_t bits = 0;
    int count = 0; // bits buffered
    int real = 0;  // of them, bits that came from the source (the rest are zero fill)
    // Bits used since the start of the data, from which Align finds the byte boundary.
    uint64_t consumed = 0;
    // Columns where runs end, white runs at even indexes and black ones at odd. Three white, four
    // black and three white pixels in a row of 10 are 3, 7, 10.
    std::vector<int32_t> reference, coding;
    std::vector<unsigned char> row;
    size_t rowAt = 0, rowEnd = 0;
};

// Returns the next n bits without using them up. Past the end of the source it adds zero bytes, so
// a 13-bit lookup still works when fewer bits are left; real tells the two kinds apart.
uint32_t Peek(PSFaxState *s, PSFileSlot *slot, int n) {
    while (s->count < n) {
        PSFileSlot *source = FilterSource(slot);
        int byte = source ? FilterByte(source) : -1;
        if (byte >= 0) {
            unsigned char raw = uint8_t(byte);
            // The copy is made as a byte enters the buffer, so it runs ahead of decoding and
            // leaves out the zero fill.
            s->passThrough.Write(&raw, 1);
        }
        s->bits = s->bits << 8 | uint32_t(byte < 0 ? 0 : byte);
        s->count += 8;
        if (byte >= 0) s->real += 8;
    }
    return uint32_t(s->bits >> (s->count - n)) & ((1u << n) - 1);
}

void Consume(PSFaxState *s, int n) {
    s->count -= n;
    // Real bits lie ahead of the fill and go first; a code that reaches into the fill leaves none.
    s->real = s->real > n ? s->real - n : 0;
    s->consumed += uint64_t(n);
}

bool AtEnd(PSFaxState *s, PSFileSlot *slot) {
    // Without this peek an empty buffer between two bytes would look like the end.
    Peek(s, slot, 1);
    return s->real == 0;
}

void Align(PSFaxState *s) {
    // After 13 bits the pad is 3; on a boundary the outer % 8 turns 8 into 0.
    int pad = int((8 - s->consumed % 8) % 8);
    if (pad) Consume(s, pad);
}

// A code of the table (0 white, 1 black, 2 modes): its value, or -1.
int Code(PSFaxState *s, PSFileSlot *slot, int which) {
    const PSFaxEntry &e = Table(which).entries[Peek(s, slot, kFaxLookBits)];
    // The end is tested before the code is consumed, so a last code that starts in real bits
    // counts even if its tail is fill.
    if (!e.length || AtEnd(s, slot)) return -1;
    Consume(s, e.length);
    return e.value;
}

// A run of make-up codes ended by a terminating code; -1 for a bad code.
int32_t Run(PSFaxState *s, PSFileSlot *slot, int black) {
    int32_t run = 0;
    for (;;) {
        int value = Code(s, slot, black);
        if (value < 0) {
            LogMessage("CCITTFaxDecode CCITTFax_error: ",
                       black ? "Bad black code (%04x) in CCITTFax stream"
                             : "Bad white code (%04x) in CCITTFax stream");
            return -1;
        }
        // A white run of 200 comes as 010111 (192) and 10011 (8). A length that is a multiple of
        // 64 still needs the code for 0 to end it.
        run += value;
        if (value < 64) return run;
    }
}

// Appends a change to the coding line, keeping the list in ascending order and within the row; a
// run past the right edge is cut there.
bool Push(PSFaxState *s, int32_t at) {
    // Runs of length 0 add entries without moving on, so bad data could otherwise grow the list
    // without limit.
    if (s->coding.size() > size_t(s->columns) + 2) return false;
    if (!s->coding.empty() && at < s->coding.back()) return false;
    s->coding.push_back(at > s->columns ? s->columns : at);
    return true;
}

bool OneDimensionalRow(PSFaxState *s, PSFileSlot *slot) {
    int32_t a0 = 0;
    // A row starts with white; one whose first pixel is black opens with a white run of 0, which
    // keeps white at the even indexes.
    for (int black = 0; a0 < s->columns; black ^= 1) {
        int32_t run = Run(s, slot, black);
        if (run < 0) return false;
        a0 += run;
        if (!Push(s, a0)) return false;
    }
    return true;
}

bool TwoDimensionalRow(PSFaxState *s, PSFileSlot *slot) {
    const std::vector<int32_t> &r = s->reference;
    // An imaginary change just left of the row, so that a change at column 0 of the reference line
    // still counts as right of a0.
    int32_t a0 = -1;
    int black = 0;
    size_t b = 0;
    while (a0 < s->columns) {
        // b1: the first change on the reference line right of a0 to the other colour
        while (b < r.size() && (r[b] <= a0 || int(b % 2) != black))
            b++;
        // A reference line with no change left acts as if it changed at the right edge.
        int32_t b1 = b < r.size() ? r[b] : s->columns;
        int32_t b2 = b + 1 < r.size() ? r[b + 1] : s->columns;
        int mode = Code(s, slot, 2);
        if (mode < 0) {
            LogMessage("CCITTFaxDecode CCITTFax_error: ", "Bad 2D code %04x in CCITTFax stream");
            return false;
        }
        if (mode == kPass) {
            // The colour stays and no change is recorded: the current run goes on beneath b2.
            a0 = b2;
        } else if (mode == kHorizontal) {
            // Runs are measured from the first pixel, not from the imaginary position -1.
            int32_t start = a0 < 0 ? 0 : a0;
            int32_t first = Run(s, slot, black), second = first < 0 ? -1 : Run(s, slot, !black);
            if (second < 0) return false;
            if (!Push(s, start + first) || !Push(s, start + first + second)) return false;
            a0 = start + first + second;
        } else {
            int32_t a1 = b1 + kVerticalOffset[mode];
            // A vertical mode must move right, or the loop might never reach the edge. Column 0 is
            // allowed at the start, where a0 is -1.
            if (a1 < 0 || a1 <= a0 || a1 > s->columns || !Push(s, a1)) return false;
            a0 = a1;
            black ^= 1;
        }
        // A left offset can bring an earlier change back into play. With reference changes 6 and
        // 8, black at a0 = 3 has b1 = 8; kVL3 moves a0 to 5, and b1 for white is now 6, one index
        // back.
        if (b > 0) b--;
    }
    // After a pass to the edge the last run is still open; PackRow needs its end.
    if (s->coding.empty() || s->coding.back() < s->columns) s->coding.push_back(s->columns);
    return true;
}

// Turns the changes into bits, the leftmost pixel in the top bit. With 10 columns and changes 3,
// 10 the bytes are E0 00, or 1F FF with blackIs1; the unused low bits of the last byte are
// inverted too.
void PackRow(PSFaxState *s) {
    size_t bytes = size_t(s->columns + 7) / 8;
    std::fill(s->row.begin(), s->row.begin() + long(bytes), 0);
    int32_t from = 0;
    for (size_t i = 0; i < s->coding.size(); i++) {
        int32_t to = s->coding[i];
        if (i % 2 == 0) // a white run: 1 bits
            for (int32_t x = from; x < to; x++)
                s->row[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
        from = to;
    }
    if (s->blackIs1)
        for (size_t i = 0; i < bytes; i++)
            s->row[i] = uint8_t(~s->row[i]);
    s->rowAt = 0;
    s->rowEnd = bytes;
}

bool IsEOL(PSFaxState *s, PSFileSlot *slot) {
    return !AtEnd(s, slot) && Peek(s, slot, kFaxEOLBits) == kFaxEOL;
}

// Skips fill bits: twelve zeros or more belong to no code but an EOL.
void SkipFill(PSFaxState *s, PSFileSlot *slot) {
    // One bit at a time, so the skipping stops with exactly eleven zeros before the one and IsEOL
    // can still match. The end test stops it on the endless zero fill.
    while (Peek(s, slot, kFaxEOLBits) == 0 && !AtEnd(s, slot))
        Consume(s, 1);
}

// Decodes the next row into the row buffer; false when the data has ended.
bool NextRow(PSFaxState *s, PSFileSlot *slot) {
    if (!s->byteAlign) SkipFill(s, slot);
    // An EOL still ahead here ends the data; one directly after a row was consumed by the call
    // that decoded that row.
    if (AtEnd(s, slot) || IsEOL(s, slot)) return false;
    if (s->byteAlign && !s->eolBefore) {
        // Aligning must come before the fill is skipped, as the padding is counted from where the
        // last row stopped.
        Align(s);
        SkipFill(s, slot);
        if (AtEnd(s, slot) || IsEOL(s, slot)) return false;
    }
    if (s->k > 0) {
        if (s->eolBefore) { // the tag bit after an EOL: 1 for one-dimensional coding
            s->twoD = Peek(s, slot, 1) == 0;
            Consume(s, 1);
            // In mixed coding the closing EOLs each carry a tag bit, so the next EOL shows only
            // once the tag is gone.
            if (IsEOL(s, slot)) return false;
        } else {
            // With no EOL to carry a tag the rows go in cycles of k: for k = 4, rows 0, 4 and 8
            // are one-dimensional.
            s->twoD = s->rows % s->k != 0;
        }
    }
    // The finished row becomes the reference line. Before the first row, coding holds the
    // all-white line set on opening.
    s->reference.swap(s->coding);
    s->coding.clear();
    bool good = s->twoD ? TwoDimensionalRow(s, slot) : OneDimensionalRow(s, slot);
    if (!good) {
        // The broken row is dropped, since PackRow is not reached; the reader delivers the rows
        // before it and then raises the fault.
        s->failed = true;
        return false;
    }
    if (s->coding.back() != s->columns)
        LogMessage("CCITTFaxDecode CCITTFax_error: ", "CCITTFax row is wrong length (%d)");
    PackRow(s);
    s->rows++;
    s->eolBefore = IsEOL(s, slot);
    if (s->eolBefore) Consume(s, kFaxEOLBits);
    return true;
}

} // namespace

int CCITTFaxDecode_Read(PSFileSlot *slot) {
    FilterEmptyWindow(slot);
    PSFaxState *s = static_cast<PSFaxState *>(slot->handle.pointer);
    if (!s) return -1;
    if (!s->started) {
        // The pass-through target is taken at the first read rather than on opening; until then
        // pass_through_kind can still report this filter.
        s->started = true;
        s->passThrough.Take();
    }
    int n = 0;
    while (n < kPSFileBufferSize && !s->ended) {
        // A row may be longer than the window, so rowAt keeps the place between calls and a new
        // row is decoded only when the old one is used up.
        if (s->rowAt == s->rowEnd && !NextRow(s, slot)) {
            s->ended = true;
            break;
        }
        while (n < kPSFileBufferSize && s->rowAt < s->rowEnd)
            slot->buffer[n++] = s->row[s->rowAt++];
    }
    if (s->ended) {
        slot->ended = 1;
        // The fault is set along with the last good bytes, which are still delivered below.
        if (s->failed) PS_setslotfault(slot);
    }
    return FilterDeliver(slot, n);
}

namespace {

int CCITTFaxDecode_Close(PSFileSlot *slot) {
    delete static_cast<PSFaxState *>(slot->handle.pointer);
    slot->handle.pointer = nullptr;
    return 0;
}

// A parameter of the dictionary; a value of another type keeps the default.
int32_t IntParam(const PSObject *dict, const char *key, int32_t value) {
    const PSObject *found = Filter_DictValue(dict, key);
    return found && PS_type(*found) == kIntegerType ? found->value.integer : value;
}

bool BoolParam(const PSObject *dict, const char *key) {
    const PSObject *found = Filter_DictValue(dict, key);
    return found && PS_type(*found) == kBooleanType && found->value.boolean;
}

} // namespace

PSNameId CCITTFaxDecode_Open(PSFileSlot *slot) {
    const PSObject *dict;
    PSNameId error = Filter_PopSource(slot, "CCITTFaxDecode", &dict);
    if (error) return error;
    PSFaxState *s = new PSFaxState;
    s->k = IntParam(dict, "K", 0);
    s->columns = IntParam(dict, "Columns", kFaxDefaultColumns);
    s->rowsParam = IntParam(dict, "Rows", 0);
    s->byteAlign = BoolParam(dict, "EncodedByteAlign");
    s->blackIs1 = BoolParam(dict, "BlackIs1");
    s->ended = s->failed = false;
    // Final for k <= 0; for k > 0 NextRow sets it anew for each row.
    s->twoD = s->k < 0;
    if (s->columns < 1 || s->columns > kFaxMaxColumns) {
        delete s;
        // closeSource is a slot index plus one, with 0 for none.
        if (slot->closeSource)
            (void)PS_closefile(slot->closeSource - 1); // our source slot: can't fail
        return PSErr.rangecheck;
    }
    // An all-white line: the first NextRow swaps it into reference.
    s->coding.push_back(s->columns);
    s->row.resize(size_t(s->columns + 7) / 8);
    Filter_SetReader(slot, CCITTFaxDecode_Read, CCITTFaxDecode_Close);
    slot->handle.pointer = s;
    return 0;
}

bool kernel::fax_params(const PSFileSlot *slot, PSFaxParams *params) {
    // The fill callback identifies the filter type, so the cast below is made only on a slot this
    // decoder set up.
    if (slot->callbacks.fill != CCITTFaxDecode_Read || !slot->handle.pointer) return false;
    const PSFaxState *s = static_cast<const PSFaxState *>(slot->handle.pointer);
    *params = {s->k, s->columns, s->rowsParam, s->byteAlign, s->blackIs1};
    return true;
}

PSPassThroughKind kernel::pass_through_kind(const PSFileSlot *slot) {
    if (!slot || slot->saveLevel < 0 || slot->count != 0 || slot->ended) return kPassThroughNone;
    // A DCT filter gets its state at its first read, so a null pointer means untouched; a fax
    // filter has its state from opening and needs the started flag.
    if (slot->callbacks.fill == DCTDecode_Read && !slot->handle.pointer) return kPassThroughDCT;
    if (slot->callbacks.fill == CCITTFaxDecode_Read && slot->handle.pointer &&
        !static_cast<const PSFaxState *>(slot->handle.pointer)->started)
        return kPassThroughFax;
    return kPassThroughNone;
}
