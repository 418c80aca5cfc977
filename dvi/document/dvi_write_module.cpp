// The DVI writer of the script hosts: a DVI file written command by command into a PostScript
// file object (so it may pass through filters), and whole pages copied from files that dviopen
// read, with every copied special handed to dviwritespecial, which a program may redefine.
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

constexpr size_t kMaxPages = 31999; // the page table holds them and the postamble
// The postamble stores the deepest push level in 2 bytes, so 65535 is the largest value it can
// hold.
constexpr int32_t kMaxDepth = 65535;
constexpr int32_t kMaxFonts = 65536; // numbers written in at most 2 bytes
constexpr size_t kMaxText = 255;     // comments and font names: their length is 1 byte
// The first lengths too big for a special's smaller forms here: 255 bytes still take a 1-byte
// length, 256 to 63999 a 2-byte one, and 64000 or more a 3-byte one.
constexpr int32_t kXxx1Limit = 256, kXxx2Limit = 64000;
// Font numbers 0 to 63 sit in the selecting opcode itself, 64 to 255 follow it in 1 byte, and
// higher ones in 2 bytes.
constexpr int32_t kFntNumLimit = 64, kFnt1Limit = 256;
// Ten counters and one back pointer at 4 bytes each: 11 * 4 = 44.
constexpr int32_t kBopParameterBytes = 44;
constexpr char kPageIndexKeyword[] = "PageIndex=";

// The output's slot, or -1 without one (none attached, or closed since).
int32_t OutputSlot() {
    if (!DviModules.write.attached) return -1;
    PSFileSlot *slot = PS_fileslot(&DviModules.write.output);
    // A file that refuses writing counts as no output, just like a missing slot.
    return slot && !(slot->flags & kSlotNoWrite) ? PS_slotindex(slot) : -1;
}

// The slot is looked up again for each byte. The count grows even when there is no slot, so
// offsets go on as if the byte had been written.
void Put(int byte) {
    int32_t slot = OutputSlot();
    if (slot >= 0) PS_writebyte(slot, byte);
    ++DviModules.write.written;
}

void PutBytes(const void *bytes, size_t n) {
    int32_t slot = OutputSlot();
    if (slot >= 0 && n) PS_writebytes(slot, bytes, n);
    DviModules.write.written += int64_t(n);
}

// A number in n bytes, big-endian.
void Number(uint32_t value, int n) {
    // The highest byte goes first: 300 in 2 bytes becomes 1, 44. Bits above the n bytes are
    // dropped, and -1 passed as unsigned gives 255 in each byte.
    for (int i = n - 1; i >= 0; --i)
        Put(int(value >> (8 * i) & 0xFF));
}

// Logs the reason and hands back rangecheck, so that a caller can refuse and return in one
// statement.
PSNameId Refuse(const char *text) {
    LogMessage("ERROR: ", text);
    return PSErr.rangecheck;
}

// The offset of the next command.
PSNameId Offset(int32_t *offset) {
    // DVI back pointers are signed 4-byte numbers, so a command that will be pointed at can't
    // start beyond INT32_MAX.
    if (DviModules.write.written > INT32_MAX) return Refuse("DVI file longer than 2 GB");
    *offset = int32_t(DviModules.write.written);
    return 0;
}

// Clears what belongs to one DVI file: pages, fonts, numbering and depths. The output, its byte
// count and num, den and mag stay as they are, so WriteInit has to set those itself. The -1 in
// lastBop means that no page has been started, and it is also the back pointer that the first bop
// must carry.
void ResetPages() {
    DviModules.write.pages.clear();
    DviModules.write.fonts.clear();
    DviModules.write.nextFont = 0;
    DviModules.write.lastBop = -1;
    DviModules.write.depth = DviModules.write.maxDepth = 0;
}

