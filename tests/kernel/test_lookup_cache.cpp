// Name lookups remembered between runs: every change to the keys of a dictionary, to its entry
// array or to the dictionary stack must show in the next lookup of a name found before it.
#include "tests/kernel/kernel_test.h"
#include "tests/support/interpreter_test.h"

namespace {

using LookupCacheTest = InterpreterTest;

// The stack text lists the results bottom first, so it reads in the order of the lookups. In the
// first case v gives 1, still 1 inside the empty new dictionary, 2 once that has its own v, and 1
// again after end: "1 1 2 1".
struct Case {
    const char *what;
    const char *text;
    const char *stack;
};

// Each text looks a name up, changes what it resolves to, and looks it up again.
const Case kCases[] = {
    {"a new key in an upper dictionary shadows a lower one",
     "/v 1 def v 1 dict begin v /v 2 def v end v", "1 1 2 1"},
    {"undef uncovers the lower entry",
     "/v 1 def v 1 dict begin /v 2 def v currentdict /v undef v end", "1 2 1"},
    {"begin and end", "/d1 1 dict def d1 /v 7 put /v 1 def v d1 begin v end v", "1 7 1"},
    {"cleardictstack", "/d1 1 dict def d1 /v 2 put /v 1 def d1 begin v cleardictstack v", "2 1"},
    {"stores into existing keys",
     "/v 1 def v /v 2 def v userdict /v 3 put v 1 dict begin v /v 5 store v end v", "1 2 3 3 5 5"},
    {"a store after the entry array grew",
     "/g 1 dict def g begin /a 1 def a /b 2 def /c 3 def /a 5 def a end", "1 5"},
    {"restore takes back a shadowing def",
     "/lower 5 dict def lower /v 1 put /upper 5 dict def lower begin upper begin "
     "v save /v 2 def v exch restore v end end",
     "1 2 1"},
    {"restore takes back a growth",
     "/v 1 def /g 1 dict def g begin /a 10 def a v save /b 2 def /c 3 def /v 4 def a b c v "
     "5 -1 roll restore v a /b where end",
     "10 1 10 2 3 4 1 10 false"},
    {"where and load",
     "/v 1 def /v where pop /v get 1 dict begin /v 2 def /v load /v where pop /v get end /v load",
     "1 2 2 1"},
    {"keys defined before found ones move them up",
     "4 dict begin /z 1 def z /y 2 def z y /x 3 def x y z /z 9 def /y 8 def x y z end",
     "1 1 2 3 2 1 3 8 9"},
    {"a def under a save is undone by its restore",
     "/v 1 def save /v 2 def /v 3 def v exch restore v", "3 1"},
    {"a def into a dictionary made read-only after a lookup",
     "2 dict begin /v 1 def v currentdict readonly pop { /v 2 def } stopped v end",
     "1 /v 2 true 1"},
    {"a def of a local value into a global dictionary",
     "true setglobal 2 dict false setglobal begin /v 1 def { /v [1] def } stopped 3 1 roll pop pop "
     "v end",
     "true 1"},
    {"a def after an undef and a growth",
     "1 dict begin /a 1 def /b 2 def /c 3 def /a 4 def currentdict /b undef /b 5 def a b c end",
     "4 5 3"},
    {"integer keys", "/d1 2 dict def d1 17 1 put 17 2 def 17 load d1 begin 17 load end 17 load",
     "2 1 2"},
};

// In the growth case g has room for one key, so /b forces a larger entry array and the later /a 5
// def must reach the new one. In the read-only case the failed def leaves /v 2 on the stack,
// stopped adds true, and v still gives 1.
TEST_F(LookupCacheTest, ChangesAfterALookupAreSeen) {
    for (const Case &c : kCases) {
        EXPECT_EQ(Run(c.text), c.stack) << c.what;
    }
}

TEST_F(LookupCacheTest, ProceduresSeeRedefinitions) {
    // The one v inside f is resolved afresh at each call, although the procedure body itself does
    // not change.
    EXPECT_EQ(Run("/f { v } def /v 1 def f 1 dict begin /v 2 def f end f /v 3 def f"), "1 2 1 3");
    EXPECT_EQ(Run("/v 1 def [ 1 2 3 ] { pop v /v v 1 add def } forall v"), "1 2 3 4");
}

TEST_F(LookupCacheTest, AForcedRestoreDropsADictionaryFoundBefore) {
    PSObject one = PS_makeint(1), two = PS_makeint(2);
    int32_t key = PS_namekey(PS_nameid("cachedname", kPSNameCopy));
    ASSERT_EQ(PS_def(PSUserDict, key, &one), 1);
    // The save has to come before PS_newdict, so that the restore releases the new dictionary.
    int level = PS_save();
    PSDict *newer = PS_newdict(4);
    ASSERT_FALSE(PS_begin(newer));
    ASSERT_EQ(PS_def(newer, key, &two), 1);
    // PS_load replaces the name in the object with the value it finds, which is why the name is
    // built again before the second load.
    PSObject value = PS_makename(PS_keyname(key), false);
    ASSERT_TRUE(PS_load(&value));
    EXPECT_EQ(value.value.integer, 2);
    // The 1 forces the restore although the newer dictionary is still on the dictionary stack.
    // After it, the lookup must fall through to the entry in PSUserDict instead of reusing the
    // remembered one.
    ASSERT_FALSE(PS_restore(level, 1));
    value = PS_makename(PS_keyname(key), false);
    ASSERT_TRUE(PS_load(&value));
    EXPECT_EQ(value.value.integer, 1) << "the released dictionary is not used";
    EXPECT_EQ(PS_where(key), PSUserDict);
}

} // namespace
