// File slots, streams, the scanner and the filters.
#pragma once

#include "kernel/objects.h"

#include <climits>
#include <cstdio>

struct PSExecNode;
// ---------------------------------------------------------------------------------------------
// File slots and the scanner
//
// Every file object and every filter is one record of a fixed table of 257 stream slots. A
// file object holds its slot index in value.slot and the slot's generation in length, so an
// object of a closed slot is told apart from the stream that takes the slot next.

inline constexpr int32_t kPSFileSlotCount = 257; // the table
inline constexpr int32_t kPSOpenSlotCount = 256; // indexes 0-255 are handed out
inline constexpr int32_t kPSNoFile = 256;        // the slot of "no file" (currentfile outside runs)
inline constexpr int32_t kPSFileBufferSize = 256;
inline constexpr size_t kPSMaxFileName = PATH_MAX - 1; // the system's; longer are limitcheck
inline constexpr size_t kPSMaxCommand = 255;           // longer pipe commands are limitcheck

// Slot flags.
inline constexpr uint16_t kSlotTokenStream = 0x01; // pre-tokenised image (with 0x02 and 0x04)
inline constexpr uint16_t kSlotNoRead = 0x20;
inline constexpr uint16_t kSlotNoWrite = 0x40;
inline constexpr uint16_t kSlotFreeFlags = 0x60;

struct PSFileSlot;

// The behaviour of a stream kind. fill, flush and close return -1 when the stream has no
// native handle. fill: window = the next bytes (cur = end at the end of the stream), count
// raised by their number, returns it. flush: empties the bytes from the buffer start to cur
// and reopens a 256-byte window, returns the bytes written. close: releases the handle and
// the label, 0 on success. seek: the next byte read is the one at the position, 0 on success.
struct PSFileCallbacks {
    int (*fill)(PSFileSlot *slot);
    int (*flush)(PSFileSlot *slot);
    int (*close)(PSFileSlot *slot);
    int (*seek)(PSFileSlot *slot, int64_t position);
};

// Kind-specific handle of a slot.
union PSSlotHandle {
    void *pointer;
    FILE *stream;
    intptr_t index; // next element of a string-array stream, current chunk of a chunk stream
};

// One stream. The position is count - (end - cur), for reading and writing alike.
struct PSFileSlot {
    int16_t saveLevel; // < 0: free; else the save level at which it was opened
    uint16_t flags;
    uint16_t generation;   // counted up each time the slot is handed out
    int16_t ended;         // set by a decoding filter whose data is exhausted
    unsigned char *cur;    // next byte to read, or next free byte to write
    unsigned char *end;    // end of the valid bytes (reading) or of the room (writing)
    unsigned char *buffer; // the slot's own kPSFileBufferSize bytes, kept for its life
    int64_t count;         // bytes passed through the window before the current one
    PSFileCallbacks callbacks;
    int32_t closeSource; // 1 + index of a slot closed together with this one; 0 for none
    PSFileSlot *source;  // source slot of a decoding filter, target of some encoding filters
    uint16_t sourceGeneration;
    const char *label; // a disk file's path (a tracked copy its close frees), or a filter's name
    PSSlotHandle handle;
    void *aux;
    PSObject object; // the string, array of strings or procedure the slot works from
    int16_t state16;
    int32_t state32;
};

// Takes a free slot (or reclaims an ended filter with an empty window) and returns its index,
// or -1 after the "No more files" warning and slot dump. The caller sets saveLevel, flags,
// callbacks and label; a slot whose saveLevel stays below 0 remains free.
int32_t PS_newfileslot(const char *label);
// The save level for a slot opened now: 0 under global allocation, else the save level.
int16_t PS_slotlevel();

// A file object for an open slot (its current generation), or for kPSNoFile.
PSObject PS_makefile(int32_t slot);
// The slot of a file object: null when the index is out of range, the slot is free or has
// been handed out again since the object was made (callers raise ioerror).
PSFileSlot *PS_fileslot(const PSObject *file);
inline int32_t PS_slotindex(const PSFileSlot *slot); // in kernel/state.h, with the table

// Byte routines. PS_getc and PS_putc are the refill and overflow paths for a cursor that has
// reached end: -1 for a free slot, a slot of the wrong direction, the end of the stream, or a
// failed flush (the byte is dropped).
int PS_getc(int32_t slot);
int PS_putc(int32_t slot, int byte);
// PS_readbyte and PS_writebyte take the cursor's byte, inline in kernel/state.h.
inline int PS_readbyte(int32_t slot);
inline int PS_writebyte(int32_t slot, int byte);
int PS_writebytes(int32_t slot, const void *bytes, size_t n); // 0
int PS_writehex(int32_t slot, const void *bytes, size_t n);   // 0; two upper-case digits a byte
size_t PS_readbytes(int32_t slot, void *buffer, size_t n);    // bytes read; fewer at the end

// Closes the slot and the chain of its closeSource slots: 0, or typecheck when the index is
// not 0 to 255.
[[nodiscard]] PSNameId PS_closefile(int32_t slot);
// Positions are 64-bit: files and streams may pass 2 GiB.
int64_t PS_fileposition(int32_t slot);
[[nodiscard]] int PS_setfileposition(int32_t slot, int64_t position); // 1 on success, else 0
// The size of a disk file's slot, or -1 for any other stream.
int64_t PS_filesize(int32_t slot);

