// Path expressions: variables, braces, the split into search elements, and
// the normalisation of paths built from outside names.
#include "search_fixture.h"

#include <chrono>

namespace {

using Texts = std::vector<std::string>;

// Alternatives of the first brace change fastest: {a,b}{c,d} gives ac and bc before ad and bd. An
// empty alternative counts, so {a,}z gives az and z.
TEST_F(SearchTest, BracesCombineAlternatives) {
    ASSERT_TRUE(attach());
    const std::vector<std::pair<std::string, Texts>> cases = {
        {"{a,b}{c,d}", {"ac", "bc", "ad", "bd"}},
        {"x{a,b}y", {"xay", "xby"}},
        {"a{b,c{d,e}}f", {"abf", "acdf", "acef"}},
        {"{a,}z", {"az", "z"}},
        {"plain", {"plain"}},
        // A brace right after '$', quoted or escaped braces, and lone braces between blanks.
        {"${a,b}", {"${a,b}"}},
        {"'{a,b}'x", {"'{a,b}'x"}},
        {"\\{a,b}", {"\\{a,b}"}},
        {"{ }", {"{ }"}},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(tns_brace_expand(text), expected) << text;
}

TEST_F(SearchTest, UnmatchedAndExplodingBracesAreBounded) {
    ASSERT_TRUE(attach());
    EXPECT_EQ(tns_brace_expand("x{y"), Texts{"x{y"});
    EXPECT_TRUE(logged("x{y: Unmatched {"));
    std::string many;
    // 30 pairs stand for 2^30 texts; the result stops at 1024.
    for (int i = 0; i < 30; ++i)
        many += "{a,b}";
    EXPECT_EQ(tns_brace_expand(many).size(), 1024u);
    EXPECT_TRUE(logged("ERROR: Too many brace alternatives in: {a,b}"));
    // With 2000 levels of nesting the test asks for an answer of some kind, not for a particular
    // one.
    std::string deep = std::string(2000, '{') + "a,b" + std::string(2000, '}');
    EXPECT_FALSE(tns_brace_expand(deep).empty());
}

struct Expansion {
    const char *source;
    std::string expected;
    // Part of the log to expect; when empty, the log is not looked at.
    const char *message;
};

TEST_F(SearchTest, VariablesExpandOrSayWhatIsWrong) {
    // Each D names the next one twice, down to the ten characters of D40, so D0 stands for 2^40
    // copies of them.
    std::string doubling = "D0=$D1$D1\n";
    for (int i = 1; i < 40; ++i)
        doubling += "D" + std::to_string(i) + "=$D" + std::to_string(i + 1) + "$D" +
                    std::to_string(i + 1) + "\n";
    doubling += "D40=0123456789\n";
    // A long chain without a loop, which has to end at the depth limit: the message names V64 and
    // the result is empty.
    std::string chain;
    for (int i = 0; i < 100; ++i)
        chain += "V" + std::to_string(i) + "=$V" + std::to_string(i + 1) + "\n";
    configure("SELF=s$SELF/tail\nA=x$B\nB=y$A\nBAD=a${b\nWORD=word\nSECOND=second\n" + doubling +
              chain);
    ASSERT_TRUE(attach());
    // A fault does not spoil the text around it: $A gives x, then y from B, and the second A adds
    // nothing, hence "xy". In ${UNSET,SECOND,WORD} the first variable that is set gives the value.
    // $BAD stands twice because it leaves two messages.
    const std::vector<Expansion> cases = {
        {"$WORD/${WORD}s", "word/words", ""},
        {"$UNSET-x", "-x", ""},
        {"${UNSET,SECOND,WORD}", "second", ""},
        {"$SELF", "s", "ERROR: Variable Recursion: SELF <- SELF"},
        {"$A", "xy", "ERROR: Variable Recursion: A <- B <- A"},
        {"${OPEN", "OPEN", "ERROR: Missed variable terminator ('}') in string: ${OPEN"},
        {"$BAD", "ab", "ERROR: Missed variable terminator ('}') in definition of: BAD"},
        {"$BAD", "ab", "ERROR: BAD=a${b"},
        {"$%x", "$%x", "ERROR: Bad variable expression: %x"},
        {"$V0", "", "ERROR: Variables nested too deep: V64"},
    };
    for (const Expansion &expansion : cases) {
        SCOPED_TRACE(expansion.source);
        EXPECT_EQ(tns_expand_variables(expansion.source, kTNSExpansionRoom), expansion.expected);
        if (*expansion.message) {
            EXPECT_TRUE(logged(expansion.message));
        }
    }
    // 2^40 copies would never end: the room ends the whole expansion.
    auto start = std::chrono::steady_clock::now();
    std::string expanded = tns_expand_variables("$D0", kTNSExpansionRoom);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The room counts one character for the terminator, so the result is one shorter: a room of 4
    // gives "abc".
    EXPECT_EQ(expanded.size(), kTNSExpansionRoom - 1);
    EXPECT_TRUE(logged("Truncated expansion of: 0123456789"));
    EXPECT_EQ(tns_expand_variables("abcdef", 4), "abc");
}

TEST_F(SearchTest, SplitKeepsExistingFoldersAndNetworkElements) {
    std::filesystem::create_directories(tree_ + "/a/sub");
    std::filesystem::create_directories(tree_ + "/b");
    std::filesystem::create_directories(tree_ + "/a;b");
    ASSERT_TRUE(attach());
    // Missing folders drop out, ":*:" stays although it is no folder on disk, and "!!" and "//"
    // remain part of their element. A semicolon inside braces does not split, so {a;b} names the
    // folder "a;b".
    std::string text = tree_ + "/{a,b,missing};!!" + tree_ + "/a//;:*:/fonts;./rel;" + tree_ +
                       "/missing//;" + tree_ + "/{a;b}";
    EXPECT_EQ(tns_split_path(text), (Texts{tree_ + "/a", tree_ + "/b", "!!" + tree_ + "/a//",
                                           ":*:/fonts", tree_ + "/a;b"}));
    std::string many;
    // The same existing folder 70 times: repeats are not merged, so the list runs into its limit
    // and the rest is ignored with a warning.
    for (int i = 0; i < 70; ++i)
        many += tree_ + "/a;";
    EXPECT_EQ(tns_split_path(many).size(), kTNSMaxPathElements);
    EXPECT_TRUE(logged("WARNING: Too many path elements, ignored from: " + tree_ + "/a"));
}

TEST(PathNormalisation, FoldsDotsAndKnowsItsRoot) {
    // ".." stops at the root of an absolute path but stays in front of a relative one once nothing
    // is left to fold: a/../../b gives ../b.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/a/./b//c/", "/a/b/c"}, {"/a/b/../../..", "/"},     {"a/../../b", "../b"},
        {"\\a\\b", "/a/b"},       {"/m/x/../../etc", "/etc"}, {"", "."},
    };
    for (const auto &[path, normal] : cases)
        EXPECT_EQ(tns_normalise_path(path), normal) << path;
    // Inside means strictly below, compared by whole folder names: /mirror2 merely shares letters
    // with /mirror.
    EXPECT_TRUE(tns_path_inside("/m/x", "/m"));
    EXPECT_FALSE(tns_path_inside("/m", "/m"));
    EXPECT_FALSE(tns_path_inside("/mirror2/x", "/mirror"));
    EXPECT_FALSE(tns_path_inside("/etc", "/m"));
    EXPECT_TRUE(tns_path_inside("/etc", "/"));
    EXPECT_TRUE(tns_path_inside("x/y", "."));
    EXPECT_FALSE(tns_path_inside("../y", "."));
}

TEST(DatabasePaths, FoldersMatchAtAnyDepthBelowADoubledSeparator) {
    // A closing "//" takes files in the folder itself and at any depth below it, a single "/" just
    // those directly in it. Folder names are compared whole and without regard to case, so /tex is
    // not below /t.
    const std::vector<std::tuple<const char *, const char *, bool>> cases = {
        {"/t/fonts/tfm/cm/cmr10.tfm", "/t/fonts/tfm//", true},
        {"/t/fonts/tfm/cmr10.tfm", "/t/fonts/tfm//", true},
        {"/t/fonts/tfm/cm/cmr10.tfm", "/t/fonts/tfm/", false},
        {"/t/fonts/tfm/cmr10.tfm", "/t/fonts/tfm/", true},
        {"/T/Fonts/TFM/cmr10.tfm", "/t/fonts/tfm/", true},
        {"\\t\\fonts\\cmr10.tfm", "/t/fonts/", true},
        {"/t/fonts/a/tfm/b/x.tfm", "/t//tfm//", true},
        {"/t/fonts/a/vf/b/x.tfm", "/t//tfm//", false},
        {"/tex/x.tfm", "/t//", false},
        {"/t/fonts/tfmx/x.tfm", "/t/fonts/tfm//", false},
        {":pack:fonts/tfm/x.tfm", ":*:/fonts/tfm//", true},
        {":pack:fonts/vf/x.tfm", ":*:/fonts/tfm//", false},
    };
    for (const auto &[candidate, pattern, matches] : cases)
        EXPECT_EQ(tns_match_path(candidate, pattern), matches) << candidate << " ~ " << pattern;
    // The first argument is the folder of a database and the second a search folder: the answer
    // tells whether the search folder lies in the database's tree.
    EXPECT_TRUE(tns_in_db_dir("/T/", "/t/fonts//"));
    EXPECT_FALSE(tns_in_db_dir("/t/x/", "/t/"));
    EXPECT_TRUE(tns_in_db_dir(":*:", ":*:/fonts"));
}

} // namespace
