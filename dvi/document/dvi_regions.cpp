// Html anchors and source specials while drawing: link boxes gathered in the graphics
// engine's bounding-box slots (slot 0 for the anchor's graphics, 1-7 for its text, one a
// baseline), anchor colours, and the regions and source position the page view keeps.
#include "dvi/document/dvi_internal.h"
#include "graphics/graphics.h"
#include "kernel/operands.h"

#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Bits tested in the page view's showFlags.
constexpr uint32_t kShowPdfKeys = 1u << 0;
constexpr uint32_t kShowAnchorIcons = 1u << 2;
constexpr uint32_t kShowAnchorColors = 1u << 3;
constexpr uint32_t kShowSourceIcons = 1u << 5;
constexpr uint32_t kShowLinkBorders = 1u << 12;
constexpr uint32_t kShowAnchors = 1u << 14;

constexpr int kTextSlots = kDviTextSlots;
// A reset box has its corners the wrong way round, 1e32 down to -1e32, so HasBox is false until
// something is drawn into it.
constexpr float kEmpty = 1e32f;
constexpr PackedColor kNoBorderColor = 65536; // a border whose colour slot is unset
constexpr size_t kKeysMax = 255;

using LinkState = DviLinkState;
constexpr LinkState &Link = Dvi.regions.link;

// The icons of the marks, by the names the devices know them by.
constexpr char kSourceIcon[] = "SrcInfo", kHyperIcon[] = "Hyper", kNoteIcon[] = "XANOTATEICON";

// Empties the slot's box and forgets its baseline, so that the next text put into it sets a new
// one.
void ResetSlot(int n) {
    BBox_Set(uint32_t(n), kEmpty, kEmpty, -kEmpty, -kEmpty);
    Link.hasBaseline[n] = false;
}

// Both sides must be longer than zero, so a bare line or point does not count as a box.
bool HasBox(const BBoxSlot &slot) {
    return slot.x1 > slot.x0 && slot.y1 > slot.y0;
}

bool Contains(const BBoxSlot &outer, const BBoxSlot &inner) {
    return outer.x0 <= inner.x0 && outer.x1 >= inner.x1 && outer.y0 <= inner.y0 &&
           outer.y1 >= inner.y1;
}

// A user-space point in device space.
void ToDevice(float x, float y, float *dx, float *dy) {
    *dx = x, *dy = y;
    Matrix_Transform(&GC.CTM, dx, dy);
}

// Device points (x, y pairs) to the device's pixels, rounded.
void ToPixels(const float *points, int count, int *pixels) {
    // The cast cuts toward zero, so half a unit is added away from zero first: 2.5 becomes 3 and
    // -2.6 becomes -3.
    for (int i = 0; i < 2 * count; ++i)
        pixels[i] = int(points[i] + (points[i] < 0 ? -0.5f : 0.5f));
    if (GC.Dev && GC.Dev->ToDevicePoints) GC.Dev->ToDevicePoints(pixels, count);
}

// Stores a region of the page; false when the table is full.
bool StoreRegion(int kind, int32_t offset, const float box[4], PackedColor border) {
    if (*Dvi.kept.pageView.regionCount >= kHyperRegionMax) return false;
    int pixels[4];
    ToPixels(box, 2, pixels);
    // The box comes as x0, y0, x1, y1, but a region takes both x values before both y values,
    // hence the order of the indices. The entry is written just past the counted ones, and the
    // count rises with it.
    Dvi.kept.pageView.regions[(*Dvi.kept.pageView.regionCount)++] = {
        kind, 0, offset, pixels[0], pixels[2], pixels[1], pixels[3], border};
    return true;
}

// The region of an icon at a device point, its corners given from it.
void IconRegion(const char *icon, int kind, int32_t offset, float x, float y, float left,
                float right, float up, float down) {
    if (GC.Dev && GC.Dev->SetIcon) GC.Dev->SetIcon(x, y, icon, 10, 21);
    // The four distances are added to the point: at (100, 200), the distances -10, 11, -10, 11
    // give a box from (90, 190) to (111, 211).
    const float box[4] = {x + left, y + up, x + right, y + down};
    StoreRegion(kind, offset, box, 0);
}

// While a PDF page is written, links go to the writer.
bool Writing() {
    return WriterHook->writing && WriterHook->writing();
}

// While an SVG page is written, the writer opens and closes the links around what they hold.
bool SvgWriting() {
    return WriterHook->svgWriting && WriterHook->svgWriting();
}

