// Source specials, which tie page positions to source lines: their three forms ("src:", "om:"
// and the compact ":"/";" form) and the source search that finds the page position nearest to
// a file, line and column.
#include "dvi/document/dvi_internal.h"
#include "kernel/kernel.h"

#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Reads source specials into file, line and column, and measures how far each position lies from a
// wanted one. During a search SourceSpecial passes each special to MatchSource, which picks the
// parser for its form; NoteFile then records whether the sought file is in force, and NotePosition
// keeps the best position on either side. A special may leave out parts that an earlier one gave,
// so the shared source position carries over and must be reset before a scan. Separately,
// Get_Special_Source reads a single special and reduces it to its file name.
constexpr int32_t kLineUnit = 65536;
// These are 32000 lines of 65536 units each way. Only distances strictly inside them are accepted,
// which also makes the later casts to int32_t lossless.
constexpr int32_t kNoDistanceBefore = -2097152000, kNoDistanceAfter = 2097152000;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Reads the digits at text (at most 9, the rest skipped); false when there are none.
bool ReadNumber(const char *&text, int32_t *number) {
    // Nine digits give at most 999999999, which fits int32_t. Without digits neither the pointer
    // nor the number changes, so callers keep their earlier value.
    if (!IsDigit(*text)) return false;
    int32_t value = 0;
    for (int n = 0; IsDigit(*text); ++text, ++n)
        if (n < 9) value = value * 10 + (*text - '0');
    *number = value;
    return true;
}

// The search's matcher state.
constexpr bool &Searching = Dvi.source.searching;
// Offset of the special that named the sought file, or 0 while another file or none is in force.
constexpr int32_t &FileSpecial = Dvi.source.fileSpecial;

void NoteFile(int32_t offset, const std::string &file) {
    FileSpecial = strcasecmp(file.c_str(), Dvi.source.info.file) == 0 ? offset : 0;
}

void NotePosition(int32_t page, int32_t line, int32_t column, int32_t v) {
    int64_t wanted = int64_t(Dvi.source.info.line) * kLineUnit + Dvi.source.info.column;
    int64_t distance = int64_t(line) * kLineUnit + column - wanted;
    if (distance <= 0 && distance > Dvi.source.info.bestBefore) {
        Dvi.source.info.bestBefore = int32_t(distance);
        Dvi.source.info.offset = FileSpecial;
        Dvi.source.info.page = page;
        Dvi.source.info.examinedBefore = Dvi.source.info.examined;
        Dvi.source.info.lineBefore = v / kLineUnit;
    }
    if (distance >= 0 && distance < Dvi.source.info.bestAfter) {
        Dvi.source.info.bestAfter = int32_t(distance);
        Dvi.source.info.offset = FileSpecial;
        Dvi.source.info.page = page;
        Dvi.source.info.examinedAfter = Dvi.source.info.examined;
    }
}

// The position comes in two steps: "lines=" stores line and file without judging them, and a
// following "col=" adds the column and calls NotePosition. A malformed "lines=" leaves the earlier
// line and file in force.
void MatchOmSpecial(int32_t page, int32_t offset, const char *text, int32_t v) {
    const char *equals = strchr(text, '=');
    if (!equals) return;
    std::string key(text, size_t(equals - text));
    const char *value = equals + 1;
    if (strcasecmp(key.c_str(), "lines") == 0) {
        SourceLines lines = DVI_Parse_Source_Lines(value);
        if (!lines.wellFormed) {
            LogMessage("Warning: wrong special format: ", lines.field.c_str());
            return;
        }
        Dvi.kept.pageView.sourcePosition->line = lines.line;
        Dvi.kept.pageView.sourcePosition->naming = offset;
        NoteFile(offset, lines.file);
    } else if (strcasecmp(key.c_str(), "col") == 0) {
        int32_t column = 0;
        if (!ReadNumber(value, &column)) return;
        Dvi.kept.pageView.sourcePosition->governing = offset;
        Dvi.kept.pageView.sourcePosition->column = column;
        if (FileSpecial) NotePosition(page, Dvi.kept.pageView.sourcePosition->line, column, v);
    }
}

} // namespace

