/*
 * Exercises the table of file slots: opening, reading, writing, seeking, closing, reuse and the
 * effect of save and restore. A slot is named by its index, and a file object also carries the
 * slot's generation, so an old object cannot reach a later stream. A negative saveLevel marks a
 * free slot, which is why slots built by hand set it after they are opened. BufferWrite slots
 * leave their bytes in a shared list of chunks when closed, and BufferRead slots or
 * BufferChunk_WriteAll take them from there, so the writing must come first.
 */
#include "file_test.h"
#include "tests/support/scratch_folder.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using FileSlots = FileTest;

namespace {

// Ten letters; the default length of 10 leaves out the terminating NUL.
const unsigned char kText[] = "abcdefghij";

int32_t OpenString(const unsigned char *bytes = kText, int32_t length = 10) {
    // An index that is no slot, so a failed open does not leave the caller with a random number.
    int32_t slot = -1;
    EXPECT_FALSE(PS_stringfile(bytes, length, &slot));
    return slot;
}

std::string ReadAll(int32_t slot) {
    std::string bytes;
    // The byte arrives as an int, so the negative end mark cannot be mistaken for a byte of the
    // data.
    for (int c; (c = PS_readbyte(slot)) >= 0;)
        bytes += char(c);
    return bytes;
}

std::string TempPath(const char *name) {
    // One folder serves the whole test program, made at the first call, so tests share it and rely
    // on different file names.
    static ScratchFolder folder("test_files");
    return folder / name;
}

std::string FileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes bytes to a BufferWrite slot and closes it, leaving the chunks in the list.
void FillChunks(const std::string &bytes) {
    int32_t slot = PS_newfileslot("BufferWrite");
    // The assertion leaves just this helper; the calling test goes on.
    ASSERT_GE(slot, 0);
    BufferWrite_Open(&PSFileSlots[slot]);
    // PS_newfileslot does not mark the slot as used. Until the level is 0 or more it counts as
    // free and could be handed out again.
    PSFileSlots[slot].saveLevel = 0;
    PS_writebytes(slot, bytes.data(), bytes.size());
    EXPECT_FALSE(PS_closefile(slot));
}

// Reads back what earlier BufferWrite slots left, so FillChunks or a closed writer has to come
// before it.
int32_t OpenBufferRead() {
    int32_t slot = PS_newfileslot("BufferRead");
    BufferRead_Open(&PSFileSlots[slot]);
    PSFileSlots[slot].saveLevel = 0;
    return slot;
}

// An encoding filter that hands its window to its target slot.
int ForwardFlush(PSFileSlot *slot) {
    // In a writing slot the bytes from the start of the buffer up to cur are those still waiting.
    int n = int(slot->cur - slot->buffer);
    PS_writebytes(PS_slotindex(slot->source), slot->buffer, size_t(n));
    // Empties the window and gives it its full size again; otherwise the same bytes would be sent
    // again at the next flush.
    slot->cur = slot->buffer;
    slot->end = slot->buffer + kPSFileBufferSize;
    return n;
}

std::string Pattern(size_t n) {
    std::string bytes;
    // The letters repeat after 26, and 256 is no multiple of 26, so data shifted by a whole chunk
    // would not match.
    for (size_t i = 0; i < n; ++i)
        bytes += char('A' + i % 26);
    return bytes;
}

} // namespace

TEST_F(FileSlots, TableAndGenerations) {
    for (int32_t i = 0; i < kPSFileSlotCount; ++i) {
        EXPECT_LT(PSFileSlots[i].saveLevel, 0);
        EXPECT_EQ(PSFileSlots[i].flags, kSlotFreeFlags);
    }
    int32_t slot = OpenString();
    // Taken while the stream is open, the object records the current generation and goes stale
    // once the slot is closed.
    PSObject file = PS_makefile(slot);
    EXPECT_EQ(PS_fileslot(&file), &PSFileSlots[slot]);
    EXPECT_FALSE(PS_closefile(slot));
    EXPECT_EQ(PS_fileslot(&file), nullptr) << "closed";
    int32_t again = OpenString();
    ASSERT_EQ(again, slot) << "the slot is handed out again";
    EXPECT_EQ(PS_fileslot(&file), nullptr) << "the old object does not reach the new stream";
    PSObject fresh = PS_makefile(again);
    // Both objects name the same slot number and differ by generation.
    EXPECT_FALSE(PS_samevalue(file, fresh));
    // An index that names no usable slot is typecheck, unlike a valid slot that is merely free,
    // checked last.
    EXPECT_EQ(PS_closefile(kPSNoFile), PSErr.typecheck);
    EXPECT_EQ(PS_closefile(-1), PSErr.typecheck);
    EXPECT_FALSE(PS_closefile(slot));
    EXPECT_FALSE(PS_closefile(slot)) << "closing a free slot is no error";
}

