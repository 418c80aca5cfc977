// libostrex.so, the TeX engine library: the entries a host binds by name, and the records it
// shares with the engine. The host loads the library at run time; every entry is plain C.
//
// A run typesets the main file that StartTeX names, in the folder it is named with (else the
// current folder): the files TeX finds itself are looked for there. The host serves the sources
// through its input callbacks and receives the terminal text and the engine's output files
// through its output callbacks; the pages land in the DVI buffer, which the host reads in place.
// All entries but SetTeXInterrupt are called on the host's one GUI thread, and the callbacks are
// called on that thread from inside StartTeX, ContinueTeX and RestartTeX.
#pragma once

#include <cstdint>

// What the library exports: its entries alone.
#define OSTREX_EXPORT __attribute__((visibility("default")))

extern "C" {

// The engine's record of a file's name.
struct TeXNameRecord {
    int32_t version; // counts the runs that wrote the file: 0 on the first
    const char *text;
};

// The engine's record of one file, handed to every file callback and read and written in
// place by the host.
struct TeXFileRecord {
    char kind;     // 's' for the terminal, 'f' for a named file
    uint8_t state; // 1 not yet bound to a buffer, 2 bound (set by the host)
    TeXNameRecord *name;
    void *buffer;     // the host's buffer bound to the file
    int32_t open;     // 1 once bound
    int32_t position; // input: the next line to read; output: characters written
    // Input: characters of the current line handed out so far when the line goes on in the
    // next call (it did not fit the room given), else 0.
    int32_t column;
};

// Where a call of StartTeX or ContinueTeX returns: once the page of index target is complete,
// or the document ended; with returnAfterMs, also after about that long, TeX running on for
// the next call.
struct TeXPauseCondition {
    int32_t start;         // -1
    int32_t returnAfterMs; // 0: no time limit
    int32_t unused;
    int32_t target; // page index, from 0
    int32_t limit;  // -1000000
};

// A font of the pages, from its definition.
inline constexpr int kTeXFontNameMax = 64; // with the terminating zero
struct TeXFontInfo {
    int32_t flags; // 1: the font is defined
    uint32_t checksum;
    int32_t designSize; // DVI units
    int32_t scale;      // DVI units
    char name[kTeXFontNameMax];
};

// The DVI buffer. The pages lie one after the other from offset 0 (the preamble's bytes
// before page 0), without a postamble. Only complete pages are handed out.
struct DVIBUF {
    int32_t takenIn;  // pages the host's reader has taken in; the engine sets 0 when it starts over
    int32_t complete; // complete pages
    int32_t bytes;    // DVI bytes of the complete pages (the end of the last one's eop)
    int32_t *bopOffsets; // per complete page, the offset of its bop
    int32_t *count0;     // per page, its \count0; allocated once for the engine's life, never moves
    int32_t paused;      // nonzero while more pages may come by ContinueTeX
    uint32_t num, den;
    int32_t mag;
    int32_t lowestInvalidFont; // font numbers from this one on are no longer valid
    char **colorStacks;        // per page, the colour stack at its start, levels ':'-separated
    char **backgrounds;        // per page, its background colour text, or null
    // Nonzero while the pages are those of the last run that ended well: the run of the sources
    // as they are now ended in a fatal error.
    int32_t outOfDate;
};

// The host's callbacks.
typedef int (*TeXInputOpenProc)(TeXFileRecord *record);
// Stores at most size - 1 characters and a zero; the count stored, -1 at the end.
typedef int (*TeXInputLineProc)(TeXFileRecord *record, char *destination, int32_t size);
typedef const char *(*TeXInputExistsProc)(const char *name);
typedef int (*TeXOutputOpenProc)(TeXFileRecord *record, int32_t offset);
typedef int (*TeXOutputWriteProc)(TeXFileRecord *record, const char *text, int32_t length);
typedef int (*TeXOutputSeekProc)(TeXFileRecord *record, int32_t offset);
typedef int (*TeXOutputCloseProc)(TeXFileRecord *record, int keep);
typedef int (*TeXFileReVersionProc)(const char *name, int32_t from, int32_t to, int drop);
typedef int (*TeXErrorHookProc)(const char *file, int32_t line, int32_t column);

// The entries (27). Results are 0 on failure unless said otherwise.
OSTREX_EXPORT int StartTeX(int count, char **arguments, TeXPauseCondition *pause);
OSTREX_EXPORT int ContinueTeX(TeXPauseCondition *pause);
OSTREX_EXPORT int RestartTeX();
OSTREX_EXPORT int InvalidatePages(const char *texName, int32_t firstChangedLine);
OSTREX_EXPORT int Set_SaveState(int kind);
OSTREX_EXPORT int Setup_TCX(const char *name);
OSTREX_EXPORT int CheckTeXCS(const char *text, int32_t length);
OSTREX_EXPORT int SetTeXInterrupt(int interrupt);
OSTREX_EXPORT DVIBUF *DVIBUF_Init(int kind);
// The count of contiguous bytes at the offset (*bytes points at them), 0 at the end.
OSTREX_EXPORT int32_t DVIBUF_Get(DVIBUF *buffer, int32_t offset, const unsigned char **bytes);
OSTREX_EXPORT int GetTeXFontInfo(int32_t font, TeXFontInfo *info);
OSTREX_EXPORT int Set_Input_Procs(TeXInputOpenProc open, TeXInputLineProc line);
OSTREX_EXPORT int Set_InputExists_Proc(TeXInputExistsProc exists);
OSTREX_EXPORT int Set_Output_Procs(TeXOutputOpenProc open, TeXOutputWriteProc write);
OSTREX_EXPORT int Set_OutputSeek_Proc(TeXOutputSeekProc seek);
OSTREX_EXPORT int Set_OutputClose_Proc(TeXOutputCloseProc close);
OSTREX_EXPORT int Set_FileReVersion_Proc(TeXFileReVersionProc reversion);
OSTREX_EXPORT int Set_Error_Hook(TeXErrorHookProc hook);
OSTREX_EXPORT int Enable_StdIn_Redirection(int on);
OSTREX_EXPORT int Enable_StdOut_Redirection(int on);
// Bound by hosts, never called; they do nothing and give 0.
OSTREX_EXPORT int RunTeX(int count, char **arguments);
OSTREX_EXPORT int TeXState(int what);
OSTREX_EXPORT int StopTeX();
OSTREX_EXPORT int Set_InputSeek_Proc(void *seek);
OSTREX_EXPORT int Set_InputClose_Proc(void *close);
OSTREX_EXPORT int Set_DVI_Procs(void *open, void *write, void *close);
OSTREX_EXPORT int GetTeXString(int32_t number, char *buffer, int32_t size);

} // extern "C"