// Whether another slot's box holds the box of slot n.
bool ContainedByOther(int n) {
    for (int other = 0; other < Link.slots; ++other)
        if (other != n && HasBox(BBoxSlots[other]) && Contains(BBoxSlots[other], BBoxSlots[n]))
            return true;
    return false;
}

// Ends the open anchor: restores the colour, hands its boxes to the PDF writer and to the page
// view, and clears the state. With no anchor open it does nothing, so a stray closing tag has no
// effect.
void CloseAnchor(float x, float y, bool atEndOfPage) {
    if (!Link.kind) return;
    if (Link.colored) Color_SetPacked(Link.savedColor);
    bool anyBox = false;
    for (int n = 0; n < Link.slots; ++n)
        anyBox = anyBox || HasBox(BBoxSlots[n]);
    if (Link.kind == kRegionHref && !anyBox) {
        // An anchor that drew nothing: a box from its start to here, a font's height high.
        float height = float(Drawing.fontScale) / 4096;
        float corners[4];
        ToDevice(Link.startX, Link.startY, &corners[0], &corners[1]);
        ToDevice(x, Link.startY - height, &corners[2], &corners[3]);
        // These points are meant for slot 0, so they must be added before it is switched off
        // below.
        BBox_AddPoint(corners[0], corners[1]);
        BBox_AddPoint(corners[2], corners[3]);
        anyBox = HasBox(BBoxSlots[0]);
    }
    BBox_SetActive(0, 0);
    // An anchor still open at the end of the page keeps just its graphics box and its first text
    // slot.
    if (atEndOfPage && Link.slots > 2) Link.slots = 2;
    if (Link.kind == kRegionHref && SvgWriting()) WriterHook->svgEndLink();
    if (Writing() && Link.kind == kRegionHref && !Link.target.empty()) {
        for (int n = 0; n < Link.slots; ++n) {
            const BBoxSlot &slot = BBoxSlots[n];
            // A box that lies inside another slot's box adds no area, so it makes no link of its
            // own.
            if (!HasBox(slot) || ContainedByOther(n)) continue;
            WriterHook->addLink(slot.x0, slot.y0, slot.x1, slot.y1, Link.target.c_str(),
                                Link.keys.c_str());
        }
    }
    if (*Dvi.kept.pageView.collectMode != 0) {
        if (anyBox) {
            // One region is stored for each box kept, so a link broken over two lines normally
            // gives two.
            for (int n = 0; n < Link.slots; ++n) {
                const BBoxSlot &slot = BBoxSlots[n];
                if (!HasBox(slot) || ContainedByOther(n)) continue;
                const float box[4] = {slot.x0, slot.y0, slot.x1, slot.y1};
                StoreRegion(Link.kind, Link.offset, box, Link.border);
            }
        } else if (*Dvi.kept.pageView.collectMode == 2 && Link.kind == kRegionName) {
            // A name that drew nothing still gets a region, without extent, at the current point.
            const float box[4] = {GC.CurrentX, GC.CurrentY, GC.CurrentX, GC.CurrentY};
            StoreRegion(kRegionName, Link.offset, box, 0);
        } else if (*Dvi.kept.pageView.collectMode == 1 &&
                   (*Dvi.kept.pageView.showFlags & kShowAnchorIcons)) {
            float dx, dy;
            ToDevice(x, y, &dx, &dy);
            const char *icon = Link.kind == kRegionName ? kNoteIcon : kHyperIcon;
            IconRegion(icon, Link.kind, Link.offset, dx, dy, -4, 15, -17, 5);
        }
    }
    for (int n = 0; n < Link.slots; ++n)
        BBox_SetActive(uint32_t(n), 0);
    // Clears the kind as well, which is what marks that no anchor is open.
    Link = LinkState();
}

