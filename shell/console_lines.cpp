// The console view's line store.
#include "shell/console_lines.h"

#include <algorithm>
#include <cstring>
#include <emmintrin.h>

namespace {

constexpr char kEscape = 27;

// Where the line holds an escape, a W or an E: the letters that every pattern which may stand
// anywhere begins with. The line is scanned 16 bytes at a time, so a line is a few steps.
struct Marks {
    int escape = -1; // the first one
    bool warning = false, error = false;
};

Marks FindMarks(const ConsoleLine &line) {
    static_assert(sizeof line.text == 80, "the text is scanned in five steps");
    const char *text = line.text, *end = text + line.length;
    // Bit i of the pair is set where text[i] is one of the three, for i < line.length.
    const __m128i w = _mm_set1_epi8('W'), e = _mm_set1_epi8('E'), esc = _mm_set1_epi8(kEscape);
    auto step = [&](int at) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at));
        __m128i hits =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, w), _mm_cmpeq_epi8(bytes, e)),
                         _mm_cmpeq_epi8(bytes, esc));
        return uint64_t(unsigned(_mm_movemask_epi8(hits)));
    };
    uint64_t bits[2] = {step(0) | step(16) << 16 | step(32) << 32 | step(48) << 48, step(64)};
    if (line.length < 64) {
        bits[0] &= (uint64_t(1) << line.length) - 1;
        bits[1] = 0;
    } else {
        bits[1] &= (uint64_t(1) << (line.length - 64)) - 1;
    }
    auto holds = [&](const char *p, const char *upper, const char *mixed, size_t length) {
        return size_t(end - p) >= length &&
               (!memcmp(p, upper, length) || !memcmp(p, mixed, length));
    };
    Marks marks;
    for (int half = 0; half < 2; ++half)
        for (uint64_t mask = bits[half]; mask; mask &= mask - 1) {
            const char *p = text + 64 * half + __builtin_ctzll(mask);
            if (*p == kEscape) {
                if (marks.escape < 0) marks.escape = int(p - text);
            } else if (*p == 'W') {
                marks.warning = marks.warning || holds(p, "WARNING", "Warning", 7);
            } else {
                marks.error = marks.error || holds(p, "ERROR", "Error", 5);
            }
        }
    return marks;
}

// The table of patterns, first match wins: "^Overfull" 4, "^Underfull" 4, "WARNING" 4,
// "Warning" 4, "^!" 5, "ERROR" 5, "Error" 5, else 1.
uint8_t ClassByPatterns(const ConsoleLine &line, const Marks &marks) {
    auto starts = [&](const char *word, size_t length) {
        return line.length >= length && !memcmp(line.text, word, length);
    };
    if (starts("Overfull", 8) || starts("Underfull", 9) || marks.warning) return kClassWarning;
    return line.text[0] == '!' || marks.error ? kClassError : kClassCommon;
}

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
    ConsoleLine &open = ring[head];
    if (open.cls == kClassNone) open.cls = ClassifyLine(open);
    if (open.cls == kClassError) ++errorLines;
    if (trace) fprintf(trace, "%d\t%s\n", open.cls, open.text);
    if (++head == ring.size()) head = 0;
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
    ConsoleLine &open = ring[head];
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
    // Carriage returns are rare: the next one is looked for once, not in every line.
    auto nextReturn = [&](const char *from) {
        const void *at = memchr(from, '\r', size_t(end - from));
        return at ? static_cast<const char *>(at) : end;
    };
    const char *cr = nextReturn(data);
    while (data < end) {
        if (data == cr) {
            cr = nextReturn(++data);
            continue;
        }
        // A run of plain characters goes into the open line at once.
        ConsoleLine &open = ring[head];
        const char *limit = std::min(cr, data + (kConsoleLineWidth - 1 - open.length));
        const void *feed = memchr(data, '\n', size_t(limit - data));
        const char *stop = feed ? static_cast<const char *>(feed) : limit;
        if (stop > data) {
            memcpy(open.text + open.length, data, size_t(stop - data));
            open.length = uint8_t(open.length + (stop - data));
            open.text[open.length] = 0;
            addedChars += int(stop - data);
            if (lineCount == 0) lineCount = 1;
            data = stop;
        }
        // A line feed, or a character the full line has no room for, closes it.
        if (stop < limit || (limit != cr && limit != end)) PutChar(*data++);
    }
}

void ConsoleLineStore::PutText(const char *text, uint8_t cls) {
    currentClass = cls;
    for (; *text; ++text)
        PutChar(*text);
    currentClass = kClassNone;
}

uint8_t ConsoleLineStore::ClassifyLine(ConsoleLine &line) {
    Marks marks = FindMarks(line);
    if (marks.escape < 0) return ClassByPatterns(line, marks);
    char *escape = line.text + marks.escape;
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
