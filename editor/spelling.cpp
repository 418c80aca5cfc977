// Spelling: the check of one word with its case forms, the lookup in the spelling dictionaries
// that PostScript gives, the native lookup in a sorted word-list file, and the enumeration of
// corrections.
//
// A dictionary is a PostScript dictionary whose "LookupWord" procedure answers for a byte
// string; it may call WinEdtDIC.LookupWord, which searches the word list of its DictFile. The
// file holds the words grouped by length, each group in memcmp order, every word followed by
// WordGap bytes; FileIndex[L-1] .. FileIndex[L] is the group of length L. Every value of the
// dictionary comes from PostScript and is checked before it is used.
#include "editor/editor.h"
#include "kernel/operands.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kMaxLookupLetters = 127; // longer words are unknown to a dictionary
constexpr int32_t kMaxLookupBytes = 128;   // the UTF-8 form of a word given to a dictionary
constexpr int32_t kCaseFormUnits = 128;    // words this long get no case forms
constexpr int32_t kWordUnits = 256;        // the entry functions' word area
constexpr int32_t kMaxEditLetters = 96;    // the edits' areas hold words this long
constexpr int32_t kSplitLimit = 95;        // words are split while shorter than this
constexpr int32_t kReportedUnits = 1024;   // the candidates reported in one enumeration
constexpr int32_t kMaxAlphabet = 512;
// One bit for each of the 65536 UTF-16 codes: 65536 / 8 = 8192 bytes.
constexpr int32_t kCharSetBitsSize = 8192;
constexpr int32_t kFinalWindow = 256; // the last range of a cached search is read at once
constexpr int64_t kMaxWordListBytes = 64 << 20;

// The keys of a spelling dictionary, interned on first use after each start.
const EditorState::Module::SpellKeys &Keys() {
    EditorState::Module::SpellKeys &keys = Editor.module.spell_keys;
    // The lookup_word key stands for the whole set: the keys are filled in one assignment, in the
    // order of the fields.
    if (!keys.lookup_word) {
        keys = {PS_nameid("LookupWord", kPSNameKeep), PS_nameid("Translate", kPSNameKeep),
                PS_nameid("CharSet", kPSNameKeep),    PS_nameid("DictFile", kPSNameKeep),
                PS_nameid("FileIndex", kPSNameKeep),  PS_nameid("WordIndex", kPSNameKeep),
                PS_nameid("WordGap", kPSNameKeep)};
    }
    return keys;
}

// A dictionary's value under a name key, or null.
const PSObject *Get(const PSDict *dict, PSNameId key) {
    int32_t at = PS_known(dict, PS_namekey(key));
    return at >= 0 ? &dict->entries[at].value : nullptr;
}

// The case tables: the spelling maps below 256, the full maps above.
char16_t Lower(char16_t c) {
    return c < 256 ? SpellLowerCase[c] : EditLowerCase[c];
}
char16_t Upper(char16_t c) {
    return c < 256 ? SpellUpperCase[c] : EditUpperCase[c];
}

// Letters whose lower case differs from them (u), and letters with two cases (c).
template <class LowerFn, class UpperFn>
void CountCases(const char16_t *w, int32_t n, LowerFn lower, UpperFn upper, int32_t *u,
                int32_t *c) {
    *u = *c = 0;
    // "McDonald" gives u = 2 and c = 8; a digit has no other case and counts in neither. Callers
    // compare the two: u == c means that the cased letters are all capitals.
    for (int32_t i = 0; i < n; ++i) {
        if (lower(w[i]) != w[i]) ++*u;
        if (lower(w[i]) != upper(w[i])) ++*c;
    }
}

