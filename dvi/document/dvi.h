// DVI documents: the reader that turns a DVI file (or the engine's DVI buffer) into a
// DviDocument with its page index, fonts and header specials, and the page interpreter that
// walks one page's opcodes and hands characters, rules and specials to action hooks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

class PSNameId;
struct PSObject;
struct PSOperatorModule;

struct TeXFontRecord;
struct TeXFontInfo;
struct GlyphMarkHooks;

// The engine's DVI buffer: a contiguous stretch of DVI bytes starting at a DVI offset, or
// null (length 0) when the buffer holds nothing there. The typesetting link supplies it.
struct DVIBUF;
typedef const unsigned char *(*DviBufferGet)(DVIBUF *buffer, int32_t offset, int32_t *length);

inline constexpr int kDviWindowSize = 512;      // bytes of file read at a time
inline constexpr int kDviPostambleSearch = 516; // bytes at the end searched for the postamble
inline constexpr int kDviFontNameMax = 64;      // area and name of a font definition, with the 0
inline constexpr int kDviHeaderTextMax = 255;   // the header text of a page
inline constexpr int32_t kDviUnknownFontScale = 655360; // 10 pt
inline constexpr int32_t kDviMaxCharsLimit = 128;

struct DviFontDef {
    DviFontDef *next;
    int32_t number;
    int32_t scale; // DVI units
    TeXFontRecord *font;
};

struct DviLiteralHeader {
    DviLiteralHeader *next;
    int32_t length; // the text's length plus one
    char *text;
};

struct DviDocument {
    DviDocument *next;
    FILE *file;
    DVIBUF *engineBuffer;
    int32_t cacheState; // 0 new, 1 rescanned, 2 re-activated, 3 already current
    float zoom;
    char *path;
    char *comment;
    int64_t fileTime; // nanoseconds: the modification time of the file when it was scanned
    uint32_t num, den;
    int32_t mag;
    float magScale;
    int32_t currentPage;
    int32_t totalPages;
    int32_t maxStackDepth;
    int32_t maxV, maxH;
    int32_t *pageOffsets;  // totalPages + 1: each bop, then the postamble
    int32_t *pageCounters; // \count0 of each page
    char **pageColorStacks;
    char **pageBackgrounds;
    DviFontDef *fonts; // most recently used first
    char *headerText;
    DviLiteralHeader *literalHeaders; // newest first
    float paperSize[2]; // points, of the first page's last "papersize" special; 0 without one
    int32_t fileSize;   // bytes of the file when it was scanned; reads stop there
};

// What one job of the page interpreter (drawing, a search, the header scan, the writer's
// targets) does with a page: the hooks its scans call. Positions are in DVI units; a slot left
// null is not called. depth is 0 for the page's own characters and rules, 1 and more inside
// virtual-font packets.
struct DviActions {
    void *context;
    void (*beginPage)(void *context, const int32_t counts[10]);
    void (*setChar)(void *context, TeXFontRecord *font, int32_t scale, int32_t code,
                    int32_t codePage, int32_t h, int32_t v, int depth);
    void (*setRule)(void *context, int32_t h, int32_t v, int32_t height, int32_t width, int depth);
    void (*special)(void *context, int32_t offset, const char *text, int32_t length, int32_t h,
                    int32_t v);
    void (*endPage)(void *context, int32_t h, int32_t v);
    // After every maxChars consecutive character opcodes (a full run; clamped to
    // kDviMaxCharsLimit, 0 for no runs) runFull is called.
    int32_t maxChars;
    void (*runFull)(void *context);
    // A job that reads only the specials: characters, moves and font selections are stepped
    // over, and special and endPage are given h and v of 0.
    bool specialsOnly;
};

// The page size without a "papersize" special, in points: US Letter.
inline constexpr float kDviLetterWidth = 612, kDviLetterHeight = 792;

