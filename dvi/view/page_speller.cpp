// The speller over the pages: the words of a drawn page's stop points checked with the
// editor's spelling, misspelled ones marked in their stop points and underlined in red, and the
// cache of recently checked words that keeps repaints from checking them again.
#include "dvi/view/page_view_state.h"
#include "dvi/view/source_side.h"
#include "editor/editor.h"
#include "kernel/kernel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

constexpr PackedColor kUnderlineRed = 0x0000FF;
constexpr int32_t kUnderlineDrop = 2; // pixels below the baseline
// A cache entry is one header unit followed by the word's letters: length in the low byte, result
// in the next four bits, used mark in the top four. A five-letter word with result 1, just used,
// has the header 0xF105.
constexpr uint16_t kHeaderLength = 0x00FF, kHeaderResult = 0x0F00, kHeaderUsed = 0xF000;
constexpr char16_t kHyphen = 0x2D, kApostrophe = 0x27;
constexpr int32_t kSpellPagesBit = 2; // of SpellTarget

// The steady clock keeps the logged duration right when the system time is changed during a scan.
int64_t Milliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

SpellerWordCache &Cache() {
    return PV.speller;
}

// Codes below 256 go through the character table; larger ones are taken as Unicode already.
char16_t Unicode(uint16_t code) {
    return code < 256 ? char16_t(PV.charToUnicode[code]) : char16_t(code);
}

bool Letter(char16_t u) {
    return EditCategory[u] == kCatLetter;
}

// The look-ahead after an apostrophe takes the speller's own categories below 256.
bool SpellLetter(char16_t u) {
    return u < 256 ? SpellCategory[u] == kCatLetter : Letter(u);
}

bool Parity(int32_t i) {
    return (PV.stopPoints[i].flags & kStopPointParity) != 0;
}

// An end of run or a math record parts words only where the next record lies on another baseline
// or more than one unit to the right. With the record at x = 100, a next one at 101 on the same
// baseline continues the word and one at 102 starts a new one.
bool Separator(int32_t i, int32_t to) {
    const StopPoint &p = PV.stopPoints[i];
    if (p.code == kStopPointVirtual) return true;
    if (p.code != kStopPointEndOfRun && !(p.flags & kStopPointMath)) return false;
    if (i + 1 >= to) return true;
    const StopPoint &n = PV.stopPoints[i + 1];
    return n.x > p.x + 1 || n.y != p.y;
}

// The ends may come in either order, and a width of zero still draws one pixel.
void Underline(gdi::DC &dc, int32_t x0, int32_t x1, int32_t baseline) {
    if (x1 < x0) std::swap(x0, x1);
    gdi::FillPixels(dc, x0, baseline + kUnderlineDrop, std::max(x1 - x0, int32_t(1)), 1,
                    kUnderlineRed);
}

// Cuts the stop points from .. to - 1 of one span into words and checks them.
class WordWalk {
  public:
    WordWalk(gdi::DC &dc, int32_t *words) : dc(dc), words(words) {}

    void Span(int32_t from, int32_t to) {
        Begin(from);
        for (int32_t k = from; k < to; ++k) {
            // A change of the parity flag between neighbours ends a word even with no separator
            // between them.
            if (k > from && Parity(k) != Parity(k - 1)) End(k), Begin(k);
            const StopPoint &p = PV.stopPoints[k];
            if (p.code == kStopPointEndOfRun) continue;
            char16_t u = Unicode(p.code);
            if (p.code == kHyphen) {
                if (k + 1 < PV.stopPointCount && LineBreakHyphen(k)) {
                    // The hyphen is left out of the letters and the word goes on, so "exam-" and
                    // "ple" on the next line are checked as "example". Any other hyphen ends the
                    // word before it.
                    split = k + 1;
                } else {
                    End(k), Begin(k + 1);
                }
            } else if (p.code == kApostrophe && SpellHandleAbbrevs && k + 1 < to &&
                       PV.stopPoints[k + 1].code < 256 &&
                       SpellLetter(Unicode(PV.stopPoints[k + 1].code))) {
                // With a letter following, the apostrophe stays in the word, so "don't" is checked
                // whole.
                Add(kApostrophe);
            } else if (u >= kFirstLigature && u <= kLastLigature) {
                // One stop point yields several letters here, so the letter count can't be used to
                // find the word's last stop point.
                for (const char *c = kLigatureLetters[u - kFirstLigature]; *c; ++c)
                    Add(char16_t(*c));
            } else if (Letter(u)) {
                Add(u);
            } else {
                End(k), Begin(k + 1);
            }
        }
        End(to);
    }

  private:
    // A hyphen that line breaking put in: the next stop point is on another baseline, not the
    // end of a run, and from the same source column.
    static bool LineBreakHyphen(int32_t k) {
        const StopPoint &p = PV.stopPoints[k], &n = PV.stopPoints[k + 1];
        return n.y != p.y && n.code != kStopPointEndOfRun && n.column == p.column;
    }
    void Begin(int32_t k) { start = k, split = -1, count = 0; }
    // Letters past the limit are dropped from the checked text, while the word's range of stop
    // points still grows.
    void Add(char16_t u) {
        if (count < kMisspelledWordMax) units[count++] = u;
    }
    // The word's range stops before the record at end. With no letters gathered nothing is
    // checked, so a row of punctuation costs no lookups.
    void End(int32_t end) {
        if (count <= 0) return;
        ++*words;
        Spell_Page_Word(dc, start, split, end, units, count);
        count = 0;
    }

    gdi::DC &dc;
    int32_t *words;
    int32_t start = 0, split = -1, count = 0;
    char16_t units[kMisspelledWordMax];
};

} // namespace

