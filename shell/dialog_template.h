// The reader of Win32 in-memory dialog templates (DLGTEMPLATE and DLGTEMPLATEEX with their
// items), as PostScript holds them in strings. Every read is checked against the string's
// length: a template that claims more than it holds is refused with a logged error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class wxPoint;
class wxSize;
class wxWindow;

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

// What a template dialog makes of one item, decided without the toolkit.
enum class ControlKind {
    kNothing,
    kTabControl,   // a static box and a read-only combo box, in the dialog
    kNotebook,     // in the dialog
    kPage,         // a notebook page; its controls follow, placed from the page item
    kPageEnd,      // the following controls go back on the dialog
    kTooltip,      // the title becomes the tooltip of the control with target
    kStaticText,   // align 0 left, 1 centre, 2 right; wrap to the width
    kIcon,         // a static bitmap of the icon the title names
    kReadOnlyText, // a read-only text control
    kLabel,        // an edit control that is read-only: static text, bordered
    kTextControl,  // style: the edit style bits
    kPushButton,   // flag: the default button
    kCheckBox,     // flag: three states the user can set
    kRadioButton,  // flag: starts a group
    kGroupBox,     //
    kBitmapButton, // the icon after the title's first letter
    kStaticBitmap, // the icon after the title's first letter
    kOwnerDrawn,   // an owner-drawn button; flag: borderless
    kChoice,       // flag: sorted
    kComboBox,     // flag: sorted
    kListBox,      // flag: sorted
    kTree,         //
    kHyperlink,    // the title's first line the label, the rest the address
    kByteText,     // a script host's "QOR:Static": the bytes given to it
    kAlarm,        // a script host's message indicator button
    kGauge,        // a script host's progress bar, 0 to 100
    kUnsupported,  // an unknown class name, logged
};

struct ControlPlan {
    ControlKind kind = ControlKind::kNothing;
    int32_t id = 0;     // 0xFFFF as -1, 1 and 2 as the toolkit's OK and Cancel
    int32_t target = 0; // kTooltip: the control's id
    int x = 0, y = 0;   // dialog units, from the page's origin on a page
    int cx = 0, cy = 0;
    int align = 0;
    bool flag = false;
    uint32_t style = 0;
    std::string className, title; // 8-bit forms
};

// Where the controls go while a template's items are planned in order.
struct ControlPlanState {
    bool notebook = false; // a notebook item came
    int ox = 0, oy = 0;    // the origin of the current page
    bool group = false;    // WS_GROUP seen since the last radio button
};

inline constexpr int32_t kToolkitOkId = 5100, kToolkitCancelId = 5101;

// What a script host's templates add: "QOR:Static" shows the bytes given to it (else a read-only
// text), "QOR:Alarm" and "msctls_progress32" (else unsupported), every owner-drawn "Button" an
// owner-drawn button (else "B" and "b" faces are the toolkit's bitmap button and bitmap), and
// the host's own owner-drawn buttons (none: the shell's QORButton).
struct TemplateClassesRecord {
    bool scriptHost = false;
    wxWindow *(*ownerButton)(wxWindow *parent, const ControlPlan &plan, const wxPoint &position,
                             const wxSize &size) = nullptr;
};
extern TemplateClassesRecord TemplateClasses;

ControlPlan PlanControl(const DialogTemplateItem &item, ControlPlanState *state);