// --- the document reader ---
DviDocument *DVI_Open_Document(const char *name, DviDocument *current, int engine);
// Rescans a cached file document whose file changed since it was read (its size or its
// modification time, to the nanosecond, differ); 1 when it rescanned.
int dvi_reload(DviDocument *document);
// Whether the file (the open stream, else the document's path) differs from the one last read:
// 1 changed, 0 the same, -1 when it can't be examined.
int DVI_File_Changed(const DviDocument *document, FILE *file = nullptr);
int DVI_Scan_Global_Specials(DviDocument *document, FILE *file);
// Interprets a page of the document's file (or buffer) with a job's actions (null: none); the
// interpreter's state, the reader and the document's current page are kept around it, so a
// scan may run inside another. 1 when the page ended at eop.
int DVI_Scan_Page(DviDocument *document, int32_t page, const DviActions *actions);
int DVI_Read_Special(DviDocument *document, int32_t offset, char *buffer, int32_t size);
// Frees what a scan made in a document that the cache does not hold (its index, fonts,
// comment and headers); the cache's own documents live as long as the program.
void DVI_Release_Tables(DviDocument *document);
int DVI_Document_Folder(DviDocument *document, char *buffer, int32_t size);
// A file name as the document's own files take it: as given when absolute, else in the
// document's folder (the process's current folder is never the document's).
std::string DVI_In_Document_Folder(DviDocument *document, const std::string &name);

// Where the engine document's pages come from: the engine's DVI buffer, its page index and
// its font definitions. The typesetting link installs it; without it no engine document opens.
struct DviSource {
    DviBufferGet bytes;
    // The engine's DVI buffer, or null before the engine is installed.
    DVIBUF *(*buffer)();
    // Sets the engine document's page index from the engine's buffer.
    void (*index)(DviDocument *document);
    // A font of the engine's pages; 0 when the engine knows none.
    int (*font)(int32_t number, TeXFontInfo *info);
};
void DVI_Set_Source(const DviSource &source);
const DviSource &DVI_Source();
// After the engine started over: rescans page 0's headers, state 1, and takes in its pages.
void DVI_Take_In_Engine_Pages(DviDocument *document);
// Adds the definition of a font that the engine's pages use; 0 when the engine knows none.
int DVI_Engine_Font(DviDocument *document, int32_t number);

// The page reader over the current source.
int DVI_Refill();
int32_t DVI_Offset();

// --- the page interpreter ---
// Interprets from the reader's position to the page's eop with a job's actions (null: none),
// the registers starting at the origin; 1 when the page ended at eop.
int DVI_Interpret_Page(DviDocument *document, int32_t originH, int32_t originV,
                       const DviActions *actions);
// A character's width in DVI units in a font at a scale, as TeX computes it.
int32_t DVI_Char_Width(const TeXFontRecord *font, int32_t scale, int32_t code, int32_t codePage);
void DVI_Define_Font(DviDocument *document, int n);
// Starts the page view afresh: its state (dvi_state.h) back to its start values but for what
// the layers above installed and set, the cached documents freed, the font pool's table made when
// there is none and its records' PostScript fonts forgotten (the interpreter may have started anew
// since they were selected).
void FontPool_Init();

// --- drawing through the graphics engine ---
// Draws one page into the current output device (GC.Dev), the TeX origin at (originH, originV)
// in DVI units, with d and e DVI units per user-space unit; 1 when the page ended at eop.
int DVI_Draw_Page(DviDocument *document, int32_t page, int32_t originH, int32_t originV, int32_t d,
                  int32_t e);
// The page being drawn, -1 when no page is.
int32_t DVI_Drawn_Page();
// Adds characters to the pending string (split as the string rules say); returns the new h.
int32_t DVI_Set_Chars(TeXFontRecord *font, int32_t scale, const int32_t *chars, int32_t count,
                      int32_t codePage, int32_t h, int32_t v, int32_t stop, int32_t baseline);
// Shows the pending string.
void DVI_Set_String();
// Makes a TeX font current at a size in user-space units ("findDVIfont" on first use).
void DVI_Select_Font(TeXFontRecord *font, float size);
// Fills a rule whose bottom left corner is at (x, y), user-space units.
void DVI_Rule(float x, float y, float width, float height);

// --- specials ---
int DVI_Special(DviDocument *document, int32_t offset, const char *text, int32_t h, int32_t v,
                int32_t d, int32_t e);
