// Edit buffers: allocation, lines, the two-level line index, the buffer list, views,
// position arithmetic, the character tables and the TeX token helpers.
#include "editor/editor.h"
#include "editor/editor_internal.h"

#include <cstring>
#include <sanitizer/asan_interface.h>
#include <strings.h>
#include <vector>

// Three zero-length lines, one per kind of break, that index slots share, so an empty line costs
// no allocation. Many slots can point at the same object, so code must not write to these or free
// them: line_free skips them, line_set_break swaps one for another, and line_insert_text replaces
// them because their capacity is 0.
EditLine EmptyHardLine = {0, 0, 0, 0};
EditLine EmptySoftLine = {0, 0, 0, kSoftBreak};
EditLine EmptyJoinedLine = {0, 0, 0, kJoinedBreak};

namespace {

// Views released by view_free, linked through next. view_create takes one from here before it
// allocates.
constexpr EditView *&FreeViews = Editor.buffers.free_views;

constexpr const char *kAllocCaption = "Can't Allocate memory for. Do you want retry ?";

} // namespace

// ---------------------------------------------------------------------------------------------
// Allocation and lines

void *edit_alloc(size_t size, const char *label) {
    // Repeats while the user answers 1 in the message box. Another answer returns null, so callers
    // have to handle a refused allocation.
    for (;;) {
        void *block = xmalloc(size, "PSEDIT");
        if (block) {
            // Callers build on the zero fill: line_new leaves marker, soft_break and length at 0,
            // a fresh carved block starts with used and live at 0, and a new buffer starts with no
            // chunks and no views.
            memset(block, 0, size);
            return block;
        }
        if (ShowMessageBox(label, kAllocCaption, 1, 0, kIconError) != 1) return nullptr;
    }
}

void edit_free(void *block, const char *tag) {
    if (block) xfree(block, tag);
}

// Rounds up to a multiple of 8 that leaves at least 6 bytes beyond the text. Lengths 1 to 10 give
// 16 (the division yields 0, also for the negative 1 - 3), and 11 to 18 give 24.
static size_t LineBlockSize(int32_t length) {
    return size_t(((length - 3) / 8) * 8 + 16);
}

// Returns the shared empty line for a length of 0 or less, and null when the allocation is
// refused. The new line's length stays 0; the caller copies the text in and sets it.
EditLine *line_new(int32_t length) {
    if (length <= 0) return &EmptyHardLine;
    size_t size = LineBlockSize(length);
    EditLine *line = static_cast<EditLine *>(edit_alloc(size, "line body"));
    // Capacity is the whole text room of the rounded block, not the length asked for, so
    // line_insert_text can often grow a line in place.
    if (line) line->capacity = int16_t(size - offsetof(EditLine, text));
    return line;
}

EditLine *line_from_text(const unsigned char *bytes, int32_t length) {
    // One trailing line feed is dropped because the line's break kind stands for it: "ab\n"
    // becomes a two-byte line, and "\n" alone becomes the shared empty line.
    if (length > 0 && bytes[length - 1] == '\n') --length;
    if (length <= 0) return &EmptyHardLine;
    EditLine *line = line_new(length);
    if (!line) return nullptr;
    memcpy(line->text, bytes, size_t(length));
    line->length = int16_t(length);
    return line;
}

// ---- Line bodies carved from larger blocks

// A block that line bodies are carved from. Under AddressSanitizer the bytes no line holds
// are poisoned, so a line read or written past its block or after its free is reported.
struct CarvedBlock {
    size_t size;  // bytes after the header
    size_t used;  // bytes carved so far
    int32_t live; // lines carved and not yet freed
    bool carving; // still owned by a carver: not freed when its last line goes
    // Line blocks are multiples of 8 bytes, so with an aligned start each carved line is 8-aligned
    // too. That also matches the 8-byte granularity at which AddressSanitizer tracks poisoned
    // memory.
    alignas(8) unsigned char bytes[];
};

namespace {

// Upper bound for the doubling of next_size in LineCarver::line_new.
constexpr size_t kLargestCarvedBlock = 512 * 1024;

// Kept sorted by address. CarvedBlockOf and FreeCarvedBlock both use binary search, so an
// insertion has to preserve the order.
constexpr std::vector<CarvedBlock *> &CarvedBlocks = Editor.buffers.carved_blocks;

// Finds the last block that starts at or before the address and checks that the address lies
// before its end. Null means the line has an allocation of its own.
CarvedBlock *CarvedBlockOf(const void *line) {
    auto after = std::upper_bound(CarvedBlocks.begin(), CarvedBlocks.end(), line,
                                  [](const void *at, const CarvedBlock *block) {
                                      // std::less gives a total order over pointers into unrelated
                                      // allocations, which the plain < operator does not promise.
                                      return std::less<const void *>()(at, block);
                                  });
    if (after == CarvedBlocks.begin()) return nullptr;
    CarvedBlock *block = *(after - 1);
    const auto *bytes = static_cast<const unsigned char *>(line);
    return bytes < block->bytes + block->size ? block : nullptr;
}

void FreeCarvedBlock(CarvedBlock *block) {
    // The block must be in the list, since the search result is erased without a check. It leaves
    // the list before its memory goes, so no later lookup can match a freed block.
    CarvedBlocks.erase(std::lower_bound(CarvedBlocks.begin(), CarvedBlocks.end(), block,
                                        std::less<const CarvedBlock *>()));
    // The allocator may hand this memory out again, and later owners would be reported if it
    // stayed poisoned.
    ASAN_UNPOISON_MEMORY_REGION(block->bytes, block->size);
    edit_free(block);
}

} // namespace

