// The TrueType operator module: the reader's dictionaries for PostScript code.
#include "fonts/truetype.h"
#include "kernel/operands.h"

#include <string>

namespace {

constexpr size_t kMaxPath = 260;

// The path operand: rangecheck when it is not shorter than kMaxPath.
PSNameId PathOperand(int32_t n, std::string *path) {
    const PSObject &string = ps::operand(n);
    if (size_t(string.length) >= kMaxPath) return PSErr.rangecheck;
    path->assign(reinterpret_cast<const char *>(string.value.string), string.length);
    return 0;
}

// path [names] loadttfmetric -> widths unitsPerEm bbox; path [names] loadttfglyphs -> glyphs.
PSNameId LoadMetrics(bool widths) {
    if (PSNameId error = ps::need(1)) return error;
    bool named = ps::is_class(ps::operand(0), ps::kArrayLike);
    PSNameId error = named ? ps::check({kStringType, ps::kArrayLike}) : ps::check({kStringType});
    if (error) return error;
    if (named && ps::operand(0).length != 256) return PSErr.rangecheck;
    std::string path;
    if (PSNameId failed = PathOperand(named, &path)) return failed;
    PSObject names = named ? ps::operand(0) : PSObject{};
    PSDict *dict = ttf_loadmetrics(path.c_str(), named ? &names : nullptr, widths);
    if (!dict) return PSErr.rangecheck;
    ps::replace(1 + named, PS_dictobject(dict));
    if (!widths) return 0;
    PSObject box = PS_newarray(4);
    if (PS_type(box) != kArrayType) return PSErr.VMerror;
    int32_t corners[4] = {TTFReader.xMin, TTFReader.yMin, TTFReader.xMax, TTFReader.yMax};
    for (int i = 0; i < 4; ++i)
        box.value.array[i] = PS_makeint(corners[i]);
    ps::push(PS_makeint(TTFReader.unitsPerEm));
    ps::push(box);
    return 0;
}

PSNameId LoadTTFMetric(int, ps::OperatorCall &) {
    return LoadMetrics(true);
}

PSNameId LoadTTFGlyphs(int, ps::OperatorCall &) {
    return LoadMetrics(false);
}

PSNameId FontInfo(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType})) return error;
    std::string path;
    if (PSNameId error = PathOperand(0, &path)) return error;
    PSDict *info = ttf_loadinfo(path.c_str());
    if (!info) return PSErr.rangecheck;
    ps::replace(1, PS_dictobject(info));
    return 0;
}

// family weight italic charset encoding output font converttoTTF -> nothing
PSNameId ConvertToTTF(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType, kIntegerType, kIntegerType, kIntegerType,
                                    ps::kArrayLike, kFileType, kDictType}))
        return error;
    const PSObject font = ps::operand(0), output = ps::operand(1), encoding = ps::operand(2);
    int32_t at = PS_known(font.value.dict, PS_namekey(PS_nameid("FontType", kPSNameCopy)));
    const PSObject *type = at >= 0 ? &font.value.dict->entries[at].value : nullptr;
    if (!type) {
        LogMessage("ConvertToTTF: ", "Font Type is missed.");
        return PSErr.typecheck;
    }
    if (PS_type(*type) != kIntegerType || type->value.integer != 1) {
        LogMessage("ConvertToTTF: ", "Invalid font type.");
        return PSErr.typecheck;
    }
    int32_t charset = ps::operand(3).value.integer;
    if (encoding.length != 256 || (charset != 0 && charset != 2)) return PSErr.rangecheck;
    PSFileSlot *out = PS_fileslot(&output);
    if (!out) return PSErr.ioerror;
    const PSObject &family = ps::operand(6);
    Converter.family.assign(reinterpret_cast<const char *>(family.value.string), family.length);
    Converter.weight = ps::operand(5).value.integer;
    Converter.italicAngle = ps::operand(4).value.integer;
    if (PSNameId error = Convert_to_TTF(font, encoding, out, charset == 2)) return error;
    ps::pop(7);
    return 0;
}

// flags TTFTrace -> nothing
PSNameId TTFTrace(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    MakeTTF.Trace = ps::operand(0).value.integer;
    ps::pop(1);
    return 0;
}

#define TRUETYPE_OPERATORS(X)                                                                      \
    X(kConvertToTTF, "converttoTTF", ConvertToTTF)                                                 \
    X(kLoadMetric, "loadttfmetric", LoadTTFMetric)                                                 \
    X(kLoadGlyphs, "loadttfglyphs", LoadTTFGlyphs)                                                 \
    X(kFontInfo, "fontrel", FontInfo)                                                              \
    X(kTTFTrace, "TTFTrace", TTFTrace)

enum TrueTypeCode : int { TRUETYPE_OPERATORS(PS_OPERATOR_CODE) };
PS_OPERATOR_TABLES(TRUETYPE_OPERATORS, kOperators, kHandlers);

PSNameId PSTrueType_Dispatch(int code, const PSExecNode *node, const PSObject *op) {
    return ps::dispatch(kHandlers, code, node, op);
}

int PSTrueType_Init() {
    return 0;
}

} // namespace

const PSOperatorModule PSTrueType = {kOperators, PSTrueType_Init, PSTrueType_Dispatch,
                                     nullptr,    nullptr,         nullptr};