void DVI_Color_Special(const char *text);
// Reads a "papersize=WIDTH,HEIGHT" special (TeX dimensions) into size, in points; false for
// another special or an unreadable size.
bool DVI_Paper_Size(const char *text, float size[2]);
// The page prologue (at bop) and epilogue (at eop) of a draw scan.
void DVI_Background_Special(DviDocument *document, int32_t page, int32_t count0);
void DVI_End_Of_Page(DviDocument *document, int32_t page, int32_t h, int32_t v);
// Enters a prefix of a PostScript-handled kind (> 15, a name id) or a built-in one; returns
// the kind, or 0 when the table is full.
int DVI_Set_Special(const char *name, int kind, int copy);
int DVI_Get_Special(const char *name);
void Init_Special_Kinds();
// The position after the next key[=value] of text, or null at the end or at ">"; key and
// value (null when none) point into buffer, which must hold text's length plus one.
const char *Parse_Special_Key(const char *text, char *buffer, char **key, char **value);

// --- searches ---
inline constexpr int kDviLabelMax = 64; // the kept text of the last label found, with the 0

struct DviSearch {
    const char *text; // the text or label searched for
    int32_t length;
    int32_t page;   // the start page on entry, the found page on exit (labels: -1 for none)
    int32_t start;  // the character index where the search begins; of the first matched one
    int32_t end;    // -1 while searching; the index after the last matched character
    int32_t found;  // 0 on a hit
    int32_t line;   // v / 65536 of the hit
    int32_t offset; // labels: the DVI offset of the anchor's special
    const char16_t *unicodeText; // the Unicode search's text (length units), else null
};

// 1 when the text is found from the search's page on (wrapping to page 0), 0 when not, -1
// when the file cannot be opened. With a map (the Unicode code of each of 256 character codes)
// the search's unicodeText is matched exactly, ligatures U+FB00-U+FB06 as their letters.
int DVI_Find_Text(DviDocument *document, DviSearch *search, const uint16_t *map = nullptr);
// 1 with the page of an html anchor name (exact, else with weighted the best prefix), of
// "page=N" or of a logical page "xxxxxN" (N compared with \count0); else 0.
int DVI_Search_Label(DviDocument *document, DviSearch *search, int weighted);

// The source search's result: the page position nearest to a source file, line and column.
// Positions are line * 65536 + column; distances are a position minus the wanted one.
inline constexpr int kDviSourceFileMax = 256;

// The letters of the ligatures U+FB00 to U+FB06, as searches and the speller read them.
inline constexpr const char *kLigatureLetters[] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
inline constexpr char16_t kFirstLigature = 0xFB00, kLastLigature = 0xFB06;
struct SrcInfoResult {
    char file[kDviSourceFileMax]; // the wanted file, line and column
    int32_t line, column;
    int32_t examined;       // source specials examined
    int32_t bestBefore;     // the best distance at or before the wanted position (<= 0)
    int32_t bestAfter;      // the best distance at or after it (>= 0)
    int32_t offset;         // the DVI offset of the special that named the file for the best hit
    int32_t page;           // the best hit's page; -2 no source special seen, -1 none matched
    int32_t examinedBefore; // specials examined when each best was found
    int32_t examinedAfter;
    int32_t lineBefore; // v / 65536 of the best hit before
};

// Scans the pages for the source specials of a file ("src:", "om:" and the compact form), up
// to a position at the wanted one; null without a document or when its file can't be opened.
const SrcInfoResult *DVI_Find_SrcInfo(DviDocument *document, const char *file, int32_t line,
                                      int32_t column);

// Hands every html anchor name of the document, with its page and v / e, to the PDF writer's
// named destinations; 1, 0 without a document, -1 when its file can't be opened.
int DVI_Collect_Targets(DviDocument *document);

// The page view's operator module for a host's module list (start-up file "DVIView"):
// the font map lookup of findDVIfont.
PSOperatorModule DVI_Module();
// Runs a procedure of the page interpreter's start-up file from its read-only dictionary of
// host procedures (.dvihost in systemdict), never by a name a document can define; an error
// is reported through handleerror.
// The operands are pushed first; a full operand stack is logged and nothing runs.
void DVI_Run_Host(const char *name, std::initializer_list<PSObject> operands = {});