// Takes null, shared empty lines, lines with their own allocation and carved lines alike, so
// callers need not know where a line came from.
void line_free(EditLine *line) {
    if (!line || is_shared_line(line)) return;
    CarvedBlock *block = CarvedBlocks.empty() ? nullptr : CarvedBlockOf(line);
    if (!block) {
        edit_free(line);
        return;
    }
    // The fields before the text plus the capacity are exactly the bytes LineCarver::line_new
    // carved. This is why capacity must not be changed after a line is made.
    ASAN_POISON_MEMORY_REGION(line, offsetof(EditLine, text) + size_t(line->capacity));
    // The last line freed takes its block with it, unless a carver still carves from that block;
    // then LineCarver::release frees it.
    if (--block->live == 0 && !block->carving) FreeCarvedBlock(block);
}

LineCarver::~LineCarver() {
    release();
}

// Gives up the current block. From here on the last line_free releases it; if its lines are
// already gone no such call will come, so it is freed now. A second call does nothing.
void LineCarver::release() {
    if (!block) return;
    block->carving = false;
    if (block->live == 0) FreeCarvedBlock(block);
    block = nullptr;
}

// Same contract as the free line_new, but the line is cut from the carver's current block. Its
// fields are zero because the block was zero-filled and used only grows, so no bytes are carved
// twice.
EditLine *LineCarver::line_new(int32_t length) {
    if (length <= 0) return &EmptyHardLine;
    const size_t size = LineBlockSize(length);
    // A larger line gets its own allocation. With next_size at 4096, blocks above 1024 bytes go
    // this way, and whatever passes the test is sure to fit a fresh block.
    if (size > next_size / 4) return ::line_new(length);
    if (!block || block->size - block->used < size) {
        // The old block is let go before the new one is requested. Its live lines keep it
        // allocated, and if the request is refused the carver is left with no block and tries
        // again on the next call.
        release();
        auto fresh =
            static_cast<CarvedBlock *>(edit_alloc(sizeof(CarvedBlock) + next_size, "line body"));
        if (!fresh) return nullptr;
        fresh->size = next_size;
        fresh->carving = true;
        // The whole block starts poisoned; each line's bytes are opened as they are carved.
        ASAN_POISON_MEMORY_REGION(fresh->bytes, fresh->size);
        // Inserted at its place by address, as the binary searches need.
        CarvedBlocks.insert(std::upper_bound(CarvedBlocks.begin(), CarvedBlocks.end(), fresh,
                                             std::less<const CarvedBlock *>()),
                            fresh);
        block = fresh;
        // Doubling keeps the number of blocks low for a large load, while a small one does not
        // reserve the largest size at once.
        next_size = std::min(next_size * 2, kLargestCarvedBlock);
    }
    auto line = reinterpret_cast<EditLine *>(block->bytes + block->used);
    ASAN_UNPOISON_MEMORY_REGION(line, size);
    block->used += size;
    ++block->live;
    // The same formula as in the free line_new, so that line_free can work the block's size back
    // from the capacity.
    line->capacity = int16_t(size - offsetof(EditLine, text));
    return line;
}

// Returns the line the caller must store in place of the old one: the same line when the text
// fits, a larger one after freeing the old, or null with the old line untouched. A column outside
// the line is clamped. Inserting "XY" at column 2 of "abcd" gives "abXYcd".
EditLine *line_insert_text(EditLine *line, int32_t column, const unsigned char *bytes, int32_t n) {
    if (n <= 0) return line;
    int32_t length = line->length + n;
    if (column < 0) column = 0;
    if (column > line->length) column = line->length;
    // Shared empty lines take this branch for n > 0 because their capacity is 0, so they are
    // replaced rather than written, and the copy keeps their kind of break.
    if (length > line->capacity) {
        EditLine *grown = line_new(length);
        if (!grown) return nullptr;
        grown->marker = line->marker;
        grown->soft_break = line->soft_break;
        memcpy(grown->text, line->text, size_t(column));
        memcpy(grown->text + column + n, line->text + column, size_t(line->length - column));
        memcpy(grown->text + column, bytes, size_t(n));
        grown->length = int16_t(length);
        line_free(line);
        return grown;
    }
    // The tail overlaps its new place when it is longer than n, hence memmove.
    memmove(line->text + column + n, line->text + column, size_t(line->length - column));
    memcpy(line->text + column, bytes, size_t(n));
    line->length = int16_t(length);
    return line;
}

// An empty text gives the shared line of that break kind, and the marker is dropped. Without a
// carver the line gets its own allocation; either sort is released through line_free.
EditLine *line_with_text(const unsigned char *bytes, int32_t length, int soft, uint8_t marker,
                         LineCarver *carver) {
    if (length <= 0) return empty_line(soft);
    EditLine *line = carver ? carver->line_new(length) : line_new(length);
    if (!line) return nullptr;
    memcpy(line->text, bytes, size_t(length));
    line->length = int16_t(length);
    line->soft_break = uint8_t(soft);
    line->marker = marker;
    return line;
}

