// The dialog-template reader: little-endian fields, NUL-terminated UTF-16 texts, items on
// 4-byte boundaries; every field is read through a cursor bound to the template's length.
#include "shell/dialog_template.h"

#include "kernel/kernel.h"

#include <algorithm>
#include <strings.h>

namespace {

// Decodes packed dialog templates into plain structs and decides which kind of control an item
// becomes. ReadDialogTemplateHeader gives the offset of the first item; the caller feeds it to
// ReadDialogTemplateItem with the header's extended flag, and the next output leads to the
// following item. PlanControl turns an item into a ControlPlan, carrying notebook, page origin and
// radio grouping between calls in a ControlPlanState, so items must be planned in template order
// with the same state. It also consults the global TemplateClasses.
constexpr uint16_t kOrdinalMark = 0xFFFF;
constexpr uint16_t kNoFont = 0x7FFF;
constexpr const char *kBuiltInClasses[] = {"Button",  "Edit",      "Static",
                                           "ListBox", "ScrollBar", "ComboBox"};

// Failure is sticky: after a read that doesn't fit, later reads return 0 and don't move, so a
// caller can read a whole record and check ok() once at the end. The start position must not
// exceed size, or n_ - at_ in take() would wrap around.
class Cursor {
  public:
    Cursor(const unsigned char *bytes, size_t size, size_t at) : b_(bytes), n_(size), at_(at) {}
    bool ok() const { return ok_; }
    size_t at() const { return at_; }
    uint16_t u16() {
        if (!take(2)) return 0;
        return uint16_t(b_[at_ - 2] | b_[at_ - 1] << 8);
    }
    uint32_t u32() {
        // The low half needs its own statement, since the order of two reads within one expression
        // isn't fixed.
        uint32_t low = u16();
        return low | uint32_t(u16()) << 16;
    }
    int16_t i16() { return int16_t(u16()); }
    uint8_t u8() { return take(1) ? b_[at_ - 1] : 0; }
    std::u16string text() {
        std::u16string text;
        for (uint16_t unit = u16(); ok_ && unit; unit = u16())
            text += char16_t(unit);
        return text;
    }
    TemplateText field() {
        // The first unit decides the form: 0 is an empty text, 0xFFFF announces an ordinal in the
        // next unit, and anything else is already the text's first character.
        TemplateText field;
        uint16_t first = u16();
        if (first == kOrdinalMark) {
            field.isOrdinal = true;
            field.ordinal = u16();
        } else if (first) {
            field.text = char16_t(first) + text();
        }
        return field;
    }
    void skip(size_t count) { take(count); }
    // Padding may be cut off at the end of the string: a later read then fails.
    void align(size_t base) {
        // At offset 22 with base 0, past is 2 and the cursor moves to 24; at 24 it stays.
        size_t past = (at_ - base) % 4;
        if (past && ok_) at_ = std::min(n_, at_ + 4 - past);
    }

  private:
    bool take(size_t count) {
        // Compares with the bytes left instead of adding count to at_, which could overflow.
        if (!ok_ || count > n_ - at_) {
            ok_ = false;
            return false;
        }
        at_ += count;
        return true;
    }
    const unsigned char *b_;
    size_t n_, at_;
    bool ok_ = true;
};

int Refuse(const char *what, size_t size) {
    LogFormat("ERROR: Dialog template ", "%s runs past the end of its %zu bytes", what, size);
    return 0;
}

} // namespace

int ReadDialogTemplateHeader(const unsigned char *bytes, size_t size, DialogTemplateHeader *header,
                             size_t *first_item) {
    *header = {};
    Cursor c(bytes, size, 0);
    uint16_t version = c.u16(), signature = c.u16();
    header->extended = c.ok() && version == 1 && signature == kOrdinalMark;
    if (header->extended) {
        header->helpId = c.u32();
        header->exStyle = c.u32();
        header->style = c.u32();
    } else {
        // Without the extended mark, the four bytes already read are the style itself: 0x0040 then
        // 0x90C8 make 0x90C80040.
        header->style = uint32_t(version) | uint32_t(signature) << 16;
        header->exStyle = c.u32();
    }
    header->itemCount = c.u16();
    header->x = c.i16(), header->y = c.i16(), header->cx = c.i16(), header->cy = c.i16();
    header->menu = c.field();
    header->windowClass = c.field();
    if (!header->windowClass.isOrdinal && header->windowClass.text.empty())
        header->windowClass.text = u"DIALOGCLASS";
    header->title.text = c.text();
    if (header->style & kDsSetFont) {
        header->pointSize = c.i16();
        // A size of 0x7FFF means that no further font fields follow, so none may be read; the size
        // is reported as 0.
        if (uint16_t(header->pointSize) != kNoFont) {
            if (header->extended) {
                header->weight = c.i16();
                header->italic = c.u8();
                c.skip(1);
            }
            header->faceName = c.text();
        } else {
            header->pointSize = 0;
        }
    }
    c.align(0);
    // One check covers the reads above. On failure header may be partly filled and first_item is
    // left untouched.
    if (!c.ok()) return Refuse("header", size);
    *first_item = c.at();
    return 1;
}

