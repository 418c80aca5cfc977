// The DVI buffer's pages, built from TeX's DVI file as it grows: each page is copied with its
// back pointer into the buffer and with compact source specials before the characters whose
// source line changes, taken from the page's SyncTeX sheet; its fonts, colour stack and
// background are noted on the way.
#include "engine/tex_output_readers.h"

#include <cstring>

namespace ostrex {

namespace {

// Each name is the first opcode of its group, and page() tells the groups apart by comparing
// against these bounds, so the values must stay in ascending order. The form follows from the
// distance: 130 is 130 - 128 + 1 = 3, a set with three operand bytes.
constexpr int kOpSet1 = 128, kOpSetRule = 132, kOpPut1 = 133, kOpPutRule = 137, kOpNop = 138;
constexpr int kOpBop = 139, kOpEop = 140, kOpPush = 141, kOpPop = 142, kOpRight1 = 143;
constexpr int kOpW0 = 147, kOpX0 = 152, kOpDown1 = 157, kOpY0 = 161, kOpZ0 = 166;
constexpr int kOpFntNum0 = 171, kOpFnt1 = 235, kOpXxx1 = 239, kOpFntDef1 = 243, kOpPre = 247;
constexpr int kOpPost = 248;
constexpr int kDviId = 2;
// 1 + 10 * 4 + 4 bytes. The back pointer thus starts at offset 41, where page() replaces it and
// repeated() leaves it out of the comparison.
constexpr int kBopLength = 45; // bop, ten counters, back pointer
// A push is one byte of input but costs six registers of memory, so a damaged file's nesting has
// to be bounded.
constexpr size_t kMaxDepth = 65536;
constexpr int32_t kAboveBaseline = 65536; // DVI units: 1 pt

// The state a push saves and a pop restores as a whole. The current font isn't part of it, so a
// font chosen between push and pop stays chosen after the pop.
struct Registers {
    int32_t h = 0, v = 0, w = 0, x = 0, y = 0, z = 0;
};

// Reads from TeX's bytes; every read is checked against their end.
struct Cursor {
    const std::string &raw;
    size_t at;
    bool short_ = false;
    // The reading methods below don't look at the end themselves: call this first with the full
    // length of what is about to be read.
    bool has(size_t n) {
        if (at + n <= raw.size()) return true;
        short_ = true;
        return false;
    }
    // Big-endian, as DVI stores numbers: the bytes 01 02 give 258. The cast to uint8_t keeps a
    // byte above 127 from spreading its sign over the higher bits where char is signed.
    uint32_t unsigned_(int n) {
        uint32_t value = 0;
        for (int i = 0; i < n; ++i)
            value = value << 8 | uint8_t(raw[at++]);
        return value;
    }
    // Two's complement of n bytes, n from 1 to 4: FF 38 is 65336 with bit 15 set, so the upper
    // half is filled with ones and the result is -200. With n at 0 the shift would be negative, so
    // callers keep that case away.
    int32_t signed_(int n) {
        uint32_t value = unsigned_(n);
        if (n < 4 && (value >> (8 * n - 1)) & 1) value |= ~uint32_t(0) << (8 * n);
        return int32_t(value);
    }
};

// Positions wrap around as DVI readers' 32-bit registers do; a damaged file can't overflow them.
void Move(int32_t &position, int32_t amount) {
    position = int32_t(uint32_t(position) + uint32_t(amount));
}

void PutSigned4(std::string *out, int32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(char(uint32_t(value) >> shift & 0xFF));
}

// Takes the form with a one-byte length up to 255 bytes of text, else the one with a four-byte
// length.
void Special(std::string *out, const std::string &text) {
    if (text.size() < 256) {
        out->push_back(char(kOpXxx1));
        out->push_back(char(text.size()));
    } else {
        out->push_back(char(kOpXxx1 + 3));
        PutSigned4(out, int32_t(text.size()));
    }
    out->append(text);
}

// The levels from the bottom up: "black" and "rgb 1 0 0" give "black:rgb 1 0 0". repeated()
// compares this text to tell whether two pages began with the same stack.
std::string Joined(const std::vector<std::string> &levels) {
    std::string text;
    for (const std::string &level : levels)
        text += (text.empty() ? "" : ":") + level;
    return text;
}

const char *SkipBlanks(const char *text) {
    while (*text == ' ')
        ++text;
    return text;
}

// Matches without regard to case. A match moves text past the word and its blanks, a failure
// leaves it where it was, so alternatives can be tried one after the other: "color push rgb 1 0 0"
// ends at "rgb 1 0 0".
bool Keyword(const char *&text, const char *word) {
    size_t n = strlen(word);
    if (strncasecmp(text, word, n) != 0) return false;
    text = SkipBlanks(text + n);
    return true;
}

} // namespace

// Chunks are added and not reallocated, so a pointer that get() gave out stays good while the
// store grows.
void PageStore::append(const unsigned char *bytes, size_t size) {
    while (size > 0) {
        int32_t within = size_ % kChunkSize;
        if (within == 0 && size_t(size_ / kChunkSize) == chunks_.size())
            chunks_.emplace_back(new unsigned char[kChunkSize]);
        // Fills up the current chunk before going on to the next: were a chunk 100 bytes, 30 bytes
        // appended at 90 would be split into 10 and 20.
        size_t n = std::min(size, size_t(kChunkSize - within));
        memcpy(chunks_[size_t(size_ / kChunkSize)].get() + within, bytes, n);
        size_ += int32_t(n);
        bytes += n;
        size -= n;
    }
}

// Gives only the bytes that lie together in one chunk and returns their number; a caller that
// wants more asks again from offset plus that number, as copy() does. Outside the store it returns
// 0 and a null pointer.
int32_t PageStore::get(int32_t offset, int32_t limit, const unsigned char **bytes) const {
    *bytes = nullptr;
    if (limit > size_) limit = size_;
    if (offset < 0 || offset >= limit) return 0;
    int32_t within = offset % kChunkSize;
    *bytes = chunks_[size_t(offset / kChunkSize)].get() + within;
    return std::min(kChunkSize - within, limit - offset);
}

std::string PageStore::copy(int32_t offset, int32_t end) const {
    std::string bytes;
    while (offset < end) {
        const unsigned char *at;
        int32_t n = get(offset, end, &at);
        // The store ends before end: what was there is returned.
        if (n <= 0) break;
        bytes.append(reinterpret_cast<const char *>(at), size_t(n));
        offset += n;
    }
    return bytes;
}

// Bytes are kept from the file's start, since rawAt_ and the pages' rawBop and rawEnd are offsets
// into them and a later builder may compare its own bytes with these.
void PageBuilder::feed(const unsigned char *data, size_t size) {
    raw_.append(reinterpret_cast<const char *>(data), size);
}

// False with problem untouched means that too few bytes have come. The members change only once
// the whole preamble is there, so the call can simply be repeated.
bool PageBuilder::preamble(std::string *problem) {
    Cursor c{raw_, 0};
    // Two single bytes, three numbers of four and the comment's length: 2 + 12 + 1.
    if (!c.has(15)) return false;
    if (c.unsigned_(1) != kOpPre || c.unsigned_(1) != kDviId) {
        *problem = "TeX's DVI file doesn't start with a preamble";
        return false;
    }
    num = c.unsigned_(4);
    den = c.unsigned_(4);
    mag = c.signed_(4);
    size_t comment = c.unsigned_(1);
    if (!c.has(comment)) return false;
    c.at += comment;
    store_.append(reinterpret_cast<const unsigned char *>(raw_.data()), c.at);
    rawAt_ = c.at;
    preambleRead_ = true;
    return true;
}

// Returns 1 for a page added, 0 when the bytes ran out or the postamble is reached, -1 with
// problem set. The page grows in out and built and reaches the store only at the end; colours and
// background change on the way, so build() puts them back after a 0.
int PageBuilder::page(const SyncSheet *sheet, std::string *problem) {
    Cursor c{raw_, rawAt_};
    while (c.has(1) && uint8_t(raw_[c.at]) == kOpNop)
        ++c.at;
    if (!c.has(1)) return 0;
    int first = uint8_t(raw_[c.at]);
    if (first == kOpPost) return 0; // the document ended
    if (first != kOpBop) {
        *problem = "TeX's DVI file has no bop where a page begins";
        return -1;
    }
    if (!c.has(kBopLength)) return 0;
    const size_t rawBop = c.at;
    // Asked before any command is read, because it compares the colours, background and column
    // cursors as they stand at the page's start.
    const BuiltPage *model = repeated(rawBop, sheet);
    ++c.at;
    std::string out;
    out.push_back(char(kOpBop));
    int32_t count0 = c.signed_(4);
    PutSigned4(&out, count0);
    out.append(raw_, c.at, 36);
    c.at += 40; // nine counters and TeX's own back pointer
    // Offsets in the buffer differ from those in TeX's file as soon as a special was inserted, so
    // the pointer is set to where the previous page's bop lies here; -1 marks the first page.
    PutSigned4(&out, pages_.empty() ? -1 : pages_.back().bop);

    BuiltPage built{store_.size(), 0, count0, Joined(colors_), background_, 0, 0, false, {}};
    // A repeated page is read for its fonts and colours only.
    std::unique_ptr<SheetIndex> index(sheet && !model ? new SheetIndex(*sheet) : nullptr);
    // A page read in part is read again: its lines' matching starts again where it began.
    struct Matching {
        SourceColumns &columns;
        std::vector<ColumnSpan> *spans;
        // Runs on each way out of page(). It comes before built is destroyed, as matching is
        // declared after it, so the spans are still there to be read.
        ~Matching() {
            columns.track(nullptr);
            if (spans) columns.moveBack(*spans);
        }
    } matching{columns_, index ? &built.spans : nullptr};
    columns_.track(matching.spans);
    Registers r;
    std::vector<Registers> stack;
    const CharWidths *widths = nullptr;
    int32_t font = -1;
    static const std::string kNoScheme;
    const std::string *scheme = &kNoScheme;
    int32_t lastTag = 0, lastLine = 0, nextColumn = 0; // the reader's next position
    // A character's line is that of a point within it: halfway across, just above the
    // baseline.
    auto source = [&](uint32_t code) {
        int32_t tag, line;
        int32_t width = widths && code < widths->size() ? (*widths)[code] : 0;
        // Adding in unsigned arithmetic wraps as Move() does, where a signed sum could overflow.
        int32_t h = int32_t(uint32_t(r.h) + uint32_t(width / 2));
        // v grows downwards, so the subtraction goes up from the baseline.
        if (!index || !index->sourceOf(h, int32_t(uint32_t(r.v) - kAboveBaseline), &tag, &line))
            return;
        int32_t column = columns_.column(tag, line, *scheme, code);
        if (tag != lastTag || line != lastLine || column != nextColumn) {
            std::string text = ":" + std::to_string(column) + ":" + std::to_string(line);
            if (tag != lastTag) text += ":" + names_(tag);
            Special(&out, text);
            lastTag = tag;
            lastLine = line;
        }
        nextColumn = column + 1;
    };
    // A null def stands for a font number without a definition: its characters then have no width
    // and leave h alone.
    auto setFont = [&](const FontDefinition *def) {
        widths = def ? FontWidths(def->name, def->scale) : nullptr;
        scheme = def ? &FontScheme(def->name) : &kNoScheme;
    };
    auto advance = [&](uint32_t code) {
        if (widths && code < widths->size()) Move(r.h, (*widths)[code]);
    };
    for (;;) {
        if (!c.has(1)) return 0;
        size_t start = c.at;
        int op = int(c.unsigned_(1));
        // Copies the opcode with its operands, so it must be called after they are read, when c.at
        // is at the command's end.
        auto copy = [&] { out.append(raw_, start, c.at - start); };
        if (op < kOpSet1) {
            // The order matters: the special has to precede its character in the buffer, and the
            // lookup needs h from before the character's width is added.
            source(uint32_t(op));
            copy();
            advance(uint32_t(op));
        } else if (op < kOpSetRule || (op >= kOpPut1 && op < kOpPutRule)) {
            int n = (op < kOpSetRule ? op - kOpSet1 : op - kOpPut1) + 1;
            if (!c.has(size_t(n))) return 0;
            uint32_t code = c.unsigned_(n);
            source(code);
            copy();
            if (op < kOpSetRule) advance(code);
        } else if (op == kOpSetRule || op == kOpPutRule) {
            if (!c.has(8)) return 0;
            // The rule's height: read only to get to the width, which alone moves h.
            c.signed_(4);
            int32_t width = c.signed_(4);
            copy();
            if (op == kOpSetRule) Move(r.h, width);
        } else if (op == kOpNop) {
            copy();
        } else if (op == kOpEop) {
            copy();
            break;
        } else if (op == kOpPush) {
            if (stack.size() >= kMaxDepth) {
                *problem = "TeX's DVI page pushes too deep";
                return -1;
            }
            stack.push_back(r);
            copy();
        } else if (op == kOpPop) {
            if (stack.empty()) {
                *problem = "TeX's DVI page pops more than it pushed";
                return -1;
            }
            r = stack.back();
            stack.pop_back();
            copy();
        } else if (op >= kOpRight1 && op < kOpFntNum0) {
            // right, w, x, down, y, z: each group has its 0-byte form except right and down
            struct Group {
                // A row of the table below: the group's first opcode, whether that opcode has no
                // operand, the register that remembers the amount (null for right and down) and
                // the one that moves.
                int base;
                bool zero;
                int32_t Registers::*reg;
                int32_t Registers::*axis;
            };
            static const Group kGroups[] = {{kOpRight1, false, nullptr, &Registers::h},
                                            {kOpW0, true, &Registers::w, &Registers::h},
                                            {kOpX0, true, &Registers::x, &Registers::h},
                                            {kOpDown1, false, nullptr, &Registers::v},
                                            {kOpY0, true, &Registers::y, &Registers::v},
                                            {kOpZ0, true, &Registers::z, &Registers::v}};
            // The last group that starts at or below op, which relies on the table's ascending
            // order.
            const Group *g = &kGroups[0];
            for (const Group &group : kGroups)
                if (op >= group.base) g = &group;
            // 144 is 144 - 143 + 1 = 2 operand bytes for right; 149 is 149 - 147 = 2 for w, whose
            // first opcode has none.
            int n = op - g->base + (g->zero ? 0 : 1);
            if (!c.has(size_t(n))) return 0;
            // Without an operand the remembered amount is used again. Right and down have at least
            // one byte, so their null reg isn't followed here.
            int32_t amount = n ? c.signed_(n) : r.*(g->reg);
            if (g->reg) r.*(g->reg) = amount;
            Move(r.*(g->axis), amount);
            copy();
        } else if (op < kOpXxx1) {
            int n = op < kOpFnt1 ? 0 : op - kOpFnt1 + 1;
            if (!c.has(size_t(n))) return 0;
            // The short form holds the number in the opcode, so 180 is font 9. Of the others only
            // the four-byte form is signed.
            font = n == 0 ? op - kOpFntNum0 : n == 4 ? c.signed_(4) : int32_t(c.unsigned_(n));
            auto f = fonts_.find(font);
            setFont(f == fonts_.end() ? nullptr : &f->second);
            copy();
        } else if (op < kOpFntDef1) {
            int n = op - kOpXxx1 + 1;
            if (!c.has(size_t(n))) return 0;
            int32_t length = n == 4 ? c.signed_(4) : int32_t(c.unsigned_(n));
            if (length < 0) {
                *problem = "TeX's DVI page has a special of negative length";
                return -1;
            }
            if (!c.has(size_t(length))) return 0;
            std::string text = raw_.substr(c.at, size_t(length));
            c.at += size_t(length);
            copy();
            const char *at = SkipBlanks(text.c_str());
            if (Keyword(at, "color")) {
                if (Keyword(at, "push")) {
                    if (colors_.size() < size_t(kMaxColorLevels))
                        colors_.push_back(at);
                    else
                        colors_.back() = at;
                } else if (Keyword(at, "pop")) {
                    // One level must stay, since the lines that set the current colour write to
                    // back().
                    if (colors_.size() > 1) colors_.pop_back();
                } else {
                    colors_.back() = at;
                }
            } else if (Keyword(at, "background")) {
                // Stays in force for the pages that follow, while built keeps it for this page.
                background_ = at;
                built.background = at;
            }
        } else if (op < kOpPre) {
            int n = op - kOpFntDef1 + 1;
            // Besides the number: checksum, scale and design size of four bytes each, and two
            // bytes of name length.
            if (!c.has(size_t(n) + 14)) return 0;
            FontDefinition def;
            def.number = n == 4 ? c.signed_(4) : int32_t(c.unsigned_(n));
            def.checksum = c.unsigned_(4);
            def.scale = c.signed_(4);
            def.designSize = c.signed_(4);
            // The lengths of the directory and the name, which follow each other and are kept as
            // one string.
            size_t nameLength = c.unsigned_(1) + c.unsigned_(1);
            if (!c.has(nameLength)) return 0;
            def.name = raw_.substr(c.at, nameLength);
            c.at += nameLength;
            copy();
            // Widths serve only to find the characters' source lines, so without a sheet they
            // aren't loaded.
            if (sheet) LoadFontWidths({def.name});
            fonts_[def.number] = def;
            // The font may have been chosen before this definition, or be defined anew: its widths
            // and scheme are looked up again.
            if (def.number == font) setFont(&fonts_[def.number]);
        } else {
            *problem = "TeX's DVI page has the undefined opcode " + std::to_string(op);
            return -1;
        }
    }
    // Fills in where each span's cursor ended, which must happen before the spans move away with
    // built. Clearing matching.spans then keeps the destructor from undoing the matching.
    columns_.track(nullptr);
    matching.spans = nullptr;
    if (model) {
        // The model's bytes already hold their source specials; only the back pointer has to be
        // this buffer's. moveOver() then leaves the column cursors as if the characters had been
        // matched here, so that the next page goes on from the right place.
        std::string back = out.substr(1 + 40, 4);
        out = model_.pages->store().copy(model->bop, model->end);
        out.replace(1 + 40, 4, back);
        built.spans = model->spans;
        columns_.moveOver(model->spans);
    }
    built.rawBop = rawBop;
    built.rawEnd = c.at;
    built.sheet = sheet != nullptr;
    store_.append(reinterpret_cast<const unsigned char *>(out.data()), out.size());
    built.end = store_.size();
    pages_.push_back(std::move(built));
    rawAt_ = c.at;
    return 1;
}

// The page of the same number in the model, if building this one would give the same bytes, else
// null. All that goes into a page is compared: TeX's bytes, the sheet, colours, background, column
// cursors, fonts and the text of the source lines.
const BuiltPage *PageBuilder::repeated(size_t at, const SyncSheet *sheet) {
    size_t n = pages_.size();
    if (!sheet || !model_.pages || n >= model_.pages->pages_.size() || !model_.sheets ||
        n >= model_.sheets->size())
        return nullptr;
    const PageBuilder &before = *model_.pages;
    const BuiltPage &page = before.pages_[n];
    // TeX's own back pointer moves with every page before that changed length.
    constexpr size_t kBackPointer = kBopLength - 4;
    size_t length = page.rawEnd - page.rawBop, rest = length - kBopLength;
    // A model page built without a sheet has no specials to take over, and a page whose bytes
    // haven't all come can't be compared yet.
    if (!page.sheet || at + length > raw_.size() ||
        raw_.compare(at, kBackPointer, before.raw_, page.rawBop, kBackPointer) ||
        raw_.compare(at + kBopLength, rest, before.raw_, page.rawBop + kBopLength, rest) ||
        (*model_.sheets)[n] != *sheet || page.colorStack != Joined(colors_) ||
        page.background != background_ || !columns_.standsAt(page.spans))
        return nullptr;
    // Only fonts defined before this page need the check; definitions within it were compared with
    // its bytes.
    for (const auto &[number, font] : fonts_) {
        auto then = before.fonts_.find(number);
        if (then == before.fonts_.end() || !(then->second == font)) return nullptr;
    }
    for (const ColumnSpan &span : page.spans)
        if (!model_.sameLine(span.tag, span.line)) return nullptr;
    return &page;
}

// True also when nothing could be added yet; false only with a problem. The caller passes problem
// empty, as a preamble still too short is told from a bad one by that.
bool PageBuilder::build(const std::vector<SyncSheet> *sheets, bool final, std::string *problem) {
    if (!preambleRead_) {
        if (!preamble(problem)) return problem->empty();
    }
    // A page that ran out of bytes is read again only once more have come.
    if (raw_.size() == shortAt_) return true;
    while (pages_.size() < size_t(kMaxPages)) {
        const SyncSheet *sheet = nullptr;
        if (sheets) {
            // With sheets given, a page waits for its own. Once final is set no more will come,
            // and the remaining pages are built without source specials.
            if (pages_.size() < sheets->size())
                sheet = &(*sheets)[pages_.size()];
            else if (!final)
                return true; // the page's sheet is yet to come
        }
        std::vector<std::string> colors = colors_; // a page read in part is read again
        std::string background = background_;
        int built = page(sheet, problem);
        if (built < 0) return false;
        if (built == 0) {
            colors_ = std::move(colors);
            background_ = std::move(background);
            shortAt_ = raw_.size();
            return true;
        }
    }
    return true;
}

} // namespace ostrex