// Reads the "pdf" keys of an anchor: its border (width above 0) and border colour.
void ReadPdfKeys(const std::string &keys) {
    int32_t count = ps::operand_count();
    int level = PS_save();
    if (level < 0) return;
    // handleerror has shown a failure; the keys read so far still count.
    (void)kernel::DocumentRun(kernel::DocumentRun::kShareStacks).run_text(keys.c_str(), true);
    bool border = false;
    PackedColor color = Link.border;
    // Reads three elements without checking the length, so the caller must make sure that the
    // array has three.
    auto numbers = [](const PSObject &array, float values[3]) {
        for (int i = 0; i < 3; ++i) {
            const PSObject &element = array.value.array[i];
            if (PS_type(element) == kIntegerType)
                values[i] = float(element.value.integer);
            else if (PS_type(element) == kRealType)
                values[i] = element.value.real;
            else
                return false;
        }
        return true;
    };
    // Goes through the pairs in the order they were written. For "/Border [0 0 1] /C [1 0 0]" four
    // operands are new: the first round takes operand 3 as key and 2 as value, the second 1 and 0.
    // A later pair overrides an earlier one, and a single operand left over is ignored.
    for (int32_t left = ps::operand_count() - count; left >= 2; left -= 2) {
        const PSObject &key = ps::operand(left - 1), &value = ps::operand(left - 2);
        if (PS_type(key) != kNameType) {
            LogMessage("ERROR: Invalid pdf-keys: ", keys.c_str());
            break;
        }
        std::string name = PS_nametext(key.value.name);
        bool isArray = PS_type(value) == kArrayType && value.length == 3;
        float values[3];
        // The third number is the width: [0 0 1] asks for a border, [0 0 0] for none.
        if (name == "Border") {
            if (!isArray)
                LogMessage("ERROR: Invalid type of Border: ", keys.c_str());
            else if (!numbers(value, values))
                LogMessage("ERROR: Invalid number type of Border width: ", keys.c_str());
            else
                border = values[2] > 0;
        } else if (name == "C") {
            if (!isArray) {
                LogMessage("ERROR: Invalid type of 'C': ", keys.c_str());
            } else if (!numbers(value, values) || values[0] < 0 || values[0] > 1 || values[1] < 0 ||
                       values[1] > 1 || values[2] < 0 || values[2] > 1) {
                LogMessage("ERROR: Invalid number type of Color component: ", keys.c_str());
            } else {
                // Maps 0 to 1 onto 0 to 255, rounded: 0.5 gives 128.
                color = PackedColor_Make(int(values[0] * 255 + 0.5f), int(values[1] * 255 + 0.5f),
                                         int(values[2] * 255 + 0.5f));
            }
        }
    }
    // This has to precede the restore, which PostScript refuses while the stack holds arrays made
    // since the save.
    ps::pop_to(count);
    if (PSNameId error = PS_restore(level, 1))
        LogMessage("ERROR: the restore after a link's colour failed: ", PS_nametext(error));
    Link.border = !border ? 0 : color == 0 ? kNoBorderColor : color;
}

void SetAnchorColor(int slot) {
    if (*Dvi.kept.pageView.showFlags & kShowAnchorColors) Color_SetPacked(PageViewHook.color(slot));
}

// Starts the record of an anchor at a point; false when neither the page view nor a writer
// wants its links.
bool BeginAnchor(float x, float y) {
    // Overwrites the whole state, so an anchor still open must be closed before this point.
    Link = LinkState();
    // The keys the writer gets when the anchor brings none of its own: no border.
    Link.keys = "/Border[0 0 0]";
    PackedColor slot9 = PageViewHook.color(9);
    Link.border =
        (*Dvi.kept.pageView.showFlags & kShowLinkBorders) ? (slot9 ? slot9 : kNoBorderColor) : 0;
    Link.startX = x, Link.startY = y;
    bool writing = Writing() || SvgWriting();
    if ((*Dvi.kept.pageView.collectMode == 0 && !writing) ||
        !(*Dvi.kept.pageView.showFlags & kShowAnchors))
        return false;
    // Taken before SetAnchorColor changes the colour, so that CloseAnchor can put it back.
    Link.savedColor = GC.DeviceColor;
    Link.colored = (*Dvi.kept.pageView.showFlags & kShowAnchorColors) != 0;
    return true;
}

void SetHref(const char *value) {
    Link.kind = kRegionHref;
    if (Writing() || SvgWriting()) Link.target = value;
    // Opens the link in the SVG output at once; CloseAnchor ends it.
    if (SvgWriting()) WriterHook->svgBeginLink(value);
    SetAnchorColor(3);
}

// An anchor's annotation keys for the writer, and its border for the page view.
void SetPdfKeys(const char *value) {
    Link.keys.assign(value, std::min(strlen(value), kKeysMax));
    // The keys decide the border only when borders are not switched on for links in general.
    if (!(*Dvi.kept.pageView.showFlags & kShowLinkBorders) &&
        (*Dvi.kept.pageView.showFlags & kShowPdfKeys))
        ReadPdfKeys(Link.keys);
}

