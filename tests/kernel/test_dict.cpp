/*
 * Tests the kernel's dictionaries: growth and limits, keys, search, the dictionary stack, and how
 * save, restore and bind act on them. The suite name Dict is the KernelTest fixture, so each test
 * starts on a new core with fresh standard dictionaries. PS_def returns 1 for success and 0 for
 * failure, while PS_begin, PS_end, PS_undef, PS_dictkey and PS_restore return 0 or an error, which
 * is why the checks differ in sense. Tests that change PSGlobalMode, PSDMDict or the modules set
 * them back themselves.
 */
#include "kernel_test.h"

#include "tansyl/tansyl.h"

#include <string>

using Dict = KernelTest;

namespace {

// Defines prefix0, prefix1 and so on with the values 0, 1 and so on. A failed assertion leaves
// only this function; the calling test runs on.
void DefInts(PSDict *dict, const std::string &prefix, int count) {
    for (int i = 0; i < count; ++i) {
        PSObject value = PS_makeint(i);
        ASSERT_EQ(PS_def(dict,
                         PS_namekey(PS_nameid((prefix + std::to_string(i)).c_str(), kPSNameCopy)),
                         &value),
                  1)
            << prefix << i;
    }
}

const PSOperatorEntry kArith[] = {{0, "Unknown"}, {1, "add"}, {2, "sub"}, {0, nullptr}};

} // namespace

TEST_F(Dict, LocalDictionaryGrowsGlobalOneIsFull) {
    PSDict *local = PS_newdict(10 + 1);
    EXPECT_EQ(local->capacity, 11);
    DefInts(local, "k", 11);
    EXPECT_FALSE(log.contains("extended"));
    // The twelfth key finds 11 of 11 entries used, so the dictionary grows by 64 to 75.
    DefInts(local, "extra", 1);
    EXPECT_EQ(local->capacity, 75);
    EXPECT_EQ(local->count, 12);
    EXPECT_TRUE(log.contains("INFO: dictionary is extended for: extra0"));
    EXPECT_EQ(Get(local, Key("k3")).value.integer, 3);

    // The mode counts when the dictionary is made. It is 0 again before the definitions, so the
    // refusal to grow comes from the dictionary and not from the current mode.
    PSGlobalMode = 1;
    PSDict *global = PS_newdict(10 + 1);
    PSGlobalMode = 0;
    DefInts(global, "k", 11);
    PSObject value = PS_makeint(1);
    EXPECT_EQ(PS_def(global, Key("twelfth"), &value), 0);
    EXPECT_TRUE(log.contains("ERROR: Dictionary overflow when define: twelfth"));
    EXPECT_EQ(PS_def(global, Key("k4"), &value), 1) << "an existing key still takes a value";
}

TEST_F(Dict, GrowthInsideSaveDoesNotBreakRestore) {
    // userdict sits on the dictionary stack, created at level 0, and fills up inside a save
    // (as an included EPS file does).
    PSDict *dict = PS_newdict(4);
    ASSERT_FALSE(PS_begin(dict));
    DefInts(dict, "before", 4);
    // Growth must not cost the dictionary this block: the outer restore has to bring back the same
    // address, not just equal contents.
    PSDictEntry *original = dict->entries;
    ASSERT_EQ(PS_save(), 0);
    DefInts(dict, "inside", 10);
    EXPECT_EQ(dict->capacity, 68);
    EXPECT_EQ(dict->level, 0) << "the creation level stays";
    ASSERT_EQ(PS_save(), 1);
    // There are now 4 + 10 = 14 entries. After the inner save one value changes and two keys are
    // added, 16 in all; its restore goes back to 14 and to inside3 = 3.
    PSObject changed = PS_makeint(99);
    EXPECT_EQ(PS_def(dict, Key("inside3"), &changed), 1);
    DefInts(dict, "deeper", 2);
    ASSERT_FALSE(PS_restore(1, 0));
    EXPECT_EQ(dict->count, 14);
    EXPECT_EQ(Get(dict, Key("inside3")).value.integer, 3);
    EXPECT_EQ(PS_type(Get(dict, Key("deeper0"))), kDeleteType);
    ASSERT_FALSE(PS_restore(0, 0));
    EXPECT_EQ(dict->capacity, 4);
    EXPECT_EQ(dict->count, 4);
    EXPECT_EQ(dict->entries, original);
    EXPECT_EQ(Get(dict, Key("before2")).value.integer, 2);
    ASSERT_FALSE(PS_end());
}

