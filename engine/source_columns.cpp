// Source columns of typeset characters, found by matching each glyph with the text of its
// source line: SyncTeX gives lines only.
#include "engine/tex_output_readers.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace ostrex {

namespace {

// What a glyph of a font's coding scheme stands for in a source: "" when it can't be told.
std::string GlyphText(const std::string &scheme, uint32_t code) {
    struct Ligature {
        uint32_t code;
        const char *text;
    };
    // Knuth's text fonts (OT1) and the Cork fonts (T1): ligatures and the codes that differ
    // from ASCII.
    static const Ligature kTexText[] = {{11, "ff"},   {12, "fi"}, {13, "fl"}, {14, "ffi"},
                                        {15, "ffl"},  {34, "''"}, {92, "``"}, {123, "--"},
                                        {124, "---"}, {60, "!`"}, {62, "?`"}};
    static const Ligature kCork[] = {{27, "ff"}, {28, "fi"}, {29, "fl"}, {30, "ffi"}, {31, "ffl"},
                                     {16, "``"}, {17, "''"}, {21, "--"}, {22, "---"}};
    bool cork = scheme.rfind("EXTENDED TEX FONT ENCODING", 0) == 0 ||
                scheme.find("CORK") != std::string::npos;
    bool texText = scheme.empty() || scheme.rfind("TEX TEXT", 0) == 0; // Latin Modern names none
    auto find = [&](const Ligature *begin, const Ligature *end) -> const char * {
        for (const Ligature *l = begin; l != end; ++l)
            if (l->code == code) return l->text;
        return nullptr;
    };
    if (texText)
        if (const char *text = find(std::begin(kTexText), std::end(kTexText))) return text;
    if (cork)
        if (const char *text = find(std::begin(kCork), std::end(kCork))) return text;
    bool alphanumeric = (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') ||
                        (code >= '0' && code <= '9');
    bool text = texText || cork || scheme.rfind("TEX TYPEWRITER TEXT", 0) == 0;
    if (alphanumeric || (text && code > ' ' && code < 127)) return std::string(1, char(code));
    return "";
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

std::string_view SourceColumns::lineOf(const std::string &text, int32_t line) {
    auto &starts = lineStarts_[&text];
    if (starts.empty()) {
        starts.push_back(0);
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
            starts.push_back(at + 1);
    }
    if (line <= 0 || size_t(line) > starts.size()) return {};
    size_t begin = starts[size_t(line) - 1], end = text.find('\n', begin);
    return std::string_view(text).substr(begin, end == std::string::npos ? end : end - begin);
}

int32_t SourceColumns::next(std::string_view source, const std::string &glyph, int32_t *cursor) {
    // Past TeX's syntax: blanks, braces, ties, math shifts and control words.
    for (size_t at = size_t(*cursor); at < source.size();) {
        char c = source[at];
        if (c == '%') break;
        if (c == '\\' && at + 1 < source.size() && !IsLetter(source[at + 1])) {
            if (source.substr(at + 1, glyph.size()) == glyph) {
                *cursor = int32_t(at + 1 + glyph.size());
                return int32_t(at);
            }
            at += 2;
        } else if (c == '\\') {
            for (++at; at < source.size() && IsLetter(source[at]);)
                ++at;
        } else if (strchr(" \t{}~$^_&#", c)) {
            ++at;
        } else {
            if (source.substr(at, glyph.size()) != glyph) break;
            *cursor = int32_t(at + glyph.size());
            return int32_t(at);
        }
    }
    return -1;
}

int32_t SourceColumns::nearest(std::string_view source, const std::string &glyph, int32_t *cursor) {
    // The places a glyph may stand at: not within a control word, before a comment.
    std::vector<bool> &places = places_[source.data()];
    if (places.empty()) {
        places.assign(source.size(), false);
        for (size_t at = 0; at < source.size() && source[at] != '%'; ++at) {
            if (source[at] == '\\') {
                while (at + 1 < source.size() && IsLetter(source[at + 1]))
                    ++at;
                continue;
            }
            places[at] = true;
        }
    }
    // The first byte alone rules out most places, without a comparison's call.
    auto holds = [&](size_t at) {
        return places[at] && source[at] == glyph[0] && source.compare(at, glyph.size(), glyph) == 0;
    };
    size_t from = size_t(std::clamp(*cursor, int32_t(0), int32_t(source.size())));
    int32_t best = -1;
    for (size_t at = from; at < source.size() && best < 0; ++at)
        if (holds(at)) best = int32_t(at);
    for (size_t at = from; at-- > 0 && best < 0;)
        if (holds(at)) best = int32_t(at);
    if (best >= 0) *cursor = best + int32_t(glyph.size());
    return best;
}

int32_t &SourceColumns::cursor(int32_t tag, int32_t line) {
    int32_t &at = cursors_[{tag, line}];
    if (spans_ && spanOf_.emplace(std::make_pair(tag, line), spans_->size()).second)
        spans_->push_back({tag, line, at, at});
    return at;
}

void SourceColumns::track(std::vector<ColumnSpan> *spans) {
    if (spans_)
        for (ColumnSpan &span : *spans_)
            span.after = cursors_[{span.tag, span.line}];
    spans_ = spans;
    spanOf_.clear();
}

bool SourceColumns::standsAt(const std::vector<ColumnSpan> &spans) {
    for (const ColumnSpan &span : spans) {
        auto at = cursors_.find({span.tag, span.line});
        if ((at == cursors_.end() ? 0 : at->second) != span.before) return false;
    }
    return true;
}

void SourceColumns::moveOver(const std::vector<ColumnSpan> &spans) {
    for (const ColumnSpan &span : spans)
        cursors_[{span.tag, span.line}] = span.after;
}

void SourceColumns::moveBack(const std::vector<ColumnSpan> &spans) {
    for (const ColumnSpan &span : spans)
        cursors_[{span.tag, span.line}] = span.before;
}

int32_t SourceColumns::column(int32_t tag, int32_t line, const std::string &scheme, uint32_t code) {
    int32_t &cursor = this->cursor(tag, line);
    const std::string *text = texts_ ? texts_(tag) : nullptr;
    std::string glyph = GlyphText(scheme, code);
    if (!text || glyph.empty()) return cursor;
    std::string_view source = lineOf(*text, line);
    int32_t found = next(source, glyph, &cursor);
    if (found >= 0) return found;
    // SyncTeX gives the first word of a line to the line before: it is matched in its own
    // line, so that the words after it are found, and keeps the column where this one ended.
    if (next(lineOf(*text, line + 1), glyph, &this->cursor(tag, line + 1)) >= 0) return cursor;
    // Else the text was typeset out of its order (a footnote, a subscript below its
    // superscript): the nearest place of the glyph, on from the cursor first.
    found = nearest(source, glyph, &cursor);
    return found >= 0 ? found : cursor;
}

} // namespace ostrex
