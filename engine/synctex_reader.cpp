// The SyncTeX file as TeX writes it: its inputs and, per sheet, the tree of boxes with the
// kerns, glue, rules, math nodes and boundaries they hold; and the search from a page
// position to its source line that `synctex edit` makes over that tree.
#include "engine/tex_output_readers.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace ostrex {

namespace {

// The search further down recurses one level for each nested box, so this limit also bounds its
// stack depth on sheets read here.
constexpr size_t kMaxNesting = 256; // boxes deeper than this are left out
constexpr int64_t kFar = INT64_MAX; // no distance

// Reads a signed decimal number at text[at]; false when there is none.
bool Number(std::string_view text, size_t &at, int32_t *value) {
    // On failure the position goes back to where it was and *value stays untouched, so a lone "-"
    // is not consumed.
    size_t start = at;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    size_t digits = at;
    int64_t number = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        // Digits stop adding up once the number reaches INT32_MAX, though they are still consumed.
        // The int64_t therefore can't overflow however long the digits run, and the result
        // saturates: "-99999999999" gives -2147483647.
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

// Consumes c only when it is the next character, so a caller can also use it to test for an
// optional part.
bool Expect(std::string_view text, size_t &at, char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}

// These two kinds stay open until a closing line and can hold records. 'v' and 'h' are complete in
// one line and hold nothing.
bool IsBox(char kind) {
    return kind == '[' || kind == '(';
}

bool IsAnyBox(char kind) {
    return IsBox(kind) || kind == 'v' || kind == 'h';
}

// "tag,line[,column]:h,v" and, for boxes and rules ":W,H,D", for kerns ":W".
bool ReadRecord(std::string_view text, SyncRecord *record) {
    // Starts past the kind character, which the caller has already stored in record->kind.
    size_t at = 1;
    int32_t column = 0;
    if (!Number(text, at, &record->tag) || !Expect(text, at, ',') ||
        !Number(text, at, &record->line))
        return false;
    // The column is optional: without the comma the reading goes on at ':'. With it a number must
    // follow, and its value is dropped.
    if (Expect(text, at, ',') && !Number(text, at, &column)) return false;
    if (!Expect(text, at, ':') || !Number(text, at, &record->h) || !Expect(text, at, ',') ||
        !Number(text, at, &record->v))
        return false;
    // What follows the last field read is ignored. Kinds without dimensions keep the zeros the
    // caller put in the record.
    switch (record->kind) {
    case '[':
    case '(':
    case 'v':
    case 'h':
    case 'r':
        return Expect(text, at, ':') && Number(text, at, &record->width) && Expect(text, at, ',') &&
               Number(text, at, &record->height) && Expect(text, at, ',') &&
               Number(text, at, &record->depth);
    case 'k':
        return Expect(text, at, ':') && Number(text, at, &record->width);
    default:
        return true;
    }
}

// Grows an hbox's seen extent over a point. A box of negative width stays negative, its
// left edge at h plus the width.
void Contain(SyncRecord &box, int64_t h, int64_t v) {
    auto clamp = [](int64_t x) { return int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)); };
    // With seenH 100 and seenWidth -30 the edges come out as 100 and 70 and are swapped. Adding h
    // = 50 makes them 50 and 100, stored again as seenH 100 and seenWidth -50.
    int64_t left = box.seenH, right = int64_t(box.seenH) + box.seenWidth;
    bool negative = box.seenWidth < 0;
    if (negative) std::swap(left, right);
    left = std::min(left, h);
    right = std::max(right, h);
    box.seenH = clamp(negative ? right : left);
    box.seenWidth = clamp(negative ? left - right : right - left);
    // v grows down the page, so height reaches to smaller values: seenV 1000 with height 200
    // covers up to 800, and a point at 700 raises the height to 300. seenV itself stays put.
    if (v < int64_t(box.seenV) - box.seenHeight)
        box.seenHeight = clamp(box.seenV - v);
    else if (v > int64_t(box.seenV) + box.seenDepth)
        box.seenDepth = clamp(v - box.seenV);
}

void SetSource(SyncRecord &record, const SyncRecord &from) {
    record.tag = from.tag;
    record.line = from.line;
}

} // namespace

