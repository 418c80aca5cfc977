// Dump_Font: a Type 1 font dictionary in VM written back as a Type 1 font program.
#include "fontformats/name_text.h"
#include "fontformats/type1_program.h"
#include "fonts/type1.h"
#include "kernel/operands.h"

#include <cstdio>
#include <cstring>

const Type1WriterHooks *Type1WriterHook = nullptr;

namespace {

constexpr const char kEexecPlainBytes[] = "QOR!"; // in place of the four random bytes

// Where the font dictionary's CharStrings and Private entries stood (found while it is
// written, used by Dump_Font after it).
struct TopEntries {
    bool charStrings = false, privateDict = false;
};
TopEntries Seen;

void DumpValue(Type1FontContext *c, int32_t key, const PSObject *object, int32_t out,
               bool inProcedure);

// The writer's text output (Dump_Font and DumpFontObject check that there is one).
void Puts(int32_t out, const char *text) {
    Type1WriterHook->puts(out, text);
}
void PutInt(int32_t out, int value) {
    Type1WriterHook->writeInt(out, value);
}
void PutLong(int32_t out, long value) {
    Type1WriterHook->writeLong(out, value);
}
void PutReal(int32_t out, float value) {
    Type1WriterHook->writeReal(out, value);
}

// " length RD bytes ": a charstring or subroutine in its raw form.
void WriteRawString(Type1FontContext *c, const PSObject *string, int32_t out) {
    Puts(out, " ");
    PutInt(out, string->length);
    Puts(out, " ");
    Puts(out, c->csProcs.read);
    Puts(out, " ");
    PS_writebytes(out, string->value.string, string->length);
    Puts(out, " ");
}

// A literal name as text that reads back as that name (Type 1 parsers read the names of
// regular characters, the only ones fonts have).
void WriteName(PSNameId name, int32_t out) {
    Puts(out, PostScriptName(PS_nametext(name)).c_str());
}

void WriteTextString(const PSObject *string, int32_t out) {
    Puts(out, "(");
    for (uint16_t i = 0; i < string->length; i++) {
        unsigned char byte = string->value.string[i];
        if (byte == '\n')
            Puts(out, "\\n");
        else if (byte == '(' || byte == ')' || byte == '\\') {
            PS_writebyte(out, '\\');
            PS_writebyte(out, byte);
        } else {
            PS_writebyte(out, byte);
        }
    }
    Puts(out, ") ");
}

void WriteEncoding(Type1FontContext *c, const PSObject *array, int32_t out) {
    int32_t used = 0;
    for (uint16_t i = 0; i < array->length && i < 256; i++) {
        const PSObject &e = array->value.array[i];
        if (c->used.encoding[i] && !(PS_type(e) == kNameType && e.value.name == c->notdefId))
            used++;
    }
    if (used == 0) {
        Puts(out, "StandardEncoding");
        return;
    }
    PutInt(out, array->length);
    Puts(out, " array\r0 1 ");
    PutInt(out, array->length - 1);
    Puts(out, " {1 index exch /.notdef put} for\r");
    for (uint16_t i = 0; i < array->length && i < 256; i++) {
        const PSObject &e = array->value.array[i];
        if (!c->used.encoding[i] || PS_type(e) != kNameType || e.value.name == c->notdefId)
            continue;
        Puts(out, "dup ");
        PutInt(out, i);
        Puts(out, " ");
        WriteName(e.value.name, out);
        Puts(out, " put\r");
    }
    Puts(out, "readonly");
}

void WriteSubrs(Type1FontContext *c, int32_t out) {
    PutInt(out, c->subrCount);
    Puts(out, " array\r");
    for (int32_t i = 0; i < c->subrCount; i++) {
        Puts(out, "dup ");
        PutInt(out, i);
        const PSObject &subr = c->subrs[size_t(i)];
        if (PS_type(subr) == kStringType) {
            WriteRawString(c, &subr, out);
        } else {
            // a Subrs element that is not a string keeps its place as an empty subroutine
            PSObject empty = PS_makeobject(kStringType);
            WriteRawString(c, &empty, out);
        }
        Puts(out, c->csProcs.endSubr);
        Puts(out, "\r");
    }
}

void WriteKey(int32_t key, int32_t out) {
    if (PS_isintkey(key)) {
        PutLong(out, PS_keyint(key));
    } else {
        WriteName(PS_keyname(key), out);
    }
}

// A font that defines its charstring procedures outside Private (in userdict, as Bitstream's
// Charter does) gets them in the dumped Private dictionary, which would not load without them.
void WriteCharStringProcs(const Type1FontContext *c, int32_t out) {
    const char *const texts[][2] = {{c->csProcs.read, "{string currentfile exch readstring pop}"},
                                    {c->csProcs.endGlyph, "{noaccess def}"},
                                    {c->csProcs.endSubr, "{noaccess put}"}};
    for (const auto &text : texts) {
        Puts(out, "/");
        Puts(out, text[0]);
        Puts(out, " ");
        Puts(out, text[1]);
        Puts(out, " executeonly def\r");
    }
}
constexpr int16_t kCharStringProcCount = 3;

bool IsCharStringProc(const Type1FontContext *c, PSNameId name) {
    const char *text = PS_nametext(name);
    return !strcmp(text, c->csProcs.read) || !strcmp(text, c->csProcs.endGlyph) ||
           !strcmp(text, c->csProcs.endSubr);
}

constexpr int kMostArrayNesting = 8;

// Whether the value is data that runs nothing where the font is used: numbers, booleans, strings,
// literal names, and arrays and procedures of those (a FontBBox written in braces), nested a few
// deep.
bool IsInert(const PSObject &value, int depth = 0) {
    switch (PS_type(value)) {
    case kNameType:
        return !PS_isexecutable(value);
    case kArrayType:
    case kPackedArrayType:
        if (depth == kMostArrayNesting) return false;
        for (uint16_t i = 0; i < value.length; i++)
            if (!IsInert(value.value.array[i], depth + 1)) return false;
        return true;
    case kBooleanType:
    case kIntegerType:
    case kRealType:
    case kStringType:
    case kNullType:
        return true;
    default:
        return false;
    }
}

// A font dictionary's entries are written as data, so that the program runs none of the
// document's code: Private gets the charstring procedures and the OtherSubrs as their standard
// texts, never the font's own, and any other entry that holds code is left out, as is a
// dictionary anywhere but in the font dictionary (FontInfo, Private), whose entries are each
// checked as they are written.
void WriteDict(Type1FontContext *c, int32_t key, const PSDict *dict, int32_t out) {
    bool procs = key == PS_namekey(c->privateId);
    int32_t otherSubrs = PS_namekey(PS_nameid("OtherSubrs", kPSNameCopy));
    int32_t size = dict->count;
    if (procs) {
        size += kCharStringProcCount;
        for (int16_t i = 0; i < dict->count; i++)
            if (!PS_isintkey(dict->entries[i].key) &&
                IsCharStringProc(c, PS_keyname(dict->entries[i].key)))
                --size;
    }
    PutInt(out, size);
    Puts(out, key ? " dict dup begin\r" : " dict begin\r");
    if (procs) WriteCharStringProcs(c, out);
    bool subrs = false;
    for (int16_t i = 0; i < dict->count; i++) {
        const PSDictEntry &entry = dict->entries[i];
        if (procs && !PS_isintkey(entry.key) && IsCharStringProc(c, PS_keyname(entry.key)))
            continue;
        if (key == 0 && entry.key == PS_namekey(c->charStringsId)) {
            Seen.charStrings = true;
            continue;
        }
        if (key == 0 && entry.key == PS_namekey(c->privateId)) {
            Seen.privateDict = true;
            continue;
        }
        if (entry.key == PS_namekey(c->subrsId)) {
            subrs = true;
            continue;
        }
        if (PS_type(entry.value) == kExtendedType) continue;
        if (procs && entry.key == otherSubrs) {
            Puts(out, "/OtherSubrs ");
            Puts(out, kType1StandardOtherSubrs);
            Puts(out, " def\r");
            continue;
        }
        if (key == PS_namekey(c->charStringsId)) {
            if (!c->used.glyphs.count(entry.key) || PS_type(entry.value) != kStringType) continue;
            WriteKey(entry.key, out);
            Puts(out, " ");
            WriteRawString(c, &entry.value, out);
            Puts(out, c->csProcs.endGlyph);
            Puts(out, "\r");
            continue;
        }
        if (PS_type(entry.value) == kDictType ? key != 0 : !IsInert(entry.value)) continue;
        WriteKey(entry.key, out);
        Puts(out, " ");
        DumpFontObject(c, entry.key, &entry.value, out);
        Puts(out, " def\r");
    }
    if (subrs) {
        Puts(out, "/Subrs ");
        WriteSubrs(c, out);
        Puts(out, c->csProcs.endGlyph);
        Puts(out, "\r");
        return;
    }
    Puts(out, key ? "end" : "currentdict end");
}

} // namespace

