// TeX's terminal text, passed on as it comes, and the errors in it: a line "FILE:LINE: text"
// is an error, and the "l.LINE" line of its context gives the column. An emergency stop or an
// exceeded capacity is fatal: TeX ends the run there.
#include "engine/tex_output_readers.h"

namespace ostrex {

namespace {

constexpr int kContextLines = 24; // lines after an error within which its context must come

// "FILE:LINE: " at the start of a line.
bool ErrorLine(const std::string &line, ConsoleError *error) {
    size_t colon = 0;
    while ((colon = line.find(':', colon + 1)) != std::string::npos) {
        size_t at = colon + 1, digits = at;
        int64_t number = 0;
        while (at < line.size() && line[at] >= '0' && line[at] <= '9' && at - digits < 9)
            number = number * 10 + (line[at++] - '0');
        if (at == digits || at + 1 >= line.size() || line[at] != ':' || line[at + 1] != ' ')
            continue;
        error->file = line.substr(0, colon);
        error->line = int32_t(number);
        error->column = -1;
        return !error->file.empty() && error->file.find(' ') == std::string::npos;
    }
    return false;
}

// "l.LINE text": the text read of the line; its length is the column reached.
bool ContextLine(const std::string &line, int32_t *column) {
    if (line.compare(0, 2, "l.") != 0) return false;
    size_t at = 2, digits = at;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9')
        ++at;
    if (at == digits || at >= line.size() || line[at] != ' ') return false;
    std::string text = line.substr(at + 1);
    *column = text.compare(0, 3, "...") == 0 ? -1 : int32_t(text.size());
    return true;
}

// The text of an error line after "FILE:LINE: " or "! ", and whether TeX gives up with it.
bool FatalText(const std::string &text) {
    return text.compare(0, 15, "Emergency stop.") == 0 ||
           text.compare(0, 21, "TeX capacity exceeded") == 0;
}

} // namespace

void ConsoleReader::feed(const char *data, size_t size) {
    partial_.append(data, size);
    size_t start = 0;
    for (;;) {
        size_t end = partial_.find('\n', start);
        if (end == std::string::npos) break;
        completeLine(partial_.substr(start, end - start));
        start = end + 1;
    }
    partial_.erase(0, start);
    // A line still being written shows at once, unless it may start an error.
    if (!holding_ && !partial_.empty() && partial_.find(':') == std::string::npos) {
        text_(partial_);
        partial_.clear();
        shownPart_ = true;
    }
}

void ConsoleReader::completeLine(const std::string &line) {
    bool continued = shownPart_;
    shownPart_ = false;
    ConsoleError error;
    bool found = false;
    if (!continued && line.compare(0, 2, "! ") == 0 && FatalText(line.substr(2))) {
        error = {"", 0, -1};
        found = fatal_ = true;
    } else if (!continued && ErrorLine(line, &error)) {
        found = true;
        if (FatalText(line.substr(line.find(": ", error.file.size()) + 2))) fatal_ = true;
    }
    if (found) {
        if (holding_) release(-1);
        holding_ = true;
        held_ = error;
        heldError_ = line + "\n";
        heldRest_.clear();
        heldLines_ = 0;
        return;
    }
    if (!holding_) {
        text_(line + "\n");
        return;
    }
    heldRest_ += line + "\n";
    int32_t column;
    if (ContextLine(line, &column))
        release(column);
    else if (++heldLines_ >= kContextLines)
        release(-1);
}

void ConsoleReader::release(int32_t column) {
    holding_ = false;
    held_.column = column;
    text_(heldError_);
    error_(held_);
    if (!heldRest_.empty()) text_(heldRest_);
    heldError_.clear();
    heldRest_.clear();
}

void ConsoleReader::finish() {
    if (!partial_.empty()) {
        std::string rest = partial_;
        partial_.clear();
        completeLine(rest);
    }
    if (holding_) release(-1);
}

} // namespace ostrex
