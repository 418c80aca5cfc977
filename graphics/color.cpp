// Device colour: grey, RGB, HSB and CMYK turned into the one packed RGB colour, the transfer
// procedures, and the colour operators of the device spaces.
#include "graphics/color.h"
#include "graphics/functions_internal.h"
#include "graphics/graphics_internal.h"
#include "graphics/psgraph_codes.h"
#include "graphics/psgraph_state.h"
#include "kernel/kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Turns the device colour models into three clamped components, GC.Red, GC.Green and GC.Blue, and
// one packed device colour. Grey, HSB and CMYK are converted and end in PS_setrgbcolor, which
// applies the transfer procedures and tells the device. GC.Space separately remembers the colour
// space and its component values, from which currentcolor answers. The setting operators check
// their operands before they pop them or store anything; the reading ones make sure of stack room
// before they push.
constexpr int32_t kHSBScale = 32760;

// Filled by ColorSpace_InitNames, which must have run before a device space is set or its array
// asked for.
constexpr auto &Prebuilt = PSGraph.colors.prebuilt;

float Clamp01(float v) {
    if (!(v > 0)) return 0; // NaN too
    return v > 1 ? 1 : v;
}

// Rounds to the nearest step for the integer HSB arithmetic: 0.5 becomes 16380. The argument is
// expected in 0 to 1.
int32_t Scaled(float v) {
    return int32_t(v * kHSBScale + 0.5f);
}

// One component through its transfer procedure: the byte of the device colour.
int TransferByte(float v, const PSObject &procedure) {
    // Rounded, so 0.5 gives 128. This is also the answer when the procedure is empty, the stack is
    // full, the call fails or no number is left.
    int byte = int(v * 255 + 0.5f);
    if (procedure.length == 0 || ps::room(1)) return byte;
    // The depth before the argument goes on: it tells whether the procedure left a result, and how
    // much to clear away afterwards.
    int32_t depth = ps::operand_count();
    ps::push(PS_makereal(v));
    PSNameId error = Color_Exec(procedure);
    if (error) {
        (void)PS_handleerror(error); // reported; the byte stays untransferred
    } else if (ps::operand_count() > depth && ps::is_number(ps::operand(0))) {
        // A procedure may answer any number, so its result is clamped before it becomes a byte.
        byte = int(Clamp01(OperandFloat(0)) * 255 + 0.5f);
    }
    // Whatever the procedure left above the old depth is dropped, after an error too, so that the
    // caller's operands are on top again.
    int32_t now = ps::operand_count();
    if (now > depth) ps::pop(now - depth);
    return byte;
}

// Room for all the values is tested first, so a full stack gets none of them rather than a part.
PSNameId PushReals(std::initializer_list<float> values) {
    if (PSNameId error = ps::room(int32_t(values.size()))) return error;
    for (float v : values)
        ps::push(PS_makereal(v));
    return 0;
}

PSNameId PushObject(const PSObject &object) {
    if (PSNameId error = ps::room(1)) return error;
    return ps::push_object(object);
}

// The numbers of the top n operands, bottom first.
void Numbers(int n, float *values) {
    // Operand 0 is the top of the stack, so the first value lies deepest: with n 3, values[0] is
    // operand 2.
    for (int i = 0; i < n; ++i)
        values[i] = OperandFloat(n - 1 - i);
}

// Serves four operators. The index chosen from the code selects both the component count and the
// operand check, so the two tables must keep the same order.
PSNameId SetDeviceColor(int code) {
    static const int kComponents[] = {1, 3, 3, 4};
    int which = code == kOpSetGray       ? 0
                : code == kOpSetHSBColor ? 1
                : code == kOpSetRGBColor ? 2
                                         : 3;
    int n = kComponents[which];
    static const std::initializer_list<int> kChecks[] = {
        {ps::kNumber},
        {ps::kNumber, ps::kNumber, ps::kNumber},
        {ps::kNumber, ps::kNumber, ps::kNumber},
        {ps::kNumber, ps::kNumber, ps::kNumber, ps::kNumber}};
    if (PSNameId error = ps::check(kChecks[which])) return error;
    float v[4];
    Numbers(n, v);
    ps::pop(n);
    switch (code) {
    case kOpSetGray:
        ColorSpace_SetDevice(&GC.Space, kFamilyDeviceGray);
        // The space keeps the number as given; the clamping to 0 to 1 happens on the way to
        // GC.Red, GC.Green and GC.Blue.
        GC.Space.Values[0] = v[0];
        PS_setgray(v[0]);
        break;
    case kOpSetHSBColor:
        ColorSpace_SetDevice(&GC.Space, kFamilyDeviceRGB);
        PS_sethsbcolor(v[0], v[1], v[2]);
        break;
    case kOpSetRGBColor:
        ColorSpace_SetDevice(&GC.Space, kFamilyDeviceRGB);
        for (int i = 0; i < 3; ++i)
            GC.Space.Values[i] = v[i];
        PS_setrgbcolor(v[0], v[1], v[2]);
        break;
    default:
        ColorSpace_SetDevice(&GC.Space, kFamilyDeviceCMYK);
        for (int i = 0; i < 4; ++i)
            GC.Space.Values[i] = v[i];
        PS_setcmykcolor(v[0], v[1], v[2], v[3]);
        break;
    }
    return 0;
}

