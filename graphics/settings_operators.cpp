// The operators of line parameters, the font-cache stubs, page and device settings, the
// bounding boxes, pictures, the writer's operators and the two image filters.
#include "graphics/bbox.h"
#include "graphics/device.h"
#include "graphics/gstate.h"
#include "graphics/hooks.h"
#include "graphics/matrix.h"
#include "graphics/psgraph_codes.h"
#include "graphics/psgraph_state.h"
#include "graphics/text_internal.h"
#include "kernel/kernel.h"

#include <cmath>
#include <cstring>
#include <strings.h>

namespace {

// Stands for the first six results of OpCacheStatus, which are fixed and not measured.
constexpr int kCacheStatusValue = 10;
// Page sizes a document may ask for, in points (PDF's limit of 200 inches).
constexpr float kMaxPageSize = 14400;

constexpr int32_t &CacheLimit = PSGraph.fonts.cacheLimit;

// Like the other helpers here, returns 0 for success or the name of the error. Room is checked
// first, so a full stack gives an error before anything is pushed.
PSNameId PushReal(float v) {
    if (PSNameId error = ps::room(1)) return error;
    return ps::push_real(v);
}

PSNameId PushInt(int32_t v) {
    if (PSNameId error = ps::room(1)) return error;
    return ps::push_integer(v);
}

PSNameId PushBool(bool v) {
    if (PSNameId error = ps::room(1)) return error;
    return ps::push_bool(v);
}

// setlinecap and setlinejoin: an integer 0..2.
PSNameId SetStyle(uint8_t *field) {
    // Nothing is stored or popped until type and range have passed, so after an error the field
    // keeps its value and the operand is still on the stack.
    if (PSNameId error = ps::check({kIntegerType})) return error;
    int32_t v = ps::operand(0).value.integer;
    if (v < 0 || v > 2) return PSErr.rangecheck;
    *field = uint8_t(v);
    ps::pop(1);
    return 0;
}

// Checks the type but no range. Callers that need limits add them: OpSetMiterLimit tests before
// the call, SetAlpha and OpSetSmoothness clamp after it.
PSNameId SetNumber(float *field) {
    if (PSNameId error = ps::check({ps::kNumber})) return error;
    *field = OperandFloat(0);
    ps::pop(1);
    return 0;
}

// Stores exactly 0 or 1, which PushBool later turns back into a boolean.
PSNameId SetFlag(uint8_t *field) {
    if (PSNameId error = ps::check({kBooleanType})) return error;
    *field = ps::operand(0).value.boolean ? 1 : 0;
    ps::pop(1);
    return 0;
}

// The whole pattern is checked before any of it is stored.
PSNameId SetDash() {
    // The array lies below the offset, so it is operand 1 and the offset is operand 0.
    if (PSNameId error = ps::check({kArrayType, ps::kNumber})) return error;
    const PSObject &array = ps::operand(1);
    // Checked before the loop, because the local buffer holds just kMaxDash entries.
    if (array.length > kMaxDash) return PSErr.limitcheck;
    float dash[kMaxDash], sum = 0;
    for (int i = 0; i < array.length; ++i) {
        const PSObject &e = array.value.array[i];
        if (!ps::is_number(e)) return PSErr.typecheck;
        dash[i] = PS_type(e) == kIntegerType ? float(e.value.integer) : e.value.real;
        // Written as a negated comparison so that NaN, for which every comparison is false, is
        // refused along with negative lengths.
        if (!(dash[i] >= 0) || !std::isfinite(dash[i])) return PSErr.rangecheck;
        sum += dash[i];
    }
    float offset = OperandFloat(0);
    // An empty array is allowed and means a solid line. Otherwise some length must be above zero:
    // [3 0] has the sum 3 and passes, [0 0] has the sum 0 and gives rangecheck. The sum is tested
    // for infinity too, since finite lengths can overflow when added.
    if (array.length && !(sum > 0 && std::isfinite(sum))) return PSErr.rangecheck;
    if (!std::isfinite(offset)) return PSErr.rangecheck;
    GC.DashCount = int16_t(array.length);
    for (int i = 0; i < array.length; ++i)
        GC.Dash[i] = dash[i];
    GC.DashOffset = offset;
    ps::pop(2);
    return 0;
}

// Leaves the array with the offset on top, the order in which SetDash takes them, so the results
// can be fed straight back.
PSNameId CurrentDash() {
    if (PSNameId error = ps::room(2)) return error;
    if (PSNameId error = PushRealArray(GC.Dash, GC.DashCount)) return error;
    return ps::push_real(GC.DashOffset);
}

// Serves both width operators: numbers is 2 for setcharwidth and 6 for setcachedevice. The width
// is the deepest pair, so with six operands wx is operand 5 and wy operand 4; the four above them
// are checked to be numbers and then dropped.
PSNameId SetCharWidth(int numbers) {
    if (PSNameId error = ps::need(numbers)) return error;
    for (int i = 0; i < numbers; ++i)
        if (!ps::is_number(ps::operand(i))) return PSErr.typecheck;
    float wx = OperandFloat(numbers - 1), wy = OperandFloat(numbers - 2);
    // CharWidth holds the width after the CTM has been applied, not the numbers the procedure
    // gave.
    Matrix_DTransform(&GC.CTM, &wx, &wy);
    CharWidth[0] = wx, CharWidth[1] = wy;
    ps::pop(numbers);
    return 0;
}

// Stores the page size; a page view then lays its page out again.
PSNameId SetPageSize(bool lay_out) {
    if (PSNameId error = ps::check({ps::kNumber, ps::kNumber})) return error;
    float w = OperandFloat(1), h = OperandFloat(0);
    // The negated tests refuse NaN as well as zero and negative sizes. An infinite size passes
    // here and is caught by the limit on the next line, which still admits exactly 14400.
    if (!(w > 0) || !(h > 0)) return PSErr.rangecheck;
    if (w > kMaxPageSize || h > kMaxPageSize) return PSErr.limitcheck;
    PageViewHook.layout->size[0] = w, PageViewHook.layout->size[1] = h;
    ps::pop(2);
    // The size must be stored before this call, as the layout is to be worked out from the new
    // page.
    if (lay_out) PageViewHook.computeLayout();
    return 0;
}

// From the top down the operands are the slot number, the active flag and the four coordinates, so
// operand 5 is the coordinate pushed first. The slot number is checked before either call uses it
// as an index.
PSNameId SetBBox() {
    if (PSNameId error = ps::check(
            {ps::kNumber, ps::kNumber, ps::kNumber, ps::kNumber, kBooleanType, kIntegerType}))
        return error;
    int32_t n = ps::operand(0).value.integer;
    if (n < 0 || n >= kBBoxSlots) return PSErr.rangecheck;
    BBox_SetActive(uint32_t(n), ps::operand(1).value.boolean);
    BBox_Set(uint32_t(n), OperandFloat(5), OperandFloat(4), OperandFloat(3), OperandFloat(2));
    ps::pop(6);
    return 0;
}

PSNameId GetBBox() {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    int32_t n = ps::operand(0).value.integer;
    if (n < 0 || n >= kBBoxSlots) return PSErr.rangecheck;
    // One operand goes and five results come, so four more places are enough.
    if (PSNameId error = ps::room(4)) return error;
    ps::pop(1);
    const BBoxSlot &slot = BBoxSlots[n];
    ps::push(PS_makereal(slot.x0));
    ps::push(PS_makereal(slot.y0));
    ps::push(PS_makereal(slot.x1));
    ps::push(PS_makereal(slot.y1));
    // The shift binds tighter than the mask, so this picks bit n. With BBoxActive 5 (binary 101),
    // slot 2 gives 5 >> 2 = 1, true, and slot 1 gives 2 & 1 = 0, false.
    ps::push(PS_makebool(BBoxActive >> n & 1));
    return 0;
}

// Both operands are popped here, so callers work from the copies and have nothing left to clean
// up.
PSNameId TwoIntegers(int32_t *below, int32_t *top) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType})) return error;
    *below = ps::operand(1).value.integer;
    *top = ps::operand(0).value.integer;
    ps::pop(2);
    return 0;
}

