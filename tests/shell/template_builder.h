// Builds Win32 dialog templates byte by byte, in either form, for the readers' tests.
#pragma once

#include <cstdint>
#include <string>

class TemplateBuilder {
  public:
    explicit TemplateBuilder(bool extended) : extended_(extended) {}
    TemplateBuilder &header(uint32_t style, uint16_t items, const std::u16string &title,
                            uint32_t helpId = 0, uint16_t cx = 300, uint16_t cy = 40) {
        if (extended_) {
            u16(1), u16(0xFFFF), u32(helpId), u32(0), u32(style);
        } else {
            u32(style), u32(0);
        }
        u16(items), u16(1), u16(2), u16(cx), u16(cy);
        u16(0), u16(0), text(title);
        if (style & 0x40) {
            u16(9);
            if (extended_) u16(400), bytes_ += '\0', bytes_ += '\1';
            text(u"Sans");
        }
        align();
        return *this;
    }
    // cls: a built-in ordinal when below 0x100 and not 0, else the class text.
    TemplateBuilder &item(uint32_t style, int32_t id, uint16_t ordinal, const std::u16string &cls,
                          const std::u16string &title, uint16_t creation = 0) {
        size_t start = bytes_.size();
        if (extended_)
            u32(0x77), u32(0), u32(style);
        else
            u32(style), u32(0);
        u16(x_), u16(y_), u16(cx_), u16(cy_);
        extended_ ? u32(uint32_t(id)) : u16(uint16_t(id));
        if (ordinal)
            u16(0xFFFF), u16(ordinal);
        else
            text(cls);
        text(title);
        u16(creation);
        bytes_.append(creation - (creation & 1), 'c');
        while ((bytes_.size() - start) % 4)
            bytes_ += '\0';
        return *this;
    }
    // The position and size, in dialog units, of the items that follow (10, 20, 30, 40 first).
    TemplateBuilder &place(uint16_t x, uint16_t y, uint16_t cx, uint16_t cy) {
        x_ = x, y_ = y, cx_ = cx, cy_ = cy;
        return *this;
    }
    const std::string &bytes() const { return bytes_; }

  private:
    void u16(uint16_t v) { bytes_ += char(v & 0xFF), bytes_ += char(v >> 8); }
    void u32(uint32_t v) { u16(uint16_t(v)), u16(uint16_t(v >> 16)); }
    void text(const std::u16string &t) {
        for (char16_t u : t)
            u16(u);
        u16(0);
    }
    void align() {
        while (bytes_.size() % 4)
            bytes_ += '\0';
    }
    bool extended_;
    uint16_t x_ = 10, y_ = 20, cx_ = 30, cy_ = 40;
    std::string bytes_;
};
