// The DVI page interpreter: walks one page's opcodes from bop to eop, keeps the registers
// and the stack, expands virtual-font characters from their packets, and hands characters,
// rules and specials to the installed action hooks.
#include "dvi/document/dvi_internal.h"
#include "fonts/fonts.h"
#include "kernel/kernel.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kOpCompressed = kDviOpShortBop; // in a page
// A push past this depth in a packet is counted but not stored, so RunPacket can still match it
// with its pop.
constexpr int kVfStackLevels = 3;
constexpr int kMaxVfDepth = 16; // a virtual font whose local fonts lead back to it stops here
constexpr int32_t kUnityScale = 0x10000;
constexpr int32_t kMaxTeXScale = 0x8000000; // 2^27 DVI units, 2048 pt

// The interpreter's state, saved and restored around nested scans.
struct PageState {
    // The stack's contents need no copy here: DVI_Scan_Page puts its base at the current top, so a
    // nested page works above the levels already there.
    DviRegisters registers;
    size_t stackBase;
    TeXFontRecord *font;
    int32_t scale;
};

// These names are references into Dvi.page, so a nested interpretation works on the same
// registers, stack and font; whoever starts one must save and restore them.
constexpr DviRegisters &Registers = Dvi.page.registers;
constexpr std::vector<DviRegisters> &Stack = Dvi.page.stack;
constexpr size_t &StackBase = Dvi.page.stackBase;
constexpr TeXFontRecord *&CurrentFont = Dvi.page.font;
constexpr int32_t &CurrentScale = Dvi.page.scale;
constexpr const DviActions *&Actions = Dvi.page.actions;

// A position moved by a distance; a damaged file's positions wrap around instead of overflowing.
int32_t Moved(int32_t position, int32_t distance) {
    // Unsigned addition wraps by definition, where overflow of a signed sum would be undefined.
    return int32_t(uint32_t(position) + uint32_t(distance));
}

// w * s / 2^16 truncated toward zero; s itself at unity.
int32_t Scaled(int32_t value, int32_t scale) {
    if (scale == kUnityScale) return value;
    // The product needs 64 bits. With a scale of 0x8000, 3 becomes 1 and -3 becomes -1, because
    // division truncates toward zero.
    return int32_t(int64_t(value) * scale / kUnityScale);
}

// A TFM fix_word width in DVI units at a scale, by TeX's own arithmetic.
int32_t TeXWidth(int32_t fix, int32_t scale) {
    // TeX's scaling of a fix_word, for the sizes TeX allows; a product beyond them
    if (scale <= 0 || scale >= kMaxTeXScale) return int32_t((int64_t(fix) * scale) >> 20);
    // Halving z below 2^23 while doubling alpha keeps the partial products small. At scale 655360
    // nothing is halved and beta is 16, so a fix of 0x80000 (0.5) has b1 = 8 and gives 8 * 655360
    // / 16 = 327680.
    int32_t z = scale, alpha = 16;
    while (z >= 0x800000) {
        z /= 2;
        alpha += alpha;
    }
    int32_t beta = 256 / alpha;
    int64_t negative = int64_t(alpha) * z;
    uint32_t word = uint32_t(fix);
    int32_t b0 = word >> 24, b1 = (word >> 16) & 255, b2 = (word >> 8) & 255, b3 = word & 255;
    int64_t width = (((int64_t(b3) * z) / 256 + int64_t(b2) * z) / 256 + int64_t(b1) * z) / beta;
    // A top byte of 255 marks a negative width, whose lower bytes were summed as if positive. For
    // -0.5 at scale 655360, b1 = 248 gives 10158080, and taking off 16 * 655360 leaves -327680.
    if (b0 == 255) width -= negative;
    return int32_t(width);
}

// A VF packet's move, a fix_word of the virtual font's size.
int32_t ScaledMove(int32_t value, int32_t scale) {
    // Dividing by 16 turns the 20 fraction bits into the 16 that Scaled expects: 0x80000 at scale
    // 655360 becomes 0x8000, then 327680.
    return Scaled(value / 16, scale);
}

