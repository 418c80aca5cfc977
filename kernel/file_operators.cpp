// The kernel's file operators: token, opening and closing files, reading and writing bytes,
// strings and lines, positions, status and running files.
#include "kernel/exec_internal.h"
#include "kernel/file_internal.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace {

// Carries out the file operators on the operand stack, where operand 0 is the top. A routine
// checks the number of operands, then their types and access, works through a slot index, and then
// replaces or pops the operands. Low-level reads report the end of data and a decoding error
// alike, so the routines that read from a file ask PS_slotfault before they answer false. The Op
// functions near the end give these routines the signature used for dispatch.
constexpr int kWriteObjectDepth = 10;
// Sizes round up to whole pages: 1025 bytes give 2 pages, an empty file 0.
constexpr int32_t kStatusPageSize = 1024;
constexpr const char *kReusableLabel = "ReusableStreamDecode";

// The scanner's open procedures, kept aside while token scans a whole token of its own.
struct ScannerState {
    // Initialised before the constructor body runs, so it holds the outer level that the body then
    // sets to 0.
    int32_t level = PSProcLevel;
    int32_t starts[kPSProcStartLevels];
    ScannerState() {
        // At level 0 there is nothing to keep and starts stays unset; the destructor tests the
        // same level, so it doesn't read it.
        if (level) memcpy(starts, PSProcStart, sizeof(starts));
        PSProcLevel = 0;
    }
    ~ScannerState() {
        if (level) memcpy(PSProcStart, starts, sizeof(starts));
        PSProcLevel = level;
    }
};

// The open slot of a file operand: typecheck for another type, ioerror for a closed file or a
// slot that serves another stream by now.
PSNameId FileOperand(int32_t n, int32_t *slot) {
    const PSObject &file = ps::operand(n);
    if (PS_type(file) != kFileType) return PSErr.typecheck;
    PSFileSlot *open = PS_fileslot(&file);
    if (!open) return PSErr.ioerror;
    *slot = PS_slotindex(open);
    return 0;
}

// Errors come in a fixed order: wrong type, closed file, recorded fault, then access. Access can
// be denied by the file object itself or by the slot, which is closed to reading when it was
// opened for writing. On success the slot index is valid for direct use in PSFileSlots.
PSNameId ReadableFile(int32_t n, int32_t *slot) {
    PSNameId error = FileOperand(n, slot);
    if (error) return error;
    if (PSNameId fault = PS_slotfault(*slot)) return fault;
    bool denied = (ps::operand(n).flags & kPSNoRead) || (PSFileSlots[*slot].flags & kSlotNoRead);
    return denied ? PSErr.invalidaccess : 0;
}

PSNameId WritableFile(int32_t n, int32_t *slot) {
    PSNameId error = FileOperand(n, slot);
    if (error) return error;
    if (PSNameId fault = PS_slotfault(*slot)) return fault;
    bool denied = (ps::operand(n).flags & kPSNoWrite) || (PSFileSlots[*slot].flags & kSlotNoWrite);
    return denied ? PSErr.invalidaccess : 0;
}

// A string that is to receive bytes needs write access only, one that supplies them read access
// only.
PSNameId StringOperand(int32_t n, bool writable) {
    const PSObject &string = ps::operand(n);
    if (PS_type(string) != kStringType) return PSErr.typecheck;
    if (string.flags & (writable ? kPSNoWrite : kPSNoRead)) return PSErr.invalidaccess;
    return 0;
}

// The result shares its bytes with the given string and starts at the same place; only the length
// differs. Callers pass a length no greater than the original, so it fits 16 bits.
PSObject Substring(const PSObject &string, size_t length) {
    PSObject result = string;
    result.length = uint16_t(length);
    return result;
}

PSNameId OpenFile() {
    PSNameId error = ps::need(2);
    char letter, path[kPSMaxFileName + 1];
    if (!error) error = PS_accessoperand(ps::operand(0), "rwa", &letter);
    if (!error) error = PS_textoperand(ps::operand(1), kPSMaxFileName, path);
    if (error) return error;
    // Under restriction, writing and appending reach just the standard output files. Reading
    // passes here because PS_file and the opener make their own checks.
    if (letter != 'r' && PS_restricted() && !PS_standardoutput(path)) return PSErr.invalidaccess;
    const char *mode = letter == 'r' ? "rb" : letter == 'w' ? "wb" : "ab";
    int32_t slot;
    error = PS_file(path, mode, &slot);
    if (error) return error;
    ps::replace(2, PS_makefile(slot));
    return 0;
}

