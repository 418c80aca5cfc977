// The speller over the page's stop points (words cut at runs, hyphens, ligatures and length,
// the word cache and its trimming, the red underline) and what the hit test leaves for
// atomicregion and misspelledregion, and the row a drag past the glyphs reaches.
#include "dvi/view/page_view.h"
#include "dvi/view/page_view_state.h"
#include "dvi/view/source_side.h"
#include "editor/editor.h"
#include "kernel/operands.h"
#include "platform/gdi/gdi.h"
#include "tests/support/interpreter_test.h"

#include <string>
#include <vector>

namespace {

constexpr int32_t kAdvance = 10, kFirstBaseline = 100, kLineStep = 20;
constexpr int32_t kFileSpecial = 7;

class PageSpellerTest : public InterpreterTest {
  protected:
    void SetUp() override {
        Start({PSPreview_Module(), PSDvi_Module(PSDviRows::kEditor), PSEdit_Module()});
        PageSource_Install(nullptr);
        // Every word is known but those two.
        ASSERT_EQ(Run("<< /LookupWord { dup (wrod) ne exch (wonderfull) ne and } >> "
                      "setspelldict"),
                  "");
        Reset();
    }
    void Reset() {
        SpellTarget = 3;
        SpellHighlighting = 1;
        Reset_Speller_Word_Cache();
        points.clear();
        page = gdi::CreateImageDC(800, 200, 72);
        gdi::FillPixels(*page, 0, 0, 800, 200, 0xFFFFFF);
    }
    void TearDown() override {
        PV.stopPointCount = 0;
        CurrentBuffer = nullptr;
        // Later suites start interpreters of their own: nothing of this one's PSEdit stays.
        Editor.module = EditorState::Module{};
        InterpreterTest::TearDown();
    }

    // One run of glyphs from x on baseline row (from 0), its columns from column on, then its
    // terminator unless the run goes on in the next one.
    void Glyphs(const std::u16string &codes, int32_t x, int row, int32_t column,
                bool terminator = true) {
        int32_t y = kFirstBaseline + row * kLineStep;
        for (char16_t c : codes) {
            points.push_back({x, y, uint16_t(c), 8, 0, kFileSpecial, row + 1, column++});
            x += kAdvance;
        }
        if (terminator)
            points.push_back({x, y, kStopPointEndOfRun, 8, 0, kFileSpecial, row + 1, column});
    }
    // Words of one line, one run each, a blank's width apart.
    void Line(const std::vector<std::u16string> &words, int row = 0) {
        int32_t x = kAdvance, column = 1;
        for (const std::u16string &word : words) {
            Glyphs(word, x, row, column);
            x += kAdvance * int32_t(word.size() + 1), column += int32_t(word.size()) + 1;
        }
    }
    void Check() {
        std::copy(points.begin(), points.end(), PV.stopPoints);
        PV.stopPointCount = int32_t(points.size());
        Spell_Stop_Points(*page, 0, PV.stopPointCount);
    }
    // The cache's words, in order, each with + (known) or - (misspelled).
    static std::string Cached() {
        std::string words;
        const SpellerWordCache &cache = PV.speller;
        for (int32_t at = 0; at < cache.used; at += 1 + (cache.units[at] & 0xFF)) {
            if (!words.empty()) words += ' ';
            for (int32_t k = 1; k <= (cache.units[at] & 0xFF); ++k)
                words += char(cache.units[at + k]);
            words += (cache.units[at] & 0xF00) ? '+' : '-';
        }
        return words;
    }
    std::string Misspelled() const {
        std::string marks;
        for (int32_t i = 0; i < PV.stopPointCount; ++i)
            marks += (PV.stopPoints[i].flags & kStopPointMisspelled) ? 'm' : '.';
        return marks;
    }
    bool RedAt(int32_t x, int row) {
        return gdi::GetPixel(*page, x, kFirstBaseline + row * kLineStep + 2) == 0x0000FF;
    }

