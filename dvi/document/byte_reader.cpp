// The DVI byte reader and the checks the folder's DVI readers share.
#include "dvi/document/byte_reader.h"
#include "kernel/log.h"

#include <cerrno>
#include <cstring>

namespace {

// Bytes are handed out from the stretch between read and end. A seek empties that stretch, so the
// next read goes through DVI_Refill, which loads from the file when one is set and from the
// engine's buffer otherwise. The postamble search reads the file's tail directly, without the
// reader, while the back-pointer walk seeks the reader to one bop after another.
constexpr int kMinFill = 4;

} // namespace

int DVI_Seek(DviReader &reader, FILE *file, DVIBUF *buffer, int32_t offset) {
    reader.file = file;
    reader.buffer = buffer;
    // An empty stretch makes the next read refill, and that refill starts at sourceOffset.
    reader.read = reader.end = reader.window;
    reader.sourceOffset = offset;
    if (file && (offset < 0 || fseek(file, offset, SEEK_SET) != 0)) {
        LogMessage("ERROR: Can't seek correctly: ", strerror(errno ? errno : EINVAL));
        return 0;
    }
    return 1;
}

int DVI_Refill(DviReader &reader) {
    if (reader.file) {
        size_t got = fread(reader.window, 1, kDviWindowSize, reader.file);
        reader.read = reader.window;
        reader.end = reader.window + got;
        reader.sourceOffset += int32_t(got);
    } else if (reader.buffer && reader.bufferGet) {
        int32_t length = 0;
        const unsigned char *stretch =
            reader.bufferGet(reader.buffer, reader.sourceOffset, &length);
        // Returning before any field changes keeps the position, so a later read asks for the same
        // offset again.
        if (!stretch || length <= 0) return -1;
        reader.read = stretch;
        reader.end = stretch + length;
        reader.sourceOffset += length;
    }
    return reader.read < reader.end ? *reader.read++ : -1;
}

int DVI_Peek_Byte(DviReader &reader) {
    int byte = DVI_Next_Byte(reader);
    // At the end nothing was taken, so stepping back would put read before the stretch.
    if (byte >= 0) --reader.read; // the byte stands in the window still
    return byte;
}

uint32_t DVI_Get_Unsigned_Bytes(DviReader &reader, int n) {
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
        int byte = DVI_Next_Byte(reader);
        value = value << 8 | uint32_t(byte < 0 ? 255 : byte);
    }
    return value;
}

int32_t DVI_Get_Special_Length(DviReader &reader, int n) {
    return n < 4 ? int32_t(DVI_Get_Unsigned(reader, n)) : DVI_Get_Signed(reader, n);
}

int32_t DVI_Offset(const DviReader &reader) {
    // With 512 bytes loaded from offset 1000 and 500 of them unread, this gives 1512 - 500 = 1012.
    return reader.sourceOffset - int32_t(reader.end - reader.read);
}

int32_t DVI_Find_Postamble(FILE *file, int32_t size) {
    int32_t count = size < kDviPostambleSearch ? size : kDviPostambleSearch;
    unsigned char tail[kDviPostambleSearch];
    if (count <= 0 || fseek(file, long(size - count), SEEK_SET) != 0 ||
        fread(tail, 1, size_t(count), file) != size_t(count))
        return -1;
    int32_t at = count - 1;
    for (;;) {
        while (at >= 0 && tail[at] != kDviPostPostFill)
            --at;
        if (at < 0) return -1;
        int32_t start = at;
        while (start >= 0 && tail[start] == kDviPostPostFill)
            --start;
        // A shorter run may be part of other data, so the search goes on below it. With a full
        // tail ending in exactly four 223s, at is 515 and start 511: byte 511 is the
        // identification, bytes 507 to 510 the pointer.
        if (at - start >= kMinFill) {
            at = start; // the identification byte
            break;
        }
        at = start;
    }
    if (at < 4) return -1; // no room for the identification byte and the pointer
    if (tail[at] != kDviId) LogMessage("ERROR:", "Wrong version of DVI output in postamble.");
    return int32_t(uint32_t(tail[at - 4]) << 24 | uint32_t(tail[at - 3]) << 16 |
                   uint32_t(tail[at - 2]) << 8 | tail[at - 1]);
}

bool DVI_Walk_Back_Pointers(DviReader &reader, FILE *file, int32_t lastBop, int32_t postamble,
                            int32_t pages, int32_t *offsets, int32_t *counters,
                            DviWalkFault *fault) {
    int32_t offset = lastBop, later = postamble;
    for (int32_t page = pages - 1; page >= 0; --page) {
        int byte = -1;
        if (offset >= 0 && offset < later && DVI_Seek(reader, file, nullptr, offset))
            byte = DVI_Next_Byte(reader);
        if (byte != kDviOpBop && byte != kDviOpShortBop) {
            *fault = {byte, offset};
            return false;
        }
        offsets[page] = offset;
        counters[page] = DVI_Get_Signed(reader, 4);
        // A full bop has nine more counters, 36 bytes, before its back pointer; the short one has
        // the pointer right after \count0.
        if (byte == kDviOpBop)
            DVI_Seek(reader, file, nullptr, DVI_Offset(reader) + 4 * (kDviCounters - 1));
        later = offset;
        // Page 0's pointer is read too but never checked, as the loop ends there.
        offset = DVI_Get_Signed(reader, 4);
    }
    return true;
}