// Declared ahead because SetChar and RunPacket call each other, one level of virtual font at a
// time.
int32_t SetChar(TeXFontRecord *font, int32_t scale, int32_t code, int32_t codePage, int32_t h,
                int32_t v, int depth);

// A packet's bytes, read within its length.
struct PacketReader {
    // end is one past the last byte. Reads at the end don't advance, so a packet cut short inside
    // an operand can't carry the reader past it.
    const unsigned char *at, *end;
    bool more() const { return at < end; }
    int byte() { return at < end ? *at++ : -1; }
    uint32_t unsigned_(int n) {
        uint32_t value = 0;
        for (int i = 0; i < n; ++i) {
            int b = byte();
            // A missing byte counts as 255, so a signed operand that is wholly missing reads as
            // -1.
            value = value << 8 | uint32_t(b < 0 ? 255 : b);
        }
        return value;
    }
    int32_t signed_(int n) {
        uint32_t value = unsigned_(n);
        // Extends the sign of operands shorter than four bytes: the single byte 0xFE is 254, has
        // bit 7 set and becomes -2. Four bytes already fill the word, and shifting by 32 would be
        // undefined.
        if (n < 4 && (value >> (8 * n - 1)) & 1) value |= ~uint32_t(0) << (8 * n);
        return int32_t(value);
    }
};