// Takes n as 1 or 4, the two lengths there are checks for. All operands are checked before the
// first field changes, and fields[0] gets the deepest one.
PSNameId StoreProcedures(PSObject *const *fields, int n) {
    static const std::initializer_list<int> kChecks[] = {
        {ps::kProc}, {ps::kProc, ps::kProc, ps::kProc, ps::kProc}};
    if (PSNameId error = ps::check(kChecks[n == 1 ? 0 : 1])) return error;
    for (int i = 0; i < n; ++i)
        *fields[i] = ps::operand(n - 1 - i);
    ps::pop(n);
    return 0;
}

PSNameId StoreDict(PSDict **field) {
    if (PSNameId error = ps::check({kDictType})) return error;
    *field = ps::operand(0).value.dict;
    ps::pop(1);
    return 0;
}

// setcolorspace: the space is parsed into a copy, so a refused one leaves the current space.
PSNameId SetColorSpace() {
    if (PSNameId error = ps::need(1)) return error;
    // A reference into the operand stack, so the pop has to wait until the space has been parsed.
    const PSObject &object = ps::operand(0);
    if (PS_type(object) != kNameType && PS_type(object) != kArrayType) return PSErr.typecheck;
    ColorSpace space = GC.Space;
    if (PSNameId error = Parse_ColorSpace(&object, &space, 0)) return error;
    GC.Space = space;
    ps::pop(1);
    return 0;
}

// setcolor in a Pattern space: the pattern dictionary, with the components of an uncoloured
// tiling pattern below it.
PSNameId SetPatternColor() {
    if (PSNameId error = ps::check({kDictType})) return error;
    PSDict *pattern = ps::operand(0).value.dict;
    const PSObject *type = Dict_Value(pattern, "PatternType");
    if (!type) return PSErr.undefined;
    if (PS_type(*type) != kIntegerType) return PSErr.typecheck;
    int n = 0;
    // Pattern type 1 needs components only with paint type 2; type 2 takes the dictionary alone.
    // Other types are a rangecheck.
    if (type->value.integer == 1) {
        const PSObject *paint = Dict_Value(pattern, "PaintType");
        if (!paint) return PSErr.undefined;
        if (PS_type(*paint) != kIntegerType) return PSErr.typecheck;
        if (paint->value.integer == 2) {
            n = GC.Space.Components[0];
            // An uncoloured pattern takes its colour from the space's components, so a space with
            // none can't paint it.
            if (n == 0) return PSErr.rangecheck;
        }
    } else if (type->value.integer != 2) {
        return PSErr.rangecheck;
    }
    if (PSNameId error = ps::need(n + 1)) return error;
    for (int i = 1; i <= n; ++i)
        if (!ps::is_number(ps::operand(i))) return PSErr.typecheck;
    float v[kMaxColorValues];
    // The dictionary is operand 0, which moves the components up by one: with n 3, v[0] is operand
    // 3 and v[2] is operand 1.
    for (int i = 0; i < n; ++i)
        v[i] = OperandFloat(n - i);
    ps::pop(n + 1);
    return PS_setcolor(&GC.Space, 0, pattern, v);
}

PSNameId SetColor() {
    if (GC.Space.Family[0] == kFamilyPattern) return SetPatternColor();
    int n = GC.Space.Components[0];
    if (PSNameId error = ps::need(n)) return error;
    // The number of operands depends on the current space, so they are tested one by one, and
    // before the pop: a typecheck leaves the stack as it was.
    for (int i = 0; i < n; ++i)
        if (!ps::is_number(ps::operand(i))) return PSErr.typecheck;
    float v[kMaxColorValues];
    Numbers(n, v);
    ps::pop(n);
    return PS_setcolor(&GC.Space, 0, nullptr, v);
}

