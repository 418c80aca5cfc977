// DVI export: the engine's DVI buffer written as a standalone DVI file. The buffer's pages are
// copied opcode by opcode; font definitions, the page background and colour-stack specials,
// the back pointers, the postamble and post_post are added.
#include "dvi/document/dvi_state.h"
#include "dvi/link/tex_link.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Bits kept per font number: used is set by a selection, defined once a definition has been
// handled. Postamble repeats the definition of a font with either bit.
constexpr uint8_t kFontUsed = 1, kFontDefined = 2;
constexpr int32_t kPostMaxSize = 65536;   // the postamble's maximum height plus depth and width
constexpr int32_t kPostStackDepth = 1024; // and its maximum stack depth

// Takes the buffer in runs: when the current run is used up, the next is asked for at offset next.
// Returns -1 when there is no more.
int Export_Next_Byte() {
    if (TeXLink.dviExport.at == TeXLink.dviExport.end) {
        const unsigned char *bytes = nullptr;
        int32_t n = TEX_CALL(DVIBUF_Get, TeXLink.dviExport.buffer, TeXLink.dviExport.next, &bytes);
        if (n <= 0 || !bytes) return -1;
        TeXLink.dviExport.at = bytes;
        TeXLink.dviExport.end = bytes + n;
        TeXLink.dviExport.next += n;
    }
    ++TeXLink.dviExport.read;
    return *TeXLink.dviExport.at++;
}

void Put(int byte) {
    fputc(byte, TeXLink.dviExport.out);
    // This count is the output offset that the back pointers are made of, so bytes must not go to
    // the file by another way.
    ++TeXLink.dviExport.written;
}

void Export_Put_Number(int n, uint32_t value) {
    for (int i = n - 1; i >= 0; --i)
        Put(int((value >> (8 * i)) & 0xFF));
}

// Bytes past the end read as 255.
uint32_t Export_Get_Unsigned(int n) {
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
        int byte = Export_Next_Byte();
        value = value << 8 | uint32_t(byte < 0 ? 0xFF : byte);
    }
    return value;
}

void Export_Copy_Bytes(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        // Past the buffer's end 255 is written, so the command still has its full length.
        int byte = Export_Next_Byte();
        Put(byte < 0 ? 0xFF : byte);
    }
}

void Export_Font_Def(int32_t k) {
    TeXFontInfo info = {};
    if (!TEX_CALL(GetTeXFontInfo, k, &info) || !(info.flags & 1)) {
        LogMessage("ERROR: can't retrieve font info...");
        return;
    }
    // The length is bounded by the array, so a name that fills it without a closing zero is still
    // read correctly.
    size_t length = strnlen(info.name, sizeof info.name);
    Put(k <= 255 ? 243 : 244);
    Export_Put_Number(k <= 255 ? 1 : 2, uint32_t(k));
    Export_Put_Number(4, info.checksum);
    Export_Put_Number(4, uint32_t(info.scale));
    Export_Put_Number(4, uint32_t(info.designSize));
    Put(0);
    Put(int(length));
    for (size_t i = 0; i < length; ++i)
        Put(uint8_t(info.name[i]));
    LogMessage("Define Font: ", std::string(info.name, length).c_str());
}

void Export_Special(const std::string &text) {
    LogMessage("xxspecial: ", text.c_str());
    // The longest special written is 65535 bytes, the most a 2-byte length holds; the rest is cut
    // off.
    size_t n = std::min(text.size(), size_t(0xFFFF));
    bool short_ = n < 256;
    Put(short_ ? 239 : 240);
    Export_Put_Number(short_ ? 1 : 2, uint32_t(n));
    for (size_t i = 0; i < n; ++i)
        Put(uint8_t(text[i]));
}

// A selection of font k: its definition before its first use.
void SelectFont(uint32_t k) {
    if (k >= uint32_t(kExportFonts)) {
        LogMessage("ERROR: font selection number is out of range");
        return;
    }
    if (!(TeXLink.dviExport.fonts[k] & kFontDefined)) {
        Export_Font_Def(int32_t(k));
        TeXLink.dviExport.fonts[k] |= kFontDefined;
    }
    TeXLink.dviExport.fonts[k] |= kFontUsed;
}