// Counts pushes written by a program and pushes copied by PageCopy alike, so maxDepth covers both
// when WritePost puts it in the postamble. The limit is tested first, so a refused push writes
// nothing and leaves the depth unchanged.
PSNameId Push() {
    if (DviModules.write.depth >= kMaxDepth) return Refuse("DVI push deeper than 65535");
    ++DviModules.write.depth;
    if (DviModules.write.depth > DviModules.write.maxDepth)
        DviModules.write.maxDepth = DviModules.write.depth;
    Put(kDviOpPush);
    return 0;
}

void Pop() {
    if (DviModules.write.depth <= 0) LogMessage("ERROR: ", "DVI pop's more the pushes");
    --DviModules.write.depth;
    Put(kDviOpPop);
}

// Picks the shortest length form by the limits above, then writes the bytes as they are.
// WriteSpecial, WritePost's page index and PageCopy's fallback all come through here.
void Special(const unsigned char *bytes, size_t length) {
    if (length < size_t(kXxx1Limit)) {
        Put(kDviOpXxx1);
        Number(uint32_t(length), 1);
    } else if (length >= size_t(kXxx2Limit)) {
        Put(kDviOpXxx1 + 2);
        Number(uint32_t(length), 3);
    } else {
        Put(kDviOpXxx1 + 1);
        Number(uint32_t(length), 2);
    }
    PutBytes(bytes, length);
}

// Written in the order DVI fixes: number, checksum, scaled size, design size, the lengths of the
// area and the name, then the name. The area is left empty, hence the 0. The name length must fit
// 1 byte, which SelectFont checks before a font enters the list.
void FontDef(const DviModulesState::Write::Font &font) {
    if (font.number < kFnt1Limit) {
        Put(kDviOpFntDef1);
        Number(uint32_t(font.number), 1);
    } else {
        Put(kDviOpFntDef1 + 1);
        Number(uint32_t(font.number), 2);
    }
    Number(uint32_t(font.checksum), 4);
    Number(uint32_t(font.scale), 4);
    Number(uint32_t(font.design), 4);
    Put(0);
    Put(int(font.name.size()));
    PutBytes(font.name.data(), font.name.size());
}

// Selects the font of the name (case ignored) and scaled size, defining it first when it is new.
PSNameId SelectFont(const std::string &name, int32_t scale, int32_t design, int32_t checksum) {
    if (name.size() > kMaxText) return Refuse("DVI font name longer than 255 bytes");
    // A font is the same only if the scaled size matches too, so one name at two sizes gets two
    // numbers. The design size and checksum aren't compared: a match keeps those it was first
    // defined with.
    auto found = DviModules.write.fonts.begin();
    while (found != DviModules.write.fonts.end() &&
           (found->scale != scale || strcasecmp(found->name.c_str(), name.c_str()) != 0))
        ++found;
    if (found != DviModules.write.fonts.end()) {
        // Moves the match to the front without copying it. The next search finds it sooner, and
        // the code below can take the selected font from front() in both cases. The font keeps its
        // number wherever it stands in the list.
        DviModules.write.fonts.splice(DviModules.write.fonts.begin(), DviModules.write.fonts,
                                      found);
    } else {
        if (DviModules.write.nextFont >= kMaxFonts)
            return Refuse("More than 65536 fonts in one DVI file");
        DviModules.write.fonts.push_front(
            {DviModules.write.nextFont++, checksum, scale, design, name});
        // The definition goes out before the selection below, as DVI needs a font defined before
        // it is first selected.
        FontDef(DviModules.write.fonts.front());
    }
    int32_t number = DviModules.write.fonts.front().number;
    // Font 63 is a single opcode byte, font 64 takes fnt1 and 1 byte, and font 256 takes the next
    // opcode and 2 bytes.
    if (number < kFntNumLimit) {
        Put(kDviOpFntNum0 + number);
    } else if (number < kFnt1Limit) {
        Put(kDviOpFnt1);
        Number(uint32_t(number), 1);
    } else {
        Put(kDviOpFnt1 + 1);
        Number(uint32_t(number), 2);
    }
    return 0;
}