PSNameId Token() {
    PSNameId error = ps::need(1);
    if (error) return error;
    PSObject source = ps::operand(0);
    PSObject token;
    if (PS_type(source) == kStringType) {
        if (source.flags & kPSNoRead) return PSErr.invalidaccess;
        int32_t slot;
        error = PS_stringfile(source.value.string, source.length, &slot);
        if (error) return error;
        {
            ScannerState state;
            error = PS_token(slot, &token, 1);
        }
        // The position is the number of bytes the scanner took; it has to be read while the slot
        // is still open.
        int32_t used = int32_t(PS_fileposition(slot));
        (void)PS_closefile(slot); // our open slot: can't fail
        if (error == PSErr.endoffile) {
            ps::replace(1, PS_makebool(false));
            return 0;
        }
        if (error) return error;
        // The rest of the string is a view into the same bytes: with length 10 and used 4, it
        // starts at offset 4 and has length 6.
        source.value.string += used;
        source.length = uint16_t(source.length - used);
        ps::replace(1, source);
    } else {
        int32_t slot;
        error = ReadableFile(0, &slot);
        if (error) return error;
        {
            ScannerState state;
            error = PS_token(slot, &token, 1);
        }
        if (error == PSErr.endoffile) {
            // The scanner's endoffile may stand for data that broke off at a decoding error, which
            // must not pass as a plain false.
            if (PSNameId fault = PS_slotfault(slot)) return fault;
            ps::replace(1, PS_makebool(false));
            return 0;
        }
        if (error) return error;
        ps::pop(1);
    }
    ps::push(token);
    ps::push(PS_makebool(true));
    return 0;
}

PSNameId CloseFile() {
    PSNameId error = ps::need(1);
    if (error) return error;
    const PSObject &file = ps::operand(0);
    if (PS_type(file) != kFileType) return PSErr.typecheck;
    // A file whose slot was closed, or handed to another stream since, is closed already.
    PSFileSlot *open = PS_fileslot(&file);
    PSNameId fault = 0;
    if (open) {
        (void)PS_closefile(PS_slotindex(open));   // an open slot: can't fail
        // Asked after the close, because the close callback can itself record a fault, as
        // DiskFile_Close does when fclose fails. The operand is popped even when a fault is
        // returned.
        fault = PS_slotfault(PS_slotindex(open)); // a data error or a short write
    }
    ps::pop(1);
    return fault;
}

PSNameId Read() {
    int32_t slot;
    PSNameId error = ps::need(1);
    if (!error) error = ReadableFile(0, &slot);
    if (error) return error;
    int byte = PS_readbyte(slot);
    if (byte < 0) {
        // The data ends at a decoding error: ioerror now, as on the next read.
        if (PSNameId fault = PS_slotfault(slot)) return fault;
        ps::replace(1, PS_makebool(false));
        return 0;
    }
    ps::replace(1, PS_makeint(byte));
    ps::push(PS_makebool(true));
    return 0;
}

PSNameId Write() {
    int32_t slot;
    PSNameId error = ps::need(2);
    if (!error) error = WritableFile(1, &slot);
    if (error) return error;
    if (PS_type(ps::operand(0)) != kIntegerType) return PSErr.typecheck;
    // Only the low eight bits are written: 256 gives byte 0, and -1 gives 255.
    PS_writebyte(slot, ps::integer(0) & 0xFF);
    ps::pop(2);
    return 0;
}

