// PSEdit: searching and editing the current buffer, the clipboard, the character tables, the
// TeX structure scanner, and HugeStringFile, the stream through which clipboard text enters a
// buffer.
#include "editor/psedit_internal.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace psedit {

namespace {

constexpr int32_t kSearchMapSize = 256;
constexpr int32_t kWideMapSize = 65535; // uccode+ and lccode+: UTF-8 decoding
constexpr int32_t kLocalCodePage = 65001;

// Flags given as an integer or a boolean (true: backward).
bool SearchFlags(const PSObject &object, int *flags) {
    if (PS_type(object) == kIntegerType)
        *flags = object.value.integer;
    else if (PS_type(object) == kBooleanType)
        *flags = object.value.boolean ? kSearchBackward : 0;
    else
        return false;
    return true;
}

// Pushes a found name (a copy of the buffer's text) and true.
PSNameId PushFoundName(const unsigned char *text, int32_t length) {
    PSObject name = CopiedString(text, length);
    if (PS_type(name) != kStringType) return PSErr.VMerror;
    if (PSNameId error = ps::push_object(name)) return error;
    return ps::push_bool(true);
}

} // namespace

// --- searching ---

PSNameId BufferSearch(int, ps::OperatorCall &) {
    if (PSNameId error = ps::need(5)) return error;
    int flags = 0;
    if (PS_type(ps::operand(0)) != kStringType || !SearchFlags(ps::operand(1), &flags))
        return PSErr.typecheck;
    if (PSNameId error =
            ps::check({kIntegerType, kIntegerType, kStringType, ps::kAny, kStringType}))
        return error;
    if (ps::operand(0).length != kSearchMapSize) return PSErr.typecheck;
    if (PSNameId error = NeedBuffer()) return error;
    const PSObject &pattern = ps::operand(2);
    int32_t line = ps::integer(4), column = Column(3), found_line = line, found_column = column;
    SearchMap = ps::operand(0).value.string;
    int32_t result = buf_search_lines(CurrentBuffer, line, column, pattern.value.string,
                                      pattern.length, flags, &found_line, &found_column);
    SearchMap = nullptr;
    if (!result) found_line = line, found_column = column;
    ps::pop(5);
    ps::push(PS_makeint(found_line));
    ps::push(PS_makeint(found_column));
    ps::push(PS_makeint(result));
    return 0;
}

// The map is copied into a table of every 16-bit unit, so that no unit reads past it.
PSNameId SearchText(int, ps::OperatorCall &) {
    if (PSNameId error = ps::need(7)) return error;
    int flags = 0;
    const PSObject &map = ps::operand(0);
    if ((PS_type(map) != kStringType && PS_type(map) != kUnicodeStringType) ||
        !SearchFlags(ps::operand(1), &flags))
        return PSErr.typecheck;
    if (PSNameId error = ps::check({kIntegerType, kIntegerType, kIntegerType, kIntegerType,
                                    kStringType, ps::kAny, ps::kAny}))
        return error;
    const bool wide = PS_type(map) == kUnicodeStringType;
    if (map.length != kSearchMapSize && !(wide && map.length == kWideMapSize))
        return PSErr.rangecheck;
    if (PSNameId error = NeedBuffer()) return error;
    std::vector<uint16_t> table(65536);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = uint16_t(i);
    for (int32_t i = 0; i < map.length; ++i)
        table[size_t(i)] = wide ? map.value.unicode[i] : map.value.string[i];
    const PSObject &pattern = ps::operand(2);
    const int32_t line = ps::integer(6), column = Column(5);
    int32_t found_line = line, found_column = column;
    int32_t result = buf_search_text(CurrentBuffer, line, column, ps::integer(4), Column(3),
                                     pattern.value.string, pattern.length, flags, &found_line,
                                     &found_column, table.data(), map.length == kWideMapSize);
    if (!result) found_line = line, found_column = column;
    ps::pop(7);
    ps::push(PS_makeint(found_line));
    ps::push(PS_makeint(found_column));
    ps::push(PS_makeint(result));
    return 0;
}