// comment mag den num file dviwriteinit -> nothing
PSNameId WriteInit(int, ps::OperatorCall &) {
    if (PSNameId error =
            ps::check({kStringType, kIntegerType, kIntegerType, kIntegerType, kFileType}))
        return error;
    // Operands count from the top of the stack: 0 is the file, then num, den, mag, and 4 is the
    // comment.
    const PSObject &comment = ps::operand(4);
    if (comment.length > kMaxText) return Refuse("DVI comment longer than 255 bytes");
    PSFileSlot *slot = PS_fileslot(&ps::operand(0));
    if (!slot) return PSErr.ioerror;
    if (slot->flags & kSlotNoWrite) return PSErr.invalidaccess;
    // The operands and the file are checked before this point, so a refused call leaves the
    // earlier output and its pages untouched.
    ResetPages();
    DviModules.write.output = ps::operand(0);
    DviModules.write.attached = true;
    DviModules.write.written = 0;
    DviModules.write.num = ps::integer(1);
    DviModules.write.den = ps::integer(2);
    DviModules.write.mag = ps::integer(3);
    // The preamble puts at least 15 bytes in front of the first page, so a bop offset is above 0
    // and `lastBop > 0` can stand for a started page.
    Put(kDviOpPre);
    Put(kDviId);
    Number(uint32_t(DviModules.write.num), 4);
    Number(uint32_t(DviModules.write.den), 4);
    Number(uint32_t(DviModules.write.mag), 4);
    Put(comment.length);
    PutBytes(comment.value.string, comment.length);
    ps::pop(5);
    return 0;
}

// count0, or [c0 ... c9], dviwritepage -> nothing
PSNameId WritePage(int, ps::OperatorCall &) {
    if (PSNameId error = ps::need(1)) return error;
    const PSObject &counts = ps::operand(0);
    int32_t c[kDviCounters] = {};
    if (PS_type(counts) == kIntegerType) {
        c[0] = counts.value.integer;
    } else if (ps::is_class(counts, ps::kArrayLike)) {
        // A short array leaves the remaining counters 0, elements past the tenth are ignored, and
        // an element that isn't an integer counts as 0.
        for (int i = 0; i < kDviCounters && i < counts.length; ++i) {
            const PSObject &count = counts.value.array[i];
            if (PS_type(count) == kIntegerType) c[i] = count.value.integer;
        }
    } else {
        return PSErr.typecheck;
    }
    if (DviModules.write.pages.size() >= kMaxPages)
        return Refuse("More than 31999 pages in one DVI file");
    // Push levels count per page, while maxDepth keeps the deepest level of the whole file.
    DviModules.write.depth = 0;
    // No operator writes eop by itself: a page is closed when the next one starts, or by
    // WritePost. The eop must come before the offset is taken, or the offset would point at it
    // instead of at the bop.
    if (DviModules.write.lastBop > 0) Put(kDviOpEop);
    int32_t offset = 0;
    if (PSNameId error = Offset(&offset)) return error;
    DviModules.write.pages.push_back({offset, c[0]});
    Put(kDviOpBop);
    for (int32_t count : c)
        Number(uint32_t(count), 4);
    // Each bop points back to the one before it, so the old lastBop is written before the new
    // offset replaces it.
    Number(uint32_t(DviModules.write.lastBop), 4);
    DviModules.write.lastBop = offset;
    ps::pop(1);
    return 0;
}