// The depth of the topmost mark, or -1.
int32_t MarkDepth() {
    for (int32_t i = 0; i < ps::operand_count(); ++i)
        if (PS_type(ps::operand(i)) == kMarkType) return i;
    return -1;
}

// Expects a mark, any arguments, a name and an optional boolean on top. The flag tells three cases
// apart: 0 for no boolean, 1 for true, -1 for false.
PSNameId SvgMark(ps::OperatorCall &call) {
    int flag = 0, top = 0;
    if (ps::operand_count() > 0 && PS_type(ps::operand(0)) == kBooleanType) {
        flag = ps::operand(0).value.boolean ? 1 : -1;
        top = 1;
    }
    if (PSNameId error = ps::need(top + 1)) return error;
    const PSObject &name = ps::operand(top);
    if (PS_type(name) != kNameType) return PSErr.typecheck;
    int32_t mark = MarkDepth();
    if (mark < 0) return PSErr.unmatchedmark;
    // For "mark a b /n true", top is 1 and the mark is operand 4, so count is 4 - 1 - 1 = 2 and
    // first points at operand 3, which is a, the argument pushed first.
    int32_t count = mark - top - 1;
    const PSObject *first = count > 0 ? &ps::operand(mark - 1) : nullptr;
    // An error from the hook returns before the pop, leaving the operands in place. Without a hook
    // the operands are simply removed.
    if (WriterHook->svgMark)
        if (PSNameId error = WriterHook->svgMark(name.value.name, first, count, flag, call.node))
            return error;
    ps::pop(mark + 1);
    return 0;
}