// Runs a procedure of a dictionary with the dictionary on the dictionary stack and its operands
// kSpellStackGuard slots above the caller's, then puts both stacks back. The top object the run
// leaves is stored in result (null when it left nothing of its own); an error of the run is
// reported by the interpreter's handler and gives null.
PSNameId RunGuarded(PSDict *dict, PSNameId procedure, const PSObject *operand, const char *prefix,
                    PSObject *result) {
    *result = PS_makeobject(kNullType);
    // The returned error covers failures before the procedure runs. An error inside it yields 0
    // with a null result, so a caller has to look at the result's type too.
    if (PSNameId error = ps::room(kSpellStackGuard + 2)) {
        LogMessage(prefix, "no room on the operand stack for a dictionary's procedure");
        return error;
    }
    PSDict *saved[kPSDictStackSize];
    const int32_t dict_count = PSDictCount;
    // The entries are copied because a procedure may end dictionaries it did not begin; the last
    // loop begins them again from here.
    std::copy(PSDictStack, PSDictStack + dict_count, saved);
    if (PSNameId error = PS_begin(dict)) return error;
    const int32_t base = ps::operand_count();
    // The nulls are padding: a procedure that pops more than its operand takes these instead of
    // the caller's operands.
    for (int32_t i = 0; i < kSpellStackGuard; ++i)
        ps::push(PS_makeobject(kNullType));
    if (operand) ps::push(*operand);
    // One result should take the place above the guard. More is logged as garbage and less as lost
    // material, yet neither is an error: the top object becomes the result whenever something lies
    // above the guard.
    const int32_t expected = base + kSpellStackGuard + 1;
    PSObject name = PS_makename(procedure, true);
    PSNameId error = PS_exec(&name, 1, PSExecChain);
    if (error) {
        (void)PS_handleerror(error); // reported; the word counts as unchecked
    } else {
        const int32_t count = ps::operand_count();
        if (count > expected) LogMessage(prefix, "discard garbage after accesing dictionaries");
        if (count < expected) LogMessage(prefix, "There is discarted material - IT IS BAD");
        if (count > base + kSpellStackGuard) *result = ps::operand(0);
    }
    // The minimum matters when the procedure ate through the guard into the caller's operands: the
    // count is then already below base and cannot be raised.
    ps::pop_to(std::min(ps::operand_count(), base));
    while (PSDictCount > dict_count)
        if (PS_end()) break;
    for (int32_t i = PSDictCount; i < dict_count; ++i)
        if (PS_begin(saved[i])) break;
    return 0;
}

// The bytes a dictionary gets for a word: Translate's codes, UTF-8, or the low bytes.
bool WordBytes(const PSDict *dict, const char16_t *w, int32_t n, bool byte_mode,
               unsigned char *bytes, int32_t *length) {
    // In byte mode the word already consists of the dictionary's own codes, so it must not pass
    // through Translate again.
    if (byte_mode) {
        for (int32_t i = 0; i < n; ++i)
            bytes[i] = static_cast<unsigned char>(w[i]);
        *length = n;
        return true;
    }
    if (const PSObject *translate = Get(dict, Keys().translate)) {
        if (PS_type(*translate) != kStringType || translate->length == 0) {
            LogMessage("WARNING: incorrect type of `Translate' key in dictionary");
            return false;
        }
        // The code is reduced modulo the table's length, so a table of 256 entries looks up
        // U+0141, which is 321, at 65.
        for (int32_t i = 0; i < n; ++i)
            bytes[i] = translate->value.string[w[i] % translate->length];
        *length = n;
        return true;
    }
    unsigned char encoded[4 * kMaxLookupLetters + 1];
    int32_t count = Utf8Encode(w, n, encoded, sizeof encoded);
    // The limit counts bytes, not letters: 64 two-byte letters fill the 128 exactly and 65 are
    // refused. The local buffer suffices because LookupIn admits at most 127 letters.
    if (count > kMaxLookupBytes) return false;
    std::memcpy(bytes, encoded, size_t(count));
    *length = count;
    return true;
}

