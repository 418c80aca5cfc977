/*
 * Checks the two text forms of interpreter objects, then which objects count as global and when
 * two are the same value. PS_objtext builds a short diagnostic text in a fixed buffer, while
 * PS_writeobject sends a form that can be read back as program text through the installed file
 * layer. The layer here collects those bytes in Written, and two small operator tables supply
 * operator names. File layer, modules and string hook are installed globally, so a test that
 * changes them affects whatever runs after it until they are set again.
 */
#include "kernel_test.h"

#include <cstring>

using Objects = KernelTest;

namespace {

// A file layer whose slot 3 is a labelled file and whose writes collect in Written.
std::string Written;
// Counts the separate writes, which shows whether a long form was sent in pieces.
int WriteCalls = 0;
int OpenLevel(int32_t slot) {
    return slot == 3 ? 0 : -1;
}
// A null label appears as "?" in the object text, as in -file(9:?+0)-.
const char *Label(int32_t slot) {
    return slot == 3 ? "out.ps" : nullptr;
}
int32_t Position(int32_t slot) {
    return slot == 3 ? 17 : 0;
}
PSNameId Write(int32_t, const void *bytes, size_t count) {
    Written.append(static_cast<const char *>(bytes), count);
    ++WriteCalls;
    return 0;
}
const PSFileLayer kFiles = {OpenLevel, nullptr, Label, Position, Write};

const PSOperatorEntry kKernelOps[] = {{0, "Unknown"}, {1, "add"}, {0, nullptr}};
// The slash in the name is shown by the diagnostic text, "./DCTDecode.", but dropped from the
// written form, "DCTDecode ". A null name ends each table.
const PSOperatorEntry kFilterOps[] = {{0, "first"}, {1, "/DCTDecode"}, {0, nullptr}};

std::vector<int> Begins;
void Begin(int32_t arg) {
    Begins.push_back(arg);
}
// Turns a into a character that needs escaping, so the output reveals whether escaping comes
// before or after the shift.
unsigned char Shift(unsigned char c) {
    return c == 'a' ? '(' : c;
}

struct ExtendedThing {
    PSExtendedObject header;
    int payload;
};

} // namespace

class ObjectForms : public Objects {
  protected:
    void SetUp() override {
        Objects::SetUp();
        PS_setmodules(modules_);
        PS_setfilelayer(&kFiles);
        Written.clear();
        WriteCalls = 0;
    }
    // The module table is a member of the fixture, so the kernel must let go of it before the
    // fixture is destroyed.
    void TearDown() override { PS_setmodules(nullptr); }

    std::string Text(const PSObject &object) { return PS_objtext(&object); }
    // Clears Written first, so the returned text belongs to this call alone; WriteCalls runs on.
    // The depth limits how far arrays may nest, and the call's result is stored only if the caller
    // asks for it.
    std::string Written_(const PSObject &object, int depth = 10, PSNameId *error = nullptr) {
        Written.clear();
        PSNameId result = PS_writeobject(&object, 3, depth);
        if (error) *error = result;
        return Written;
    }
    static PSObject Array(std::initializer_list<PSObject> elements, bool executable = false) {
        PSObject array = PS_newarray(int32_t(elements.size()));
        int i = 0;
        for (const PSObject &element : elements)
            array.value.array[i++] = element;
        if (executable) array.flags |= kPSExecutable;
        return array;
    }

    // The position in this array is the module number: PS_operatorid(1, 1) means row 1 of
    // kFilterOps. The entry of nulls ends the list.
    PSOperatorModule modules_[3] = {{kKernelOps, nullptr, nullptr, nullptr, nullptr, nullptr},
                                    {kFilterOps, nullptr, nullptr, nullptr, nullptr, nullptr},
                                    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};
};

