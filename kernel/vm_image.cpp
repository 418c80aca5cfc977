// Start-up images: enciphered, compressed start-up files, either PostScript text or
// pre-tokenised. The reader and the run of an image.
//
// Layout of an image file (numbers least significant byte first unless said otherwise):
//   magic        4 bytes 0x89 "TVM"
//   kind         1 byte: "T" pre-tokenised, "P" PostScript text
//   the rest     IDEA-enciphered in whole 8-byte blocks with the key of the start-up name;
//                deciphered, it is LZW data (ended by the end-of-data code, the last block
//                padded with zero bytes) that decompresses to:
//     check      4 bytes "TVM1" (a wrong key garbles it)
//     length     4 bytes: the bytes of the body
//     body       kind "P": the PostScript text.
//                kind "T": pool size (3 bytes: b0 ^ A, then the high, then the middle byte),
//                the pool, token count N (2 bytes: b0 ^ B, then the high byte), N token
//                texts (a length byte ^ C, then the text's bytes ^ D), then the token stream.
// The pool: string count (2 bytes: b0 ^ B, then the high byte), one offset into the pool per
// string (3 bytes: b0 ^ E, then the high, then the middle byte), then the strings' bytes ^ F.
// A string ends where the next begins, the last at the end of the pool; offsets must rise and
// lie past the offset table, and no string is longer than 65535 bytes.
// Token stream codes: a byte below 224 is the code; 224 to 251 make the code
// (byte & 31) x 256 + the next byte; 252 to 255 are "[", "]", "{" and "}". Codes 0 to N-1
// give table[code] executable, N to 2N-1 table[code - N] literal, 2N to 3N-1 the value of
// table[code - 2N] on the dictionary stack, 3N and above pool string code - 3N.
// The key of a start-up name: for each of the eight units an FNV-1a hash of the name's bytes
// from a seed of its own, folded to 16 bits.
#include "kernel/file_internal.h"
#include "kernel/vm_image_internal.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint16_t kSlotTokenStreamFlags = kSlotTokenStream | 0x02 | 0x04;
constexpr uint32_t kHashSeed = 2166136261u;
constexpr uint32_t kHashPrime = 16777619u;
constexpr uint32_t kUnitSeed = 0x9E3779B9u;

// The tables of the image being run; an image run from another keeps the other's aside.
constexpr PSImageTables &Current = PSKernel.files.image;

bool ReadWhole(int32_t slot, void *bytes, size_t n) {
    return PS_readbytes(slot, bytes, n) == n;
}