// Whether one dictionary knows the word. The string it gets lies outside VM and is read-only:
// a procedure that keeps it sees later words, never freed memory.
bool LookupIn(const PSObject &dictionary, const char16_t *w, int32_t n, bool byte_mode) {
    if (PS_type(dictionary) != kDictType || n > kMaxLookupLetters || n < 0) return false;
    PSDict *dict = dictionary.value.dict;
    static unsigned char bytes[kMaxLookupBytes + 1];
    int32_t length = 0;
    if (!WordBytes(dict, w, n, byte_mode, bytes, &length)) return false;
    PSObject word = PS_makeobject(kStringType, kPSNoWrite);
    word.length = uint16_t(length);
    word.value.string = bytes;
    PSObject result;
    if (RunGuarded(dict, Keys().lookup_word, &word, "HL-WARNING: ", &result)) return false;
    // Anything but a nonzero integer or a true counts as unknown, including the null left by a
    // procedure that failed.
    if (PS_type(result) == kIntegerType) return result.value.integer != 0;
    return PS_type(result) == kBooleanType && result.value.boolean;
}

// The lookup over the spelling dictionary object: an array moves the dictionary that knew the
// word to its front.
int Lookup(const char16_t *w, int32_t n, bool byte_mode) {
    const PSObject &object = Editor.module.spell_dictionary;
    if (PS_type(object) == kDictType) return LookupIn(object, w, n, byte_mode) ? 1 : 0;
    if (!PS_isarray(object)) return 0;
    PSObject *elements = object.value.array;
    for (int32_t i = 0; i < object.length; ++i) {
        if (!LookupIn(elements[i], w, n, byte_mode)) continue;
        // The procedure may have changed the spelling dictionary meanwhile.
        const PSObject &now = Editor.module.spell_dictionary;
        // The array is reordered only while it is still the installed one and reaches this index.
        // With the hit at index 2, A B C becomes C A B, so the next word asks C first.
        if (now.value.array == elements && i < now.length) {
            PS_notestore();
            std::rotate(elements, elements + i, elements + i + 1);
        }
        return 1;
    }
    return 0;
}

// --- the word-list file ---

// A word-list file's bytes, read whole on its first lookup.
struct WordList {
    // Borrowed from the cache in Editor.module.word_lists; it holds until ReadWordList reuses that
    // entry.
    const std::string *bytes;
    int64_t size;
};

WordList ReadWordList(int32_t slot) {
    auto &lists = Editor.module.word_lists;
    // The slot number alone could stand for another file after a reopen, so the generation is
    // compared as well.
    const uint16_t generation = PSFileSlots[slot].generation;
    for (auto &known : lists)
        if (known.slot == slot && known.generation == generation)
            return {&known.bytes, int64_t(known.bytes.size())};
    // The entry at the back moves to the front and is overwritten. Hits do not reorder the list,
    // so the file read longest ago is dropped.
    std::rotate(std::begin(lists), std::end(lists) - 1, std::end(lists));
    auto &list = lists[0];
    list.slot = slot;
    list.generation = generation;
    list.bytes.clear();
    const int64_t size = PS_filesize(slot);
    // An oversized or unreadable file leaves an empty entry under its key. Later lookups find that
    // entry, see the group's end past size 0, and answer unknown without reading again.
    if (size > kMaxWordListBytes) {
        LogFormat("WARNING: word list too large, skip dictionary: ", "%lld bytes", (long long)size);
    } else if (size > 0 && PS_setfileposition(slot, 0)) {
        list.bytes.resize(size_t(size));
        list.bytes.resize(PS_readbytes(slot, list.bytes.data(), size_t(size)));
    }
    return {&list.bytes, int64_t(list.bytes.size())};
}

bool ReadAt(const WordList &list, int64_t position, unsigned char *bytes, int32_t n) {
    if (position < 0 || n < 0 || position + n > list.size) return false;
    std::memcpy(bytes, list.bytes->data() + position, size_t(n));
    return true;
}

