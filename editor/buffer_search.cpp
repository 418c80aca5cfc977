// Buffer search: bytes within lines through a 256-byte map, and 16-bit units between two
// positions through a code map.
#include "editor/editor.h"
#include "editor/editor_internal.h"

#include <algorithm>
#include <vector>

namespace {

// Two bytes are the same when the map sends them to one value; with no map set the raw bytes must
// be equal.
inline bool SameByte(unsigned char a, unsigned char b) {
    return SearchMap ? SearchMap[a] == SearchMap[b] : a == b;
}

struct WordRule {
    bool start = false; // the pattern begins with a letter: a non-letter must come before
    bool end = false;   // it ends with a letter: a non-letter must come after
};

// Reads the first and last pattern bytes, so the length must be at least 1; buf_search_lines
// returns on shorter ones before it calls this.
WordRule WordRuleOf(const unsigned char *pattern, int32_t length, int flags) {
    WordRule rule;
    if (flags & kSearchWholeWords) {
        rule.start = is_letter(pattern[0]);
        rule.end = is_letter(pattern[length - 1]);
    }
    return rule;
}

// Whether the pattern matches at column s of the line with the word tests.
bool MatchesAt(const EditLine *line, int32_t s, const unsigned char *pattern, int32_t length,
               WordRule rule) {
    // Nothing here checks bounds: the caller picks s so that s >= 0 and s + length <=
    // line->length.
    if (text_compare_mapped(line->text + s, pattern, length) != 0) return false;
    // Column 0 counts as a word boundary, and so does the line's end in the next test.
    if (rule.start && s > 0 && is_letter(line->text[s - 1])) return false;
    if (rule.end && s + length < line->length && is_letter(line->text[s + length])) return false;
    return true;
}

// The pattern's bytes on the next line in a match over the break after line a that begins at
// column s.
int32_t RestOverBreak(const EditLine *a, int32_t s, int32_t length) {
    // With 10 bytes in line a, s = 7, a pattern of 8 and a one-byte break, 3 bytes lie on line a
    // and 8 - 3 - 1 = 4 on the next. The result is 0 when the pattern ends with the break's space.
    return length - (a->length - s) - break_bytes(a);
}

// A match over the soft or joined break after line a: its tail from column s holds the
// pattern up to index k = length of the tail, then comes the soft break's space (a joined break
// reads as nothing), and the next line begins with the rest.
bool MatchesOverBreak(const EditLine *a, const EditLine *b, int32_t s, const unsigned char *pattern,
                      int32_t length, WordRule rule) {
    const int32_t k = a->length - s, blank = break_bytes(a);
    // A tail as long as the pattern is a match within the line, which MatchesAt handles. An empty
    // tail is allowed before a space, as the pattern may begin with it, but over a joined break it
    // would be a plain match at column 0 of the next line. The space is compared raw, not through
    // the map.
    if (k >= length || (blank && pattern[k] != ' ') || (!blank && k == 0)) return false;
    // For "ab cd" with "ab" as the tail, k = 2, pattern[2] is the space and rest = 5 - 2 - 1 = 2,
    // so line b must begin with "cd".
    const int32_t rest = RestOverBreak(a, s, length);
    // A match spans one break at most, so the rest has to fit in line b.
    if (rest > b->length) return false;
    if (text_compare_mapped(a->text + s, pattern, k) != 0) return false;
    if (text_compare_mapped(b->text, pattern + k + blank, rest) != 0) return false;
    if (rule.start && s > 0 && is_letter(a->text[s - 1])) return false;
    if (rule.end && rest < b->length && is_letter(b->text[rest])) return false;
    return true;
}

} // namespace

