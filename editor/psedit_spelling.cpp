// PSEdit: the tables of the line lexer and the speller (highlight list, spelling, syntax and
// accents dictionaries, shortcuts), the spelling parameters, checking and correcting words,
// the word-list lookup, and the lexer's find mode.
#include "editor/psedit_internal.h"

#include <algorithm>
#include <string>

namespace psedit {

namespace {

PSObject &TableOf(int code) {
    EditorState::Module &m = Editor.module;
    switch (code) {
    case kCurrentSpellDict:
        return m.spell_dictionary;
    case kSetSyntaxDict:
    case kCurrentSyntaxDict:
        return m.syntax_dictionary;
    case kSetAccentsDict:
    case kCurrentAccentsDict:
        return m.accents_dictionary;
    default:
        return m.shortcuts;
    }
}

// The 16-bit letters of a byte string: UTF-8 in code page mode 2, else one letter a byte.
std::u16string Letters(const unsigned char *bytes, int32_t length) {
    std::u16string letters(size_t(length), u'\0');
    int32_t n = length;
    if (utf8_mode())
        n = Utf8Decode(bytes, length, letters.data(), length + 1);
    else
        for (int32_t i = 0; i < length; ++i)
            letters[size_t(i)] = bytes[i];
    letters.resize(size_t(n));
    return letters;
}

bool IsHighlightEntry(const PSObject &object) {
    int type = PS_type(object);
    return type == kStringType || type == kUnicodeStringType || PS_isarray(object);
}

void ResetCache() {
    EditHooks.reset_spell_cache();
}

} // namespace

PSNameId ResetSpellCache(int, ps::OperatorCall &) {
    ResetCache();
    return 0;
}

PSNameId SetSpellDict(int, ps::OperatorCall &) {
    if (PSNameId error = ps::need(1)) return error;
    const PSObject &dictionary = ps::operand(0);
    if (PS_type(dictionary) != kDictType && !PS_isarray(dictionary)) return PSErr.typecheck;
    Editor.module.spell_dictionary = dictionary;
    ps::pop(1);
    ResetCache();
    return 0;
}

// currentspelldict, currentsyntaxdict, currentaccentsdict and currentshortcuts: null when unset.
PSNameId CurrentTable(int code, ps::OperatorCall &) {
    ps::push(TableOf(code));
    return 0;
}

// setsyntaxdict, setaccentsdict and setshortcuts.
PSNameId SetTable(int code, ps::OperatorCall &) {
    if (PSNameId error = ps::check({code == kSetShortcuts ? int(ps::kArrayLike) : int(kDictType)}))
        return error;
    TableOf(code) = ps::operand(0);
    ps::pop(1);
    return 0;
}

PSNameId SetHighlightDict(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({ps::kArrayLike})) return error;
    const PSObject &list = ps::operand(0);
    for (int32_t i = 0; i < list.length; ++i)
        if (!IsHighlightEntry(list.value.array[i])) return PSErr.typecheck;
    Editor.module.highlight_list = list;
    ps::pop(1);
    return 0;
}

// mark [highlighting] comments abbrevs minlen: everything down to the mark is removed.
PSNameId SetSpellParams(int, ps::OperatorCall &) {
    int32_t mark = -1;
    for (int32_t i = 0; i < ps::operand_count() && mark < 0; ++i)
        if (PS_type(ps::operand(i)) == kMarkType) mark = i;
    if (mark < 0) return PSErr.unmatchedmark;
    if (mark < 3 || PS_type(ps::operand(0)) != kIntegerType ||
        PS_type(ps::operand(1)) != kBooleanType || PS_type(ps::operand(2)) != kBooleanType)
        return PSErr.typecheck;
    SpellMinWordLen = ps::integer(0);
    SpellHandleAbbrevs = ps::operand(1).value.boolean ? 1 : 0;
    SpellComments = ps::operand(2).value.boolean ? 1 : 0;
    if (mark > 3 && PS_type(ps::operand(3)) == kBooleanType)
        SpellHighlighting = ps::operand(3).value.boolean ? 1 : 0;
    ps::pop(mark + 1);
    return 0;
}