TEST_F(FileSlots, ExhaustionAndReclaim) {
    // Slots are given out from the lowest free index up, so the index also shows that the table
    // began empty.
    for (int32_t i = 0; i < kPSOpenSlotCount; ++i)
        ASSERT_EQ(OpenString(), i);
    int32_t slot;
    EXPECT_EQ(PS_stringfile(kText, 10, &slot), PSErr.limitcheck);
    EXPECT_TRUE(log.contains("WARNING: No more files for: StringDecode"));
    EXPECT_TRUE(log.contains("Info: 255: SL=0, Name=StringDecode Count=10"));
    EXPECT_TRUE(log.contains("End of List"));

    // An ended filter with an empty window is reclaimed, closing its source with it; a filter
    // whose source has been given to another stream leaves that stream alone.
    PSFileSlot &filter = PSFileSlots[7];
    filter.ended = 1;
    // Ended and with nothing left in its window, the slot has no more bytes to give, so its place
    // can be taken.
    filter.cur = filter.end;
    // The source's index is stored plus one: 4 stands for slot 3.
    filter.closeSource = 1 + 3;
    filter.source = &PSFileSlots[3];
    // Copied so that a later close can tell whether slot 3 still holds the same stream.
    filter.sourceGeneration = PSFileSlots[3].generation;
    EXPECT_EQ(PS_newfileslot("x"), 7);
    EXPECT_LT(PSFileSlots[3].saveLevel, 0) << "the source was closed with it";

    // Slot 7 was handed out but is still marked free, so it is put in use by hand and tied to slot
    // 3 before that one is reopened.
    PSFileSlots[7].saveLevel = 0;
    PSFileSlots[7].closeSource = 1 + 3;
    PSFileSlots[7].source = &PSFileSlots[3];
    PSFileSlots[7].sourceGeneration = PSFileSlots[3].generation;
    // Slot 3 is the one free place, and opening it changes its generation. Slot 7 now holds an
    // outdated number and must not close it.
    ASSERT_EQ(OpenString(), 3);
    EXPECT_FALSE(PS_closefile(7));
    EXPECT_GE(PSFileSlots[3].saveLevel, 0) << "the reused source stays open";
}

TEST_F(FileSlots, DirectionAndFreeSlots) {
    int32_t slot = OpenString();
    // The answer is -1 alike for the wrong direction, a free slot and kPSNoFile.
    EXPECT_EQ(PS_putc(slot, 'x'), -1) << "read-only";
    EXPECT_FALSE(PS_closefile(slot));
    EXPECT_EQ(PS_getc(slot), -1) << "free";
    EXPECT_EQ(PS_getc(kPSNoFile), -1);
    EXPECT_EQ(PS_putc(kPSNoFile, 'x'), -1);
}

