// The PDF reader: cross-reference tables, objects and the page tree.
#include "programs/torvane/pdf_reader.h"

#include "kernel/operands.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

PdfNames PdfName;
PdfReaderState PdfReader;

namespace {

std::vector<PdfXrefEntry> XrefTable;
std::vector<PSObject> PageTable;

bool IsName(const PSObject &object, PSNameId id, bool executable) {
    return PS_type(object) == kNameType && object.value.name == id &&
           PS_isexecutable(object) == executable;
}

bool IsWhite(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0;
}

// The number of decimal digits at the front of text (at most max), and their value.
size_t ReadDigits(const char *text, size_t length, size_t max, int64_t *value) {
    size_t n = 0;
    *value = 0;
    while (n < length && n < max && text[n] >= '0' && text[n] <= '9') {
        if (*value < INT64_MAX / 10 - 10) *value = *value * 10 + (text[n] - '0');
        ++n;
    }
    return n;
}

// Up to n bytes at the position; the number read, or -1 when the seek fails.
int64_t ReadAt(int32_t slot, int64_t position, char *buffer, size_t n) {
    if (!PS_setfileposition(slot, position)) return -1;
    return int64_t(PS_readbytes(slot, buffer, n));
}

// The objects above the top token that the closing token ends: the slot of the opening one,
// or -1 when there is none (the stack stays as it is).
int32_t FindOpening(int32_t base, bool dict) {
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

const char *CloseDict(int32_t base) {
    int32_t start = FindOpening(base, true);
    if (start < 0) return nullptr;
    int32_t first = start + 1, n = ps::operand_count() - 1 - first;
    if (n % 2) LogMessage("WARNING: odd number of elements in dictionary");
    PSDict *dict = PS_newdict(n / 2 + 1);
    if (!dict) return "out of memory";
    for (int32_t i = 0; i + 1 < n; i += 2) {
        const PSObject &key = ps::operand_at(first + i);
        if (PS_type(key) != kNameType) {
            LogMessage("WARNING: wrong dictionary key type");
            continue;
        }
        if (!PS_def(dict, PS_namekey(key.value.name), &ps::operand_at(first + i + 1)))
            return "out of memory";
    }
    PSObject object = PS_dictobject(dict);
    object.flags = kDictType | (object.flags & kPSGlobal);
    ps::replace_from(start, object);
    return nullptr;
}

const char *CloseArray(int32_t base) {
    int32_t start = FindOpening(base, false);
    if (start < 0) return nullptr;
    int32_t first = start + 1, n = ps::operand_count() - 1 - first;
    PSObject array = PS_newarray(n);
    if (PS_type(array) != kArrayType) return "array too long";
    for (int32_t i = 0; i < n; ++i)
        array.value.array[i] = ps::operand_at(first + i);
    ps::replace_from(start, array);
    return nullptr;
}

// A value of any type and the reference it may be.
PSObject Fetched(const PSObject &value, const char **failure) {
    *failure = nullptr;
    if (PS_type(value) != kPdfRefType) return value;
    PSObject result;
    *failure = Pdf_FetchObject(value.value.integer, value.length, &result);
    return *failure ? PS_makeobject(kNullType) : result;
}

// One section of the Prev chain at the position: its entries fill the numbers that newer
// sections left; *prev is its Prev, or 0.
const char *ReadSection(int32_t slot, int64_t position, int64_t *prev, int32_t *outside) {
    char word[4];
    if (!PS_setfileposition(slot, position)) return "seek failed";
    int c;
    while ((c = PS_readbyte(slot)) >= 0 && IsWhite(c)) {
    }
    word[0] = char(c);
    if (c < 0 || PS_readbytes(slot, word + 1, 3) != 3 || memcmp(word, "xref", 4) != 0)
        return "can't locate `xref' (2) ";
    for (;;) {
        while ((c = PS_readbyte(slot)) >= 0 && IsWhite(c)) {
        }
        if (c == 't') break;
        // up to 20 digits from c on, then the white space after them; false without a digit
        auto number = [&](int64_t *value) {
            *value = 0;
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
        int64_t at = PS_fileposition(slot) - (c >= 0 ? 1 : 0);
        if (count > (PdfReader.fileSize - at) / kPdfMinEntryBytes)
            return "prematurely EOF\tin xref table";
        if (!PS_setfileposition(slot, at)) return "seek failed";
        for (int64_t k = 0; k < count; ++k) {
            char entry[kPdfMinEntryBytes + 1] = {};
            if (PS_readbytes(slot, entry, kPdfMinEntryBytes) != size_t(kPdfMinEntryBytes))
                return "prematurely EOF\tin xref table";
            int64_t number = first + k;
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
            if (e.offset != -1) continue;
            if (entry[17] != 'n' && entry[17] != 'f') return "wrong entry type n/f in XRef table";
            char field[11] = {};
            memcpy(field, entry, 10);
            e.offset = atoll(field);
            memset(field, 0, sizeof field);
            memcpy(field, entry + 11, 5);
            e.generation = uint16_t(atol(field));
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
    return nullptr;
}

// The newest trailer: found past the entries of the section at the position without reading
// them.
const char *FindTrailer(int32_t slot, int64_t position) {
    for (;;) {
        char window[36] = {};
        int64_t got = ReadAt(slot, position, window, 35);
        if (got < 0) return "seek failed";
        if (got < 35) return "prematurely EOF";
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
        if (count > (PdfReader.fileSize - position) / kPdfMinEntryBytes) return "prematurely EOF";
        position += int64_t(at) + count * kPdfMinEntryBytes;
    }
    if (!PS_setfileposition(slot, position + 7)) return "seek failed";
    PSObject trailer;
    if (Pdf_ParseObject(slot, &trailer) || PS_type(trailer) != kDictType)
        return "invalid trailer dictionary";
    PdfReader.trailer = trailer;
    return nullptr;
}

// The page tree below a node: the nodes on the way down and those already walked, so a tree
// that holds itself is cut off.
struct PageWalk {
    std::set<const PSDict *> seen;
    int32_t capacity = 0;
    bool full = false;
};
PageWalk *Walk = nullptr;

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
    if (Pdf_DictGet(node, PdfName.Rotate, &value)) {
        if (PS_type(value) != kIntegerType) {
            LogMessage("WARNING: 'Rotate' key is invalid type.");
        } else if (value.value.integer % 90) {
            LogMessage("WARNING: 'Rotate' key is invalid range", " - not a multiple by 90");
        } else {
            rotate = value.value.integer;
        }
    }
    for (uint32_t i = 0; i < kids.length; ++i) {
        const PSObject written = kids.value.array[i];
        const char *failure;
        PSObject kid = Fetched(written, &failure);
        if (failure) LogMessage("WARNING: Can't load indirect object ", failure);
        if (PS_type(kid) != kDictType) {
            LogMessage("WARNING: Some page tree node isn't dictionary");
            continue;
        }
        if (!Walk->seen.insert(kid.value.dict).second) {
            LogMessage("WARNING: A page tree node occurs twice; its second place is cut off");
            continue;
        }
        PSObject type;
        if (Pdf_DictGet(kid, PdfName.Type, &type) && PS_type(type) == kNameType &&
            type.value.name == PdfName.Page) {
            if (index >= Walk->capacity) {
                if (!Walk->full) LogMessage("ERROR: The page tree has more pages than its Count");
                Walk->full = true;
                continue;
            }
            PageTable[size_t(index++)] = written;
            if (PS_type(box) != kNullType && PS_known(kid.value.dict, PdfName.MediaBox.index()) < 0)
                // a local dictionary grows; an overflow logs
                (void)PS_def(kid.value.dict, PS_namekey(PdfName.MediaBox), &box);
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

void Pdf_InternNames() {
#define PDF_NAME_INTERN(field, text) PdfName.field = PS_nameid(text, kPSNameKeep);
    PDF_NAMES(PDF_NAME_INTERN)
#undef PDF_NAME_INTERN
}

const char *Pdf_ParseObject(int32_t slot, PSObject *value) {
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
            PSObject reference = ps::operand(2);
            reference.length = uint16_t(ps::integer(1));
            reference.flags = kPdfRefType;
            ps::replace(3, reference);
        }
    } while (depth > 0 && !failure);
    if (!failure && ps::operand_count() - base != 1) failure = "strange number of objects";
    if (!failure) *value = ps::operand_at(base);
    ps::pop_to(base);
    return failure;
}

const char *Pdf_ReadXref(int32_t slot) {
    char tail[kPdfXrefTailBytes + 1] = {};
    int64_t length =
        PdfReader.fileSize < kPdfXrefTailBytes ? PdfReader.fileSize : kPdfXrefTailBytes;
    int64_t got = ReadAt(slot, PdfReader.fileSize - length, tail, size_t(length));
    if (got < 0) return "fseek failed";
    if (got < length) return "can't read file tail";
    int64_t at = length - 9;
    while (at >= 0 && memcmp(tail + at, "startxref", 9) != 0)
        --at;
    if (at < 0) return "can't locate `startxref'";
    at += 9;
    while (at < length && IsWhite(tail[at]))
        ++at;
    int64_t position = 0;
    ReadDigits(tail + at, size_t(length - at), 20, &position);
    PdfReader.startxref = position;
    char word[5] = {};
    if (position >= PdfReader.fileSize) return "can't seek xref position";
    got = ReadAt(slot, position, word, 4);
    if (got < 0) return "can't seek xref position";
    if (memcmp(word, "xref", 4) != 0) {
        for (char &c : word)
            if (c && (c < 32 || c > 126)) c = '?';
        fprintf(stderr, "ERROR: Found `%s' instead of `xref'\n", word);
        return "can't locate `xref' (1) ";
    }
    if (const char *failure = FindTrailer(slot, position + 4)) return failure;
    PSObject size, root;
    if (!Pdf_DictGet(PdfReader.trailer, PdfName.Size, &size))
        return "missed `Size' keyword in trailer dictionary";
    if (PS_type(size) != kIntegerType) return "wrong type of 'Size' in trailer dict";
    int32_t rootAt = PS_known(PdfReader.trailer.value.dict, PS_namekey(PdfName.Root));
    if (rootAt < 0) return "missed `Root' keyword in trailer dictionary";
    root = PdfReader.trailer.value.dict->entries[rootAt].value;
    if (PS_type(root) != kPdfRefType) return "wrong type of `Root' in trailer dictionary";
    PdfReader.root = root;
    int64_t most = PdfReader.fileSize / kPdfMinEntryBytes + 1;
    int64_t entries = size.value.integer < 0 ? 0 : size.value.integer;
    if (entries > most) {
        LogFormat("WARNING: ", "The trailer's Size %lld is more than the file can hold; %lld kept",
                  (long long)entries, (long long)most);
        entries = most;
    }
    PdfReader.size = int32_t(entries);
    XrefTable.assign(size_t(entries), PdfXrefEntry{-1, 0, 0, PS_makeobject(kPdfRefType)});
    PdfReader.xref = XrefTable.data();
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
        int64_t prev = 0;
        if (const char *failure = ReadSection(slot, section, &prev, &outside)) return failure;
        section = prev;
    }
    if (outside)
        LogFormat("WARNING: ", "%d cross-reference entries past the trailer's Size are ignored",
                  outside);
    return nullptr;
}

const char *Pdf_FetchObject(int32_t number, int32_t generation, PSObject *value) {
    *value = PS_makeobject(kNullType);
    if (number < 0 || number >= PdfReader.size) return nullptr;
    PdfXrefEntry &e = XrefTable[size_t(number)];
    if (generation != e.generation || e.offset == -1) return nullptr;
    if (PS_type(e.cached) != kPdfRefType) {
        *value = e.cached;
        return nullptr;
    }
    int32_t slot = PdfReader.slot;
    if (!PS_setfileposition(slot, e.offset)) return "seek failed";
    PSObject n, g, keyword;
    const char *failure = Pdf_ParseObject(slot, &n);
    if (!failure) failure = Pdf_ParseObject(slot, &g);
    if (!failure) failure = Pdf_ParseObject(slot, &keyword);
    if (failure) return failure;
    if (PS_type(n) != kIntegerType || n.value.integer != number || PS_type(g) != kIntegerType ||
        g.value.integer != generation || !IsName(keyword, PdfName.obj, true)) {
        LogFormat("WARNING: object is mismatched with XRef ...", " %d %d", number, generation);
        e.cached = PS_makeobject(kNullType);
        return nullptr;
    }
    PSObject result;
    if ((failure = Pdf_ParseObject(slot, &result))) return failure;
    e.cached = result;
    *value = result;
    if (PS_type(result) != kDictType) return nullptr;
    PSObject end;
    if (const char *problem = Pdf_ParseObject(slot, &end)) {
        LogMessage("WARNING: Can't check endobj/stream: ", problem);
    } else if (PS_type(end) != kNameType) {
        LogMessage("WARNING: Strange type of object terminator");
    } else if (end.value.name == PdfName.stream) {
        PSObject offset = PS_makeint(0);
        int64_t at = PS_fileposition(slot);
        offset.value.integer = at > INT32_MAX ? INT32_MAX : int32_t(at);
        // a local dictionary grows; an overflow logs
        (void)PS_def(result.value.dict, PS_namekey(PdfName.stream), &offset);
    } else if (end.value.name != PdfName.endobj) {
        LogMessage("WARNING: Strange object terminator: ", PS_nametext(end.value.name));
    }
    return nullptr;
}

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
        uint8_t storelevel = entry.storelevel;
        entry = fetched;
        entry.storelevel = storelevel;
    }
    *value = entry;
    return 1;
}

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
        element = fetched;
        element.storelevel = storelevel;
    }
    *value = element;
    return 1;
}

