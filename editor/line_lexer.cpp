// The line lexer: the class of every character of a line (catcodes, words checked for
// spelling, control sequences known to the highlight list and the syntax dictionary, skipped
// arguments, accents that join words and shortcuts lexed in place of their pattern), and its
// find mode, which stops at the first misspelled word or marked command.
#include "editor/editor.h"

#include <algorithm>
#include <cstring>

namespace {

// These references bind to members of the static Editor, so they stay valid when edit_reset_state
// rebuilds it in place; the values behind them change.
constexpr auto &L = Editor.lexer;
constexpr auto &HighlightList = Editor.module.highlight_list;
constexpr auto &SyntaxDictionary = Editor.module.syntax_dictionary;
constexpr auto &AccentsDictionary = Editor.module.accents_dictionary;
constexpr auto &ShortcutTable = Editor.module.shortcuts;
constexpr char16_t kApostrophe = 39;
constexpr int kCodePageBytesMapped = 1, kCodePageUnitsMapped = 3;

// The work area: classes, the units lexed, the units drawn and the bytes drawn.
bool Allocate() {
    if (L.classes) return true;
    constexpr size_t kUnits = sizeof(char16_t) * kLexWorkSize;
    // One block holds four arrays in this order: classes, lexed units, drawn bytes and drawn
    // units. With W for kLexWorkSize that is W + 2W + W + 2W bytes, so the drawn units begin at
    // 4W, where DrawnUnits finds them.
    auto *block = static_cast<uint8_t *>(edit_alloc(2 * kLexWorkSize + 2 * kUnits, "Line Buffer"));
    if (!block) return false;
    L.classes = block;
    L.text = reinterpret_cast<char16_t *>(block + kLexWorkSize);
    L.bytes = block + kLexWorkSize + kUnits;
    return true;
}

char16_t *DrawnUnits() {
    return reinterpret_cast<char16_t *>(L.bytes + kLexWorkSize);
}

// Decodes the line into the text array, sets every class to 9 and fills info: the count of
// characters.
int32_t Decode(const unsigned char *bytes, int32_t length, LineInfo *info) {
    // The entry after the 256 byte mappings holds the mode.
    int mode = DisplayMapping[256];
    length = std::max(length, 0);
    int32_t n;
    if (mode == kCodePageUtf8) {
        n = Utf8Decode(bytes, length, L.text, kLexMaxLine + 1);
    } else {
        n = std::min(length, kLexMaxLine);
        for (int32_t i = 0; i < n; ++i)
            L.text[i] = bytes[i];
    }
    memset(L.classes, kLexUnclassed, size_t(n));
    if (!info) return n;
    info->count = int16_t(n);
    if (mode == kCodePageUtf8) {
        info->kind = kLineTextUnits, info->text = L.text;
    } else if (mode == kCodePageUnitsMapped) {
        // The lexer keeps working on the unmapped bytes in L.text; only the copy for drawing goes
        // through DisplayMapping.
        char16_t *drawn = DrawnUnits();
        for (int32_t i = 0; i < n; ++i)
            drawn[i] = DisplayMapping[bytes[i]];
        info->kind = kLineTextUnits, info->text = drawn;
    } else if (mode == kCodePageBytesMapped) {
        for (int32_t i = 0; i < n; ++i)
            L.bytes[i] = uint8_t(DisplayMapping[bytes[i]]);
        info->kind = kLineTextBytes, info->text = L.bytes;
    } else {
        // Here info points at the caller's own bytes, so it is good only as long as they are.
        info->kind = kLineTextBytes, info->text = bytes;
    }
    return n;
}

bool IsDictionary(const PSObject &table) {
    return PS_type(table) == kDictType && !PS_isfreed(table);
}

// The value of a control sequence (its first `limit` characters, low bytes) in a table.
const PSObject *Lookup(const PSObject &table, const char16_t *text, int32_t count, int32_t limit) {
    // The limit must not exceed kLexSyntaxKeyLength, for which this buffer is sized. Longer names
    // are cut, so two sequences that agree in their first `limit` characters find the same entry.
    char key[kLexSyntaxKeyLength + 1];
    count = std::min(count, limit);
    for (int32_t i = 0; i < count; ++i) {
        char byte = char(text[i] & 0xFF);
        key[i] = byte ? byte : char(0xFF); // as a string key's NUL becomes
    }
    key[count] = 0;
    PSNameId id = PS_nameid(key, kPSNameLookup);
    if (!id || id == kPSNoName) return nullptr;
    const PSDict *dict = table.value.dict;
    int32_t index = PS_known(dict, PS_namekey(id));
    return index >= 0 ? &dict->entries[index].value : nullptr;
}

bool Contains(const PSObject &list, const char16_t *name, int32_t count, int depth,
              int32_t *visits) {
    for (int32_t i = 0; i < list.length; ++i) {
        // The count is shared by the whole recursion, so together with the depth limit it bounds
        // the work even for a list that holds itself.
        if (++*visits > kLexHighlightVisits) return false;
        const PSObject &e = list.value.array[i];
        if (PS_type(e) == kStringType && e.length == count) {
            if (std::equal(name, name + count, e.value.string)) return true;
        } else if (PS_type(e) == kUnicodeStringType && e.length == count) {
            if (std::equal(name, name + count, e.value.unicode)) return true;
        } else if (PS_isarray(e) && depth < kLexHighlightDepth) {
            if (Contains(e, name, count, depth + 1, visits)) return true;
        }
    }
    return false;
}

enum class Action { None, Brackets, Braces, BracketsAndBraces, Environment, Marked };

// A value that isn't a name leaves the sequence merely highlighted; a name other than the four
// known ones makes it Marked, at which a find stops.
Action ActionOf(const PSObject &value) {
    if (PS_type(value) != kNameType) return Action::None;
    const char *name = PS_nametext(value.value.name);
    if (strcmp(name, "Skip_Braces") == 0) return Action::Braces;
    if (strcmp(name, "Skip_Brackets") == 0) return Action::Brackets;
    if (strcmp(name, "Skip_Brackets_and_Braces") == 0) return Action::BracketsAndBraces;
    if (strcmp(name, "*Environment*") == 0) return Action::Environment;
    return Action::Marked;
}

// One run of the lexer over a line. The walk reads a source of units: the line, or a
// shortcut's replacement, whose characters stand at the pattern's place: a word begun in it
// begins at the pattern, one ended in it ends after the pattern when the replacement gave it
// letters (else before), and the replacement's own classes are not written.
class LineWalk {
  public:
    LineWalk(int32_t count, int32_t first, bool find, bool spelling)
        : count(count), first(first), find(find), spelling(spelling) {
        L.word.count = 0;
    }