// --- what the page view keeps of a drawn page ---
// The "Show" switches read while drawing: bit 0 honour the "pdf" keys of anchors, 1 fill the
// page body, 2 icons for anchors without a box, 3 colour anchors, 5 source icons, 12 link
// borders, 14 html anchors at all.
inline constexpr uint32_t kDefaultShowFlags = 2168;

enum HyperRegionKind { kRegionDo = 2, kRegionName = 3, kRegionHref = 4, kRegionSource = 5 };
// A link, target or source icon of the page, in device pixels.
struct HyperRegion {
    int32_t kind;
    int32_t reserved; // always 0
    int32_t offset;   // of the special that opened it
    int32_t left, right, top, bottom;
    uint32_t border; // packed colour, 0 for none
};
inline constexpr int kHyperRegionMax = 1024;

// The source position that source specials give: mode 1 "src:", 2 "om:" with col 0, 3 "om:"
// col, 4 compact; the offsets of the governing special and of the one naming the file (0 for
// none).
struct SourcePosition {
    int32_t mode;
    int32_t governing, naming;
    int32_t line, column, step;
    int32_t math;
};

// The page view, above the DVI reader, installs its own members at start; the ones it leaves
// keep the defaults, which serve a host without a page view (tools, tests): nothing collected,
// the default switches, an empty table of regions.
struct DviPageViewHooks {
    // What a draw collects besides the image: 0 nothing (print, export), 1 stop points and
    // regions for the screen, 2 regions for a page image.
    int *collectMode;
    uint32_t *showFlags;
    // The regions (kHyperRegionMax of them), and after the last one the record an open anchor
    // prepares; their count.
    HyperRegion *regions;
    int32_t *regionCount;
    // The source position shared with the stop-point recorder.
    SourcePosition *sourcePosition;
    // Records a run of characters (in place of DVI_Set_Chars, which it calls) while the screen
    // is painted; the h after the run. Null: the characters are only set.
    int32_t (*addStopPoints)(TeXFontRecord *font, int32_t scale, const int32_t *chars,
                             int32_t count, int32_t high, int32_t h, int32_t v);
    // What the shows of a draw report where they drew each character to (null: nowhere), and
    // the context they report to now (null: nowhere; the stop points the draw records into).
    const GlyphMarkHooks *glyphMarks;
    void *(*glyphContext)();
};

// --- the export job ---
// Switch 10 of the show switches: export ranges count page positions (from 1), not \count0.
inline constexpr uint32_t kDviPhysicalPages = 1u << 10;
// An export's flags (the device's AllFlags) that are the job's: bit 13 counts the range by page
// position for this job; bits 0-7, when not 0, become the Flate level of PostScript's
// FlateEncode filters.
inline constexpr int kExportPhysicalPages = 1 << 13, kExportFlateLevel = 0xFF;
// The export's usual flags: compressed streams, ToUnicode maps, Type 1 fonts as CFF, object
// streams.
inline constexpr int kExportDefaultFlags = 0x44309;
// The export range published for the writer: indexes of the first and last page exported and
// of the page after the one being exported (-1 until known), and two words left at -1.
struct DviExportRange {
    int32_t first, last, next;
    int32_t reserved[2];
};
// Where a page's DVI origin lies and how large the page is drawn (dvi.setmargins,
// dvi.setmagfactor): the left and top margins in points × 65536 (1 inch each unless set) and
// the magnification factor (1 unless set).
struct DviPagePlacement {
    int32_t margins[2];
    float magnification;
};
// The navigation bar of exported SVG pages (setsvgbarprops): flags (1 x from the right edge,
// 2 y from the bottom, 4 draw it), offsets and height in points, colours as 0xRRGGBB.
struct SvgNavBar {
    int32_t flags = 0, x = 0, y = 0, height = 30;
    int32_t background = 0xC0C0C0, button = 0x4060A0;
};
// The progress dialog of long jobs, which the shell's page-view pane installs; a slot left null
// is not called, and without an update slot the progress texts are logged. A job's dialog
// offers Cancel: cancelled answers 1 once the user pressed it.
struct DviProgressHooks {
    int (*start)(const char *title);
    int (*update)(const char *text, int value);
    int (*finish)();
    int (*cancelled)();
};
void DVI_Set_Progress_Hooks(const DviProgressHooks &hooks);
// The number by which export and print ranges name the page of an index (from 0): its position
// from 1 when they count positions, else |\count0|.
int32_t DVI_Page_Number(const DviDocument *document, int32_t index, bool positions);
// The page size of the layout from the document's papersize special (else US Letter).
void DVI_Set_Page_Size(const DviDocument *document);
// Paints a page on GC.Dev between its BeginPage and EndPage at zoom 1, TeX's origin one inch
// from the top and left edges, in the text and page colours of colour slots 1 and 7, the page's
// top left corner at the device's origin (a device point, or null for the device's own): 1, or
// 0 when the page could not be drawn or ended.
int DVI_Paint_Page(DviDocument *document, int32_t page, const int *origin = nullptr);
// Exports the pages of Dvi.kept.current whose |\count0| (or position, with the physical-page
// switch) lies in from..to through the device: 1 when the document was written.
// With from, to and flags all 0 it is a print job: the device's dialog chooses the range, which
// it gives back as its parameters "FromPage" and "ToPage".
int App_Export(int32_t from, int32_t to, int flags, const char *device, const char *output);
// Prints Dvi.kept.current on the device "Printer"; opens the printer set-up.
int Print_Document();
// Prints every page as the PDF writer exports them (text as text, fonts embedded), without a
// dialog, to the default printer: the print job's file and spooler (platform/printing.h).
int Print_Document_As_PDF();
void Printer_Setup();