// Runs a virtual character's packet at (h, v) of the outer font at its scale.
void RunPacket(TeXFontRecord *font, int32_t scale, VfPacket packet, int32_t code, int32_t h,
               int32_t v, int depth) {
    // Characters set by the page itself have depth 0 and each nested packet adds one, so fonts
    // that refer to each other in a circle end here instead of exhausting the call stack.
    if (depth >= kMaxVfDepth) {
        LogMessage("ERROR: virtual fonts nested too deeply in font: ", font->name);
        return;
    }
    // The packet starts with its length in two bytes, high byte first, not counting those two: 1
    // and 4 mean 260 bytes of opcodes.
    int32_t length = int32_t(packet[0]) << 8 | packet[1];
    PacketReader in{packet + 2, packet + 2 + length};
    // The packet has registers and a stack of its own. Where it leaves them doesn't matter to the
    // caller, since SetChar advances by the character's width.
    DviRegisters r{h, v, 0, 0, 0, 0};
    DviRegisters stack[kVfStackLevels];
    int levels = 0;
    // Until the packet selects a font, its characters come from the first local font.
    VfLocalFont *local = &font->localFonts[0];
    auto localScale = [&]() {
        // A local font's scale is relative to the outer one: 0x8000 inside a font at 655360 gives
        // 327680.
        return local->scale == kUnityScale ? scale : Scaled(local->scale, scale);
    };
    while (in.more()) {
        int op = in.byte();
        if (op <= kDviOpSet1 || op == kDviOpPut1) {
            int32_t c = op < kDviOpSet1 ? op : int32_t(in.unsigned_(1));
            // A local font that has no record draws nothing and leaves h where it is.
            if (local->font) {
                int32_t next = SetChar(local->font, localScale(), c, 0, r.h, r.v, depth + 1);
                if (op != kDviOpPut1) r.h = next;
            }
        } else if (op == kDviOpSetRule || op == kDviOpPutRule) {
            // The first operand is the height and the second the width; the declarators are
            // evaluated in that order. A rule with a size of zero or less isn't drawn, but the set
            // form still moves h by b.
            int32_t a = ScaledMove(in.signed_(4), scale), b = ScaledMove(in.signed_(4), scale);
            if (a > 0 && b > 0 && Actions && Actions->setRule)
                Actions->setRule(Actions->context, r.h, r.v, a, b, depth + 1);
            if (op == kDviOpSetRule) r.h = Moved(r.h, b);
        } else if (op >= kDviOpRight1 && op < kDviOpW0) {
            r.h = Moved(r.h, ScaledMove(in.signed_(op - kDviOpRight1 + 1), scale));
        } else if (op >= kDviOpW0 && op < kDviOpX0) {
            // The opcode kDviOpW0 has no operand and repeats the last w; those after it carry one
            // to four bytes and replace w first. The x, y and z groups work alike.
            if (op > kDviOpW0) r.w = ScaledMove(in.signed_(op - kDviOpW0), scale);
            r.h = Moved(r.h, r.w);
        } else if (op >= kDviOpX0 && op < kDviOpDown1) {
            if (op > kDviOpX0) r.x = ScaledMove(in.signed_(op - kDviOpX0), scale);
            r.h = Moved(r.h, r.x);
        } else if (op >= kDviOpDown1 && op < kDviOpY0) {
            r.v = Moved(r.v, ScaledMove(in.signed_(op - kDviOpDown1 + 1), scale));
        } else if (op >= kDviOpY0 && op < kDviOpZ0) {
            if (op > kDviOpY0) r.y = ScaledMove(in.signed_(op - kDviOpY0), scale);
            r.v = Moved(r.v, r.y);
        } else if (op >= kDviOpZ0 && op < kDviOpFntNum0) {
            if (op > kDviOpZ0) r.z = ScaledMove(in.signed_(op - kDviOpZ0), scale);
            r.v = Moved(r.v, r.z);
        } else if (op >= kDviOpFntNum0 && op < kDviOpXxx1) {
            uint32_t k =
                op < kDviOpFnt1 ? uint32_t(op - kDviOpFntNum0) : in.unsigned_(op - kDviOpFnt1 + 1);
            // An index outside the table falls back to the first local font, so local stays a
            // valid pointer and the packet goes on after the message.
            local = &font->localFonts[k < kVfLocalFontCount ? k : 0];
            if (k >= kVfLocalFontCount) LogMessage("ERROR: Unknown font in VF font: ", font->name);
        } else if (op == kDviOpNop) {
        } else if (op == kDviOpPush) {
            if (levels >= kVfStackLevels) {
                LogMessage("ERROR: VF Stack overflow in Font: ", font->name);
            } else {
                stack[levels] = r;
            }
            // Counted even when nothing was stored. After four pushes the first pop brings levels
            // to 3 and leaves r alone, and the next one restores stack[2], the third push.
            ++levels;
        } else if (op == kDviOpPop) {
            if (levels == 0) {
                LogMessage("ERROR: VF Stack underflow in Font: ", font->name);
            } else if (--levels < kVfStackLevels) {
                r = stack[levels];
            }
        } else if (op >= kDviOpXxx1 && op < kDviOpFntDef1) {
            int bytes = op - kDviOpXxx1 + 1;
            int32_t n = bytes < 4 ? int32_t(in.unsigned_(bytes)) : in.signed_(bytes);
            char text[100];
            // snprintf returns the length it wanted, which a long font name can push past the
            // buffer; the tests against 99 keep the later writes inside it. Specials in a packet
            // are only logged and don't reach the special hook.
            int used = snprintf(text, sizeof text, "Font %s special(%d): ", font->name, n);
            for (int32_t i = 0; i < n && in.more(); ++i) {
                int c = in.byte();
                // Bytes that no longer fit are still read, so that the next opcode is taken from
                // behind the special.
                if (used < 99) text[used++] = char(c);
            }
            text[used < 99 ? used : 99] = 0;
            LogMessage("WARNING ", text);
        } else if ((op >= kDviOpBop && op <= kDviOpEop) ||
                   (op >= kDviOpPre && op <= kDviOpPostPost)) {
            LogMessage("ERROR: invalid BOP/EOP/PRE/POST/POSTPOST in VF: ", font->name);
            // Ends this packet only: SetChar still advances by the character's width and the page
            // continues.
            return;
        } else {
            char text[96];
            snprintf(text, sizeof text, "ERROR: Unsupported code %d in char %d of VF font: ", op,
                     code);
            LogMessage(text, font->name);
            return;
        }
    }
    if (levels > 0)
        LogMessage("WARNING: VF Stack not empty at end of VF-code of font: ", font->name);
}