bool DVI_Parse_Src_Special(const char *text, std::string *file, int32_t *line) {
    file->clear();
    *line = 0;
    while (IsBlank(*text))
        ++text;
    if (IsDigit(*text)) { // TeX's "LINE FILE" or "LINEFILE"
        ReadNumber(text, line);
        while (IsBlank(*text))
            ++text;
        *file = text;
        return !file->empty();
    }
    const char *blank = strrchr(text, ' '); // "FILE LINE", the file name may hold blanks
    if (!blank) return false;
    const char *name_end = blank;
    while (name_end > text && IsBlank(name_end[-1]))
        --name_end;
    *file = std::string(text, size_t(name_end - text));
    ++blank;
    return !file->empty() && ReadNumber(blank, line);
}

SourceLines DVI_Parse_Source_Lines(const char *value) {
    SourceLines lines;
    std::string text = value;
    size_t end = text.rfind(';');
    if (end == std::string::npos) {
        lines.field = text;
        return lines;
    }
    // The field lies between the last two semicolons, or starts at 0 if there is just one. If that
    // one is the first character, the search finds it again, and start >= end catches this and
    // leaves the field empty.
    size_t start = text.rfind(';', end == 0 ? 0 : end - 1);
    start = start == std::string::npos || start >= end ? 0 : start + 1;
    lines.field = text.substr(start, end - start);
    size_t comma = lines.field.rfind(',');
    if (comma == std::string::npos) return lines;
    lines.hasComma = true;
    std::string name = lines.field.substr(0, comma);
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
    lines.file = name;
    const char *digits = lines.field.c_str() + comma + 1;
    // The digits must reach the end of the field, so "a.tex,12x" is not well formed.
    lines.wellFormed = ReadNumber(digits, &lines.line) && *digits == 0 && !name.empty();
    return lines;
}

int DVI_Parse_Compact_Source(const char *text, int32_t offset, std::string *file) {
    SourcePosition &p = *Dvi.kept.pageView.sourcePosition;
    p.mode = 4;
    p.governing = offset;
    p.math = *text == ';';
    const char *at = text + 1;
    int32_t number = 0;
    p.column = ReadNumber(at, &number) ? number + 1 : 1;
    p.step = 1;
    if (*at == '+' && (++at, ReadNumber(at, &number))) p.step = number;
    if (*at != ':') return 0;
    ++at;
    // Without digits the line of the earlier special stays in force.
    if (ReadNumber(at, &number)) p.line = number;
    if (*at != ':') return 0;
    *file = at + 1;
    return file->empty() ? 1 : 2;
}

void DVI_Reset_Source_Position() {
    *Dvi.kept.pageView.sourcePosition = SourcePosition{};
    Dvi.kept.pageView.sourcePosition->step = 1;
}

namespace {

void MatchSource(int32_t page, int32_t offset, const char *text, int32_t v) {
    bool compact = *text == ':' || *text == ';';
    // After an exact hit the rest of the page is still scanned, so its remaining specials have to
    // be ignored here.
    if (!Searching || Dvi.source.info.bestBefore == 0 || Dvi.source.info.bestAfter == 0 ||
        (!compact && strncasecmp(text, "om:", 3) != 0 && strncasecmp(text, "src:", 4) != 0))
        return;
    ++Dvi.source.info.examined;
    // A final page of -2 means that no source special was met, -1 that some were but no position
    // was accepted.
    if (Dvi.source.info.page == -2) Dvi.source.info.page = -1;
    SourcePosition &p = *Dvi.kept.pageView.sourcePosition;
    if (compact) {
        std::string file;
        switch (DVI_Parse_Compact_Source(text, offset, &file)) {
        case 2:
            p.naming = offset;
            NoteFile(offset, file);
            break;
        case 1:
            p.naming = 0;
            FileSpecial = 0;
            break;
        default:
            break;
        }
        if (FileSpecial) NotePosition(page, p.line, p.column, v);
    } else if (strncasecmp(text, "om:", 3) == 0) {
        // The mode ranks the forms: after a compact special has set 4, "om:" and "src:" are passed
        // over until the position is reset, and after "om:" has set 3, "src:" is.
        if (p.mode > 3) return;
        p.mode = 3;
        MatchOmSpecial(page, offset, text + 3, v);
    } else {
        if (p.mode > 1) return;
        p.mode = 1;
        std::string file;
        int32_t line = 0;
        if (!DVI_Parse_Src_Special(text + 4, &file, &line)) {
            LogMessage("WARNING: Strange source info special: ", text + 4);
            return;
        }
        p.governing = p.naming = offset;
        p.line = line;
        p.column = 0;
        NoteFile(offset, file);
        if (FileSpecial) NotePosition(page, line, 0, v);
    }
}

// The source search's special, with the document as the context.
void SourceSpecial(void *context, int32_t offset, const char *text, int32_t, int32_t, int32_t v) {
    MatchSource(static_cast<DviDocument *>(context)->currentPage, offset, text, v);
}

} // namespace

