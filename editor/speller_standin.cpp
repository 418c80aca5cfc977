// Stand-in for the spelling dictionaries: every word is correct. Goes when spelling lands.
#include "editor/editor.h"

int spell_check_word(const char16_t *, int32_t) {
    return 1;
}
