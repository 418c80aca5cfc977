// DCTDecode: JPEG data decoded through libjpeg, one image row per fill.
#include "kernel/filter_internal.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include <jerror.h>

namespace {

const JOCTET kEndOfImage[] = {0xFF, JPEG_EOI};

// Each filter has its own managers, so two open DCT streams never share their input.
struct PSJpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

struct PSJpegSource {
    jpeg_source_mgr manager;
    PSFileSlot *filter;
    PSPassThroughTarget passThrough;
    bool startOfFile;
    // The source window handed to libjpeg (handedEnd null when none). Its bytes go to the
    // pass-through slot once libjpeg is done with them, so that the bytes after the
    // end-of-image marker, which go back to the source, are not copied.
    const JOCTET *handedStart, *handedEnd;
};

struct PSDctState {
    jpeg_decompress_struct info;
    PSJpegError error;
    PSJpegSource source;
    JSAMPARRAY row;    // &rowBytes: the row outlives libjpeg's image pool
    JSAMPROW rowBytes; // malloc'd
    JDIMENSION rowLength;
    bool finished; // read through the end-of-image marker
};

void FatalError(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
    LogMessage("ERROR-DCTDecode: ", text);
    longjmp(reinterpret_cast<PSJpegError *>(info->err)->jump, 1);
}

void Warning(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
    LogMessage("WARNING-DCTDecode: ", text);
}

void InitSource(j_decompress_ptr info) {
    reinterpret_cast<PSJpegSource *>(info->src)->startOfFile = true;
}

// Copies the handed bytes before next to the pass-through slot.
void PassHanded(PSJpegSource *src, const JOCTET *next) {
    if (src->handedEnd && next >= src->handedStart && next <= src->handedEnd)
        src->passThrough.Write(src->handedStart, size_t(next - src->handedStart));
    src->handedEnd = nullptr;
}

boolean FillSource(j_decompress_ptr info) {
    PSJpegSource *src = reinterpret_cast<PSJpegSource *>(info->src);
    PSFileSlot *source = FilterSource(src->filter);
    PassHanded(src, src->handedEnd);
    if (source && source->cur >= source->end && FilterByte(source) >= 0) FilterUnread(source);
    if (!source || source->cur >= source->end) {
        if (src->startOfFile) {
            LogMessage("ERROR-DCTDecode: ", "Empty JPEG input");
            ERREXIT(info, JERR_INPUT_EMPTY);
        }
        WARNMS(info, JWRN_JPEG_EOF);
        src->manager.next_input_byte = kEndOfImage;
        src->manager.bytes_in_buffer = sizeof kEndOfImage;
        return TRUE;
    }
    src->manager.next_input_byte = source->cur;
    src->manager.bytes_in_buffer = size_t(source->end - source->cur);
    src->handedStart = source->cur;
    src->handedEnd = source->end;
    source->cur = source->end;
    src->startOfFile = false;
    return TRUE;
}

void SkipSource(j_decompress_ptr info, long n) {
    jpeg_source_mgr *src = info->src;
    while (n > long(src->bytes_in_buffer)) {
        n -= long(src->bytes_in_buffer);
        FillSource(info);
    }
    if (n > 0) {
        src->next_input_byte += n;
        src->bytes_in_buffer -= size_t(n);
    }
}

void TermSource(j_decompress_ptr) {}

// Gives the source back the bytes libjpeg took but did not use.
void ReturnUnused(PSDctState *state) {
    PSFileSlot *source = FilterSource(state->source.filter);
    const JOCTET *next = state->source.manager.next_input_byte;
    if (source && state->source.handedEnd && source->end == state->source.handedEnd &&
        source->cur == source->end && next >= source->buffer && next <= source->end) {
        source->cur = const_cast<unsigned char *>(next);
    }
    PassHanded(&state->source, next);
}

// The calls into libjpeg, each in a function of its own holding only plain data, so that
// libjpeg's jump back out of an error skips no destructor. Each returns false after an error.
bool StartDecompressor(PSDctState *state) {
    if (setjmp(state->error.jump)) return false;
    jpeg_read_header(&state->info, TRUE);
    jpeg_start_decompress(&state->info);
    state->rowLength = state->info.output_width * JDIMENSION(state->info.output_components);
    state->rowBytes = static_cast<JSAMPROW>(malloc(state->rowLength ? state->rowLength : 1));
    state->row = &state->rowBytes;
    return state->rowBytes != nullptr;
}

bool ReadRow(PSDctState *state, JDIMENSION *lines) {
    if (setjmp(state->error.jump)) return false;
    *lines = jpeg_read_scanlines(&state->info, state->row, 1);
    return true;
}

bool FinishDecompressor(PSDctState *state) {
    if (state->finished) return true;
    state->finished = true;
    if (setjmp(state->error.jump)) return false;
    if (state->info.output_scanline < state->info.output_height)
        jpeg_abort_decompress(&state->info); // closed before its last row: nothing to check
    else
        jpeg_finish_decompress(&state->info);
    return true;
}

bool CreateDecompressor(PSDctState *state) {
    if (setjmp(state->error.jump)) return false;
    jpeg_create_decompress(&state->info);
    return true;
}

PSDctState *MakeState(PSFileSlot *slot) {
    PSDctState *state = static_cast<PSDctState *>(calloc(1, sizeof(PSDctState)));
    if (!state) return nullptr;
    state->info.err = jpeg_std_error(&state->error.manager);
    state->error.manager.error_exit = FatalError;
    state->error.manager.output_message = Warning;
    if (!CreateDecompressor(state)) {
        free(state);
        return nullptr;
    }
    state->source.manager.init_source = InitSource;
    state->source.manager.fill_input_buffer = FillSource;
    state->source.manager.skip_input_data = SkipSource;
    state->source.manager.resync_to_restart = jpeg_resync_to_restart;
    state->source.manager.term_source = TermSource;
    state->source.filter = slot;
    state->source.passThrough.Take();
    state->info.src = &state->source.manager;
    return state;
}

void FreeState(PSFileSlot *slot) {
    PSDctState *state = static_cast<PSDctState *>(slot->handle.pointer);
    if (!state) return;
    ReturnUnused(state);
    jpeg_destroy_decompress(&state->info);
    free(state->rowBytes);
    free(state);
    slot->handle.pointer = nullptr;
}

int Fail(PSFileSlot *slot, const char *message) {
    if (message) LogMessage(message, "some error");
    FreeState(slot);
    slot->cur = slot->end = slot->buffer;
    PS_setslotfault(slot);
    return -1;
}

} // namespace