// The name on top selects the action. A name that matches none of the four, or an action whose
// hook is not set, does nothing, yet the operands down to the mark are still popped.
PSNameId SvgFrame() {
    if (PSNameId error = ps::need(1)) return error;
    const PSObject name = ps::operand(0);
    if (PS_type(name) != kNameType) return PSErr.typecheck;
    int32_t mark = MarkDepth();
    if (mark < 0) return PSErr.unmatchedmark;
    const char *text = PS_nametext(name.value.name);
    const WriterHooks &writer = *WriterHook;
    if (strcmp(text, "Start") == 0) {
        if (writer.svgStartFrames) writer.svgStartFrames();
    } else if (strcmp(text, "Next") == 0) {
        if (writer.svgNextFrame) writer.svgNextFrame();
    } else if (strcmp(text, "End") == 0) {
        if (writer.svgEndFrames) writer.svgEndFrames();
    } else if (strcmp(text, "Params") == 0) {
        // Walks the key and value pairs from the one pushed first. With two pairs the mark is
        // operand 5, the keys are operands 4 and 2, and their values 3 and 1. Stopping at 2 keeps
        // the name at operand 0 from being read as a value; an odd operand left over is ignored.
        for (int32_t i = mark - 1; i >= 2; i -= 2) {
            const PSObject &key = ps::operand(i);
            // A key that is not a name costs only its own pair; the later pairs are still handled.
            if (PS_type(key) != kNameType) {
                LogMessage("ERROR: Invalid key in svgframe operator");
                continue;
            }
            const char *k = PS_nametext(key.value.name);
            // Other keys are passed over without a message.
            if ((!strcmp(k, "Dur") || !strcmp(k, "repeatCount") || !strcmp(k, "Base")) &&
                writer.svgFrameParams)
                writer.svgFrameParams(key.value.name, &ps::operand(i - 1));
        }
    }
    ps::pop(mark + 1);
    return 0;
}

// Leaves width, height and true on success, or a message and false when the picture can't be
// loaded. Such a failure is therefore a result for the document to test, not a PostScript error.
PSNameId LoadMetafile() {
    if (PSNameId error = ps::check({kStringType})) return error;
    // The string is handed over as a block that this function must release, so both the refused
    // path and the normal one call xfree.
    char *path = PopString();
    if (!path) return PSErr.VMerror;
    if (PSNameId refused = PS_checkread(path)) {
        xfree(path, "PopString");
        return refused;
    }
    // A null message means the load succeeded.
    const char *message = PageViewHook.loadPicture(path);
    xfree(path, "PopString");
    int width = 0, height = 0;
    // The size is asked for only after a successful load. If there is no size to report, the
    // message is still null and the text UNKNOWN ERROR takes its place.
    if (!message && PageViewHook.pictureSize(&width, &height)) {
        ps::push(PS_makeint(width));
        ps::push(PS_makeint(height));
        ps::push(PS_makebool(true));
        return 0;
    }
    if (PSNameId error = ps::push_string(message ? message : "UNKNOWN ERROR", true)) return error;
    ps::push(PS_makebool(false));
    return 0;
}