    // False when the walk stopped at a find.
    bool Run() {
        Walk(L.text, count);
        // Closes a word that runs to the end of the line. After a comment this does nothing,
        // because Walk closed the word before setting done.
        if (!stopped) EndWord(count);
        return !stopped;
    }

  private:
    const int32_t count, first;
    const bool find, spelling;
    bool open = false, stopped = false, done = false;
    bool replacement = false, replaced_letters = false;
    int32_t base = 0, after = 0; // the pattern a replacement stands for

    static uint8_t Cat(char16_t unit) { return EditCategory[unit]; }
    int32_t Start(int32_t i) const { return replacement ? base : i; }
    // For a pattern at 5 and 6, base is 5 and after is 7: a word ended in the replacement ends at
    // 7 once a letter from it was appended, else at 5.
    int32_t End(int32_t i) const { return !replacement ? i : replaced_letters ? after : base; }
    bool Halted() const { return stopped || done; }

    void Set(int32_t from, int32_t to, uint8_t cls) {
        if (replacement || from >= to) return;
        memset(L.classes + from, cls, size_t(to - from));
    }
    char16_t Letter(char16_t unit) const {
        return utf8_mode() ? unit : ControlTextMappingB.map[unit & 0xFF];
    }
    void Open(int32_t i) {
        if (open) return;
        open = true;
        L.word.count = 0;
        L.word.start = Start(i);
    }
    void Append(char16_t letter) {
        // Letters past kLexMaxWord are dropped while the word stays open, so the spelling check
        // sees only the first ones but the classes cover the full span.
        if (L.word.count < kLexMaxWord) L.word.letters[L.word.count++] = letter;
        replaced_letters = replacement;
    }
    void EndWord(int32_t e) {
        if (!open) return;
        open = false;
        // A word that ends left of the first column is shown, not checked.
        bool unchecked = !spelling || e < first + (find ? 1 : 0);
        // With first at 4, drawing checks a word that ends at 4 or later, but a find needs an end
        // of 5 or later, so a find started at the end of a word passes over it.
        uint8_t cls =
            unchecked || spell_check_word(L.word.letters, L.word.count) ? kLexWord : kLexMisspelled;
        if (cls == kLexMisspelled && find) {
            // A find leaves the word's letters, count, start and end in L.word for the caller and
            // writes no class for it.
            stopped = true;
            L.word.end = e;
            return;
        }
        int32_t start = std::max(L.word.start, 0);
        // Written directly and not through Set, which does nothing during a replacement: a word
        // that ends there must still get its class.
        if (e > start) memset(L.classes + start, cls, size_t(e - start));
        L.word.count = 0;
    }
    static int32_t SkipSpaces(const char16_t *s, int32_t n, int32_t i) {
        while (i < n && Cat(s[i]) == kCatSpace)
            ++i;
        return i;
    }
    static int32_t SkipBlanks(const char16_t *s, int32_t n, int32_t i) {
        while (i < n && s[i] == ' ')
            ++i;
        return i;
    }
    // The end of the control sequence that starts with the escape character at i.
    static int32_t ControlSequenceEnd(const char16_t *s, int32_t n, int32_t i) {
        // With the usual catcodes, \foo1 ends at 4, after its letters; in \% the single character
        // after the escape belongs to the sequence, giving 2; an escape at the very end gives n.
        int32_t j = i + 1;
        if (j < n && Cat(s[j]) == kCatLetter) {
            while (j < n && Cat(s[j]) == kCatLetter)
                ++j;
            return j;
        }
        return std::min(j + 1, n);
    }
    void General(int32_t i, uint8_t cat) {
        EndWord(End(i));
        Set(i, i + 1, cat);
    }