// Binary search over the n words of a group, reading each probe.
int SimpleSearch(const WordList &list, int64_t start, int64_t record, int64_t n,
                 const unsigned char *word, int32_t a) {
    std::vector<unsigned char> probe(static_cast<size_t>(a));
    // Both bounds are inclusive here, unlike in DicLookupWord. The group must be in memcmp order,
    // because that comparison picks the half.
    int64_t lo = 0, hi = n - 1;
    while (lo <= hi) {
        int64_t mid = lo + (hi - lo) / 2;
        if (!ReadAt(list, start + record * mid, probe.data(), a)) return 0;
        int cmp = std::memcmp(word, probe.data(), size_t(a));
        if (cmp == 0) return 1;
        if (cmp < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return 0;
}

} // namespace

int SpellLookup(const char16_t *letters, int32_t count) {
    return Lookup(letters, count, false);
}

int spell_check_word(const char16_t *w, int32_t n) {
    if (n < SpellMinWordLen) return 1;
    if (SpellLookup(w, n)) return 1;
    // Case forms are tried only for a word that begins with a capital; "hOUSE" is judged as it is
    // written.
    if (Lower(w[0]) == w[0]) return 0;
    int32_t u, c;
    CountCases(w, n, Lower, Upper, &u, &c);
    // Several capitals, but not throughout: "McDonald" has u = 2 and c = 8 and must be in a
    // dictionary as written.
    if (u > 1 && u < c) return 0;
    if (n >= kCaseFormUnits) return 0;
    char16_t form[kCaseFormUnits];
    for (int32_t i = 0; i < n; ++i)
        form[i] = Lower(w[i]);
    if (SpellLookup(form, n)) return 1;
    if (u < c) return 0;
    // Here the cased letters are all capitals. "HOUSE" has passed already if "house" is known;
    // "PARIS" gets a last try as "Paris".
    form[0] = w[0];
    return SpellLookup(form, n);
}

int DicLookupWord(const unsigned char *word, int32_t a) {
    if (PSDictCount <= 0) return 0;
    // The dictionary on top of the stack is the one RunGuarded began, when the call comes from a
    // LookupWord procedure.
    const PSDict *dict = PSDictStack[PSDictCount - 1];
    int64_t gap = 1;
    const PSObject *word_gap = Get(dict, Keys().word_gap);
    if (!word_gap || PS_type(*word_gap) != kIntegerType || word_gap->value.integer < 0)
        LogMessage("WARNING: missing or invalid type of WordGap, assume = 1");
    else
        gap = word_gap->value.integer;
    const int64_t record = a + gap;
    const PSObject *file = Get(dict, Keys().dict_file);
    if (!file || PS_type(*file) != kFileType) {
        LogMessage("WARNING: missing or invalid type of DictFile, skip dictionary");
        return 0;
    }
    const PSObject *index = Get(dict, Keys().file_index);
    if (!index || !PS_isarray(*index)) {
        LogMessage("WARNING: missing or invalid type of FileIndex, skip dictionary");
        return 0;
    }
    if (a < 1 || a >= index->length) return 0;
    // With 0 at index 1 and 30 at index 2, the words of two bytes fill bytes 0 to 30. A gap of 1
    // makes records of 3 bytes, so n is 10.
    const PSObject &first = index->value.array[a - 1], &last = index->value.array[a];
    if (PS_type(first) != kIntegerType || PS_type(last) != kIntegerType) {
        LogMessage("WARNING: invalid type of entries in FileIndex, skip dictionary");
        return 0;
    }
    PSFileSlot *open = PS_fileslot(file);
    if (!open || (open->flags & kSlotNoRead)) return 0;
    const WordList list = ReadWordList(PS_slotindex(open));
    const int64_t start = first.value.integer, end = last.value.integer;
    if (start < 0 || end <= start || end > list.size) return 0; // an empty or partial group
    const int64_t n = (end - start) / record;
    if (n <= 0) return 0;

    const PSObject *cache = Get(dict, Keys().word_index);
    if (!cache || !PS_isarray(*cache) || cache->length <= a) {
        LogMessage("WARNING: WordIndex is absent, use simple method");
        return SimpleSearch(list, start, record, n, word, a);
    }
    const PSObject &entry = cache->value.array[a];
    if (PS_type(entry) != kStringType) return SimpleSearch(list, start, record, n, word, a);
    // The string is a cache of probe words, a bytes apiece. A slot that starts with a zero byte is
    // still empty and is filled from the list when a search reaches it, so later lookups compare
    // against the string itself.
    unsigned char *slots = entry.value.string;
    std::vector<unsigned char> probe(static_cast<size_t>(a));
    const int64_t slot_count = entry.length / a;
    // Words and slots are searched in step, with exclusive bounds. The same comparisons halve both
    // ranges, so a given slot is reached along a single path and stands for the same word number
    // each time. That holds while the group and the string's length stay the same.
    int64_t lo = -1, hi = n, slot_lo = -1, slot_hi = slot_count;
    while (slot_hi - slot_lo > 1 && hi - lo > 1) {
        // For n = 1000 and 3 slots the first probe is word 499 in slot 1. A smaller word leads to
        // word 249 in slot 0, a greater one to word 749 in slot 2; then the slots are used up.
        const int64_t mid = lo + (hi - lo) / 2, slot_mid = slot_lo + (slot_hi - slot_lo) / 2;
        unsigned char *sample = slots + slot_mid * a;
        if (sample[0] == 0) {
            if (!ReadAt(list, start + record * mid, probe.data(), a)) return 0;
            std::memcpy(sample, probe.data(), size_t(a));
        }
        int cmp = std::memcmp(word, sample, size_t(a));
        if (cmp == 0) return 1;
        if (cmp < 0) {
            hi = mid;
            slot_hi = slot_mid;
        } else {
            lo = mid;
            slot_lo = slot_mid;
        }
    }
    // The words still possible lie strictly between lo and hi, so neighbouring bounds leave none.
    const int64_t k = hi - lo - 1;
    if (k <= 0) return 0;
    // The rest has to fit the window: with records of 9 bytes, 28 words do, at 252 bytes. A string
    // with too few slots leaves more, and the plain search takes over.
    if (k * record > kFinalWindow) {
        LogFormat("WARNING: Too long buffer ", "%lld x %lld", (long long)(hi - lo),
                  (long long)record);
        return SimpleSearch(list, start, record, n, word, a);
    }
    unsigned char window[kFinalWindow];
    if (!ReadAt(list, start + record * (lo + 1), window, int32_t(k * record))) return 0;
    for (int64_t i = 0; i < k; ++i)
        if (std::memcmp(word, window + i * record, size_t(a)) == 0) return 1;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Corrections

namespace {

// One object serves one enumeration. For a dictionary, one() prepares the case tables and the
// alphabet and picks the case forms, variant() and edits() make the candidates, known() filters
// them, and report() hands them to the PostScript procedure. A nonzero PSNameId from that
// procedure travels back through these calls and ends the enumeration.
class Corrections {
  public:
    Corrections(bool wide, ps::OperatorCall &call) : wide_(wide), call_(call) {}

    // The enumeration over the spelling dictionary object: 0 or the error that ended it.
    PSNameId run(const char16_t *word, int32_t n) {
        const PSObject &object = Editor.module.spell_dictionary;
        if (PS_type(object) == kDictType) return one(object, word, n);
        if (!PS_isarray(object)) return 0;
        // A copy of the array object, because the procedure may replace the spelling dictionary
        // while the loop runs.
        const PSObject array = object;
        for (int32_t i = 0; i < array.length; ++i)
            if (PSNameId error = one(array.value.array[i], word, n)) return error;
        return 0;
    }

  private:
    using Word = std::u16string;

    // The working case tables: the full maps, or the dictionary's byte code.
    char16_t lower(char16_t c) const { return c < 256 ? lower_[c] : EditLowerCase[c]; }
    char16_t upper(char16_t c) const { return c < 256 ? upper_[c] : EditUpperCase[c]; }

    bool known(const Word &w) const {
        return LookupIn(dictionary_, w.data(), int32_t(w.size()), byte_mode_);
    }

    PSNameId one(const PSObject &dictionary, const char16_t *given, int32_t n) {
        if (PS_type(dictionary) != kDictType) return 0;
        dictionary_ = dictionary;
        PSDict *dict = dictionary.value.dict;
        // The tables are reset for each dictionary, since the Translate string of the one before
        // may have overwritten them with its codes.
        for (int c = 0; c < 256; ++c) {
            lower_[c] = EditLowerCase[c];
            upper_[c] = EditUpperCase[c];
        }
        byte_mode_ = false;
        translated_ = false;
        Word w(given, size_t(n));
        const PSObject *translate = Get(dict, Keys().translate);
        if (translate) {
            if (PS_type(*translate) != kStringType || translate->length == 0) {
                LogMessage("WARNING: incorrect type of `Translate' key in dictionary");
                return 0;
            }
            if (n >= kCaseFormUnits) return 0;
            const unsigned char *t = translate->value.string;
            const int32_t length = translate->length;
            for (char16_t &c : w)
                c = t[c % length];
            // The plain tables are set aside because the loop below overwrites lower_ and upper_
            // while it still needs their old values.
            char16_t lower[256], upper[256];
            std::copy(lower_, lower_ + 256, lower);
            std::copy(upper_, upper_ + 256, upper);
            std::fill(back_, back_ + 256, 0);
            // If "A" (65) has code 1 and "a" (97) has code 2, then lower_[1] = 2, upper_[2] = 1
            // and back_[1] = 65. When several characters share a code, the last one wins.
            for (int32_t k = 0; k < length; ++k) {
                const char16_t code = t[k];
                const char16_t lk = k < 256 ? lower[k] : EditLowerCase[k];
                const char16_t uk = k < 256 ? upper[k] : EditUpperCase[k];
                lower_[code] = t[lk % length];
                upper_[code] = t[uk % length];
                back_[code] = char16_t(k);
            }
            // Pinned to itself, so that this code does not come back as the last character that
            // shares it.
            back_[int('?')] = '?';
            byte_mode_ = translated_ = true;
        }
        // A dictionary without a usable alphabet is passed over with 0, so run goes on to the next
        // one.
        if (!alphabet(dict, translate != nullptr, w)) return 0;

        int32_t u, c;
        CountCases(
            w.data(), n, [this](char16_t x) { return lower(x); },
            [this](char16_t x) { return upper(x); }, &u, &c);
        if (PSNameId error = edits(w, 0)) return error;
        Word all_lower = w, all_upper = w, first_upper = w, first_kept = w;
        for (int32_t i = 0; i < n; ++i) {
            all_lower[size_t(i)] = lower(w[size_t(i)]);
            all_upper[size_t(i)] = upper(w[size_t(i)]);
            first_upper[size_t(i)] = first_kept[size_t(i)] = all_lower[size_t(i)];
        }
        first_upper[0] = upper(w[0]);
        first_kept[0] = w[0];
        const bool first_capital = lower(w[0]) != w[0];
        // No capitals: "paris" also tries "Paris" and "PARIS", both the forms themselves and their
        // edits.
        if (u == 0) {
            if (PSNameId error = variant(first_upper, 0)) return error;
            return variant(all_upper, 0);
        }
        // "Huose" is edited in lower case and mode 1 gives the capital back: "house" is looked up
        // and "House" is reported.
        if (u == 1 && first_capital) {
            if (PSNameId error = edits(all_lower, 1)) return error;
            if (c > 1) return variant(all_upper, 0);
            return edits(first_kept, 2);
        }
        // Capitals throughout: "PRAIS" is edited as "prais" and as "Prais", so that names listed
        // with a capital are found, and mode 2 reports "PARIS".
        if (u == c) {
            if (PSNameId error = edits(all_lower, 2)) return error;
            return edits(first_kept, 2);
        }
        if (PSNameId error = variant(all_upper, 0)) return error;
        // True for a capital as well as for a caseless first character, so a word like "McDnoald"
        // gets its leading capital back through mode 1.
        const bool caseless_first = upper(w[0]) == w[0];
        if (PSNameId error = variant(all_lower, caseless_first ? 1 : 0)) return error;
        return caseless_first ? variant(first_kept, 0) : 0;
    }

    // The letters insertions and substitutions try, from the dictionary's CharSet.
    bool alphabet(PSDict *dict, bool translated, const Word &w) {
        letters_.clear();
        const PSObject *charset = Get(dict, Keys().char_set);
        if (!charset) {
            LogMessage("INFO: There is no CharSet, ignore dictionary");
            return false;
        }
        if (!translated && PS_isprocedure(*charset)) {
            PSObject bits;
            if (RunGuarded(dict, Keys().char_set, nullptr, "Corrections-WARNING: ", &bits))
                return false;
            if (PS_type(bits) != kStringType || bits.length != kCharSetBitsSize) {
                LogMessage("Corrections-WARNING: ", "Incorrect type/size of CharSetBits");
                return false;
            }
            // The bit of a code is code & 7 in byte code >> 3: "A" is 65, so bit 1 of byte 8. The
            // scan stops at kMaxAlphabet letters, lowest codes first, which bounds the number of
            // edits.
            for (int32_t code = 0; code < 65536 && int32_t(letters_.size()) < kMaxAlphabet; ++code)
                if (bits.value.string[code >> 3] & (1 << (code & 7)))
                    letters_.push_back(char16_t(code));
            return true;
        }
        if (translated && PS_type(*charset) == kStringType && charset->length == 256) {
            const unsigned char *set = charset->value.string;
            int foreign = 0;
            for (char16_t c : w)
                if (!set[c & 0xFF] && !set[lower(c) & 0xFF] && !set[upper(c) & 0xFF]) ++foreign;
            // A single edit can replace one letter foreign to the dictionary but not two, so such
            // a dictionary is left out.
            if (foreign >= 2) return false;
            for (int code = 0; code < 256; ++code)
                if (set[code]) letters_.push_back(char16_t(code));
            return true;
        }
        LogMessage("ERROR: Invalid CharSet type/size, ignore dictionary");
        return false;
    }

    PSNameId variant(const Word &w, int mode) {
        // A case form can itself be the correction, so it is looked up before its neighbours;
        // edits alone tries just the neighbours.
        if (known(w))
            if (PSNameId error = report(w, mode)) return error;
        return edits(w, mode);
    }

    PSNameId check(const Word &candidate, int mode) {
        return known(candidate) ? report(candidate, mode) : 0;
    }

    PSNameId edits(const Word &w, int mode) {
        const size_t n = w.size();
        if (n > size_t(kMaxEditLetters)) return 0;
        Word candidate;
        // A candidate costs a run of the dictionary's procedure. Five letters over an alphabet of
        // 26 that contains them make 6 * 26 = 156 insertions, 4 swaps, 5 deletions and 5 * 25 =
        // 125 substitutions, 290 lookups before any split.
        for (size_t at = 0; at <= n; ++at) {
            for (char16_t letter : letters_) {
                candidate = w;
                candidate.insert(candidate.begin() + ptrdiff_t(at), letter);
                if (PSNameId error = check(candidate, mode)) return error;
            }
        }
        for (size_t at = 0; at + 1 < n; ++at) {
            candidate = w;
            std::swap(candidate[at], candidate[at + 1]);
            if (PSNameId error = check(candidate, mode)) return error;
        }
        for (size_t at = 0; n > 1 && at < n; ++at) {
            candidate = w;
            candidate.erase(at, 1);
            if (PSNameId error = check(candidate, mode)) return error;
        }
        for (size_t at = 0; at < n; ++at) {
            for (char16_t letter : letters_) {
                if (letter == w[at]) continue;
                candidate = w;
                candidate[at] = letter;
                if (PSNameId error = check(candidate, mode)) return error;
            }
        }
        // Words of 3 to 94 letters are split. Both halves must be known on their own, so the
        // joined text goes straight to report without a lookup.
        for (size_t at = 1; n > 2 && n < size_t(kSplitLimit) && at < n; ++at) {
            if (!known(w.substr(0, at)) || !known(w.substr(at))) continue;
            candidate = w.substr(0, at) + u' ' + w.substr(at);
            if (PSNameId error = report(candidate, mode)) return error;
        }
        return 0;
    }

    // Restores the case the mode asks for, skips a candidate given before, and runs the
    // procedure with it.
    PSNameId report(Word candidate, int mode) {
        if (mode == 1 && !candidate.empty()) candidate[0] = upper(candidate[0]);
        if (mode == 2)
            for (char16_t &c : candidate)
                c = upper(c);
        // The string is a row of words, each closed by a zero unit, and the step jumps past that
        // zero to the next word. A repeat returns 0, which lets the enumeration go on.
        for (size_t at = 0; at < reported_.size(); at += reported_.find(u'\0', at) - at + 1)
            if (reported_.compare(at, reported_.find(u'\0', at) - at, candidate) == 0) return 0;
        if (reported_.size() + candidate.size() + 1 <= size_t(kReportedUnits)) {
            reported_ += candidate;
            reported_ += u'\0';
        }
        // The codes turn back into characters only after the case change and the search in
        // reported_, which both work on codes. The space of a split was not made by Translate and
        // is kept.
        if (translated_)
            for (char16_t &c : candidate)
                if (c != u' ') c = back_[c & 0xFF];
        PSObject text;
        if (wide_) {
            text = PS_makeobject(kUnicodeStringType, PS_newflags());
            text.level = PS_newlevels();
            text.length = uint16_t(candidate.size());
            auto *units =
                static_cast<char16_t *>(PS_alloc(sizeof(char16_t), uint32_t(candidate.size()) + 1));
            if (!units) return PSErr.VMerror;
            std::copy(candidate.begin(), candidate.end(), units);
            units[candidate.size()] = 0;
            text.value.unicode = units;
        } else {
            unsigned char bytes[kWordUnits * 3 + 1];
            int32_t length = 0;
            if (utf8_mode()) {
                length = std::min(
                    Utf8Encode(candidate.data(), int32_t(candidate.size()), bytes, sizeof bytes),
                    kWordUnits);
            } else {
                for (char16_t c : candidate)
                    bytes[length++] = static_cast<unsigned char>(c);
            }
            text = PS_newstring(length);
            if (PS_type(text) != kStringType) return PSErr.VMerror;
            std::memcpy(text.value.string, bytes, size_t(length));
        }
        if (PSNameId error = ps::push_object(text)) return error;
        const PSObject held[2] = {Editor.module.correction_procedure, dictionary_};
        return call_.run(Editor.module.correction_procedure, held, 2);
    }

    const bool wide_;
    ps::OperatorCall &call_;
    PSObject dictionary_ = {};
    bool byte_mode_ = false, translated_ = false;
    // Indexed by character without Translate and by the dictionary's code with it; back_ leads
    // from a code to a character.
    char16_t lower_[256] = {}, upper_[256] = {}, back_[256] = {};
    std::vector<char16_t> letters_;
    Word reported_;
};

} // namespace

PSNameId SpellCorrectionsNarrow(const unsigned char *bytes, int32_t length,
                                ps::OperatorCall &call) {
    std::vector<char16_t> units(size_t(length) + 1);
    int32_t n = length;
    if (utf8_mode())
        n = Utf8Decode(bytes, length, units.data(), length + 1);
    else
        std::copy(bytes, bytes + length, units.begin());
    // A word outside the limits is no error: the procedure is just not called.
    if (n > kWordUnits || n < SpellMinWordLen) return 0;
    return Corrections(false, call).run(units.data(), n);
}

PSNameId SpellCorrectionsWide(const char16_t *units, int32_t count, ps::OperatorCall &call) {
    if (count > kWordUnits || count < SpellMinWordLen) return 0;
    // The true makes report build Unicode strings instead of byte strings.
    return Corrections(true, call).run(units, count);
}