// The result points to the shared Dvi.source.info, which the next search overwrites. It is not
// null when nothing matched, so callers have to test for a negative page; null means a missing
// argument or a file that could not be opened.
const SrcInfoResult *DVI_Find_SrcInfo(DviDocument *document, const char *file, int32_t line,
                                      int32_t column) {
    if (!document || !file) return nullptr;
    char text[kDviSourceFileMax + 96];
    snprintf(text, sizeof text, "%s for srcinfo %s(line=%d,col=%d)", document->path, file,
             int(line), int(column));
    LogMessage("Scanning DVI file: ", text);
    Dvi.source.info = SrcInfoResult{};
    snprintf(Dvi.source.info.file, sizeof Dvi.source.info.file, "%s", file);
    Dvi.source.info.line = line;
    Dvi.source.info.column = column;
    Dvi.source.info.bestBefore = kNoDistanceBefore;
    Dvi.source.info.bestAfter = kNoDistanceAfter;
    Dvi.source.info.page = -2;
    DVI_Reset_Source_Position();
    FileSpecial = 0;
    Searching = true;
    DviActions actions{};
    actions.context = document;
    actions.special = SourceSpecial;
    bool opened = DVI_Run_Search(document, [&] {
        for (int32_t page = 0; page < document->totalPages && Dvi.source.info.bestBefore != 0 &&
                               Dvi.source.info.bestAfter != 0;
             ++page)
            DVI_Scan_Page(document, page, &actions);
    });
    Searching = false;
    return opened ? &Dvi.source.info : nullptr;
}

// Replaces the special in text by the file name it holds. An "om:" special with another key than
// "lines" returns 1 with text unchanged, and an unsupported special empties it.
int Parse_Source_Special(char *text) {
    const char *at = text;
    while (*at == ' ')
        ++at;
    std::string file;
    if (*at == ':' || *at == ';') {
        const char *second = strchr(at + 1, ':');
        const char *third = second ? strchr(second + 1, ':') : nullptr;
        if (!third) {
            LogMessage("Warning: wrong special format: ", text);
            return 0;
        }
        file = third + 1;
    } else if (strncasecmp(at, "om:", 3) == 0) {
        const char *equals = strchr(at + 3, '=');
        if (!equals || strncasecmp(at + 3, "lines", 5) != 0) return 1;
        SourceLines lines = DVI_Parse_Source_Lines(equals + 1);
        if (!lines.wellFormed) {
            LogMessage("Warning: wrong special format: ", text);
            return 0;
        }
        file = lines.file;
        LogMessage("Source File: ", file.c_str());
    } else if (strncasecmp(at, "src:", 4) == 0) {
        // TeX Live writes "src:LINE FILE"; "src:FILE LINE" and a file alone are read too.
        int32_t line = 0;
        if (!DVI_Parse_Src_Special(at + 4, &file, &line)) {
            // A failed parse can leave part of the name in file, as "my file.tex" leaves "my", so
            // the whole rest is taken again.
            const char *name = at + 4;
            while (*name == ' ')
                ++name;
            file = name;
        }
    } else {
        LogMessage("WARNING: Unsupported special: ", text);
        *text = 0;
        return 0;
    }
    // The name is a piece of the special itself, so it fits in the caller's buffer with its
    // terminator.
    memmove(text, file.c_str(), file.size() + 1);
    return file.empty() ? 0 : 1;
}

int Get_Special_Source(int32_t offset, char *buffer, int32_t size) {
    if (size <= 0) return 0;
    // Emptied first, so the failure returns below leave an empty string.
    buffer[0] = 0;
    if (offset == 0 || !Dvi.kept.current) return 0;
    char text[kDviSourceFileMax * 2];
    if (!DVI_Read_Special(Dvi.kept.current, offset, text, sizeof text)) {
        LogMessage("SRC_File=", " [special isn't accesible]");
        return 0;
    }
    if (!Parse_Source_Special(text)) return 0;
    snprintf(buffer, size_t(size), "%s", text);
    return 1;
}