// Sets one character: its hook, and for a virtual font its packet. Returns the h after it.
int32_t SetChar(TeXFontRecord *font, int32_t scale, int32_t code, int32_t codePage, int32_t h,
                int32_t v, int depth) {
    // The case before a page's first font selection, and after SelectFont failed. The character
    // takes no width.
    if (!font) {
        LogMessage("ERROR: There is no current DVI font");
        return h;
    }
    // Having local fonts is what makes a font virtual. A nonzero codePage picks one of its tables
    // of packets by page; a font without such tables has no character there.
    if (font->localFonts) {
        VfPacket *packets = font->packets;
        if (codePage) packets = font->unicodePackets ? font->unicodePackets[codePage] : nullptr;
        VfPacket packet = packets ? packets[code] : nullptr;
        if (!packet) return h; // no such character: skipped
        // The hook gets the virtual character itself before the packet runs, then the characters
        // inside at depth + 1, so a hook has to tell them apart by depth or by font->localFonts.
        if (Actions && Actions->setChar)
            Actions->setChar(Actions->context, font, scale, code, codePage, h, v, depth);
        RunPacket(font, scale, packet, code, h, v, depth);
        return Moved(h, DVI_Char_Width(font, scale, code, codePage));
    }
    if (Actions && Actions->setChar)
        Actions->setChar(Actions->context, font, scale, code, codePage, h, v, depth);
    return Moved(h, DVI_Char_Width(font, scale, code, codePage));
}

void SelectFont(DviDocument *document, int32_t number) {
    DviFontDef *font = DVI_Find_Font(document, number);
    if (!font && document->engineBuffer && DVI_Engine_Font(document, number))
        font = DVI_Find_Font(document, number); // defined on a page not read yet
    if (font) {
        CurrentFont = font->font;
        CurrentScale = font->scale;
        return;
    }
    LogMessage("ERROR: Unknown font identifier in DVI File: ", std::to_string(number).c_str());
    // Without a current font, the characters up to the next selection are reported by SetChar and
    // skipped; the page isn't abandoned.
    CurrentFont = nullptr;
    CurrentScale = kDviUnknownFontScale;
}

// Reads a special's text; only as much as the data holds, never more than its length.
bool ReadSpecial(int n, std::string *text) {
    int32_t length = DVI_Get_Special_Length(n);
    if (length < 0) return false;
    for (int32_t i = 0; i < length; ++i) {
        int byte = DVI_Next_Byte();
        // On false, text may hold the bytes read so far. Appending them singly means that a huge
        // length takes no memory beyond what the data provides.
        if (byte < 0) return false;
        text->push_back(char(byte));
    }
    return true;
}

void Special(int32_t offset, const std::string &text) {
    if (*PageViewHook.traceState & 1) LogMessage("Special: ", text.c_str());
    if (Actions && Actions->special) {
        // A specials-only job steps over characters and moves, so the registers hold no real
        // position and the hook is given 0, 0.
        bool placed = !Actions->specialsOnly;
        Actions->special(Actions->context, offset, text.c_str(), int32_t(text.size()),
                         placed ? Registers.h : 0, placed ? Registers.v : 0);
    }
}

} // namespace

