// The program-wide buffer-chunk list behind the filters BufferWrite and BufferRead, and the
// routines that write it out or move its tail.
#include "kernel/file_internal.h"

#include <cstring>

namespace {

// Keeps bytes written through a filter slot in a singly linked list, from which another slot can
// read them back. A flushed window becomes a new chunk at the tail; a read copies the head chunk
// into the slot's window and frees it, so the data can be read once. The list belongs to the whole
// program, not to a slot, and its head and tail are null together when it is empty. The newest
// bytes stay in the writer's window until a flush, so CopyBuffer looks at both.
struct BufferChunk {
    BufferChunk *next;
    int32_t count;
    unsigned char bytes[kPSFileBufferSize];
};

BufferChunk *ChunkHead = nullptr;
BufferChunk *ChunkTail = nullptr;

void FreeChunk(BufferChunk *chunk) {
    xfree(chunk, "BufferChunk");
}

void AppendChunk(const unsigned char *bytes, int32_t count) {
    BufferChunk *chunk = static_cast<BufferChunk *>(xmalloc(sizeof(BufferChunk), "BufferChunk"));
    if (!chunk) return;
    chunk->next = nullptr;
    chunk->count = count;
    memcpy(chunk->bytes, bytes, size_t(count));
    if (ChunkTail) {
        ChunkTail->next = chunk;
    } else {
        ChunkHead = chunk;
    }
    ChunkTail = chunk;
}

int BufferWriteFlush(PSFileSlot *slot) {
    int32_t n = int32_t(slot->cur - slot->buffer);
    if (n > 0) AppendChunk(slot->buffer, n);
    // The count takes in the whole new window. The first flush after opening has n = 0 and just
    // makes 256 bytes of room: count is 256, the position still 0.
    slot->count += kPSFileBufferSize;
    slot->cur = slot->buffer;
    slot->end = slot->buffer + kPSFileBufferSize;
    return n;
}

int BufferReadFill(PSFileSlot *slot) {
    slot->cur = slot->end = slot->buffer;
    BufferChunk *chunk = ChunkHead;
    if (!chunk) return 0;
    memcpy(slot->buffer, chunk->bytes, size_t(chunk->count));
    slot->end += chunk->count;
    slot->count += chunk->count;
    ChunkHead = chunk->next;
    // With the last chunk gone, the tail would point at freed memory and the next append would
    // write through it.
    if (!ChunkHead) ChunkTail = nullptr;
    int32_t n = chunk->count;
    FreeChunk(chunk);
    return n;
}

void CopyLog(const char *text) {
    LogMessage("PS: ", text);
}

// Moves everything from p on, where p falls inside the chunk list.
void CopyFromChunks(PSFileSlot *buffer, int32_t p, int32_t target) {
    BufferChunk *before = nullptr;
    BufferChunk *split = ChunkHead;
    int32_t base = 0;
    // Stops inside the list because the caller has checked that p is below the total. With two
    // chunks of 256 bytes and p = 300, base ends at 256 and split is the second chunk.
    while (p >= base + split->count) {
        base += split->count;
        before = split;
        split = split->next;
    }
    CopyLog("Copy partial chunk");
    int32_t head = p - base;
    if (head > 0) CopyLog("Write chunk tail.");
    PS_writebytes(target, split->bytes + head, size_t(split->count - head));
    if (head > 0) CopyLog("Step Chunk.");
    CopyLog("Copy other trailing chunks.");
    for (BufferChunk *chunk = split->next; chunk;) {
        BufferChunk *next = chunk->next;
        PS_writebytes(target, chunk->bytes, size_t(chunk->count));
        FreeChunk(chunk);
        chunk = next;
    }
    CopyLog("Copy part from psf buffer ...");
    PS_writebytes(target, buffer->buffer, size_t(buffer->cur - buffer->buffer));
    CopyLog("Refill file buffer to continue writing ...");
    buffer->cur = buffer->buffer;
    buffer->end = buffer->buffer + kPSFileBufferSize;
    // The split chunk becomes the open window again. For p = 300 the count is 512 and cur stands
    // 44 bytes in, so the 212 free bytes put the position at 300.
    buffer->count = base + split->count;
    memcpy(buffer->buffer, split->bytes, size_t(head));
    buffer->cur += head;
    FreeChunk(split);
    ChunkTail = before;
    if (before) {
        before->next = nullptr;
    } else {
        ChunkHead = nullptr;
    }
    CopyLog("End of copying.");
}

const PSFileCallbacks BufferWriteCallbacks = {nullptr, BufferWriteFlush, nullptr, nullptr};
const PSFileCallbacks BufferReadCallbacks = {BufferReadFill, nullptr, nullptr, nullptr};

} // namespace

void BufferWrite_Open(PSFileSlot *slot) {
    slot->flags = kSlotNoRead;
    slot->count = 0;
    slot->cur = slot->end = slot->buffer;
    slot->callbacks = BufferWriteCallbacks;
}

void BufferRead_Open(PSFileSlot *slot) {
    slot->flags = kSlotNoWrite;
    slot->count = 0;
    slot->cur = slot->end = slot->buffer;
    slot->callbacks = BufferReadCallbacks;
}

int BufferChunk_WriteAll(int32_t slot) {
    BufferChunk *chunk = ChunkHead;
    // Detached first, so that a flush into the list during these writes starts a fresh list
    // instead of joining the chunks being freed.
    ChunkHead = ChunkTail = nullptr;
    while (chunk) {
        BufferChunk *next = chunk->next;
        PS_writebytes(slot, chunk->bytes, size_t(chunk->count));
        FreeChunk(chunk);
        chunk = next;
    }
    return 0;
}

int CopyBuffer(int32_t bufferSlot, int32_t position, int32_t target) {
    PSFileSlot *buffer = &PSFileSlots[bufferSlot];
    int64_t total = 0;
    for (const BufferChunk *chunk = ChunkHead; chunk; chunk = chunk->next)
        total += chunk->count;
    if (position >= 0 && position < total) {
        CopyFromChunks(buffer, position, target);
        return 0;
    }
    int64_t n = int64_t(PS_fileposition(bufferSlot)) - position;
    if (position < 0 || n > buffer->cur - buffer->buffer) {
        LogMessage("CopyBuffer-Error: ", "Too long required tail");
    } else if (n < 0) {
        LogMessage("CopyBuffer-Error: ", "buffer is shorter then reqired Pos");
    } else {
        // Stepping cur back removes the tail from the window as it is copied. With 512 bytes in
        // chunks, 88 in the window and position 550, n is 50.
        buffer->cur -= n;
        PS_writebytes(target, buffer->cur, size_t(n));
    }
    return 0;
}