TEST_F(FileSlots, DiskFiles) {
    std::string path = TempPath("disk.txt");
    int32_t slot;
    ASSERT_FALSE(PS_file(path.c_str(), "wb", &slot));
    EXPECT_STREQ(PS_filelayer()->label(slot), path.c_str());
    EXPECT_EQ(PS_fileposition(slot), 0) << "a new file is at its start";
    // Longer than one 256-byte window, so part of it is flushed on the way; the position 305
    // counts flushed and waiting bytes together.
    std::string bytes = Pattern(300);
    PS_writebytes(slot, "hello", 5);
    EXPECT_EQ(PS_fileposition(slot), 5);
    PS_writebytes(slot, bytes.data(), bytes.size());
    EXPECT_EQ(PS_fileposition(slot), 305);
    EXPECT_EQ(PS_getc(slot), -1) << "write-only";
    // Waiting bytes have to reach the file before the position moves. The L then replaces the
    // third letter, and the rest stays as written.
    ASSERT_EQ(PS_setfileposition(slot, 2), 1);
    PS_writebytes(slot, "L", 1);
    EXPECT_FALSE(PS_closefile(slot));
    EXPECT_EQ(FileBytes(path), "heLlo" + bytes);

    ASSERT_FALSE(PS_file(path.c_str(), "rb", &slot));
    char three[3];
    EXPECT_EQ(PS_readbytes(slot, three, 3), 3u);
    EXPECT_EQ(PS_fileposition(slot), 3);
    ASSERT_EQ(PS_setfileposition(slot, 1), 1);
    EXPECT_EQ(PS_readbyte(slot), 'e');
    ASSERT_EQ(PS_setfileposition(slot, 290), 1);
    // Position 290 lies 5 bytes further than in the pattern because of the leading word, hence
    // 285.
    EXPECT_EQ(ReadAll(slot), bytes.substr(285));
    // A disk file refuses a negative position, while a string file below moves to its start.
    EXPECT_EQ(PS_setfileposition(slot, -1), 0);
    EXPECT_FALSE(PS_closefile(slot));

    EXPECT_EQ(PS_file(TempPath("missing.txt").c_str(), "rb", &slot), PSErr.undefinedfilename);
    EXPECT_LT(PSFileSlots[0].saveLevel, 0) << "the slot taken stays free";
    std::string longname = TempPath("") + std::string(kPSMaxFileName, 'a');
    EXPECT_EQ(PS_file(longname.c_str(), "wb", &slot), PSErr.limitcheck);
}

TEST_F(FileSlots, SaveLevelsAndRestore) {
    std::string path = TempPath("levels.txt");
    ASSERT_EQ(PS_save(), 0);
    int32_t local = OpenString();
    EXPECT_EQ(PSFileSlots[local].saveLevel, 1);
    // In global mode a new slot gets level 0 even under a save, so the restore below leaves it
    // open.
    PSGlobalMode = 1;
    int32_t disk;
    ASSERT_FALSE(PS_file(path.c_str(), "wb", &disk));
    EXPECT_EQ(PSFileSlots[disk].saveLevel, 0) << "global allocation";
    PSGlobalMode = 0;
    PSObject file = PS_makefile(local);
    EXPECT_EQ(PS_isglobal(&file), 0);
    // Closes slots whose level is above the 0 restored to: the local one at level 1 goes and the
    // disk file stays.
    EXPECT_FALSE(PS_restore(0, 1));
    EXPECT_LT(PSFileSlots[local].saveLevel, 0) << "closed by restore";
    EXPECT_GE(PSFileSlots[disk].saveLevel, 0);

    // A filter above the level is closed before the stream it writes to, so its last bytes
    // still arrive, although that stream has the lower index.
    ASSERT_EQ(PS_save(), 0);
    int32_t target;
    ASSERT_FALSE(PS_file(path.c_str(), "wb", &target));
    int32_t filter = PS_newfileslot("Forward");
    ASSERT_GT(filter, target);
    PSFileSlot &forward = PSFileSlots[filter];
    forward.flags = kSlotNoRead;
    forward.callbacks.flush = ForwardFlush;
    forward.source = &PSFileSlots[target];
    forward.sourceGeneration = PSFileSlots[target].generation;
    // Matches the target's level, so one restore has to close both and their order matters.
    forward.saveLevel = 1;
    // Four bytes do not fill the window, so they wait in the filter until its close flushes them.
    PS_writebytes(filter, "tail", 4);
    EXPECT_FALSE(PS_restore(0, 1));
    EXPECT_LT(PSFileSlots[target].saveLevel, 0);
    EXPECT_EQ(FileBytes(path), "tail");
}