int32_t DVI_Char_Width(const TeXFontRecord *font, int32_t scale, int32_t code, int32_t codePage) {
    // a width kept at this scale first: each character of a page comes here twice
    if (font && codePage == 0 && font->scaledFor == scale && uint32_t(code) < kFontCodes &&
        ((font->scaledKnown[code >> 6] >> (code & 63)) & 1))
        return font->scaledWidths[code];
    if (!font || !font->widths || code < 0 || code >= kFontCodes) return 0;
    if (codePage) {
        const int32_t *page = font->unicodeWidths ? font->unicodeWidths[codePage] : nullptr;
        return page ? Scaled(page[code], scale) : 0;
    }
    if (font->widths == FallbackWidths) return Scaled(font->widths[code], scale);
    // The font keeps widths for a single scale. A new scale must clear the known bits, or widths
    // of the old one would be returned; a font used at two sizes in turn computes them again at
    // each change.
    if (font->scaledFor != scale) {
        font->scaledFor = scale;
        memset(font->scaledKnown, 0, sizeof font->scaledKnown);
    }
    uint64_t bit = uint64_t(1) << (code & 63);
    if (!(font->scaledKnown[code >> 6] & bit)) {
        font->scaledWidths[code] = TeXWidth(font->fixWords[code], scale);
        font->scaledKnown[code >> 6] |= bit;
    }
    return font->scaledWidths[code];
}

void DVI_Define_Font(DviDocument *document, int n) {
    DVI_Read_Font_Def(document, n, true);
}

void FontPool_Init() {
    DVI_Reset_State();
    FontPool_Create();
    FontPool_Forget_PostScript_Fonts();
}