// --- editing ---

PSNameId Insert(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType, ps::kAny})) return error;
    const PSObject &text = ps::operand(0);
    const int type = PS_type(text);
    if (type != kStringType && type != kIntegerType && type != kFileType) return PSErr.typecheck;
    if (PSNameId error = NeedWritableBuffer()) return error;
    const int32_t line = ps::integer(2), column = Column(1);
    int32_t end_line = line, end_column = column;
    if (type == kStringType && text.length == 0) {
        ps::pop(1);
        return 0;
    }
    PSNameId error = 0;
    if (type == kFileType) {
        PSFileSlot *slot = PS_fileslot(&text);
        if (!slot) return PSErr.ioerror;
        error = buf_insert(CurrentBuffer, line, column, PS_slotindex(slot), &end_line, &end_column);
    } else {
        const unsigned char byte = static_cast<unsigned char>(text.value.integer);
        error = buf_insert_stream(CurrentBuffer, line, column,
                                  type == kStringType ? text.value.string : &byte,
                                  type == kStringType ? text.length : 1, &end_line, &end_column);
    }
    if (error) return error;
    ps::pop(1);
    ReplaceWithPosition(2, end_line, end_column);
    return 0;
}

PSNameId Delete(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType, kIntegerType, kIntegerType}))
        return error;
    if (PSNameId error = NeedWritableBuffer()) return error;
    buf_delete(CurrentBuffer, ps::integer(3), Column(2), ps::integer(1), Column(0));
    ps::pop(4);
    return 0;
}

PSNameId InsertFile(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType, kStringType})) return error;
    if (PSNameId error = NeedWritableBuffer()) return error;
    int32_t line = 0, column = 0;
    if (PSNameId error = buf_insert_file(CurrentBuffer, ps::integer(2), Column(1),
                                         ps::text(ps::operand(0)).c_str(), &line, &column))
        return error;
    ps::pop(1);
    ReplaceWithPosition(2, line, column);
    return 0;
}

PSNameId CopyToFile(int, ps::OperatorCall &) {
    if (PSNameId error =
            ps::check({kIntegerType, kIntegerType, kIntegerType, kIntegerType, ps::kAny}))
        return error;
    const PSObject &target = ps::operand(0);
    if (PS_type(target) != kFileType && PS_type(target) != kStringType) return PSErr.typecheck;
    if (PSNameId error = NeedBuffer()) return error;
    int32_t slot = -1;
    const bool named = PS_type(target) == kStringType;
    if (named) {
        if (PSNameId error = PS_file(ps::text(target).c_str(), "w", &slot)) return error;
    } else {
        PSFileSlot *open = PS_fileslot(&target);
        if (!open || (open->flags & kSlotNoWrite)) return PSErr.ioerror;
        slot = PS_slotindex(open);
    }
    int64_t written = buf_write_range(CurrentBuffer, ps::integer(4), Column(3), ps::integer(2),
                                      Column(1), slot, 0);
    if (named) (void)PS_closefile(slot); // our open slot: can't fail
    if (written < 0) return PSErr.ioerror;
    ps::replace(5, PS_makeint(int32_t(written)));
    return 0;
}

PSNameId InsertSplitToken(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType})) return error;
    if (PSNameId error = NeedWritableBuffer()) return error;
    int32_t line = 0, column = 0;
    buf_split_merged_token(CurrentBuffer, ps::integer(1), Column(0), &line, &column);
    ReplaceWithPosition(2, line, column);
    return 0;
}

// --- the clipboard ---

PSNameId CopyToClipboard(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType, kIntegerType, kIntegerType}))
        return error;
    if (PSNameId error = NeedBuffer()) return error;
    ScrCopyToClipboard(CurrentBuffer, ps::integer(3), Column(2), ps::integer(1), Column(0));
    ps::pop(4);
    return 0;
}

