// The PDF reader: cross-reference tables, objects and the page tree.
#include "kernel/pdf_reader.h"

#include "kernel/operands.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

// Opens a PDF, finds its objects through the cross-reference data and lists its pages in order.
// Pdf_Open takes the newest trailer, fills XrefTable from the newest section back to the oldest,
// then walks the page tree into PageTable. Objects are read on demand: Pdf_FetchObject parses them
// from the file or from a decoded object stream and caches them in their XrefTable entry, and
// Pdf_DictGet and Pdf_ArrayGet write the fetched value over the reference. Parsing borrows the
// interpreter's operand stack. The state is global, so one document is open at a time;
// Pdf_InternNames must run first, and Pdf_Close clears the rest.
PdfNames PdfName;
PdfReaderState PdfReader;

namespace {

// Indexed by object number. PdfReader.xref points at its data, and fetches hold references to
// entries while they load other objects, so it is sized once in Pdf_ReadXref and must not be
// resized while a document is open.
std::vector<PdfXrefEntry> XrefTable;
// Holds each page as its parent's Kids wrote it, usually a reference, not the dictionary;
// Pdf_PageDict resolves it. PdfReader.pages points at its data, so the same rule on resizing
// holds.
std::vector<PSObject> PageTable;

// An object stream decoded: its bytes and, for each object it holds, the number and the offset
// of its value from First.
struct ObjectStream {
    std::vector<uint8_t> bytes;
    int64_t first = 0;
    // The order is that of the stream's header: a compressed object's XrefTable entry keeps an
    // index into this list in its offset field.
    std::vector<std::pair<int64_t, int64_t>> objects;
};
// Callers keep pointers to the elements; a std::map leaves them valid when further streams are
// added.
std::map<int32_t, ObjectStream> ObjectStreams;
constexpr char kHoldsItself[] = "an object stream lists itself among its objects";
std::set<int32_t> ObjectStreamsLoading; // the object streams being decoded, innermost last

// The executable flag tells the keyword obj from the literal name /obj, which share one name id.
bool IsName(const PSObject &object, PSNameId id, bool executable) {
    return PS_type(object) == kNameType && object.value.name == id &&
           PS_isexecutable(object) == executable;
}

// The six white-space characters of PDF, the zero byte among them. A zero-filled buffer therefore
// looks white past its data, so scans over it also need a bound on the length.
bool IsWhite(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0;
}

// The number of decimal digits at the front of text (at most max), and their value.
size_t ReadDigits(const char *text, size_t length, size_t max, int64_t *value) {
    size_t n = 0;
    *value = 0;
    while (n < length && n < max && text[n] >= '0' && text[n] <= '9') {
        // Once the value nears the limit of int64_t, further digits are counted but no longer
        // added, so a long run of digits can't overflow.
        if (*value < INT64_MAX / 10 - 10) *value = *value * 10 + (text[n] - '0');
        ++n;
    }
    return n;
}

// Up to n bytes at the position; the number read, or -1 when the seek fails.
int64_t ReadAt(int32_t slot, int64_t position, char *buffer, size_t n) {
    // A read cut short by the end of the file is no failure here: the caller compares the count
    // with what it needs.
    if (!PS_setfileposition(slot, position)) return -1;
    return int64_t(PS_readbytes(slot, buffer, n));
}

// The objects above the top token that the closing token ends: the slot of the opening one,
// or -1 when there is none (the stack stays as it is).
int32_t FindOpening(int32_t base, bool dict) {
    // Starts at count - 2 because the closing token is itself on top. The search stops at base, so
    // operands that were on the stack before the parse are never taken as part of the value. The
    // nearest opening of either kind wins: a mismatch is logged and the closing token decides
    // which type is built.
    for (int32_t i = ps::operand_count() - 2; i >= base; --i) {
        const PSObject &o = ps::operand_at(i);
        if (PS_type(o) == kMarkType) {
            if (dict) LogMessage("WARNING: mismatched object: [ was closed by >>");
            return i;
        }
        if (IsName(o, PdfName.DictOpen, true)) {
            if (!dict) LogMessage("WARNING: mismatched object: << was closed by ]");
            return i;
        }
    }
    if (dict) {
        LogMessage("WARNING: mismatched object: >> accured without <<");
    } else {
        LogMessage("WARNING: mismatched object: ] accured without [");
    }
    return -1;
}

// Turns the operands between the opening and the closing token into a dictionary that takes the
// place of them all. Without an opening it returns no failure and leaves the stack alone;
// Pdf_ParseObject then judges by what is left there.
const char *CloseDict(int32_t base) {
    int32_t start = FindOpening(base, true);
    if (start < 0) return nullptr;
    // The elements between the two tokens. With << at 4 and >> on top at 9 there are 10 operands,
    // so first = 5 and n = 10 - 1 - 5 = 4: two pairs.
    int32_t first = start + 1, n = ps::operand_count() - 1 - first;
    if (n % 2) LogMessage("WARNING: odd number of elements in dictionary");
    PSDict *dict = PS_newdict(n / 2 + 1);
    if (!dict) return "out of memory";
    // The test on i + 1 drops an unpaired last element: with n = 3 only the pair at i = 0 is
    // stored.
    for (int32_t i = 0; i + 1 < n; i += 2) {
        const PSObject &key = ps::operand_at(first + i);
        if (PS_type(key) != kNameType) {
            LogMessage("WARNING: wrong dictionary key type");
            // Only this pair is dropped; the step of two keeps the later keys and values aligned.
            continue;
        }
        if (!PS_def(dict, PS_namekey(key.value.name), &ps::operand_at(first + i + 1)))
            return "out of memory";
    }
    PSObject object = PS_dictobject(dict);
    // Keeps the type and the global bit and drops whatever other flags PS_dictobject set.
    object.flags = kDictType | (object.flags & kPSGlobal);
    ps::replace_from(start, object);
    return nullptr;
}

// The counterpart of CloseDict for ]. The elements are copied as they stand, so references stay
// references until Pdf_ArrayGet meets them.
const char *CloseArray(int32_t base) {
    int32_t start = FindOpening(base, false);
    if (start < 0) return nullptr;
    int32_t first = start + 1, n = ps::operand_count() - 1 - first;
    PSObject array = PS_newarray(n);
    // PS_newarray reports failure through the type of its result, so this must be checked before
    // the elements are written.
    if (PS_type(array) != kArrayType) return "array too long";
    for (int32_t i = 0; i < n; ++i)
        array.value.array[i] = ps::operand_at(first + i);
    ps::replace_from(start, array);
    return nullptr;
}

// A value of any type and the reference it may be.
PSObject Fetched(const PSObject &value, const char **failure) {
    *failure = nullptr;
    // A reference carries its object number in value.integer and its generation in length, as
    // Pdf_ParseObject builds it. On a failed fetch the result is null, so a caller that only
    // checks the type still copes.
    if (PS_type(value) != kPdfRefType) return value;
    PSObject result;
    *failure = Pdf_FetchObject(value.value.integer, value.length, &result);
    return *failure ? PS_makeobject(kNullType) : result;
}

// The indirect object at the position: "n g obj", its value and, for a stream, the offset of
// its data under the key stream. *number is -1 when the header is not "n g obj" (the value is
// then not read).
const char *ReadIndirect(int32_t slot, int64_t position, int32_t *number, int32_t *generation,
                         PSObject *value) {
    *number = -1;
    *value = PS_makeobject(kNullType);
    if (!PS_setfileposition(slot, position)) return "seek failed";
    PSObject n, g, keyword;
    // Outside brackets Pdf_ParseObject returns after one token, so the three parts of "12 0 obj"
    // take three calls.
    const char *failure = Pdf_ParseObject(slot, &n);
    if (!failure) failure = Pdf_ParseObject(slot, &g);
    if (!failure) failure = Pdf_ParseObject(slot, &keyword);
    if (failure) return failure;
    if (PS_type(n) != kIntegerType || PS_type(g) != kIntegerType ||
        !IsName(keyword, PdfName.obj, true))
        return nullptr;
    // The number and generation are set only after the value has parsed, so *number stays -1 on a
    // parse failure as well.
    if ((failure = Pdf_ParseObject(slot, value))) return failure;
    *number = n.value.integer;
    *generation = g.value.integer;
    // Only a dictionary can be followed by stream data, so for other values the terminator isn't
    // read at all.
    if (PS_type(*value) != kDictType) return nullptr;
    PSObject end;
    // Trouble with the terminator is logged, not returned: the dictionary is already complete and
    // stays usable.
    if (const char *problem = Pdf_ParseObject(slot, &end)) {
        LogMessage("WARNING: Can't check endobj/stream: ", problem);
    } else if (PS_type(end) != kNameType) {
        LogMessage("WARNING: Strange type of object terminator");
    } else if (end.value.name == PdfName.stream) {
        PSObject offset = PS_makeint(0);
        int64_t at = PS_fileposition(slot);
        offset.value.integer = at > INT32_MAX ? INT32_MAX : int32_t(at);
        // a local dictionary grows; an overflow logs
        (void)PS_def(value->value.dict, PS_namekey(PdfName.stream), &offset);
    } else if (end.value.name != PdfName.endobj) {
        LogMessage("WARNING: Strange object terminator: ", PS_nametext(end.value.name));
    }
    return nullptr;
}

// The stream key is the one that ReadIndirect adds when the keyword stream follows the dictionary;
// without it a plain dictionary with the same Type would pass.
bool IsStreamOfType(const PSObject &dict, PSNameId type) {
    PSObject value;
    return PS_type(dict) == kDictType &&
           PS_known(dict.value.dict, PS_namekey(PdfName.stream)) >= 0 &&
           Pdf_DictGet(dict, PdfName.Type, &value) && IsName(value, type, false);
}

// The cross-reference stream at the position: its dictionary, which is its section's trailer.
const char *XrefStreamDict(int32_t slot, int64_t position, PSObject *dict) {
    int32_t number, generation;
    if (const char *failure = ReadIndirect(slot, position, &number, &generation, dict))
        return failure;
    // A negative number means that no "n g obj" header stood at the position, in which case *dict
    // is null.
    if (number < 0 || !IsStreamOfType(*dict, PdfName.XRef)) return "can't locate `xref' (1) ";
    return nullptr;
}

// Up to n bytes of a decoded stream; the bytes read.
size_t ReadDecoded(int32_t slot, uint8_t *bytes, size_t n) {
    return slot < 0 ? 0 : PS_readbytes(slot, bytes, n);
}

// A big-endian field of a cross-reference stream's row.
int64_t RowField(const uint8_t *bytes, int width) {
    // The bytes 01 2C with width 2 give 1 * 256 + 44 = 300. A width of 0 gives 0, which is what an
    // absent second or third field needs.
    int64_t value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// One cross-reference stream of the Prev chain at the position, as ReadSection reads a table;
// *prev is its Prev, or 0. A hybrid file's stream (overFree) gives the objects that its table
// lists as free.
const char *ReadStreamSection(int32_t slot, int64_t position, int64_t *prev, int32_t *outside,
                              bool overFree = false) {
    PSObject dict, w, index;
    if (const char *failure = XrefStreamDict(slot, position, &dict)) return failure;
    // For /W [1 2 1] the widths add up to a row of 4 bytes: one for the type, two for the second
    // field, one for the third.
    int widths[3] = {};
    int row = 0;
    bool wellFormed = Pdf_DictGet(dict, PdfName.W, &w) && PS_type(w) == kArrayType && w.length == 3;
    for (int i = 0; wellFormed && i < 3; ++i) {
        PSObject field;
        // The cap on each width keeps a row within the buffer of 3 * kPdfMaxFieldBytes below and a
        // field within the 64 bits of RowField.
        wellFormed = Pdf_ArrayGet(w, i, &field) && PS_type(field) == kIntegerType &&
                     field.value.integer >= 0 && field.value.integer <= kPdfMaxFieldBytes;
        if (wellFormed) row += widths[i] = field.value.integer;
    }
    if (!wellFormed || widths[1] == 0)
        return "wrong /W in a cross-reference stream (three field widths of 0 to 8 bytes)";
    int32_t size = 0;
    if (!Pdf_IntegerKey(dict, PdfName.Size, &size) || size < 0)
        return "missed `Size' in a cross-reference stream";
    // The subsections: /Index, pairs of the first number and the count, else 0 and Size.
    std::vector<std::pair<int64_t, int64_t>> subsections;
    if (Pdf_DictGet(dict, PdfName.Index, &index)) {
        if (PS_type(index) != kArrayType || index.length % 2)
            return "wrong /Index in a cross-reference stream";
        for (int32_t i = 0; i < index.length; i += 2) {
            PSObject first, count;
            if (!Pdf_ArrayGet(index, i, &first) || !Pdf_ArrayGet(index, i + 1, &count) ||
                PS_type(first) != kIntegerType || PS_type(count) != kIntegerType ||
                first.value.integer < 0 || count.value.integer < 0)
                return "wrong /Index in a cross-reference stream";
            subsections.push_back({first.value.integer, count.value.integer});
        }
    } else {
        subsections.push_back({0, size});
    }
    int32_t value = 0;
    *prev = Pdf_IntegerKey(dict, PdfName.Prev, &value) ? value : 0;
    PdfFilterChain chain(dict);
    // A chain that lacks one of its filters would yield bytes that are still encoded, and these
    // would be taken for rows, so a partial chain is refused.
    if (chain.slot() < 0 || !chain.whole()) return "can't decode a cross-reference stream";
    int64_t decoded = 0;
    for (auto [first, count] : subsections) {
        for (int64_t k = 0; k < count; ++k) {
            uint8_t bytes[3 * kPdfMaxFieldBytes];
            // Counted before the read, for ignored rows too, so a huge count in /Index can't keep
            // the loop going past kPdfMaxDecoded bytes.
            decoded += row;
            if (decoded > kPdfMaxDecoded ||
                ReadDecoded(chain.slot(), bytes, size_t(row)) != size_t(row)) {
                LogMessage("WARNING: ", "A cross-reference stream ends before its /Index does; "
                                        "the entries past its data are missing");
                // Short data is not a failure: the entries read so far stay, and the others can
                // still be filled by older sections.
                return nullptr;
            }
            int64_t number = first + k;
            if (number >= PdfReader.size) {
                // The row has been consumed by now, so the next one is read from the right place
                // even though this one is ignored.
                ++*outside;
                continue;
            }
            PdfXrefEntry &e = XrefTable[size_t(number)];
            // Sections are read newest first, so an entry that is already filled wins. The
            // exception is a hybrid file's stream, which may replace an entry that is marked free.
            if (e.offset != -1 && !(overFree && !e.inuse)) continue;
            // Without a type field each row counts as type 1, an object at an offset in the file.
            int64_t type = widths[0] ? RowField(bytes, widths[0]) : 1;
            int64_t second = RowField(bytes + widths[0], widths[1]);
            int64_t third = RowField(bytes + widths[0] + widths[1], widths[2]);
            if (type == 0) {
                // The offset becomes 0 and not -1, so the number counts as filled: an object freed
                // by a newer section isn't brought back by an older one.
                e = {0, -1, uint16_t(third), 0, e.cached};
            } else if (type == 1) {
                e = {second, -1, uint16_t(third), 1, e.cached};
            } else if (type == 2 && second < kPdfMaxObjects) {
                // For a compressed object the second field is the number of its object stream and
                // the third its index there. The row 02 00 0F 03 under /W [1 2 1] is the object at
                // index 3 of stream 15. Its generation is 0.
                e = {third, int32_t(second), 0, 1, e.cached};
            } // other types are null objects
        }
    }
    return nullptr;
}

// One section of the Prev chain at the position: its entries fill the numbers that newer
// sections left; *prev is its Prev, or 0; *stream the XRefStm of a hybrid file's table, or 0.
const char *ReadSection(int32_t slot, int64_t position, int64_t *prev, int64_t *stream,
                        int32_t *outside) {
    char word[4];
    if (!PS_setfileposition(slot, position)) return "seek failed";
    int c;
    while ((c = PS_readbyte(slot)) >= 0 && IsWhite(c)) {
    }
    // c is the first byte after the white space; the other three letters are read behind it. At
    // the end of the file c is negative, and the test below fails before the word is compared.
    word[0] = char(c);
    if (c < 0 || PS_readbytes(slot, word + 1, 3) != 3 || memcmp(word, "xref", 4) != 0)
        return "can't locate `xref' (2) ";
    for (;;) {
        while ((c = PS_readbyte(slot)) >= 0 && IsWhite(c)) {
        }
        // A subsection starts with a digit, so a t here can only begin the word trailer.
        if (c == 't') break;
        // up to 20 digits from c on, then the white space after them; false without a digit
        auto number = [&](int64_t *value) {
            *value = 0;
            // c always holds the next byte not yet used: the lambda starts from it and leaves in
            // it the first byte after the white space that follows the number.
            int n = 0;
            for (; c >= '0' && c <= '9' && n < 20; ++n, c = PS_readbyte(slot))
                if (*value < INT64_MAX / 10 - 10) *value = *value * 10 + (c - '0');
            while (c >= 0 && IsWhite(c))
                c = PS_readbyte(slot);
            return n > 0;
        };
        int64_t first = 0, count = 0;
        if (!number(&first)) return "can't locate section";
        if (!number(&count)) return "can't locate section count";
        // The position of the first entry. Reading the count took one byte too many, the one now
        // in c, unless the file ended.
        int64_t at = PS_fileposition(slot) - (c >= 0 ? 1 : 0);
        // Checked by division before the entries are read, so a huge count is refused at once and
        // no product can overflow.
        if (count > (PdfReader.fileSize - at) / kPdfMinEntryBytes)
            return "prematurely EOF\tin xref table";
        if (!PS_setfileposition(slot, at)) return "seek failed";
        for (int64_t k = 0; k < count; ++k) {
            char entry[kPdfMinEntryBytes + 1] = {};
            if (PS_readbytes(slot, entry, kPdfMinEntryBytes) != size_t(kPdfMinEntryBytes))
                return "prematurely EOF\tin xref table";
            int64_t number = first + k;
            // An entry is ten digits of offset, a space, five digits of generation, a space and,
            // at index 17, the type. A free entry with offset 0 and generation 65535 is object 0,
            // so a subsection that starts at 1 with it is numbered one too high.
            if (k == 0 && first == 1 && entry[17] == 'f' && atol(entry) == 0 &&
                atol(entry + 11) == 65535) {
                // "1 n" written for a table whose first entry is the head of the free list
                first = 0;
                number = 0;
            }
            if (number < 0 || number >= PdfReader.size) {
                ++*outside;
                continue;
            }
            PdfXrefEntry &e = XrefTable[size_t(number)];
            // A newer section has filled this number. The test comes before the check of the type,
            // so a bad type letter matters only in an entry that is really used.
            if (e.offset != -1) continue;
            if (entry[17] != 'n' && entry[17] != 'f') return "wrong entry type n/f in XRef table";
            char field[11] = {};
            memcpy(field, entry, 10);
            e.offset = atoll(field);
            // The generation has only five digits; without the clearing, the last five digits of
            // the offset would stay behind it and be read as part of the number.
            memset(field, 0, sizeof field);
            memcpy(field, entry + 11, 5);
            e.generation = uint16_t(atol(field));
            // A free entry is stored as well, with the offset it was given, so older sections
            // can't fill the number again.
            e.inuse = entry[17] == 'n';
        }
    }
    // back to the "t" of trailer
    if (!PS_setfileposition(slot, PS_fileposition(slot) - 1)) return "seek failed";
    PSObject keyword, trailer;
    if (Pdf_ParseObject(slot, &keyword) || !IsName(keyword, PdfName.trailer, true))
        return "can't locate 'trailer' after a xref table";
    if (Pdf_ParseObject(slot, &trailer) || PS_type(trailer) != kDictType)
        return "invalid trailer dictionary";
    int32_t value = 0;
    *prev = Pdf_IntegerKey(trailer, PdfName.Prev, &value) ? value : 0;
    *stream = Pdf_IntegerKey(trailer, PdfName.XRefStm, &value) && value > 0 ? value : 0;
    // Only the Prev and XRefStm keys of this trailer are used; PdfReader.trailer stays the newest
    // one, set before the sections are read.
    return nullptr;
}

// Whether the section at the position is a table ("xref" after white space, the word's
// position in *word), else a cross-reference stream.
const char *IsTable(int32_t slot, int64_t position, bool *table, int64_t *word = nullptr) {
    // White space may stand before the word, but word and space must fit in the 35 bytes read;
    // otherwise the section is taken for a cross-reference stream. The word's position lets
    // FindTrailer start right behind it.
    char window[36] = {};
    int64_t got = ReadAt(slot, position, window, 35);
    if (got < 0) return "can't seek xref position";
    int64_t at = 0;
    while (at < got && IsWhite(window[at]))
        ++at;
    *table = got - at >= 4 && memcmp(window + at, "xref", 4) == 0;
    if (word) *word = position + at;
    return nullptr;
}

// The newest trailer: found past the entries of the section at the position without reading
// them.
const char *FindTrailer(int32_t slot, int64_t position) {
    // Each round skips one subsection by arithmetic. This gets the trailer, and with it Size,
    // before XrefTable exists, because ReadSection needs the table to be sized already.
    for (;;) {
        char window[36] = {};
        int64_t got = ReadAt(slot, position, window, 35);
        if (got < 0) return "seek failed";
        if (got < 35) return "prematurely EOF";
        // The word must stand exactly where the last subsection's entries end: only the space
        // before a subsection header and after its count is skipped.
        if (memcmp(window, "trailer", 7) == 0) break;
        size_t at = 0;
        while (at < 35 && IsWhite(window[at]))
            ++at;
        int64_t number = 0, count = 0;
        size_t n = ReadDigits(window + at, 35 - at, 20, &number);
        at += n;
        while (at < 35 && IsWhite(window[at]))
            ++at;
        size_t m = ReadDigits(window + at, 35 - at, 20, &count);
        at += m;
        while (at < 35 && IsWhite(window[at]))
            ++at;
        if (!n || !m) return "wrong xref entry";
        // Keeps the new position within the file and the product below from overflowing.
        if (count > (PdfReader.fileSize - position) / kPdfMinEntryBytes) return "prematurely EOF";
        // For the header "0 6" with one line end before it and one after, at is 5, so with entries
        // of 20 bytes the position moves on by 5 + 6 * 20 = 125.
        position += int64_t(at) + count * kPdfMinEntryBytes;
    }
    if (!PS_setfileposition(slot, position + 7)) return "seek failed";
    PSObject trailer;
    if (Pdf_ParseObject(slot, &trailer) || PS_type(trailer) != kDictType)
        return "invalid trailer dictionary";
    PdfReader.trailer = trailer;
    return nullptr;
}

// The object stream with the number, decoded once: null with the failure text when it can't be.
const ObjectStream *LoadObjectStream(int32_t number, const char **failure) {
    // Only complete streams are in the map: a failure is not remembered, so the next request tries
    // again. The caller must pass a number below PdfReader.size, as it indexes XrefTable.
    auto known = ObjectStreams.find(number);
    if (known != ObjectStreams.end()) return &known->second;
    *failure = nullptr;
    int32_t container = XrefTable[size_t(number)].objectStream;
    if (container >= 0) {
        *failure = container == number ? kHoldsItself : "an object stream lies in an object stream";
        return nullptr;
    }
    // A key of the stream that is an object of its own stream, or of streams that need it, would
    // loop.
    if (ObjectStreamsLoading.count(number) ||
        int(ObjectStreamsLoading.size()) >= kPdfMaxObjectStreamNesting) {
        *failure = "an object stream needs its own objects to be read";
        return nullptr;
    }
    ObjectStreamsLoading.insert(number);
    // Takes the number out of the set again on each of the returns below; a number left behind
    // would make later loads of the stream fail as if it needed itself.
    struct Done {
        int32_t number;
        ~Done() { ObjectStreamsLoading.erase(number); }
    } done{number};
    PSObject dict;
    // Generation 0 is asked for, so an entry with another generation comes back as null and fails
    // the type test that follows.
    if ((*failure = Pdf_FetchObject(number, 0, &dict))) return nullptr;
    int32_t count = 0, first = 0;
    if (!IsStreamOfType(dict, PdfName.ObjStm) || !Pdf_IntegerKey(dict, PdfName.N, &count) ||
        !Pdf_IntegerKey(dict, PdfName.First, &first) || count < 0 || first < 0) {
        *failure = "an object stream without /Type /ObjStm, /N and /First";
        return nullptr;
    }
    ObjectStream stream;
    {
        // The block closes the chain's file slots before the header is opened as a file of its
        // own.
        PdfFilterChain chain(dict);
        if (chain.slot() < 0 || !chain.whole()) {
            *failure = "can't decode an object stream";
            return nullptr;
        }
        uint8_t buffer[kPSFileBufferSize];
        while (size_t n = ReadDecoded(chain.slot(), buffer, sizeof buffer)) {
            // The limit is on the decoded size, which a small compressed stream can exceed many
            // times over.
            if (int64_t(stream.bytes.size() + n) > kPdfMaxDecoded) {
                *failure = "an object stream decodes to more bytes than the reader takes";
                return nullptr;
            }
            stream.bytes.insert(stream.bytes.end(), buffer, buffer + n);
        }
    }
    if (first > int64_t(stream.bytes.size())) {
        *failure = "an object stream's /First lies past its data";
        return nullptr;
    }
    stream.first = first;
    // The header: N pairs of an object number and an offset from First.
    int32_t slot;
    // The file covers only the bytes before First, so the tokens of the header can't run on into
    // the values.
    if (PS_stringfile(stream.bytes.data(), first, &slot)) {
        *failure = "no file slot for an object stream";
        return nullptr;
    }
    // One pair for each of the N objects. Every offset must leave at least one byte of data after
    // First, which FetchCompressed relies on when it opens the value. With First 20 and 100 bytes
    // in all, offset 79 is accepted and 80 refused.
    for (int32_t i = 0; i < count && !*failure; ++i) {
        PSObject object, offset;
        if (PS_token(slot, &object, 1) || PS_token(slot, &offset, 1) ||
            PS_type(object) != kIntegerType || PS_type(offset) != kIntegerType ||
            offset.value.integer < 0 ||
            first + int64_t(offset.value.integer) >= int64_t(stream.bytes.size()))
            *failure = "an object stream's header lists fewer than /N objects in its data";
        else
            stream.objects.push_back({object.value.integer, offset.value.integer});
    }
    static_cast<void>(PS_closefile(slot));
    if (*failure) return nullptr;
    // Stored only now that the header is whole and its file, which reads from these bytes, is
    // closed.
    return &(ObjectStreams[number] = std::move(stream));
}

// An object compressed in an object stream, cached as the others.
const char *FetchCompressed(int32_t number, PSObject *value) {
    // Reached from Pdf_FetchObject once the entry is known to be in use and not yet cached.
    PdfXrefEntry &e = XrefTable[size_t(number)];
    int32_t container = e.objectStream;
    if (container == number) return kHoldsItself;
    // The container's number comes from the file and may lie past the table; the object is then
    // null, like any other that the table doesn't have.
    if (container >= PdfReader.size) return nullptr;
    const char *failure = nullptr;
    const ObjectStream *stream = LoadObjectStream(container, &failure);
    if (!stream) return failure;
    // For a compressed object the offset field is the index in the stream's list, not a place in
    // the file.
    if (e.offset >= int64_t(stream->objects.size()))
        return "an object's index lies past the objects of its object stream";
    auto [listed, offset] = stream->objects[size_t(e.offset)];
    // The header must confirm the number. If it names another object, null is cached, so the
    // warning comes once and later fetches return null at once.
    if (listed != number) {
        LogFormat("WARNING: object is mismatched with its object stream ...", " %d in %d", number,
                  container);
        e.cached = PS_makeobject(kNullType);
        return nullptr;
    }
    // With First 20 and a listed offset of 15 the value starts at byte 35. The file runs to the
    // end of the data, but the parser stops after one value.
    int64_t at = stream->first + offset;
    int32_t slot;
    if (PS_stringfile(stream->bytes.data() + at, int32_t(int64_t(stream->bytes.size()) - at),
                      &slot))
        return "no file slot for an object stream";
    PSObject result;
    failure = Pdf_ParseObject(slot, &result);
    static_cast<void>(PS_closefile(slot));
    if (failure) return failure;
    e.cached = result;
    *value = result;
    return nullptr;
}

// The page tree below a node: the nodes on the way down and those already walked, so a tree
// that holds itself is cut off.
struct PageWalk {
    // Dictionaries are compared by address. This works because a fetched object is cached, so two
    // references to it give the same dictionary.
    std::set<const PSDict *> seen;
    // The number of places in PageTable; pages beyond it are passed over.
    int32_t capacity = 0;
    // Set at the first page that doesn't fit, so that the error is logged once and not for each
    // further page.
    bool full = false;
};
// Set only while Pdf_CollectPages runs. CollectPages uses it without a check, so it must be
// entered through that function.
PageWalk *Walk = nullptr;

// A Rotate value into rotation when it is an integer multiple of 90; else a warning that names
// the key as given.
void ReadRotation(const PSObject &value, const char *key, int *rotation) {
    // Negative values and whole turns pass and are stored unreduced, such as -90 or 450. For 45 or
    // a real number, *rotation keeps what it held, which in the page tree is the inherited value.
    if (PS_type(value) != kIntegerType)
        LogMessage("WARNING: ", (std::string(key) + " is invalid type.").c_str());
    else if (value.value.integer % 90)
        LogMessage("WARNING: ",
                   (std::string(key) + " is invalid range - not a multiple by 90").c_str());
    else
        *rotation = value.value.integer;
}

// Walks the kids in order and returns the next free index in PageTable. The box and the rotation
// are passed by value, so what a node sets reaches its own descendants and not its siblings.
int32_t CollectPages(const PSObject &node, PSObject box, int rotate, int32_t index, int depth) {
    PSObject kids, value;
    if (!Pdf_DictGet(node, PdfName.Kids, &kids)) {
        LogMessage("ERROR: Kids object missed");
        return index;
    }
    if (PS_type(kids) != kArrayType) {
        LogMessage("ERROR: Kids object has wrong type");
        return index;
    }
    if (Pdf_DictGet(node, PdfName.MediaBox, &value)) box = value;
    if (Pdf_DictGet(node, PdfName.Rotate, &value)) ReadRotation(value, "'Rotate' key", &rotate);
    for (uint32_t i = 0; i < kids.length; ++i) {
        // The value as written is what goes into PageTable, so it is kept apart from the resolved
        // kid.
        const PSObject written = kids.value.array[i];
        const char *failure;
        PSObject kid = Fetched(written, &failure);
        if (failure) LogMessage("WARNING: Can't load indirect object ", failure);
        // Also catches a failed or missing object, since Fetched gives null for it. One bad kid
        // doesn't end the walk.
        if (PS_type(kid) != kDictType) {
            LogMessage("WARNING: Some page tree node isn't dictionary");
            continue;
        }
        // Done before the kind of node is known, so a page listed twice is cut off too, not only
        // an inner node that leads back to itself.
        if (!Walk->seen.insert(kid.value.dict).second) {
            LogMessage("WARNING: A page tree node occurs twice; its second place is cut off");
            continue;
        }
        PSObject type;
        // Whatever isn't marked as a Page is walked as an inner node, even without a Type; if it
        // has no Kids, the call logs that and adds nothing.
        if (Pdf_DictGet(kid, PdfName.Type, &type) && PS_type(type) == kNameType &&
            type.value.name == PdfName.Page) {
            if (index >= Walk->capacity) {
                if (!Walk->full) LogMessage("ERROR: The page tree has more pages than its Count");
                Walk->full = true;
                continue;
            }
            PageTable[size_t(index++)] = written;
            // An inherited box is written into the page's own dictionary, which is the cached one,
            // so Pdf_PageBox finds it later without going up the tree. A box of the page's own is
            // left as it is.
            if (PS_type(box) != kNullType && PS_known(kid.value.dict, PdfName.MediaBox.index()) < 0)
                // a local dictionary grows; an overflow logs
                (void)PS_def(kid.value.dict, PS_namekey(PdfName.MediaBox), &box);
            // A rotation of 0 is what a missing key means to Pdf_PageBox, so it isn't written.
            if (rotate && PS_known(kid.value.dict, PdfName.Rotate.index()) < 0) {
                PSObject r = PS_makeint(rotate);
                // a local dictionary grows; an overflow logs
                (void)PS_def(kid.value.dict, PS_namekey(PdfName.Rotate), &r);
            }
        } else if (depth >= kPdfMaxTreeDepth) {
            LogMessage("WARNING: The page tree is too deep; its deeper nodes are cut off");
        } else {
            index = CollectPages(kid, box, rotate, index, depth + 1);
        }
    }
    return index;
}

} // namespace

// The reader compares name ids, not text, so this must run before anything is parsed. PDF_NAMES
// expands to one assignment for each name it lists.
void Pdf_InternNames() {
#define PDF_NAME_INTERN(field, text) PdfName.field = PS_nameid(text, kPSNameKeep);
    PDF_NAMES(PDF_NAME_INTERN)
#undef PDF_NAME_INTERN
}

// Reads one value: a single token, or a whole array or dictionary with what is nested in it.
// Tokens are pushed on the operand stack, and a closing token folds those back to its opening into
// one object. References are built but not followed, so objects that refer to each other can't
// make the parser loop.
const char *Pdf_ParseObject(int32_t slot, PSObject *value) {
    // Everything above base belongs to this call. It is popped on failure as on success, so the
    // interpreter's own operands are untouched.
    const int32_t base = ps::operand_count();
    int depth = 0;
    const char *failure = nullptr;
    do {
        PSObject token;
        if (PS_token(slot, &token, 1)) {
            failure = "suntax error";
            break;
        }
        if (ps::room(1)) {
            LogMessage("ERROR: ", "A PDF value needs more room than the operand stack has");
            failure = "object too deep";
            break;
        }
        ps::push(token);
        if (PS_type(token) == kMarkType || IsName(token, PdfName.DictOpen, true)) {
            ++depth;
        } else if (IsName(token, PdfName.ArrayOpen, true)) {
            // An opening [ becomes a mark, the one form of it that FindOpening looks for.
            ps::replace(1, PS_makeobject(kMarkType));
            ++depth;
        } else if (IsName(token, PdfName.DictClose, true)) {
            failure = CloseDict(base);
            --depth;
        } else if (IsName(token, PdfName.ArrayClose, true)) {
            failure = CloseArray(base);
            --depth;
        } else if (IsName(token, PdfName.R, true) && ps::operand_count() - base >= 3 &&
                   PS_type(ps::operand(2)) == kIntegerType &&
                   PS_type(ps::operand(1)) == kIntegerType) {
            // "12 0 R" stands on the stack as 12, 0 and R on top. The object with 12 is reused: it
            // keeps its integer, gets the generation 0 as its length and the reference type, and
            // replaces all three. The test for three operands above base keeps a stray R from
            // reaching the caller's operands.
            PSObject reference = ps::operand(2);
            reference.length = uint16_t(ps::integer(1));
            reference.flags = kPdfRefType;
            ps::replace(3, reference);
        }
    } while (depth > 0 && !failure);
    // A mismatched closing token can leave operands over; the value is accepted only when it is
    // the one object left.
    if (!failure && ps::operand_count() - base != 1) failure = "strange number of objects";
    if (!failure) *value = ps::operand_at(base);
    ps::pop_to(base);
    return failure;
}

// Works in a fixed order: startxref gives the newest section, its trailer gives Size and Root,
// Size fixes the length of XrefTable, and only then are the sections read into it.
const char *Pdf_ReadXref(int32_t slot) {
    char tail[kPdfXrefTailBytes + 1] = {};
    int64_t length =
        PdfReader.fileSize < kPdfXrefTailBytes ? PdfReader.fileSize : kPdfXrefTailBytes;
    int64_t got = ReadAt(slot, PdfReader.fileSize - length, tail, size_t(length));
    if (got < 0) return "fseek failed";
    if (got < length) return "can't read file tail";
    int64_t at = length - 9;
    // Searches backwards, so the last startxref counts, as a file with appended updates has
    // several. In a tail shorter than nine bytes the index starts negative and the search fails.
    while (at >= 0 && memcmp(tail + at, "startxref", 9) != 0)
        --at;
    if (at < 0) return "can't locate `startxref'";
    at += 9;
    while (at < length && IsWhite(tail[at]))
        ++at;
    int64_t position = 0;
    ReadDigits(tail + at, size_t(length - at), 20, &position);
    PdfReader.startxref = position;
    if (position >= PdfReader.fileSize) return "can't seek xref position";
    bool table = false;
    int64_t word = position;
    if (const char *failure = IsTable(slot, position, &table, &word)) return failure;
    if (table) {
        if (const char *failure = FindTrailer(slot, word + 4)) return failure;
    } else if (const char *failure = XrefStreamDict(slot, position, &PdfReader.trailer)) {
        char word[5] = {};
        ReadAt(slot, position, word, 4);
        // The bytes may be binary, so those that don't print are shown as question marks.
        for (char &c : word)
            if (c && (c < 32 || c > 126)) c = '?';
        fprintf(stderr, "ERROR: Found `%s' instead of `xref' or a cross-reference stream\n", word);
        return failure;
    }
    PSObject size, root;
    if (!Pdf_DictGet(PdfReader.trailer, PdfName.Size, &size))
        return "missed `Size' keyword in trailer dictionary";
    if (PS_type(size) != kIntegerType) return "wrong type of 'Size' in trailer dict";
    // Looked up directly because Pdf_DictGet would follow the reference, and the table it needs
    // isn't filled yet. What is wanted here is the reference itself.
    int32_t rootAt = PS_known(PdfReader.trailer.value.dict, PS_namekey(PdfName.Root));
    if (rootAt < 0) return "missed `Root' keyword in trailer dictionary";
    root = PdfReader.trailer.value.dict->entries[rootAt].value;
    if (PS_type(root) != kPdfRefType) return "wrong type of `Root' in trailer dictionary";
    PdfReader.root = root;
    // A table's entries take 20 bytes each; an object compressed in an object stream may take
    // less than one.
    bool streams =
        !table || PS_known(PdfReader.trailer.value.dict, PS_namekey(PdfName.XRefStm)) >= 0;
    // Limits what a wrong Size can make the table take. For a plain table in a file of 2000 bytes
    // the most is 2000 / 20 + 1 = 101 entries, so a Size of 500 is cut to 101 with a warning.
    int64_t most = streams ? std::min<int64_t>(PdfReader.fileSize, kPdfMaxObjects)
                           : PdfReader.fileSize / kPdfMinEntryBytes + 1;
    int64_t entries = size.value.integer < 0 ? 0 : size.value.integer;
    if (entries > most) {
        LogFormat("WARNING: ", "The trailer's Size %lld is more than the file can hold; %lld kept",
                  (long long)entries, (long long)most);
        entries = most;
    }
    PdfReader.size = int32_t(entries);
    // An offset of -1 marks a number that no section has filled, an objectStream of -1 an object
    // that isn't compressed, and the reference type in cached an object that hasn't been loaded
    // yet.
    XrefTable.assign(size_t(entries), PdfXrefEntry{-1, -1, 0, 0, PS_makeobject(kPdfRefType)});
    PdfReader.xref = XrefTable.data();
    // The positions already read. Without them a Prev that points back to a newer section would
    // keep the loop going for ever.
    std::set<int64_t> read;
    int32_t outside = 0;
    for (int64_t section = position; section;) {
        if (!read.insert(section).second) {
            LogMessage("WARNING: The Prev chain of the cross-reference sections returns to a "
                       "section already read; it is cut off there");
            break;
        }
        if (int(read.size()) > kPdfMaxSections) {
            LogMessage("WARNING: Too many cross-reference sections; the older ones are ignored");
            break;
        }
        int64_t prev = 0, stream = 0;
        // Asked anew for each section, as a chain may mix tables and cross-reference streams.
        if (const char *failure = IsTable(slot, section, &table)) return failure;
        const char *failure = table ? ReadSection(slot, section, &prev, &stream, &outside)
                                    : ReadStreamSection(slot, section, &prev, &outside);
        if (failure) return failure;
        // A hybrid file's stream: its entries come before those of the older sections.
        int64_t ignored = 0;
        if (stream && read.insert(stream).second &&
            (failure = ReadStreamSection(slot, stream, &ignored, &outside, true)))
            return failure;
        section = prev;
    }
    if (outside)
        LogFormat("WARNING: ", "%d cross-reference entries past the trailer's Size are ignored",
                  outside);
    return nullptr;
}

// Tells a missing object from a failed one: a number outside the table, a free or unfilled entry
// or a wrong generation gives null and no failure, while a failure text means that the object
// should be there but couldn't be read.
const char *Pdf_FetchObject(int32_t number, int32_t generation, PSObject *value) {
    *value = PS_makeobject(kNullType);
    if (number < 0 || number >= PdfReader.size) return nullptr;
    PdfXrefEntry &e = XrefTable[size_t(number)];
    if (generation != e.generation || e.offset == -1 || !e.inuse) return nullptr;
    // Loaded before, possibly as null. Dictionaries and arrays are shared with the earlier
    // callers, so a change made through one result is seen in the others.
    if (PS_type(e.cached) != kPdfRefType) {
        *value = e.cached;
        return nullptr;
    }
    if (e.objectStream >= 0) return FetchCompressed(number, value);
    int32_t n, g;
    PSObject result;
    if (const char *failure = ReadIndirect(PdfReader.slot, e.offset, &n, &g, &result))
        return failure;
    // The header in the file must repeat the number and generation asked for. If it doesn't, the
    // offset leads to something else, and null is cached so that the warning isn't repeated.
    if (n != number || g != generation) {
        LogFormat("WARNING: object is mismatched with XRef ...", " %d %d", number, generation);
        e.cached = PS_makeobject(kNullType);
        return nullptr;
    }
    e.cached = result;
    *value = result;
    return nullptr;
}

// Returns 1 with the value, or 0 when dict isn't a dictionary, the key is absent or the fetch
// fails. A reference to a missing object still gives 1, with null, so callers check the type as
// well.
int Pdf_DictGet(const PSObject &dict, PSNameId key, PSObject *value) {
    if (PS_type(dict) != kDictType) return 0;
    int32_t at = PS_known(dict.value.dict, PS_namekey(key));
    if (at < 0) return 0;
    PSObject &entry = dict.value.dict->entries[at].value;
    if (PS_type(entry) == kPdfRefType) {
        PSObject fetched;
        if (const char *failure = Pdf_FetchObject(entry.value.integer, entry.length, &fetched)) {
            LogMessage("ERROR: Can't fetch object: ", failure);
            LogMessage("ERROR: Can't fetch object: ", PS_nametext(key));
            return 0;
        }
        // The fetched value replaces the reference, so the next lookup needs no fetch. The entry
        // keeps its own storelevel, which would otherwise be overwritten by that of the fetched
        // object.
        uint8_t storelevel = entry.storelevel;
        entry = fetched;
        entry.storelevel = storelevel;
    }
    *value = entry;
    return 1;
}

// As Pdf_DictGet, for an element: a reference is replaced in the array by its value, and an index
// out of range gives 0 without a message.
int Pdf_ArrayGet(const PSObject &array, int32_t index, PSObject *value) {
    if (PS_type(array) != kArrayType || index < 0 || index >= array.length) return 0;
    PSObject &element = array.value.array[index];
    if (PS_type(element) == kPdfRefType) {
        PSObject fetched;
        if (const char *failure =
                Pdf_FetchObject(element.value.integer, element.length, &fetched)) {
            char text[64];
            snprintf(text, sizeof text, "ERROR: Can't fetch element %d/%d of array - ", index,
                     int(array.length));
            LogMessage(text, failure);
            return 0;
        }
        uint8_t storelevel = element.storelevel;
        PS_notestore();
        element = fetched;
        element.storelevel = storelevel;
    }
    *value = element;
    return 1;
}

// For callers that need no failure text: it is logged, and the result is null.
PSObject Pdf_Resolve(const PSObject &value) {
    const char *failure;
    PSObject result = Fetched(value, &failure);
    if (failure) LogMessage("WARNING: Can't load indirect object ", failure);
    return result;
}

int32_t Pdf_CollectPages(const PSObject &node, const PSObject &box, int rotate, int32_t index) {
    PageWalk walk;
    walk.capacity = int32_t(PageTable.size());
    // The starting node counts as visited, so a kid that refers back to it is cut off.
    if (PS_type(node) == kDictType) walk.seen.insert(node.value.dict);
    Walk = &walk;
    int32_t next = CollectPages(node, box, rotate, index, 0);
    Walk = nullptr;
    return next;
}

// On failure after the file is opened, the slot stays in PdfReader.slot, where Pdf_Close finds and
// closes it.
const char *Pdf_Open(const char *path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return "there is no file ";
    int64_t size = int64_t(std::filesystem::file_size(path, error));
    if (error) return "there is no file ";
    int32_t slot;
    if (PS_file(path, "rb", &slot)) return "can't open file ";
    // The slot and the size must be in place before Pdf_ReadXref: fetches read through the one,
    // and the bounds checks use the other.
    PdfReader.slot = slot;
    PdfReader.fileSize = size;
    LogMessage("Openning PDF File: ", path);
    if (const char *failure = Pdf_ReadXref(slot)) return failure;
    PSObject root;
    if (const char *failure =
            Pdf_FetchObject(PdfReader.root.value.integer, PdfReader.root.length, &root))
        return failure;
    if (PS_type(root) != kDictType) return "Root object isn't dictionary ";
    PSObject pages, count;
    if (!Pdf_DictGet(root, PdfName.Pages, &pages)) return "Can't find `Pages' in Document Catalog ";
    if (PS_type(pages) != kDictType) return "`Pages' object isn't dictionary ";
    if (!Pdf_DictGet(pages, PdfName.Count, &count)) return "No `Count' in Pages object";
    if (PS_type(count) != kIntegerType) return "wrong type of `Count' in Pages object";
    int32_t expected = count.value.integer < 0 ? 0 : count.value.integer;
    // every page is an object of its own
    int32_t room = expected > PdfReader.size ? PdfReader.size : expected;
    // Filled with nulls before the walk, because CollectPages writes by index and takes the size
    // of the table as its limit.
    PageTable.assign(size_t(room), PS_makeobject(kNullType));
    PdfReader.pages = PageTable.data();
    int32_t found = Pdf_CollectPages(pages, PS_makeobject(kNullType), 0, 0);
    // A wrong Count isn't fatal. pageCount is the number of pages found, so no index below it
    // refers to an empty place.
    if (found != expected) LogMessage("ERROR: ", "There are an errors in loading some pages");
    PdfReader.pageCount = found;
    return nullptr;
}

// Gives the page's dictionary, or null for an index out of range, a failed fetch or an object of
// another type, so callers need only check the type.
PSObject Pdf_PageDict(int32_t index) {
    if (index < 0 || index >= PdfReader.pageCount) return PS_makeobject(kNullType);
    const char *failure;
    PSObject page = Fetched(PageTable[size_t(index)], &failure);
    if (failure) {
        LogMessage("WARNING: Can't load indirect object ", failure);
        return PS_makeobject(kNullType);
    }
    if (PS_type(page) != kDictType) {
        LogMessage("WARNING: Wrong type of page object");
        return PS_makeobject(kNullType);
    }
    return page;
}

PSObject Pdf_PageBox(int32_t index) {
    PSObject page = Pdf_PageDict(index), box = PS_makeobject(kNullType), rotate;
    if (PS_type(page) != kDictType) return box;
    // The first box that can be had wins, in the order ArtBox, CropBox, MediaBox. An inherited
    // MediaBox counts as well, since CollectPages copied it into the page.
    if (!Pdf_DictGet(page, PdfName.ArtBox, &box) && !Pdf_DictGet(page, PdfName.CropBox, &box) &&
        !Pdf_DictGet(page, PdfName.MediaBox, &box))
        return PS_makeobject(kNullType);
    // Beside returning the box, this sets the reader's rotation for the page. It is cleared first,
    // so a page without a valid Rotate doesn't take over that of the page before.
    PdfReader.rotation = 0;
    if (Pdf_DictGet(page, PdfName.Rotate, &rotate))
        ReadRotation(rotate, "Rotate key", &PdfReader.rotation);
    return box;
}

// A real number is refused even if it is whole. On false *value isn't touched, so a caller can set
// a default beforehand.
bool Pdf_IntegerKey(const PSObject &dict, PSNameId key, int32_t *value) {
    PSObject v;
    if (!Pdf_DictGet(dict, key, &v) || PS_type(v) != kIntegerType) return false;
    *value = v.value.integer;
    return true;
}

// Anything but a number gives 0, without a message.
float Pdf_Number(const PSObject &value) {
    if (PS_type(value) == kRealType) return value.value.real;
    if (PS_type(value) == kIntegerType) return float(value.value.integer);
    return 0;
}

bool Pdf_StreamPlace(const PSObject &stream, int64_t *offset, int32_t *length) {
    int32_t at, n;
    // The offset is under the stream key that ReadIndirect added, so a dictionary that isn't a
    // stream fails here.
    if (!Pdf_IntegerKey(stream, PdfName.stream, &at) ||
        !Pdf_IntegerKey(stream, PdfName.Length, &n) || at < 0 || n < 0)
        return false;
    // Added in 64 bits: an offset of 2000000000 and a length of 1000000000 would overflow an
    // int32_t and could pass the test.
    if (int64_t(at) + n > PdfReader.fileSize) {
        LogMessage("WARNING: ", "A stream's Length reaches past the end of the file");
        return false;
    }
    *offset = at;
    *length = n;
    return true;
}

// Opens the stream's data as a chain of files: slots_[0] is limited to the stream, and each filter
// reads from the slot opened before it. When the data can't be opened at all, the chain has no
// slots and whole_ isn't set.
PdfFilterChain::PdfFilterChain(const PSObject &stream) {
    int64_t offset;
    int32_t length;
    if (!Pdf_StreamPlace(stream, &offset, &length) || !PS_setfileposition(PdfReader.slot, offset))
        return;
    PSObject filter, element, parameters, parameter;
    bool hasFilter = Pdf_DictGet(stream, PdfName.Filter, &filter);
    // Filter may be a single name or an array of names; a stream without it gets no filter beyond
    // the SubFileDecode step.
    int32_t filters = !hasFilter ? 0 : PS_type(filter) == kArrayType ? filter.length : 1;
    if (filters > kPdfMaxFilters) {
        LogMessage("WARNING: ", "A stream has more filters than a chain can hold; it is skipped");
        return;
    }
    if (!Pdf_DictGet(stream, PdfName.DecodeParms, &parameters))
        parameters = PS_makeobject(kNullType);
    int32_t base = ps::operand_count();
    // Pushes the operands, runs the program and takes the file it leaves on top. The stack goes
    // back to base whether this works or not, so a failed program leaves nothing behind.
    auto open = [&](std::initializer_list<PSObject> operands, const char *program) {
        for (const PSObject &operand : operands)
            if (ps::push_object(operand)) {
                ps::pop_to(base);
                return false;
            }
        bool ran = !PS_runstring(program) && ps::operand_count() > base &&
                   PS_type(ps::operand(0)) == kFileType;
        if (ran) slots_[count_++] = ps::operand(0).value.slot;
        ps::pop_to(base);
        return ran;
    };
    if (!open({PS_makefile(PdfReader.slot), PS_makeint(length)}, "() /SubFileDecode filter"))
        return;
    // Set before the loop, so a stream without filters counts as whole.
    whole_ = true;
    for (int32_t i = 0; i < filters; ++i) {
        element = filter;
        parameter = parameters;
        if (PS_type(filter) == kArrayType && !Pdf_ArrayGet(filter, i, &element))
            element = PS_makeobject(kNullType);
        // A parameter array shorter than the filter array gives null here, and the filter is then
        // opened without a parameter dictionary.
        if (PS_type(parameters) == kArrayType && !Pdf_ArrayGet(parameters, i, &parameter))
            parameter = PS_makeobject(kNullType);
        PSObject source = PS_makefile(slots_[count_ - 1]);
        bool opened =
            PS_type(element) == kNameType &&
            (PS_type(parameter) == kDictType ? open({source, parameter, element}, "filter")
                                             : open({source, element}, "filter"));
        if (!opened) {
            LogMessage("Can't open filter: ",
                       PS_type(element) == kNameType ? PS_nametext(element.value.name) : "?");
            // A filter that can't be opened is left out, and the next one reads from the last slot
            // that did open. Users that need the data fully decoded must therefore check whole(),
            // as the readers of cross-reference and object streams do.
            whole_ = false;
        }
    }
}

PdfFilterChain::~PdfFilterChain() {
    // Closed last to first, because each filter reads from the one before it. PdfReader.slot isn't
    // among them and stays open.
    for (int i = count_ - 1; i >= 0; --i)
        static_cast<void>(PS_closefile(slots_[i]));
}

// Resets PdfReader together with the tables, since its xref and pages pointers refer to their
// data. The interned names in PdfName are kept for the next document.
void Pdf_Close() {
    if (PdfReader.slot >= 0) static_cast<void>(PS_closefile(PdfReader.slot));
    PdfReader = PdfReaderState{};
    XrefTable.clear();
    PageTable.clear();
    ObjectStreams.clear();
    ObjectStreamsLoading.clear();
}
