// The TrueType operator module: conversion, renaming and reading of TrueType fonts, the
// system's fonts and the fonts added for the session.
#include "fonts/truetype.h"
#include "kernel/operands.h"
#include "platform/system_fonts.h"
#include "tansyl/tansyl.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <memory>
#include <string>
#include <vector>

namespace {

// PathOperand refuses a path of 260 bytes or more, so 259 is the longest one read. AddFontResource
// and RemoveFontResource cut a longer path to its first 259 bytes instead of raising an error.
constexpr size_t kMaxPath = 260;
constexpr size_t kMaxFace = 127;

// The path operand of a font to read: rangecheck when it is not shorter than kMaxPath,
// invalidfileaccess when a document may not read it.
PSNameId PathOperand(int32_t n, std::string *path) {
    // n counts down from the top of the operand stack, 0 being the topmost. The string is copied
    // with its stated length because a PostScript string need not end in a zero byte, while
    // PS_checkread and the loaders take a C string.
    const PSObject &string = ps::operand(n);
    if (size_t(string.length) >= kMaxPath) return PSErr.rangecheck;
    path->assign(reinterpret_cast<const char *>(string.value.string), string.length);
    return PS_checkread(path->c_str());
}

// path [names] loadttfmetric -> widths unitsPerEm bbox; path [names] loadttfglyphs -> glyphs.
PSNameId LoadMetrics(bool widths) {
    if (PSNameId error = ps::need(1)) return error;
    // The optional array is recognised by the type of the top operand, so at least one operand
    // must be known to exist before this line looks at it.
    bool named = ps::is_class(ps::operand(0), ps::kArrayLike);
    PSNameId error = named ? ps::check({kStringType, ps::kArrayLike}) : ps::check({kStringType});
    if (error) return error;
    if (named && ps::operand(0).length != 256) return PSErr.rangecheck;
    std::string path;
    // named doubles as a stack index: with an array on top the path is operand 1, without one it
    // is operand 0. In the same way, 1 + named below is the number of operands to replace.
    if (PSNameId failed = PathOperand(named, &path)) return failed;
    PSObject names = named ? ps::operand(0) : PSObject{};
    PSDict *dict = ttf_loadmetrics(path.c_str(), named ? &names : nullptr, widths);
    if (!dict) return PSErr.rangecheck;
    ps::replace(1 + named, PS_dictobject(dict));
    if (!widths) return 0;
    PSObject box = PS_newarray(4);
    if (PS_type(box) != kArrayType) return PSErr.VMerror;
    // The box and unitsPerEm come from TTFReader, which ttf_loadmetrics has just filled from the
    // head table. Another font must not be loaded between that call and these reads.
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
    // The path stays on the stack until the dictionary exists, so a failed load returns rangecheck
    // with the operand still in place.
    PSDict *info = ttf_loadinfo(path.c_str());
    if (!info) return PSErr.rangecheck;
    ps::replace(1, PS_dictobject(info));
    return 0;
}

// family weight italic charset encoding output font converttoTTF -> nothing
PSNameId ConvertToTTF(int, ps::OperatorCall &) {
    // The types are listed from the deepest operand to the topmost: family is operand 6 and the
    // font dictionary operand 0. The unchecked uses of value below depend on this test.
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
    // The encoding needs one entry for each of the 256 codes. Of the two charsets accepted, 2
    // makes Convert_to_TTF build a symbol font and 0 an ordinary one.
    if (encoding.length != 256 || (charset != 0 && charset != 2)) return PSErr.rangecheck;
    PSFileSlot *out = PS_fileslot(&output);
    if (!out) return PSErr.ioerror;
    const PSObject &family = ps::operand(6);
    // Converter is shared state and supplements the arguments of Convert_to_TTF, so family, weight
    // and angle have to be set before the call. The operands are popped after success alone.
    Converter.family.assign(reinterpret_cast<const char *>(family.value.string), family.length);
    Converter.weight = ps::operand(5).value.integer;
    Converter.italicAngle = ps::operand(4).value.integer;
    if (PSNameId error = Convert_to_TTF(font, encoding, out, charset == 2)) return error;
    ps::pop(7);
    return 0;
}

// The name table of a font file, with its font; an error after the message when there is none.
PSNameId LoadNameTable(const std::string &path, std::unique_ptr<TTFFile> *font, TTFTable **name) {
    *font = ttf_load(path.c_str());
    // A null font covers each way ttf_load can fail, from a file that does not open to a damaged
    // directory or a collection. The specific cause is in the log, not in the PostScript error.
    if (!*font) return PSErr.undefinedfilename;
    *name = (*font)->find(TTF_Tag("name"));
    // The table pointer is borrowed from the font, so callers must keep the unique_ptr alive for
    // as long as they use name.
    if (*name) return 0;
    LogMessage("ERROR: Can't find name table in: ", path.c_str());
    return PSErr.rangecheck;
}

// newfamily output path editTTF -> nothing
PSNameId EditTTF(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType, kFileType, kStringType})) return error;
    std::string path;
    if (PSNameId error = PathOperand(0, &path)) return error;
    PSFileSlot *out = PS_fileslot(&ps::operand(1));
    if (!out) return PSErr.ioerror;
    std::unique_ptr<TTFFile> font;
    TTFTable *name;
    if (PSNameId error = LoadNameTable(path, &font, &name)) return error;
    const PSObject &family = ps::operand(2);
    // The rename changes the table in memory, and the output is written afterwards. A name that
    // does not fit therefore returns rangecheck before any byte of the font is written.
    if (!TTF_RenameFamily(
            name, std::string(reinterpret_cast<const char *>(family.value.string), family.length)))
        return PSErr.rangecheck;
    if (MakeTTF_Write(font.get(), PS_slotindex(out))) return PSErr.invalidfont;
    ps::pop(3);
    return 0;
}