// The result replaces the argument in its slot. A shared line cannot be edited, so the shared line
// of the wanted kind is returned; an owned line of length 0 is freed and replaced in the same way.
EditLine *line_set_break(EditLine *line, int soft) {
    if (is_shared_line(line) || line->length == 0) {
        line_free(line);
        return empty_line(soft);
    }
    line->soft_break = uint8_t(soft);
    return line;
}

// ---------------------------------------------------------------------------------------------
// The line index

// Copies count slot pointers from one line index to another (the ranges may overlap),
// chunk-contiguous piece by piece.
static void MoveSlots(EditBuffer *buffer, int32_t from, int32_t to, int32_t count) {
    if (count <= 0 || from == to) return;
    // Moving towards the end copies from the back, so that slots are read before they are
    // overwritten. The index must be settled, since places in chunks are computed from the slot
    // number.
    if (to > from) {
        int32_t src = from + count, dst = to + count; // one past the ends
        while (count > 0) {
            // Slots from the chunk's start up to the last one still to move. With 256 per chunk,
            // src 258 has 2 and src 256 has 256. Limiting the piece by both rooms keeps it inside
            // one chunk on either side.
            int32_t src_room = ((src - 1) & (kLinesPerChunk - 1)) + 1;
            int32_t dst_room = ((dst - 1) & (kLinesPerChunk - 1)) + 1;
            int32_t piece = std::min(count, std::min(src_room, dst_room));
            src -= piece;
            dst -= piece;
            memmove(&buf_line(buffer, dst), &buf_line(buffer, src), size_t(piece) * sizeof(void *));
            count -= piece;
        }
    } else {
        while (count > 0) {
            // Slots from here to the end of the chunk: from 250 there are 6.
            int32_t src_room = kLinesPerChunk - (from & (kLinesPerChunk - 1));
            int32_t dst_room = kLinesPerChunk - (to & (kLinesPerChunk - 1));
            int32_t piece = std::min(count, std::min(src_room, dst_room));
            memmove(&buf_line(buffer, to), &buf_line(buffer, from), size_t(piece) * sizeof(void *));
            from += piece;
            to += piece;
            count -= piece;
        }
    }
}

static void FreeChunksBeyond(EditBuffer *buffer, int32_t count) {
    // Keeps the chunks that count slots need: 256 keeps one, 257 keeps two, and 0 gives index 0
    // and frees the lot. Chunk pointers are contiguous, so the first null ends the loop.
    for (int32_t k = ((count - 1) >> kChunkShift) + 1; k < kChunkPointers; ++k) {
        if (!buffer->chunk_index[k]) break;
        edit_free(buffer->chunk_index[k]);
        buffer->chunk_index[k] = nullptr;
    }
}

// ---- the loose index

