// The DVI reader of the script hosts: dviopen reads a DVI file's preamble, postamble, font
// definitions, global specials and page index into a dictionary. Only the preamble, the tail
// of the file, the postamble and, without a page-index special, one bop per page are read;
// every count and offset is checked against the file before it is used.
#include "dvi/document/byte_reader.h"
#include "dvi/document/dvi.h"
#include "dvi/document/dvi_modules_state.h"
#include "kernel/operands.h"
#include "platform/files.h"
#include "platform/text_format.h"

#include <cstring>
#include <list>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Tested against the operand as given. DviOpen may still append ".dvi", so a tried path can reach
// 131 characters.
constexpr size_t kMaxPath = 127;
// 1+1+4+4+4+1 bytes. The comment starts at this offset, so a comment of 20 bytes puts the end of
// the preamble at 35.
constexpr int kPreambleBytes = 15;  // pre, id, num, den, mag, k
constexpr int kPostambleBytes = 29; // post, p, num, den, mag, l, u, s, t
constexpr int kPostPostBytes = 6;   // post_post, q, id
constexpr int kFontNameMax = 63;    // a + l
constexpr int kKeywordMax = 63;
constexpr int kPageIndexEntry = 8; // count0 and offset
constexpr int kMinPageBytes = 10;  // the shortest page: 254, count0, back pointer, eop
constexpr int32_t kFileDictCapacity = 10;
constexpr int32_t kFontDictCapacity = 16;
constexpr int32_t kFontsRoom = 16; // entries a program may add to Fonts
constexpr char kCorrupted[] = "DVI file corrupted";

// One font definition of the postamble. The name is the area and the font's own name joined with
// nothing between them, so where one ends and the other begins isn't kept.
struct FontDef {
    int32_t number;
    uint32_t checksum;
    int32_t scale, design;
    std::string name;
};

// What one reading of a file found, taken into the descriptor only when it all went well.
struct Reading {
    // ReadInto sets path, time and size before ReadDocument runs, since the bounds checks need the
    // size. The dictionary pointer is handed over only after the file has been read.
    DviFileDict file;
    std::vector<FontDef> fonts;
};

// Returns false so that a check can log and leave in one statement.
bool Fail(const char *first, const char *second) {
    LogMessage(first, second);
    return false;
}

// The empty argument fills the first %s, so the text ends like "for 'Dictionary'".
bool OutOfMemory(size_t bytes, const char *what) {
    std::string text = platform::format_text("Out of memory, can't allocate %d bytes for %s'%s'",
                                             int(bytes), "", what);
    return Fail("Memory error: ", text.c_str());
}

// Needs the reader at offset 0. The comment must be stored at its full length, because later steps
// work out the end of the preamble from comment.size().
bool ReadPreamble(DviReader &reader, Reading *reading) {
    DviFileDict &file = reading->file;
    if (DVI_Next_Byte(reader) != kDviOpPre)
        return Fail("ERROR: ", "DVI file doesn't start with preambole.");
    if (DVI_Next_Byte(reader) != kDviId) return Fail("ERROR: ", "Bad version of DVI-file for me.");
    file.num = DVI_Get_Unsigned(reader, 4);
    file.den = DVI_Get_Unsigned(reader, 4);
    file.mag = DVI_Get_Signed(reader, 4);
    int length = DVI_Next_Byte(reader);
    // No byte is negative, so a length below zero means that none could be read. With k = 20 the
    // file must hold at least 35 bytes.
    if (length < 0 || kPreambleBytes + length > file.size) return Fail("ERROR: ", kCorrupted);
    for (int i = 0; i < length; ++i)
        file.comment += char(DVI_Next_Byte(reader));
    return true;
}

