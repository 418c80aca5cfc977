// The windowed programs' log sink: messages into the shared ring under the program's name.
#include "kernel/log.h"

#include "tansyl/tansyl.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace {

// Joins two texts into one message, settles its colour or kind, and hands it to TNSMessage under
// the prefix kept in ProgramSource. App_Message runs the steps in order: join and cut, take out a
// colour sequence, and only then judge the wording.
constexpr size_t kMessageMax = 255;
constexpr size_t kSourceMax = 31;
constexpr char kEscape = 27;
std::string ProgramSource = "Velora: ";

} // namespace

void App_SetSource(const char *program) {
    // The cut comes after ": " is added, so a name of 30 characters keeps the colon but loses the
    // blank.
    ProgramSource = (std::string(program) + ": ").substr(0, kSourceMax);
}

std::string Message_Text(const char *text, const char *second) {
    std::string message = std::string(text ? text : "").substr(0, kMessageMax);
    if (second) message += std::string(second).substr(0, kMessageMax - message.size());
    return message;
}

bool Take_Message_Colour(std::string *message, int *kind) {
    size_t escape = message->find(kEscape);
    if (escape == std::string::npos) return false;
    size_t at = escape + 1;
    int numbers[3] = {0, 0, 0}, count = 0;
    while (at < message->size()) {
        if (isdigit(uint8_t((*message)[at]))) {
            int value = 0;
            // Capping at each digit keeps a long run of digits from overflowing int.
            while (at < message->size() && isdigit(uint8_t((*message)[at])))
                value = std::min(value * 10 + ((*message)[at++] - '0'), 255);
            if (count < 3) numbers[count] = value;
            ++count;
        } else if ((*message)[at] == ',') {
            ++at;
        } else {
            break;
        }
    }
    bool colour = at < message->size() && (*message)[at] == 'C';
    // The sequence goes with the character that ended it, even when that is no C.
    message->erase(escape, at < message->size() ? at + 1 - escape : std::string::npos);
    // Escape followed by "255,128,0C" packs to 0xFF8000FF, the last byte being a fixed 255.
    if (colour) *kind = int(uint32_t(numbers[0]) << 24 | numbers[1] << 16 | numbers[2] << 8 | 255);
    return colour;
}

int App_Message(const char *text, const char *second, int kind) {
    std::string message = Message_Text(text, second);
    int coloured = 0;
    if (Take_Message_Colour(&message, &coloured))
        return TNSMessage(ProgramSource.c_str(), message.c_str(), coloured);
    // Only a negative kind is guessed, and ERROR wins over WARNING.
    if (kind < 0) {
        kind =
            message.find("ERROR") != std::string::npos     ? kTNSKindError
            : message.find("WARNING") != std::string::npos ? kTNSKindWarning
            : message.find("Run") != std::string::npos || message.find("INFO") != std::string::npos
                ? kTNSKindRun
                : kTNSKindPlain;
    }
    return TNSMessage(ProgramSource.c_str(), message.c_str(), kind);
}