PSNameId PlayMetafile() {
    if (PSNameId error = ps::need(2)) return error;
    // With null pointers this only asks whether there is a picture to play. It comes before the
    // type check, so a missing picture is reported ahead of operands of the wrong type.
    if (!PageViewHook.pictureSize(nullptr, nullptr)) return PSErr.rangecheck;
    // An empty path has no current point, and the picture is placed at that point.
    if (GC.Path.count == 0) return PSErr.nocurrentpoint;
    if (PSNameId error = ps::check({ps::kNumber, ps::kNumber})) return error;
    PageViewHook.playPicture(GC.CurrentX, GC.CurrentY, OperandFloat(1), OperandFloat(0));
    ps::pop(2);
    return 0;
}

// The kernel fills in the slot of the opened filter, which is then wrapped in a file object. If
// opening fails, its error is returned and no file is pushed.
PSNameId ImageFilter(const char *name) {
    int32_t slot = -1;
    if (PSNameId error = kernel::open_filter_by_name(name, &slot)) return error;
    PSObject file = PS_makefile(slot);
    return ps::push_object(file);
}

// The constant opacity of fills (PDF's ca) and of strokes (CA): a number, kept from 0 to 1.
// Only a PDF being written keeps it; the other devices paint opaque.
PSNameId SetAlpha(float *alpha) {
    // SetNumber has already stored the raw number, which is then clamped in place: 1.5 becomes 1,
    // -0.2 becomes 0 and 0.4 stays. The test for not above zero also turns NaN into 0.
    if (PSNameId error = SetNumber(alpha)) return error;
    *alpha = !(*alpha > 0) ? 0 : *alpha > 1 ? 1 : *alpha;
    return 0;
}

} // namespace

PSNameId OpSetLineWidth(int, ps::OperatorCall &) {
    return SetNumber(&GC.LineWidth);
}

PSNameId OpCurrentLineWidth(int, ps::OperatorCall &) {
    return PushReal(GC.LineWidth);
}

PSNameId OpSetLineCap(int, ps::OperatorCall &) {
    return SetStyle(&GC.LineCap);
}

PSNameId OpCurrentLineCap(int, ps::OperatorCall &) {
    return PushInt(GC.LineCap);
}

PSNameId OpSetLineJoin(int, ps::OperatorCall &) {
    return SetStyle(&GC.LineJoin);
}

PSNameId OpCurrentLineJoin(int, ps::OperatorCall &) {
    return PushInt(GC.LineJoin);
}

PSNameId OpSetMiterLimit(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({ps::kNumber})) return error;
    // Tested before SetNumber, which would store any number. A limit of 1 passes; 0.5 or NaN gives
    // rangecheck and the old limit stays.
    if (!(OperandFloat(0) >= 1.0f)) return PSErr.rangecheck;
    return SetNumber(&GC.MiterLimit);
}

PSNameId OpCurrentMiterLimit(int, ps::OperatorCall &) {
    return PushReal(GC.MiterLimit);
}

PSNameId OpSetDash(int, ps::OperatorCall &) {
    return SetDash();
}

PSNameId OpCurrentDash(int, ps::OperatorCall &) {
    return CurrentDash();
}

PSNameId OpSetFlat(int, ps::OperatorCall &) {
    return SetNumber(&GC.Flatness);
}

PSNameId OpCurrentFlat(int, ps::OperatorCall &) {
    return PushReal(GC.Flatness);
}

PSNameId OpSetSmoothness(int, ps::OperatorCall &) {
    if (PSNameId error = SetNumber(&GC.Smoothness)) return error;
    // Clamps the stored value through a reference, by the same rule as SetAlpha: out-of-range
    // numbers are pulled to 0 or 1 and raise no error.
    float &s = GC.Smoothness;
    s = !(s > 0) ? 0 : s > 1 ? 1 : s;
    return 0;
}

