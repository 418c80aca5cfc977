// The message window's colour table, the classifying of unclassified
// messages and the window's settings in section [Messages] of the profile.
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char *kMessagesSection = "Messages";
inline constexpr int kMessageColorCapacity = 256;
inline constexpr int kMessageDefaultColors = 6;

// A colour value: red in the low byte, then green, then blue.
using MessageColor = uint32_t;
constexpr MessageColor message_rgb(unsigned red, unsigned green, unsigned blue) {
    return (red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16;
}

struct MessageColorTable {
    MessageColor colors[kMessageColorCapacity];
    int count;
};

// The table of this process.
extern MessageColorTable message_colors;

// Defaults, then the "Clr%d" settings.
void message_load_colors();
// Stores entry index (below the count) and writes its setting.
bool message_store_color(int index, MessageColor color);

// Classifies a ring text of kind 0: writes the kind into the slot, removes a
// colour code from the text, and returns the kind.
int message_classify(char *text);
// The colour a ring text is drawn in, by its kind byte.
MessageColor message_color_of(const char *text);

// An integer setting of [Messages], or fallback when it is missing or not a number.
int message_setting(const char *key, int fallback);
std::string message_setting(const char *key, const char *fallback);
void message_write_setting(const char *key, const std::string &value);