// The postamble: its offset and the last bop's.
bool ReadPostamble(DviReader &reader, FILE *stream, Reading *reading, int32_t *lastBop,
                   int32_t *postamble) {
    DviFileDict &file = reading->file;
    // The first byte behind the preamble, the lowest offset a page or the postamble may have.
    int32_t preambleEnd = kPreambleBytes + int32_t(file.comment.size());
    *postamble = DVI_Find_Postamble(stream, int32_t(file.size));
    if (*postamble == -1) return Fail("ERROR: ", kCorrupted);
    // The postamble's fixed part and post_post take 35 bytes, so in a file of 1000 bytes the
    // postamble can begin at 965 at the latest. The range is tested before the seek.
    if (*postamble < preambleEnd || *postamble > file.size - kPostambleBytes - kPostPostBytes ||
        !DVI_Seek(reader, stream, nullptr, *postamble) || DVI_Next_Byte(reader) != kDviOpPost)
        return Fail("ERROR:", "Postamble doesn't begin with POST");
    *lastBop = DVI_Get_Signed(reader, 4);
    // The preamble's three values are repeated here and have to agree, or the two ends of the file
    // don't belong together.
    uint32_t num = DVI_Get_Unsigned(reader, 4), den = DVI_Get_Unsigned(reader, 4);
    int32_t mag = DVI_Get_Signed(reader, 4);
    if (num != file.num || den != file.den || mag != file.mag)
        return Fail("ERROR:", "Postamble doesn't match preamble");
    file.l = DVI_Get_Signed(reader, 4);
    file.u = DVI_Get_Signed(reader, 4);
    file.s = int32_t(DVI_Get_Unsigned(reader, 2));
    // Two unsigned bytes keep t within 0 to 65535, so t + 1 can't overflow and the index arrays
    // stay small.
    file.t = int32_t(DVI_Get_Unsigned(reader, 2));
    // The last page must begin between the preamble and the postamble. A file without pages, whose
    // pointer is -1, is refused here too.
    if (*lastBop <= 0 || *lastBop < preambleEnd || *lastBop >= *postamble)
        return Fail("ERROR: ", kCorrupted);
    // A count of 100 pages needs at least 1000 bytes between preamble and postamble. This comes
    // before the arrays are sized by the count.
    if (int64_t(file.t) * kMinPageBytes > *postamble - preambleEnd)
        return Fail("ERROR: ", "More pages in the postamble than the DVI file holds");
    // One slot more than there are pages: the last holds the postamble's offset, so that each
    // page's end is the next slot's value.
    file.pageOffsets.assign(size_t(file.t) + 1, 0);
    file.pageNumbers.assign(size_t(file.t) + 1, 0);
    return true;
}

// Starts right behind the postamble's fixed part, where ReadPostamble leaves the reader. The
// opcode is only peeked at, so the first one that defines no font is still there for ReadDocument.
// Definitions must precede the specials: after those ReadDocument accepts only further specials or
// post_post.
bool ReadFontDefs(DviReader &reader, Reading *reading) {
    for (;;) {
        int op = DVI_Peek_Byte(reader);
        if (op < kDviOpFntDef1 || op > kDviOpFntDef4) return true;
        DVI_Next_Byte(reader);
        int n = op - kDviOpFntDef1 + 1;
        FontDef font;
        // Only the four-byte form is signed: two bytes FF FF give font 65535, not -1.
        font.number = n == 4 ? DVI_Get_Signed(reader, 4) : int32_t(DVI_Get_Unsigned(reader, n));
        font.checksum = DVI_Get_Unsigned(reader, 4);
        font.scale = DVI_Get_Signed(reader, 4);
        font.design = DVI_Get_Signed(reader, 4);
        int area = int(DVI_Get_Unsigned(reader, 1)), length = int(DVI_Get_Unsigned(reader, 1));
        if (area + length > kFontNameMax) return Fail("ERROR:", "Too long font name");
        // Tested before the name is read, so a name running past the end of the file is refused
        // whole.
        if (DVI_Offset(reader) + area + length > reading->file.size)
            return Fail("ERROR: ", kCorrupted);
        for (int i = 0; i < area + length; ++i)
            font.name += char(DVI_Next_Byte(reader));
        // MakeFonts asks for a dictionary of fonts.size() + kFontsRoom entries; this limit keeps
        // that sum within kPSDictMaxCapacity.
        if (reading->fonts.size() >= size_t(kPSDictMaxCapacity - kFontsRoom))
            return Fail("ERROR: ", "Too many fonts in the DVI file");
        reading->fonts.push_back(font);
    }
}

// The page index of a "PageIndex=" special, left bytes of which remain: true when it was taken.
bool ReadPageIndex(DviReader &reader, Reading *reading, int32_t postamble, int32_t *left) {
    DviFileDict &file = reading->file;
    // Three pages need four entries, 32 bytes. Nothing has been consumed yet when this fails, so
    // the caller's skip still lands behind the special. A false return is no error of the file.
    if (*left < kPageIndexEntry * (int64_t(file.t) + 1)) {
        LogMessage("Too short pageindex");
        return false;
    }
    LogMessage("Loading Page Index from Global Special");
    for (int32_t i = 0; i <= file.t; ++i) {
        file.pageNumbers[size_t(i)] = DVI_Get_Signed(reader, 4);
        file.pageOffsets[size_t(i)] = DVI_Get_Signed(reader, 4);
    }
    *left -= kPageIndexEntry * (file.t + 1);
    // Each page begins after the one before and the postamble after the last.
    bool ordered = file.pageOffsets[size_t(file.t)] == postamble;
    // One less than the end of the preamble, because the test below is strict: with a 20-byte
    // comment this is 34, and a first page at 35 passes.
    int32_t previous = kPreambleBytes + int32_t(file.comment.size()) - 1;
    // Strictly rising offsets that end at the postamble must all lie between the preamble and the
    // postamble. Offsets 35, 200, 200 fail at the second 200.
    for (int32_t offset : file.pageOffsets) {
        ordered = ordered && offset > previous;
        previous = offset;
    }
    if (ordered) return true;
    LogMessage("ERROR: ", "Page offsets of the pageindex special out of order");
    return false;
}