// The components last set; an Indexed space answers its index as an integer.
PSNameId CurrentColor() {
    int n = GC.Space.Components[0];
    // One more than the components, for the pattern dictionary that may follow them.
    if (PSNameId error = ps::room(n + 1)) return error;
    if (GC.Space.Family[0] == kFamilyPattern) {
        // Components are pushed only if a pattern has been set; they go below the dictionary, in
        // the order setcolor takes them.
        for (int i = 0; i < n && GC.Space.Pattern; ++i)
            ps::push(PS_makereal(GC.Space.Values[i]));
        return PushObject(PS_dictobject(GC.Space.Pattern));
    }
    if (GC.Space.Family[0] == kFamilyIndexed) {
        ps::push(PS_makeint(int32_t(GC.Space.Values[0])));
        return 0;
    }
    for (int i = 0; i < n; ++i)
        ps::push(PS_makereal(GC.Space.Values[i]));
    return 0;
}

} // namespace

bool ColorSpace_InitNames() {
    // The order matters: the first three are found by family code less kFamilyDeviceGray, and
    // Pattern is picked as number 3.
    static const char *const kNames[4] = {"DeviceGray", "DeviceRGB", "DeviceCMYK", "Pattern"};
    kernel::GlobalAllocation global;
    bool ok = true;
    for (int i = 0; i < 4 && ok; ++i) {
        Prebuilt[i] = PS_newarray(1);
        // An array that could not be made has another type; the loop then stops and the result is
        // false.
        ok = PS_type(Prebuilt[i]) == kArrayType;
        if (ok) Prebuilt[i].value.array[0] = PS_makename(PS_nameid(kNames[i], kPSNameKeep), false);
    }
    return ok;
}

// Inside a graphics operator the procedure runs through that operator's call; with none current,
// its elements go straight to PS_exec.
PSNameId Color_Exec(const PSObject &procedure) {
    if (ps::OperatorCall *call = PSGraph_CurrentCall()) return call->run(procedure, &procedure, 1);
    return PS_exec(procedure.value.array, procedure.length, PSExecChain);
}

PSObject ColorSpace_PrebuiltArray(int32_t family) {
    return Prebuilt[family == kFamilyPattern ? 3 : family - kFamilyDeviceGray];
}

// Takes only the grey, RGB and CMYK families, whose codes must follow each other in that order:
// the difference picks the prebuilt array and the count of 1, 3 or 4 components.
void ColorSpace_SetDevice(ColorSpace *space, int32_t family) {
    int index = family - kFamilyDeviceGray;
    // The components stay; nothing of the space before is held (freedict reads the state).
    float values[kMaxColorValues];
    memcpy(values, space->Values, sizeof values);
    *space = ColorSpace{};
    memcpy(space->Values, values, sizeof values);
    space->Object = Prebuilt[index];
    space->Family[0] = family;
    space->Components[0] = int8_t(index == 0 ? 1 : index == 1 ? 3 : 4);
    space->Pattern = nullptr;
}

// Uses the first three transfer procedures, for red, green and blue; the fourth is only stored and
// read back.
PackedColor Color_ApplyTransfer(float r, float g, float b) {
    return PackedColor_Make(TransferByte(r, GC.Transfer[0]), TransferByte(g, GC.Transfer[1]),
                            TransferByte(b, GC.Transfer[2]));
}

// The components are kept as they were before transfer, so currentrgbcolor gives back what was
// set, within 0 to 1. Only DeviceColor, the value handed to the device, has been through the
// procedures.
void PS_setrgbcolor(float r, float g, float b) {
    GC.Red = Clamp01(r);
    GC.Green = Clamp01(g);
    GC.Blue = Clamp01(b);
    GC.DeviceColor = Color_ApplyTransfer(GC.Red, GC.Green, GC.Blue);
    if (GC.Dev && GC.Dev->SetColor) GC.Dev->SetColor(GC.DeviceColor);
}

void PS_setgray(float gray) {
    PS_setrgbcolor(gray, gray, gray);
}

