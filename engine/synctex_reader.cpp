// The SyncTeX file as TeX writes it: its inputs and, per sheet, the records of boxes, glue,
// kerns, math and current points with their source lines and positions.
#include "engine/tex_output_readers.h"

#include <algorithm>
#include <cstdlib>

namespace ostrex {

namespace {

// Reads a signed decimal number at text[at]; false when there is none.
bool Number(const std::string &text, size_t &at, int32_t *value) {
    size_t start = at;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    size_t digits = at;
    int64_t number = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        if (number < INT32_MAX) number = number * 10 + (text[at] - '0');
        ++at;
    }
    if (at == digits) {
        at = start;
        return false;
    }
    if (number > INT32_MAX) number = INT32_MAX;
    *value = int32_t(text[start] == '-' ? -number : number);
    return true;
}

bool Expect(const std::string &text, size_t &at, char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}

// "tag,line[,column]:h,v" and, for boxes ":W,H,D", for kerns ":W".
bool ReadRecord(const std::string &text, SyncRecord *record) {
    size_t at = 1;
    int32_t column = 0;
    if (!Number(text, at, &record->tag) || !Expect(text, at, ',') ||
        !Number(text, at, &record->line))
        return false;
    if (Expect(text, at, ',') && !Number(text, at, &column)) return false;
    if (!Expect(text, at, ':') || !Number(text, at, &record->h) || !Expect(text, at, ',') ||
        !Number(text, at, &record->v))
        return false;
    record->width = record->height = record->depth = 0;
    switch (record->kind) {
    case '[':
    case '(':
    case 'v':
    case 'h':
        return Expect(text, at, ':') && Number(text, at, &record->width) && Expect(text, at, ',') &&
               Number(text, at, &record->height) && Expect(text, at, ',') &&
               Number(text, at, &record->depth);
    case 'k':
        return Expect(text, at, ':') && Number(text, at, &record->width);
    default:
        return true;
    }
}

} // namespace

void SyncTeXReader::feed(const char *data, size_t size) {
    partial_.append(data, size);
    size_t start = 0;
    for (;;) {
        size_t end = partial_.find('\n', start);
        if (end == std::string::npos) break;
        line(partial_.substr(start, end - start));
        start = end + 1;
    }
    partial_.erase(0, start);
}

void SyncTeXReader::line(const std::string &text) {
    if (text.compare(0, 6, "Input:") == 0) {
        size_t at = 6;
        int32_t tag = 0;
        if (Number(text, at, &tag) && Expect(text, at, ':')) inputs_[tag] = text.substr(at);
        return;
    }
    if (!content_) {
        content_ = text == "Content:";
        return;
    }
    if (text.empty()) return;
    switch (text[0]) {
    case '{':
        inSheet_ = true;
        sheet_.records.clear();
        return;
    case '}':
        if (inSheet_) sheets_.push_back(std::move(sheet_));
        sheet_ = SyncSheet{};
        inSheet_ = false;
        return;
    case '[':
    case '(':
    case 'v':
    case 'h':
    case 'k':
    case 'g':
    case '$':
    case 'x': {
        if (!inSheet_) return;
        SyncRecord record{};
        record.kind = text[0];
        if (ReadRecord(text, &record)) sheet_.records.push_back(record);
        return;
    }
    default:
        return;
    }
}

SheetIndex::SheetIndex(const SyncSheet &sheet) {
    for (const SyncRecord &r : sheet.records) {
        if (r.line <= 0) continue;
        if (r.kind == 'x' || r.kind == 'g' || r.kind == 'k' || r.kind == '$')
            points_[r.v].push_back(&r);
        else if (r.kind == '(')
            boxes_.push_back(&r);
    }
    for (auto &[v, records] : points_)
        std::stable_sort(records.begin(), records.end(),
                         [](const SyncRecord *a, const SyncRecord *b) { return a->h < b->h; });
}

bool SheetIndex::sourceOf(int32_t h, int32_t v, int32_t *tag, int32_t *line) const {
    const SyncRecord *found = nullptr;
    auto row = points_.find(v);
    if (row != points_.end()) {
        const auto &records = row->second;
        auto after = std::upper_bound(records.begin(), records.end(), h,
                                      [](int32_t x, const SyncRecord *r) { return x < r->h; });
        found = after != records.end() ? *after : records.back();
    } else {
        for (const SyncRecord *r : boxes_) // later boxes lie inside earlier ones
            if (r->h <= h && h <= int64_t(r->h) + r->width && int64_t(r->v) - r->height <= v &&
                v <= int64_t(r->v) + r->depth)
                found = r;
    }
    if (!found) return false;
    *tag = found->tag;
    *line = found->line;
    return true;
}

} // namespace ostrex