// The anchor's slots start gathering what is drawn inside it.
void GatherAnchor(int32_t offset) {
    // An anchor without any usable key has no kind, and nothing is gathered for it.
    if (!Link.kind) return;
    ResetSlot(0);
    BBox_SetActive(0, 1);
    Link.slots = 1;
    // Links get a text slot besides slot 0. A name anchor has none, and DVI_Anchor_Text_Begin then
    // leaves the active slots unchanged.
    if (Link.kind == kRegionHref || Link.kind == kRegionDo) {
        ResetSlot(1);
        Link.textSlot = 1;
        Link.slots = 2;
    }
    Link.offset = offset;
    // Prepares the entry just past the counted regions without raising the count; StoreRegion
    // later writes over it.
    if (*Dvi.kept.pageView.regionCount < kHyperRegionMax) {
        HyperRegion &pending = Dvi.kept.pageView.regions[*Dvi.kept.pageView.regionCount];
        pending = HyperRegion{};
        pending.kind = Link.kind;
        pending.offset = offset;
    }
}

void OpenAnchor(int32_t offset, const char *text, float x, float y) {
    if (!BeginAnchor(x, y)) return;
    std::string body = text + 7; // after "html:<a"
    if (!body.empty() && body.back() == '>') body.pop_back();
    bool writing = Writing() || SvgWriting();
    std::vector<char> buffer(body.size() + 1);
    char *key, *value;
    for (const char *at = body.c_str();
         (at = Parse_Special_Key(at, buffer.data(), &key, &value));) {
        bool known = !strcasecmp(key, "href") || !strcasecmp(key, "pdf") ||
                     !strcasecmp(key, "do") || !strcasecmp(key, "name");
        if (!known) {
            LogMessage("Unknown Anchor key: ", key);
            // Stops the parsing but not the anchor: keys already read still count, as GatherAnchor
            // runs after the loop.
            break;
        }
        if (!value) {
            LogMessage("Loss address/name for hyperkey:", key);
            break;
        }
        if (!strcasecmp(key, "href")) {
            SetHref(value);
        } else if (!strcasecmp(key, "name")) {
            Link.kind = kRegionName;
            // Names containing "@line." are not passed on as destinations.
            if (writing && !strstr(value, "@line.") && WriterHook->addDestination) {
                float dx, dy;
                ToDevice(x, y, &dx, &dy);
                WriterHook->addDestination(value, Drawing.page, dy);
            }
            SetAnchorColor(2);
        } else if (!strcasecmp(key, "do")) {
            Link.kind = kRegionDo;
            SetAnchorColor(4);
            // Parsing ends at this key, as it does at "pdf", so what follows either is not read.
            // An "href" lets it go on, which is how a "pdf" after it is found.
            break;
        } else { // pdf
            SetPdfKeys(value);
            break;
        }
    }
    GatherAnchor(offset);
}

// The digits at text as a number, and the position after them.
int32_t Digits(const char *&text) {
    int32_t value = 0;
    while (isdigit(static_cast<unsigned char>(*text)))
        value = value * 10 + (*text++ - '0');
    return value;
}

} // namespace

void DVI_Html_Special(int32_t offset, const char *text, float x, float y) {
    // With at least 7 characters, text[7] is at worst the closing zero.
    if (strlen(text) < 7) return;
    bool closing = text[6] == '/' && (text[7] == 'A' || text[7] == 'a');
    bool opening = text[6] == 'A' || text[6] == 'a';
    // Anchors do not nest: a new one first closes the one still open.
    if (closing || (opening && Link.kind)) CloseAnchor(x, y, false);
    if (opening) OpenAnchor(offset, text, x, y);
}

void DVI_Open_Link(int32_t offset, const char *target, const char *keys, float x, float y) {
    if (Link.kind) CloseAnchor(x, y, false);
    // An empty target closes the previous link but opens none.
    if (!*target || !BeginAnchor(x, y)) return;
    SetHref(target);
    SetPdfKeys(keys);
    GatherAnchor(offset);
}

void DVI_Close_Link(float x, float y) {
    CloseAnchor(x, y, false);
}

void DVI_Forget_Anchor() {
    // Drops the anchor without storing regions, restoring the colour or ending an SVG link.
    Link = LinkState();
}

void DVI_Close_Anchor_At_End(float x, float y) {
    CloseAnchor(x, y, true);
}

