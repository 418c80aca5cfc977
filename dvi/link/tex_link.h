// The typesetting link: the TeX engine library loaded at run time, the PSTeX operators that
// drive it, the callbacks that serve its input from edit buffers and take its output into
// buffers, and the engine document whose pages come from the engine's DVI buffer.
#pragma once

#include "dvi/document/dvi.h"
#include "dvi/link/tex_engine.h"
#include "engine/ostrex.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

struct EditBuffer;
struct EditView;
struct PSOperatorModule;

// --- the engine library ---
inline constexpr int kTeXProcessorPathMax = 64;             // tex.processor's name, with its 0
inline constexpr char kTeXEngineLibrary[] = "libostrex.so"; // looked for beside the programs

// Frees a library loaded before and loads the installation's (kTeXEngineLibrary, beside the
// programs), binding its entries; 0 when it can't be loaded (logged).
int Load_TeX_Engine();
void Unload_TeX_Engine();
// Logs a message of the engine, kind by its start: 2 "INFO", 4 "WARNING", 5 "ERROR", else 1.
void TeX_Engine_Message(const char *text);

// --- the run state (fields of the link's record, TeXLink, below) ---
inline constexpr int kMainSourcePathMax = 260;
inline constexpr int kTeXNameMax = 32; // tex.start's format and TCX names, with the 0

// What the link tells the page view, which installs it; a slot left null is not called (tools
// and tests without a page view).
struct TeXLinkViewHooks {
    // The status bar's page field, and a new text for it.
    const char *(*pageField)();
    void (*setPageField)(const char *text);
    // tex.start: the place shown before the engine document is shown, the engine document
    // shown at its zoom, at a page, or a new page shown where no label was found.
    void (*savePosition)();
    void (*showDocument)(DviDocument *document);
    void (*jumpTo)(int32_t page, float top);
    void (*newPage)(const char *label);
    // The engine's pages changed from page from on.
    void (*pagesChanged)(const char *reason, int32_t from);
    void (*updatePreview)();
    // The engine document's page count changed.
    void (*pagesCounted)();
    // tex.start ran the engine: the page caret is on no stop point.
    void (*engineStarted)();
};
void TeX_Set_View_Hooks(const TeXLinkViewHooks &hooks);

// The engine's DVI buffer, or null before the engine is installed.
DVIBUF *DVI_Engine_Buffer();
// Sets the engine document's page index from the engine's buffer.
void DVI_Engine_Index(DviDocument *document);

// The PSTeX operator module (no start-up file).
PSOperatorModule PSTeX_Module();

void Sync_DVI(DviDocument *document, int prune);
// The document's engine buffer has paused and can go on producing pages.
bool DVI_Engine_Can_Continue(const DviDocument *document);
// Writes the engine's DVI buffer of Dvi.kept.current as a DVI file with its font definitions,
// the pages' background and colour-stack specials and a postamble: the bytes read from the
// buffer, or 0 (logged) without a buffer or when the file can't be made.
int32_t DVI_Export(const char *path);
// A page fault: typesets on, "TeXing" shown meanwhile, until the page of that index exists or
// the engine can't continue. 1 when the page exists.
int Continue_TeX_To_Page(DviDocument *document, int32_t page);
// Typesetting between events, after Release_Held_Change(true): TeX goes on toward the page for
// about ms milliseconds. 1 once the page exists or the engine can't continue, the page view
// then painting the pages again and the page field restored; 0 while TeX goes on.
int Continue_TeX_Behind(DviDocument *document, int32_t page, int32_t ms);
// Tells the engine of the buffer's change (and of one held for it): the pages from the first
// changed line on are typeset anew.
void InvalidateBuffer(EditBuffer *buffer);
// While TeXLink.holdForKeys is set (keys come), the update pass holds a change of a TeX source
// here instead of telling the engine, and the pages shown stay until the keys pause.
void Hold_Buffer_Change(EditBuffer *buffer);
// Tells the engine of the held change; false when none is held (or its buffer is gone). With
// behind, the new pages are made between events (Continue_TeX_Behind): until they are, the page
// view keeps the picture it shows and "TeXing" stands in the page field.
bool Release_Held_Change(bool behind = false);
void TeX_State_Notifier(const char *text);
int Install_TeX_Callbacks();
// The restart that tex.restart asked for, carried out at the end of the event.
void Restart_TeX_Engine();
// Asks the running engine call to stop; safe from any thread (the cancel window's).
int Interrupt_TeX_Engine();