// u l with-index dviwritepost -> nothing
PSNameId WritePost(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType, kBooleanType})) return error;
    int32_t u = ps::integer(2), l = ps::integer(1);
    bool withIndex = ps::operand(0).value.boolean;
    // Without an output the operands are consumed and nothing else happens: the page and font
    // lists stay.
    if (OutputSlot() < 0) {
        ps::pop(3);
        return 0;
    }
    if (DviModules.write.lastBop > 0) Put(kDviOpEop);
    int32_t postamble = 0;
    if (PSNameId error = Offset(&postamble)) return error;
    // The postamble joins the page table as a last entry, so that the index gives the end of the
    // last page too. The page count written below is therefore size() - 1.
    DviModules.write.pages.push_back({postamble, 0});
    Put(kDviOpPost);
    Number(uint32_t(DviModules.write.lastBop), 4);
    Number(uint32_t(DviModules.write.num), 4);
    Number(uint32_t(DviModules.write.den), 4);
    Number(uint32_t(DviModules.write.mag), 4);
    // The stack holds u below l, but DVI wants l first and u second.
    Number(uint32_t(l), 4);
    Number(uint32_t(u), 4);
    Number(uint32_t(DviModules.write.maxDepth), 2);
    Number(uint32_t(DviModules.write.pages.size() - 1), 2);
    // DVI repeats the font definitions in the postamble, for readers that start from the end of
    // the file. The list runs from the most recently selected font back, which is fine as each
    // definition carries its own number.
    for (const DviModulesState::Write::Font &font : DviModules.write.fonts)
        FontDef(font);
    if (withIndex) {
        // After the keyword each entry takes 8 bytes, count0 and then the offset, both big-endian.
        // Two pages give 10 + 3 * 8 = 34 bytes, the third entry being the postamble's with count0
        // 0.
        std::vector<unsigned char> index(kPageIndexKeyword,
                                         kPageIndexKeyword + strlen(kPageIndexKeyword));
        for (const DviModulesState::Write::Page &page : DviModules.write.pages)
            for (uint32_t value : {uint32_t(page.count0), uint32_t(page.offset)})
                for (int shift = 24; shift >= 0; shift -= 8)
                    index.push_back((unsigned char)(value >> shift));
        Special(index.data(), index.size());
    }
    Put(kDviOpPostPost);
    // The pointer back to the postamble, taken before its first byte was written. A reader finds
    // it by going backward over the fill bytes and the DVI id.
    Number(uint32_t(postamble), 4);
    Put(kDviId);
    for (int i = 0; i < 4; ++i)
        Put(kDviPostPostFill);
    ResetPages();
    ps::pop(3);
    return 0;
}

PSNameId WritePush(int, ps::OperatorCall &) {
    return Push();
}

PSNameId WritePop(int, ps::OperatorCall &) {
    Pop();
    return 0;
}

// string dviwritespecial -> nothing
PSNameId WriteSpecial(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType})) return error;
    const PSObject &text = ps::operand(0);
    Special(text.value.string, text.length);
    ps::pop(1);
    return 0;
}

// scaled design checksum name dviwritefont -> nothing
PSNameId WriteFont(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType, kIntegerType, kStringType}))
        return error;
    // From the top the operands are name, checksum, design and scaled size. They are popped only
    // on success, so an error leaves them on the stack.
    if (PSNameId error =
            SelectFont(ps::text(ps::operand(0)), ps::integer(3), ps::integer(2), ps::integer(1)))
        return error;
    ps::pop(4);
    return 0;
}

// A page copied out of a file that dviopen read.
class PageCopy {
  public:
    PageCopy(const PSObject &dict, FILE *file, int64_t size, ps::OperatorCall &call)
        : dict_(dict), file_(file), size_(size), call_(call) {}

    // Copies from the offset to the page's eop or the first command it can't copy: 0, or the
    // error that ends the copy (a refused limit, or one raised by dviwritespecial).
    PSNameId Run(int32_t offset) {
        // The offset is that of the page's bop. Command skips the bop's parameters, as the target
        // page has its own bop from WritePage.
        if (!DVI_Seek(reader_, file_, nullptr, offset)) return 0;
        for (;;) {
            int op = DVI_Next_Byte(reader_);
            bool more = true;
            if (PSNameId error = Command(op, &more)) return error;
            if (!more) return 0;
        }
    }