// Directs the text drawn next into the slot of its baseline. Text at 700, then 688, then 700 again
// goes to slots 1, 2 and 1. Returns the slots active before, which the caller must hand to
// DVI_Anchor_Text_End.
uint32_t DVI_Anchor_Text_Begin(float baseline) {
    uint32_t saved = uint32_t(BBoxActive);
    if (Link.slots <= 1) return saved;
    int slot = Link.textSlot;
    if (Link.hasBaseline[slot] && Link.baselines[slot] != baseline) {
        int found = 0;
        for (int n = 1; n < Link.slots && !found; ++n)
            if (Link.hasBaseline[n] && Link.baselines[n] == baseline) found = n;
        if (found) {
            slot = found;
        } else if (Link.slots < kTextSlots) {
            // When no slot is left, this step is passed over and the text goes on widening the
            // current slot.
            slot = Link.slots++;
            ResetSlot(slot);
        }
    }
    if (!Link.hasBaseline[slot]) {
        Link.baselines[slot] = baseline;
        Link.hasBaseline[slot] = true;
    }
    Link.textSlot = slot;
    // Activates this slot alone, so that text does not widen the graphics box in slot 0.
    BBoxActive = int32_t(1u << slot);
    return saved;
}

void DVI_Anchor_Text_End(uint32_t saved) {
    BBoxActive = int32_t(saved);
}

void DVI_Source_Special(int32_t offset, const char *text, float x, float y) {
    if (*Dvi.kept.pageView.collectMode == 0) return;
    SourcePosition &source = *Dvi.kept.pageView.sourcePosition;
    if (strncasecmp(text, "src:", 4) == 0) {
        if (!(*Dvi.kept.pageView.showFlags & kShowSourceIcons) ||
            *Dvi.kept.pageView.regionCount >= kHyperRegionMax)
            return;
        // Once an "om:col" special has set mode 2 or 3, "src:" specials no longer change the
        // position, but their icons are still drawn.
        if (source.mode == 0 || source.mode == 1) {
            source.mode = 1;
            source.governing = source.naming = offset;
            std::string file;
            if (!DVI_Parse_Src_Special(text + 4, &file, &source.line)) source.line = 0;
            source.column = 0;
        }
        // An open anchor's prepared region moves up past the icon's.
        HyperRegion *regions = Dvi.kept.pageView.regions;
        int32_t count = *Dvi.kept.pageView.regionCount;
        // IconRegion stores at the old count and raises it, so the moved entry is again the one
        // just past the counted regions.
        if (Link.kind && count + 1 <= kHyperRegionMax) regions[count + 1] = regions[count];
        float dx, dy;
        ToDevice(x, y, &dx, &dy);
        IconRegion(kSourceIcon, kRegionSource, offset, dx, dy, -10, 11, -10, 11);
        return;
    }
    // "om:" key=value
    const char *key = text + 3;
    const char *equals = strchr(key, '=');
    std::string name(key, equals ? size_t(equals - key) : strlen(key));
    const char *value = equals ? equals + 1 : "";
    if (strcasecmp(name.c_str(), "lines") == 0) {
        source.governing = offset;
        const char *semicolon = strchr(value, ';');
        const char *digits = semicolon;
        // Steps back over the digits before the first semicolon. In "lines=3,12;" they are 12, and
        // the comma before them makes 12 the line.
        while (digits && digits > value && isdigit(static_cast<unsigned char>(digits[-1])))
            --digits;
        if (!semicolon || digits == value || digits[-1] != ',') {
            LogMessage("Warning: wrong special format: ", text);
            // With a semicolon but no comma and number before it, the old line stays and the
            // special is still recorded as naming.
            if (!semicolon) return;
        } else {
            source.line = Digits(digits);
        }
        source.naming = offset;
    } else if (strcasecmp(name.c_str(), "col") == 0) {
        source.governing = offset;
        int32_t column = int32_t(strtol(value, nullptr, 10));
        // A column of 0, which is also what unreadable text gives, selects mode 2 and leaves the
        // stored column alone.
        if (column) {
            source.column = column;
            source.mode = 3;
        } else {
            source.mode = 2;
        }
    } else {
        LogMessage("Warning: Ignored special: ", text);
    }
}

void DVI_Compact_Source_Special(int32_t offset, const char *text) {
    if (*Dvi.kept.pageView.collectMode != 1) return;
    std::string file;
    // A result of 0 changes nothing, 2 makes this special the naming one, and any other value
    // clears the naming offset.
    if (int named = DVI_Parse_Compact_Source(text, offset, &file))
        Dvi.kept.pageView.sourcePosition->naming = named == 2 ? offset : 0;
}
