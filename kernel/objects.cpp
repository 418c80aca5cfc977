// Objects: their two text forms, global checks, value comparison, and the module, execution
// and file interfaces that objects refer to.
#include "kernel/kernel_internal.h"
#include "platform/text_format.h"

#include <cstring>
#include <vector>

namespace {

// Gives objects their text forms and answers questions about them for the rest of the kernel.
// PS_objtext builds a short display text in a static buffer, while PS_writeobject walks an object
// recursively through WriteForm and collects the output in an ObjectWriter, which passes it to the
// file layer in pieces. Operators are named from the module tables that PS_setmodules installs,
// or, for cvop operators, by searching systemdict for their value. The file layer is optional:
// code that uses it checks both the layer and the function wanted.
constexpr size_t kObjectTextSize = 160;
constexpr size_t kStringTextLimit = 118;
constexpr size_t kWriteBufferSize = 4096;
constexpr int kMaxWriteDepth = 64; // bounds the recursion whatever depth a caller asks for

// The systemdict key whose value equals the object, or null.
const char *SystemDictName(const PSObject *object) {
    // Texts may be asked for while systemdict does not exist yet; callers then use a fallback or
    // report an error.
    if (!PSSystemDict || !PSSystemDict->entries) return nullptr;
    int32_t index = PS_findvalue(PSSystemDict, object);
    if (index < 0) return nullptr;
    int32_t key = PSSystemDict->entries[index].key;
    return PS_isintkey(key) ? nullptr : PS_nametext(PS_keyname(key));
}

// Appends the text form of a string's bytes: escapes, cut with "..." after the limit.
void StringText(const PSObject *object, std::string *out) {
    *out += '(';
    // Counts output characters, not source bytes, so an escape costs two.
    size_t written = 0;
    for (size_t i = 0; i < object->length; ++i) {
        // Filled with zeros so that strlen below finds the end after one or two characters.
        char escaped[3] = {0, 0, 0};
        unsigned char c = object->value.string[i];
        switch (c) {
        case 0:
            memcpy(escaped, "\\0", 2);
            break;
        case '\n':
            memcpy(escaped, "\\n", 2);
            break;
        case '\r':
            memcpy(escaped, "\\r", 2);
            break;
        case '(':
        case ')':
        case '\\':
            escaped[0] = '\\';
            escaped[1] = char(c);
            break;
        default:
            escaped[0] = char(c);
        }
        size_t length = strlen(escaped);
        // Checked before appending, so an escape is never split: with 117 characters written, a
        // newline would make 119 and the text is cut instead. The longest result is 118 plus the
        // parentheses and dots, 123 in all, which fits the 160-byte buffer.
        if (written + length > kStringTextLimit) {
            *out += "...";
            break;
        }
        *out += escaped;
        written += length;
    }
    *out += ')';
}

// Collects the re-readable form and hands it to the file layer in pieces.
struct ObjectWriter {
    // The file slot that receives the output; it also decides whether the string hook applies.
    int32_t slot;
    std::string pending;
    // The first write error. Once it is set, later flushes send nothing.
    PSNameId error = 0;

