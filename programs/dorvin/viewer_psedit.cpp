#include "programs/dorvin/viewer_psedit.h"

#include "kernel/operands.h"

#include <cstring>

namespace {

constexpr int32_t kTableSize = 65536, kNarrowSize = 256, kWideSize = 65535;
constexpr size_t kProductMax = 260; // the frame name's buffer

struct ViewerTables {
    char product[kProductMax] = "DORVIN-0";
    unsigned char catcode[kTableSize];
    char16_t upper[kTableSize], lower[kTableSize];
    char16_t upperMinus[kNarrowSize], lowerMinus[kNarrowSize];
    unsigned char catcodeMinus[kNarrowSize];
};
ViewerTables Tables;

// A string of the global VM over a table of the module, not a copy.
PSObject TableString(int type, void *table, int32_t length) {
    PSObject string = PS_makeobject(type);
    string.flags |= kPSGlobal;
    string.length = uint16_t(length);
    if (type == kStringType)
        string.value.string = static_cast<unsigned char *>(table);
    else
        string.value.unicode = static_cast<char16_t *>(table);
    return string;
}

PSNameId Product(int, ps::OperatorCall &) {
    return ps::push_object(
        TableString(kStringType, Tables.product, int32_t(strlen(Tables.product))));
}

PSNameId Table(int code, ps::OperatorCall &);

#define VIEWER_PSEDIT_OPERATORS(X)                                                                 \
    X(kProduct, "product", Product, Doc)                                                           \
    X(kUcCode, "uccode", Table, Host)                                                              \
    X(kLcCode, "lccode", Table, Host)                                                              \
    X(kCatCode, "catcode", Table, Host)                                                            \
    X(kUcCodeWide, "uccode+", Table, Host)                                                         \
    X(kUcCodeMinus, "uccode-", Table, Host)                                                        \
    X(kLcCodeWide, "lccode+", Table, Host)                                                         \
    X(kLcCodeMinus, "lccode-", Table, Host)                                                        \
    X(kCatCodeWide, "catcode+", Table, Host)                                                       \
    X(kCatCodeMinus, "catcode-", Table, Host)

enum ViewerPSEditCode : int { VIEWER_PSEDIT_OPERATORS(PS_OPERATOR_CODE) };
PS_OPERATOR_TABLES(VIEWER_PSEDIT_OPERATORS, kViewerPSEditOperators, kViewerPSEditHandlers);

PSNameId Table(int code, ps::OperatorCall &) {
    struct View {
        int type;
        void *table;
        int32_t length;
    };
    // in the order of their codes, kUcCode to kCatCodeMinus
    const View views[] = {
        {kUnicodeStringType, Tables.upper, kNarrowSize},
        {kUnicodeStringType, Tables.lower, kNarrowSize},
        {kStringType, Tables.catcode, kNarrowSize},
        {kUnicodeStringType, Tables.upper, kWideSize},
        {kUnicodeStringType, Tables.upperMinus, kNarrowSize},
        {kUnicodeStringType, Tables.lower, kWideSize},
        {kUnicodeStringType, Tables.lowerMinus, kNarrowSize},
        {kStringType, Tables.catcode, kWideSize},
        {kStringType, Tables.catcodeMinus, kNarrowSize},
    };
    static_assert(std::size(views) == kCatCodeMinus - kUcCode + 1);
    const View &v = views[code - kUcCode];
    return ps::push_object(TableString(v.type, v.table, v.length));
}

// TeX's categories: letters 11, "\" 0, "%" 14, blank and tab 10, entry 255 0, others 12; each
// code its own case.
int ViewerPSEdit_Init() {
    memset(Tables.catcode, 12, sizeof Tables.catcode);
    for (int c = 'A'; c <= 'Z'; ++c)
        Tables.catcode[c] = Tables.catcode[c + 32] = 11;
    Tables.catcode['\\'] = 0;
    Tables.catcode['%'] = 14;
    Tables.catcode[' '] = Tables.catcode['\t'] = 10;
    Tables.catcode[255] = 0;
    for (int32_t c = 0; c < kTableSize; ++c)
        Tables.upper[c] = Tables.lower[c] = char16_t(c);
    memset(Tables.upperMinus, 0, sizeof Tables.upperMinus);
    memset(Tables.lowerMinus, 0, sizeof Tables.lowerMinus);
    memset(Tables.catcodeMinus, 0, sizeof Tables.catcodeMinus);
    return 0;
}

PSNameId ViewerPSEdit_Dispatch(int code, const PSExecNode *node, const PSObject *op) {
    return ps::dispatch(kViewerPSEditHandlers, code, node, op);
}

} // namespace

void ViewerPSEdit_Set_Product(const std::string &frameName) {
    snprintf(Tables.product, sizeof Tables.product, "%s", frameName.c_str());
}

PSOperatorModule ViewerPSEdit_Module() {
    return {kViewerPSEditOperators,
            ViewerPSEdit_Init,
            ViewerPSEdit_Dispatch,
            nullptr,
            nullptr,
            "PSEdit"};
}