TEST_F(Dict, CapacityIsSixteenBit) {
    PSDict *dict = PS_newdict(40000);
    EXPECT_EQ(dict->capacity, kPSDictMaxCapacity);
    EXPECT_EQ(PS_newdict(-1), nullptr);
    // Starts 10 short of the limit, so a full step of 64 would pass it; growth has to stop at the
    // limit.
    PSDict *growing = PS_newdict(kPSDictMaxCapacity - 10);
    for (int i = 0; i < kPSDictMaxCapacity; ++i) {
        PSObject value = PS_makeint(i);
        ASSERT_EQ(PS_def(growing, PS_intkey(i), &value), 1) << i;
    }
    EXPECT_EQ(growing->capacity, kPSDictMaxCapacity);
    PSObject value = PS_makeint(0);
    EXPECT_EQ(PS_def(growing, PS_intkey(-1), &value), 0);
    EXPECT_TRUE(log.contains("ERROR: Dictionary overflow when define: -1"));
}

TEST_F(Dict, KeysOfEveryKind) {
    PSDict *dict = PS_newdict(10);
    struct Case {
        PSObject key;
        int32_t value;
    } cases[] = {
        {PS_makeint(5), 1},  {NameObject("abc"), 2},      {PS_makebool(true), 3},
        {PS_makeint(-5), 4}, {PS_makeint(0x40000000), 5}, {PS_makereal(1.5f), 6},
    };
    for (Case &c : cases) {
        int32_t key = 0;
        ASSERT_FALSE(PS_dictkey(&c.key, kPSNameCopy, &key));
        PSObject value = PS_makeint(c.value);
        EXPECT_EQ(PS_def(dict, key, &value), 1);
    }
    EXPECT_EQ(dict->count, 6);
    // Entries are ordered by the raw key, not by order of definition. Strictly less also rules out
    // a key held twice.
    for (int32_t i = 1; i < dict->count; ++i) {
        EXPECT_LT(dict->entries[i - 1].key, dict->entries[i].key) << "sorted";
    }
    // Integer keys keep 31 bits and come back sign-extended from bit 30.
    EXPECT_EQ(PS_keyint(PS_intkey(5)), 5);
    EXPECT_EQ(PS_keyint(PS_intkey(-5)), -5);
    // 0x40000000 has only bit 30 set, which is the sign bit of a 31-bit key, so the value returns
    // negative.
    EXPECT_EQ(PS_keyint(PS_intkey(0x40000000)), -0x40000000);
    // The string (abc) and the name /abc are one key; (1.5) and the real 1.5 too.
    PSObject abc = String("abc");
    int32_t key = 0;
    ASSERT_FALSE(PS_dictkey(&abc, kPSNameLookup, &key));
    EXPECT_EQ(Get(dict, key).value.integer, 2);
    PSObject real_text = String("1.5");
    ASSERT_FALSE(PS_dictkey(&real_text, kPSNameLookup, &key));
    EXPECT_EQ(Get(dict, key).value.integer, 6);
    PSObject mark = PS_makeobject(kMarkType);
    EXPECT_EQ(PS_dictkey(&mark, kPSNameCopy, &key), PSErr.typecheck);
}

TEST_F(Dict, KnownGivesInsertionPoints) {
    PSDict *dict = PS_newdict(5);
    PSObject value = PS_makeint(0);
    EXPECT_EQ(PS_def(dict, 10, &value), 1);
    EXPECT_EQ(PS_def(dict, 30, &value), 1);
    EXPECT_EQ(PS_known(dict, 10), 0);
    EXPECT_EQ(PS_known(dict, 30), 1);
    // A missing key gives the complement of the index where it would go: 20 fits between 10 and
    // 30, at index 1, so the result is ~1 = -2. The complement keeps the result negative even for
    // index 0.
    EXPECT_EQ(PS_known(dict, 5), ~0);
    EXPECT_EQ(PS_known(dict, 20), ~1);
    EXPECT_EQ(PS_known(dict, 40), ~2);
    // This is the same -1 as for a key that belongs at index 0; only the log tells them apart.
    EXPECT_EQ(PS_known(nullptr, 10), -1);
    EXPECT_TRUE(log.contains("PS_known: NULL dictionary address"));
    EXPECT_EQ(PS_undef(dict, 20), PSErr.undefined);
    EXPECT_FALSE(PS_undef(dict, 10));
    EXPECT_EQ(PS_known(dict, 30), 0);
}

