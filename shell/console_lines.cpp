// The console view's line store.
#include "shell/console_lines.h"

#include <algorithm>
#include <cstring>

namespace {

// The table of patterns, first match wins: "^Overfull" 4, "^Underfull" 4, "WARNING" 4,
// "Warning" 4, "^!" 5, "ERROR" 5, "Error" 5, else 1. Every pattern that may stand anywhere
// begins with W or E, so one pass over those letters finds them.
uint8_t ClassByPatterns(const ConsoleLine &line) {
    const char *text = line.text, *end = text + line.length;
    auto starts = [&](const char *word, size_t length) {
        return line.length >= length && !memcmp(text, word, length);
    };
    if (starts("Overfull", 8) || starts("Underfull", 9)) return kClassWarning;
    auto holds = [&](char first, const char *upper, const char *mixed, size_t length) {
        for (const char *p = text;
             (p = static_cast<const char *>(memchr(p, first, size_t(end - p)))); ++p)
            if (size_t(end - p) >= length &&
                (!memcmp(p, upper, length) || !memcmp(p, mixed, length)))
                return true;
        return false;
    };
    if (holds('W', "WARNING", "Warning", 7)) return kClassWarning;
    return text[0] == '!' || holds('E', "ERROR", "Error", 5) ? kClassError : kClassCommon;
}

constexpr char kEscape = 27;

} // namespace

void ConsoleLineStore::SetHistory(int n) {
    n = std::clamp(n, kHistoryMin, kHistoryMax);
    if (n == historySize) return;
    std::vector<ConsoleLine> resized(size_t(n) + 1);
    int kept = std::min(lineCount, n);
    // The open line and the newest closed lines; the new open line is the last entry.
    for (int i = 0; !ring.empty() && i < std::max(kept, 1); ++i)
        resized[size_t(n - i)] = Line(i);
    ring.swap(resized);
    head = size_t(n);
    if (lineCount > n) scrollDirty = true;
    lineCount = kept;
    historySize = n;
}

void ConsoleLineStore::CloseLine(char first) {
    ConsoleLine &open = Line(0);
    if (open.cls == kClassNone) open.cls = ClassifyLine(open);
    if (open.cls == kClassError) ++errorLines;
    if (trace) fprintf(trace, "%d\t%s\n", open.cls, open.text);
    head = (head + 1) % ring.size();
    ConsoleLine &next = ring[head];
    next.cls = currentClass;
    next.length = 0;
    next.text[0] = 0;
    if (lineCount < historySize) ++lineCount;
    if (first != '\n') {
        next.text[0] = first;
        next.text[1] = 0;
        next.length = 1;
    }
    ++newLines;
    scrollDirty = true;
    addedChars = first != '\n' ? 1 : 0;
}

void ConsoleLineStore::PutChar(char c) {
    ConsoleLine &open = Line(0);
    if (open.length + 1 >= kConsoleLineWidth || c == '\n') {
        CloseLine(c);
        return;
    }
    open.text[open.length++] = c;
    open.text[open.length] = 0;
    if (lineCount == 0) lineCount = 1;
    if (currentClass != kClassNone) open.cls = currentClass;
    ++addedChars;
}

void ConsoleLineStore::PutBlock(const char *data, size_t size) {
    const char *end = data + size;
    while (data < end) {
        ConsoleLine &open = Line(0);
        // A run of plain characters goes into the open line at once.
        size_t room = size_t(kConsoleLineWidth - 1 - open.length);
        size_t span = std::min(room, size_t(end - data));
        const char *stop = static_cast<const char *>(memchr(data, '\n', span));
        if (!stop) stop = data + span;
        if (const char *cr = static_cast<const char *>(memchr(data, '\r', size_t(stop - data))))
            stop = cr;
        if (stop > data) {
            memcpy(open.text + open.length, data, size_t(stop - data));
            open.length = uint8_t(open.length + (stop - data));
            open.text[open.length] = 0;
            addedChars += int(stop - data);
            if (lineCount == 0) lineCount = 1;
            data = stop;
            continue;
        }
        if (*data != '\r') PutChar(*data);
        ++data;
    }
}

void ConsoleLineStore::PutText(const char *text, uint8_t cls) {
    currentClass = cls;
    for (; *text; ++text)
        PutChar(*text);
    currentClass = kClassNone;
}

uint8_t ConsoleLineStore::ClassifyLine(ConsoleLine &line) {
    char *escape = static_cast<char *>(memchr(line.text, kEscape, line.length));
    if (!escape) {
        return ClassByPatterns(line);
    }
    unsigned numbers[3] = {0, 0, 0};
    int which = 0;
    char *p = escape + 1;
    for (; *p; ++p) {
        if (*p >= '0' && *p <= '9') {
            if (which < 3) numbers[which] = (numbers[which] * 10 + unsigned(*p - '0')) % 256;
        } else if (*p == ',') {
            ++which;
        } else {
            break;
        }
    }
    bool colour = *p == 'C';
    char *rest = *p ? p + 1 : p;
    memmove(escape, rest, strlen(rest) + 1);
    line.length = uint8_t(strlen(line.text));
    if (!colour) return kClassCommon;
    uint32_t rgb = numbers[0] << 16 | numbers[1] << 8 | numbers[2];
    for (int i = 0; i < palette->count; ++i)
        if (palette->colours[i] == rgb) return uint8_t(i);
    if (palette->count >= kConsolePaletteSize) return kClassCommon;
    palette->colours[palette->count] = rgb;
    return uint8_t(palette->count++);
}

std::vector<std::string> ConsoleLineStore::Texts() {
    std::vector<std::string> texts;
    for (int i = lineCount - 1; i >= 0; --i)
        texts.emplace_back(Line(i).text, Line(i).length);
    return texts;
}