  private:
    // Whether n more bytes lie in the file; logs when they do not.
    bool Within(int64_t n) {
        // A negative n is refused as well, and a command may end exactly at the file's end. n has
        // 64 bits, so adding the offset doesn't wrap.
        if (n >= 0 && DVI_Offset(reader_) + n <= size_) return true;
        LogMessage("ERROR: ", "DVI file corrupted");
        return false;
    }

    // The opcode and its n parameter bytes, unchanged.
    bool Copy(int op, int n) {
        // Checked before the opcode is written, so a command cut off by the end of the file isn't
        // written in part.
        if (!Within(n)) return false;
        Put(op);
        for (int i = 0; i < n; ++i)
            Put(DVI_Next_Byte(reader_));
        return true;
    }

    bool Skip(int64_t n) {
        return Within(n) && DVI_Seek(reader_, file_, nullptr, DVI_Offset(reader_) + int32_t(n));
    }

    // Handles one command, whose opcode Run has read, and leaves the reader just past its
    // parameters. Clearing *more ends the copy without an error, while a returned error ends it
    // and reaches the program. The page's eop isn't copied: the writer adds its own when the page
    // is closed.
    PSNameId Command(int op, bool *more) {
        if (op >= 0 && op < kDviOpSet1) {
            Put(op);
        } else if (op == kDviOpSet1 || op == kDviOpPut1) {
            *more = Copy(op, 1);
        } else if (op == kDviOpSet2) {
            *more = Copy(op, 2);
        } else if (op == kDviOpSetRule || op == kDviOpPutRule) {
            *more = Copy(op, 8);
        } else if (op == kDviOpNop) {
        } else if (op == kDviOpBop) {
            *more = Skip(kBopParameterBytes);
        } else if (op == kDviOpEop) {
            *more = false;
        } else if (op == kDviOpPush) {
            return Push();
        } else if (op == kDviOpPop) {
            Pop();
        } else if (op >= kDviOpRight1 && op < kDviOpFntNum0) {
            *more = Copy(op, Movement(op));
        } else if (op >= kDviOpFntNum0 && op < kDviOpXxx1) {
            // This is the source file's number, which means nothing in the output. CopyFont turns
            // it into a font, and SelectFont gives that font its number there.
            int32_t number = op - kDviOpFntNum0;
            if (op >= kDviOpFnt1) {
                int n = op - kDviOpFnt1 + 1;
                if (!Within(n)) {
                    *more = false;
                    return 0;
                }
                // Only the 4-byte form is signed in DVI; the shorter ones are read as unsigned.
                number =
                    n == 4 ? DVI_Get_Signed(reader_, 4) : int32_t(DVI_Get_Unsigned(reader_, n));
            }
            return CopyFont(number);
        } else if (op >= kDviOpXxx1 && op <= kDviOpXxx4) {
            return CopySpecial(op, more);
        } else if (op >= kDviOpFntDef1 && op <= kDviOpFntDef4) {
            // Source definitions are passed over, since SelectFont writes its own under its own
            // numbers. With n = 1, 15 bytes must be there: 1 of number, 12 of checksum and sizes,
            // and 2 lengths, after which a + l bytes of name are skipped.
            int n = op - kDviOpFntDef1 + 1;
            *more = Within(n + 14);
            if (!*more) return 0;
            DVI_Get_Unsigned(reader_, n + 12);
            int a = int(DVI_Get_Unsigned(reader_, 1)), l = int(DVI_Get_Unsigned(reader_, 1));
            *more = Skip(a + l);
        } else if (op >= kDviOpPre && op <= kDviOpPostPost + 2) {
            LogFormat("ERROR: ", "Illegal op-code %d(decimal) inside page", op);
            *more = false;
        } else if (op == kDviOpShortBop) {
            LogMessage("Compressed DVI file not supported by this version");
            *more = false;
        } else {
            LogFormat("ERROR: ", "Unknown op-code %d", op);
            *more = false;
        }
        return 0;
    }