TEST_F(Dict, FindValueComparesByType) {
    PSDict *dict = PS_newdict(8);
    PSObject array = PS_newarray(3);
    // sub shares the array's storage and differs in length alone, so a comparison by address only
    // would mix up b and c.
    PSObject sub = array;
    sub.length = 2;
    PSObject other = PS_makeint(7);
    EXPECT_EQ(PS_def(dict, Key("a"), &other), 1);
    EXPECT_EQ(PS_def(dict, Key("b"), &sub), 1);
    EXPECT_EQ(PS_def(dict, Key("c"), &array), 1);
    EXPECT_EQ(PS_findvalue(dict, &array), PS_known(dict, Key("c")));
    EXPECT_EQ(PS_findvalue(dict, &sub), PS_known(dict, Key("b")));
    PSObject real_seven = PS_makereal(7.0f);
    EXPECT_EQ(PS_findvalue(dict, &real_seven), -1) << "types must match";
    PSObject mark = PS_makeobject(kMarkType);
    EXPECT_EQ(PS_findvalue(dict, &mark), -1);
}

TEST_F(Dict, DictionaryStackSearchAndLimits) {
    PSObject one = PS_makeint(1), two = PS_makeint(2);
    EXPECT_EQ(PS_def(PSUserDict, Key("x"), &one), 1);
    PSDict *top = PS_newdict(3);
    EXPECT_EQ(PS_def(top, Key("x"), &two), 1);
    ASSERT_FALSE(PS_begin(top));
    // PS_load puts the value into the object that held the key, so key is made anew before each
    // call.
    PSObject key = NameObject("x");
    EXPECT_EQ(PS_load(&key), 1);
    EXPECT_EQ(key.value.integer, 2);
    EXPECT_EQ(PS_where(Key("x")), top);
    ASSERT_FALSE(PS_end());
    key = String("x");
    EXPECT_EQ(PS_load(&key), 1) << "a string key is its name";
    EXPECT_EQ(key.value.integer, 1);
    key = String("never interned anywhere");
    EXPECT_EQ(PS_load(&key), 0);
    key = PS_makereal(1);
    EXPECT_EQ(PS_load(&key), 0);
    EXPECT_TRUE(log.contains("INTERNAL ERROR PS_load has Inavlid operand type"));

    while (PSDictCount < kPSDictStackSize)
        ASSERT_FALSE(PS_begin(top));
    EXPECT_EQ(PS_begin(top), PSErr.dictstackoverflow);
    PSDictCount = 0;
    EXPECT_EQ(PS_end(), PSErr.dictstackunderflow);
    ASSERT_FALSE(PS_pushint(1));
    PS_resetcustomdictstack();
    EXPECT_EQ(PSOcount, 0);
    EXPECT_EQ(PSDictCount, 3);
    EXPECT_EQ(PSDictStack[1], PSCustomDict);
    EXPECT_EQ(PSDictStack[2], PSUserDict);
}