void DumpFontObject(Type1FontContext *c, int32_t key, const PSObject *object, int32_t out) {
    DumpValue(c, key, object, out, false);
}

namespace {

// A value of the font; inProcedure: inside a procedure's braces, where a name or an operator
// is text that runs when the procedure does. Elsewhere one is written so that it does not run
// while the font program is read.
void DumpValue(Type1FontContext *c, int32_t key, const PSObject *object, int32_t out,
               bool inProcedure) {
    if (!Type1WriterHook) return;
    switch (PS_type(*object)) {
    case kBooleanType:
        Puts(out, object->value.boolean ? "true" : "false");
        break;
    case kIntegerType:
        PutLong(out, object->value.integer);
        break;
    case kRealType:
        PutReal(out, object->value.real);
        break;
    case kNameType:
    case kOperatorType: {
        bool word = PS_type(*object) == kOperatorType || PS_isexecutable(*object);
        PSNameId name = object->value.name;
        if (PS_type(*object) == kOperatorType) {
            const char *text = PS_operatorname(object);
            name = PS_nameid(text ? text : "null", kPSNameCopy);
        }
        std::string text = PostScriptName(PS_nametext(name));
        if (!word) {
            Puts(out, text.c_str());
        } else if (inProcedure && text[0] == '/') {
            Puts(out, text.c_str() + 1);
        } else {
            Puts(out, text.c_str());
            Puts(out, inProcedure ? " cvx exec" : " cvx");
        }
        break;
    }
    case kStringType:
        if (key == PS_namekey(c->charStringsId))
            WriteRawString(c, object, out);
        else
            WriteTextString(object, out);
        break;
    case kArrayType:
    case kPackedArrayType:
        if (key == PS_namekey(c->encodingId)) {
            WriteEncoding(c, object, out);
        } else if (key == PS_namekey(c->subrsId)) {
            WriteSubrs(c, out);
        } else {
            bool executable = PS_isexecutable(*object);
            Puts(out, executable ? "{" : "[");
            for (uint16_t i = 0; i < object->length; i++) {
                if (i) Puts(out, " ");
                DumpValue(c, 0, &object->value.array[i], out, executable);
            }
            Puts(out, executable ? "}" : "]");
        }
        break;
    case kDictType:
        WriteDict(c, key, object->value.dict, out);
        break;
    case kExtendedType:
        break;
    default: {
        char code[16];
        snprintf(code, sizeof code, "%x", PS_type(*object));
        LogMessage("Strange object inside font", code);
        break;
    }
    }
}

} // namespace