// file string -> substring bool, for readstring, readhexstring and readline.
PSNameId ReadInto(int code) {
    int32_t slot = -1;
    PSNameId error = ps::need(2);
    if (!error) error = ReadableFile(1, &slot);
    if (!error) error = StringOperand(0, true);
    if (error) return error;
    PSObject string = ps::operand(0);
    unsigned char *bytes = string.value.string;
    size_t size = string.length, length = 0;
    bool filled;
    switch (code) {
    case kOpReadString:
        // An empty string would count as filled without taking a byte, so a loop that reads until
        // false would never end.
        if (size == 0) return PSErr.rangecheck;
        length = PS_readbytes(slot, bytes, size);
        filled = length == size;
        break;
    case kOpReadHexString: {
        // Holds the first digit of a pair, or -1 when none is waiting. Other characters are
        // skipped, even between the two digits: \"4 F\" sets high to 4, passes the space, and
        // stores 4 * 16 + 15 = 79.
        int high = -1;
        while (length < size) {
            int c = PS_readbyte(slot);
            if (c < 0) break;
            int value = isxdigit(c) ? (isdigit(c) ? c - '0' : (c | 0x20) - 'a' + 10) : -1;
            if (value < 0) continue;
            if (high < 0) {
                high = value;
            } else {
                bytes[length++] = (unsigned char)(high * 16 + value);
                high = -1;
            }
        }
        filled = length == size;
        break;
    }
    default: // readline
        filled = false;
        for (;;) {
            int c = PS_readbyte(slot);
            if (c < 0) break;
            if (c == '\n') {
                filled = true;
                break;
            }
            if (c == '\r') {
                int next = PS_readbyte(slot);
                // A lone carriage return ends the line too, so the byte after it belongs to the
                // next line and is given back. Stepping back one place is valid because
                // PS_readbyte has just taken that byte from the window.
                if (next >= 0 && next != '\n') --PSFileSlots[slot].cur;
                filled = true;
                break;
            }
            // Tested after the line ends, so a line of exactly size bytes still fits; only a
            // further data byte is a rangecheck.
            if (length == size) return PSErr.rangecheck;
            bytes[length++] = (unsigned char)c;
        }
    }
    // Without a fault, the bytes read before the end are still returned, together with false.
    if (!filled) {
        if (PSNameId fault = PS_slotfault(slot)) return fault;
    }
    ps::replace(2, Substring(string, length));
    ps::push(PS_makebool(filled));
    return 0;
}

PSNameId WriteFrom(int code) {
    int32_t slot;
    PSNameId error = ps::need(2);
    if (!error) error = WritableFile(1, &slot);
    if (!error) error = StringOperand(0, false);
    if (error) return error;
    const PSObject &string = ps::operand(0);
    if (code == kOpWriteString) {
        PS_writebytes(slot, string.value.string, string.length);
    } else {
        PS_writehex(slot, string.value.string, string.length);
    }
    ps::pop(2);
    return 0;
}

PSNameId BytesAvailable() {
    int32_t slot = -1;
    PSNameId error = ps::need(1);
    if (!error) error = FileOperand(0, &slot);
    if (error) return error;
    const PSFileSlot &s = PSFileSlots[slot];
    bool reusable = s.label && strcmp(s.label, kReusableLabel) == 0;
    // Only a reusable stream knows its size: 1000 bytes with the position at 300 give 700. For
    // other files the answer is -1, meaning unknown.
    int64_t available = reusable ? ReusableStream_Size(&s) - PS_fileposition(slot) : -1;
    if (available > INT32_MAX) return PSErr.limitcheck;
    ps::replace(1, PS_makeint(int32_t(available)));
    return 0;
}

// An input file is read to its end; an output file hands its window to the stream.
PSNameId FlushFile() {
    int32_t slot = -1;
    PSNameId error = ps::need(1);
    if (!error) error = FileOperand(0, &slot);
    if (error) return error;
    PSFileSlot &s = PSFileSlots[slot];
    if (!(s.flags & kSlotNoRead)) {
        // PS_getc refills an empty window and takes one byte; moving cur to the end drops the
        // rest, so the loop runs once per window, not per byte.
        while (PS_getc(slot) >= 0)
            s.cur = s.end;
    } else if (s.callbacks.flush) {
        s.callbacks.flush(&s);
        // The flush callback has only handed the bytes to the C library, which buffers them again.
        // The close callback marks a slot whose handle is a C stream; a gzip slot's handle must
        // not reach fflush.
        if (s.callbacks.close == DiskFile_Close) fflush(s.handle.stream);
    }
    ps::pop(1);
    return 0;
}