// The script hosts' DVI modules: PSDviRead (dviopen reads a DVI file's preamble, postamble,
// fonts and page index into a dictionary) and PSDviWrite (a DVI file written command by
// command, and pages copied out of the files dviopen read).
extern const PSOperatorModule PSDviRead;
extern const PSOperatorModule PSDviWrite;

// Runs the start-up file's OpenDoc for a document when one is opened, re-activated or
// rescanned: it runs the document's header files and "!" specials.
void Reload_Outline(DviDocument *document);
// The document's "/OUT pdfmark" bookmarks (hyperref's dvips specials) into the outline store as
// pdfoutline adds them; the count added, -1 when the document can't be read.
int DVI_Read_Pdfmark_Outline(DviDocument *document);
// What the page view does around OpenDoc, installed by it; a slot left null is not called.
struct DviOpenHooks {
    void (*before)(); // before OpenDoc's operands are made: the outline store emptied
    int32_t *nesting; // raised while OpenDoc runs: events refused
    void (*after)();  // after OpenDoc, before StartDoc: the outline tree refilled
};
void DVI_Set_Open_Hooks(const DviOpenHooks &hooks);

// --- what the layers above read of source specials ---
// Starts the page view's source position afresh (no mode, no file named, step 1).
void DVI_Reset_Source_Position();

// The text after "src:": TeX's "LINE FILE" (or "LINEFILE"), or "FILE LINE"; false when either
// part is missing.
bool DVI_Parse_Src_Special(const char *text, std::string *file, int32_t *line);

// The value of "om:lines=": its last ";"-separated field before the final ";", a quoted file
// name, "," and the line.
struct SourceLines {
    std::string field; // the field read (the whole value without a ";")
    bool hasComma = false;
    bool wellFormed = false;
    std::string file;
    int32_t line = 0;
};
SourceLines DVI_Parse_Source_Lines(const char *value);
// Replaces a source special's text by its file name; 1 when one remains.
int Parse_Source_Special(char *text);
// The source file named by the special at a DVI offset of Dvi.kept.current; 1, else 0 and an
// empty buffer.
int Get_Special_Source(int32_t offset, char *buffer, int32_t size);

// Pushes the operands and runs a text of the page interpreter's own PostScript. A full operand
// stack (the operands pushed are taken off again) or a failed run, which handleerror has shown,
// is logged with the text. Returns 0 or the error.
PSNameId DVI_Run(const char *code, std::initializer_list<PSObject> operands = {});