TEST_F(ObjectForms, TextOfEachType) {
    PSObject save = PS_makeobject(kSaveType);
    save.length = 3;
    PSObject packed = Array({PS_makeint(1), PS_makeint(2), PS_makeint(3)}, true);
    packed.flags = kPackedArrayType | kPSExecutable | kPSNoWrite;
    PSObject file = PS_makeobject(kFileType);
    file.value.slot = 3;
    PSObject other_file = file;
    other_file.value.slot = 9;
    PSDict *dict = PS_newdict(5);
    PSObject dict_object = PS_dictobject(dict);
    // A dictionary has no name of its own. The text shows the key under which the system
    // dictionary holds it, here userdict, and plain "dict" when there is no such entry. The 0/5 is
    // entries used and capacity.
    EXPECT_EQ(PS_def(PSSystemDict, Key("userdict"), &dict_object), 1);
    PSObject plain_dict = PS_dictobject(PS_newdict(2));
    PSObject null_dict = PS_makeobject(kDictType);
    PSObject add = PS_makeoperator(1);
    PSObject filter = PS_makeoperator(PS_operatorid(1, 1));
    PSObject missing_op = PS_makeoperator(7);
    PSObject cvop = Array({PS_makeint(1)}, true);
    // An array whose type is changed to operator acts as an operator made from a procedure. It too
    // gets its name from the system dictionary, as myop does below.
    cvop.flags = kOperatorType | kPSExecutable;
    PSObject named_cvop = Array({PS_makeint(2)}, true);
    named_cvop.flags = kOperatorType | kPSExecutable;
    EXPECT_EQ(PS_def(PSSystemDict, Key("myop"), &named_cvop), 1);
    ExtendedThing thing = {{Name("fonttype"), 0, 0, 0}, 7};
    PSObject extended = PS_makeobject(kExtendedType);
    extended.value.extended = &thing.header;
    // Makes the next array one save level deep, which its text shows as "-l-1". The restore then
    // returns to level 0 for the objects that follow.
    EXPECT_GE(PS_save(), 0);
    PSObject local_array = PS_newarray(2);
    EXPECT_FALSE(PS_restore(0, 1));
    // Global mode is on for this one allocation, which gives the "-g-" in its text.
    PSGlobalMode = 1;
    PSObject global_array = PS_newarray(0);
    global_array.flags |= kPSExecutable;
    PSGlobalMode = 0;

    struct Case {
        PSObject object;
        const char *text;
    } cases[] = {
        {PS_makeobject(kNullType), "null"},
        {PS_makebool(true), "true"},
        {PS_makebool(false), "false"},
        {PS_makeobject(kMarkType), "-mark-"},
        {PS_makeint(-42), "-42"},
        {PS_makereal(2.0f), "2."},
        {PS_makereal(1.5f), "1.5"},
        {PS_makereal(1e10f), "1e+10."},
        {NameObject("abc"), "/abc"},
        {NameObject("abc", true), "abc"},
        {String(std::string("a\nb\r(c)\\").c_str()), "(a\\nb\\r\\(c\\)\\\\)"},
        {save, "-save:3-"},
        {local_array, "[size=2]-l-1"},
        {global_array, "{size=0}-g-0"},
        {packed, "{Size=3}"},
        {dict_object, "-userdict:0/5-"},
        {plain_dict, "-dict:0/2-"},
        {null_dict, "-dict:NULL-"},
        {file, "-file(3:out.ps+17)-"},
        {other_file, "-file(9:?+0)-"},
        {add, ".add."},
        {filter, "./DCTDecode."},
        {missing_op, "-16:7,0-"},
        {cvop, ".unonymous-operator."},
        {named_cvop, ".myop."},
        {extended, "-fonttype-"},
    };
    // A real keeps a dot even when it is whole, so 2.0 reads "2." and stays distinct from the
    // integer 2.
    for (const Case &c : cases)
        EXPECT_EQ(Text(c.object), c.text) << c.text;

    PSObject with_nul = PS_newstring(3);
    memcpy(with_nul.value.string, "a\0b", 3);
    EXPECT_EQ(Text(with_nul), "(a\\0b)");
    PSObject unicode = PS_makeobject(kUnicodeStringType);
    unicode.length = 2;
    EXPECT_EQ(Text(unicode), "-d:0,2-");
}