PSNameId InsertClipboard(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType})) return error;
    if (PSNameId error = NeedWritableBuffer()) return error;
    int32_t line = ps::integer(1), column = Column(0);
    ScrPasteFromClipboard(CurrentBuffer, line, column, &line, &column);
    ReplaceWithPosition(2, line, column);
    return 0;
}

PSNameId ClipboardStatus(int, ps::OperatorCall &) {
    static const char *const kStates[] = {"N", "T", "I"};
    int status = ScrClipboardStatus();
    const char *name = status >= 0 && status <= 2 ? kStates[status] : ".notdef";
    PSNameId id = PS_nameid(name, kPSNameKeep);
    if (id == kPSNoName) return PSErr.limitcheck;
    ps::push(PS_makename(id, false));
    return 0;
}

PSNameId ClipboardMappings(int, ps::OperatorCall &) {
    ps::push(TableString(kUnicodeStringType, PasteMapping, 258));
    ps::push(TableString(kUnicodeStringType, CopyMapping, 258));
    return 0;
}

// --- the character tables ---

// uccode, lccode, catcode, displaymapping and their + and - forms: strings over the tables.
PSNameId CharacterTable(int code, ps::OperatorCall &) {
    struct Table {
        int type;
        void *table;
        int32_t length;
    };
    // in the order of their codes, kUcCode to kCatCodeSpelling
    const Table tables[] = {
        {kUnicodeStringType, EditUpperCase, 256},   // uccode
        {kUnicodeStringType, EditLowerCase, 256},   // lccode
        {kStringType, EditCategory, 256},           // catcode
        {kUnicodeStringType, DisplayMapping, 258},  // displaymapping
        {kUnicodeStringType, EditUpperCase, 65535}, // uccode+
        {kUnicodeStringType, SpellUpperCase, 256},  // uccode-
        {kUnicodeStringType, EditLowerCase, 65535}, // lccode+
        {kUnicodeStringType, SpellLowerCase, 256},  // lccode-
        {kStringType, EditCategory, 65535},         // catcode+
        {kStringType, SpellCategory, 256},          // catcode-
    };
    static_assert(std::size(tables) == kCatCodeSpelling - kUcCode + 1);
    const Table &t = tables[code - kUcCode];
    ps::push(TableString(t.type, t.table, t.length));
    return 0;
}

// The code page of the local text: UTF-8.
PSNameId DefaultCodePage(int, ps::OperatorCall &) {
    ps::push(PS_makeint(kLocalCodePage));
    return 0;
}

// --- the TeX structure ---

PSNameId SearchTeXGroup(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType, kIntegerType, kIntegerType}))
        return error;
    if (PSNameId error = NeedBuffer()) return error;
    int32_t l1 = ps::integer(3), c1 = Column(2), l2 = ps::integer(1), c2 = Column(0);
    int result = buf_enclosing_group(CurrentBuffer, &l1, &c1, &l2, &c2);
    ps::pop(4);
    for (int32_t value : {l1, c1, l2, c2, int32_t(result)})
        ps::push(PS_makeint(value));
    return 0;
}

PSNameId CheckTeXGroups(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType, kIntegerType, kIntegerType}))
        return error;
    if (PSNameId error = NeedBuffer()) return error;
    int32_t depth =
        buf_group_depth(CurrentBuffer, ps::integer(3), Column(2), ps::integer(1), Column(0));
    ps::replace(4, PS_makeint(depth));
    return 0;
}

// The procedure's own errors were raised as it ran; a full operand stack is the scanner's.
PSNameId ScanTabular(int, ps::OperatorCall &call) {
    if (PSNameId error =
            ps::check({kIntegerType, kIntegerType, kIntegerType, kIntegerType, ps::kProc}))
        return error;
    if (PSNameId error = NeedBuffer()) return error;
    const PSObject procedure = ps::operand(0);
    const int32_t l1 = ps::integer(4), c1 = Column(3), l2 = ps::integer(2), c2 = Column(1);
    ps::pop(5);
    PSNameId error = Scan_Tabular(CurrentBuffer, l1, c1, l2, c2, &procedure);
    if (error && error != PSErr.stackoverflow) call.ran = true;
    return error;
}

