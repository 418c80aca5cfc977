// PSEdit: the colours of the editor windows, their display font and the line-break marks.
#include "editor/psedit_internal.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace psedit {

namespace {

constexpr size_t kFaceNameMax = 63;

} // namespace

PSNameId SetHighlightColor(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType, kIntegerType, kIntegerType}))
        return error;
    ScrSetColor(ps::integer(0), ps::integer(3), ps::integer(2), ps::integer(1));
    ps::pop(4);
    return 0;
}

PSNameId CurrentHighlightColor(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    int r = 0, g = 0, b = 0;
    if (!ScrGetColor(ps::integer(0), &r, &g, &b)) return PSErr.rangecheck;
    ps::pop(1);
    for (int value : {r, g, b})
        ps::push(PS_makeint(value));
    return 0;
}

PSNameId ChooseDisplayFont(int, ps::OperatorCall &) {
    ps::push(PS_makebool(ScrChooseDisplayFont() != 0));
    return 0;
}

PSNameId GetDisplayFont(int, ps::OperatorCall &) {
    int32_t height = 0, zero1 = 0, weight = 0, italic = 0, zero2 = 0;
    const char *face = ScrGetDisplayFont(&height, &zero1, &weight, &italic, &zero2);
    if (PSNameId error = ps::push_object(CopiedString(face, int32_t(strlen(face))))) return error;
    for (int32_t value : {height, zero1, weight, italic, zero2})
        ps::push(PS_makeint(value));
    return 0;
}

PSNameId SetDisplayFont(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check(
            {kStringType, kIntegerType, kIntegerType, kIntegerType, kIntegerType, kIntegerType}))
        return error;
    const PSObject &face = ps::operand(5);
    const std::string name(reinterpret_cast<const char *>(face.value.string),
                           std::min(size_t(face.length), kFaceNameMax));
    ScrSetDisplayFont(name.c_str(), ps::integer(4), ps::integer(3), ps::integer(2), ps::integer(1));
    ps::pop(6);
    return 0;
}

PSNameId CurrentLineBreakMarks(int, ps::OperatorCall &) {
    ps::push(PS_makeint(HardLineMark));
    ps::push(PS_makeint(SoftLineMark));
    return 0;
}

PSNameId SetLineBreakMarks(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType})) return error;
    if (ps::integer(1) < 0 || ps::integer(0) < 0) return PSErr.rangecheck;
    HardLineMark = char16_t(ps::integer(1));
    SoftLineMark = char16_t(ps::integer(0));
    ps::pop(2);
    return 0;
}

PSNameId SetSysColorTracking(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kBooleanType})) return error;
    const bool track = ps::operand(0).value.boolean;
    ps::pop(1);
    if (track) ScrSystemColors();
    return 0;
}

} // namespace psedit