uint32_t Little32(const unsigned char *b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

int32_t StringOffset(int32_t s) {
    if (s >= Current.stringCount) return Current.poolSize;
    const unsigned char *entry = Current.pool + 2 + 3 * s;
    return int32_t(entry[0] ^ kVMMaskOffset) + 65536 * entry[1] + 256 * entry[2];
}

// The string table of the pool: its count, rising offsets, strings of at most 65535 bytes.
bool PoolValid() {
    if (Current.poolSize < 2) return false;
    Current.stringCount = int32_t(Current.pool[0] ^ kVMMaskCount) + 256 * Current.pool[1];
    int32_t previous = 2 + 3 * Current.stringCount;
    if (previous > Current.poolSize) return false;
    if (Current.stringCount > 0) {
        if (StringOffset(0) < previous) return false;
        previous = StringOffset(0);
    }
    for (int32_t s = 1; s <= Current.stringCount; ++s) {
        int32_t offset = StringOffset(s);
        if (offset < previous || offset - previous > kPSMaxLength) return false;
        previous = offset;
    }
    return true;
}

// Scans one token text into the table entry.
PSNameId ScanEntry(const unsigned char *text, int32_t length, PSObject *entry) {
    int32_t slot;
    if (PS_stringfile(text, length, &slot)) return PSErr.limitcheck;
    PSNameId error = PS_token(slot, entry, 1);
    (void)PS_closefile(slot); // our open slot: can't fail
    return error == PSErr.endoffile ? PSErr.syntaxerror : error;
}

PSNameId ReadTable(int32_t slot) {
    unsigned char count[2];
    if (!ReadWhole(slot, count, 2)) return PSErr.syntaxerror;
    int32_t n = int32_t(count[0] ^ kVMMaskCount) + 256 * count[1];
    if (n <= 0) return PSErr.syntaxerror;
    Current.table = static_cast<PSObject *>(xmalloc(sizeof(PSObject) * size_t(n), "VMToken"));
    if (!Current.table) return PSErr.VMerror;
    for (int32_t i = 0; i < n; ++i) {
        unsigned char text[256];
        int length = PS_readbyte(slot);
        if (length < 0) return PSErr.syntaxerror;
        length ^= kVMMaskTextLength;
        if (!ReadWhole(slot, text, size_t(length))) return PSErr.syntaxerror;
        for (int k = 0; k < length; ++k)
            text[k] ^= kVMMaskTextByte;
        PSNameId error = ScanEntry(text, length, &Current.table[i]);
        if (error) return error;
        Current.tableSize = i + 1;
    }
    return 0;
}

PSNameId ReadImage(int32_t slot) {
    unsigned char size[3];
    if (!ReadWhole(slot, size, 3)) return PSErr.syntaxerror;
    int32_t n = int32_t(size[0] ^ kVMMaskPoolSize) + 65536 * size[1] + 256 * size[2];
    if (n <= 0) return PSErr.syntaxerror;
    Current.pool = static_cast<unsigned char *>(xmalloc(size_t(n), "VMString"));
    if (!Current.pool) return PSErr.VMerror;
    Current.poolSize = n;
    if (!ReadWhole(slot, Current.pool, size_t(n)) || !PoolValid()) return PSErr.syntaxerror;
    return ReadTable(slot);
}

PSNameId PoolString(int32_t s, PSObject *token) {
    if (s >= Current.stringCount) {
        fprintf(stderr, "Strings Index out of range sInd=%d, sCnt=%d\n", s, Current.stringCount);
        return PSErr.syntaxerror;
    }
    int32_t start = StringOffset(s), length = StringOffset(s + 1) - start;
    PSObject string = PS_newstring(length);
    if (PS_type(string) != kStringType) return PSErr.VMerror;
    for (int32_t i = 0; i < length; ++i)
        string.value.string[i] = Current.pool[start + i] ^ kVMMaskStringByte;
    *token = string;
    return 0;
}

// A table entry as a token of now: simple objects get the current creation level.
PSObject Entry(int32_t i) {
    PSObject token = Current.table[i];
    if (PS_type(token) <= kOperatorType) token.level = PS_newlevels();
    return token;
}

// Closes a slot unless it was closed and handed out again meanwhile.
void CloseIfOpen(int32_t slot, uint16_t generation) {
    if (PSFileSlots[slot].saveLevel >= 0 && PSFileSlots[slot].generation == generation) {
        (void)PS_closefile(slot); // an open slot: can't fail
    }
}

// A failure outside the run, recorded in $error for handleerror.
PSNameId Unrun(PSNameId error, int32_t slot) {
    PSObject file = PS_makefile(slot);
    PSLastError = error;
    (void)PS_seterror(error, nullptr, &file); // gives back the error it was given
    return error;
}

// Runs the decompressed data of the LZW slot: the check, the body length, the body.
PSNameId RunBody(int32_t lzw, int kind) {
    unsigned char prefix[kVMImagePrefixSize];
    if (!ReadWhole(lzw, prefix, sizeof prefix) || memcmp(prefix, kVMImageCheck, 4) != 0) {
        return Unrun(PSErr.syntaxerror, lzw);
    }
    int64_t end = int64_t(kVMImagePrefixSize) + Little32(prefix + 4);
    PSImageTables outer = Current;
    PSNameId result = 0;
    if (kind == kVMImageTokens) {
        Current = PSImageTables();
        result = VMImage_Read(lzw);
        if (result) {
            Unrun(result, lzw);
        } else {
            PSFileSlots[lzw].flags |= kSlotTokenStreamFlags;
        }
    }
    uint16_t generation = PSFileSlots[lzw].generation;
    if (!result) result = PS_runslot(lzw, nullptr, 1);
    // A run that reached the end of short or broken data has not run the whole file.
    bool open = PSFileSlots[lzw].saveLevel >= 0 && PSFileSlots[lzw].generation == generation;
    if (!result && open && (PS_slotfault(lzw) || PS_fileposition(lzw) != end)) {
        result = Unrun(PSErr.ioerror, lzw);
    }
    if (kind == kVMImageTokens) {
        VMImage_Free();
        Current = outer;
    }
    return result;
}

} // namespace