PSNameId OpCurrentSmoothness(int, ps::OperatorCall &) {
    return PushReal(GC.Smoothness);
}

PSNameId OpSetStrokeAdjust(int, ps::OperatorCall &) {
    return SetFlag(&GC.StrokeAdjust);
}

PSNameId OpCurrentStrokeAdjust(int, ps::OperatorCall &) {
    return PushBool(GC.StrokeAdjust);
}

PSNameId OpSetOverprint(int, ps::OperatorCall &) {
    return SetFlag(&GC.Overprint);
}

PSNameId OpCurrentOverprint(int, ps::OperatorCall &) {
    return PushBool(GC.Overprint);
}

PSNameId OpSetFillConstantAlpha(int, ps::OperatorCall &) {
    return SetAlpha(&GC.FillAlpha);
}

PSNameId OpSetStrokeConstantAlpha(int, ps::OperatorCall &) {
    return SetAlpha(&GC.StrokeAlpha);
}

PSNameId OpSetHatchType(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    GC.HatchType = int16_t(ps::operand(0).value.integer);
    ps::pop(1);
    return 0;
}

PSNameId OpCurrentHatchType(int, ps::OperatorCall &) {
    return PushInt(GC.HatchType);
}

// Pushes seven integers, six fixed ones and then the cache limit on top. Room for all seven is
// checked once, so the plain pushes in the loop need no check of their own.
PSNameId OpCacheStatus(int, ps::OperatorCall &) {
    if (PSNameId error = ps::room(7)) return error;
    for (int i = 0; i < 6; ++i)
        ps::push(PS_makeint(kCacheStatusValue));
    return ps::push_integer(CacheLimit);
}

PSNameId OpSetCacheLimit(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    // Any integer is accepted; OpCacheStatus reports it back as its top result.
    CacheLimit = ps::operand(0).value.integer;
    ps::pop(1);
    return 0;
}

PSNameId OpSetCharWidth(int, ps::OperatorCall &) {
    return SetCharWidth(2);
}

PSNameId OpSetCacheDevice(int, ps::OperatorCall &) {
    return SetCharWidth(6);
}

PSNameId OpSetPageSize(int, ps::OperatorCall &) {
    return SetPageSize(true);
}

// Differs from OpSetPageSize only in that the page is not laid out again; the new size just waits
// in the layout record.
PSNameId OpStorePageSize(int, ps::OperatorCall &) {
    return SetPageSize(false);
}

PSNameId OpCurrentPageSize(int, ps::OperatorCall &) {
    if (PSNameId error = ps::room(2)) return error;
    ps::push(PS_makereal(PageViewHook.layout->size[0]));
    return ps::push_real(PageViewHook.layout->size[1]);
}

// Hands out the dictionary held in the graphics state, which PSGraph_Init creates.
PSNameId OpCurrentPageDevice(int, ps::OperatorCall &) {
    if (PSNameId error = ps::room(1)) return error;
    PSObject dict = PS_dictobject(GC.PageDevice);
    return ps::push_object(dict);
}

PSNameId OpSetTextOutMode(int, ps::OperatorCall &) {
    int32_t maxChars, mode;
    if (PSNameId error = TwoIntegers(&maxChars, &mode)) return error;
    // With no device, or one that takes no parameters, the operands are already popped and the
    // setting is dropped without an error.
    if (GC.Dev && GC.Dev->SetParam) {
        GC.Dev->SetParam("TextOutMode", mode);
        GC.Dev->SetParam("MaxChars", maxChars);
    }
    return 0;
}

PSNameId OpSetClipState(int, ps::OperatorCall &) {
    if (PSNameId error = ps::need(1)) return error;
    const PSObject &state = ps::operand(0);
    if (PS_type(state) != kBooleanType && PS_type(state) != kIntegerType) return PSErr.typecheck;
    // A boolean is turned into 1 or 0, while an integer reaches the device unchanged.
    int value = PS_type(state) == kBooleanType ? int(state.value.boolean) : state.value.integer;
    ps::pop(1);
    if (GC.Dev && GC.Dev->SetParam) GC.Dev->SetParam("Clip", value);
    return 0;
}