PSNameId ResetFile() {
    int32_t slot = -1;
    PSNameId error = ps::need(1);
    if (!error) error = FileOperand(0, &slot);
    if (error) return error;
    (void)PS_setfileposition(slot, 0); // a stream that can't go back keeps its place
    ps::pop(1);
    return 0;
}

// The file clock's epoch is up to the implementation, so the time is converted to the system
// clock, which counts from 1970.
int32_t Seconds(std::filesystem::file_time_type time) {
    auto system = std::chrono::file_clock::to_sys(time);
    return int32_t(
        std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count());
}

PSNameId Status() {
    PSNameId error = ps::need(1);
    if (error) return error;
    if (PS_type(ps::operand(0)) == kFileType) {
        ps::replace(1, PS_makebool(PS_fileslot(&ps::operand(0)) != nullptr));
        return 0;
    }
    char path[kPSMaxFileName + 1];
    error = PS_textoperand(ps::operand(0), kPSMaxFileName, path);
    // A name containing a NUL can't belong to a file, so the answer is false rather than an error.
    if (error == PSErr.undefinedfilename) {
        ps::replace(1, PS_makebool(false));
        return 0;
    }
    if (error) return error;
    NormalizePath(path);
    // Comes before the first file system query, so a refused path gives the same error whether or
    // not the file exists.
    if (PSNameId refused = PS_checkread(path)) return refused;
    std::error_code failed;
    std::filesystem::file_status status = std::filesystem::status(path, failed);
    if (failed || !std::filesystem::exists(status)) {
        ps::replace(1, PS_makebool(false));
        return 0;
    }
    uintmax_t bytes = 0;
    if (!std::filesystem::is_directory(status)) bytes = std::filesystem::file_size(path, failed);
    // On failure file_size returns the largest uintmax_t, which must not reach the page sum. The
    // next call resets the error code, so each test of it concerns one query.
    if (failed) bytes = 0;
    int32_t modified = Seconds(std::filesystem::last_write_time(path, failed));
    if (failed) modified = 0;
    // Pages and bytes of files past 2 GiB stop at the largest integer.
    uintmax_t pages = (bytes + kStatusPageSize - 1) / kStatusPageSize;
    ps::replace(1, PS_makeint(int32_t(std::min(pages, uintmax_t(INT32_MAX)))));
    ps::push(PS_makeint(int32_t(std::min(bytes, uintmax_t(INT32_MAX)))));
    ps::push(PS_makeint(modified)); // the file system keeps no creation time
    ps::push(PS_makeint(modified));
    ps::push(PS_makebool(true));
    return 0;
}

PSNameId FileIsDir() {
    char path[kPSMaxFileName + 1];
    PSNameId error = ps::need(1);
    if (!error) error = PS_textoperand(ps::operand(0), kPSMaxFileName, path);
    // A name with a NUL is treated as an empty path, which is answered with false below without a
    // read check or a file system query.
    if (error == PSErr.undefinedfilename)
        path[0] = 0;
    else if (error)
        return error;
    NormalizePath(path);
    if (PSNameId refused = path[0] ? PS_checkread(path) : 0) return refused;
    std::error_code failed;
    bool directory = path[0] && std::filesystem::is_directory(path, failed);
    ps::replace(1, PS_makebool(directory && !failed));
    return 0;
}

PSNameId WriteObject() {
    int32_t slot;
    PSNameId error = ps::need(3);
    if (!error) error = WritableFile(2, &slot);
    if (error) return error;
    if (PS_type(ps::operand(0)) != kIntegerType) return PSErr.typecheck;
    error = PS_writeobject(&ps::operand(1), slot, kWriteObjectDepth);
    if (error) return error;
    ps::pop(3);
    return 0;
}