// One global special: its keyword is logged and acted on, the rest skipped.
bool ReadGlobalSpecial(DviReader &reader, FILE *stream, int op, Reading *reading, int32_t postamble,
                       bool *indexed) {
    // The opcode gives the size of the length field: xxx1 has one byte, xxx4 has four.
    int32_t left = DVI_Get_Special_Length(reader, op - kDviOpXxx1 + 1);
    // Compared with what remains of the file rather than added to the offset, so a huge length
    // can't overflow the sum.
    if (left < 0 || left > reading->file.size - DVI_Offset(reader))
        return Fail("ERROR: ", kDviSpecialTooLong);
    std::string keyword;
    // The keyword ends at a space or control byte, "=", ":" or a failed read. The separator is
    // consumed and counted, so after "PageIndex=" the reader stands on the first entry and left is
    // 10 lower. A keyword cut at 63 characters leaves its next byte unread.
    while (left > 0 && int(keyword.size()) < kKeywordMax) {
        int byte = DVI_Next_Byte(reader);
        --left;
        if (byte < '!' || byte == '=' || byte == ':') break;
        keyword += char(byte);
    }
    LogMessage("Global special: ", keyword.c_str());
    // ReadPageIndex lowers left by what it reads, which the final seek relies on.
    if (strcasecmp(keyword.c_str(), "pageindex") == 0) {
        if (ReadPageIndex(reader, reading, postamble, &left)) *indexed = true;
    } else if (strcasecmp(keyword.c_str(), "header") == 0) {
        LogMessage("Global header");
    } else if (strncasecmp(keyword.c_str(), "papersize", 9) == 0) {
        LogMessage("Global papersize specification");
    } else if (strncasecmp(keyword.c_str(), "landscape", 9) == 0) {
        LogMessage("Global landscape specification");
    } else {
        LogMessage("Skipped DVI Resource: ", keyword.c_str());
    }
    // Passes over whatever the keyword and the page index didn't consume, so that the next byte
    // read is an opcode.
    return DVI_Seek(reader, stream, nullptr, DVI_Offset(reader) + left) != 0;
}

// The order is fixed: the postamble check needs the preamble's values and comment length, and the
// page index needs the page count and the postamble's offset from ReadPostamble.
bool ReadDocument(FILE *stream, Reading *reading) {
    DviFileDict &file = reading->file;
    DviReader reader = {};
    // Offsets are held in int32_t from here on, and the size itself is cast to it for
    // DVI_Find_Postamble.
    if (file.size > INT32_MAX) return Fail("ERROR: ", kCorrupted);
    if (!DVI_Seek(reader, stream, nullptr, 0) || !ReadPreamble(reader, reading)) return false;
    int32_t lastBop, postamble;
    if (!ReadPostamble(reader, stream, reading, &lastBop, &postamble)) return false;
    if (!ReadFontDefs(reader, reading)) return false;
    bool indexed = false;
    for (;;) {
        int op = DVI_Next_Byte(reader);
        if (op >= kDviOpXxx1 && op <= kDviOpXxx4) {
            if (!ReadGlobalSpecial(reader, stream, op, reading, postamble, &indexed)) return false;
            continue;
        }
        // A failed read ends here too, so a file that stops before post_post is refused.
        if (op != kDviOpPostPost) return Fail("ERROR: ", "Illegal code when DVI POSTPOST expected");
        break;
    }
    if (indexed) return true;
    LogMessage("Collect Page Index by walking pages");
    DviWalkFault fault;
    if (!DVI_Walk_Back_Pointers(reader, stream, lastBop, postamble, file.t, file.pageOffsets.data(),
                                file.pageNumbers.data(), &fault)) {
        std::string text = platform::format_text("Bad page counters(j=%d) in DVI-file '%s'",
                                                 fault.byte, file.path.c_str());
        return Fail("ERROR:", text.c_str());
    }
    // Sets the slot behind the last page, the same value ReadPageIndex demands of a special's
    // final entry.
    file.pageOffsets[size_t(file.t)] = postamble;
    return true;
}