void Spell_Stop_Points(gdi::DC &dc, int32_t from, int32_t to) {
    SpellerWordCache &cache = Cache();
    ++cache.checks;
    int64_t began = Milliseconds();
    from = std::max(from, int32_t(0));
    to = std::min(to, PV.stopPointCount);
    // Old marks go before the test of the settings, so that switching the speller off also clears
    // them; Spell_Page_Word sets marks but doesn't remove them.
    for (int32_t i = from; i < to; ++i)
        PV.stopPoints[i].flags &= ~kStopPointMisspelled;
    if (!SpellHighlighting || !(SpellTarget & kSpellPagesBit)) return;
    // A page may be painted while PostScript runs (a dialog it opened is moved): its stacks
    // come back as they were.
    kernel::StacksAside aside;
    PS_resetcustomdictstack();
    LogMessage("Spell Stop Points ", "[Begin]");
    int32_t words = 0;
    WordWalk walk(dc, &words);
    // Spans run between separators and leave the separators out; a last span with no separator
    // after it is walked after the loop.
    int32_t span = from;
    for (int32_t i = from; i < to; ++i)
        if (Separator(i, to)) {
            walk.Span(span, i);
            span = i + 1;
        }
    if (span < to) walk.Span(span, to);
    LogFormat("Spell: scanned ", " %d words in %d ms", int(words), int(Milliseconds() - began));
}

// Returns 0 for a misspelled word, which is then marked and underlined; any other result leaves
// the page alone. The cache is searched first, so spell_check_word runs for words not found there.
int Spell_Page_Word(gdi::DC &dc, int32_t start, int32_t split, int32_t end, const char16_t *units,
                    int32_t count) {
    SpellerWordCache &cache = Cache();
    count = std::clamp(count, int32_t(1), int32_t(kMisspelledWordMax));
    int result = -1;
    // Entries lie end to end, so the step is the header plus its length: six units for a
    // five-letter word.
    for (int32_t at = 0; at < cache.used; at += 1 + (cache.units[at] & kHeaderLength)) {
        uint16_t &header = cache.units[at];
        if ((header & kHeaderLength) != count ||
            memcmp(&cache.units[at + 1], units, size_t(count) * sizeof(char16_t)) != 0)
            continue;
        // The mark carries the entry through the next sweep in Speller_Cache_Statistics.
        header |= kHeaderUsed;
        ++cache.reused;
        result = (header & kHeaderResult) >> 8;
        break;
    }
    if (result < 0) {
        result = spell_check_word(units, count);
        // A word that doesn't fit is still checked and underlined, but is checked again at its
        // next appearance. The four result bits hold 0 to 15.
        if (cache.used + count + 1 < kSpellerCacheUnits) {
            cache.units[cache.used] = uint16_t(count | (result & 0xF) << 8 | kHeaderUsed);
            memcpy(&cache.units[cache.used + 1], units, size_t(count) * sizeof(char16_t));
            cache.used += count + 1;
            ++cache.added;
        } else {
            LogMessageKind("WARNING: Speller word cache full, responcivity may degradate ...",
                           nullptr, 4);
        }
    }
    if (result) return result;
    end = std::min(end, PV.stopPointCount);
    if (start < 0 || start >= end) return result;
    for (int32_t i = start; i < end; ++i)
        PV.stopPoints[i].flags |= kStopPointMisspelled;
    const StopPoint &first = PV.stopPoints[start];
    // The record after the word, or its last one when the word ends the array.
    const StopPoint &after = PV.stopPoints[end < PV.stopPointCount ? end : end - 1];
    if (split > start && split <= end) {
        // A word split by a line break gets two lines: up to the hyphen's x on the first baseline,
        // then from the first stop point after it. When split equals end, there is no second part.
        Underline(dc, first.x, PV.stopPoints[split - 1].x, first.y);
        if (split < end) Underline(dc, PV.stopPoints[split].x, after.x, PV.stopPoints[split].y);
    } else {
        // A following record on another baseline can't give the word's right edge, so the x of its
        // last stop point is used instead.
        Underline(dc, first.x, after.y == first.y ? after.x : PV.stopPoints[end - 1].x, first.y);
    }
    return result;
}

// Logs the counters and drops the entries not used since the previous sweep. Does nothing when no
// scan has run since then.
void Speller_Cache_Statistics() {
    SpellerWordCache &cache = Cache();
    if (cache.checks == 0) return;
    int32_t kept = 0, obsolete = 0;
    for (int32_t at = 0; at < cache.used;) {
        uint16_t header = cache.units[at];
        int32_t size = 1 + (header & kHeaderLength);
        if (header & kHeaderUsed) {
            // Kept entries slide down over dropped ones. With sizes 6, 4 and 3 and the middle one
            // unused, the third moves from 10 to 6 and nine units remain. The ranges may overlap,
            // hence memmove.
            memmove(&cache.units[kept], &cache.units[at], size_t(size) * sizeof(uint16_t));
            // Clearing the mark makes the entry earn its place again before the next sweep.
            cache.units[kept] &= uint16_t(~kHeaderUsed);
            kept += size;
        } else {
            ++obsolete;
        }
        at += size;
    }
    cache.used = kept;
    char text[128];
    snprintf(text, sizeof text, "Checks=%d, Reused=%d, Added=%d, Obs=%d, CacheSize=%d/%d",
             int(cache.checks), int(cache.reused), int(cache.added), int(obsolete), int(cache.used),
             int(kSpellerCacheUnits));
    LogMessageKind("INFO: Word Cache: ", text, 2);
    cache.checks = cache.reused = cache.added = 0;
}

void Reset_Speller_Word_Cache() {
    // Lookups stop at used, so the old units needn't be wiped; the counters keep their values.
    Cache().used = 0;
}

int32_t Speller_Cache_Units() {
    return Cache().used;
}