PSNameId ScanTabularColSpec(int, ps::OperatorCall &) {
    if (PSNameId error =
            ps::check({kIntegerType, kIntegerType, kIntegerType, kIntegerType, kIntegerType}))
        return error;
    if (PSNameId error = NeedBuffer()) return error;
    const int32_t l1 = ps::integer(4), c1 = Column(3), l2 = ps::integer(2), c2 = Column(1);
    const int32_t n = ps::integer(0);
    int32_t a_line = 0, a_column = 0, b_line = 0, b_column = 0;
    if (PSNameId error =
            Scan_Tabular_ColSpec(CurrentBuffer, l1, c1, l2, c2, n - 1, &a_line, &a_column))
        return error;
    if (PSNameId error = Scan_Tabular_ColSpec(CurrentBuffer, l1, c1, l2, c2, n, &b_line, &b_column))
        return error;
    ps::pop(5);
    for (int32_t value : {a_line, a_column, b_line, b_column})
        ps::push(PS_makeint(value));
    return 0;
}

PSNameId SkipArgument(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType, kIntegerType, kIntegerType}))
        return error;
    if (PSNameId error = NeedBuffer()) return error;
    int32_t line = 0, column = 0;
    int found = buf_skip_argument(CurrentBuffer, ps::integer(3), Column(2), ps::integer(1),
                                  Column(0), &line, &column);
    ps::pop(4);
    if (found) {
        ps::push(PS_makeint(line));
        ps::push(PS_makeint(column));
    }
    ps::push(PS_makebool(found != 0));
    return 0;
}

PSNameId SkipOptionalArgument(int, ps::OperatorCall &) {
    if (PSNameId error =
            ps::check({kIntegerType, kIntegerType, kIntegerType, kIntegerType, kStringType}))
        return error;
    if (ps::operand(0).length % 2) return PSErr.rangecheck;
    if (PSNameId error = NeedBuffer()) return error;
    const std::string pairs = ps::text(ps::operand(0));
    int32_t line = 0, column = 0;
    buf_skip_optarg(CurrentBuffer, ps::integer(4), Column(3), ps::integer(2), Column(1),
                    pairs.c_str(), &line, &column);
    ps::pop(3);
    ReplaceWithPosition(2, line, column);
    return 0;
}

PSNameId ScanCommand(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType, kIntegerType, kIntegerType}))
        return error;
    if (PSNameId error = NeedBuffer()) return error;
    int32_t line = 0, column = 0, length = 0;
    const unsigned char *text = nullptr;
    if (!buf_scan_command(CurrentBuffer, ps::integer(3), Column(2), ps::integer(1), Column(0),
                          &line, &column, &text, &length)) {
        ps::replace(4, PS_makebool(false));
        return 0;
    }
    ps::pop(4);
    ps::push(PS_makeint(line));
    ps::push(PS_makeint(column));
    return PushFoundName(text, length);
}

PSNameId CheckCommand(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType})) return error;
    if (PSNameId error = NeedBuffer()) return error;
    int32_t length = 0;
    const unsigned char *text = nullptr;
    if (!buf_command_before(CurrentBuffer, ps::integer(1), Column(0), &text, &length)) {
        ps::replace(2, PS_makebool(false));
        return 0;
    }
    ps::pop(2);
    return PushFoundName(text, length);
}

} // namespace psedit

// --- HugeStringFile ---