// kPSNameKeep goes with the string literals passed here. Font names, whose strings die with the
// Reading, are registered with kPSNameCopy instead.
int32_t Key(const char *name) {
    return PS_namekey(PS_nameid(name, kPSNameKeep));
}

bool Define(PSDict *dict, int32_t key, const PSObject &value) {
    return PS_def(dict, key, &value) == 1;
}

// A failed allocation shows only in the type of the result, which the caller must test.
PSObject String(const std::string &text) {
    PSObject string = PS_newstring(int32_t(text.size()));
    if (PS_type(string) == kStringType && !text.empty())
        memcpy(string.value.string, text.data(), text.size());
    return string;
}

// A read-only array of the first count integers.
PSObject Integers(const std::vector<int32_t> &values, int32_t count) {
    // Callers pass the page count, one less than the vector's size, so the postamble's slot
    // doesn't reach the program.
    PSObject array = PS_newarray(count);
    if (PS_type(array) != kArrayType) return array;
    for (int32_t i = 0; i < count; ++i)
        array.value.array[i] = PS_makeint(values[size_t(i)]);
    // Set once the elements are in place.
    array.flags |= kPSNoWrite;
    return array;
}

// The Fonts dictionary: number -> [font dictionary, scaled size].
bool MakeFonts(const std::vector<FontDef> &fonts, PSObject *result) {
    // Sized for the file's fonts plus the program's own: 5 fonts give a capacity of 21.
    PSDict *dict = PS_newdict(int32_t(fonts.size()) + kFontsRoom);
    if (!dict) return OutOfMemory(sizeof(PSDict), "Dictionary");
    for (const FontDef &font : fonts) {
        PSDict *entry = PS_newdict(kFontDictCapacity);
        PSObject pair = PS_newarray(2);
        PSNameId name = PS_nameid(font.name.c_str(), kPSNameCopy);
        if (!entry || PS_type(pair) != kArrayType) return OutOfMemory(sizeof(PSDict), "Dictionary");
        if (name == kPSNoName) return false;
        // The checksum is unsigned but PostScript integers are signed, so FFFFFFFF shows up as -1.
        if (!Define(entry, Key("Name"), PS_makename(name, false)) ||
            !Define(entry, Key("CheckSum"), PS_makeint(int32_t(font.checksum))) ||
            !Define(entry, Key("DesignSize"), PS_makeint(font.design)))
            return false;
        pair.value.array[0] = PS_dictobject(entry);
        pair.value.array[1] = PS_makeint(font.scale);
        if (!Define(dict, PS_intkey(font.number), pair)) return false;
    }
    *result = PS_dictobject(dict);
    return true;
}

// Fills the descriptor's dictionary (made on its first reading) with the six entries.
bool FillDictionary(DviFileDict *file, const std::vector<FontDef> &fonts) {
    // Lasts until the function returns, so what MakeFonts creates is allocated under it as well.
    // The descriptor keeps the dictionary beyond this operator call.
    kernel::GlobalAllocation global;
    // A file read again fills the same dictionary, so a program that already holds it sees the new
    // values.
    if (!file->dict) file->dict = PS_newdict(kFileDictCapacity);
    if (!file->dict) return OutOfMemory(sizeof(PSDict), "dvi file descriptor");
    PSObject name = String(file->path), comment = String(file->comment), fontsDict;
    PSObject pages = Integers(file->pageNumbers, file->t);
    PSObject index = Integers(file->pageOffsets, file->t);
    if (PS_type(name) != kStringType || PS_type(comment) != kStringType)
        return OutOfMemory(file->path.size() + file->comment.size(), "Dictionary");
    if (PS_type(pages) != kArrayType) return OutOfMemory(4 * size_t(file->t), "page numbers");
    if (PS_type(index) != kArrayType) return OutOfMemory(4 * size_t(file->t), "page directory");
    if (!MakeFonts(fonts, &fontsDict)) return false;
    // Defined only after every value exists, so a failed allocation above leaves the old entries
    // of a reused dictionary in place.
    return Define(file->dict, Key("FileName"), name) &&
           Define(file->dict, Key("Comment"), comment) &&
           Define(file->dict, Key("Mag"), PS_makeint(file->mag)) &&
           Define(file->dict, Key("Fonts"), fontsDict) && Define(file->dict, Key("Pages"), pages) &&
           Define(file->dict, Key("PageIndex"), index);
}