int DCTDecode_Read(PSFileSlot *slot) {
    if (!FilterSource(slot)) {
        LogMessage("DCT: ", "No source");
        return -1;
    }
    if (slot->ended) {
        FilterEmptyWindow(slot);
        return 0;
    }
    PSDctState *state = static_cast<PSDctState *>(slot->handle.pointer);
    if (!state) {
        state = MakeState(slot);
        if (!state) {
            LogMessage("ERROR: Can't initialize JPEG filter.");
            return Fail(slot, nullptr);
        }
        slot->handle.pointer = state;
        if (!StartDecompressor(state)) {
            LogMessage("DCTDecode ERROR: ", "some error");
            LogMessage("ERROR: Can't initialize JPEG filter.");
            return Fail(slot, nullptr);
        }
    }
    JDIMENSION lines = 0;
    if (!ReadRow(state, &lines)) return Fail(slot, "DCTDecode_Read ERROR: ");
    if (!lines) {
        char where[32];
        snprintf(where, sizeof where, "%u/%u", state->info.output_scanline,
                 state->info.output_height);
        LogMessage("WARNING-DCTDecodeRead: no progress reading at ", where);
        slot->ended = 1;
        FilterEmptyWindow(slot);
        return 0;
    }
    slot->cur = state->row[0];
    slot->end = state->row[0] + state->rowLength;
    slot->count += int32_t(state->rowLength);
    if (state->info.output_scanline >= state->info.output_height) {
        // Read up to the end-of-image marker and give the source back what follows it, so that
        // a program reading the same file goes on after the image even when the filter
        // stays open.
        slot->ended = 1;
        if (!FinishDecompressor(state)) return Fail(slot, "DCTDecode_Read ERROR: ");
        ReturnUnused(state);
    }
    return int(state->rowLength);
}

int DCTDecode_Close(PSFileSlot *slot) {
    PSDctState *state = static_cast<PSDctState *>(slot->handle.pointer);
    if (!state) return -1;
    bool finished = FinishDecompressor(state);
    if (!finished) LogMessage("DCTDecode_Read ERROR: ", "some error");
    FreeState(slot);
    return finished ? 0 : -1;
}

PSNameId DCTDecode_Open(PSFileSlot *slot) {
    const PSObject *dict;
    PSNameId error = Filter_PopSource(slot, "DCTDecode", &dict);
    if (error) return error;
    Filter_SetReader(slot, DCTDecode_Read, DCTDecode_Close);
    slot->handle.pointer = nullptr;
    return 0;
}