PSObject Pdf_Resolve(const PSObject &value) {
    const char *failure;
    PSObject result = Fetched(value, &failure);
    if (failure) LogMessage("WARNING: Can't load indirect object ", failure);
    return result;
}

int32_t Pdf_CollectPages(const PSObject &node, const PSObject &box, int rotate, int32_t index) {
    PageWalk walk;
    walk.capacity = int32_t(PageTable.size());
    if (PS_type(node) == kDictType) walk.seen.insert(node.value.dict);
    Walk = &walk;
    int32_t next = CollectPages(node, box, rotate, index, 0);
    Walk = nullptr;
    return next;
}

const char *Pdf_Open(const char *path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return "there is no file ";
    int64_t size = int64_t(std::filesystem::file_size(path, error));
    if (error) return "there is no file ";
    int32_t slot;
    if (PS_file(path, "rb", &slot)) return "can't open file ";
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
    PageTable.assign(size_t(room), PS_makeobject(kNullType));
    PdfReader.pages = PageTable.data();
    int32_t found = Pdf_CollectPages(pages, PS_makeobject(kNullType), 0, 0);
    if (found != expected) LogMessage("ERROR: ", "There are an errors in loading some pages");
    PdfReader.pageCount = found;
    return nullptr;
}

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
    if (!Pdf_DictGet(page, PdfName.ArtBox, &box) && !Pdf_DictGet(page, PdfName.CropBox, &box) &&
        !Pdf_DictGet(page, PdfName.MediaBox, &box))
        return PS_makeobject(kNullType);
    PdfReader.rotation = 0;
    if (Pdf_DictGet(page, PdfName.Rotate, &rotate)) {
        if (PS_type(rotate) != kIntegerType) {
            LogMessage("WARNING: Rotate key is invalid type.");
        } else if (rotate.value.integer % 90) {
            LogMessage("WARNING: Rotate key is invalid range", " - not a multiple by 90");
        } else {
            PdfReader.rotation = rotate.value.integer;
        }
    }
    return box;
}

bool Pdf_IntegerKey(const PSObject &dict, PSNameId key, int32_t *value) {
    PSObject v;
    if (!Pdf_DictGet(dict, key, &v) || PS_type(v) != kIntegerType) return false;
    *value = v.value.integer;
    return true;
}

float Pdf_Number(const PSObject &value) {
    if (PS_type(value) == kRealType) return value.value.real;
    if (PS_type(value) == kIntegerType) return float(value.value.integer);
    return 0;
}

void Pdf_Close() {
    if (PdfReader.slot >= 0) static_cast<void>(PS_closefile(PdfReader.slot));
    PdfReader = PdfReaderState{};
    XrefTable.clear();
    PageTable.clear();
}