    void Walk(const char16_t *s, int32_t n) {
        int32_t i = 0;
        while (i < n && !Halted()) {
            uint8_t cat = Cat(s[i]);
            switch (cat) {
            case kCatLetter:
                Open(i);
                for (; i < n && Cat(s[i]) == kCatLetter; ++i)
                    Append(Letter(s[i]));
                break;
            case kCatEscape:
                i = Escape(s, n, i);
                break;
            case kCatBeginGroup:
                if (open && i + 1 < n && Cat(s[i + 1]) == kCatEndGroup) {
                    i += 2; // an empty group inside a word
                } else {
                    General(i, cat);
                    ++i;
                }
                break;
            case kCatOther:
            case 13:
                i = OtherOrActive(s, n, i, cat);
                break;
            case kCatComment:
                EndWord(End(i));
                // With SpellComments, a comment character in column 0 is classed alone and the
                // text after it is lexed as usual; otherwise the rest of the line becomes a
                // comment, even when the character came from a replacement.
                if (SpellComments && !replacement && i == 0) {
                    Set(0, 1, kLexComment);
                    ++i;
                } else {
                    int32_t from = Start(i);
                    memset(L.classes + from, kLexComment, size_t(count - from));
                    done = true;
                }
                break;
            default:
                General(i, cat);
                ++i;
            }
        }
    }

    int32_t Escape(const char16_t *s, int32_t n, int32_t i) {
        int32_t j = ControlSequenceEnd(s, n, i);
        // Accents are tried first, while the word is still open, because they can continue it;
        // EndWord comes only once the sequence is known not to be one.
        if (IsDictionary(AccentsDictionary)) {
            const PSObject *value = Lookup(AccentsDictionary, s + i, j - i, kLexAccentKeyLength);
            if (value) {
                int32_t next = Accent(s, n, i, j, *value);
                if (next >= 0) return next;
            }
        }
        EndWord(End(i));
        if (IsDictionary(SyntaxDictionary)) {
            const PSObject *value = Lookup(SyntaxDictionary, s + i, j - i, kLexSyntaxKeyLength);
            if (value) {
                Set(i, j, kLexHighlighted);
                return Act(s, n, i, j, ActionOf(*value), true);
            }
        }
        // The highlight list is asked for the name without its escape character, while the
        // dictionary keys above include it.
        Set(i, j, HilightListContains(s + i + 1, j - i - 1) ? kLexHighlighted : kCatEscape);
        return j;
    }

