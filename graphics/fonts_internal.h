// Fonts inside the graphics engine: the FontID record behind fonttype objects, the glyph
// outlines of font dictionaries, and the show family.
#pragma once

#include "graphics/graphics_internal.h"

enum FontKind : int16_t {
    kFontComposite = 0,
    kFontOutline = 1,
    kFontDevice = 2,
    kFontProcedure = 3,
};

inline constexpr int kDeviceFontFields = 8;
inline constexpr int kShowLimit = 256; // show works on a copy of at most this many bytes

// The data of a fonttype object, made by makefontID and stored in its font under FID.
struct FontID {
    PSExtendedObject header;
    int32_t Serial;
    PSDict *FontDict;
    int16_t Kind;
    float FUnit;
    float StrokeWidth; // -1: filled
    int32_t *Widths;   // 256 16.16 widths of metric x FUnit, or null
    PSObject TTFFile;
    // Device fonts: average width, weight, italic, character set, output precision, clip
    // precision, quality, pitch and family; the character maps and the face name.
    int32_t Device[kDeviceFontFields];
    uint8_t *CharMap8;
    uint16_t *CharMap16;
    char *FaceName;
    // Procedure fonts.
    PSObject BuildChar, BuildGlyph;
    // Outline fonts.
    PSObject Encoding, CharStrings;
    // Composite fonts.
    int32_t FMapType;
    PSObject FDepVector;
};

// The width setcachedevice or setcharwidth stored, in device space.
extern float CharWidth[2];

// The value of a name key in a dictionary, or null.
const PSObject *Dict_Get(const PSDict *dict, const char *key);
// The font dictionary of the current font (the FontID's when the state has none).
PSDict *Font_CurrentDict();

// Draws count glyphs of character codes (or, with null bytes, the glyph named name) of a
// font dictionary at the current point into the current path, moving the current point by
// each advance: 0, invalidfont or limitcheck.
PSNameId Font_GlyphOutline(PSDict *font, const Matrix *fontMatrix, const uint8_t *bytes,
                           int32_t count, PSNameId name);

PSNameId PS_setfont(PSDict *font);

PSNameId Font_Operate(int code, ps::OperatorCall &call);
PSNameId Show_Operate(int code, ps::OperatorCall &call);