int32_t Dump_Font(Type1FontContext *c, int32_t out) {
    if (!Type1WriterHook) {
        LogMessage("Dump_Font ERROR: ", "There is no writer to write the font");
        return 0;
    }
    bool crlf = *Type1WriterHook->crlf;
    *Type1WriterHook->crlf = false;
    Puts(out, "%!FontType1-1.0: (attend)\r");
    Seen = TopEntries();
    DumpFontObject(c, 0, &c->font, out);
    Puts(out, "\r");
    int32_t clear = PS_fileposition(out);
    int32_t eexec = -1;
    if (c->outputMode == kType1OutputPDF) {
        Puts(out, "currentfile eexec\n");
        clear = PS_fileposition(out);
        PSObject file = PS_makefile(out);
        PSNameId error = ps::push_object(file);
        if (!error) error = ps::push_integer(kEexecKey);
        if (!error) error = kernel::open_filter_by_name("eexecEncode", &eexec);
        if (!error) {
            out = eexec;
        } else {
            eexec = -1;
            LogMessage("Dump_Font ERROR: ", "Can't open the eexecEncode filter");
        }
        Puts(out, kEexecPlainBytes);
    }
    if (Seen.privateDict && c->privateDict) {
        Puts(out, "dup /Private ");
        PSObject priv = PS_dictobject(c->privateDict);
        DumpFontObject(c, PS_namekey(c->privateId), &priv, out);
    } else {
        LogMessage("Dump_Font ERROR: ", "There is no Private Dictionary");
    }
    if (Seen.charStrings && c->charStrings) {
        Puts(out, "\r2 index /CharStrings ");
        PSObject charStrings = PS_dictobject(c->charStrings);
        DumpFontObject(c, PS_namekey(c->charStringsId), &charStrings, out);
    } else {
        LogMessage("Dump_Font ERROR: ", "There is no CharStrings Dictionary");
    }
    Puts(out, "\rend\rreadonly put\rnoaccess put\rdup /FontName get exch definefont pop\r");
    if (c->outputMode == kType1OutputPDF) {
        Puts(out, "mark currentfile closefile\r");
        if (eexec >= 0) (void)PS_closefile(eexec); // our open slot: can't fail
    }
    *Type1WriterHook->crlf = crlf;
    return clear;
}