TEST_F(Dict, BindReplacesOperatorNamesAndLocksNestedProcedures) {
    PSOperatorModule modules[] = {{kArith, nullptr, nullptr, nullptr, nullptr, nullptr},
                                  {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};
    PS_setmodules(modules);
    PSObject add = PS_makeoperator(1), sub = PS_makeoperator(2), five = PS_makeint(5);
    EXPECT_EQ(PS_def(PSSystemDict, Key("add"), &add), 1);
    EXPECT_EQ(PS_def(PSSystemDict, Key("sub"), &sub), 1);
    EXPECT_EQ(PS_def(PSUserDict, Key("x"), &five), 1);

    PSObject inner = PS_newarray(2);
    inner.flags |= kPSExecutable;
    inner.value.array[0] = NameObject("sub", true);
    PSObject outer = PS_newarray(4);
    outer.flags |= kPSExecutable;
    outer.value.array[0] = NameObject("add", true);
    // The element is a copy of the object but shares its storage, so changes inside it show
    // through inner, while flags set on the element do not.
    outer.value.array[1] = inner;
    outer.value.array[2] = NameObject("x", true);
    outer.value.array[3] = NameObject("add", false);
    // The procedure holds itself too; binding must not loop.
    outer.value.array[1].value.array[1] = outer;

    // The two are add in outer and sub in inner; the self-reference is not counted again.
    EXPECT_EQ(PS_bind(&outer), 2);
    EXPECT_EQ(outer.value.array[0].flags, kOperatorType | kPSExecutable);
    EXPECT_EQ(outer.value.array[0].value.op, 1u);
    EXPECT_TRUE(outer.value.array[1].flags & kPSNoWrite);
    EXPECT_FALSE(outer.flags & kPSNoWrite) << "the bound procedure keeps its access";
    EXPECT_EQ(inner.value.array[0].value.op, 2u);
    EXPECT_EQ(PS_type(outer.value.array[2]), kNameType) << "not an operator";
    EXPECT_EQ(PS_type(outer.value.array[3]), kNameType) << "a literal name";
    // modules is local to this test, so it is taken out of use before it goes out of scope.
    PS_setmodules(nullptr);
}

TEST_F(Dict, BindInsideSaveIsUndone) {
    PSObject add = PS_makeoperator(1);
    // The array is older than the save and bind overwrites its element in place, so restore has to
    // put the name back.
    PSObject procedure = PS_newarray(1);
    procedure.flags |= kPSExecutable;
    procedure.value.array[0] = NameObject("add", true);
    EXPECT_GE(PS_save(), 0);
    EXPECT_EQ(PS_def(PSUserDict, Key("add"), &add), 1);
    EXPECT_EQ(PS_bind(&procedure), 1);
    EXPECT_FALSE(PS_restore(0, 0));
    EXPECT_EQ(PS_type(procedure.value.array[0]), kNameType);
}

TEST_F(Dict, DefOfShowIsNoticed) {
    ShowRedefined = 0;
    PSObject value = PS_makeint(1);
    EXPECT_EQ(PS_def(PSUserDict, Key("shew"), &value), 1);
    EXPECT_EQ(ShowRedefined, 0);
    EXPECT_EQ(PS_def(PSUserDict, Key("show"), &value), 1);
    EXPECT_EQ(ShowRedefined, 1);
}

TEST_F(Dict, DynamicDictionariesOwnTheirBlocks) {
    PSDict *dynamic = PS_newdynadict(3 + 1, 16);
    ASSERT_NE(dynamic, nullptr);
    EXPECT_EQ(dynamic->flags, kPSGlobal | kDictDynamic);
    EXPECT_EQ(dynamic->capacity, 4);
    // Taken after the dictionary is made, so falling below it at the end means that the
    // dictionary's own memory is freed along with the two blocks.
    size_t before = kernel::tracked_bytes();
    PSGlobalMode = 1;
    PSDMDict = dynamic;
    void *a = PS_alloc(100, 1);
    void *b = PS_alloc(8, 4);
    PSDMDict = nullptr;
    PSGlobalMode = 0;
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u);
    EXPECT_GT(kernel::tracked_bytes(), before);
    EXPECT_EQ(PS_freedict(dynamic), 0);
    EXPECT_LT(kernel::tracked_bytes(), before);
}

TEST_F(Dict, CustomIntegersComeFromTheStackOrCustomdict) {
    PSObject seven = PS_makeint(7), text = String("seven");
    EXPECT_EQ(PS_def(PSCustomDict, Key("SomeOption"), &seven), 1);
    EXPECT_EQ(PS_def(PSCustomDict, Key("TextOption"), &text), 1);
    EXPECT_EQ(PS_getcustomint("SomeOption"), 7);
    // The dictionary stack is searched first, so userdict's 8 hides the 7 in customdict.
    PSObject eight = PS_makeint(8);
    EXPECT_EQ(PS_def(PSUserDict, Key("SomeOption"), &eight), 1);
    EXPECT_EQ(PS_getcustomint("SomeOption"), 8);

    const char *texts[1] = {nullptr};
    // 0 is also a possible value, so a failure shows only in the message. Each TNSGetMessages call
    // here takes one message, and the first is for MissingOption, so the lookups above left none.
    EXPECT_EQ(PS_getcustomint("MissingOption"), 0);
    ASSERT_EQ(TNSGetMessages(texts, 1), 1);
    EXPECT_STREQ(texts[0], "ERROR: No customdict key: MissingOption");
    EXPECT_EQ(texts[0][-1], kTNSKindWarning);
    EXPECT_EQ(PS_getcustomint("TextOption"), 0);
    ASSERT_EQ(TNSGetMessages(texts, 1), 1);
    EXPECT_STREQ(texts[0], "ERROR: Non Integer type of customdict.TextOption");
}