    // A control sequence of the accents dictionary: where the walk goes on, or -1 when it is
    // to be taken as one the dictionary does not know.
    int32_t Accent(const char16_t *s, int32_t n, int32_t i, int32_t j, const PSObject &value) {
        int type = PS_type(value);
        if (type == kIntegerType) {
            Open(i);
            // A nonzero integer is the letter the sequence stands for; with 0 the sequence's own
            // characters go into the word instead. The spaces after it are taken too, so the
            // letters that follow join the same word.
            if (value.value.integer != 0) {
                Append(char16_t(value.value.integer));
            } else {
                for (int32_t k = i; k < j; ++k)
                    Append(Letter(s[k]));
            }
            int32_t k = SkipSpaces(s, n, j);
            Set(i, k, kLexHighlighted);
            return k;
        }
        if (type == kStringType || type == kUnicodeStringType) {
            if (value.length != 256) {
                if (L.warned_accents != AccentsDictionary.value.word) {
                    L.warned_accents = AccentsDictionary.value.word;
                    LogMessage("WARNING: ", "invalid entry size in Accents dictionary");
                }
                return SkipSpaces(s, n, j);
            }
            // For \'e the table is indexed with the code of e, 101, and the walk goes on at 3. For
            // \'\i the integer that the dictionary holds for \i is the index.
            int32_t k = SkipSpaces(s, n, j), next = k, index = -1;
            if (k < n && Cat(s[k]) == kCatLetter) {
                index = s[k];
                next = k + 1;
            } else if (k < n && Cat(s[k]) == kCatEscape) {
                int32_t m = ControlSequenceEnd(s, n, k);
                const PSObject *inner =
                    Lookup(AccentsDictionary, s + k, m - k, kLexAccentKeyLength);
                if (inner && PS_type(*inner) == kIntegerType) {
                    index = inner->value.integer;
                    next = SkipSpaces(s, n, m);
                }
            }
            // Nothing has been opened or classed yet, so Escape can go on as if the dictionary did
            // not hold the sequence. A group after the accent ends here, its index still being -1.
            if (index < 1 || index > 255) return -1;
            Open(i);
            char16_t accented =
                type == kStringType ? value.value.string[index] : value.value.unicode[index];
            if (accented) {
                Append(accented);
            } else {
                for (int32_t q = i; q < next; ++q)
                    Append(Letter(s[q]));
            }
            Set(i, next, kLexHighlighted);
            return next;
        }
        int32_t k = SkipSpaces(s, n, j);
        // An entry of another type doesn't end the word; inside one the span is left alone, as
        // EndWord will class it with the rest.
        if (!open) Set(i, k, kLexHighlighted);
        return k;
    }

    // Skips the delimited argument after i: the end of what was skipped, or i.
    int32_t SkipArgument(const char16_t *s, int32_t n, int32_t i, char16_t open_char,
                         char16_t close_char) {
        int32_t m = SkipBlanks(s, n, i);
        if (m >= n || s[m] != open_char) return i;
        // The first closing character ends the argument, with no count of nesting: in {a{b}c} the
        // skip returns 5. When none stands on this line, nothing is skipped or classed.
        const char16_t *close = std::find(s + m + 1, s + n, close_char);
        if (close == s + n) return i;
        int32_t r = int32_t(close - s);
        Set(m, m + 1, Cat(open_char));
        Set(m + 1, r, kLexSkipped);
        Set(r, r + 1, Cat(close_char));
        return r + 1;
    }

    // What a syntax-dictionary action does after the control sequence i..j.
    int32_t Act(const char16_t *s, int32_t n, int32_t i, int32_t j, Action action,
                bool environment) {
        if (action == Action::None) return j;
        if (action == Action::Marked) {
            if (find && End(j) >= first + 1) {
                stopped = true;
                L.word.count = 0;
                L.word.start = Start(i);
                L.word.end = End(j);
            }
            return j;
        }
        int32_t k = j;
        if (action == Action::Brackets || action == Action::BracketsAndBraces)
            k = SkipArgument(s, n, k, '[', ']');
        if (action == Action::Brackets) return k;
        int32_t skipped = SkipArgument(s, n, k, '{', '}');
        if (skipped == k || action != Action::Environment || !environment) return skipped;
        Set(i, skipped, kLexHighlighted);
        // The key now runs from the escape character through the closing brace, such as
        // \begin{verbatim}, and its entry chooses what happens after it. Passing false keeps this
        // second step from looking up yet another environment.
        const PSObject *value = Lookup(SyntaxDictionary, s + i, skipped - i, kLexSyntaxKeyLength);
        if (!value || PS_type(*value) != kNameType) return skipped;
        return Act(s, n, i, skipped, ActionOf(*value), false);
    }

