// The colour table of this process, the classifying of messages by colour
// code or by their patterns, and the [Messages] settings.
#include "tansyl/gui/message_colors.h"

#include "tansyl/tansyl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The kind byte in front of a message text is usually an index into this table. New colours are
// appended and stored ones changed in place, so kinds already given keep their entry, and changing
// an entry recolours the messages that use it.
MessageColorTable message_colors;

namespace {

constexpr char kEscape = 27;
constexpr char kColorCode = 'C';
constexpr const char *kColorKey = "Clr%d";
constexpr const char *kColorValue = "%d,%d,%d";

constexpr MessageColor kDefaultColors[kMessageDefaultColors] = {
    message_rgb(0, 0, 0),     message_rgb(0, 0, 0),   message_rgb(0, 0, 255),
    message_rgb(128, 64, 64), message_rgb(0, 255, 0), message_rgb(255, 0, 0),
};

// Tried in order; a leading '^' anchors the pattern at the start of the text.
struct MessagePattern {
    const char *pattern;
    int kind;
};
constexpr MessagePattern kPatterns[] = {
    {"^Overfull", kTNSKindWarning}, {"^Underfull", kTNSKindWarning}, {"WARNING", kTNSKindWarning},
    {"Warning", kTNSKindWarning},   {"^!", kTNSKindError},           {"ERROR", kTNSKindError},
    {"Error", kTNSKindError},
};

// The order decides when several patterns fit: "! Warning" is a warning, because "Warning" is
// tried before "^!". The comparison is case-sensitive.
int kind_by_pattern(const char *text) {
    for (const MessagePattern &p : kPatterns) {
        bool anchored = p.pattern[0] == '^';
        const char *pattern = p.pattern + (anchored ? 1 : 0);
        if (anchored ? std::strncmp(text, pattern, std::strlen(pattern)) == 0
                     : std::strstr(text, pattern) != nullptr)
            return p.kind;
    }
    return kTNSKindPlain;
}

// The table's index of color, added when it is new and there is room; else 1.
// Entry 0 is never a kind: a kind byte of 0 means unclassified.
int color_kind(MessageColor color) {
    // The search starts past entry 0, so black, which the defaults hold at both 0 and 1, gives 1.
    for (int i = kTNSKindPlain; i < message_colors.count; ++i)
        if (message_colors.colors[i] == color) return i;
    if (message_colors.count >= kMessageColorCapacity) return kTNSKindPlain;
    message_colors.colors[message_colors.count] = color;
    return message_colors.count++;
}

// "r,g,b" as a colour; false unless it is three numbers 0-255 separated by commas.
bool parse_color(const char *value, MessageColor &color) {
    long parts[3];
    const char *p = value;
    for (int i = 0; i < 3; ++i) {
        char *end = nullptr;
        // strtol skips blanks before a number and the loop below skips spaces after it, so "255 ,
        // 0, 0" is accepted. "1,2" fails for want of the second comma, and "1,2,3,4" at the final
        // test for the end of the text.
        parts[i] = std::strtol(p, &end, 10);
        if (end == p || parts[i] < 0 || parts[i] > 255) return false;
        p = end;
        while (*p == ' ')
            ++p;
        if (i < 2 && *p++ != ',') return false;
    }
    if (*p != '\0') return false;
    color = message_rgb(parts[0], parts[1], parts[2]);
    return true;
}

} // namespace

// The whole value must be a number from -100000 to 100000. An empty value, "12px" or a number too
// large for strtol gives the fallback.
int message_setting(const char *key, int fallback) {
    const char *value = TNSValue(kMessagesSection, key);
    if (!value) return fallback;
    char *end = nullptr;
    long number = std::strtol(value, &end, 10);
    if (end == value || *end != '\0' || number < -100000 || number > 100000) return fallback;
    return static_cast<int>(number);
}

// A key that is set but empty gives the empty text, not the fallback, which must not be null.
std::string message_setting(const char *key, const char *fallback) {
    const char *value = TNSValue(kMessagesSection, key);
    return value ? value : fallback;
}

void message_write_setting(const char *key, const std::string &value) {
    TNSetValue(kMessagesSection, key, value.c_str());
}

// Starts again from the defaults, so colours added while classifying leave the counted part of the
// table.
void message_load_colors() {
    std::memcpy(message_colors.colors, kDefaultColors, sizeof kDefaultColors);
    message_colors.count = kMessageDefaultColors;
    for (int i = 0; i < kMessageColorCapacity; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, kColorKey, i);
        const char *value = TNSValue(kMessagesSection, key);
        MessageColor color;
        if (value && parse_color(value, color)) {
            message_colors.colors[i] = color;
            // A missing or malformed key among the defaults keeps the default colour. Past them
            // the first such key ends the list, so keys after a gap are not read.
            if (i >= message_colors.count) message_colors.count = i + 1;
        } else if (i >= kMessageDefaultColors) {
            break;
        }
    }
}

// Changes an existing entry only; it cannot extend the table. The new value is also written to the
// settings in the form parse_color reads, with red taken from the lowest byte.
bool message_store_color(int index, MessageColor color) {
    if (index < 0 || index >= message_colors.count) return false;
    message_colors.colors[index] = color;
    char key[16], value[48];
    std::snprintf(key, sizeof key, kColorKey, index);
    std::snprintf(value, sizeof value, kColorValue, color & 0xFF, color >> 8 & 0xFF,
                  color >> 16 & 0xFF);
    message_write_setting(key, value);
    return true;
}

// The text must have its kind byte directly before it, and is edited in place. ESC followed by
// "255,0,0CHi" becomes "Hi" and, with the default colours, gets kind 5, the entry for red.
int message_classify(char *text) {
    unsigned char &kind = reinterpret_cast<unsigned char *>(text)[-1];
    size_t length = strnlen(text, kTNSSlotTextSize);
    char *escape = static_cast<char *>(std::memchr(text, kEscape, length));
    int classified = kTNSKindUnclassified;
    if (escape) {
        int numbers[3] = {0, 0, 0};
        int count = 0;
        char *p = escape + 1;
        for (; p < text + length && (*p == ',' || (*p >= '0' && *p <= '9')); ++p) {
            if (*p == ',') {
                count++;
            } else if (count < 3 && numbers[count] <= 255) {
                numbers[count] = numbers[count] * 10 + (*p - '0');
            }
        }
        bool coded = p < text + length && *p == kColorCode;
        // The character that ends the numbers is removed with them, whether or not it is the
        // colour code. The extra byte in the move carries the NUL.
        char *rest = p < text + length ? p + 1 : p;
        std::memmove(escape, rest, text + length - rest + 1);
        for (int &n : numbers)
            if (n > 255) n = 255;
        // With a full table an unknown colour gives the plain kind, which is not 0, so the
        // patterns are not tried.
        if (coded) classified = color_kind(message_rgb(numbers[0], numbers[1], numbers[2]));
    }
    // A code that names no colour leaves the text to its patterns.
    if (!classified) classified = kind_by_pattern(text);
    kind = static_cast<unsigned char>(classified);
    return classified;
}

MessageColor message_color_of(const char *text) {
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    // This kind carries its own colour in the three bytes before the kind byte, red first, and
    // does not use the table.
    if (bytes[-1] == kTNSKindColor) return message_rgb(bytes[-4], bytes[-3], bytes[-2]);
    return message_colors.colors[bytes[-1]];
}