PSNameId CheckWord(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType})) return error;
    if (PSNameId error = ps::room(kSpellStackGuard + 2)) return error;
    const PSObject &word = ps::operand(0);
    const std::u16string letters = Letters(word.value.string, word.length);
    int correct = spell_check_word(letters.data(), int32_t(letters.size()));
    ps::replace(1, PS_makebool(correct != 0));
    return 0;
}

// The alphabet is only checked: the search takes its letters from each dictionary's CharSet.
PSNameId CorrectionForAll(int, ps::OperatorCall &call) {
    if (PSNameId error = ps::check({ps::kAny, kStringType, ps::kArrayLike})) return error;
    const PSObject word = ps::operand(2);
    if (PS_type(word) != kStringType && PS_type(word) != kUnicodeStringType) return PSErr.typecheck;
    if (PSNameId error = ps::room(kSpellStackGuard + 2)) return error;
    Editor.module.correction_procedure = ps::operand(0);
    ps::pop(3);
    if (PS_type(word) == kUnicodeStringType) {
        const std::u16string units(word.value.unicode, word.length);
        return SpellCorrectionsWide(units.data(), int32_t(units.size()), call);
    }
    const std::string bytes(reinterpret_cast<const char *>(word.value.string), word.length);
    return SpellCorrectionsNarrow(reinterpret_cast<const unsigned char *>(bytes.data()),
                                  int32_t(bytes.size()), call);
}

PSNameId LookupWordOperator(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType})) return error;
    const PSObject &word = ps::operand(0);
    ps::replace(1, PS_makebool(DicLookupWord(word.value.string, word.length) != 0));
    return 0;
}

// text pos [dictionary]: the next misspelled word or marked command at or after the byte
// position, in byte positions.
PSNameId ParseTeXLine(int, ps::OperatorCall &) {
    if (PSNameId error = ps::need(1)) return error;
    const bool own_dictionary = PS_type(ps::operand(0)) == kDictType || PS_isarray(ps::operand(0));
    const int32_t n = own_dictionary ? 3 : 2;
    if (PSNameId error = ps::need(n)) return error;
    if (PS_type(ps::operand(n - 1)) != kStringType || PS_type(ps::operand(n - 2)) != kIntegerType)
        return PSErr.typecheck;
    if (PSNameId error = ps::room(kSpellStackGuard + 2)) return error;
    const PSObject &string = ps::operand(n - 1);
    const std::string text(reinterpret_cast<const char *>(string.value.string), string.length);
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const int32_t length = int32_t(text.size());
    const int32_t position = std::clamp(ps::integer(n - 2), int32_t(0), length);
    const int32_t first = utf8_mode() ? text_char_count(bytes, length, position) : position;
    const PSObject saved = Editor.module.spell_dictionary;
    if (own_dictionary) Editor.module.spell_dictionary = ps::operand(0);
    const bool found = !LexLine(bytes, length, first, 1, nullptr);
    if (own_dictionary) Editor.module.spell_dictionary = saved;
    ps::pop(n);
    if (!found) {
        ps::push(PS_makebool(false));
        return 0;
    }
    auto to_bytes = [&](int32_t chars) {
        return utf8_mode() ? text_byte_offset(bytes, length, chars) : chars;
    };
    ps::push(PS_makeint(to_bytes(ParsedWord.start)));
    ps::push(PS_makeint(to_bytes(ParsedWord.end)));
    ps::push(PS_makebool(true));
    return 0;
}

PSNameId ParsedWordOperator(int, ps::OperatorCall &) {
    ps::push(TableString(kUnicodeStringType, ParsedWord.letters, ParsedWord.count));
    return 0;
}

} // namespace psedit