    // The parameter bytes of right, w, x, down, y and z: 0 for w0, x0, y0 and z0.
    static int Movement(int op) {
        // Each family has four opcodes in a row, for 1 to 4 parameter bytes. The second one, such
        // as w2, is one past w1 and so gives 2.
        for (int first : {kDviOpRight1, kDviOpW1, kDviOpX1, kDviOpDown1, kDviOpY1, kDviOpZ1}) {
            if (op >= first && op < first + 4) return op - first + 1;
        }
        return 0;
    }

    PSNameId CopySpecial(int op, bool *more) {
        int n = op - kDviOpXxx1 + 1;
        if (!Within(n)) {
            *more = false;
            return 0;
        }
        int32_t length = DVI_Get_Special_Length(reader_, n);
        if (length < 0 || !Within(length)) {
            *more = false;
            return 0;
        }
        // The whole special is taken from the reader before the operator runs, so the reader
        // already stands at the next command whatever a redefined dviwritespecial does.
        std::vector<unsigned char> bytes(static_cast<size_t>(length));
        for (unsigned char &byte : bytes)
            byte = (unsigned char)DVI_Next_Byte(reader_);
        // A special too long for a PostScript string, or one without string memory or stack room,
        // goes straight to the output and bypasses dviwritespecial, rather than being lost.
        PSObject string = length <= kPSMaxLength ? PS_newstring(length) : PSObject{};
        if (PS_type(string) != kStringType || ps::room(1)) {
            LogMessage("Can't allocate string to prepare special");
            Special(bytes.data(), bytes.size());
            return 0;
        }
        if (length) memcpy(string.value.string, bytes.data(), bytes.size());
        ps::push(string);
        PSObject name = PS_makename(PS_nameid("dviwritespecial", kPSNameKeep), true);
        return call_.run(name, &dict_, 1);
    }

    // The source font of the number, by its entry in the dictionary's Fonts, as the writer's.
    PSNameId CopyFont(int32_t number) {
        // Fonts maps the source's font number to an array of the font's dictionary and its scaled
        // size. A missing or malformed entry is logged and the copy goes on with 0, so no
        // selection is written for it.
        const PSObject *fonts = Entry(dict_.value.dict, "Fonts");
        int32_t at = fonts && PS_type(*fonts) == kDictType
                         ? PS_known(fonts->value.dict, PS_intkey(number))
                         : -1;
        if (at < 0) {
            LogMessage("ERROR: ", "Can't locate selected DVI font");
            return 0;
        }
        const PSObject &pair = fonts->value.dict->entries[at].value;
        if (!PS_isarray(pair) || pair.length < 2 || PS_type(pair.value.array[0]) != kDictType ||
            PS_type(pair.value.array[1]) != kIntegerType) {
            LogMessage("ERROR:", "Invalid font entry type");
            return 0;
        }
        PSDict *font = pair.value.array[0].value.dict;
        const PSObject *name = Entry(font, "Name");
        const PSObject *design = Entry(font, "DesignSize");
        const PSObject *checksum = Entry(font, "CheckSum");
        // The first test that fails names the fault. The order matters: each entry is tested for
        // null before its type is read.
        const char *fault =
            !name ? "FontName is missed in font dictionary"
            : PS_type(*name) != kNameType && PS_type(*name) != kStringType
                ? "Invalid type of 'Name' in dictionary"
            : !design                            ? "DesignSize is missed in font dictionary"
            : PS_type(*design) != kIntegerType   ? "Invalid type of 'DesignSize' in dictionary"
            : !checksum                          ? "CheckSum is missed in font dictionary"
            : PS_type(*checksum) != kIntegerType ? "Invalid type of 'CheckSum' in dictionary"
                                                 : nullptr;
        if (fault) {
            LogMessage("ERROR: ", fault);
            return 0;
        }
        std::string text =
            PS_type(*name) == kNameType ? PS_nametext(name->value.name) : ps::text(*name);
        return SelectFont(text, pair.value.array[1].value.integer, design->value.integer,
                          checksum->value.integer);
    }

