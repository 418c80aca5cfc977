// Spelling: the case rules over the English word list made from wamerican (checked against an
// oracle written from the rules), the corrections in their order, the dictionaries' edge cases,
// and broken word lists and dictionaries.
#include "tests/editor/editor_test.h"
#include "tests/editor/psedit_test.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace editor_test {
namespace {

// --- the oracle: the rules over a set of words, with the start-up file's case maps ---

char16_t OracleLower(char16_t c) {
    // Capitals lie 32 below their small letters in both ranges: 0x41 gives 0x61 and 0xC9 gives
    // 0xE9. 0xD7 falls inside the second range but maps to itself.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return char16_t(c + 32);
    return c;
}
// It undoes OracleLower over the same ranges, with 0xF7 left alone to match 0xD7. A unit that both
// functions leave as it is has no case, and the rules below count cased letters by that
// difference.
char16_t OracleUpper(char16_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return char16_t(c - 32);
    return c;
}

// UTF-8 needs at least one byte for each 16-bit unit, so the size of the input is room enough; the
// string is then cut to the number of units that Utf8Decode returns.
std::u16string Units(const std::string &utf8) {
    std::u16string units(utf8.size() + 1, u'\0');
    units.resize(size_t(Utf8Decode(reinterpret_cast<const unsigned char *>(utf8.data()),
                                   int(utf8.size()), units.data(), int(units.size()))));
    return units;
}
// Three bytes for each unit are enough: a unit on its own takes at most three, and a surrogate
// pair takes four for its two units.
std::string Utf8(const std::u16string &units) {
    std::string bytes(units.size() * 3 + 1, '\0');
    bytes.resize(
        size_t(Utf8Encode(units.data(), int(units.size()),
                          reinterpret_cast<unsigned char *>(bytes.data()), int(bytes.size()))));
    return bytes;
}

// The oracle reaches its verdict from a plain set of the listed words and these few lines of
// rules, so a mistake in the dictionary's index, cache or file reading can't show up in both.
struct Oracle {
    std::set<std::string> words;
    // A word of more than 127 units is unknown even if the set holds it.
    bool known(const std::u16string &w) const { return w.size() <= 127 && words.count(Utf8(w)); }
    bool correct(const std::u16string &w) const {
        if (w.size() < 2 || known(w)) return true;
        // A word that doesn't start with a capital counts only as it is listed. That is why
        // "aachen" is wrong although "Aachen" is in the list.
        if (OracleLower(w[0]) == w[0]) return false;
        size_t capitals = 0, cased = 0;
        for (char16_t c : w) {
            capitals += OracleLower(c) != c;
            cased += OracleLower(c) != OracleUpper(c);
        }
        // More than one capital but not all of them is mixed case: "ApPle" has 2 of 5 and fails.
        // An apostrophe is not cased, so "APPLE'S" counts 6 of 6 and goes on.
        if (capitals > 1 && capitals < cased) return false;
        std::u16string lower = w;
        for (char16_t &c : lower)
            c = OracleLower(c);
        if (known(lower)) return true;
        // A word with just its first letter capital has had its one chance in lower case. All
        // capitals get another: "AACHEN" is looked up as "Aachen", with the first letter kept.
        if (capitals < cased) return false;
        lower[0] = w[0];
        return known(lower);
    }
};

// The candidates of the correction rules, in their order, with the start-up file's alphabet
// (the apostrophe, then a to z).
struct CorrectionOracle {
    // This is a reference, so the Oracle has to outlive the object.
    const Oracle &oracle;
    std::u16string alphabet = u"'abcdefghijklmnopqrstuvwxyz";
    // The list is kept in order of discovery and is not cleared by of(), so an object serves a
    // single word.
    std::vector<std::u16string> reported;