    void flush() {
        if (pending.empty() || error) return;
        // Without a file layer that can write, the output fails with ioerror rather than vanishing
        // silently.
        error = PSFiles && PSFiles->write ? PSFiles->write(slot, pending.data(), pending.size())
                                          : PSErr.ioerror;
        pending.clear();
    }
    void put(const std::string &text) {
        pending += text;
        // The size is a threshold, not a maximum: one long string goes out whole in a single,
        // larger piece.
        if (pending.size() >= kWriteBufferSize) flush();
    }
};

void WriteString(ObjectWriter *writer, const PSObject *object) {
    const StringWriteHook &hook = PSStringWriteHook;
    // The test for a slot of 0 or more keeps the "none" value -1 from matching a writer whose slot
    // is also -1.
    bool hooked = hook.slot >= 0 && hook.slot == writer->slot;
    if (hooked && hook.begin) {
        // Text collected so far must reach the file layer before begin runs, or whatever begin
        // does would come ahead of output that belongs before the string.
        writer->flush();
        hook.begin(hook.arg);
    }
    std::string text = "(";
    for (size_t i = 0; i < object->length; ++i) {
        unsigned char c = object->value.string[i];
        // Mapping comes first, so the escapes are chosen for the byte that is actually written.
        if (hooked && hook.map) c = hook.map(c);
        switch (c) {
        case 0:
            // All three octal digits are needed: after a shorter escape, a digit that follows in
            // the string would be read as part of it.
            text += "\\000";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\r':
            text += "\\r";
            break;
        case '(':
        case ')':
        case '\\':
            text += '\\';
            text += char(c);
            break;
        default:
            text += char(c);
        }
    }
    // No space follows, unlike after numbers and names, because the parenthesis itself ends the
    // token.
    text += ')';
    writer->put(text);
}

// Appends the form of one object and returns 0 or the reason it has none. Write errors are not
// returned here; they stay in writer->error. Most forms end in a space so that neighbouring tokens
// stay apart.
PSNameId WriteForm(ObjectWriter *writer, const PSObject *object, int depth) {
    bool executable = PS_isexecutable(*object);
    switch (PS_type(*object)) {
    case kNullType:
        writer->put("null ");
        return 0;
    case kBooleanType:
        writer->put(object->value.boolean ? "true " : "false ");
        return 0;
    case kMarkType:
        writer->put("mark ");
        return 0;
    case kIntegerType:
        writer->put(platform::format_text("%d ", object->value.integer));
        return 0;
    case kRealType: {
        // For example, 2.0 prints as "2" and becomes "2.", while 0.5 and 1e+10 contain other
        // characters and stay as they are.
        std::string text = platform::format_text("%g", double(object->value.real));
        // An integral text would read back as an integer.
        if (text.find_first_not_of("-0123456789") == std::string::npos) text += '.';
        writer->put(text + " ");
        return 0;
    }
    case kNameType:
        writer->put(std::string(executable ? "" : "/") + PS_nametext(object->value.name) + " ");
        return 0;
    case kOperatorType: {
        // A nonzero length marks a cvop operator, which has no row in the module tables and can be
        // named only through systemdict.
        const char *name = object->length ? SystemDictName(object) : PS_operatorname(object);
        if (!name) return PSErr.typecheck;
        if (*name == '/') ++name;
        writer->put(std::string(name) + " ");
        return 0;
    }
    case kStringType:
        WriteString(writer, object);
        return 0;
    case kArrayType:
    case kPackedArrayType:
        // Depth drops by one per array level, so depth 1 admits an array but no array inside it.
        if (depth <= 0) return PSErr.limitcheck;
        writer->put(executable ? "{" : "[");
        for (size_t i = 0; i < object->length; ++i) {
            WriteForm(writer, &object->value.array[i], depth - 1);
        }
        writer->put(executable ? "}" : "]");
        return 0;
    // Written as a hex string with four digits per unit, followed by the operator that converts
    // it: two units 0x41 and 0x42 give "<0041 0042> cvu ".
    case kUnicodeStringType: {
        std::string text = "<";
        for (size_t i = 0; i < object->length; ++i) {
            if (i) text += ' ';
            text += platform::format_text("%04x", unsigned(object->value.unicode[i]));
        }
        writer->put(text + "> cvu ");
        return 0;
    }
    default:
        return PSErr.typecheck;
    }
}

} // namespace

// The slot -1 keeps the hook off until someone sets it.
StringWriteHook PSStringWriteHook = {-1, nullptr, 0, nullptr};
PSExecRoutine PSExecRun = nullptr;
const PSFileLayer *PSFiles = nullptr;