// --- the engine's callbacks ---
int TeX_Input_Open(TeXFileRecord *record);
int input_line(TeXFileRecord *record, char *destination, int32_t size);
const char *TeX_Input_Exists(const char *name);
int TeX_Output_Open(TeXFileRecord *record, int32_t offset);
int TeX_Output_Write(TeXFileRecord *record, const char *text, int32_t length);
int TeXOutputSeek_Proc(TeXFileRecord *record, int32_t offset);
int TeX_Output_Close(TeXFileRecord *record, int keep);
int TeX_File_ReVersion(const char *name, int32_t from, int32_t to, int drop);
int TeX_Error_Hook(const char *file, int32_t line, int32_t column);
int Serve_From_Buffer(const char *name);
EditBuffer *TeXFile_Buffer(int32_t fileSpecial);
void Toggle_TeX_Error_Bar(int flag);

inline constexpr char kConsoleBufferName[] = "* Console *";
inline constexpr int kTeXErrorsMax = 100;
inline constexpr uint8_t kErrorLineMarker = 14;
struct TeXErrorRecord {
    int32_t consoleLine;
    EditBuffer *buffer; // of the source, or null
    int32_t line, column;
};

// --- source names ---
int Is_Absolute_Path(const char *path);
// 0 when a buffer's name and a file name name the same file: a relative file name is taken in
// TeXLink.workDir; "/" equals "\"; with fold, letters compare without case.
int Compare_Source_Names(const char *bufferName, const char *fileName, bool fold = true);
// The path after TeXLink.workDir when it begins with it, else the path.
const char *Strip_TeX_Dir(const char *path);
// The buffer whose name names the file: one with exactly that name first, else one whose name
// differs only in case.
EditBuffer *Find_Source_Buffer(const char *fileName);

inline constexpr int32_t kExportFonts = 4096; // font numbers DVI_Export keeps flags for

// The typesetting link's state: one record, TeXLink.
struct TeXLinkState {
    TeXEngine engine; // the library and its entries
    int32_t engineReady = 0;
    int32_t restartRequest = 0;
    // Shared with the cancel window's thread.
    std::atomic<int32_t> busy{0}, busyMs{0};
    std::atomic<const char *> stateText{nullptr};
    char mainSourcePath[kMainSourcePathMax] = "";
    char workDir[kMainSourcePathMax] = ""; // the main file's folder with its last "/"
    DviDocument *engineDocument = nullptr;
    DVIBUF *buffer = nullptr;
    EditView *sourceView = nullptr; // the editor view whose buffers the engine typesets
    int32_t holdForKeys = 0;        // typing holds the engine
    // The change the update pass held from the engine while keys came: its buffer and first
    // line.
    struct HeldChange {
        EditBuffer *buffer = nullptr;
        int32_t line = 0;
    } held;
    // Set while the new pages are made between events: the page view keeps its picture, and the
    // page field's text waits here for their end.
    int32_t behind = 0;
    std::string behindPageField;
    // Whether the pages last synced were out of date (the sources' run ended in a fatal error).
    int32_t syncedOutOfDate = 0;
    // The control bars' two tables that turn control texts into characters and back, the unit
    // after the first, and their mode word.
    struct ControlTexts {
        uint16_t toControl[257];
        uint16_t fromControl[256];
        int32_t mode;
    } controlTexts = {};
    // Installed by the page view.
    TeXLinkViewHooks view = {};
    // The engine document's page index, copied from the engine's buffer at each Sync_DVI.
    std::vector<int32_t> pageOffsets;
    std::vector<char *> pageColorStacks, pageBackgrounds;
    // The errors the engine reported, and the error bar's state.
    TeXErrorRecord errors[kTeXErrorsMax] = {};
    int32_t errorCount = 0;
    int32_t errorBarState = 0;
    // The buffers' TeX names: each text is kept for the program's life, as buffers point at it.
    std::set<std::string> bufferNames;
    // The job of DVI_Export: the buffer read and the file written, the reading window and the
    // buffer offset after it, the bytes read and written, the last bop, the page and each font
    // number's flags.
    struct DviExport {
        DVIBUF *buffer = nullptr;
        FILE *out = nullptr;
        const unsigned char *at = nullptr, *end = nullptr;
        int32_t next = 0;
        int32_t read = 0;
        int32_t written = 0;
        int32_t lastBop = -1;
        int32_t page = 0;
        uint8_t fonts[kExportFonts];
    } dviExport = {};
};
extern TeXLinkState TeXLink;