TEST_F(ObjectForms, LongStringsAreCut) {
    // 118 characters is the most shown in full; one more and the text is cut back to 118 and
    // followed by dots.
    std::string exact(118, 's');
    EXPECT_EQ(Text(String(exact.c_str())), "(" + exact + ")");
    std::string longer(119, 's');
    EXPECT_EQ(Text(String(longer.c_str())), "(" + exact + "...)");
    // Escapes count as two characters; an escape never gets split.
    std::string escaped;
    // Each escaped parenthesis takes two places, so 59 of the 70 fill the 118.
    for (int i = 0; i < 59; ++i)
        escaped += "\\(";
    EXPECT_EQ(Text(String(std::string(70, '(').c_str())), "(" + escaped + "...)");
    // Every text fits the 160-byte buffer.
    std::string long_name(300, 'n');
    PSObject name = PS_makename(Name(long_name.c_str()), false);
    // The slash and 158 letters make 159 characters, and the closing zero fills the buffer.
    EXPECT_EQ(strlen(PS_objtext(&name)), 159u);
}

TEST_F(ObjectForms, ReReadableForm) {
    PSObject with_nul = PS_newstring(3);
    memcpy(with_nul.value.string, "a\0b", 3);
    PSObject nested = Array({PS_makeint(3), Array({PS_makeint(4)})});
    PSObject all = Array({PS_makeint(1), PS_makereal(2.5f), PS_makereal(2.0f), NameObject("n"),
                          NameObject("x", true), with_nul, String("p(q)\n"), PS_makebool(true),
                          PS_makebool(false), PS_makeobject(kNullType), PS_makeobject(kMarkType),
                          nested, Array({PS_makeint(5)}, true), PS_makeoperator(1),
                          PS_makeoperator(PS_operatorid(1, 1))});
    // Numbers, names and operators end in a blank so that they do not run into the next item;
    // strings and arrays need none, as their brackets separate them. The zero byte is written with
    // three octal digits, so a digit after it could not become part of the escape.
    EXPECT_EQ(Written_(all),
              "[1 2.5 2. /n x (a\\000b)(p\\(q\\)\\n)true false null mark [3 [4 ]]{5 }add "
              "DCTDecode ]");

    char16_t units[2] = {0x41, 0x20AC};
    PSObject unicode = PS_makeobject(kUnicodeStringType);
    unicode.length = 2;
    unicode.value.unicode = units;
    // Each 16-bit unit becomes four hex digits, and cvu turns the string back into a Unicode
    // string when it is read.
    EXPECT_EQ(Written_(unicode), "<0041 20ac> cvu ");
}

TEST_F(ObjectForms, ReReadableFormErrors) {
    PSNameId error = 0;
    PSObject nested = Array({PS_makeint(1), Array({PS_makeint(2)}), PS_dictobject(PSUserDict)});
    // The outer array uses up the single level. The inner array is then too deep and the
    // dictionary has no readable form, so both are left out, yet the call reports success.
    EXPECT_EQ(Written_(nested, 1, &error), "[1 ]") << "element errors are skipped";
    EXPECT_FALSE(error);
    EXPECT_EQ(Written_(nested, 0, &error), "");
    // The same depth error is returned when it concerns the outermost object.
    EXPECT_EQ(error, PSErr.limitcheck);
    PSObject save = PS_makeobject(kSaveType);
    PSObject cvop = Array({PS_makeint(1)}, true);
    cvop.flags = kOperatorType | kPSExecutable;
    for (const PSObject &object :
         {PS_dictobject(PSUserDict), save, PS_makeobject(kFileType), cvop}) {
        EXPECT_EQ(Written_(object, 10, &error), "");
        EXPECT_EQ(error, PSErr.typecheck);
    }
    PS_setfilelayer(nullptr);
    PSObject one = PS_makeint(1);
    // With no file layer installed, even a plain integer cannot be written.
    EXPECT_EQ(PS_writeobject(&one, 3, 10), PSErr.ioerror);
}