// Returns 0 when n bytes agree through the map, and also when n is 0. The sign of a mismatch comes
// from the raw bytes, not the mapped ones; the searches here test only for zero.
int text_compare_mapped(const unsigned char *a, const unsigned char *b, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        // A zero byte on either side is a mismatch, even against another zero.
        if (!a[i] || !b[i]) return 1;
        if (!SameByte(a[i], b[i])) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

// A forward match returns -length with the outputs at its end; a backward match returns length
// with the outputs at its start. Either way the outputs are the place where the search in that
// direction goes on. With no match it returns 0 and leaves them untouched.
int32_t buf_search_lines(const EditBuffer *buffer, int32_t line, int32_t column,
                         const unsigned char *pattern, int32_t length, int flags, int32_t *out_line,
                         int32_t *out_column) {
    // Must come before WordRuleOf, which reads pattern[length - 1].
    if (length <= 0) return 0;
    const WordRule rule = WordRuleOf(pattern, length, flags);
    const int32_t count = buffer->line_count;
    if (column < 0) column = 0;
    if (!(flags & kSearchBackward)) {
        if (line >= count || count == 0) return 0;
        // A line before the buffer means its start, so the given column is dropped too.
        if (line < 0) line = column = 0;
        column = std::min<int32_t>(column, buf_line_at(buffer, line)->length);
        for (int32_t l = line; l < count; ++l) {
            const EditLine *text = buf_line_at(buffer, l);
            int32_t from = l == line ? column : 0;
            // A line shorter than the pattern gives no round here, yet it may still hold the start
            // of a match over its break.
            for (int32_t s = from; s + length <= text->length; ++s) {
                if (MatchesAt(text, s, pattern, length, rule)) {
                    *out_line = l;
                    *out_column = s + length;
                    return -length;
                }
            }
            // Tried after the starts within the line because these starts lie further right, so
            // the earliest match is found first. A hard break is never matched over.
            if (text->soft_break && l + 1 < count) {
                const EditLine *next = buf_line_at(buffer, l + 1);
                // The first start leaves one pattern byte for what follows the tail: with a line
                // of 10 and a pattern of 4, s runs from 7 to 10 and the tail shrinks from 3 bytes
                // to 0. The max keeps s at or after the search start, and from going negative on
                // short lines.
                for (int32_t s = std::max(from, text->length - length + 1); s <= text->length;
                     ++s) {
                    if (MatchesOverBreak(text, next, s, pattern, length, rule)) {
                        *out_line = l + 1;
                        *out_column = RestOverBreak(text, s, length);
                        return -length;
                    }
                }
            }
        }
        return 0;
    }
    if (line < 0 || count == 0) return 0;
    // A line past the last one means the end of the buffer, so the given column is replaced.
    if (line >= count) {
        line = count - 1;
        column = buf_line_at(buffer, line)->length;
    }
    column = std::min<int32_t>(column, buf_line_at(buffer, line)->length);
    for (int32_t l = line; l >= 0; --l) {
        const EditLine *text = buf_line_at(buffer, l);
        int32_t limit = l == line ? column : text->length; // the match must end by here
        // Starts at the rightmost place where the match still ends by the limit; a negative s
        // means the pattern doesn't fit and the loop is skipped.
        for (int32_t s = limit - length; s >= 0; --s) {
            if (MatchesAt(text, s, pattern, length, rule)) {
                *out_line = l;
                *out_column = s;
                return length;
            }
        }
        // Matches over the break before this line end on this line, so they belong to this round
        // and obey its limit. They start further left than those above and so come second.
        if (l > 0) {
            const EditLine *earlier = buf_line_at(buffer, l - 1);
            if (earlier->soft_break) {
                // k is the tail's length on the earlier line; counting up from 0 tries the
                // rightmost start first.
                for (int32_t k = 0; k < length; ++k) {
                    int32_t s = earlier->length - k;
                    // The part on this line shrinks as k grows, so a match that would end past the
                    // limit is passed over and not a reason to stop. With a pattern of 5 and a
                    // one-byte break, k = 0 leaves 4 bytes here and k = 3 leaves 1.
                    if (s < 0 || RestOverBreak(earlier, s, length) > limit) continue;
                    if (MatchesOverBreak(earlier, text, s, pattern, length, rule)) {
                        *out_line = l - 1;
                        *out_column = s;
                        return length;
                    }
                }
            }
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Searching units

namespace {

// Adds the bytes up with their marker bits still in, then subtracts the sum of those bits for that
// length. For C3 A9: (0xC3 << 6) + 0xA9 = 0x3169, less 0x3080 gives 0xE9. The table has six
// entries, so extra must be 0 to 5.
uint16_t DecodeSequence(const unsigned char *bytes, int extra) {
    static const uint32_t kOffsets[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                         0x03C82080u, 0xFA082080u, 0x82082080u};
    uint32_t code = 0;
    for (int i = 0; i <= extra; ++i) {
        code += bytes[i];
        if (i < extra) code <<= 6;
    }
    return uint16_t(code - kOffsets[extra]);
}

// raw is the unit before the code map. The two positions are in text order whichever way the
// reader goes: a forward search moves on to after, a backward one to before.
struct Unit {
    uint16_t raw;
    EditPosition before;
    EditPosition after;
};

// Reads the units of a range, forward from its start or backward from its end.
struct UnitReader {
    const EditBuffer *buffer;
    EditPosition start, end;
    bool utf8;

    // Where the range ends on line l, so that a sequence isn't read past it.
    int32_t Bound(int32_t l) const {
        return l == end.line ? end.column : buf_line_at(buffer, l)->length;
    }
    int32_t Floor(int32_t l) const { return l == start.line ? start.column : 0; }

    // Returns false once at has reached the end of the range, and unit is then not to be used.
    bool Forward(EditPosition at, Unit *unit) const {
        if (!position_before(at, end)) return false;
        const EditLine *line = buf_line_at(buffer, at.line);
        unit->before = at;
        if (at.column < line->length) {
            unsigned char byte = line->text[at.column];
            int extra = utf8 && byte >= 0xC0 ? utf8_trailing(byte) : 0;
            // A sequence cut off by the end of the line or range is read as single bytes.
            if (extra && at.column + 1 + extra <= Bound(at.line)) {
                unit->raw = DecodeSequence(line->text + at.column, extra);
                unit->after = {at.line, int16_t(at.column + 1 + extra)};
            } else {
                unit->raw = byte;
                unit->after = {at.line, int16_t(at.column + 1)};
            }
        } else if (line->soft_break == kJoinedBreak) {
            return Forward({at.line + 1, 0}, unit); // it reads as nothing
        } else {
            // A break is one unit, 32 if soft and 10 if hard, so unlike buf_search_lines this
            // search can match over hard breaks.
            unit->raw = line->soft_break ? 32 : 10;
            unit->after = {at.line + 1, 0};
        }
        return true;
    }

    bool Backward(EditPosition at, Unit *unit) const {
        if (!position_before(start, at)) return false;
        unit->after = at;
        // The unit before column 0 is the previous line's break. That line exists, since start
        // lies before at.
        if (at.column == 0) {
            const EditLine *line = buf_line_at(buffer, at.line - 1);
            if (line->soft_break == kJoinedBreak)
                return Backward({at.line - 1, line->length}, unit);
            unit->raw = line->soft_break ? 32 : 10;
            unit->before = {at.line - 1, line->length};
            return true;
        }
        const EditLine *line = buf_line_at(buffer, at.line);
        int32_t c = at.column - 1;
        unsigned char byte = line->text[c];
        if (utf8 && byte >= 0x80 && byte <= 0xBF) {
            // Walks back over continuation bytes to the lead byte, five steps at most and not past
            // the range's start.
            for (int32_t lead = c - 1; lead >= std::max(Floor(at.line), c - 5); --lead) {
                unsigned char first = line->text[lead];
                if (first >= 0x80 && first <= 0xBF) continue;
                int extra = first >= 0xC0 ? utf8_trailing(first) : 0;
                // The sequence must end exactly at c. With E2 82 AC in columns 4 to 6, c = 6, the
                // lead is at 4 with 2 trailing bytes, and 4 + 2 = 6. Otherwise the byte at c is
                // read alone.
                if (extra && lead + extra == c) {
                    unit->raw = DecodeSequence(line->text + lead, extra);
                    unit->before = {at.line, int16_t(lead)};
                    return true;
                }
                break;
            }
        }
        unit->raw = byte;
        unit->before = {at.line, int16_t(c)};
        return true;
    }
};

} // namespace

// The direction comes from the order of the two positions, not from a flag: the search runs from
// the first toward the second. Signs and output positions are as in buf_search_lines.
int32_t buf_search_text(const EditBuffer *buffer, int32_t line1, int32_t column1, int32_t line2,
                        int32_t column2, const unsigned char *pattern, int32_t length, int flags,
                        int32_t *out_line, int32_t *out_column, const uint16_t *code_map,
                        int utf8) {
    EditPosition a = buf_clamp(buffer, line1, column1);
    EditPosition b = buf_clamp(buffer, line2, column2);
    if (length <= 0 || (a.line == b.line && a.column == b.column)) return 0;
    const bool forward = position_before(a, b);
    // The pattern as mapped units.
    std::vector<uint16_t> units;
    if (utf8) {
        LogMessage("WARNING: Search in UNICODE");
        char16_t decoded[kMaxPatternUnits];
        int n = Utf8Decode(pattern, length, decoded, kMaxPatternUnits);
        units.assign(decoded, decoded + n);
    } else {
        // Each byte becomes one unit, up to kMaxPatternUnits.
        units.assign(pattern, pattern + std::min(length, kMaxPatternUnits));
    }
    // The code below reads units[0], so an empty pattern has to stop here.
    if (units.empty()) return 0;
    const size_t plen = units.size();
    // With utf8 set the map is indexed by the whole 16-bit unit and needs 65536 entries; otherwise
    // 256 are enough.
    auto mapped = [&](uint16_t unit) -> uint16_t {
        return code_map ? code_map[utf8 ? unit : (unit & 0xFF)] : unit;
    };
    for (uint16_t &unit : units)
        unit = mapped(unit);
    auto letter = [](uint16_t raw) { return EditCategory[raw] == kCatLetter; };
    const bool whole = flags & kSearchWholeWords;
    // Word rules in reading order: "lead" must follow a non-letter, "trail" precede one.
    bool lead_letter =
        whole && letter(forward ? uint16_t(pattern[0]) : uint16_t(pattern[length - 1]));
    bool trail_letter =
        whole && letter(forward ? uint16_t(pattern[length - 1]) : uint16_t(pattern[0]));
    // A backward search meets the text's units in reverse, so the pattern is turned round to let
    // one matching loop serve both ways. It must happen before the failure function is built.
    if (!forward) std::reverse(units.begin(), units.end());
    // The failure function for the fallback on a mismatch.
    std::vector<size_t> fail(plen, 0);
    // fail[i] is the length of the longest proper prefix of the pattern that also ends at i. For
    // "abab" it is 0, 0, 1, 2: after "aba" a unit other than "b" leaves j = fail[2] = 1, the last
    // "a" still counting.
    for (size_t i = 1, k = 0; i < plen; ++i) {
        while (k > 0 && units[i] != units[k])
            k = fail[k - 1];
        if (units[i] == units[k]) ++k;
        fail[i] = k;
    }
    // The reader needs start before end in both directions.
    UnitReader reader{buffer, forward ? a : b, forward ? b : a, bool(utf8)};
    auto next = [&](EditPosition at, Unit *unit) {
        return forward ? reader.Forward(at, unit) : reader.Backward(at, unit);
    };
    EditPosition at = a; // the search runs from the first position toward the second
    size_t j = 0;
    bool skipping = false;
    Unit unit;
    while (next(at, &unit)) {
        // Moves on before the unit is tested, so that on a full match at is already its far edge.
        at = forward ? unit.after : unit.before;
        // Passes the rest of a word in which no match may begin. The first non-letter ends this
        // and is itself tested as the first pattern unit.
        if (skipping) {
            if (letter(unit.raw)) continue;
            skipping = false;
            j = 0;
        }
        uint16_t u = mapped(unit.raw);
        if (lead_letter) {
            if (u == units[j]) {
                ++j;
            } else {
                j = 0;
                // A mismatch on a letter leaves the search inside a word, where a pattern that
                // needs a word start can't begin.
                if (letter(unit.raw)) skipping = true;
                continue;
            }
        } else {
            // Falls back to shorter prefixes without reading text again.
            while (j > 0 && u != units[j])
                j = fail[j - 1];
            if (u == units[j]) ++j;
        }
        // Past this line j is either reset or the function returns, so units[j] stays in range
        // above.
        if (j < plen) continue;
        if (trail_letter) {
            Unit beyond;
            // Peeks one unit further without moving at. At the end of the range there is none,
            // which counts as a word boundary.
            if (next(at, &beyond) && letter(beyond.raw)) {
                skipping = true;
                j = 0;
                continue;
            }
        }
        *out_line = at.line;
        *out_column = at.column;
        return forward ? -length : length;
    }
    return 0;
}
