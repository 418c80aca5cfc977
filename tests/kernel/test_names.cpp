/*
 * Checks the mapping between names and numeric ids in both directions. Very short names and
 * uniXXXX names have ids computed from their characters; other names get the next free number
 * above those in a pool of limited size, which either copies the text or keeps the caller's
 * pointer. The mode passed to PS_nameid decides whether an unknown name is added or only looked
 * up. Later tests fill or release the pool and check that computed names go on working, and that
 * strings, reals, booleans and types find their names.
 */
#include "kernel_test.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using Names = KernelTest;

// One character from A to z counts as its code minus 64, so A is 1 and z is 58. Two characters
// give first * 58 + second: BA is 2 * 58 + 1 = 117 and zz is 3422. The uniXXXX names follow from
// 3423 plus the hex value, so uni0041 is 3423 + 65 = 3488.
TEST_F(Names, ComputedIdsAndTheirTexts) {
    struct Case {
        const char *text;
        uint32_t id;
    } cases[] = {
        {"", 0},           {"A", 1},          {"z", 58},          {"]", 29},
        {"AA", 59},        {"Az", 116},       {"BA", 117},        {"zz", 3422},
        {"uni0000", 3423}, {"uni0041", 3488}, {"uniFFFF", 68958}, {"uni20AC", 3423 + 0x20AC},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PS_nameid(c.text, kPSNameCopy).index(), c.id) << c.text;
        EXPECT_STREQ(PS_nametext(PSNameId(c.id)), c.text) << c.id;
    }
    // Computed names never reach the pool, so a lookup finds them without interning.
    EXPECT_EQ(PS_nameid("Q", kPSNameLookup), PS_nameid("Q", kPSNameCopy));
}

TEST_F(Names, EveryComputedIdRoundTrips) {
    for (uint32_t n = 1; n <= kPSLastComputedId.index(); ++n) {
        PSNameId id(n);
        // Lookup mode matters here: in copy mode a text not recognised as computed would be added
        // to the pool instead of being reported as absent.
        ASSERT_EQ(PS_nameid(PS_nametext(id), kPSNameLookup), id) << PS_nametext(id);
    }
}

TEST_F(Names, TextsOfComputedNamesStayPut) {
    const char *a = PS_nametext(PS_nameid("Ab", kPSNameCopy));
    const char *b = PS_nametext(PS_nameid("uni1234", kPSNameCopy));
    // A second name of each form is turned into text while the first pointers are still held; one
    // reused buffer would now read "Zz" and "uni4321".
    PS_nametext(PS_nameid("Zz", kPSNameCopy));
    PS_nametext(PS_nameid("uni4321", kPSNameCopy));
    EXPECT_STREQ(a, "Ab");
    EXPECT_STREQ(b, "uni1234");
}

TEST_F(Names, PoolNamesAreNumberedInOrderOfFirstUse) {
    // Each text just misses a computed form: a lower-case hex digit, one digit too many or too
    // few, a character outside A to z, three letters, or bytes beyond ASCII.
    const char *pooled[] = {"uni004a", "uni00411", "uni041", "A1",
                            "{",       "a|",       "aaa",    "\xC3\xA9t\xC3\xA9"};
    PSNameId first = PS_nameid(pooled[0], kPSNameLookup);
    ASSERT_EQ(first, kPSNoName) << "not interned yet";
    PSNameId previous = 0;
    for (const char *text : pooled) {
        PSNameId id = PS_nameid(text, kPSNameCopy);
        EXPECT_GT(id, kPSLastComputedId) << text;
        // Zero means the first pass, which has no earlier id to compare with.
        if (previous) {
            EXPECT_EQ(id.index(), previous.index() + 1) << text;
        }
        previous = id;
        EXPECT_STREQ(PS_nametext(id), text);
        EXPECT_EQ(PS_nameid(text, kPSNameCopy), id) << "interned twice";
        EXPECT_EQ(PS_nameid(text, kPSNameLookup), id);
    }
    // An absent name comes back as the negative mode that was passed in, so a caller can choose
    // its own not-found value.
    EXPECT_EQ(PS_nameid("never-interned", -7), PSNameId(-7));
}

TEST_F(Names, KeptTextIsNotCopied) {
    static const char kStatic[] = "staticName";
    PSNameId id = PS_nameid(kStatic, kPSNameKeep);
    // Both sides are char pointers, so this compares addresses: the pool holds the caller's own
    // pointer. Kept text must therefore outlive the pool, which is why it is static here.
    EXPECT_EQ(PS_nametext(id), kStatic);
    char buffer[] = "bufferName";
    PSNameId copied = PS_nameid(buffer, kPSNameCopy);
    buffer[0] = 'X';
    EXPECT_STREQ(PS_nametext(copied), "bufferName");
}

TEST_F(Names, CopiedTextsStayPutAsThePoolGrows) {
    // Copies fill blocks one after another; a text longer than a block gets one of its own.
    std::vector<std::pair<const char *, std::string>> kept;
    std::string buffer;
    for (int i = 0; i < 3000; ++i) {
        // The padding of 0 to 39 characters varies the lengths, and the number at the end keeps
        // the names distinct.
        buffer = "copied" + std::string(size_t(i % 40), 'x') + std::to_string(i);
        if (i == 1500) buffer = std::string(40000, 'L');
        kept.emplace_back(PS_nametext(PS_nameid(buffer.c_str(), kPSNameCopy)), buffer);
    }
    for (const auto &[text, wanted] : kept) {
        ASSERT_EQ(text, wanted);
        // Compares addresses, where the line before compares contents: a later lookup must return
        // the very pointer handed out earlier.
        EXPECT_EQ(PS_nametext(PS_nameid(wanted.c_str(), kPSNameLookup)), text);
    }
}