// The label is copied: a disk file's label is freed when the file closes.
PSNameId FileName() {
    int32_t slot = -1;
    PSNameId error = ps::need(1);
    if (!error) error = FileOperand(0, &slot);
    if (error) return error;
    const char *label = PSFileSlots[slot].label ? PSFileSlots[slot].label : "";
    size_t length = strlen(label);
    // A longer label is cut to the longest string the kernel can make.
    if (length > size_t(kPSMaxLength)) length = size_t(kPSMaxLength);
    PSObject string = PS_newstring(int32_t(length));
    if (PS_type(string) != kStringType) return PSErr.VMerror;
    memcpy(string.value.string, label, length);
    ps::replace(1, string);
    return 0;
}

PSNameId Run(ps::OperatorCall &call) {
    char path[kPSMaxFileName + 1];
    PSNameId error = ps::need(1);
    if (!error) error = PS_textoperand(ps::operand(0), kPSMaxFileName, path);
    int32_t slot;
    if (!error) error = PS_file(path, "rb", &slot);
    if (error) return error;
    // The name goes before the file runs, so the program finds the stack as it was below it; path
    // keeps its own copy of the text.
    ps::pop(1);
    return call.run_file(slot, path);
}

} // namespace

PSNameId OpToken(int) {
    return Token();
}

PSNameId OpFile(int) {
    return OpenFile();
}

PSNameId OpPipeExitCode(int) {
    return PS_pushint(PSPipeExitCode);
}

PSNameId OpCloseFile(int) {
    return CloseFile();
}

PSNameId OpRead(int) {
    return Read();
}

PSNameId OpWrite(int) {
    return Write();
}

// The code tells apart the operators that share a routine: readstring, readhexstring and readline
// here, plain and hexadecimal writing in OpWriteFrom.
PSNameId OpReadInto(int code) {
    return ReadInto(code);
}

PSNameId OpWriteFrom(int code) {
    return WriteFrom(code);
}

PSNameId OpBytesAvailable(int) {
    return BytesAvailable();
}

PSNameId OpFlush(int) {
    LogLine_Flush();
    return 0;
}

PSNameId OpFlushFile(int) {
    return FlushFile();
}

PSNameId OpResetFile(int) {
    return ResetFile();
}

PSNameId OpStatus(int) {
    return Status();
}

PSNameId OpFileIsDir(int) {
    return FileIsDir();
}

PSNameId OpWriteObject(int) {
    return WriteObject();
}

PSNameId OpFileName(int) {
    return FileName();
}

PSNameId OpCurrentFile(int) {
    PSObject file = PS_makefile(PSCurrentFile);
    return PS_push(&file);
}

// run: the file (of a DOS EPS file its PostScript section) runs under the operator's node; its
// errors went through their own path.
PSNameId OpRun(int, ps::OperatorCall &call) {
    return Run(call);
}

// The limit leaves out the closing NUL, so text must have room for limit + 1 bytes. It is written
// only on success.
PSNameId PS_textoperand(const PSObject &object, size_t limit, char *text) {
    const char *bytes;
    size_t length;
    if (PS_type(object) == kStringType) {
        if (object.flags & kPSNoRead) return PSErr.invalidaccess;
        bytes = reinterpret_cast<const char *>(object.value.string);
        length = object.length;
    } else if (PS_type(object) == kNameType) {
        bytes = PS_nametext(object.value.name);
        length = strlen(bytes);
    } else {
        return PSErr.typecheck;
    }
    if (length > limit) return PSErr.limitcheck;
    if (memchr(bytes, 0, length)) return PSErr.undefinedfilename;
    memcpy(text, bytes, length);
    text[length] = 0;
    return 0;
}

// The length is tested before the first byte is looked at, so an empty string is refused without
// reading its data.
PSNameId PS_accessoperand(const PSObject &object, const char *letters, char *letter) {
    if (PS_type(object) != kStringType) return PSErr.typecheck;
    if (object.flags & kPSNoRead) return PSErr.invalidaccess;
    // strchr would find a NUL at the end of letters.
    if (object.length != 1 || !object.value.string[0] || !strchr(letters, object.value.string[0])) {
        return PSErr.invalidaccess;
    }
    *letter = char(object.value.string[0]);
    return 0;
}

PSNameId PS_fileoperator(int code, const PSExecNode *node, const PSObject *op) {
    return PSKernel_Dispatch(code, node, op);
}
