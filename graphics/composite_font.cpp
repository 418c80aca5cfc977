// Characters of composite fonts: how each FMapType maps the bytes of a string to a font
// index and a character code.
#include "graphics/gstate.h"
#include "graphics/text_internal.h"
#include "kernel/kernel.h"

#include <string>

namespace {

// Splits the string of a composite font into characters, one a call: CompositeFont_NextChar takes
// a byte position, returns the position to go on from and leaves a font index and a character code
// in its out parameters. The font's FMapType picks the branch of its switch. Keys that a mapping
// needs are read from the font dictionary at first use and kept in the FontID. A missing key or a
// cut-off character ends the string: the return value is the length and the code stays -1.
enum FMapType : int32_t {
    kMap88 = 2,
    kMapEscape = 3,
    kMap17 = 4,
    kMap97 = 5,
    kMapSubsVector = 6,
    kMapDoubleEscape = 7,
    kMapShift = 8,
    kMap16 = 9,
};

// Reads an integer key of the composite font once; false (after the message) when missing.
bool IntegerKey(FontID *font, const char *key, int32_t *field) {
    // MakeFontID starts these fields at -1, so a value of 0 or more was read earlier and the
    // dictionary is not searched again.
    if (*field >= 0) return true;
    const PSObject *value = Dict_Get(font->FontDict, key);
    if (!value || PS_type(*value) != kIntegerType || value->value.integer < 0) {
        LogMessage("ERROR: Wrong or missed composite font key: ", key);
        return false;
    }
    *field = value->value.integer;
    return true;
}

// FMapType 6: the index of the range holding the big-endian number of the next bytes.
int32_t SubsVectorChar(FontID *font, const uint8_t *bytes, int32_t length, int32_t position,
                       int32_t *index, int32_t *code) {
    if (PS_type(font->SubsVector) == kNullType) {
        const PSObject *value = Dict_Get(font->FontDict, "SubsVector");
        if (!value || PS_type(*value) != kStringType || value->length < 1) {
            LogMessage("ERROR: Wrong or missed composite font key: ", "SubsVector");
            return length;
        }
        font->SubsVector = *value;
    }
    const uint8_t *subs = font->SubsVector.value.string;
    // The first byte holds the width less one: 0 means one-byte characters, 3 means four.
    int32_t width = subs[0] + 1; // bytes a character takes, and each range size
    // More than four bytes would overflow the 32-bit number, and the sizes after the first byte
    // must divide evenly into entries.
    if (width > 4 || (font->SubsVector.length - 1) % width != 0) {
        LogMessage("ERROR: Wrong or missed composite font key: ", "SubsVector");
        return length;
    }
    if (length - position < width) return length;
    uint32_t number = 0;
    for (int32_t i = 0; i < width; ++i)
        number = number << 8 | bytes[position + i];
    int32_t ranges = (font->SubsVector.length - 1) / width;
    int32_t range = 0;
    for (; range < ranges; ++range) {
        uint32_t size = 0;
        for (int32_t i = 0; i < width; ++i)
            size = size << 8 | subs[1 + range * width + i];
        // Sizes 100 and 50 with the number 120: 120 is not below 100, so 20 is left, which is
        // below 50, giving index 1 and code 20. A number past all ranges, such as 200, ends with
        // index 2, one beyond the last range, and code 50.
        if (number < size) break;
        number -= size;
    }
    *index = range;
    *code = int32_t(number);
    return position + width;
}

} // namespace

int32_t CompositeFont_NextChar(FontID *font, const uint8_t *bytes, int32_t length, int32_t position,
                               int32_t *index, int32_t *code) {
    *code = -1; // stays so when the string ends without another character
    if (position >= length) return length;
    auto two = [&](int32_t *first, int32_t *second) {
        if (length - position < 2) return false;
        *first = bytes[position], *second = bytes[position + 1];
        return true;
    };
    int32_t a, b;
    switch (font->FMapType) {
    case kMap88:
        if (!two(&a, &b)) return length;
        *index = a, *code = b;
        return position + 2;
    case kMap17:
        *index = bytes[position] >> 7, *code = bytes[position] & 0x7F;
        return position + 1;
    // Nine bits of index, seven of code: the bytes 3 and 0x90 give index 7 and code 16.
    case kMap97:
        if (!two(&a, &b)) return length;
        *index = a * 2 + (b >> 7), *code = b & 0x7F;
        return position + 2;
    // The index is left as the caller had it.
    case kMap16:
        if (!two(&a, &b)) return length;
        *code = a * 256 + b;
        return position + 2;
    case kMapSubsVector:
        return SubsVectorChar(font, bytes, length, position, index, code);
    case kMapEscape:
    case kMapDoubleEscape: {
        if (!IntegerKey(font, "EscChar", &font->EscChar)) return length;
        // Loops because font changes can follow each other; the last one counts. With EscChar 255
        // and double escape, the bytes 255 255 3 65 give index 259 and code 65.
        while (position < length && bytes[position] == font->EscChar) {
            if (length - position < 2) return length;
            if (font->FMapType == kMapDoubleEscape && bytes[position + 1] == font->EscChar) {
                if (length - position < 3) return length;
                *index = 256 + bytes[position + 2];
                position += 3;
            } else {
                *index = bytes[position + 1];
                position += 2;
            }
        }
        // The index may already have changed here although no character follows.
        if (position >= length) return length;
        *code = bytes[position];
        return position + 1;
    }
    case kMapShift:
        if (!IntegerKey(font, "ShiftIn", &font->ShiftIn) ||
            !IntegerKey(font, "ShiftOut", &font->ShiftOut)) {
            return length;
        }
        // Shift bytes only switch the index between 0 and 1; without one, the caller's index stays
        // in force, so it must be carried from call to call.
        for (; position < length; ++position) {
            if (bytes[position] == font->ShiftIn) {
                *index = 0;
            } else if (bytes[position] == font->ShiftOut) {
                *index = 1;
            } else {
                *code = bytes[position];
                return position + 1;
            }
        }
        return length;
    default:
        LogMessage("ERROR-CompositeFont: Unsupported FMapType = ",
                   std::to_string(font->FMapType).c_str());
        *code = bytes[position];
        return position + 1;
    }
}