// Reads an open file into the descriptor: false, with the descriptor as it was, when the file
// is no sound DVI file.
bool ReadInto(FILE *stream, const platform::FileStatus &status, DviFileDict *file) {
    // All parsing goes into this separate object; the caller's descriptor is replaced only at the
    // end.
    Reading reading;
    reading.file.path = file->path;
    reading.file.time = status.modified;
    reading.file.size = status.size;
    if (!ReadDocument(stream, &reading)) return false;
    reading.file.dict = file->dict;
    if (!FillDictionary(&reading.file, reading.fonts)) {
        if (!file->dict) file->dict = reading.file.dict; // made, kept for the next reading
        return false;
    }
    *file = std::move(reading.file);
    return true;
}

// The descriptor of a path, read or read again; null when the file is no sound DVI file.
DviFileDict *Open(const std::string &path, FILE *stream) {
    platform::FileStatus status;
    // Asks the open stream, not the path, so time and size describe the very file that is read.
    if (!platform::stream_status(stream, &status)) return nullptr;
    for (DviFileDict &file : DviModules.read.files) {
        if (file.path != path) continue;
        // The same time and size count as unchanged, and the file isn't parsed again.
        if (file.time == status.modified && file.size == status.size) return &file;
        // After a failed reading the old descriptor stays listed with its old time and size, so
        // the next dviopen tries again unless the file matches them once more.
        return ReadInto(stream, status, &file) ? &file : nullptr;
    }
    DviFileDict file;
    file.path = path;
    if (!ReadInto(stream, status, &file)) return nullptr;
    DviModules.read.files.push_front(std::move(file));
    return &DviModules.read.files.front();
}

// path dviopen -> dictionary true, or false
PSNameId DviOpen(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType})) return error;
    const PSObject &operand = ps::operand(0);
    if (operand.length > kMaxPath) {
        LogMessage("ERROR: ", "DVI file path longer than 127 characters");
        return PSErr.rangecheck;
    }
    // Built from the length, because a PostScript string has no terminating zero.
    std::string path(reinterpret_cast<const char *>(operand.value.string), operand.length);
    LogMessage("Open DVI file: ", path.c_str());
    FILE *stream = nullptr;
    // A zero byte would cut the name short in c_str(), so the check below would see another path
    // than the one given. Such a path just yields false.
    if (path.find('\0') == std::string::npos) {
        // The name as given comes first: "paper" is tried before "paper.dvi".
        for (const char *suffix : {"", ".dvi"}) {
            std::string tried = path + suffix;
            // Each name is checked just before it is opened, the suffixed one too; an error ends
            // the operator.
            if (PSNameId error = PS_checkread(tried.c_str())) return error;
            stream = platform::open_regular_file(tried);
            if (stream) {
                // The descriptor is filed under the name that opened, so "paper" and "paper.dvi"
                // share one when only the latter exists.
                path = tried;
                break;
            }
        }
    }
    if (!stream) {
        ps::replace(1, PS_makebool(false));
        return 0;
    }
    DviFileDict *file = Open(path, stream);
    fclose(stream);
    if (!file) {
        ps::replace(1, PS_makebool(false));
        return 0;
    }
    // The dictionary takes the path's place and true goes on top; the failing cases leave false
    // alone.
    ps::replace(1, PS_dictobject(file->dict));
    ps::push(PS_makebool(true));
    return 0;
}

// A new interpreter: the dictionaries of the last one are gone with its VM.
int Init() {
    // Without this, a reopened file would reuse or return a dictionary pointer into the old
    // memory.
    DviModules.read.files.clear();
    return 0;
}

// One row per operator. The codes and both tables expand from this list, so a new operator needs
// only a row and its handler.
#define DVI_READ_OPERATORS(X) X(kDviOpen, "dviopen", DviOpen, Doc)

enum DviReadCode : int { DVI_READ_OPERATORS(PS_OPERATOR_CODE) };
PS_OPERATOR_TABLES(DVI_READ_OPERATORS, kReadOperators, kReadHandlers);

PSNameId Dispatch(int code, const PSExecNode *node, const PSObject *op) {
    return ps::dispatch(kReadHandlers, code, node, op);
}

} // namespace

// Matches by address, so a copy of the dictionary isn't found. The result is null for a dictionary
// that dviopen didn't make, and its contents change when the file is read again.
const DviFileDict *DVI_File_Dict(const PSDict *dict) {
    for (const DviFileDict &file : DviModules.read.files)
        if (file.dict == dict) return &file;
    return nullptr;
}

const PSOperatorModule PSDviRead = {kReadOperators, Init, Dispatch, nullptr, nullptr, nullptr};