    std::vector<StopPoint> points;
    gdi::DCPtr page;
};

TEST_F(PageSpellerTest, WordsAreCutAtRunsHyphensAndNonLetters) {
    Line({u"a", u"well-known", u"wrod."});
    Check();
    EXPECT_EQ(Cached(), "a+ well+ known+ wrod-");
    // The misspelled word's four glyphs, not its full stop or the run's end.
    EXPECT_EQ(Misspelled(), ".............mmmm..");
    const int32_t wrod = PV.stopPoints[13].x;
    EXPECT_TRUE(RedAt(wrod, 0));
    EXPECT_TRUE(RedAt(wrod + 3 * kAdvance, 0));
    EXPECT_FALSE(RedAt(PV.stopPoints[2].x, 0)); // under "well"
}

// A page painted while a procedure runs (a dialog it opened was moved over the view) leaves
// the procedure's operands and dictionaries as they were.
TEST_F(PageSpellerTest, APaintInsideARunningProcedureKeepsItsStacks) {
    ASSERT_EQ(Run("/mine 1 dict def mine begin 1 (two) /three"), "1 (two) /three");
    int32_t dictionaries = PSDictCount;
    PSDict *middle = PSDictStack[1];
    Line({u"wrod"});
    Check();
    EXPECT_EQ(Cached(), "wrod-");
    EXPECT_EQ(PSDictCount, dictionaries);
    EXPECT_EQ(PSDictStack[1], middle);
    EXPECT_EQ(Stack(), "1 (two) /three");
    (void)PS_runstring("currentdict /mine load eq");
    EXPECT_EQ(Last(), "true");
}

TEST_F(PageSpellerTest, AWordBrokenAtTheLineEndIsOneWordUnderlinedInTwoPieces) {
    // "won-" at the end of the first line goes on as "derfull" on the next, with the hyphen's
    // source column: line breaking put the hyphen there.
    Glyphs(u"won-", kAdvance, 0, 1, false);
    Glyphs(u"derfull", kAdvance, 1, 4);
    Check();
    EXPECT_EQ(Cached(), "wonderfull-");
    EXPECT_TRUE(RedAt(kAdvance, 0));
    EXPECT_TRUE(RedAt(kAdvance, 1));
    EXPECT_TRUE(RedAt(kAdvance * 6, 1));
}

TEST_F(PageSpellerTest, LongWordsLigaturesAndTheTargetMask) {
    struct Case {
        const char *what;
        std::u16string word;
        int32_t target;
        std::string cached;
    } cases[] = {
        {"70 letters are checked as their first 63", std::u16string(70, u'b'), 3,
         std::string(63, 'b') + "+"},
        {"the fi ligature (code 12) is the letters f and i",
         u"\x0C"
         u"ne",
         3, "fine+"},
        {"pages not targeted: nothing checked", u"wrod", 1, ""},
    };
    for (const Case &c : cases) {
        Reset();
        SpellTarget = c.target;
        Line({c.word});
        points[0].flags |= kStopPointMisspelled; // an old mark, cleared in any case
        Check();
        EXPECT_EQ(Cached(), c.cached) << c.what;
        EXPECT_EQ(Misspelled().find('m'), std::string::npos) << c.what;
    }
}

TEST_F(PageSpellerTest, TheCacheKeepsTheWordsOfTheLastPaint) {
    Line({u"alpha", u"beta"});
    Check();
    Speller_Cache_Statistics();
    // A paint that checks nothing leaves the cache as it is.
    Speller_Cache_Statistics();
    EXPECT_EQ(Cached(), "alpha+ beta+");
    // A paint of other words keeps only the words it used; known words are not checked again.
    points.clear();
    Line({u"beta", u"gamma"});
    Check();
    EXPECT_EQ(PV.speller.reused, 1);
    Speller_Cache_Statistics();
    EXPECT_EQ(Cached(), "beta+ gamma+");
    EXPECT_EQ(Run("resetspellcache"), "");
    EXPECT_EQ(Speller_Cache_Units(), 0);
}

TEST_F(PageSpellerTest, TheHitTestGivesTheMisspelledWordAndTheAtomicGroup) {
    EditBuffer *buffer = buf_create("hit.tex");
    const std::string text = "a wrod \\TeX{}\n";
    int32_t line = 0, column = 0;
    ASSERT_EQ(buf_insert_stream(buffer, 0, 0, reinterpret_cast<const unsigned char *>(text.data()),
                                int32_t(text.size()), &line, &column),
              PSNameId());
    Line({u"a", u"wrod"});
    // \TeX at column 8: three glyphs of one source position.
    for (int i = 0; i < 3; ++i)
        points.push_back(
            {kAdvance * (8 + i), kFirstBaseline, uint16_t("TeX"[i]), 8, 0, kFileSpecial, 1, 8});
    points.push_back(
        {kAdvance * 11, kFirstBaseline, kStopPointEndOfRun, 8, 0, kFileSpecial, 1, 13});
    Check();
    EXPECT_EQ(Error("misspelledregion"), "/nobuffer");
    CurrentBuffer = buffer;
    EXPECT_EQ(Run("misspelledregion atomicregion"), "false false");

    EXPECT_EQ(SP_Hit_Test(PV.stopPoints[4].x + 2, kFirstBaseline, 0), 4);
    EXPECT_EQ(Run("misspelledregion exch length exch atomicregion"), "0 2 0 6 4 true false");
    EXPECT_EQ(Run("misspelledregion pop 0 get"), "0 2 0 6 119"); // w

    // Right of the T: the group of the three glyphs, up to the record after them.
    EXPECT_EQ(SP_Hit_Test(kAdvance * 8 + 3, kFirstBaseline, 0), 7);
    EXPECT_EQ(Run("atomicregion misspelledregion"), "0 7 0 12 true false");
    // Far from every glyph: nothing, and both regions are cleared.
    EXPECT_EQ(SP_Hit_Test(700, 190, 0), -1);
    EXPECT_EQ(Run("atomicregion misspelledregion"), "false false");
}

// Past the near hit's reach a drag still reaches a row: the one nearest in height, at its stop
// point nearest in width, so a drag far right of a short line ends at that line's end.
TEST_F(PageSpellerTest, TheRowHitTakesTheNearestRowPastTheGlyphs) {
    Line({u"short"});
    Line({u"a", u"much", u"longer", u"line"}, 1);
    Check();
    const int32_t rowEnd = 5, lastEnd = PV.stopPointCount - 1, row2 = kFirstBaseline + kLineStep;
    EXPECT_EQ(SP_Hit_Test(300, kFirstBaseline, 0), -1);
    struct Case {
        int32_t x, y, index;
    } cases[] = {
        {300, kFirstBaseline, rowEnd},
        {300, kFirstBaseline - 7, rowEnd},   // within the glyphs' height
        {400, kFirstBaseline + 10, lastEnd}, // nearer the second row's top
        {-100, kFirstBaseline - 2, 0},       // left of the line: its first glyph
        {PV.stopPoints[15].x + 2, 500, 15},  // below the page's text
    };
    for (const Case &c : cases)
        EXPECT_EQ(SP_Row_Hit(c.x, c.y), c.index) << c.x << "," << c.y;
    EXPECT_EQ(PV.stopPoints[lastEnd].y, row2);
    PV.stopPointCount = 0;
    EXPECT_EQ(SP_Row_Hit(10, 10), -1);
}

} // namespace