const char *PageText(char **texts, int32_t page) {
    // Null for a page outside 0 to complete - 1. Eop relies on this after the last page, when it
    // asks for one page too many.
    return texts && page >= 0 && page < TeXLink.dviExport.buffer->complete ? texts[page] : nullptr;
}

// Splits at the colons, bottom level first. An empty text still gives one empty level, so
// levels[0] exists for the callers.
std::vector<std::string> Levels(const char *stack) {
    std::vector<std::string> levels;
    std::string text = stack;
    size_t at = 0;
    for (;;) {
        size_t colon = text.find(':', at);
        levels.push_back(text.substr(at, colon - at));
        if (colon == std::string::npos) break;
        at = colon + 1;
    }
    return levels;
}

void Bop() {
    int32_t here = TeXLink.dviExport.written;
    Put(139);
    // The ten counters are copied, but the engine's back pointer is read and dropped. Added
    // specials and definitions shift the offsets, so the pointer is made from the output's own.
    Export_Copy_Bytes(40);
    (void)Export_Get_Unsigned(4);
    Export_Put_Number(4, uint32_t(TeXLink.dviExport.lastBop));
    TeXLink.dviExport.lastBop = here;
    if (const char *background =
            PageText(TeXLink.dviExport.buffer->backgrounds, TeXLink.dviExport.page))
        Export_Special(std::string("background ") + background);
    if (const char *stack =
            PageText(TeXLink.dviExport.buffer->colorStacks, TeXLink.dviExport.page)) {
        LogMessage("Load Color Stack: ", stack);
        std::vector<std::string> levels = Levels(stack);
        // The bottom level is set rather than pushed, and Default needs no special.
        // Default:Red:Blue gives "color push Red" and "color push Blue".
        if (strcasecmp(levels[0].c_str(), "Default") != 0) Export_Special("color " + levels[0]);
        for (size_t i = 1; i < levels.size(); ++i)
            Export_Special("color push " + levels[i]);
    }
}

// The stack at a page's end is the next page's at its start; the last page's end is taken to
// hold the stack it started with.
void Eop() {
    // Moved on first, so that the lookup below gets the next page's stack.
    ++TeXLink.dviExport.page;
    const char *stack = PageText(TeXLink.dviExport.buffer->colorStacks, TeXLink.dviExport.page);
    if (!stack) stack = PageText(TeXLink.dviExport.buffer->colorStacks, TeXLink.dviExport.page - 1);
    if (stack) {
        LogMessage("Wrap Color Stack: ", stack);
        // One pop for each level above the bottom: three levels give two pops. They must come
        // before the eop written below to belong to this page.
        for (size_t i = 1; i < Levels(stack).size(); ++i)
            Export_Special("color pop");
    }
    Put(140);
}

void Unexpected(const char *what, int code) {
    char text[64];
    snprintf(text, sizeof text, "%s DVI code: %d(%x)", what, code, code);
    LogMessage("ERROR: ", text);
}