int ReadDialogTemplateItem(const unsigned char *bytes, size_t size, bool extended, size_t offset,
                           DialogTemplateItem *item, size_t *next) {
    *item = {};
    if (offset > size) return Refuse("item", size);
    Cursor c(bytes, size, offset);
    if (extended) {
        item->helpId = c.u32();
        item->exStyle = c.u32();
        item->style = c.u32();
    } else {
        item->style = c.u32();
        item->exStyle = c.u32();
    }
    item->x = c.i16(), item->y = c.i16(), item->cx = c.i16(), item->cy = c.i16();
    item->id = extended ? int32_t(c.u32()) : int32_t(c.u16());
    TemplateText windowClass = c.field();
    if (!windowClass.isOrdinal) {
        item->className = windowClass.text;
    } else {
        uint16_t n = windowClass.ordinal;
        // Ordinals 0x80 to 0x85 become the indexes 0 to 5, so 0x82 names "Static"; plain 0 to 5
        // are accepted too. Others leave className empty, which PlanControl turns into
        // kUnsupported, without failing the read.
        if (n >= 0x80 && n <= 0x85) n -= 0x80;
        if (n <= 5) {
            for (const char *p = kBuiltInClasses[n]; *p; ++p)
                item->className += char16_t(*p);
        } else if (c.ok()) {
            LogMessage("ERROR: ", "Unknown built-in class");
        }
    }
    item->title = c.field();
    item->creationBytes = c.u16();
    if (item->creationBytes) c.skip(item->creationBytes - (item->creationBytes & 1));
    c.align(offset);
    if (!c.ok()) return Refuse("item", size);
    *next = c.at();
    return 1;
}

// 0x4142 packs to "AB", while 0x0041 and 0x4100 both pack to "A", so the original units can't be
// recovered from the result.
std::string PackWideText(const std::u16string &text) {
    std::string packed;
    for (char16_t unit : text) {
        if (!unit) break;
        if (unit >> 8) packed += char(unit >> 8);
        if (unit & 0xFF) packed += char(unit & 0xFF);
    }
    return packed;
}

namespace {

constexpr uint32_t kWsGroup = 0x00020000, kWsBorder = 0x00800000;
constexpr uint32_t kEsReadOnly = 0x0800, kCbsSort = 0x100, kLbsSort = 0x2;
constexpr int32_t kFirstTooltipId = 1001, kLastTooltipId = 2000, kTooltipIdOffset = 1000;
constexpr int32_t kUntitledStaticId = 65000, kNoId = 0xFFFF;

int32_t ToolkitId(int32_t id) {
    return id == 1 ? kToolkitOkId : id == 2 ? kToolkitCancelId : id;
}

} // namespace

// Read during PlanControl, so a script host must set it before planning items.
TemplateClassesRecord TemplateClasses;