void PS_sethsbcolor(float h, float s, float b) {
    h = Clamp01(h), s = Clamp01(s), b = Clamp01(b);
    // Without saturation the hue has no effect, and the brightness is the grey level.
    if (s == 0) {
        PS_setrgbcolor(b, b, b);
        return;
    }
    float hf = h * 6;
    // The hue circle has six sectors: i is the sector and f, below, the position within it. A hue
    // of 0.75 gives 4.5, so sector 4 and f 16380.
    int32_t i = int32_t(hf);
    int32_t v = Scaled(b) & 0xFFFF, sat = Scaled(s) & 0xFFFF;
    int32_t f = int32_t((hf - float(i)) * kHSBScale + 0.5f) & 0xFFFF;
    // No product here exceeds 32760 * 32760, about 1.07 billion, so 32 bits hold them.
    int32_t p = (kHSBScale - sat) * v / kHSBScale;
    int32_t q = (kHSBScale - sat * f / kHSBScale) * v / kHSBScale;
    // Short for the rising component: p is the lowest level and q falls from v to p as f grows, so
    // v + p - q climbs from p to v over the same sector.
    int32_t t = v + p - q;
    int32_t rgb[3];
    switch (i) {
    case 1:
        rgb[0] = q, rgb[1] = v, rgb[2] = p;
        break;
    case 2:
        rgb[0] = p, rgb[1] = v, rgb[2] = t;
        break;
    case 3:
        rgb[0] = p, rgb[1] = q, rgb[2] = v;
        break;
    case 4:
        rgb[0] = t, rgb[1] = p, rgb[2] = v;
        break;
    case 5:
        rgb[0] = v, rgb[1] = p, rgb[2] = q;
        break;
    // Sector 0, and also a hue of exactly 1, which gives i 6 and f 0: q equals v and t equals p,
    // so the result is the same red as for hue 0.
    default:
        rgb[0] = v, rgb[1] = t, rgb[2] = p;
        break;
    }
    PS_setrgbcolor(rgb[0] / float(kHSBScale), rgb[1] / float(kHSBScale), rgb[2] / float(kHSBScale));
}

void PS_setcmykcolor(float c, float m, float y, float k) {
    c = Clamp01(c), m = Clamp01(m), y = Clamp01(y), k = Clamp01(k);
    // Black is added to each ink and the sum stops at 1 before it is inverted: cyan 0.2 with black
    // 0.5 leaves red 0.3.
    PS_setrgbcolor(1 - std::min(1.0f, c + k), 1 - std::min(1.0f, m + k), 1 - std::min(1.0f, y + k));
}

void PS_currentrgbcolor(float *r, float *g, float *b) {
    *r = GC.Red, *g = GC.Green, *b = GC.Blue;
}

void PS_currenthsbcolor(float *h, float *s, float *b) {
    int32_t r = Scaled(GC.Red), g = Scaled(GC.Green), bl = Scaled(GC.Blue);
    // Equal components have no hue, and d would be 0 in the divisions below. Black ends here as
    // well, so max is above 0 later on.
    if (r == g && g == bl) {
        *h = 0, *s = 0, *b = GC.Red;
        return;
    }
    int32_t max = std::max(r, std::max(g, bl)), min = std::min(r, std::min(g, bl));
    // The largest component places the hue on a circle of six sectors: red at 0, green at 2 and
    // blue at 4. Pure green gives 2 / 6, or 0.333.
    int32_t d = max - min, hue;
    if (max == r)
        hue = (g - bl) * kHSBScale / d;
    else if (max == g)
        hue = (bl - r) * kHSBScale / d + 2 * kHSBScale;
    else
        hue = (r - g) * kHSBScale / d + 4 * kHSBScale;
    // Only hues between magenta and red come out negative, when red is largest and blue exceeds
    // green; a full turn brings them into range.
    if (hue < 0) hue += 6 * kHSBScale;
    *h = float(hue) / (6 * kHSBScale);
    *s = float(d) / float(max);
    *b = float(max) / kHSBScale;
}

void PS_currentcmykcolor(float *c, float *m, float *y, float *k) {
    float cc = 1 - GC.Red, mm = 1 - GC.Green, yy = 1 - GC.Blue;
    // The part common to all three inks becomes black. RGB 0.3 0.5 0.5 gives inks 0.7 0.5 0.5, so
    // black 0.5 and cyan 0.2.
    float kk = std::min(cc, std::min(mm, yy));
    *c = cc - kk, *m = mm - kk, *y = yy - kk, *k = kk;
}