// Calls line() once for each line ended by a newline, however the bytes are split between calls. A
// last line without its newline waits in partial_ and is not parsed until the newline comes.
void SyncTeXReader::feed(const char *data, size_t size) {
    std::string_view rest(data, size);
    size_t end = rest.find('\n');
    if (!partial_.empty()) { // the line the last bytes began
        partial_.append(rest.substr(0, end));
        if (end == std::string_view::npos) return;
        line(partial_);
        partial_.clear();
        rest.remove_prefix(end + 1);
        end = rest.find('\n');
    }
    // Lines that lie whole in this chunk are parsed in place, without a copy.
    for (; end != std::string_view::npos; end = rest.find('\n')) {
        line(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    partial_.assign(rest);
}

// Appends a record as the last child of the innermost open box and updates what that box tracks.
// Records lie in the order they are read, so a box comes before its contents and those fill the
// indices up to its end.
void SyncTeXReader::add(SyncRecord record) {
    auto &records = sheet_.records;
    int32_t index = int32_t(records.size());
    record.parent = open_.empty() ? -1 : open_.back().box;
    // A record starts out as a leaf, ending right after itself; close() moves the end of a box
    // past its contents.
    record.end = index + 1;
    records.push_back(record);
    if (open_.empty()) return;
    Open &in = open_.back();
    // References into the vector are taken after push_back, which may move its storage.
    SyncRecord &box = records[size_t(in.box)];
    const SyncRecord &r = records.back();
    // Boundaries right after an hbox's '<' are collected until something else arrives. A leaf
    // gives them its source here; a nested box does so when it closes. A vbox has no '<', so its
    // boundaries keep the lines they were read with.
    if (r.kind == 'x') {
        bool first = in.lastChild >= 0 && records[size_t(in.lastChild)].kind == '<';
        if (first || !in.leading.empty()) in.leading.push_back(index);
    } else if (r.kind != '<' && r.kind != '>' && !IsBox(r.kind)) {
        for (int32_t x : in.leading)
            SetSource(records[size_t(x)], r);
        in.leading.clear();
    }
    if (box.kind == '(') {
        switch (r.kind) {
        case 'h':
            Contain(box, r.h, int64_t(r.v) - r.height);
            Contain(box, int64_t(r.h) + r.width, int64_t(r.v) + r.depth);
            break;
        // The kern's h is where it ends, so it covers h - width to h: with h 500 and width 80,
        // both 420 and 500 are taken in.
        case 'k':
            Contain(box, int64_t(r.h) - r.width, r.v);
            Contain(box, r.h, r.v);
            break;
        case 'g':
        case '$':
        case 'x':
            Contain(box, r.h, r.v);
            break;
        default:
            break;
        }
    }
    // Tracks whether the box currently ends in a kern followed by glue. A new kern restarts the
    // pair and remembers the record before it, glue completes it, and another kind of record
    // cancels it. close() reads the outcome.
    if (r.kind == 'k') {
        in.kern = index;
        in.beforeKern = in.lastChild;
        in.glue = -1;
    } else if (r.kind == 'g' && in.kern >= 0) {
        in.glue = index;
    } else if (r.kind != '<') {
        in.kern = in.glue = -1;
    }
    in.lastChild = index;
}

// Ends the innermost open box, which must exist. An hbox also gets its '>' record, corrected
// sources and a place in hboxes; then the box is fitted into the one around it.
void SyncTeXReader::close() {
    auto &records = sheet_.records;
    // Taken out before add(end) below, which resets kern and glue in the open entry. The entry
    // itself stays on the stack so that '>' still finds its parent.
    Open in = std::move(open_.back());
    if (records[size_t(in.box)].kind == '(') {
        SyncRecord &box = records[size_t(in.box)];
        // line() adds the '<' right after its hbox, so it sits at box + 1 and the first real
        // record, if there is one, at box + 2.
        SyncRecord &start = records[size_t(in.box) + 1];
        if (in.lastChild > in.box + 1) start.line = records[size_t(in.box) + 2].line;
        start.h = box.seenH;
        start.v = box.seenV;
        // The end record takes the source of the last record directly in the box, or of '<' when
        // the box is empty. add() sets its parent and end anew.
        SyncRecord end = records[size_t(in.lastChild)];
        end.kind = '>';
        end.h =
            int32_t(std::clamp<int64_t>(int64_t(box.seenH) + box.seenWidth, INT32_MIN, INT32_MAX));
        end.v = box.seenV;
        end.width = end.height = end.depth = 0;
        // This may move the records' storage: box and start must not be used after it, and the box
        // is looked up again below.
        add(end);
        if (in.kern >= 0 && in.glue >= 0 && in.beforeKern >= 0) {
            SetSource(records[size_t(in.kern)], records[size_t(in.beforeKern)]);
            SetSource(records[size_t(in.glue)], records[size_t(in.beforeKern)]);
        }
        // Inner hboxes close first, so they stand before the ones around them; the search relies
        // on this order.
        sheet_.hboxes.push_back(in.box);
    }
    open_.pop_back();
    SyncRecord &box = records[size_t(in.box)];
    // Set after '>' was added, so that the box's range includes it.
    box.end = int32_t(records.size());
    if (open_.empty()) return;
    Open &outer = open_.back();
    for (int32_t x : outer.leading)
        SetSource(records[size_t(x)], box);
    outer.leading.clear();
    outer.kern = outer.glue = -1;
    outer.lastChild = in.box;
    SyncRecord &parent = records[size_t(outer.box)];
    // The parent hbox grows over this box only now, when the extent of a nested hbox is final.
    // Both corners are ordered first because a width may be negative.
    if (parent.kind == '(') {
        bool seen = box.kind == '(';
        int64_t h = seen ? box.seenH : box.h, v = seen ? box.seenV : box.v;
        int64_t width = seen ? box.seenWidth : box.width;
        int64_t height = seen ? box.seenHeight : box.height,
                depth = seen ? box.seenDepth : box.depth;
        Contain(parent, std::min(h, h + width), v - height);
        Contain(parent, std::max(h, h + width), v + depth);
    }
}

void SyncTeXReader::line(std::string_view text) {
    // Accepted before and after "Content:" alike. "Input:3:./a.tex" stores "./a.tex" under tag 3,
    // and a repeated tag replaces the earlier name.
    if (text.substr(0, 6) == "Input:") {
        size_t at = 6;
        int32_t tag = 0;
        if (Number(text, at, &tag) && Expect(text, at, ':'))
            inputs_[tag] = std::string(text.substr(at));
        return;
    }
    if (!content_) {
        content_ = text == "Content:";
        return;
    }
    if (text.empty()) return;
    switch (text[0]) {
    // Starts afresh: a sheet still open at this point is dropped.
    case '{':
        inSheet_ = true;
        sheet_ = SyncSheet{};
        open_.clear();
        skipped_ = 0;
        return;
    case '}':
        if (!inSheet_) return;
        // Boxes left open are closed here, so that a published sheet has an end for each of its
        // boxes.
        while (!open_.empty())
            close();
        sheets_.push_back(std::move(sheet_));
        sheet_ = SyncSheet{};
        inSheet_ = false;
        return;
    // The two closers are not told apart: either one ends the innermost box. While a box is being
    // skipped they count down its nesting instead.
    case ')':
    case ']':
        if (skipped_ > 0)
            --skipped_;
        else if (inSheet_ && !open_.empty())
            close();
        return;
    case '[':
    case '(':
    case 'v':
    case 'h':
    case 'k':
    case 'g':
    case 'r':
    case '$':
    case 'x': {
        // With 256 boxes open, the next one sets skipped_ to 1 and a box inside it raises that to
        // 2. Two closers bring it back to 0, and reading resumes in the 256th box.
        if (!inSheet_ || skipped_ > 0) {
            if (skipped_ > 0 && IsBox(text[0])) ++skipped_;
            return;
        }
        SyncRecord record{};
        record.kind = text[0];
        if (!ReadRecord(text, &record)) return;
        if (!IsBox(record.kind)) {
            add(record);
            return;
        }
        if (open_.size() >= kMaxNesting) {
            skipped_ = 1;
            return;
        }
        // The seen extent starts as the recorded one and can only grow from there.
        if (record.kind == '(') {
            record.seenH = record.h;
            record.seenV = record.v;
            record.seenWidth = record.width;
            record.seenHeight = record.height;
            record.seenDepth = record.depth;
        }
        // The order matters: the box is added while its parent is still on top of the stack, then
        // opened, and then '<' is added so that it lands inside the box.
        add(record);
        Open opened;
        opened.box = int32_t(sheet_.records.size()) - 1;
        open_.push_back(std::move(opened));
        if (record.kind == '(') {
            SyncRecord start = record;
            start.kind = '<';
            start.width = start.height = start.depth = 0;
            add(start);
        }
        return;
    }
    default:
        return;
    }
}

// --- the search of `synctex edit` ---

namespace {

// 64 bits wide, so that differences to 32-bit positions can't overflow.
struct Hit {
    int64_t h, v;
};

// A record and its distance to the hit.
struct Near {
    int32_t node = -1;
    int64_t distance = kFar;
};

// Answers one query. It keeps references to the sheet's records and the bounds, so both must
// outlive it.
class EditSearch {
  public:
    EditSearch(const SyncSheet &sheet, const std::vector<SheetIndex::Bounds> &bounds, Hit hit)
        : r_(sheet.records), bounds_(bounds), hit_(hit) {}

    // The hboxes whose height takes in the hit, in the order the search takes them.
    std::vector<int32_t> row(const std::vector<int32_t> &hboxes) const {
        std::vector<int32_t> row;
        // Taken backwards, so an hbox comes before the ones nested in it.
        for (auto it = hboxes.rbegin(); it != hboxes.rend(); ++it)
            if (vDistance(*it) == 0) row.push_back(*it);
        return row;
    }
    // The record whose line `synctex edit` gives first among the hboxes of the hit's row, or
    // -1.
    int32_t find(const std::vector<int32_t> &row) const {
        int32_t box = -1;
        // On a full tie smaller() returns its first argument, here the later box of the row. An
        // inner hbox as large as the one around it therefore wins.
        for (int32_t b : row)
            if (hDistance(b) == 0) box = box < 0 ? b : smaller(b, box);
        Near left, right;
        int32_t container = -1;
        if (box >= 0) {
            container = deepest(box);
            closestChildren(container, &left, &right);
        } else if (!r_.empty()) {
            // No hbox holds the position: the nearest leaf under the sheet's first record is
            // taken, or that record itself when there is none.
            container = 0;
            left = closestDeepChild(0);
        }
        if (left.node >= 0 && right.node >= 0) {
            const SyncRecord &l = r_[size_t(left.node)], &r = r_[size_t(right.node)];
            if (l.tag != r.tag || l.line != r.line) {
                if (r.line < l.line || (r.line == l.line && left.distance > right.distance))
                    return right.node;
                return left.node;
            }
            return left.distance > right.distance ? right.node : left.node;
        }
        if (right.node >= 0) return right.node;
        return left.node >= 0 ? left.node : container;
    }

  private:
    const SyncRecord &at(int32_t i) const { return r_[size_t(i)]; }
    bool hasChildren(int32_t i) const { return at(i).end > i + 1; }
    int32_t firstChild(int32_t i) const { return hasChildren(i) ? i + 1 : -1; }
    // A record's end is where its next sibling begins, unless the parent ends there too. Records
    // outside a box have no siblings here.
    int32_t next(int32_t child) const {
        int32_t parent = at(child).parent, n = at(child).end;
        return parent >= 0 && n < at(parent).end ? n : -1;
    }
    // The parent's recorded height and depth, over which a leaf counts as standing.
    int64_t parentHeight(int32_t i) const {
        return at(i).parent >= 0 ? std::abs(int64_t(at(at(i).parent).height)) : 0;
    }
    int64_t parentDepth(int32_t i) const {
        return at(i).parent >= 0 ? std::abs(int64_t(at(at(i).parent).depth)) : 0;
    }
    // Signed distance to a range: for 100 to 200, a hit at 50 gives 50, one at 250 gives -50, and
    // one inside gives 0.
    static int64_t Ordered(int64_t hit, int64_t min, int64_t max) {
        return hit < min ? min - hit : hit > max ? max - hit : 0;
    }
    // Positive when the record lies to the right of the hit, negative to its left.
    int64_t hDistance(int32_t i) const {
        const SyncRecord &n = at(i);
        switch (n.kind) {
        case '[':
        case 'v':
        case 'h':
            return Ordered(hit_.h, n.h, int64_t(n.h) + std::abs(int64_t(n.width)));
        case '(':
            return Ordered(hit_.h, n.seenH, int64_t(n.seenH) + std::abs(int64_t(n.seenWidth)));
        case 'k': {
            // A kern is recorded after the move: its text lies at its nearer edge.
            int64_t min = n.width < 0 ? n.h : int64_t(n.h) - n.width;
            int64_t max = n.width < 0 ? int64_t(n.h) - n.width : n.h;
            // The result is never 0, so a kern doesn't count as holding the hit but falls on one
            // side of it. For a kern from 400 to 500, a hit at 470 gives 31 (to the right) and one
            // at 420 gives -21 (to the left).
            int64_t mid = (min + max) / 2;
            if (hit_.h < min) return min - hit_.h + 1;
            if (hit_.h > max) return max - hit_.h - 1;
            return hit_.h > mid ? max - hit_.h + 1 : min - hit_.h - 1;
        }
        default:
            return n.h - hit_.h;
        }
    }
    int64_t vDistance(int32_t i) const {
        const SyncRecord &n = at(i);
        switch (n.kind) {
        case '[':
        case 'v':
        case 'h':
            return Ordered(hit_.v, int64_t(n.v) - std::abs(int64_t(n.height)),
                           int64_t(n.v) + std::abs(int64_t(n.depth)));
        case '(':
            return Ordered(hit_.v, int64_t(n.seenV) - std::abs(int64_t(n.seenHeight)),
                           int64_t(n.seenV) + std::abs(int64_t(n.seenDepth)));
        case 'r':
        case 'k':
        case 'g':
        case '$':
            return Ordered(hit_.v, n.v - parentHeight(i), n.v + parentDepth(i));
        // Boundaries and the start and end records can't hold a hit, since this is never 0.
        default:
            return kFar;
        }
    }
    bool inBox(int32_t i) const { return hDistance(i) == 0 && vDistance(i) == 0; }
    // The smaller of two hboxes by area, then the wider as TeX made them, then the lower.
    int32_t smaller(int32_t a, int32_t b) const {
        auto total = [&](int32_t i) {
            return std::abs(int64_t(at(i).seenHeight)) + std::abs(int64_t(at(i).seenDepth));
        };
        auto area = [&](int32_t i) { return total(i) * std::abs(int64_t(at(i).seenWidth)); };
        if (area(a) != area(b)) return area(a) < area(b) ? a : b;
        // The recorded widths are compared here, while the area uses the seen extent.
        int64_t wa = std::abs(int64_t(at(a).width)), wb = std::abs(int64_t(at(b).width));
        if (wa != wb) return wa > wb ? a : b;
        return total(a) <= total(b) ? a : b;
    }
    // The distance from the hit to a box, a segment or a point, in SyncTeX's nine regions.
    int64_t toBox(int64_t minH, int64_t maxH, int64_t minV, int64_t maxV) const {
        // The two distances are added, not combined as a diagonal: from a box spanning 100 to 200
        // across and 0 to 50 down, a hit at (230, 60) is 30 + 10 = 40 away. Equal minimum and
        // maximum make a segment.
        int64_t dh = hit_.h < minH ? minH - hit_.h : hit_.h > maxH ? hit_.h - maxH : 0;
        int64_t dv = hit_.v < minV ? minV - hit_.v : hit_.v > maxV ? hit_.v - maxV : 0;
        return dh + dv;
    }
    int64_t nodeDistance(int32_t i) const {
        const SyncRecord &n = at(i);
        int64_t h = n.h, v = n.v;
        switch (n.kind) {
        case '[':
            return toBox(h, h + std::abs(int64_t(n.width)), v - std::abs(int64_t(n.height)),
                         v + std::abs(int64_t(n.depth)));
        case '(':
            return toBox(n.seenH, int64_t(n.seenH) + std::abs(int64_t(n.seenWidth)),
                         int64_t(n.seenV) - std::abs(int64_t(n.seenHeight)),
                         int64_t(n.seenV) + std::abs(int64_t(n.seenDepth)));
        case 'v':
        case 'h': {
            // Measured to the left and right edges, not the inside: a hit in the middle of a box
            // 100 wide is 50 away.
            int64_t top = v - std::abs(int64_t(n.height)), bottom = v + std::abs(int64_t(n.depth));
            int64_t right = h + std::abs(int64_t(n.width));
            return std::min(toBox(h, h, top, bottom), toBox(right, right, top, bottom));
        }
        case 'k':
            return std::min(toBox(h, h, v - parentHeight(i), v),
                            toBox(h - n.width, h - n.width, v - parentHeight(i), v));
        case 'g':
        case '$':
        case 'x':
        case '<':
        case '>':
            return toBox(h, h, v - parentHeight(i), v);
        // A rule has no distance, so it can't displace a record that has one.
        default:
            return kFar;
        }
    }
    // The deepest box that holds the hit, starting with node.
    int32_t deepest(int32_t node) const {
        if (!hasChildren(node)) return -1;
        // The first child that holds the hit and leads to a box wins. A leaf yields -1, and the
        // loop goes on.
        for (int32_t c = firstChild(node); c >= 0; c = next(c))
            if (inBox(c)) {
                int32_t deep = deepest(c);
                if (deep >= 0) return deep;
            }
        // The hit lies in a vbox but in none of its filled children, such as between two lines:
        // the nearest one is taken. On a tie the later child wins, whereas deepestBelow keeps the
        // earlier.
        if (at(node).kind == '[') {
            Near best;
            for (int32_t c = firstChild(node); c >= 0; c = next(c))
                if (hasChildren(c)) {
                    int64_t d = nodeDistance(c);
                    if (d <= best.distance) best = {c, d};
                }
            if (best.node >= 0) return best.node;
        }
        return inBox(node) ? node : -1;
    }
    // As deepest, without first asking whether each box holds the hit.
    Near deepestBelow(int32_t node) const {
        if (!hasChildren(node)) return {};
        for (int32_t c = firstChild(node); c >= 0; c = next(c)) {
            Near deep = deepestBelow(c);
            if (deep.node >= 0) return deep;
        }
        if (at(node).kind == '[') {
            Near best;
            for (int32_t c = firstChild(node); c >= 0; c = next(c))
                if (hasChildren(c)) {
                    int64_t d = nodeDistance(c);
                    if (d < best.distance) best = {c, d};
                }
            if (best.node >= 0) return best;
        }
        return inBox(node) ? Near{node, 0} : Near{};
    }
    // Whether every record the box holds is farther from the hit than distance.
    bool farther(int32_t box, int64_t distance) const {
        const SheetIndex::Bounds &b = bounds_[size_t(box)];
        return b.minH > b.maxH || toBox(b.minH, b.maxH, b.minV, b.maxV) > distance;
    }
    // The leaf nearest to the hit among what node holds; kerns give way on a tie.
    Near closestDeepChild(int32_t node) const {
        Near best;
        for (int32_t c = firstChild(node); c >= 0; c = next(c)) {
            bool box = IsAnyBox(at(c).kind);
            // The bounds enclose the places measured in the box, so nothing in it can be nearer
            // than they are. Boxes at an equal distance are still entered, because a later leaf
            // can win a tie.
            if (box && best.distance < kFar && farther(c, best.distance)) continue;
            Near n = box ? closestDeepChild(c) : Near{c, nodeDistance(c)};
            if (n.distance < best.distance ||
                (n.distance == best.distance && (n.node < 0 || at(n.node).kind != 'k')))
                best = n;
        }
        return best;
    }
    // Keeps the nearer of two candidates on one side; at the same distance, the one with the
    // lower line of the same input.
    void keep(Near *side, int32_t c, int64_t distance) const {
        if (side->distance > distance) {
            *side = {c, distance};
        } else if (side->distance == distance && side->node >= 0) {
            const SyncRecord &kept = at(side->node), &now = at(c);
            if (kept.tag == now.tag && kept.line > now.line) *side = {c, distance};
        }
    }
    // The records nearest to the hit on its left and on its right within an hbox; nothing
    // for a vbox, as SyncTeX's reader gives.
    void closestChildren(int32_t node, Near *left, Near *right) const {
        *left = *right = Near{};
        // The reset comes first, so the nested call below discards what was collected on the outer
        // level.
        if (node < 0 || !hasChildren(node) || at(node).kind != '(') return;
        for (int32_t c = firstChild(node); c >= 0; c = next(c)) {
            int64_t d = hDistance(c);
            if (d > 0) {
                keep(right, c, d);
            } else if (d == 0) {
                // A filled child that spans the hit horizontally takes over the search: its own
                // neighbours become the result and the remaining siblings are not looked at.
                if (hasChildren(c)) {
                    closestChildren(c, left, right);
                    return;
                }
                *left = {c, 0};
            } else {
                keep(left, c, -d);
            }
        }
        // So far a side may be a whole box. It is narrowed to a box inside it, then to the leaf
        // nearest to the hit. The last step changes the node alone: find() still compares the
        // distance from before it.
        for (Near *side : {left, right}) {
            if (side->node < 0) continue;
            Near deep = deepestBelow(side->node);
            if (deep.node >= 0) *side = deep;
            Near leaf = closestDeepChild(side->node);
            if (leaf.node >= 0) side->node = leaf.node;
        }
    }

    const std::vector<SyncRecord> &r_;
    const std::vector<SheetIndex::Bounds> &bounds_;
    Hit hit_;
};

} // namespace

// Bounds start inverted, so the first place added replaces them through min and max; a box without
// measured places stays inverted.
SheetIndex::SheetIndex(const SyncSheet &sheet)
    : sheet_(sheet), bounds_(sheet.records.size(), {INT64_MAX, INT64_MIN, INT64_MAX, INT64_MIN}) {
    const std::vector<SyncRecord> &r = sheet.records;
    auto add = [](Bounds &b, int64_t minH, int64_t maxH, int64_t minV, int64_t maxV) {
        b = {std::min(b.minH, minH), std::max(b.maxH, maxH), std::min(b.minV, minV),
             std::max(b.maxV, maxV)};
    };
    // A box comes before what it holds: from the last record on, each one's places (a leaf's
    // as the search measures them) go into its box's.
    for (size_t i = r.size(); i-- > 0;) {
        const SyncRecord &n = r[i];
        Bounds &own = bounds_[i];
        // Must match the segments nodeDistance() uses, from the parent's height above v down to v.
        // Narrower bounds would make the search skip boxes that hold the nearest leaf.
        int64_t top = n.v - (n.parent >= 0 ? std::abs(int64_t(r[size_t(n.parent)].height)) : 0);
        if (n.kind == 'k')
            add(own, std::min<int64_t>(n.h, int64_t(n.h) - n.width),
                std::max<int64_t>(n.h, int64_t(n.h) - n.width), top, n.v);
        else if (n.kind == 'g' || n.kind == '$' || n.kind == 'x' || n.kind == '<' || n.kind == '>')
            add(own, n.h, n.h, top, n.v);
        if (n.parent >= 0 && own.minH <= own.maxH)
            add(bounds_[size_t(n.parent)], own.minH, own.maxH, own.minV, own.maxV);
    }
}

bool SheetIndex::sourceOf(int32_t h, int32_t v, int32_t *tag, int32_t *line) {
    EditSearch search(sheet_, bounds_, Hit{h, v});
    // Queries with the same v reuse the row, so going along a line of text doesn't scan the hboxes
    // again. The flag is needed because 0 is a valid v. As this writes to the index, calls on one
    // index must not run at the same time.
    if (!rowKnown_ || rowV_ != v) {
        row_ = search.row(sheet_.hboxes);
        rowV_ = v;
        rowKnown_ = true;
    }
    int32_t found = search.find(row_);
    // A record without a positive line gives no source, and *tag and *line are then left as they
    // were.
    if (found < 0 || sheet_.records[size_t(found)].line <= 0) return false;
    *tag = sheet_.records[size_t(found)].tag;
    *line = sheet_.records[size_t(found)].line;
    return true;
}

} // namespace ostrex