PSNameId OpSetWorldTransformFlags(int, ps::OperatorCall &) {
    int32_t nt, warn;
    if (PSNameId error = TwoIntegers(&nt, &warn)) return error;
    PS_setdevparam("Display", "Graph_Warn", warn);
    PS_setdevparam("Display", "Graph_NT", nt);
    return 0;
}

PSNameId OpCurrentWorldTransformFlags(int, ps::OperatorCall &) {
    if (PSNameId error = ps::room(2)) return error;
    // Both start at 0, so a lookup that writes nothing yields 0.
    int warn = 0, nt = 0;
    PS_getdevparam("Display", "Graph_Warn", &warn);
    PS_getdevparam("Display", "Graph_NT", &nt);
    ps::push(PS_makeint(warn));
    return ps::push_integer(nt);
}

PSNameId OpSetBBox(int, ps::OperatorCall &) {
    return SetBBox();
}

PSNameId OpGetBBox(int, ps::OperatorCall &) {
    return GetBBox();
}

PSNameId OpAddActiveRectangle(int, ps::OperatorCall &) {
    // Link rectangles are recorded only while the page view records a page's links,
    // which it never does before it exists.
    if (PSNameId error = ps::check({ps::kNumber, ps::kNumber, ps::kNumber, ps::kNumber}))
        return error;
    // The four numbers are checked and removed, so documents that give link rectangles run on with
    // a balanced stack.
    ps::pop(4);
    return 0;
}

PSNameId OpLoadMetaFile(int, ps::OperatorCall &) {
    return LoadMetafile();
}

PSNameId OpPlayMetaFile(int, ps::OperatorCall &) {
    return PlayMetafile();
}

PSNameId OpPDFWritePageObject(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    int32_t n = ps::operand(0).value.integer;
    // Without a writer hook the answer is 0. Either way the result takes the operand's place, so
    // the stack depth doesn't change.
    int32_t number = WriterHook->pageObject ? WriterHook->pageObject(n) : 0;
    ps::replace(1, PS_makeint(number));
    return 0;
}

PSNameId OpPDFWriteSaveObject(int, ps::OperatorCall &) {
    if (PSNameId error = ps::need(1)) return error;
    // Takes an object of any type, so only the presence of an operand is checked. The hook sees it
    // while it is still on the stack; the number replaces it afterwards.
    const PSObject *object = &ps::operand(0);
    int32_t number = WriterHook->saveObject ? WriterHook->saveObject(object) : 0;
    ps::replace(1, PS_makeint(number));
    return 0;
}

PSNameId OpPDFWriteRegisterAnnotation(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    // The operand is read for the hook before the pop, and popped even when no hook is set.
    if (WriterHook->registerAnnotation)
        WriterHook->registerAnnotation(ps::operand(0).value.integer, 0);
    ps::pop(1);
    return 0;
}

PSNameId OpSVGMark(int, ps::OperatorCall &call) {
    return SvgMark(call);
}

PSNameId OpSVGStatus(int, ps::OperatorCall &) {
    // The order matters: each test guards the next, so the device is not read when null and its
    // name is compared only when it has one. The name matches in upper or lower case.
    return PushBool(GC.Dev && (GC.Dev->Capabilities & kDeviceWritesSvg) && GC.Dev->Device &&
                    strcasecmp(GC.Dev->Device, "SVG") == 0);
}

PSNameId OpSVGFrame(int, ps::OperatorCall &) {
    return SvgFrame();
}

PSNameId OpDCTDecode(int, ps::OperatorCall &) {
    return ImageFilter("DCTDecode");
}

PSNameId OpCCITTFaxDecode(int, ps::OperatorCall &) {
    return ImageFilter("CCITTFaxDecode");
}

PSNameId OpDefineFont(int, ps::OperatorCall &) {
    // Ends in an error either way: stackunderflow with fewer than two operands, otherwise
    // unregistered.
    return ps::need(2) ? PSErr.stackunderflow : PSErr.unregistered;
}