namespace {

// The operand bytes of each opcode that a specials-only job steps over (characters, moves,
// font selections), -1 for the others.
constexpr std::array<int8_t, 256> kSteppedBytes = [] {
    std::array<int8_t, 256> bytes;
    bytes.fill(-1);
    for (int op = 0; op < kDviOpSet1; ++op)
        bytes[size_t(op)] = 0;
    bytes[kDviOpSet1] = bytes[kDviOpPut1] = 1;
    bytes[kDviOpSet2] = bytes[kDviOpPut2] = 2;
    bytes[kDviOpNop] = 0;
    for (int op = kDviOpFntNum0; op < kDviOpFnt1; ++op)
        bytes[size_t(op)] = 0;
    for (int n = 1; n <= 4; ++n) {
        for (int first :
             {kDviOpRight1, kDviOpW1, kDviOpX1, kDviOpDown1, kDviOpY1, kDviOpZ1, kDviOpFnt1})
            bytes[size_t(first + n - 1)] = int8_t(n);
    }
    for (int op : {kDviOpW0, kDviOpX0, kDviOpY0, kDviOpZ0})
        bytes[size_t(op)] = 0;
    return bytes;
}();

// Returns 1 only on reaching eop; data that ends early, a bad special, too deep a stack or an
// illegal opcode gives 0.
int InterpretPage(DviDocument *document, int32_t originH, int32_t originV) {
    CurrentFont = nullptr;
    CurrentScale = kDviUnknownFontScale;
    // Drops levels above the base only, as those below belong to a page whose interpretation this
    // one interrupted.
    Stack.resize(StackBase);
    Registers = {originH, originV, 0, 0, 0, 0};
    char text[96];
    int32_t maxChars = 0, run = 0;
    // Without a runFull hook maxChars stays 0, which turns the counting of runs off.
    if (Actions && Actions->runFull)
        maxChars = std::clamp(Actions->maxChars, int32_t(0), kDviMaxCharsLimit);
    bool stepChars = Actions && Actions->specialsOnly;
    // A page can't push deeper than the postamble says; the engine's pages go up to its depth.
    size_t maxDepth = size_t(document->maxStackDepth > 0 ? document->maxStackDepth : 0);
    for (;;) {
        int op = DVI_Next_Byte();
        // The end of the data is treated as opcode 255, which ends in a branch that reports an
        // error and returns 0.
        if (op < 0) op = 255;
        if (stepChars && kSteppedBytes[size_t(op)] >= 0) {
            if (op < kDviOpSet1)
                DVI_Skip_Below(TheReader, kDviOpSet1); // the rest of a run of characters
            else
                DVI_Skip_Bytes(TheReader, kSteppedBytes[size_t(op)]);
            continue;
        }
        DviRegisters &r = Registers;
        // Opcodes above kDviOpSet1 break a run, so only characters set directly one after another
        // are counted.
        if (op > kDviOpSet1) run = 0;
        if (op <= kDviOpSet1 || op == kDviOpPut1 || op == kDviOpSet2 || op == kDviOpPut2) {
            int32_t code = op, page = 0;
            if (op == kDviOpSet1 || op == kDviOpPut1) code = int32_t(DVI_Get_Unsigned(1));
            if (op == kDviOpSet2 || op == kDviOpPut2) {
                // The two operand bytes are the page and the code in it: 1 and 65 mean code 65 of
                // page 1, while page 0 is the font's ordinary table.
                page = int32_t(DVI_Get_Unsigned(1));
                code = int32_t(DVI_Get_Unsigned(1));
            }
            int32_t next = SetChar(CurrentFont, CurrentScale, code, page, r.h, r.v, 0);
            if (op == kDviOpSet1 || op == kDviOpSet2 || op < kDviOpSet1) r.h = next;
            // With maxChars at 3 the hook is called after every third character of an unbroken
            // run, when h has already moved past it.
            if (op <= kDviOpSet1 && maxChars > 0 && ++run >= maxChars) {
                Actions->runFull(Actions->context);
                run = 0;
            }
        } else if (op == kDviOpSetRule || op == kDviOpPutRule) {
            int32_t a = DVI_Get_Signed(4), b = DVI_Get_Signed(4);
            // Sizes of 1 or less, negative ones too, count as 0: the rule isn't drawn, and such a
            // width doesn't move h.
            if (a <= 1) a = 0;
            if (b <= 1) b = 0;
            if (a > 0 && b > 0 && Actions && Actions->setRule)
                Actions->setRule(Actions->context, r.h, r.v, a, b, 0);
            if (op == kDviOpSetRule) r.h = Moved(r.h, b);
        } else if (op == kDviOpNop) {
        } else if (op == kDviOpBop) {
            int32_t counts[kDviCounters];
            for (int32_t &count : counts)
                count = DVI_Get_Signed(4);
            // Read only to bring the reader to the opcode after bop.
            DVI_Get_Signed(4); // back pointer
            r = {originH, originV, 0, 0, 0, 0};
            if (Actions && Actions->beginPage) Actions->beginPage(Actions->context, counts);
        } else if (op == kDviOpEop) {
            // Leftover levels are reported and dropped, but the page still counts as complete.
            if (Stack.size() != StackBase) LogMessage("ERROR: ", "Stack not empty at EOP");
            Stack.resize(StackBase);
            if (Actions && Actions->endPage)
                Actions->endPage(Actions->context, stepChars ? 0 : r.h, stepChars ? 0 : r.v);
            return 1;
        } else if (op == kDviOpPush) {
            // Measured from StackBase, so a nested page has the full depth for itself. A document
            // with a depth of 0 allows no push at all.
            if (Stack.size() - StackBase >= maxDepth) {
                LogMessage("ERROR: ", "Stack deeper than the postamble allows");
                return 0;
            }
            Stack.push_back(r);
        } else if (op == kDviOpPop) {
            // The check against the base keeps surplus pops from taking levels of an interrupted
            // page; the registers stay as they are.
            if (Stack.size() == StackBase) {
                LogMessage("ERROR: ", "More POPs than PUSHes");
            } else {
                r = Stack.back();
                Stack.pop_back();
            }
        } else if (op >= kDviOpRight1 && op < kDviOpW0) {
            r.h = Moved(r.h, DVI_Get_Signed(op - kDviOpRight1 + 1));
        } else if (op >= kDviOpW0 && op < kDviOpX0) {
            if (op > kDviOpW0) r.w = DVI_Get_Signed(op - kDviOpW0);
            r.h = Moved(r.h, r.w);
        } else if (op >= kDviOpX0 && op < kDviOpDown1) {
            if (op > kDviOpX0) r.x = DVI_Get_Signed(op - kDviOpX0);
            r.h = Moved(r.h, r.x);
        } else if (op >= kDviOpDown1 && op < kDviOpY0) {
            r.v = Moved(r.v, DVI_Get_Signed(op - kDviOpDown1 + 1));
        } else if (op >= kDviOpY0 && op < kDviOpZ0) {
            if (op > kDviOpY0) r.y = DVI_Get_Signed(op - kDviOpY0);
            r.v = Moved(r.v, r.y);
        } else if (op >= kDviOpZ0 && op < kDviOpFntNum0) {
            if (op > kDviOpZ0) r.z = DVI_Get_Signed(op - kDviOpZ0);
            r.v = Moved(r.v, r.z);
        } else if (op >= kDviOpFntNum0 && op < kDviOpFnt1) {
            SelectFont(document, op - kDviOpFntNum0);
        } else if (op >= kDviOpFnt1 && op < kDviOpXxx1) {
            SelectFont(document, int32_t(DVI_Get_Unsigned(op - kDviOpFnt1 + 1)));
        } else if (op >= kDviOpXxx1 && op < kDviOpFntDef1) {
            int32_t offset = DVI_Offset() - 1; // the opcode's
            std::string special;
            if (!ReadSpecial(op - kDviOpXxx1 + 1, &special)) {
                LogMessage("ERROR: ", "Special longer than the DVI data");
                return 0;
            }
            Special(offset, special);
        } else if (op >= kDviOpFntDef1 && op < kDviOpPre) {
            DVI_Define_Font(document, op - kDviOpFntDef1 + 1);
        } else if (op >= kDviOpPre && op <= 251) {
            LogFormat("ERROR: ", "Illegal op-code %d(decimal) inside the page", op);
            return 0;
        } else if (op == kOpCompressed) {
            LogMessage("Compressed DVI file not supported by this version", "");
            return 0;
        } else {
            snprintf(text, sizeof text, "Unknown op-code %d", op);
            LogMessage("ERROR: ", text);
            return 0;
        }
    }
}

} // namespace