// buffer nameID path ttfnametable -> the part of buffer the record's bytes filled
PSNameId TTFNameTable(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType, kIntegerType, kStringType})) return error;
    std::string path;
    if (PSNameId error = PathOperand(0, &path)) return error;
    std::unique_ptr<TTFFile> font;
    TTFTable *name;
    if (PSNameId error = LoadNameTable(path, &font, &name)) return error;
    PSObject buffer = ps::operand(2);
    // The copied object still points at the caller's bytes, and just its length changes. At most
    // the old length is copied, so the result fits 16 bits; a missing record gives an empty
    // string. With a 64-byte buffer and a 10-byte name, the result is the first 10 bytes.
    buffer.length = uint16_t(
        TTF_GetNameString(name, ps::integer(1), buffer.value.string, size_t(buffer.length)));
    ps::replace(3, buffer);
    return 0;
}

// face weight italic charset checksysfont -> boolean
PSNameId CheckSysFontOperator(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType, kIntegerType, kIntegerType, kIntegerType}))
        return error;
    // The face is cut to 127 bytes, not refused. The result is a set of flags, and the operator
    // answers true when none of them is set.
    int flags = CheckSysFont(ps::text(ps::operand(3)).substr(0, kMaxFace), ps::integer(2),
                             ps::integer(1) != 0, ps::integer(0));
    ps::replace(4, PS_makebool(flags == 0));
    return 0;
}

// The paths in Tansyl's string pool, newest first.
std::vector<std::string> PoolPaths() {
    std::vector<std::string> paths;
    // The pool is a run of zero-terminated strings closed by an empty one, so the step is the text
    // plus its zero. For \"ab\", \"c\" and the closing zero, the walk starts at bytes 0 and 3 and
    // stops at 5.
    for (const char *text = TNSGetPool(); text && *text; text += strlen(text) + 1)
        paths.emplace_back(text);
    return paths;
}

// path AddFontResource -> boolean
PSNameId AddFontResource(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType})) return error;
    std::string path = ps::text(ps::operand(0)).substr(0, kMaxPath - 1);
    LogMessage("INFO: AddFontResource ", path.c_str());
    if (!platform::add_font_file(path)) {
        // A font that can't be added is an ordinary answer, false, and not a PostScript error; the
        // reason goes to the log through errno.
        LogFormat(path.c_str(), " AddFontResource -> %ld", long(errno));
        ps::replace(1, PS_makebool(false));
        return 0;
    }
    LogMessage("INFO: AddFontResource ", "OK");
    std::vector<std::string> pool = PoolPaths();
    // The path is remembered once, however often it is added, since PSTrueType_Init adds each pool
    // entry again.
    if (std::find(pool.begin(), pool.end(), path) == pool.end()) TNSAddToPool(path.c_str());
    ps::replace(1, PS_makebool(true));
    return 0;
}