    // The mode shapes a candidate for the report: 0 leaves it, 1 raises its first letter, 2 raises
    // them all. Duplicates are looked for after that, so two candidates that differ only in case
    // can fall together, and the first keeps its place.
    void report(std::u16string c, int mode) {
        if (mode == 1) c[0] = OracleUpper(c[0]);
        if (mode == 2)
            for (char16_t &x : c)
                x = OracleUpper(x);
        if (std::find(reported.begin(), reported.end(), c) == reported.end()) reported.push_back(c);
    }
    // The lookup uses the candidate before its case is changed: for "TEH" the known word is "the"
    // and the reported one "THE".
    void check(const std::u16string &c, int mode) {
        if (oracle.known(c)) report(c, mode);
    }
    // The order of the loops is the order of the corrections: insertions, swaps of neighbours,
    // deletions, replacements, then splits into two words. Moving a loop changes the expected
    // lists.
    void edits(const std::u16string &w, int mode) {
        const size_t n = w.size();
        if (n > 96) return;
        // The position runs up to n, so letters are also added after the end. With 27 letters,
        // "teh" gives 4 x 27 = 108 insertions.
        for (size_t at = 0; at <= n; ++at)
            for (char16_t letter : alphabet)
                check(w.substr(0, at) + letter + w.substr(at), mode);
        // Writing at + 1 < n instead of at < n - 1 keeps the unsigned size from wrapping round for
        // an empty word.
        for (size_t at = 0; at + 1 < n; ++at) {
            std::u16string c = w;
            std::swap(c[at], c[at + 1]);
            check(c, mode);
        }
        for (size_t at = 0; n > 1 && at < n; ++at)
            check(w.substr(0, at) + w.substr(at + 1), mode);
        for (size_t at = 0; at < n; ++at)
            for (char16_t letter : alphabet)
                if (letter != w[at]) check(w.substr(0, at) + letter + w.substr(at + 1), mode);
        // Both halves have to be listed themselves: known() doesn't wave one-letter parts through
        // as correct() does. "helloworld" splits at 5 into "hello world".
        for (size_t at = 1; n > 2 && n < 95 && at < n; ++at)
            if (oracle.known(w.substr(0, at)) && oracle.known(w.substr(at)))
                report(w.substr(0, at) + u' ' + w.substr(at), mode);
    }
    // The changed form may itself be a listed word, so it is looked up before its edits.
    void variant(const std::u16string &w, int mode) {
        check(w, mode);
        edits(w, mode);
    }
    std::vector<std::u16string> of(const std::u16string &w) {
        if (w.size() < 2) return {};
        // Edits of the word as written come first whatever its case; the branches below add
        // candidates from its other case forms.
        edits(w, 0);
        // u counts the capitals and c the cased letters; comparing the two picks the branch.
        size_t u = 0, c = 0;
        for (char16_t x : w) {
            u += OracleLower(x) != x;
            c += OracleLower(x) != OracleUpper(x);
        }
        std::u16string lower = w, upper = w, first_upper, first_kept;
        for (size_t i = 0; i < w.size(); ++i) {
            lower[i] = OracleLower(w[i]);
            upper[i] = OracleUpper(w[i]);
        }
        // The two forms differ when the word starts with a small letter: "tEh" gives "Teh" for
        // first_upper and "teh" for first_kept.
        first_upper = first_kept = lower;
        first_upper[0] = OracleUpper(w[0]);
        first_kept[0] = w[0];
        // A word without capitals is also tried as a name and as an abbreviation: "teh" becomes
        // "Teh", from which a replacement reaches "Ted".
        if (u == 0) {
            variant(first_upper, 0);
            variant(upper, 0);
        } else if (u == 1 && OracleLower(w[0]) != w[0]) {
            // The edits run on the lower-case word and the capital is put back in the report, so
            // "Teh" yields "The" by way of "the".
            edits(lower, 1);
            if (c > 1)
                variant(upper, 0);
            else
                edits(first_kept, 2);
        } else if (u == c) {
            // Both passes report in capitals, but the second looks up names: "TEH" goes through
            // "Teh" and "Ted" to "TED".
            edits(lower, 2);
            edits(first_kept, 2);
        } else {
            variant(upper, 0);
            // True whenever raising the first unit changes nothing, which covers a capital as well
            // as a unit without case. "TeH" is therefore edited as "teh" with its first letter
            // raised in the report, and then as "Teh"; "tEh" gets the lower-case pass alone.
            const bool caseless = OracleUpper(w[0]) == w[0];
            variant(lower, caseless ? 1 : 0);
            if (caseless) variant(first_kept, 0);
        }
        return reported;
    }
};

// The word must not be empty, as its first unit is written; EnglishWords leaves out blank lines
// for its callers.
std::u16string Capitalised(std::u16string w) {
    w[0] = OracleUpper(w[0]);
    return w;
}
std::u16string Capitals(std::u16string w) {
    for (char16_t &c : w)
        c = OracleUpper(c);
    return w;
}

class Spelling : public PSEditTest {
  protected:
    // The base class goes first because HasEnglish already runs PostScript. Without the word list
    // these tests are skipped, or fail where CI is set.
    void SetUp() override {
        PSEditTest::SetUp();
        if (HasEnglish()) return;
        if (std::getenv("CI")) FAIL() << "no English word list (wamerican)";
        GTEST_SKIP() << "no English word list (wamerican)";
    }
    bool HasEnglish() { return Run("currentspelldict type") == "dicttype"; }
    static int Check(const std::u16string &w) {
        return spell_check_word(w.data(), int32_t(w.size()));
    }
    static std::vector<std::string> EnglishWords() {
        std::ifstream in("/usr/share/dict/american-english");
        std::vector<std::string> words;
        for (std::string word; std::getline(in, word);)
            if (!word.empty()) words.push_back(word);
        return words;
    }
    // The empty procedure leaves each candidate on the operand stack, and the brackets gather them
    // into one array in the order of reporting. The word goes into a PostScript string unescaped,
    // so it can't hold a backslash or an unbalanced parenthesis.
    std::vector<std::string> Reported(const std::string &word) {
        PS_clearstack();
        (void)PS_runstring(("[ (" + word + ") () { } correctionforall ]").c_str());
        std::vector<std::string> out;
        // The error of the run is ignored above; a failure shows here instead, as the stack then
        // doesn't hold exactly one array. That needs the clearing at the start, since leftovers
        // would count too.
        if (PSOcount != 1 || PS_type(PSOstack[0]) != kArrayType) return {"(failed)"};
        const PSObject &array = PSOstack[0];
        for (int32_t i = 0; i < array.length; ++i)
            out.emplace_back(reinterpret_cast<const char *>(array.value.array[i].value.string),
                             array.value.array[i].length);
        return out;
    }
};

TEST_F(Spelling, EveryListedWordIsKnownAsWrittenAndInTheCaseFormsTheRulesAllow) {
    const std::vector<std::string> words = EnglishWords();
    // The size is checked first so that a missing or cut list doesn't pass with a handful of
    // words.
    ASSERT_GT(words.size(), 100000u);
    Oracle oracle{{words.begin(), words.end()}};
    int checked = 0;
    for (const std::string &word : words) {
        const std::u16string w = Units(word);
        ASSERT_EQ(Check(w), 1) << word;
        // These forms are not always right: a listed word with a capital inside may fail in
        // another form, so the oracle decides what to expect.
        for (const std::u16string &form : {Capitalised(w), Capitals(w)})
            ASSERT_EQ(Check(form), oracle.correct(form) ? 1 : 0) << Utf8(form);
        // Mixed case (a capital in the middle) and a transposition of the first two letters.
        if (w.size() > 2) {
            // The capital goes to index size / 2: "apple" gives "apPle" and, capitalised, "ApPle";
            // swapping the first two letters gives "paple". A form may turn out to be a real word,
            // so the oracle judges these as well.
            std::u16string mixed = w, swapped = w;
            mixed[w.size() / 2] = OracleUpper(mixed[w.size() / 2]);
            std::swap(swapped[0], swapped[1]);
            for (const std::u16string &form : {mixed, Capitalised(mixed), swapped})
                ASSERT_EQ(Check(form), oracle.correct(form) ? 1 : 0) << Utf8(form);
        }
        ++checked;
    }
    EXPECT_EQ(checked, int(words.size()));
    // The rules themselves, on words whose forms differ.
    for (auto [word, correct] : {std::pair<const char *, int>{"Apple", 1},
                                 {"APPLE", 1},
                                 {"ApPle", 0},
                                 {"AACHEN", 1},
                                 {"aachen", 0},
                                 {"teh", 0}})
        EXPECT_EQ(Check(Units(word)), correct) << word;
}

TEST_F(Spelling, CorrectionsAreTheRulesCandidatesInTheirOrder) {
    const std::vector<std::string> words = EnglishWords();
    Oracle oracle{{words.begin(), words.end()}};
    // The words reach different branches of CorrectionOracle::of: no capitals, first capital, all
    // capitals and mixed. "it" is spelled correctly and still gets corrections, since nothing asks
    // first whether the word is known.
    for (const char *word : {"teh", "Teh", "TEH", "tEh", "recieve", "Recieve", "helloworld",
                             "aardvarkk", "Acheen", "xqzv", "it"}) {
        std::vector<std::string> expected;
        // A new CorrectionOracle is built for each word because its list accumulates. of() returns
        // a copy of the list, so the loop may go on after the temporary object is gone.
        for (const std::u16string &c :
             CorrectionOracle{oracle, u"'abcdefghijklmnopqrstuvwxyz", {}}.of(Units(word)))
            expected.push_back(Utf8(c));
        EXPECT_EQ(Reported(word), expected) << word;
    }
    // A few that the rules must give, so that the oracle is not empty.
    const std::vector<std::string> teh = Reported("teh");
    // The four come by different edits: "the" by a swap, "tech" by an insertion, "ten" by a
    // replacement, and "Ted" by a replacement in the capitalised form.
    for (const char *c : {"the", "tech", "ten", "Ted"})
        EXPECT_NE(std::find(teh.begin(), teh.end(), c), teh.end()) << c;
    const std::vector<std::string> split = Reported("helloworld");
    EXPECT_NE(std::find(split.begin(), split.end(), "hello world"), split.end());
    EXPECT_EQ(Reported("x"), std::vector<std::string>{}); // shorter than SpellMinWordLen
    // Words longer than the edits' areas get none, and nothing fails.
    EXPECT_EQ(Reported(std::string(97, 'a')), std::vector<std::string>{});
    EXPECT_EQ(Reported(std::string(300, 'b')), std::vector<std::string>{});
}

// Parse-TeXLine finds the next misspelled word at or after a byte position (in byte positions,
// also after UTF-8 letters), and ParsedWord gives it; a third operand is the dictionary for
// that call alone.
TEST_F(Spelling, ParseTeXLineFindsTheNextMisspelledWord) {
    // PostScript reads the doubled backslash as one, so "\emph{" takes bytes 2 to 7 and the word
    // is 8 to 17, end exclusive. The command name "emph" is not reported.
    EXPECT_EQ(Run("(A \\\\emph{mispelled} word) 0 Parse-TeXLine ParsedWord length"), "8 17 true 9");
    // Byte 9 is in the middle of the word, and the answer still starts at 2: a word is judged
    // whole when the position falls inside it. From 11, its end, the next check finds nothing
    // more.
    EXPECT_EQ(Run("(A mispelled word) 9 Parse-TeXLine"), "2 11 true");
    EXPECT_EQ(Run("(A mispelled word) 11 Parse-TeXLine"), "false");
    // The accented letter takes two bytes, so "teh" starts at 6; counted in characters it would be
    // 5.
    EXPECT_EQ(Run("(Caf\303\251 teh) 0 Parse-TeXLine"), "6 9 true");
    // This dictionary accepts any word, so nothing is reported, and the type asked for afterwards
    // shows that the current dictionary is still in place.
    EXPECT_EQ(Run("(A mispelled word) 0 << /LookupWord { pop true } >> Parse-TeXLine "
                  "currentspelldict type"),
              "false dicttype");
    EXPECT_EQ(Error("(x) (y) Parse-TeXLine"), "/typecheck");
}

// --- dictionaries of the tests' own ---

class Dictionaries : public PSEditTest {
  protected:
    void SetUp() override {
        PSEditTest::SetUp();
        // The process number and the name of the test keep apart tests that run at the same time,
        // each in a folder of its own.
        folder = std::filesystem::temp_directory_path() /
                 ("spelling-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        // .letters is a set with one bit for each 16-bit unit: 8192 bytes x 8 = 65536. The loop
        // sets those of a to z; for 97 that is byte 97 / 8 = 12 and bit 97 mod 8 = 1, so the mask
        // is 2.
        ASSERT_EQ(Run("/.letters 8192 string def 97 1 122 { .letters exch dup -3 bitshift exch "
                      "7 and 1 exch bitshift 2 index 2 index get or put } for"),
                  "");
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
        PSEditTest::TearDown();
    }
    // A word list holding the bytes, and a spelling dictionary over it with the extra entries.
    std::string WordList(const std::string &bytes, const std::string &index,
                         const std::string &entries = "/WordGap 1") {
        // Each call rewrites the file and opens it anew. An argument for entries replaces the
        // default as a whole, so callers that add a WordIndex repeat the WordGap. A result of ""
        // means that the program ran and printed nothing.
        const std::string path = (folder / "words.dic").string();
        WriteFile(path, bytes);
        return Run("<< /DictFile (" + path + ") (r) file /FileIndex " + index + " " + entries +
                   " /LookupWord { WinEdtDIC.LookupWord } /CharSet { .letters } >> setspelldict");
    }
    // Each word is a separate Run, in the order given, and whatever one lookup leaves in the
    // dictionary is there for the next.
    std::string Checks(std::initializer_list<const char *> words) {
        std::string text;
        for (const char *word : words)
            text +=
                std::string(text.empty() ? "" : " ") + Run(std::string("(") + word + ") checkword");
        return text;
    }
    std::filesystem::path folder;
};

// at be ox | cat dog | apple
constexpr char kWords[] = "at\nbe\nox\ncat\ndog\napple\n";
// Entries n - 1 and n are the byte offsets between which the words of length n lie: two letters 0
// to 9, three letters 9 to 17, five letters 17 to 23. Four letters have 17 twice, an empty group.
// WordGap 1 is the line feed after each word.
constexpr char kIndex[] = "[0 0 9 17 17 23]";

TEST_F(Dictionaries, ShortWordsPassWithoutALookup) {
    // The counter is stored in userdict explicitly, so it is updated whichever dictionary is
    // current while the lookup runs.
    ASSERT_EQ(Run("/calls 0 def << /LookupWord { pop userdict /calls calls 1 add put false } >> "
                  "setspelldict"),
              "");
    EXPECT_EQ(Run("(a) checkword calls"), "true 0");
    // Two letters are enough for a lookup, and the word is then as unknown as the procedure says.
    EXPECT_EQ(Run("(ab) checkword calls 0 gt"), "false true");
}

TEST_F(Dictionaries, ACapitalFirstOrAllCapitalsFindTheLowerCaseForm) {
    ASSERT_EQ(WordList(kWords, kIndex), "");
    EXPECT_EQ(Checks({"apple", "Apple", "APPLE", "ApPle", "aPPLE", "Cat", "CAT", "cot"}),
              "true true true false false true true false");
}

TEST_F(Dictionaries, EveryGroupAndProbeMethodFindsExactlyItsWords) {
    // The unlisted words are near misses, such as "as" for "at" or "applf" for "apple", so a
    // search that compares too little would accept them. "a" is true because one letter passes
    // without a lookup.
    const std::string all = "(at) (be) (ox) (cat) (dog) (apple) (as) (bf) (oy) (a) (dot) (applf)";
    const std::string expected = "true true true true true true false false false true false "
                                 "false";
    for (const char *index :
         {"/WordIndex [ () 2 string 4 string 3 string 0 string 5 string ]",
          "/WordIndex [ () 2 string 6 string 6 string 0 string 5 string ]", ""}) {
        // The three indexes give each length a string of a different size, or none at all. The
        // answers must agree, and a second pass asks again once the first may have filled those
        // strings.
        ASSERT_EQ(WordList(kWords, kIndex, std::string("/WordGap 1 ") + index), "");
        EXPECT_EQ(Run("[ " + all + " ] { checkword } forall"), expected) << index;
        EXPECT_EQ(Run("[ " + all + " ] { checkword } forall"), expected) << index << " (cached)";
    }
    EXPECT_TRUE(log.contains("WARNING: WordIndex is absent, use simple method"));
}

// A list is read once for each opening of its file: a word written into the file is known
// once the file is opened again.
TEST_F(Dictionaries, AListIsReadOnceForEachOpeningOfItsFile) {
    ASSERT_EQ(WordList(kWords, kIndex), "");
    EXPECT_EQ(Checks({"cat", "cot"}), "true false");
    std::string changed = kWords;
    // Offset 9 is where "cat" starts; a word of the same length keeps the offsets of kIndex valid.
    changed.replace(9, 3, "cot");
    WriteFile((folder / "words.dic").string(), changed);
    // The file on disk has changed, but the dictionary still holds the same opened file, so the
    // old answers stay.
    EXPECT_EQ(Checks({"cat", "cot"}), "true false");
    ASSERT_EQ(WordList(changed, kIndex), "");
    EXPECT_EQ(Checks({"cat", "cot"}), "false true");
}

TEST_F(Dictionaries, AnEmptyGroupKnowsNoWordOfItsLength) {
    // Entries 1 and 2 are both 0, so there are no words of two letters; "cat" and "dog" take 0 to
    // 8 and "apple" 8 to 14.
    ASSERT_EQ(WordList("cat\ndog\napple\n", "[0 0 0 8 8 14]"), "");
    EXPECT_EQ(Checks({"at", "be", "ox", "cat", "apple"}), "false false false true true");
}

TEST_F(Dictionaries, BrokenListsAndIndexesGiveUnknownWordsAndTheirWarnings) {
    struct Case {
        // apple_at holds the answers for "apple" and then "at", so each case shows whether damage
        // to one group leaves the other usable: -9 spoils the two-letter group alone, 99999 the
        // five-letter one. An empty warning means that the log is not looked at.
        std::string bytes, index, entries, apple_at, warning;
    } cases[] = {
        {"at\nbe\nox\ncat\n", kIndex, "/WordGap 1", "false true", ""},   // truncated file
        {kWords, "[0 0 9 17 17 99999]", "/WordGap 1", "false true", ""}, // past its end
        {kWords, "[0 -9 9 17 17 23]", "/WordGap 1", "true false", ""},   // negative
        {kWords, "[0 0 9 17 17 23]", "/WordGap -40", "true true", "invalid type of WordGap"},
        {kWords, "[0 0 9 17 17 (x)]", "/WordGap 1", "false true",
         "WARNING: invalid type of entries in FileIndex, skip dictionary"},
        {kWords, "5", "/WordGap 1", "false false",
         "WARNING: missing or invalid type of FileIndex, skip dictionary"},
        {kWords, kIndex, "/WordGap (x)", "true true",
         "WARNING: missing or invalid type of WordGap, assume = 1"},
        {kWords, "[0 0 9]", "/WordGap 1", "false true", ""}, // an index too short for a length
    };
    for (const Case &c : cases) {
        // The log is emptied for each case, as a warning left by an earlier one would satisfy the
        // check.
        log.clear();
        ASSERT_EQ(WordList(c.bytes, c.index, c.entries), "");
        EXPECT_EQ(Checks({"apple", "at"}), c.apple_at) << c.index << " " << c.entries;
        if (!c.warning.empty()) {
            EXPECT_TRUE(log.contains(c.warning)) << c.warning;
        }
    }
    log.clear();
    ASSERT_EQ(Run("<< /FileIndex [0 1] /LookupWord { WinEdtDIC.LookupWord } >> setspelldict"), "");
    EXPECT_EQ(Run("(at) checkword"), "false");
    EXPECT_TRUE(log.contains("WARNING: missing or invalid type of DictFile, skip dictionary"));
}

// Every two-letter word of a to z: a cache too small for the group leaves a final range past
// 256 bytes, which is searched the simple way.
TEST_F(Dictionaries, ACacheTooSmallForItsGroupFallsBackToTheSimpleSearch) {
    std::string bytes;
    for (char a = 'a'; a <= 'z'; ++a)
        for (char b = 'a'; b <= 'z'; ++b)
            bytes += std::string{a, b, '\n'};
    // 26 x 26 words of three bytes each make 2028, and the two-letter group spans all of them.
    const std::string index = "[0 0 " + std::to_string(bytes.size()) + "]";
    // WordIndex is indexed by word length, so the third string serves two-letter words. An empty
    // one can't narrow the search at all, while 64 bytes narrow it enough to avoid the warning;
    // the answers have to be the same.
    for (auto [cache, warned] : {std::pair<const char *, bool>{"()", true}, {"64 string", false}}) {
        log.clear();
        ASSERT_EQ(
            WordList(bytes, index, std::string("/WordGap 1 /WordIndex [ () () ") + cache + " ]"),
            "");
        EXPECT_EQ(Checks({"aa", "mq", "zz", "zy", "ba"}), "true true true true true") << cache;
        EXPECT_EQ(log.contains("WARNING: Too long buffer 677 x 3"), warned) << cache;
    }
}

TEST_F(Dictionaries, ALookupThatLeavesTooMuchOrTooLittleIsWarnedAbout) {
    // The extra 0 that the procedure leaves under its answer is thrown away, while the caller's
    // own 1 and 2 stay.
    ASSERT_EQ(Run("<< /LookupWord { pop 0 true } >> setspelldict"), "");
    EXPECT_EQ(Run("1 2 (word) checkword"), "1 2 true");
    EXPECT_TRUE(log.contains("HL-WARNING: discard garbage after accesing dictionaries"));
    // The second pop reaches below the word into the caller's operands. The 2 must be there again
    // afterwards, and the word counts as unknown.
    ASSERT_EQ(Run("<< /LookupWord { pop pop } >> setspelldict"), "");
    EXPECT_EQ(Run("1 2 (word) checkword"), "1 2 false");
    EXPECT_TRUE(log.contains("HL-WARNING: There is discarted material - IT IS BAD"));
    // An error counts as unknown, and the stacks stay as they were.
    ASSERT_EQ(Run("<< /LookupWord { pop end end end 1 0 div } >> setspelldict"), "");
    // The three end operators attack the dictionary stack before the division fails;
    // countdictstack must still give 3.
    EXPECT_EQ(Run("1 (word) checkword countdictstack"), "1 false 3");
}

// A restore that releases a table the editor keeps takes it from the editor as well.
TEST_F(Dictionaries, ARestoreForgetsTheTablesItReleases) {
    // Both tables are created after the save, so restore releases them. The word is known before
    // the restore and unknown after it, and the current dictionary has become null.
    EXPECT_EQ(Run("save << /LookupWord { pop true } >> setspelldict [ (x) ] sethilightdict "
                  "(word) checkword exch restore (word) checkword currentspelldict type"),
              "true false nulltype");
    // A save without a restore takes nothing away: the dictionary set before it goes on answering.
    EXPECT_EQ(Run("<< /LookupWord { pop true } >> setspelldict save pop (word) checkword"), "true");
}

TEST_F(Dictionaries, TheDictionaryThatKnewAWordMovesToTheFront) {
    ASSERT_EQ(Run("/first << /LookupWord { (one) eq } >> def /second << /LookupWord { (two) eq } "
                  ">> def [ first second ] setspelldict"),
              "");
    // Dictionaries compare equal only if they are the same object, so eq shows which of the two is
    // in front. These three checks build on each other, each starting from the order the last one
    // left.
    EXPECT_EQ(Run("(two) checkword currentspelldict 0 get second eq"), "true true");
    EXPECT_EQ(Run("(one) checkword currentspelldict 0 get first eq"), "true true");
    // A word that neither knows moves nothing, so first is still in front from the check before.
    EXPECT_EQ(Run("(three) checkword currentspelldict 0 get first eq"), "false true");
}

TEST_F(Dictionaries, AFullOperandStackIsStackoverflowNotAWritePastIt) {
    ASSERT_EQ(WordList(kWords, kIndex), "");
    // The zeros nearly fill the operand stack, so the pushes made by the lookup are what overflows
    // it. The error has to be raised both when checking and when correcting.
    EXPECT_EQ(Error("16360 { 0 } repeat (apple) checkword"), "/stackoverflow");
    EXPECT_EQ(Error("16360 { 0 } repeat (teh) () {} correctionforall"), "/stackoverflow");
    PS_clearstack();
}

TEST_F(Dictionaries, ACandidateFoundByTwoEditsIsReportedOnce) {
    ASSERT_EQ(WordList(kWords, kIndex), "");
    // Deleting either o of "oox" gives "ox"; inserting an o into "ox" comes back as well.
    EXPECT_EQ(Run("[ (oox) () { } correctionforall ] length"), "1");
    // The single entry is the corrected word itself, not the misspelled one or an empty string.
    EXPECT_EQ(Run("[ (oox) () { } correctionforall ] 0 get"), "(ox)");
}

TEST_F(Dictionaries, WithoutACharSetWordsAreCheckedButNotCorrected) {
    // The dictionary is written out by hand because WordList always supplies a CharSet.
    const std::string path = (folder / "words.dic").string();
    WriteFile(path, kWords);
    ASSERT_EQ(Run("<< /DictFile (" + path + ") (r) file /FileIndex " + kIndex +
                  " /WordGap 1 /LookupWord { WinEdtDIC.LookupWord } >> setspelldict"),
              "");
    EXPECT_EQ(Run("(cat) checkword (cta) checkword [ (cta) () { } correctionforall ] length"),
              "true false 0");
    EXPECT_TRUE(log.contains("INFO: There is no CharSet, ignore dictionary"));
    // .letters shows the size that is wanted, 8192 bytes; a string of 10 is refused with a
    // warning, and the word gets no corrections.
    ASSERT_EQ(Run("<< /LookupWord { pop false } /CharSet { 10 string } >> setspelldict"), "");
    EXPECT_EQ(Run("[ (cta) () { } correctionforall ] length"), "0");
    EXPECT_TRUE(log.contains("Corrections-WARNING: Incorrect type/size of CharSetBits"));
}

// A dictionary in a byte code of its own: letters through Translate, corrections in byte mode
// and mapped back.
TEST_F(Dictionaries, ATranslatedDictionaryCorrectsInItsOwnCode) {
    // The code: Unicode letters shifted down by 32 (a is 0x41 in the file); "?" stays.
    ASSERT_EQ(Run("/T 256 string def 0 1 255 { T exch dup dup 97 ge 1 index 122 le and { 32 sub } "
                  "if put } for /C 256 string def 65 1 90 { C exch 1 put } for "
                  "<< /Translate T /CharSet C /LookupWord { dup (THE) eq exch (TEN) eq or } >> "
                  "setspelldict"),
              "");
    // T maps each byte to itself except a to z, which drop by 32, and C marks the bytes 65 to 90
    // as letters. The lookup therefore sees "THE" for "the" and finds it, but "TEH" for "teh".
    EXPECT_EQ(Run("(the) checkword (teh) checkword"), "true false");
    // A swap gives the first and a replacement the second, in the usual order of edits, and both
    // come back in small letters although the lookup knew them as THE and TEN.
    EXPECT_EQ(Run("[ (teh) () { } correctionforall ] aload pop"), "(the) (ten)");
    // Two letters outside the alphabet: no corrections.
    EXPECT_EQ(Run("[ (t12) () { } correctionforall ] length"), "0");
}

} // namespace
} // namespace editor_test