ControlPlan PlanControl(const DialogTemplateItem &item, ControlPlanState *state) {
    ControlPlan plan;
    plan.className = PackWideText(item.className);
    plan.title = item.title.isOrdinal ? "" : PackWideText(item.title.text);
    // Both forms of a missing id end as -1: 0xFFFF is mapped here, and an extended 0xFFFFFFFF is
    // already -1 after the reader's cast.
    plan.id = item.id == kNoId ? -1 : ToolkitId(item.id);
    // With a page origin of 10, an item at x 30 is planned at 20; in_dialog below undoes this for
    // controls that sit on the dialog itself.
    plan.x = item.x - state->ox, plan.y = item.y - state->oy, plan.cx = item.cx, plan.cy = item.cy;
    plan.style = item.style;
    // Remembered, because the group bit may sit on an earlier control; the next radio button takes
    // it and clears it.
    if (item.style & kWsGroup) state->group = true;
    const std::string &title = plan.title;
    uint32_t type = item.style & 0xF;
    auto is = [&](const char *name) { return strcasecmp(plan.className.c_str(), name) == 0; };
    auto in_dialog = [&] { plan.x = item.x, plan.y = item.y; };
    if (is("SysTabControl32")) {
        plan.kind = ControlKind::kTabControl;
        in_dialog();
    } else if (is("WX:NoteBook")) {
        plan.kind = ControlKind::kNotebook;
        state->notebook = true;
        in_dialog();
    } else if (is("WX:Page")) {
        // A page before any notebook makes nothing and leaves the origin alone.
        if (!state->notebook) return plan;
        plan.kind = title.empty() ? ControlKind::kPageEnd : ControlKind::kPage;
        state->ox = title.empty() ? 0 : item.x;
        state->oy = title.empty() ? 0 : item.y;
    } else if (is("Static")) {
        if (item.id >= kFirstTooltipId && item.id <= kLastTooltipId) {
            plan.kind = ControlKind::kTooltip;
            // Static 1005 addresses control 5, and 1001 addresses control 1, which ToolkitId turns
            // into 5100.
            plan.target = ToolkitId(item.id - kTooltipIdOffset);
        } else if ((item.id > kUntitledStaticId || plan.id < 0) && title.empty()) {
            // an untitled static without an id of its own makes nothing
        } else if (type <= 2 || type == 12) {
            plan.kind = ControlKind::kStaticText;
            // Types 0, 1 and 2 are the alignment itself; 12 is Win32's left-aligned type without
            // wrapping, hence flag off.
            plan.align = type == 12 ? 0 : int(type);
            plan.flag = type != 12;
        } else if (type == 3) {
            plan.kind = ControlKind::kIcon;
        }
    } else if (is("QOR:Static")) {
        plan.kind =
            TemplateClasses.scriptHost ? ControlKind::kByteText : ControlKind::kReadOnlyText;
    } else if (TemplateClasses.scriptHost && is("QOR:Alarm")) {
        plan.kind = ControlKind::kAlarm;
    } else if (TemplateClasses.scriptHost && is("msctls_progress32")) {
        plan.kind = ControlKind::kGauge;
    } else if (is("Edit")) {
        plan.kind = (item.style & kEsReadOnly) ? ControlKind::kLabel : ControlKind::kTextControl;
        plan.flag = item.style & kWsBorder;
    } else if (is("Button")) {
        // The low style bits are the Win32 button type; one that matches no branch, such as 10,
        // leaves kNothing.
        if (type <= 1) {
            plan.kind = ControlKind::kPushButton;
            plan.flag = type == 1;
        } else if (type <= 3 || type == 5 || type == 6) {
            plan.kind = ControlKind::kCheckBox;
            plan.flag = type >= 5;
        } else if (type == 4 || type == 9) {
            plan.kind = ControlKind::kRadioButton;
            plan.flag = state->group;
            state->group = false;
        } else if (type == 7) {
            plan.kind = ControlKind::kGroupBox;
        } else if (type == 8 || type == 11) {
            // Without a script host, the title "Bok" makes a bitmap button and "bok" a static
            // bitmap; with one, both are owner-drawn.
            plan.kind = title.empty() || TemplateClasses.scriptHost ? ControlKind::kOwnerDrawn
                        : title[0] == 'B'                           ? ControlKind::kBitmapButton
                        : title[0] == 'b'                           ? ControlKind::kStaticBitmap
                                                                    : ControlKind::kOwnerDrawn;
        }
    } else if (is("ComboBox")) {
        plan.kind = type == 3 ? ControlKind::kChoice : ControlKind::kComboBox;
        plan.flag = item.style & kCbsSort;
    } else if (is("ListBox")) {
        plan.kind = ControlKind::kListBox;
        plan.flag = item.style & kLbsSort;
    } else if (is("SysTreeView32")) {
        plan.kind = ControlKind::kTree;
    } else if (is("QOR:Button")) {
        plan.kind = ControlKind::kOwnerDrawn;
        // "save" and "Save" set the flag, "Open" doesn't.
        plan.flag = !title.empty() && ((title[0] >= 'a' && title[0] <= 'z') || title[0] == 'S');
    } else if (is("WX:HyperLink")) {
        plan.kind = ControlKind::kHyperlink;
    } else {
        plan.kind = ControlKind::kUnsupported;
    }
    return plan;
}