int DVI_Interpret_Page(DviDocument *document, int32_t originH, int32_t originV,
                       const DviActions *actions) {
    // A hook may lead to another page being interpreted, so the caller's hooks are put back
    // afterwards.
    const DviActions *saved = Actions;
    Actions = actions;
    int result = InterpretPage(document, originH, originV);
    Actions = saved;
    return result;
}

int DVI_Scan_Page(DviDocument *document, int32_t page, const DviActions *actions) {
    if (page < 0 || page >= document->totalPages || !document->pageOffsets) return 0;
    DviSavedReader savedReader;
    DVI_Save_Reader(&savedReader);
    PageState saved{Registers, StackBase, CurrentFont, CurrentScale};
    int32_t savedPage = document->currentPage;
    // The nested page's stack begins above the levels in use. InterpretPage cuts the stack to this
    // base, so setting it later would lose the outer page's levels.
    StackBase = Stack.size();
    document->currentPage = page;
    int result = 0;
    // A failed seek leaves result at 0 and still runs the restoring steps below.
    if (DVI_Seek(document->file, document->engineBuffer, document->pageOffsets[page]))
        result = DVI_Interpret_Page(document, 0, 0, actions);
    // Must come before StackBase is restored: cutting to the outer base would remove the levels
    // the interrupted page has pushed.
    Stack.resize(StackBase);
    Registers = saved.registers;
    StackBase = saved.stackBase;
    CurrentFont = saved.font;
    CurrentScale = saved.scale;
    document->currentPage = savedPage;
    DVI_Restore_Reader(&savedReader);
    return result;
}

void DVI_Free_Literal_Headers(DviDocument *document) {
    while (DviLiteralHeader *node = document->literalHeaders) {
        // The next node is taken before its owner is freed. The list ends up empty, so a second
        // call does nothing.
        document->literalHeaders = node->next;
        xfree(node->text, "TeX");
        xfree(node, "TeX");
    }
}