// Installs the module list, which ends at an entry with null names; each module's own table ends
// at a row with a null name. A null list leaves no modules.
void PS_setmodules(PSOperatorModule *list) {
    PSModules = list;
    PSModuleCount = 0;
    // The row counts must match the new list, since PS_operatorname relies on them for its bounds
    // check.
    PSKernel.exec.moduleRows.clear();
    for (; list && list[PSModuleCount].names; ++PSModuleCount) {
        int rows = 0;
        while (list[PSModuleCount].names[rows].name)
            ++rows;
        PSKernel.exec.moduleRows.push_back(rows);
    }
    PS_findrefusedoperators();
}

const char *PS_operatorname(const PSObject *op) {
    if (PS_type(*op) != kOperatorType || op->length) return nullptr;
    uint32_t module = PS_operatormodule(op->value.op), code = PS_operatorcode(op->value.op);
    // The module is checked first because it indexes moduleRows. An op of 0x00020003, for
    // instance, means module 2, code 3, and needs at least three modules and four rows in the last
    // of them.
    if (module >= uint32_t(PSModuleCount) || code >= uint32_t(PSKernel.exec.moduleRows[module])) {
        return nullptr;
    }
    return PSModules[module].names[code].name;
}

void PS_setexecroutine(PSExecRoutine routine) {
    PSExecRun = routine;
}

void PS_setfilelayer(const PSFileLayer *layer) {
    PSFiles = layer;
}

int PS_fileopenlevel(int32_t slot) {
    // Without a file layer the level is 0, which PS_isglobal takes as global.
    return PSFiles && PSFiles->openlevel ? PSFiles->openlevel(slot) : 0;
}

int PS_isglobal(const PSObject *object) {
    switch (PS_type(*object)) {
    case kNullType:
    case kBooleanType:
    case kMarkType:
    case kIntegerType:
    case kRealType:
    case kNameType:
    case kSaveType:
        return 1;
    case kOperatorType:
        // Built-in operators hold just a number; a cvop operator points to an array, so its global
        // flag decides.
        return object->length == 0 || (object->flags & kPSGlobal) ? 1 : 0;
    case kDictType:
        // The flag is read from the dictionary itself, not from the object that refers to it. A
        // null pointer counts as not global.
        return object->value.dict && (object->value.dict->flags & kPSGlobal) ? 1 : 0;
    case kExtendedType:
        return object->value.extended && (object->value.extended->flags & kPSGlobal) ? 1 : 0;
    case kFileType:
        return PS_fileopenlevel(object->value.slot) == 0 ? 1 : 0;
    default:
        return object->flags & kPSGlobal ? 1 : 0;
    }
}

bool PS_samevalue(const PSObject &a, const PSObject &b) {
    int type = PS_type(a);
    // Only the type bits are compared, so an executable and a literal object can be the same
    // value, but an array and a packed array cannot.
    if (type != PS_type(b)) return false;
    switch (type) {
    case kNullType:
    case kMarkType:
        return true;
    case kBooleanType:
        return a.value.boolean == b.value.boolean;
    case kIntegerType:
        return a.value.integer == b.value.integer;
    case kRealType:
        // Compares bits, not numbers: 0.0 and -0.0 differ, and a NaN equals one with the same
        // bits.
        return memcmp(&a.value.real, &b.value.real, sizeof(float)) == 0;
    case kNameType:
        return a.value.name == b.value.name;
    case kFileType: // the length holds the slot's generation
        return a.value.slot == b.value.slot && a.length == b.length;
    case kSaveType:
        return true;
    case kOperatorType:
        if (a.length != b.length) return false;
        return a.length ? a.value.array == b.value.array : a.value.op == b.value.op;
    case kStringType:
    case kArrayType:
    case kPackedArrayType:
    case kUnicodeStringType:
        // Compares the address and length, not the contents: two strings with equal bytes in
        // different places are different values.
        return a.length == b.length && a.value.word == b.value.word;
    default:
        return a.value.word == b.value.word;
    }
}