void CopyOpcode(int c) {
    if (c <= 127) return Put(c);
    // The font number is in the opcode: 171 selects font 0 and 234 font 63. SelectFont comes first
    // so that a needed definition precedes the selection.
    if (c >= 171 && c <= 234) {
        SelectFont(uint32_t(c - 171));
        return Put(c);
    }
    // The cases are grouped by parameter bytes: 1, 2, 3 or 4 for characters and movements, 8 for
    // the two 4-byte sides of a rule, and none for the rest.
    switch (c) {
    case 128:
    case 133:
    case 143:
    case 148:
    case 153:
    case 157:
    case 162:
    case 167:
        Put(c);
        return Export_Copy_Bytes(1);
    case 129:
    case 134:
    case 144:
    case 149:
    case 154:
    case 158:
    case 163:
    case 168:
        Put(c);
        return Export_Copy_Bytes(2);
    case 145:
    case 150:
    case 155:
    case 159:
    case 164:
    case 169:
        Put(c);
        return Export_Copy_Bytes(3);
    case 146:
    case 151:
    case 156:
    case 160:
    case 165:
    case 170:
        Put(c);
        return Export_Copy_Bytes(4);
    case 132:
    case 137:
        Put(c);
        return Export_Copy_Bytes(8);
    case 138:
    case 141:
    case 142:
    case 147:
    case 152:
    case 161:
    case 166:
        return Put(c);
    case 139:
        return Bop();
    case 140:
        return Eop();
    case 235:
    case 236:
    case 237:
    case 238: {
        int n = c - 234;
        // The number is read before the opcode is written, as SelectFont may have to put a
        // definition in between. Opcode 236 has n = 2.
        uint32_t k = Export_Get_Unsigned(n);
        SelectFont(k);
        Put(c);
        return Export_Put_Number(n, k);
    }
    case 239:
    case 240:
    case 241:
    case 242: {
        int n = c - 238;
        uint32_t length = Export_Get_Unsigned(n);
        Put(c);
        Export_Put_Number(n, length);
        return Export_Copy_Bytes(length);
    }
    case 243:
    case 244:
    case 245:
    case 246: {
        int n = c - 242;
        uint32_t k = Export_Get_Unsigned(n);
        // A definition in the buffer is copied below and marked here, so SelectFont doesn't write
        // a second one.
        if (k >= uint32_t(kExportFonts))
            LogMessage("ERROR: font definition number is out of range");
        else
            TeXLink.dviExport.fonts[k] |= kFontDefined;
        Put(c);
        Export_Put_Number(n, k);
        // Checksum, scaled size and design size, 4 bytes each.
        Export_Copy_Bytes(12);
        uint32_t a = Export_Get_Unsigned(1), l = Export_Get_Unsigned(1);
        Put(int(a));
        Put(int(l));
        return Export_Copy_Bytes(a + l);
    }
    case 247: {
        Put(c);
        // The id byte and the 4-byte num, den and mag: 1 + 3 * 4 = 13. The comment's length and
        // text follow.
        Export_Copy_Bytes(13);
        uint32_t length = Export_Get_Unsigned(1);
        Put(int(length));
        return Export_Copy_Bytes(length);
    }
    // A post or post_post opcode from the buffer isn't written, since Postamble adds its own after
    // the last opcode.
    case 248:
    case 249:
        return Unexpected("Missplaced", c);
    case 250:
    case 251:
        Unexpected("Unsupported", c);
        return Put(c);
    default:
        Unexpected("Unknown", c);
        return Put(c);
    }
}

void Postamble() {
    // The offset of the post opcode, which post_post must point back to, so it is taken before
    // that byte is written.
    int32_t q = TeXLink.dviExport.written;
    Put(248);
    Export_Put_Number(4, uint32_t(TeXLink.dviExport.lastBop));
    Export_Put_Number(4, TeXLink.dviExport.buffer->num);
    Export_Put_Number(4, TeXLink.dviExport.buffer->den);
    Export_Put_Number(4, uint32_t(TeXLink.dviExport.buffer->mag));
    Export_Put_Number(4, kPostMaxSize);
    Export_Put_Number(4, kPostMaxSize);
    Export_Put_Number(2, kPostStackDepth);
    Export_Put_Number(2, uint32_t(TeXLink.dviExport.buffer->complete));
    for (int32_t k = 0; k < kExportFonts; ++k)
        if (TeXLink.dviExport.fonts[k]) Export_Font_Def(k);
    Put(249);
    Export_Put_Number(4, uint32_t(q));
    Put(2);
    for (int i = 0; i < 4; ++i)
        Put(223);
}

} // namespace

int32_t DVI_Export(const char *path) {
    // Only a current document that has an engine buffer can be exported.
    if (!Dvi.kept.current || !Dvi.kept.current->engineBuffer) {
        LogMessage("ERROR: ", "There is no DVI Buffer");
        return 0;
    }
    FILE *out = fopen(DVI_In_Document_Folder(Dvi.kept.current, path).c_str(), "wb");
    if (!out) {
        LogMessage("ERROR: Can't create DVI file: ", path);
        return 0;
    }
    LogMessage("Exporting DVI File: ", path);
    // Cleared for each export, so the counters, font bits and last bop of an earlier one don't
    // carry over.
    TeXLink.dviExport = {};
    TeXLink.dviExport.buffer = Dvi.kept.current->engineBuffer;
    TeXLink.dviExport.out = out;
    // CopyOpcode consumes a command's parameters, so the next byte read here is an opcode again.
    for (int c; (c = Export_Next_Byte()) >= 0;)
        CopyOpcode(c);
    Postamble();
    fclose(out);
    // The count of bytes read from the buffer, not of those written; the early exits give 0.
    return TeXLink.dviExport.read;
}