PSNameId VMImage_Read(int32_t slot) {
    VMImage_Free();
    PSNameId error = ReadImage(slot);
    if (error) VMImage_Free();
    return error;
}

void VMImage_Free() {
    if (Current.pool) xfree(Current.pool, "VMString");
    if (Current.table) xfree(Current.table, "VMToken");
    Current = PSImageTables();
}

PSNameId VMImage_Token(int32_t slot, int byte, PSObject *token) {
    int32_t code = byte;
    if (byte >= kVMFirstWideByte) {
        int low = PS_readbyte(slot);
        if (low < 0) return PSErr.syntaxerror;
        code = (byte & 31) * 256 + low;
    }
    int32_t n = Current.tableSize;
    if (n == 0) return PSErr.syntaxerror;
    if (code < 2 * n) {
        *token = Entry(code % n);
        if (code < n) {
            token->flags |= kPSExecutable;
        } else {
            token->flags &= uint8_t(~kPSExecutable);
        }
        return 0;
    }
    if (code < 3 * n) {
        PSObject value = Entry(code - 2 * n);
        if (!PS_load(&value)) return PSErr.undefined;
        *token = value;
        return 0;
    }
    return PoolString(code - 3 * n, token);
}

void VMImage_Key(const char *name, uint16_t key[kIDEAKeyUnits]) {
    for (int i = 0; i < kIDEAKeyUnits; ++i) {
        uint32_t h = kHashSeed ^ (kUnitSeed * uint32_t(i + 1));
        for (const char *c = name; *c; ++c)
            h = (h ^ (unsigned char)*c) * kHashPrime;
        key[i] = uint16_t(h ^ (h >> 16));
    }
}

bool VMImage_Is(int32_t slot) {
    PSFileSlot &s = PSFileSlots[slot];
    if (s.cur >= s.end && PS_getc(slot) >= 0) --s.cur; // the first bytes stay in the window
    return s.end - s.cur >= 4 && memcmp(s.cur, kVMImageMagic, 4) == 0;
}

PSNameId VMImage_Run(int32_t slot, const uint16_t *key, int kind) {
    unsigned char header[kVMImageHeaderSize];
    if (!ReadWhole(slot, header, sizeof header) || memcmp(header, kVMImageMagic, 4) != 0) {
        return Unrun(PSErr.syntaxerror, slot);
    }
    int found = header[4];
    if ((found != kVMImageTokens && found != kVMImageText) || (kind && found != kind)) {
        return Unrun(PSErr.syntaxerror, slot);
    }
    int32_t decipher = XXXDecode_Open(&PSFileSlots[slot], key);
    if (decipher < 0) return Unrun(PSErr.limitcheck, slot);
    uint16_t decipherGeneration = PSFileSlots[decipher].generation;
    int32_t base = PSOcount;
    PSObject source = PS_makefile(decipher);
    int32_t lzw = -1;
    PSNameId result = PS_push(&source);
    if (!result) result = kernel::open_filter_by_name("LZWDecode", &lzw);
    PSOcount = base;
    if (result) Unrun(result, slot);
    if (!result) {
        uint16_t generation = PSFileSlots[lzw].generation;
        result = RunBody(lzw, found);
        CloseIfOpen(lzw, generation);
    }
    CloseIfOpen(decipher, decipherGeneration);
    return result;
}

PSNameId kernel::run_vm_image_body(const std::string &body) {
    int32_t slot;
    if (body.size() > INT32_MAX) return PSErr.limitcheck;
    if (PS_stringfile(reinterpret_cast<const unsigned char *>(body.data()), int32_t(body.size()),
                      &slot)) {
        return PSErr.limitcheck;
    }
    PSNameId result = VMImage_Read(slot);
    if (!result) {
        PSFileSlots[slot].flags |= kSlotTokenStream;
        result = PS_runslot(slot, nullptr, 1);
        VMImage_Free();
    }
    (void)PS_closefile(slot); // our open slot: can't fail
    return result;
}
