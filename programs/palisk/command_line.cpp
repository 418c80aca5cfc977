// Joining arguments with the C run-time's quoting: a word with a blank, a tab or a quote, or an
// empty one, is quoted; backslashes before a quote and at the end are doubled, a quote is
// escaped.
#include "programs/palisk/command_line.h"

std::string JoinArguments(const std::vector<std::string> &arguments) {
    std::string line;
    for (const std::string &word : arguments) {
        if (!line.empty()) line += ' ';
        if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) {
            line += word;
            continue;
        }
        line += '"';
        size_t backslashes = 0;
        for (char c : word) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
            backslashes = 0;
            line += c;
        }
        line.append(2 * backslashes, '\\');
        line += '"';
    }
    return line;
}