    static const PSObject *Entry(PSDict *dict, const char *key) {
        // PS_known gives an index into the entries, or a negative number when the key isn't there.
        int32_t at = PS_known(dict, PS_namekey(PS_nameid(key, kPSNameKeep)));
        return at >= 0 ? &dict->entries[at].value : nullptr;
    }

    PSObject dict_;
    FILE *file_;
    int64_t size_;
    ps::OperatorCall &call_;
    // The position that all the methods share. Run reads the next opcode from wherever the last
    // command left it.
    DviReader reader_ = {};
};

// page dict dvicopypage -> nothing
PSNameId CopyPage(int, ps::OperatorCall &call) {
    if (PSNameId error = ps::check({kIntegerType, kDictType})) return error;
    PSObject page = ps::operand(1), dict = ps::operand(0);
    const DviFileDict *source = DVI_File_Dict(dict.value.dict);
    if (!source) return PSErr.typecheck;
    // The stack height below the two operands, to which an error below returns.
    int32_t count = ps::operand_count() - 2;
    // Popped before the copy, so that a dviwritespecial run for a special finds only its string
    // above what the caller had. A page number out of range, or a file that can't be opened, then
    // ends quietly with the operands consumed.
    ps::pop(2);
    if (page.value.integer < 0 || page.value.integer >= source->t) return 0;
    FILE *file = platform::open_regular_file(source->path);
    if (!file) return 0;
    platform::FileStatus status;
    PSNameId error = 0;
    // The page offsets were recorded when dviopen read the file. If its time or size differs, they
    // may no longer point at a bop, so nothing is copied.
    if (!platform::stream_status(file, &status) || status.modified != source->time ||
        status.size != source->size) {
        LogMessage("ERROR: DVI file changed since dviopen read it: ", source->path.c_str());
    } else {
        PageCopy copy(dict, file, status.size, call);
        error = copy.Run(source->pageOffsets[size_t(page.value.integer)]);
    }
    fclose(file);
    // When an error comes and call.ran isn't set, anything left above the old height is dropped
    // first, then page and dict go back in their original order.
    if (error && !call.ran) { // the operands back for the error
        ps::pop_to(count);
        ps::push(page);
        ps::push(dict);
    }
    return error;
}

// A new interpreter: no output, nothing written.
int Init() {
    DviModules.write = {};
    return 0;
}

// One row per operator feeds the codes and both tables, which keeps them in step.
#define DVI_WRITE_OPERATORS(X)                                                                     \
    X(kWriteInit, "dviwriteinit", WriteInit, Host)                                                 \
    X(kWritePage, "dviwritepage", WritePage, Host)                                                 \
    X(kWritePost, "dviwritepost", WritePost, Host)                                                 \
    X(kWritePush, "dviwritepush", WritePush, Host)                                                 \
    X(kWritePop, "dviwritepop", WritePop, Host)                                                    \
    X(kWriteSpecial, "dviwritespecial", WriteSpecial, Host)                                        \
    X(kWriteFont, "dviwritefont", WriteFont, Host)                                                 \
    X(kCopyPage, "dvicopypage", CopyPage, Host)

enum DviWriteCode : int { DVI_WRITE_OPERATORS(PS_OPERATOR_CODE) };
PS_OPERATOR_TABLES(DVI_WRITE_OPERATORS, kWriteOperators, kWriteHandlers);

PSNameId Dispatch(int code, const PSExecNode *node, const PSObject *op) {
    return ps::dispatch(kWriteHandlers, code, node, op);
}

} // namespace

const PSOperatorModule PSDviWrite = {kWriteOperators, Init, Dispatch, nullptr, nullptr, nullptr};