// Sets a finished device colour without running the transfer procedures. The components are worked
// back from its bytes, so they come in steps of 1/255, and GC.Space is left as it is.
void Color_SetPacked(PackedColor color) {
    GC.Red = PackedColor_Red(color) / 255.0f;
    GC.Green = PackedColor_Green(color) / 255.0f;
    GC.Blue = PackedColor_Blue(color) / 255.0f;
    GC.DeviceColor = color;
    if (GC.Dev && GC.Dev->SetColor) GC.Dev->SetColor(color);
}

PSNameId OpSetDeviceColor(int code, ps::OperatorCall &) {
    return SetDeviceColor(code);
}

PSNameId OpCurrentGray(int, ps::OperatorCall &) {
    // The weights add up to 1, so a grey reads back as itself, while pure red reads as 0.3.
    return PushReals({0.3f * GC.Red + 0.59f * GC.Green + 0.11f * GC.Blue});
}

PSNameId OpCurrentHSBColor(int, ps::OperatorCall &) {
    float hue, saturation, brightness;
    PS_currenthsbcolor(&hue, &saturation, &brightness);
    return PushReals({hue, saturation, brightness});
}

PSNameId OpCurrentRGBColor(int, ps::OperatorCall &) {
    return PushReals({GC.Red, GC.Green, GC.Blue});
}

PSNameId OpCurrentCMYKColor(int, ps::OperatorCall &) {
    float cyan, magenta, yellow, black;
    PS_currentcmykcolor(&cyan, &magenta, &yellow, &black);
    return PushReals({cyan, magenta, yellow, black});
}

PSNameId OpSetBlackGeneration(int, ps::OperatorCall &) {
    PSObject *fields[] = {&GC.BlackGeneration};
    return StoreProcedures(fields, 1);
}

PSNameId OpCurrentBlackGeneration(int, ps::OperatorCall &) {
    return PushObject(GC.BlackGeneration);
}

PSNameId OpSetUnderColorRemoval(int, ps::OperatorCall &) {
    PSObject *fields[] = {&GC.UnderColorRemoval};
    return StoreProcedures(fields, 1);
}

PSNameId OpCurrentUnderColorRemoval(int, ps::OperatorCall &) {
    return PushObject(GC.UnderColorRemoval);
}

PSNameId OpSetTransfer(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({ps::kProc})) return error;
    // One procedure serves all four entries; the operand is popped only after the last copy.
    for (PSObject &procedure : GC.Transfer)
        procedure = ps::operand(0);
    ps::pop(1);
    return 0;
}

PSNameId OpCurrentTransfer(int, ps::OperatorCall &) {
    // After setcolortransfer this is the procedure that was on top of the stack.
    return PushObject(GC.Transfer[3]);
}

PSNameId OpSetColorTransfer(int, ps::OperatorCall &) {
    // In operand order, deepest first: the first three are those Color_ApplyTransfer uses for red,
    // green and blue.
    PSObject *fields[] = {&GC.Transfer[0], &GC.Transfer[1], &GC.Transfer[2], &GC.Transfer[3]};
    return StoreProcedures(fields, 4);
}

PSNameId OpCurrentColorTransfer(int, ps::OperatorCall &) {
    if (PSNameId error = ps::room(4)) return error;
    // Pushed in the order setcolortransfer takes them, so the four results can be handed straight
    // back to it.
    for (const PSObject &procedure : GC.Transfer)
        ps::push(procedure);
    return 0;
}

PSNameId OpSetColorRendering(int, ps::OperatorCall &) {
    return StoreDict(&GC.ColorRendering);
}

PSNameId OpCurrentColorRendering(int, ps::OperatorCall &) {
    return PushObject(PS_dictobject(GC.ColorRendering));
}

PSNameId OpSetHalftone(int, ps::OperatorCall &) {
    return StoreDict(&GC.Halftone);
}

PSNameId OpCurrentHalftone(int, ps::OperatorCall &) {
    return PushObject(PS_dictobject(GC.Halftone));
}

PSNameId OpSetColorSpace(int, ps::OperatorCall &) {
    return SetColorSpace();
}

PSNameId OpCurrentColorSpace(int, ps::OperatorCall &) {
    // The space's own object, which for a device space is the prebuilt array with its name.
    return PushObject(GC.Space.Object);
}

PSNameId OpSetColor(int, ps::OperatorCall &) {
    return SetColor();
}

PSNameId OpCurrentColor(int, ps::OperatorCall &) {
    return CurrentColor();
}
