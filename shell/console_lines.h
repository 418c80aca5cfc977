// The console view's store of coloured lines: a ring of the newest lines, each of at most 79
// characters and a class byte that indexes the view's palette, classified by a table of
// patterns or by a colour escape. It keeps no lock: the view guards it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline constexpr int kConsoleLineWidth = 80; // a line holds lineWidth - 1 characters
inline constexpr int kHistoryMin = 100, kHistoryMax = 10000, kHistoryDefault = 1000;
inline constexpr int kConsolePaletteSize = 256;

enum ConsoleLineClass : uint8_t {
    kClassNone = 0,    // not classified yet; the background colour
    kClassCommon = 1,  // common messages
    kClassCommand = 2, // command highlighting
    kClassEnd = 3,     // end-of-process highlighting
    kClassWarning = 4,
    kClassError = 5,
};

struct ConsoleLine {
    uint8_t cls = kClassNone;
    uint8_t length = 0;
    char text[kConsoleLineWidth] = {}; // NUL-terminated
};

// Colours as r << 16 | g << 8 | b.
struct ConsolePalette {
    uint32_t colours[kConsolePaletteSize] = {};
    int count = 0;
};

class ConsoleLineStore {
  public:
    explicit ConsoleLineStore(ConsolePalette *palette) : palette(palette) {
        SetHistory(kHistoryMin);
    }

    // Held to kHistoryMin..kHistoryMax; keeps the newest lines.
    void SetHistory(int n);
    int History() const { return historySize; }
    int LineCount() const { return lineCount; }
    // Line 0 is the open line, 1 the line closed last; index < History() + 1.
    ConsoleLine &Line(int index) {
        size_t back = size_t(index);
        return ring[head >= back ? head - back : head + ring.size() - back];
    }

    // A character as the console takes it: a line feed (or a full line) closes the open line.
    void PutChar(char c);
    // The reader's block of output: carriage returns are dropped.
    void PutBlock(const char *data, size_t size);
    // Text whose characters (and the lines they close and open) take the class.
    void PutText(const char *text, uint8_t cls);

    // The class of a line by its colour escape or the table of patterns (an escape is removed
    // from the text); an escape colour not in the palette is appended while there is room.
    uint8_t ClassifyLine(ConsoleLine &line);

    // Every line in use from the oldest to the open line.
    std::vector<std::string> Texts();

    // Closed lines and characters of the open line since the last repaint; set, read and
    // cleared by the view.
    int newLines = 0, addedChars = 0, errorLines = 0;
    bool scrollDirty = false;
    // Each closed line is appended as class, tab, text when set.
    std::FILE *trace = nullptr;

  private:
    void CloseLine(char first);

    ConsolePalette *palette;
    std::vector<ConsoleLine> ring; // historySize + 1 entries; the one after the oldest is spare
    size_t head = 0;               // the open line
    int historySize = -1;
    int lineCount = 0;
    uint8_t currentClass = kClassNone;
};