namespace {

// Insertions and removals of at most this many lines keep the index loose; larger ones (a
// paste or a load) settle it and move chunk pointers in batches of 256.
constexpr int32_t kLooseMaxLines = kLinesPerChunk / 2;

// first_line has one entry more than there are chunks, holding the line count, so the last chunk
// needs no special case.
int32_t ChunkFill(const EditIndexSlack *slack, int32_t k) {
    return slack->first_line[k + 1] - slack->first_line[k];
}

// The chunk that holds the line (0 <= index < line count).
int32_t LooseChunkOf(EditIndexSlack *slack, int32_t index) {
    // Neighbouring lines are usually asked for in turn, so the last chunk found and the one after
    // it are tried before the search. The hint must stay below chunks, which is why LooseDelete
    // resets it.
    int32_t k = slack->hint;
    if (index >= slack->first_line[k] && index < slack->first_line[k + 1]) return k;
    if (k + 1 < slack->chunks && index >= slack->first_line[k + 1] &&
        index < slack->first_line[k + 2])
        return slack->hint = k + 1;
    int32_t low = 0, high = slack->chunks - 1;
    while (low < high) {
        // Rounds up so that low = middle makes progress. With low 3 and high 4, rounding down
        // would give 3 again and loop forever.
        int32_t middle = (low + high + 1) / 2;
        if (slack->first_line[middle] <= index) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return slack->hint = low;
}

void ShiftFirstLines(EditIndexSlack *slack, int32_t from_chunk, int32_t change) {
    // The bound includes the entry past the last chunk, so the total line count moves as well.
    for (int32_t k = from_chunk; k <= slack->chunks; ++k)
        slack->first_line[k] += change;
}

// Makes a settled index of at least one line loose; false when the record can't be had.
bool Loosen(EditBuffer *buffer) {
    auto slack =
        static_cast<EditIndexSlack *>(edit_alloc(sizeof(EditIndexSlack), "Buffer Index Chunk"));
    if (!slack) return false;
    const int32_t count = buffer->line_count;
    // 600 lines make 3 chunks with first_line 0, 256, 512, 600. The chunks themselves stay as they
    // are; only the record is added.
    slack->chunks = ((count - 1) >> kChunkShift) + 1;
    for (int32_t k = 0; k <= slack->chunks; ++k)
        slack->first_line[k] = std::min(k * kLinesPerChunk, count);
    buffer->index_slack = slack;
    return true;
}

// Splits chunk k into two halves; false when no chunk pointer is left (1 with the index
// unchanged) or the allocation was refused (0).
int SplitChunk(EditBuffer *buffer, int32_t k) {
    EditIndexSlack *slack = buffer->index_slack;
    // The new chunk's index would equal chunks, so that has to be a usable one. The check comes
    // before the allocation and leaves nothing to undo.
    if (slack->chunks > kLastUsableChunk) return 1;
    auto chunk = static_cast<EditLine **>(
        edit_alloc(kLinesPerChunk * sizeof(EditLine *), "Buffer Index Chunk"));
    if (!chunk) return 0;
    // The upper part moves out: a full chunk of 256 becomes 128 and 128. Neither part then exceeds
    // kLooseMaxLines, so an insertion of up to that many lines fits whichever one it lands in.
    const int32_t fill = ChunkFill(slack, k), half = fill / 2;
    memcpy(chunk, buffer->chunk_index[k] + half, size_t(fill - half) * sizeof(EditLine *));
    memmove(&buffer->chunk_index[k + 2], &buffer->chunk_index[k + 1],
            size_t(slack->chunks - k - 1) * sizeof(void *));
    buffer->chunk_index[k + 1] = chunk;
    // One entry more than the chunk pointers is moved, because first_line also holds the total at
    // its end.
    memmove(&slack->first_line[k + 2], &slack->first_line[k + 1],
            size_t(slack->chunks - k) * sizeof(int32_t));
    slack->first_line[k + 1] = slack->first_line[k] + half;
    ++slack->chunks;
    return 2;
}

// Opens n (at most kLooseMaxLines) slots in a loose index: 1 done, 0 the allocation was
// refused, -1 the index has to be settled first.
int LooseInsert(EditBuffer *buffer, int32_t at, int32_t n) {
    EditIndexSlack *slack = buffer->index_slack;
    // LooseChunkOf needs an existing line, so an insertion at the very end goes to the last chunk
    // directly.
    int32_t k = at == buffer->line_count ? slack->chunks - 1 : LooseChunkOf(slack, at);
    int32_t offset = at - slack->first_line[k];
    if (ChunkFill(slack, k) + n > kLinesPerChunk) {
        int split = SplitChunk(buffer, k);
        // Result 1 from SplitChunk means that no chunk pointer is left. Settling packs the
        // half-filled chunks and may free some, so the caller can retry that way.
        if (split < 2) return split == 1 ? -1 : 0;
        // After a split at 128, offset 130 becomes offset 2 of the next chunk. An offset right on
        // the boundary goes to the start of the second part.
        if (offset >= slack->first_line[k + 1] - slack->first_line[k]) {
            offset -= slack->first_line[k + 1] - slack->first_line[k];
            ++k;
        }
    }
    EditLine **chunk = buffer->chunk_index[k];
    memmove(chunk + offset + n, chunk + offset,
            size_t(ChunkFill(slack, k) - offset) * sizeof(EditLine *));
    for (int32_t i = 0; i < n; ++i)
        chunk[offset + i] = &EmptyHardLine;
    // Chunk k starts where it did; the chunks after it and the total move by n.
    ShiftFirstLines(slack, k + 1, n);
    buffer->line_count += n;
    return 1;
}

// Removes n slots at index at from a loose index; chunks left empty are freed.
void LooseDelete(EditBuffer *buffer, int32_t at, int32_t n) {
    // Works on the slots only: buf_index_delete has already freed the lines they point to.
    EditIndexSlack *slack = buffer->index_slack;
    while (n > 0) {
        // Looked up again on each turn, since the lines after a removed piece close up to the same
        // index.
        int32_t k = LooseChunkOf(slack, at);
        int32_t offset = at - slack->first_line[k], fill = ChunkFill(slack, k);
        int32_t taken = std::min(n, fill - offset);
        EditLine **chunk = buffer->chunk_index[k];
        memmove(chunk + offset, chunk + offset + taken,
                size_t(fill - offset - taken) * sizeof(EditLine *));
        ShiftFirstLines(slack, k + 1, -taken);
        n -= taken;
        buffer->line_count -= taken;
        // A chunk is dropped as soon as it is empty, so those that remain hold at least one line.
        // Its start and the next chunk's are equal by now, and the entry at k + 1 is the one
        // removed.
        if (taken == fill) {
            edit_free(chunk);
            memmove(&buffer->chunk_index[k], &buffer->chunk_index[k + 1],
                    size_t(slack->chunks - k - 1) * sizeof(void *));
            memmove(&slack->first_line[k + 1], &slack->first_line[k + 2],
                    size_t(slack->chunks - k - 1) * sizeof(int32_t));
            --slack->chunks;
            // The chunk pointers have to end in null, because FreeChunksBeyond stops at the first
            // one.
            buffer->chunk_index[slack->chunks] = nullptr;
            // The hint could now name a chunk past the last.
            slack->hint = 0;
        }
    }
    // The last chunk has just been freed, so an empty buffer goes back to a settled index without
    // chunks.
    if (buffer->line_count == 0) {
        edit_free(slack);
        buffer->index_slack = nullptr;
    }
}

} // namespace

// Returns the slot itself so that a caller can replace the line. The reference holds until the
// index next changes, and the index must be below the line count.
EditLine *&buf_line_loose(const EditBuffer *buffer, int32_t index) {
    EditIndexSlack *slack = buffer->index_slack;
    int32_t k = LooseChunkOf(slack, index);
    return buffer->chunk_index[k][index - slack->first_line[k]];
}

void buf_index_settle(EditBuffer *buffer) {
    EditIndexSlack *slack = buffer->index_slack;
    // Callers need not check first: an index that is already settled is left alone.
    if (!slack) return;
    // Line i moves to slot i, never after where it is, so one forward pass packs the chunks.
    int32_t to = 0;
    for (int32_t k = 0; k < slack->chunks; ++k) {
        int32_t from = 0, fill = ChunkFill(slack, k);
        while (from < fill) {
            // With fills of 100 and 200, the second chunk's first 156 lines fill slots 100 to 255
            // of the first chunk, and its other 44 move to its own start. No allocation is needed,
            // so packing cannot be refused.
            int32_t room = kLinesPerChunk - (to & (kLinesPerChunk - 1));
            int32_t piece = std::min(fill - from, room);
            memmove(&buffer->chunk_index[to >> kChunkShift][to & (kLinesPerChunk - 1)],
                    buffer->chunk_index[k] + from, size_t(piece) * sizeof(EditLine *));
            from += piece;
            to += piece;
        }
    }
    FreeChunksBeyond(buffer, buffer->line_count);
    edit_free(slack);
    buffer->index_slack = nullptr;
}

// Opens n slots at index at and returns n, or returns 0 with the lines as they were. The slots
// hold EmptyHardLine until the caller stores its own lines there.
int32_t buf_index_insert(EditBuffer *buffer, int32_t at, int32_t n) {
    int32_t count = buffer->line_count;
    if (n <= 0 || at < 0 || at > count) return 0;
    // 64-bit, so that a huge n cannot wrap past the limit check.
    int64_t new_count = int64_t(count) + n;
    if (((new_count - 1) >> kChunkShift) > kLastUsableChunk) {
        LogMessage("Error: You try insert too many lines in file, limit = 256 K lines");
        ShowMessageBox("You try create too large file.\nCurrent version of editor is limited to "
                       "edit 256 K lines files.\nYour current insertion will be trucated.",
                       "Tarnel Text Editor limitaation", 0, 0, kIconError);
        return 0;
    }
    // Going loose pays off when more than a chunk of slots would have to shift; an index that is
    // already loose stays so. If the record can't be had, the settled path below still works.
    if (n <= kLooseMaxLines &&
        (buffer->index_slack || (count - at > kLinesPerChunk && Loosen(buffer)))) {
        int done = LooseInsert(buffer, at, n);
        if (done >= 0) return done ? n : 0;
    }
    buf_index_settle(buffer);
    // For an empty buffer this is -1, so the loop starts by allocating chunk 0.
    int32_t old_last = (count - 1) >> kChunkShift;
    int32_t new_last = int32_t((new_count - 1) >> kChunkShift);
    for (int32_t k = old_last + 1; k <= new_last; ++k) {
        auto chunk = static_cast<EditLine **>(
            edit_alloc(kLinesPerChunk * sizeof(EditLine *), "Buffer Index Chunk"));
        if (!chunk) {
            // Drops the chunks added so far and leaves the old index intact.
            FreeChunksBeyond(buffer, count);
            return 0;
        }
        buffer->chunk_index[k] = chunk;
    }
    // Inserting exactly one chunk of lines moves each later line to the same place in the next
    // chunk, so the slots need not be copied one by one. LineBuilder flushes in batches of this
    // size for that reason.
    if (n == kLinesPerChunk && at < count) {
        // Rotate the new last chunk into place: only chunk pointers move.
        int32_t k = at >> kChunkShift;
        EditLine **fresh = buffer->chunk_index[new_last];
        memmove(&buffer->chunk_index[k + 1], &buffer->chunk_index[k],
                size_t(new_last - k) * sizeof(void *));
        buffer->chunk_index[k] = fresh;
        // The lines before the insertion point went along with their chunk and are copied back. At
        // 300 these are 44 slots; the new lines then take the other 212 of this chunk and the
        // first 44 of the next.
        memcpy(fresh, buffer->chunk_index[k + 1],
               size_t(at & (kLinesPerChunk - 1)) * sizeof(void *));
    } else if (at < count) {
        MoveSlots(buffer, at, at + n, count - at);
    }
    buffer->line_count = int32_t(new_count);
    for (int32_t i = at; i < at + n; ++i)
        buf_line(buffer, i) = &EmptyHardLine;
    return n;
}

// Frees the lines as well as their slots and returns the new line count. A start out of range or n
// of 0 or less changes nothing, and n is cut at the end of the buffer.
int32_t buf_index_delete(EditBuffer *buffer, int32_t at, int32_t n) {
    int32_t count = buffer->line_count;
    if (at < 0 || at >= count || n <= 0) return count;
    n = std::min(n, count - at);
    for (int32_t i = at; i < at + n; ++i)
        line_free(buf_line(buffer, i));
    // The same choice as for insertion, here judged by the slots after the removed range.
    if (n <= kLooseMaxLines &&
        (buffer->index_slack || (count - at - n > kLinesPerChunk && Loosen(buffer)))) {
        LooseDelete(buffer, at, n);
        return buffer->line_count;
    }
    buf_index_settle(buffer);
    MoveSlots(buffer, at + n, at, count - at - n);
    buffer->line_count = count - n;
    FreeChunksBeyond(buffer, buffer->line_count);
    return buffer->line_count;
}

// ---------------------------------------------------------------------------------------------
// Buffers and views

EditBuffer *buf_find(const char *name) {
    for (EditBuffer *buffer = BufferList; buffer; buffer = buffer->next) {
        // Names that differ only in the case of their letters refer to the same buffer.
        if (strcasecmp(buffer->name, name) == 0) return buffer;
    }
    return nullptr;
}

// The caller keeps the returned block as owned_entries, so that it can be freed even if the
// dictionary later points elsewhere. Capacity is 0 until the block exists, so a refused allocation
// leaves a dictionary with no room.
static PSDictEntry *AllocEntries(PSDict *dict, int32_t capacity) {
    dict->capacity = 0;
    if (capacity <= 0) return nullptr;
    auto entries = static_cast<PSDictEntry *>(
        edit_alloc(size_t(capacity) * sizeof(PSDictEntry), "Dictionary"));
    if (entries) dict->capacity = int16_t(std::min(capacity, kPSDictMaxCapacity));
    dict->entries = entries;
    return entries;
}

EditBuffer *buf_create(const char *name) {
    // An existing buffer is returned as it is, contents included, so the list holds no two buffers
    // of one name.
    if (EditBuffer *found = buf_find(name)) return found;
    auto buffer = static_cast<EditBuffer *>(edit_alloc(sizeof(EditBuffer), "Buffer Header"));
    if (!buffer) return nullptr;
    buffer->name = xstrdup(name);
    if (!buffer->name) {
        edit_free(buffer, "BUFFER");
        return nullptr;
    }
    const BufferDefaults &defaults = EditBufferDefaults;
    buffer->owned_entries = AllocEntries(&buffer->dictionary, defaults.dictionary_entries);
    // A new buffer starts with undo recording off, whatever the defaults say.
    buffer->flags = (defaults.flags & ~kBufUndo) | kBufNoFile;
    buffer->wrap_width = defaults.wrap_width;
    buffer->undo_ring_size = defaults.undo_steps;
    if (buffer->undo_ring_size <= 0) {
        buffer->flags &= ~kBufUndo;
        buffer->undo_ring_size = 1;
    }
    // A refused ring does not fail the creation. RecordsUndo tests the pointer before an edit is
    // recorded.
    buffer->undo_ring = static_cast<UndoRecord **>(
        edit_alloc(size_t(buffer->undo_ring_size) * sizeof(UndoRecord *), "UNDO Stack"));
    buffer->next = BufferList;
    BufferList = buffer;
    return buffer;
}

EditView *view_create(EditBuffer *buffer, int32_t capacity) {
    // A recycled view still carries values from its former use, so the fields below are set
    // explicitly and not left to the zero fill of edit_alloc.
    EditView *view = FreeViews;
    if (view) {
        FreeViews = view->next;
    } else {
        view = static_cast<EditView *>(edit_alloc(sizeof(EditView), "Viewport Structure"));
        if (!view) return nullptr;
    }
    view->dictionary = PSDict{};
    view->dictionary.level = 128; // above every save level: no undo for its definitions
    view->owned_entries = AllocEntries(&view->dictionary, capacity);
    view->buffer = buffer;
    view->reserved = 0;
    view->cursor = view->top = view->region_start = view->region_end = EditPosition{0, 0};
    view->x_region_start = view->x_region_end = EditPosition{0, 0};
    view->window = nullptr;
    view->next = buffer->first_view;
    buffer->first_view = view;
    return view;
}

// view_free clears the buffer pointer and keeps the structure, so a pointer to a released view
// gives 0 until the view is reused.
int view_is_attached(const EditView *view) {
    if (!view || !view->buffer) return 0;
    for (EditView *v = view->buffer->first_view; v; v = v->next) {
        if (v == view) return 1;
    }
    return 0;
}

// Returns 0 when released, 1 when the view was detached already, and 2 when its buffer does not
// list it; nothing changes in the last two cases.
int view_free(EditView *view) {
    if (!view->buffer) return 1;
    // Follows the address of the link, so the first view is unlinked like the others.
    EditView **link = &view->buffer->first_view;
    while (*link && *link != view)
        link = &(*link)->next;
    if (!*link) return 2;
    *link = view->next;
    view->dictionary.count = 0;
    view->dictionary.capacity = 0;
    if (view->dictionary.entries != view->owned_entries)
        LogMessage("ERROR: VIEW Dictionary body has been reallocated ...");
    // Frees the block view_create obtained, not whatever the dictionary points to now.
    edit_free(view->owned_entries);
    view->owned_entries = nullptr;
    view->dictionary.entries = nullptr;
    if (CurrentView == view) CurrentView = nullptr;
    view->buffer = nullptr;
    view->next = FreeViews;
    FreeViews = view;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Positions

EditPosition buf_clamp(const EditBuffer *buffer, int32_t line, int32_t column) {
    if (line < 0) return {0, 0};
    // The position just past the last line is valid and stands for the end of the buffer.
    if (line >= buffer->line_count) return {buffer->line_count, 0};
    int32_t length = buf_line_at(buffer, line)->length;
    // The column is taken as 16 bits and then limited to the line's length, so the result may lie
    // right after the last byte.
    column = int16_t(column) < 0 ? 0 : std::min<int32_t>(int16_t(column), length);
    return {line, int16_t(column)};
}

// Moves by n bytes, line ends included, and returns the signed part of n that the buffer's start
// or end cut off; 0 means the move was completed.
int32_t buf_move_position(const EditBuffer *buffer, int32_t line, int32_t column, int32_t n,
                          int32_t *out_line, int32_t *out_column) {
    EditPosition at = buf_clamp(buffer, line, column);
    int32_t l = at.line, c = at.column;
    int32_t result = 0;
    if (n > 0) {
        for (;;) {
            if (l >= buffer->line_count) {
                result = n;
                break;
            }
            int32_t rest = line_length(buffer, l) - c;
            // A move that ends exactly at the line's end stays on that line.
            if (rest >= n) {
                c += n;
                break;
            }
            // Crossing takes the rest of the line and its end. If that uses up n, the position is
            // column 0 of the next line.
            n -= rest + line_end_bytes(buffer, l);
            ++l;
            c = 0;
            if (n == 0) break;
        }
    } else if (n < 0) {
        for (;;) {
            if (n >= -c) {
                c += n;
                break;
            }
            if (l == 0) {
                result = n + c;
                c = 0;
                break;
            }
            // From column 2 with n = -3, over a one-byte line end, this leaves 0 and stops at the
            // end of the line above.
            n += c + line_end_bytes(buffer, l - 1);
            --l;
            c = line_length(buffer, l);
            if (n >= 0) break;
        }
    }
    *out_line = l;
    *out_column = c;
    return result;
}

// Counts UTF-8 characters, and a line end as one step whatever its kind. Unlike buf_move_position,
// it returns the steps not made as a positive number in both directions.
int32_t buf_move_chars(const EditBuffer *buffer, int32_t line, int32_t column, int32_t n,
                       int32_t *out_line, int32_t *out_column) {
    EditPosition at = buf_clamp(buffer, line, column);
    int32_t l = at.line, c = at.column;
    for (; n > 0; --n) {
        if (l >= buffer->line_count) break;
        const EditLine *text = buf_line_at(buffer, l);
        if (c < text->length) {
            // The limit keeps a character cut short by the line's end from carrying the column
            // past it.
            c = std::min<int32_t>(text->length, c + 1 + utf8_trailing(text->text[c]));
        } else {
            ++l;
            c = 0;
        }
    }
    for (; n < 0; ++n) {
        if (c == 0) {
            if (l == 0) break;
            --l;
            c = line_length(buffer, l);
        } else {
            const EditLine *text = buf_line_at(buffer, l);
            --c;
            // Backs over continuation bytes to the character's first byte, but not past the start
            // of the line.
            while (c > 0 && text->text[c] >= 0x80 && text->text[c] <= 0xBF)
                --c;
        }
    }
    *out_line = l;
    *out_column = c;
    return n < 0 ? -n : n;
}

// Signed byte distance, negative when the second position comes first. Both are clamped, and line
// ends are counted through line_end_bytes as in buf_move_position.
int64_t buf_distance(const EditBuffer *buffer, int32_t line1, int32_t column1, int32_t line2,
                     int32_t column2) {
    EditPosition a = buf_clamp(buffer, line1, column1), b = buf_clamp(buffer, line2, column2);
    int64_t sign = 1;
    if (position_before(b, a)) {
        std::swap(a, b);
        sign = -1;
    }
    if (a.line == b.line) return sign * (b.column - a.column);
    int64_t distance = line_length(buffer, a.line) - a.column + line_end_bytes(buffer, a.line);
    for (int32_t l = a.line + 1; l < b.line; ++l)
        distance += line_length(buffer, l) + line_end_bytes(buffer, l);
    return sign * (distance + b.column);
}

int32_t buf_logical_line_of(const EditBuffer *buffer, int32_t line) {
    int32_t hard = 0;
    line = std::min(line, buffer->line_count);
    for (int32_t l = 0; l < line; ++l)
        hard += buf_line_at(buffer, l)->soft_break ? 0 : 1;
    return hard;
}

// Gives the lines of logical line n as first and one past the last. With ends soft, hard, hard, n
// = 0 gives 0 to 2 and n = 1 gives 2 to 3. The outputs stay untouched when 0 is returned.
int buf_logical_range(const EditBuffer *buffer, int32_t n, int32_t *out_first, int32_t *out_end) {
    if (n < 0 || n >= buffer->line_count) return 0;
    int32_t logical = 0, l = 0;
    while (l < buffer->line_count && logical < n) {
        if (!buf_line_at(buffer, l)->soft_break) ++logical;
        ++l;
    }
    if (l >= buffer->line_count) return 0;
    int32_t end = l;
    // Runs on while lines end in a soft or joined break. If the buffer's last line has such a
    // break, the end is limited to the line count.
    while (end < buffer->line_count && buf_line_at(buffer, end)->soft_break)
        ++end;
    *out_first = l;
    *out_end = std::min(end + 1, buffer->line_count);
    return 1;
}

// Counts hard line ends from line from up to line, and gives the column within the logical line:
// the lengths and break bytes of its earlier lines plus column. A hard end restarts the sum.
int buf_to_logical(const EditBuffer *buffer, int32_t from, int32_t line, int32_t column,
                   int32_t *out_count, int32_t *out_column) {
    int32_t hard = 0, logical_column = 0;
    from = std::max(from, 0);
    line = std::min(line, buffer->line_count);
    for (int32_t l = from; l < line; ++l) {
        const EditLine *text = buf_line_at(buffer, l);
        if (text->soft_break) {
            logical_column += text->length + break_bytes(text);
        } else {
            ++hard;
            logical_column = 0;
        }
    }
    *out_count = hard;
    *out_column = int16_t(logical_column + column);
    return 1;
}

int buf_logical_to_position(const EditBuffer *buffer, int32_t logical_line, int32_t logical_column,
                            int32_t *out_line, int32_t *out_column) {
    int32_t first = 0, end = 0;
    if (!buf_logical_range(buffer, logical_line, &first, &end)) return 0;
    // A column beyond the logical line's end runs on into the lines after it.
    buf_move_position(buffer, first, 0, logical_column, out_line, out_column);
    return 1;
}

// Continuation bytes give 0 like ASCII, so a stray one counts as a character of its own and scans
// still advance.
int utf8_trailing(unsigned char byte) {
    if (byte < 0xC0) return 0;
    if (byte < 0xE0) return 1;
    if (byte < 0xF0) return 2;
    if (byte < 0xF8) return 3;
    if (byte < 0xFC) return 4;
    return 5;
}

// Counts the characters that begin in the first n bytes. For C3 A9 followed by "x", n = 1 and n =
// 2 give 1, and n = 3 gives 2.
int32_t text_char_count(const unsigned char *bytes, int32_t length, int32_t n) {
    int32_t steps = 0;
    for (int32_t at = 0; at < n && at < length; at += 1 + utf8_trailing(bytes[at]))
        ++steps;
    return steps;
}

// The way back from a character count to a byte offset, limited to length in case the last
// character is cut short.
int32_t text_byte_offset(const unsigned char *bytes, int32_t length, int32_t n) {
    int32_t at = 0;
    for (; n > 0 && at < length; --n)
        at += 1 + utf8_trailing(bytes[at]);
    return std::min(at, length);
}

int32_t buf_char_column(const EditBuffer *buffer, int32_t line, int32_t byte_column) {
    // Without UTF-8 the column passes through as it is, with no range check.
    if (!utf8_mode()) return byte_column;
    if (line < 0 || line >= buffer->line_count || byte_column <= 0) return 0;
    const EditLine *text = buf_line_at(buffer, line);
    return text_char_count(text->text, text->length, byte_column);
}

int32_t buf_byte_column(const EditBuffer *buffer, int32_t line, int32_t char_column) {
    if (line < 0 || line >= buffer->line_count || char_column <= 0) return 0;
    const EditLine *text = buf_line_at(buffer, line);
    if (!utf8_mode()) return std::min<int32_t>(char_column, text->length);
    return text_byte_offset(text->text, text->length, char_column);
}

// ---------------------------------------------------------------------------------------------
// Character tables

EditorState::Tables::Tables() {
    // Bytes not assigned below stay kCatOther.
    memset(category, kCatOther, sizeof category);
    for (int c = 'a'; c <= 'z'; ++c)
        category[c] = category[c - 'a' + 'A'] = kCatLetter;
    category[int('\\')] = kCatEscape;
    category[int('{')] = kCatBeginGroup;
    category[int('}')] = kCatEndGroup;
    category[int('$')] = 3;
    category[int('&')] = 4;
    category[int('\r')] = 5;
    category[int('#')] = 6;
    category[int('^')] = 7;
    category[int('_')] = 8;
    category[0] = 9;
    category[int(' ')] = category[int('\t')] = kCatSpace;
    category[int('~')] = 13;
    category[int('%')] = kCatComment;
    category[127] = 15;
    // Case mapping starts as the identity, so letters keep their case until other code fills these
    // tables.
    for (int c = 0; c < 65536; ++c)
        upper_case[c] = lower_case[c] = uint16_t(c);
    // Copies category, so it has to come after the assignments above.
    for (int c = 0; c < 256; ++c) {
        spell_upper_case[c] = spell_lower_case[c] = uint16_t(c);
        spell_category[c] = category[c];
        display_mapping[c] = paste_mapping[c] = copy_mapping[c] = uint16_t(c);
    }
    display_mapping[256] = paste_mapping[256] = copy_mapping[256] = 0;
    display_mapping[257] = paste_mapping[257] = copy_mapping[257] = 0;
}

// ---------------------------------------------------------------------------------------------
// TeX token helpers

int tex_match_control_word(const unsigned char *text, const unsigned char *end, const char *name) {
    // The name must be followed by a non-letter or the end: "end" matches "end{" but not
    // "endgroup".
    size_t length = strlen(name);
    if (size_t(end - text) < length || memcmp(text, name, length) != 0) return 0;
    return text + length < end && is_letter(text[length]) ? 0 : 1;
}

// Skips leading blanks and then one token: an escape with its run of letters, an escape with one
// other byte, or a single byte. Blanks after the token are left, and an escape that is the last
// byte counts as one byte.
const unsigned char *tex_skip_token(const unsigned char *text, const unsigned char *end) {
    while (text < end && (*text == ' ' || *text == '\t'))
        ++text;
    if (text >= end) return text;
    if (EditCategory[*text] == kCatEscape && text + 1 < end) {
        ++text;
        if (!is_letter(*text)) return text + 1;
        while (text < end && is_letter(*text))
            ++text;
        return text;
    }
    return text + 1;
}