TEST_F(ObjectForms, StringWriteHookOnItsSlotOnly) {
    PSObject strings = Array({String("abc"), PS_makeint(1), String("a")});
    // The fields are the slot, the function called before a string, its argument, and the function
    // applied to each byte.
    PSStringWriteHook = {3, Begin, 77, Shift};
    Begins.clear();
    // The a becomes a parenthesis first and is escaped afterwards, giving "\(bc". Begin ran once
    // for each of the two strings and not for the integer.
    EXPECT_EQ(Written_(strings), "[(\\(bc)1 (\\()]");
    EXPECT_EQ(Begins, (std::vector<int>{77, 77}));
    // Writing still goes to slot 3, so the hook stays silent and the count of Begins does not
    // move.
    PSStringWriteHook.slot = 4;
    EXPECT_EQ(Written_(strings), "[(abc)1 (a)]");
    EXPECT_EQ(Begins.size(), 2u);
    // The hook is global, so it is switched off for later tests.
    PSStringWriteHook = {-1, nullptr, 0, nullptr};
}

TEST_F(ObjectForms, LargeFormsAreWrittenInPieces) {
    // The numbers with their blanks come to 13,890 bytes, 13,892 with the brackets.
    PSObject big = PS_newarray(3000);
    for (int i = 0; i < 3000; ++i)
        big.value.array[i] = PS_makeint(i);
    std::string text = Written_(big);
    EXPECT_GT(WriteCalls, 1);
    EXPECT_EQ(text.substr(0, 7), "[0 1 2 ");
    EXPECT_EQ(text.substr(text.size() - 6), "2999 ]");
}

// Simple values hold no arena memory and count as global. Strings, arrays and dictionaries depend
// on the mode in which they were made, and extended objects on the flag in their header. An
// operator from a table is global, but one built from a local procedure is not.
TEST_F(Objects, GlobalCheck) {
    ExtendedThing thing = {{Name("fonttype"), 0, kPSGlobal, 0}, 7};
    PSObject extended = PS_makeobject(kExtendedType);
    extended.value.extended = &thing.header;
    PSObject cvop = PS_makeobject(kOperatorType, kPSExecutable);
    cvop.length = 1;
    PSGlobalMode = 1;
    PSObject global_string = PS_newstring(2);
    PSDict *global_dict = PS_newdict(1);
    PSGlobalMode = 0;
    struct Case {
        PSObject object;
        int global;
    } cases[] = {
        {PS_makeobject(kNullType), 1},
        {PS_makeint(1), 1},
        {PS_makereal(1), 1},
        {NameObject("x"), 1},
        {PS_makeobject(kSaveType), 1},
        {PS_makeoperator(3), 1},
        {cvop, 0},
        {String("local"), 0},
        {global_string, 1},
        {PS_dictobject(PSUserDict), 0},
        {PS_dictobject(global_dict), 1},
        {extended, 1},
        {PS_newarray(1), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PS_isglobal(&c.object), c.global) << PS_objtext(&c.object);
}

TEST_F(Objects, SameValue) {
    // Both objects share one element array, so the shorter length alone must make b a different
    // value.
    PSObject a = PS_newarray(2), b = a;
    b.length = 1;
    EXPECT_TRUE(PS_samevalue(a, a));
    EXPECT_FALSE(PS_samevalue(a, b));
    EXPECT_TRUE(PS_samevalue(PS_makeint(3), PS_makeint(3)));
    // The types must match as well: integer 3 and real 3 are not the same value here, although the
    // PostScript eq operator treats them as equal.
    EXPECT_FALSE(PS_samevalue(PS_makeint(3), PS_makereal(3)));
    EXPECT_TRUE(PS_samevalue(PS_makeobject(kMarkType), PS_makeobject(kMarkType)));
}