TEST_F(Names, ReleasingTheGlobalArenaReleasesThePool) {
    // The script hosts end with VM_Reset of both arenas: the pool lives in the global one,
    // so its copied texts go too, and its names are unknown from then on, never read from
    // freed memory.
    PSNameId copied = PS_nameid("releasedName", kPSNameCopy);
    ASSERT_STREQ(PS_nametext(copied), "releasedName");
    const size_t before = kernel::tracked_bytes();
    EXPECT_EQ(VM_Reset(&PSLocalVM), 0);
    EXPECT_EQ(VM_Reset(&PSGlobalVM), 0);
    EXPECT_LT(kernel::tracked_bytes(), before);
    EXPECT_STREQ(PS_nametext(copied), "*Unknown*");
    // Even copy mode is refused now, so naming something does not bring a released pool back.
    EXPECT_EQ(PS_nameid("releasedName", kPSNameCopy), kPSNoName);
    EXPECT_EQ(PS_nametext(PS_nameid("zz", kPSNameCopy)), std::string("zz"));
}

TEST_F(Names, UnknownIdGivesItsMarker) {
    EXPECT_STREQ(PS_nametext(PSNameId(kPSLastComputedId.index() + 100000)), "*Unknown*");
}

TEST_F(Names, FullPoolRefusesNewNamesInsteadOfColliding) {
    PSNameId first = PS_nameid("pool000000", kPSNameCopy);
    PSNameId last = first;
    char text[32];
    // No upper bound: the loop ends only when the pool refuses a name, and text then still holds
    // the refused name for the checks below.
    for (int i = 1;; ++i) {
        snprintf(text, sizeof text, "pool%06d", i);
        PSNameId id = PS_nameid(text, kPSNameCopy);
        if (id == kPSNoName) break;
        ASSERT_EQ(id.index(), last.index() + 1);
        last = id;
    }
    // Pool ids start one past the last computed id, so a pool of N names ends exactly N past it.
    EXPECT_EQ(last.index(), kPSLastComputedId.index() + kPSNamePoolSize);
    EXPECT_TRUE(log.contains(std::string("ERROR: Name Pool overfull on: ") + text));
    EXPECT_EQ(PS_nameid(text, kPSNameLookup), kPSNoName) << "the refused name was not added";
    // Names already there and computed names still work; a new string key is limitcheck.
    EXPECT_EQ(PS_nameid("pool000000", kPSNameCopy), first);
    EXPECT_EQ(PS_nameid("zz", kPSNameCopy).index(), 3422u);
    int32_t key = 0;
    PSObject fresh = String("a brand new key");
    // The same key fails in two ways: adding it hits the full pool, while looking it up merely
    // finds nothing.
    EXPECT_EQ(PS_dictkey(&fresh, kPSNameCopy, &key), PSErr.limitcheck);
    EXPECT_EQ(PS_dictkey(&fresh, kPSNameLookup, &key), PSErr.undefined);
}

TEST_F(Names, StringAndRealKeys) {
    PSObject abc = String("abc");
    EXPECT_EQ(PS_objnameid(&abc, kPSNameCopy), Name("abc"));
    PSObject zero = PS_newstring(3);
    memcpy(zero.value.string, "a\0b", 3);
    // A zero byte becomes 0xFF so that the name does not end there. The literal is split because b
    // is a hex digit and would otherwise be read as part of the escape.
    EXPECT_EQ(PS_objnameid(&zero, kPSNameCopy), Name("a\xFF"
                                                     "b"));
    std::string long_text(200, 'k');
    PSObject long_string = String(long_text.c_str());
    // Only the first 127 characters of a string make up the name.
    EXPECT_EQ(PS_objnameid(&long_string, kPSNameCopy), Name(long_text.substr(0, 127).c_str()));
    PSObject real = PS_makereal(2.5f);
    EXPECT_EQ(PS_objnameid(&real, kPSNameLookup), Name("2.5"));
    PSObject integer = PS_makeint(3);
    EXPECT_FALSE(PS_objnameid(&integer, kPSNameCopy));
}

// The type prefix and tab keep the key for the boolean true apart from the key for the name
// "true".
TEST_F(Names, BooleanKeysAreTabbedPoolNames) {
    EXPECT_STREQ(PS_nametext(PS_booleankey(1)), "booleantype\ttrue");
    EXPECT_STREQ(PS_nametext(PS_booleankey(0)), "booleantype\tfalse");
    EXPECT_NE(PS_booleankey(1), PS_booleankey(0));
}

TEST_F(Names, TypeNamesInTableOrder) {
    EXPECT_STREQ(PS_nametext(PS_typenameid(kNullType)), "nulltype");
    EXPECT_STREQ(PS_nametext(PS_typenameid(kUnicodeStringType)), "unicodestringtype");
    EXPECT_STREQ(PS_nametext(PS_typenameid(kDeleteType)), "delete");
    EXPECT_EQ(PS_typenameid(kInvalidType), kPSNoName);
    EXPECT_EQ(PS_nameid("invalidtype", kPSNameLookup), kPSNoName);
}