// path RemoveFontResource -> boolean
PSNameId RemoveFontResource(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType})) return error;
    // The path is cut exactly as AddFontResource cuts it, so an overlong operand names the same
    // file in both operators.
    ps::replace(1, PS_makebool(platform::remove_font_file(
                       ps::text(ps::operand(0)).substr(0, kMaxPath - 1))));
    return 0;
}

// ResourcePool -> the pool's paths, each ended by a zero byte, in a read-only string of its own
PSNameId ResourcePool(int, ps::OperatorCall &) {
    std::string pool;
    // size() + 1 takes in the zero that c_str() guarantees after the text. The paths \"ab\" and
    // \"c\" give 5 bytes; unlike the pool itself, the result has no extra empty string at its end.
    for (const std::string &path : PoolPaths())
        pool.append(path.c_str(), path.size() + 1);
    if (pool.size() > size_t(kPSMaxLength)) return PSErr.limitcheck;
    PSObject copy = PS_newstring(int32_t(pool.size()));
    if (PS_type(copy) != kStringType) return PSErr.VMerror;
    memcpy(copy.value.string, pool.data(), pool.size());
    copy.flags |= kPSNoWrite;
    ps::push(copy);
    return 0;
}

// This empties the list of remembered paths and makes no call to remove the fonts from the system.
PSNameId ClearResourcePool(int, ps::OperatorCall &) {
    TNSClearPool();
    return 0;
}

// flags TTFTrace -> nothing
PSNameId TTFTrace(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    MakeTTF.Trace = ps::operand(0).value.integer;
    ps::pop(1);
    return 0;
}

// The enum and the operator tables are both expanded from this one list, so a code and its handler
// stay in step when a line is added or moved.
#define TRUETYPE_OPERATORS(X)                                                                      \
    X(kConvertToTTF, "converttoTTF", ConvertToTTF, Host)                                           \
    X(kEditTTF, "editTTF", EditTTF, Host)                                                          \
    X(kTTFNameTable, "ttfnametable", TTFNameTable, Doc)                                            \
    X(kLoadMetric, "loadttfmetric", LoadTTFMetric, Doc)                                            \
    X(kLoadGlyphs, "loadttfglyphs", LoadTTFGlyphs, Doc)                                            \
    X(kFontInfo, "fontrel", FontInfo, Doc)                                                         \
    X(kCheckSysFont, "checksysfont", CheckSysFontOperator, Doc)                                    \
    X(kAddFontResource, "AddFontResource", AddFontResource, Host)                                  \
    X(kRemoveFontResource, "RemoveFontResource", RemoveFontResource, Host)                         \
    X(kResourcePool, "ResourcePool", ResourcePool, Doc)                                            \
    X(kClearResourcePool, "ClearResourcePool", ClearResourcePool, Host)                            \
    X(kTTFTrace, "TTFTrace", TTFTrace, Host)

enum TrueTypeCode : int { TRUETYPE_OPERATORS(PS_OPERATOR_CODE) };
PS_OPERATOR_TABLES(TRUETYPE_OPERATORS, kOperators, kHandlers);

PSNameId PSTrueType_Dispatch(int code, const PSExecNode *node, const PSObject *op) {
    return ps::dispatch(kHandlers, code, node, op);
}

// The fonts added with AddFontResource, by this program or another, are added again.
int PSTrueType_Init() {
    // The result is ignored on purpose of start-up: a remembered font file that has since gone
    // must not keep the module from initialising.
    for (const std::string &path : PoolPaths())
        platform::add_font_file(path);
    return 0;
}

} // namespace

const PSOperatorModule PSTrueType = {kOperators, PSTrueType_Init, PSTrueType_Dispatch,
                                     nullptr,    nullptr,         nullptr};