namespace {

constexpr uint16_t kPasteUtf8 = 2, kPasteTable = 3;

// The source: the data in aux, its length in state32, the next byte or unit in handle.index.
int32_t SourceLeft(const PSFileSlot *slot) {
    return slot->state32 - int32_t(slot->handle.index);
}

int Deliver(PSFileSlot *slot, int32_t n) {
    slot->cur = slot->buffer;
    slot->end = slot->buffer + n;
    slot->count += n;
    return n;
}

// Bytes as they are (mode 0) or through the low bytes of the paste mapping (mode 1); a zero
// byte ends the source.
int FillBytes(PSFileSlot *slot, bool mapped) {
    if (SourceLeft(slot) <= 0) return -1;
    const auto *source = static_cast<const unsigned char *>(slot->aux) + slot->handle.index;
    const int32_t n = std::min(SourceLeft(slot), kPSFileBufferSize);
    int32_t taken = 0;
    for (; taken < n && source[taken]; ++taken)
        slot->buffer[taken] =
            mapped ? static_cast<unsigned char>(PasteMapping[source[taken]]) : source[taken];
    slot->handle.index = taken < n ? slot->state32 : slot->handle.index + taken;
    return Deliver(slot, taken);
}

int HugeStringFill(PSFileSlot *slot) {
    return FillBytes(slot, false);
}

// 16-bit units as UTF-8 (mode 2) or as the highest byte whose paste mapping is the unit, else
// "?" (mode 3); a zero unit ends the source.
int FillUnits(PSFileSlot *slot, bool utf8) {
    constexpr int32_t kUtf8Room = 252;
    if (SourceLeft(slot) < 2) return -1;
    const auto *source = static_cast<const unsigned char *>(slot->aux);
    int32_t filled = 0;
    while (SourceLeft(slot) >= 2 && filled < (utf8 ? kUtf8Room : kPSFileBufferSize)) {
        char16_t unit;
        std::memcpy(&unit, source + slot->handle.index, sizeof unit);
        if (unit == 0) {
            slot->handle.index = slot->state32;
            break;
        }
        slot->handle.index += 2;
        if (utf8) {
            filled += Utf8Encode(&unit, 1, slot->buffer + filled, 4);
            continue;
        }
        unsigned char byte = '?';
        for (int b = 255; b >= 0; --b) {
            if (PasteMapping[b] == unit) {
                byte = static_cast<unsigned char>(b);
                break;
            }
        }
        slot->buffer[filled++] = byte;
    }
    return Deliver(slot, filled);
}

int HugeStringFillConverted(PSFileSlot *slot) {
    switch (PasteMapping[256]) {
    case kPasteUtf8:
        return FillUnits(slot, true);
    case kPasteTable:
        return FillUnits(slot, false);
    default:
        return FillBytes(slot, PasteMapping[256] == 1);
    }
}

} // namespace

PSNameId HugeStringFile_Open(const void *data, int32_t length, int32_t *slot) {
    int32_t index = PS_newfileslot("HugeStringFile");
    if (index < 0) return PSErr.limitcheck;
    PSFileSlot &s = PSFileSlots[index];
    s.flags = kSlotNoWrite;
    s.label = "HugeStringFile";
    s.cur = s.end = s.buffer;
    s.count = 0;
    s.aux = const_cast<void *>(data); // read-only: never written through
    s.state32 = std::max(length, int32_t(0));
    s.handle.index = 0;
    s.callbacks = {HugeStringFill, nullptr, nullptr, nullptr};
    s.saveLevel = PS_slotlevel();
    *slot = index;
    return 0;
}

PSNameId buf_insert_text16(EditBuffer *buffer, int32_t line, int32_t column, const void *data,
                           int32_t length, int32_t *out_line, int32_t *out_column) {
    *out_line = line;
    *out_column = column;
    int32_t slot = -1;
    if (HugeStringFile_Open(data, length, &slot)) return 0;
    PSFileSlots[slot].callbacks.fill = HugeStringFillConverted;
    PSNameId result = buf_insert(buffer, line, column, slot, out_line, out_column);
    (void)PS_closefile(slot); // our open slot: can't fail
    return result;
}