// Openers: 0 with the slot index, or the error. limitcheck also for a path longer than
// kPSMaxFileName bytes. A mode beginning with "r" reads, any other writes.
// %stdin, %stdout and %stderr are the process's streams, and write no file.
[[nodiscard]] PSNameId PS_file(const char *path, const char *mode, int32_t *slot);
// Whether the path names %stdout or %stderr, which restricted code may write.
bool PS_standardoutput(const char *path);
// A read-only slot over bytes that must stay valid while it is open (not copied).
[[nodiscard]] PSNameId PS_stringfile(const unsigned char *bytes, int32_t length, int32_t *slot);
// A string, or an array of strings read one after the other; pad drops the last byte of each
// odd-length element.
[[nodiscard]] PSNameId PS_stringarrayfile(const PSObject *object, int pad, int32_t *slot);

// The program-wide buffer-chunk list behind the filters BufferWrite and BufferRead.
void BufferWrite_Open(PSFileSlot *slot);
void BufferRead_Open(PSFileSlot *slot);
int BufferChunk_WriteAll(int32_t slot);
int CopyBuffer(int32_t bufferSlot, int32_t position, int32_t target);

// The scanner. PS_token: 0 with a token in result; endoffile at the end of the data;
// syntaxerror, limitcheck or undefined. reset: a nonzero nesting level is cleared first and
// the end of data inside an open procedure is syntaxerror; without reset that end gives
// endoffile and the procedure stays open for the next piece of text.
[[nodiscard]] PSNameId PS_token(int32_t slot, PSObject *result, int reset);

inline constexpr int kPSProcStartLevels = 64; // see PSProcStart in kernel/state.h

// The kernel's file operators (codes 71 token, 118 file ... 140 currentfile) in the manner of
// a module dispatch routine: errors are raised through PS_error with the node and operator
// (the operand count set back first) and its result returned; the loop passes a nonzero
// result up unchanged. gzfile, crc32 and pipefile are handed to PS_filteroperator.
[[nodiscard]] PSNameId PS_fileoperator(int code, const PSExecNode *node, const PSObject *op);

// ---------------------------------------------------------------------------------------------
// Filters, pipes and gzip files
//
// The built-in filter registry and its constructors, pipes to commands, gzip files and the
// restricted mode.

// Makes a registry filter over the operands on the stack: 0 with the slot index, or the error
// (undefinedfiltername for a name not in the registry, limitcheck without a free slot).
[[nodiscard]] PSNameId Open_Filter(PSNameId name, int32_t *slot);
namespace kernel {
[[nodiscard]] PSNameId open_filter_by_name(const char *name,
                                           int32_t *slot); // Open_Filter by the name's text
} // namespace kernel
// A slot for a filter's source (a file's own slot; a new slot over a string or procedure,
// given in closeSource as its index + 1) or target (a file, or a string written in place).
[[nodiscard]] PSNameId Prepare_FilterSource(const PSObject *object, int32_t *slot,
                                            int32_t *closeSource, const char *label);
[[nodiscard]] PSNameId Prepare_FilterTarget(const PSObject *object, int32_t *slot,
                                            int32_t *closeSource, const char *label);
[[nodiscard]] PSNameId Get_FilterCloseSource(const PSObject *dict, int *flag);
// An ASCII85Decode slot over a slot (the scanner's <~ strings), or -1.
int32_t ASCII85Decode_OpenOn(int32_t source);
// The image filters whose undecoded input a device can take (the pass-through slot is
// Image_PassThrough in kernel/state.h).
enum PSPassThroughKind { kPassThroughNone = 0, kPassThroughDCT = 1, kPassThroughFax = 2 };
// The parameters of a CCITTFaxDecode filter, as its dictionary gave them.
struct PSFaxParams {
    int32_t K, Columns, Rows;
    bool EncodedByteAlign, BlackIs1;
};
namespace kernel {
// The kind of a filter slot that has not read from its source yet; kPassThroughNone for any
// other slot, and for one that has started, as its copy would miss the bytes already read.
PSPassThroughKind pass_through_kind(const PSFileSlot *slot);
// False when the slot is not a CCITTFaxDecode filter.
bool fax_params(const PSFileSlot *slot, PSFaxParams *params);
} // namespace kernel
// ioerror when a data error or a short write happened on the slot's stream; readers saw the
// end of the data, and the next read, write or closefile raises it.
[[nodiscard]] PSNameId PS_slotfault(int32_t slot);
// Records a data error or short write of the slot's stream (a reader's data ends).
void PS_setslotfault(PSFileSlot *slot);
// How much a ReusableStreamDecode filter may hold in memory, in KB (the optparam
// "ReusableStreamMaxKB"); more data is VMerror.
inline constexpr int32_t kPSReusableStreamMaxKB = 1024 * 1024;
extern int32_t PSReusableStreamMaxKB;
// The compression level of FlateEncode filters made from now on (initially 1).
extern int32_t PSFlateLevel;

// A command started with an argv (no shell); the text is not changed.
[[nodiscard]] PSNameId PS_pipefile(const char *command, const char *mode, int32_t *slot);
[[nodiscard]] PSNameId GZ_file(const char *path, const char *mode, int32_t *slot);

// The operators gzfile, crc32, pipefile and the registry part of filter (a name not in
// filterdict), in the manner of a module dispatch routine.
[[nodiscard]] PSNameId PS_filteroperator(int code, const PSExecNode *node, const PSObject *op);