    int32_t OtherOrActive(const char16_t *s, int32_t n, int32_t i, uint8_t cat) {
        // Shortcuts aren't looked up in replacement text, so a replacement that contains its own
        // pattern can't recurse without end.
        if (replacement) {
            General(i, cat);
            return i + 1;
        }
        int32_t matched = Shortcut(s, n, i, cat);
        if (matched > i) return matched;
        if (SpellHandleAbbrevs) {
            if (!open) {
                Set(i, i + 1, cat);
                return i + 1;
            }
            bool letter_follows = i + 1 < n && Cat(s[i + 1]) == kCatLetter;
            // In don't the apostrophe joins the word, because the letter after it isn't a lone s;
            // in dog's the word ends at the apostrophe, and in o'sullivan the s is followed by a
            // letter, so the word goes on.
            bool possessive =
                letter_follows && s[i + 1] == 's' && !(i + 2 < n && Cat(s[i + 2]) == kCatLetter);
            if (s[i] == kApostrophe && letter_follows && !possessive) {
                Append(utf8_mode() ? kApostrophe : Letter(kApostrophe));
                return i + 1;
            }
        }
        General(i, cat);
        return i + 1;
    }

    // Lexes the replacement of the first shortcut whose pattern stands at i: the position
    // after the pattern, or i when none applies.
    int32_t Shortcut(const char16_t *s, int32_t n, int32_t i, uint8_t cat) {
        if (!PS_isarray(ShortcutTable) || s[i] >= ShortcutTable.length) return i;
        const PSObject &entry = ShortcutTable.value.array[s[i]];
        if (!PS_isarray(entry)) return i;
        for (int32_t p = 0; p < entry.length; ++p) {
            const PSObject &pair = entry.value.array[p];
            if (!PS_isarray(pair) || pair.length != 2) continue;
            const PSObject &pattern = pair.value.array[0], &replacement_text = pair.value.array[1];
            // The length test must precede std::equal, which would otherwise read past the end of
            // the units; a shortcut that fails a test leaves the later ones their turn.
            if (PS_type(pattern) != kStringType || PS_type(replacement_text) != kStringType ||
                pattern.length == 0 || pattern.length > n - i ||
                !std::equal(s + i, s + i + pattern.length, pattern.value.string))
                continue;
            int32_t end = i + pattern.length;
            // Must come before replacement is set, after which Set does nothing.
            Set(i, end, cat);
            char16_t units[kLexMaxReplacement];
            int32_t m = std::min<int32_t>(replacement_text.length, kLexMaxReplacement);
            std::copy(replacement_text.value.string, replacement_text.value.string + m, units);
            replacement = true, replaced_letters = false, base = i, after = end;
            // A word may be open on entry and stay open on return, so the text before the pattern,
            // the replacement and the text after it can form one word.
            Walk(units, m);
            replacement = false;
            return end;
        }
        return i;
    }
};

} // namespace

uint8_t *LexLine(const unsigned char *bytes, int32_t length, int32_t first_column, int mode,
                 LineInfo *info) {
    if (!Allocate()) return nullptr;
    int32_t n = Decode(bytes, length, info);
    bool find = mode > 0;
    LineWalk walk(n, first_column, find, find || SpellHighlighting != 0);
    // A null result means either that memory ran out or that a find stopped; in the second case
    // L.word holds the place.
    return walk.Run() ? L.classes : nullptr;
}

// Decodes without lexing, so every character keeps the class Decode gave it.
uint8_t *FillLineBuffer(const unsigned char *bytes, int32_t length, int32_t, int, LineInfo *info) {
    if (!Allocate()) return nullptr;
    Decode(bytes, length, info);
    return L.classes;
}

uint8_t *LineClassBuffer() {
    return Allocate() ? L.classes : nullptr;
}

char16_t *LineTextBuffer() {
    return Allocate() ? L.text : nullptr;
}

int HilightListContains(const char16_t *name, int32_t count) {
    if (!PS_isarray(HighlightList)) return 0;
    int32_t visits = 0;
    return Contains(HighlightList, name, count, 0, &visits) ? 1 : 0;
}

void Lexer_Free() {
    // L.classes is the start of the one block, so this frees the other arrays too; the null makes
    // the next Allocate get a new block.
    edit_free(L.classes);
    L.classes = nullptr, L.text = nullptr, L.bytes = nullptr;
}
