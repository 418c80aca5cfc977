// The reader of Win32 in-memory dialog templates (DLGTEMPLATE and DLGTEMPLATEEX with their
// items), as PostScript holds them in strings. Every read is checked against the string's
// length: a template that claims more than it holds is refused with a logged error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A menu, class or title field: an ordinal or a text.
struct TemplateText {
    bool isOrdinal = false;
    uint16_t ordinal = 0;
    std::u16string text;
};

struct DialogTemplateHeader {
    uint32_t style = 0, exStyle = 0, helpId = 0;
    uint16_t itemCount = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    TemplateText menu, windowClass, title;
    int16_t pointSize = 0, weight = 0;
    uint8_t italic = 0;
    std::u16string faceName;
    bool extended = false;
};

struct DialogTemplateItem {
    uint32_t style = 0, exStyle = 0, helpId = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    int32_t id = 0;
    std::u16string className; // empty for an unknown built-in class
    TemplateText title;
    uint16_t creationBytes = 0;
};

inline constexpr uint32_t kDsSetFont = 0x40;

// 1 with the header and the offset of the first item, 0 (logged) when the bytes end early.
int ReadDialogTemplateHeader(const unsigned char *bytes, size_t size, DialogTemplateHeader *header,
                             size_t *first_item);
// 1 with the item at offset and the offset of the next, 0 (logged) when the bytes end early.
int ReadDialogTemplateItem(const unsigned char *bytes, size_t size, bool extended, size_t offset,
                           DialogTemplateItem *item, size_t *next);

// The 8-bit form of 16-bit text: each unit's high byte when not 0, then its low byte when not
// 0 (the text ends at a 0 unit).
std::string PackWideText(const std::u16string &text);