TEST_F(FileSlots, StringFiles) {
    int32_t slot = OpenString();
    EXPECT_EQ(PS_fileposition(slot), 0);
    char two[2];
    PS_readbytes(slot, two, 2);
    EXPECT_EQ(PS_fileposition(slot), 2);
    ASSERT_EQ(PS_setfileposition(slot, 4), 1);
    EXPECT_EQ(PS_readbyte(slot), 'e');
    // A string file clamps and still answers 1: -3 becomes the start and 100 becomes the end at
    // 10.
    ASSERT_EQ(PS_setfileposition(slot, -3), 1);
    EXPECT_EQ(PS_readbyte(slot), 'a');
    ASSERT_EQ(PS_setfileposition(slot, 100), 1);
    EXPECT_EQ(PS_readbyte(slot), -1);
    EXPECT_EQ(PS_fileposition(slot), 10);
    PSObject file = PS_makefile(slot);
    EXPECT_STREQ(PS_objtext(&file), "-file(0:StringDecode+10)-");
}

TEST_F(FileSlots, StringArrayFiles) {
    PSObject array = PS_newarray(4);
    ASSERT_EQ(PS_type(array), kArrayType);
    array.value.array[0] = String("abcd");
    array.value.array[1] = String("");
    array.value.array[2] = String("efghi");
    array.value.array[3] = String("jk");
    int32_t slot;
    ASSERT_FALSE(PS_stringarrayfile(&array, 0, &slot));
    EXPECT_EQ(ReadAll(slot), "abcdefghijk") << "an empty element does not end the stream";
    EXPECT_TRUE(PSFileSlots[slot].ended);
    // Position 6 skips the 4 bytes of the first element and the empty second, then goes 2 into the
    // third, so reading resumes at g. The seek also revives a stream that had ended.
    ASSERT_EQ(PS_setfileposition(slot, 6), 1);
    EXPECT_EQ(PS_fileposition(slot), 6);
    EXPECT_EQ(ReadAll(slot), "ghijk");
    ASSERT_EQ(PS_setfileposition(slot, 0), 1);
    EXPECT_EQ(ReadAll(slot), "abcdefghijk");
    // Past the 11 bytes the seek is refused, where a single string would clamp.
    EXPECT_EQ(PS_setfileposition(slot, 50), 0);
    EXPECT_FALSE(PS_closefile(slot));

    // With 1 as the second argument an element of odd length loses its last byte: efghi gives
    // efgh, and the even ones are whole.
    ASSERT_FALSE(PS_stringarrayfile(&array, 1, &slot));
    EXPECT_EQ(ReadAll(slot), "abcdefghjk") << "the pad byte of the odd element is dropped";
    EXPECT_FALSE(PS_closefile(slot));

    // An element that is no string at the open is typecheck; one stored later is skipped.
    array.value.array[1] = PS_makeint(5);
    EXPECT_EQ(PS_stringarrayfile(&array, 0, &slot), PSErr.typecheck);
    array.value.array[1] = String("");
    ASSERT_FALSE(PS_stringarrayfile(&array, 0, &slot));
    // The change is seen by the open stream, so elements are fetched from the array as reading
    // reaches them and not copied at the open.
    array.value.array[2] = PS_makeint(5);
    EXPECT_EQ(ReadAll(slot), "abcdjk");
    EXPECT_TRUE(log.contains(".... wrong type of string"));

    PSObject string = String("xyz");
    // A plain string is accepted too and becomes an ordinary string stream.
    ASSERT_FALSE(PS_stringarrayfile(&string, 0, &slot));
    EXPECT_STREQ(PSFileSlots[slot].label, "StringDecode");
    PSObject number = PS_makeint(1);
    EXPECT_EQ(PS_stringarrayfile(&number, 0, &slot), PSErr.typecheck);
}