const char *PS_objtext(const PSObject *object) {
    // Static so that the pointer outlives the call; a caller that needs two texts at once must
    // copy the first.
    static char text[kObjectTextSize];
    std::string out;
    bool executable = PS_isexecutable(*object);
    switch (PS_type(*object)) {
    case kNullType:
        out = "null";
        break;
    case kBooleanType:
        out = object->value.boolean ? "true" : "false";
        break;
    case kMarkType:
        out = "-mark-";
        break;
    case kIntegerType:
        out = platform::format_text("%d", object->value.integer);
        break;
    case kRealType:
        out = platform::format_text("%g", double(object->value.real));
        if (out.find('.') == std::string::npos) out += '.';
        break;
    case kNameType:
        out = std::string(executable ? "" : "/") + PS_nametext(object->value.name);
        break;
    case kOperatorType:
        if (object->length) {
            const char *name = SystemDictName(object);
            out = name ? platform::format_text(".%s.", name) : ".unonymous-operator.";
        } else if (const char *name = PS_operatorname(object)) {
            out = platform::format_text(".%s.", name);
        } else {
            // Reached when the module or code is outside the installed tables; the raw fields are
            // shown instead.
            out = platform::format_text("-%x:%d,%d-", object->flags, int(object->value.op),
                                        object->length);
        }
        break;
    case kStringType:
        StringText(object, &out);
        break;
    case kSaveType:
        out = platform::format_text("-save:%d-", object->length);
        break;
    case kArrayType:
        // Shows the size, global or local, and the creation level: a literal local array of three
        // elements made at level 1 gives "[size=3]-l-1".
        out = platform::format_text(executable ? "{size=%d}-%s-%d" : "[size=%d]-%s-%d",
                                    object->length, object->flags & kPSGlobal ? "g" : "l",
                                    PS_creationlevel(*object));
        break;
    case kPackedArrayType:
        out = platform::format_text(executable ? "{Size=%d}" : "[Size=%d]", object->length);
        break;
    case kDictType: {
        const PSDict *dict = object->value.dict;
        if (!dict) {
            out = "-dict:NULL-";
            break;
        }
        // A dictionary that is a value in systemdict shows its key there; another with 2 of 10
        // entries used shows as "-dict:2/10-".
        const char *name = SystemDictName(object);
        out =
            platform::format_text("-%s:%d/%d-", name ? name : "dict", dict->count, dict->capacity);
        break;
    }
    case kFileType: {
        int32_t slot = object->value.slot;
        // Missing parts of the file layer give "?" and position 0, so a file object can still be
        // shown.
        const char *label = PSFiles && PSFiles->label ? PSFiles->label(slot) : nullptr;
        int32_t position = PSFiles && PSFiles->position ? PSFiles->position(slot) : 0;
        out = platform::format_text("-file(%d:%s+%d)-", slot, label ? label : "?", position);
        break;
    }
    case kExtendedType:
        if (object->value.extended) {
            out = platform::format_text("-%s-", PS_nametext(object->value.extended->type));
            break;
        }
        // An extended object with a null pointer has no type name to show and gets the raw form
        // below.
        [[fallthrough]];
    default:
        out = platform::format_text("-%x:%d,%d-", object->flags, int(object->value.integer),
                                    object->length);
    }
    // Longer texts, such as those with a long name, are cut to 159 characters and still
    // terminated.
    snprintf(text, sizeof text, "%s", out.c_str());
    return text;
}

PSNameId PS_writeobject(const PSObject *object, int32_t slot, int depth) {
    ObjectWriter writer{slot, {}};
    PSNameId error = WriteForm(&writer, object, depth < kMaxWriteDepth ? depth : kMaxWriteDepth);
    // Sends what is left below the threshold. It has to come before writer.error is read, since
    // the last write can fail too, and it also runs after a form error, so the text collected
    // until then is still written.
    writer.flush();
    // An error from the object itself takes precedence over a write error.
    return error ? error : writer.error;
}