TEST_F(FileSlots, PositionsOfSlotsWithoutSeek) {
    std::string bytes = Pattern(600);
    FillChunks(bytes);
    int32_t slot = OpenBufferRead();
    std::string first(300, 0);
    ASSERT_EQ(PS_readbytes(slot, first.data(), 300), 300u);
    // After 300 bytes the window holds the second chunk, positions 256 to 511. So 290 can be
    // reached again, 10 is gone, and 550 is reached by reading on.
    EXPECT_EQ(PS_setfileposition(slot, 290), 1) << "back inside the window";
    EXPECT_EQ(PS_readbyte(slot), bytes[290]);
    EXPECT_EQ(PS_setfileposition(slot, 10), 0) << "before the window";
    EXPECT_EQ(PS_setfileposition(slot, 550), 1);
    EXPECT_EQ(PS_readbyte(slot), bytes[550]);
    EXPECT_EQ(PS_setfileposition(slot, 10000), 1) << "reads and drops to the end";
    EXPECT_EQ(PS_readbyte(slot), -1);
}

TEST_F(FileSlots, BufferChunks) {
    std::string bytes = Pattern(600);
    FillChunks(bytes);
    std::string path = TempPath("chunks.txt");
    int32_t disk;
    ASSERT_FALSE(PS_file(path.c_str(), "wb", &disk));
    // Writes the chunks in the order they were filled and takes them off the list, as the empty
    // read at the end shows.
    EXPECT_EQ(BufferChunk_WriteAll(disk), 0);
    EXPECT_FALSE(PS_closefile(disk));
    EXPECT_EQ(FileBytes(path), bytes);
    int32_t reader = OpenBufferRead();
    EXPECT_EQ(ReadAll(reader), "") << "the list was emptied";
}

TEST_F(FileSlots, CopyBuffer) {
    std::string path = TempPath("copy.txt");
    int32_t buffer = PS_newfileslot("BufferWrite");
    BufferWrite_Open(&PSFileSlots[buffer]);
    PSFileSlots[buffer].saveLevel = 0;
    std::string bytes = Pattern(700); // chunks of 256 and 256, 188 bytes in the window
    PS_writebytes(buffer, bytes.data(), bytes.size());
    EXPECT_EQ(PS_fileposition(buffer), 700);

    int32_t target;
    ASSERT_FALSE(PS_file(path.c_str(), "wb", &target));
    // The two chunks cover 512 bytes, so 650 lies 138 into the window. The last 50 bytes move to
    // the target, and the buffer is cut to 650.
    EXPECT_EQ(CopyBuffer(buffer, 650, target), 0) << "a position inside the window";
    EXPECT_FALSE(PS_closefile(target));
    EXPECT_EQ(FileBytes(path), bytes.substr(650));
    EXPECT_EQ(PS_fileposition(buffer), 650);

    ASSERT_FALSE(PS_file(path.c_str(), "wb", &target));
    // Position 300 lies 44 into the second chunk. Its other 212 bytes and the 138 left in the
    // window make the 350 that are moved.
    EXPECT_EQ(CopyBuffer(buffer, 300, target), 0) << "a position inside the second chunk";
    EXPECT_FALSE(PS_closefile(target));
    EXPECT_EQ(FileBytes(path), bytes.substr(300, 350));
    EXPECT_TRUE(log.contains("PS: Write chunk tail."));
    EXPECT_TRUE(log.contains("PS: End of copying."));
    EXPECT_EQ(PS_fileposition(buffer), 300) << "the head of the chunk is back in the window";
    // Written right after the cut, the mark must land at position 300, which shows that the buffer
    // can be written on after its chunk was taken back.
    PS_writebytes(buffer, "!", 1);
    EXPECT_FALSE(PS_closefile(buffer));
    int32_t reader = OpenBufferRead();
    EXPECT_EQ(ReadAll(reader), bytes.substr(0, 300) + "!");

    // Dropping the earlier messages leaves just those of the two refused positions.
    log.clear();
    buffer = PS_newfileslot("BufferWrite");
    BufferWrite_Open(&PSFileSlots[buffer]);
    PSFileSlots[buffer].saveLevel = 0;
    PS_writebytes(buffer, "abc", 3);
    // Just 3 bytes were written, so a tail from position 5 does not exist; a negative position is
    // refused with a different message.
    CopyBuffer(buffer, 5, target);
    EXPECT_TRUE(log.contains("CopyBuffer-Error: buffer is shorter then reqired Pos"));
    CopyBuffer(buffer, -5, target);
    EXPECT_TRUE(log.contains("CopyBuffer-Error: Too long required tail"));
}
