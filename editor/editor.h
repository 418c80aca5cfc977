// The source editor's model: edit buffers of lines in a two-level chunk index, the views
// on them, editing with undo and automatic wrapping, buffer files with backups and
// autosave recovery, searching, and the TeX structure scanner.
//
// Plain module code with global state, used on the GUI thread only. Functions return the
// results their comments give; errors are PostScript error names (PSErr) or 0.
#pragma once

#include "kernel/kernel.h"

namespace ps {
struct OperatorCall;
}

#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Records

// One line of text, without its line end and without a terminating zero.
struct EditLine {
    int16_t capacity;
    int16_t length;
    uint8_t marker; // free mark for PostScript
    // Nonzero: the next line continues this logical line, the break reading as a space
    // (kSoftBreak) or as nothing (kJoinedBreak: a line cut at the length limit).
    uint8_t soft_break;
    unsigned char text[];
};

inline constexpr uint8_t kSoftBreak = 1, kJoinedBreak = 2;
// The bytes a line's end counts in positions: none for a joined break, else one (a soft
// break's space or the line end).
inline int32_t break_bytes(const EditLine *line) {
    return line->soft_break == kJoinedBreak ? 0 : 1;
}

struct EditPosition {
    int32_t line;
    int16_t column; // byte offset in the line
};

struct UndoRecord;
struct EditView;

inline constexpr int kLinesPerChunk = 256;
inline constexpr int kChunkShift = 8;
inline constexpr int kChunkPointers = 1024;
// The last chunk pointer is never used: at most 1023 chunks of lines.
inline constexpr int kLastUsableChunk = 1022;
inline constexpr int32_t kMaxLines = (kLastUsableChunk + 1) * kLinesPerChunk; // 261,888
inline constexpr int kMaxLineLength = 32767;                                  // 16-bit lengths
inline constexpr int kInsertLineBreak = 32000; // insertion ends a line after this many bytes
inline constexpr int kLineBufferSize = 32016;  // the collected bytes and a tab's expansion

// While edits add and remove lines, the index may be loose: chunk k then holds the lines from
// first_line[k] up to first_line[k + 1] (1 to 256 of them), so that a line added or removed
// moves the pointers of one chunk, not of every later line. buf_index_settle packs the index
// back into the fixed layout (chunk k holds lines 256k to 256k + 255); buf_line finds a line
// in either.
struct EditIndexSlack {
    int32_t chunks;                         // chunks in use
    int32_t hint;                           // the chunk of the last line looked up
    int32_t first_line[kChunkPointers + 1]; // first_line[chunks] is the line count
};

struct EditBuffer {
    PSDict dictionary; // the buffer's own PostScript dictionary
    EditView *first_view;
    EditBuffer *next;
    int32_t reserved;
    char *name;
    char *tex_name; // not owned: the name under which the engine last opened the buffer
    int32_t file_time;
    int32_t file_size;
    int32_t line_count;
    uint32_t flags;
    int32_t wrap_width;
    int32_t first_modified_line;
    int16_t first_modified_column;
    PSDictEntry *owned_entries; // the entry array as allocated
    int32_t modification_count;
    UndoRecord *pending_undo;
    UndoRecord *redo_list;
    int32_t undo_ring_size;
    int32_t undo_ring_index;
    UndoRecord **undo_ring;
    EditLine **chunk_index[kChunkPointers];
    EditIndexSlack *index_slack; // null while the index has the fixed layout
    bool crlf_line_ends;         // the file was read with CR LF line ends: saved with them
};

// Buffer flags.
inline constexpr uint32_t kBufEdited = 0x01;
inline constexpr uint32_t kBufModified = 0x02;
inline constexpr uint32_t kBufReadOnly = 0x04;
inline constexpr uint32_t kBufNewFile = 0x08;
inline constexpr uint32_t kBufNoFile = 0x10;
inline constexpr uint32_t kBufBackupMade = 0x20;
inline constexpr uint32_t kBufUndo = 0x40;
inline constexpr uint32_t kBufXRegionTouched = 0x80;
inline constexpr uint32_t kBufNoColouring = 0x100;
inline constexpr uint32_t kBufWrap = 0x200;
inline constexpr uint32_t kBufTeXInput = 0x400;
inline constexpr uint32_t kBufOutputClosed = 0x800;
inline constexpr uint32_t kBufUtf8 = 0x1000;
inline constexpr uint32_t kBufDeferUpdates = 0x2000;
inline constexpr uint32_t kBufRefreshPending = 0x4000;
// Only part of the file could be read: saving it, under any name, would cut it short.
inline constexpr uint32_t kBufPartial = 0x8000;

struct BufferDefaults {
    uint32_t flags = 0x240;
    int32_t wrap_width = 72;
    int32_t undo_steps = 32;
    int32_t dictionary_entries = 16;
};

struct EditView {
    PSDict dictionary;
    EditBuffer *buffer;
    EditView *next; // next view of the buffer, or next free view
    int32_t reserved;
    EditPosition cursor;
    EditPosition top;
    EditPosition region_start;
    EditPosition region_end;
    int32_t rows;
    int16_t columns;
    int32_t painted_top;
    int32_t painted_left;
    EditPosition painted_region_start;
    EditPosition painted_region_end;
    EditPosition x_region_start;
    EditPosition x_region_end;
    int32_t width;  // pixels
    int32_t height; // pixels
    int32_t window_values[4];
    PSDictEntry *owned_entries;
    void *window; // the editor window that shows the view, or none
};

// Kind 1: deleted text to re-insert at (line, column); kind 2: an inserted range to delete.
// Re-wrapping records its own steps (kinds 3 and 4), so that undo, which runs without
// wrapping, gives back the lines exactly as they were.
struct UndoRecord {
    UndoRecord *next;
    int32_t line;
    int16_t column;
    int32_t end_line;
    int16_t end_column;
    int32_t text_length;
    uint8_t kind;
    unsigned char text[]; // line ends as one byte: a space for a soft break, a line feed
};
inline constexpr uint8_t kUndoReinsert = 1;
inline constexpr uint8_t kUndoDeleteRange = 2;
inline constexpr uint8_t kUndoSplitAtSpace = 3;  // the space at (line, column) becomes a soft break
inline constexpr uint8_t kUndoJoinSoftBreak = 4; // the soft break after line joins the next line
// The hard break after line becomes a soft or joined break (the kind in column).
inline constexpr uint8_t kUndoSoftenBreak = 5;

// ---------------------------------------------------------------------------------------------
// What the editor asks of windows and of the typesetting link. Every hook has a default that a
// console program can take (nothing to repaint; a view is freed; titles and the typesetting
// link are not told). Questions go through ShowMessageBox.

struct EditorHooks {
    // Repaint a rectangle of the view's window, in pixels (ScrRefreshRect).
    void (*refresh_rect)(EditView *view, int32_t x, int32_t y, int32_t width, int32_t height);
    void (*refresh_window)(EditView *view);
    // The character cell of the editor windows.
    void (*cell_size)(int32_t *width, int32_t *height);
    // Closes the window of a view through the main frame, which frees the view (DetachWindow).
    void (*detach_window)(EditView *view);
    void (*window_titles)();                    // makeWindowTitle
    void (*invalidate_buffer)(EditBuffer *buf); // InvalidateBuffer of the typesetting link
    void (*update_pass)(EditView *view);        // the update pass after a reload
    void (*reset_spell_cache)();                // empties the page view's speller word cache
    // The window side of a view: gives it a window (AttachWindow), places its caret
    // (ScrUpdateCaret) and its scroll bars (ScrUpdateScrollBars); copies a range of a buffer
    // to the clipboard (ScrCopyToClipboard). Without windows a view keeps none and nothing is
    // copied.
    int (*attach_window)(EditView *view, int p1, int p2, int p3, int p4, int flag);
    void (*update_caret)(EditView *view);
    void (*update_scroll_bars)(EditView *view);
    int (*copy_to_clipboard)(EditBuffer *buffer, int32_t line1, int32_t column1, int32_t line2,
                             int32_t column2);
};
// Installs hooks (null members take the defaults); returns the hooks installed before.
EditorHooks SetEditorHooks(const EditorHooks &hooks);

// ---------------------------------------------------------------------------------------------
// The editor's state: one record, Editor, that edit_reset_state sets back to its start values.
// The names below and at the top of the editor's files are its fields under the names the code
// uses; they are references into the record, so reading or setting them costs what a plain
// global does. The shared empty lines (EmptyHardLine, EmptySoftLine, EmptyJoinedLine) never
// change and stay outside it.

struct CarvedBlock;

struct EditorState {
    // The character tables and the code page mode, made at their start values: TeX's
    // categories, identity case maps, mode 0.
    struct Tables {
        Tables();
        uint8_t category[65536];
        uint16_t upper_case[65536], lower_case[65536];
        uint16_t spell_upper_case[256], spell_lower_case[256];
        uint8_t spell_category[256];
        uint16_t display_mapping[258]; // entry 256: the code page mode (2: UTF-8)
        uint16_t paste_mapping[258], copy_mapping[258];
    } tables;

    struct Buffers {
        BufferDefaults defaults;
        EditBuffer *list = nullptr;
        EditBuffer *current = nullptr;
        EditView *current_view = nullptr;
        EditView *free_views = nullptr;           // freed views, kept for the next ones
        std::vector<CarvedBlock *> carved_blocks; // sorted by address
    } buffers;

    struct Editing {
        Editing(); // the hooks' defaults
        EditorHooks hooks;
        int32_t scroll_margin_lines = 2, scroll_margin_columns = 5;
        unsigned char *line_buffer = nullptr; // the bytes of the line being built
    } editing;

    struct Files {
        int32_t backup_copies = 1000;
        // What buf_autosave_name and buf_backup_name answer, until their next call.
        std::string autosave_name, backup_name;
    } files;

    struct Search {
        const unsigned char *map = nullptr;
        unsigned char escape_space[2] =
            {}; // the text buf_scan_command answers for an escaped blank
    } search;

    // The PSEdit module's state: the tables PostScript gives the lexer and the speller (null
    // objects until set) and the integer parameters.
    struct Module {
        PSObject highlight_list = {}, spell_dictionary = {}, syntax_dictionary = {},
                 accents_dictionary = {}, shortcuts = {}, correction_procedure = {};
        int32_t spell_target = 1, spell_highlighting = 1, spell_min_word_len = 2,
                spell_handle_abbrevs = 1, spell_comments = 0;
        PSNameId viewport_type = 0, buffer_type = 0; // the type words of views and buffers
        // The keys of spelling dictionaries, interned on first use.
        struct SpellKeys {
            PSNameId lookup_word, translate, char_set, dict_file, file_index, word_index, word_gap;
        } spell_keys = {};
        // The bytes of the word-list files last looked up in, by slot and generation.
        struct WordListFile {
            int32_t slot = -1;
            uint16_t generation = 0;
            std::string bytes;
        } word_lists[4];
    } module;

    // The line lexer's work area and the last word it collected.
    struct Lexer {
        uint8_t *classes = nullptr; // the classes, then the units lexed and drawn
        char16_t *text = nullptr;
        unsigned char *bytes = nullptr; // the text drawn in code page mode 1
        uint64_t warned_accents = 0;    // the accents table last warned about
        struct Word {
            char16_t letters[256];
            int32_t count = 0, start = 0, end = 0;
        } word;
    } lexer;

    // What every editor window shares: colours, the display font and its cell, the syntax
    // colouring switch and the line-break marks.
    struct Screen {
        uint8_t colors[24][3] = {};
        bool colouring = true;
        char16_t hard_mark = 182, soft_mark = 133;
        struct Font {
            std::string face;
            int32_t pixel_height = 0; // 0: 10 points
            int32_t weight = 400;
            bool italic = false;
        } font;
        struct Cell {
            int32_t width = 10, height = 10, half_width = 5, left_margin = 10;
        } cell;
    } screen;
};

extern EditorState Editor;

// The editor's start: kills every buffer, frees the views and the line buffer kept for reuse
// and sets every field back to its start value.
void edit_reset_state();

inline constexpr EditorHooks &EditHooks = Editor.editing.hooks;

// ---------------------------------------------------------------------------------------------
// Allocation, lines and the line index

// A zero-filled block of the tracked allocator; a refusal asks to retry (the label names the
// block) and gives null after No.
void *edit_alloc(size_t size, const char *label);
void edit_free(void *block, const char *tag = "PSEDIT");

extern EditLine EmptyHardLine;   // shared by every empty line with a hard end
extern EditLine EmptySoftLine;   // shared by every empty line with a soft break
extern EditLine EmptyJoinedLine; // shared by every empty line with a joined break
inline EditLine *empty_line(int soft) {
    return soft == kJoinedBreak ? &EmptyJoinedLine : soft ? &EmptySoftLine : &EmptyHardLine;
}
inline bool is_shared_line(const EditLine *line) {
    return line == &EmptyHardLine || line == &EmptySoftLine || line == &EmptyJoinedLine;
}

EditLine *line_new(int32_t length);
EditLine *line_from_text(const unsigned char *bytes, int32_t length);
void line_free(EditLine *line);
// The line with n bytes inserted at column: a new block when the old was too small.
EditLine *line_insert_text(EditLine *line, int32_t column, const unsigned char *bytes, int32_t n);

// The slot of a line in a loose index.
EditLine *&buf_line_loose(const EditBuffer *buffer, int32_t index);

inline EditLine *&buf_line(EditBuffer *buffer, int32_t index) {
    if (buffer->index_slack) return buf_line_loose(buffer, index);
    return buffer->chunk_index[index >> kChunkShift][index & (kLinesPerChunk - 1)];
}
inline EditLine *buf_line_at(const EditBuffer *buffer, int32_t index) {
    if (buffer->index_slack) return buf_line_loose(buffer, index);
    return buffer->chunk_index[index >> kChunkShift][index & (kLinesPerChunk - 1)];
}

int32_t buf_index_insert(EditBuffer *buffer, int32_t at, int32_t n);
int32_t buf_index_delete(EditBuffer *buffer, int32_t at, int32_t n);
// Packs a loose index into the fixed layout and frees the chunks beyond the last line.
void buf_index_settle(EditBuffer *buffer);

// ---------------------------------------------------------------------------------------------
// Buffers and views

inline constexpr BufferDefaults &EditBufferDefaults = Editor.buffers.defaults;
inline constexpr EditBuffer *&BufferList = Editor.buffers.list;
inline constexpr EditBuffer *&CurrentBuffer = Editor.buffers.current;
inline constexpr EditView *&CurrentView = Editor.buffers.current_view;

EditBuffer *buf_find(const char *name); // case-insensitive; null when none
EditBuffer *buf_create(const char *name);
EditView *view_create(EditBuffer *buffer, int32_t capacity);
int view_free(EditView *view);
int view_is_attached(const EditView *view);

// ---------------------------------------------------------------------------------------------
// Positions

// Clamps as the moving routines do: below line 0 (0, 0), at or past the count the end.
EditPosition buf_clamp(const EditBuffer *buffer, int32_t line, int32_t column);
inline bool position_before(EditPosition a, EditPosition b) {
    return a.line < b.line || (a.line == b.line && a.column < b.column);
}

int32_t buf_move_position(const EditBuffer *buffer, int32_t line, int32_t column, int32_t n,
                          int32_t *out_line, int32_t *out_column);
int32_t buf_move_chars(const EditBuffer *buffer, int32_t line, int32_t column, int32_t n,
                       int32_t *out_line, int32_t *out_column);
int64_t buf_distance(const EditBuffer *buffer, int32_t line1, int32_t column1, int32_t line2,
                     int32_t column2);
int32_t buf_logical_line_of(const EditBuffer *buffer, int32_t line);
int buf_logical_range(const EditBuffer *buffer, int32_t n, int32_t *out_first, int32_t *out_end);
int buf_to_logical(const EditBuffer *buffer, int32_t from, int32_t line, int32_t column,
                   int32_t *out_count, int32_t *out_column);
int buf_logical_to_position(const EditBuffer *buffer, int32_t logical_line, int32_t logical_column,
                            int32_t *out_line, int32_t *out_column);
int32_t buf_char_column(const EditBuffer *buffer, int32_t line, int32_t byte_column);
int32_t buf_byte_column(const EditBuffer *buffer, int32_t line, int32_t char_column);
int32_t text_byte_offset(const unsigned char *bytes, int32_t length, int32_t n);
int32_t text_char_count(const unsigned char *bytes, int32_t length, int32_t n);

// ---------------------------------------------------------------------------------------------
// Character tables and the code page mode

inline constexpr auto &EditCategory = Editor.tables.category;
inline constexpr auto &EditUpperCase = Editor.tables.upper_case;
inline constexpr auto &EditLowerCase = Editor.tables.lower_case;
inline constexpr auto &SpellUpperCase = Editor.tables.spell_upper_case;
inline constexpr auto &SpellLowerCase = Editor.tables.spell_lower_case;
inline constexpr auto &SpellCategory = Editor.tables.spell_category;
inline constexpr auto &DisplayMapping = Editor.tables.display_mapping;
inline constexpr auto &PasteMapping = Editor.tables.paste_mapping;
inline constexpr auto &CopyMapping = Editor.tables.copy_mapping;
inline constexpr int kCodePageUtf8 = 2;

inline constexpr uint8_t kCatEscape = 0;
inline constexpr uint8_t kCatBeginGroup = 1;
inline constexpr uint8_t kCatEndGroup = 2;
inline constexpr uint8_t kCatSpace = 10;
inline constexpr uint8_t kCatLetter = 11;
inline constexpr uint8_t kCatOther = 12;
inline constexpr uint8_t kCatComment = 14;

inline bool is_letter(unsigned char byte) {
    return EditCategory[byte] == kCatLetter;
}
inline bool utf8_mode() {
    return DisplayMapping[256] == kCodePageUtf8;
}
// The count of trailing bytes of a UTF-8 lead byte.
int utf8_trailing(unsigned char byte);

// TeX token helpers.
int tex_match_control_word(const unsigned char *text, const unsigned char *end, const char *name);
const unsigned char *tex_skip_token(const unsigned char *text, const unsigned char *end);

// ---------------------------------------------------------------------------------------------
// Editing

// What an insertion does with a tab: new text has it expanded to spaces up to the next
// column that is a multiple of 8; text read back from the buffer's own file or from an undo
// record keeps it as it stands (columns still count to the next multiple of 8), so a file
// opened and saved unchanged keeps its bytes.
enum class InsertTabs { expand, keep };

PSNameId buf_insert(EditBuffer *buffer, int32_t line, int32_t column, int32_t slot,
                    int32_t *out_line, int32_t *out_column);
PSNameId buf_insert_stream(EditBuffer *buffer, int32_t line, int32_t column,
                           const unsigned char *bytes, int32_t length, int32_t *out_line,
                           int32_t *out_column, InsertTabs tabs = InsertTabs::expand);
PSNameId buf_insert_file(EditBuffer *buffer, int32_t line, int32_t column, const char *path,
                         int32_t *out_line, int32_t *out_column);
int32_t buf_delete(EditBuffer *buffer, int32_t line1, int32_t column1, int32_t line2,
                   int32_t column2);
int32_t buf_rewrap(EditBuffer *buffer, int32_t first_line);
void views_adjust_insert(EditBuffer *buffer, int32_t line, int32_t column, int32_t lines_added,
                         int32_t column_change);
void views_adjust_delete(EditBuffer *buffer, int32_t line1, int32_t column1, int32_t line2,
                         int32_t column2);
void Update_View(EditBuffer *buffer, int32_t first, int32_t last, int32_t inserted);
void Update_All();

inline constexpr int32_t &ScrollMarginLines = Editor.editing.scroll_margin_lines;
inline constexpr int32_t &ScrollMarginColumns = Editor.editing.scroll_margin_columns;
int view_align_cursor(EditView *view);
int view_align_cursor_clamped(EditView *view);

int buf_dup(EditBuffer *source, EditBuffer *target);
int64_t buf_write_range(const EditBuffer *buffer, int32_t line1, int32_t column1, int32_t line2,
                        int32_t column2, int32_t slot, int crlf);
// The same bytes appended to a text.
int64_t buf_text_range(const EditBuffer *buffer, int32_t line1, int32_t column1, int32_t line2,
                       int32_t column2, int crlf, std::string *text);
void buf_split_merged_token(EditBuffer *buffer, int32_t line, int32_t column, int32_t *out_line,
                            int32_t *out_column);
int32_t buf_delete_tex_region(EditBuffer *buffer, int32_t line1, int32_t column1, int32_t line2,
                              int32_t column2);

// Undo.
int buf_group_undo(EditBuffer *buffer);
int buf_undo(EditBuffer *buffer, int32_t *out_line, int32_t *out_column);
int buf_redo(EditBuffer *buffer, int32_t *out_line, int32_t *out_column);
int buf_apply_undo(EditBuffer *buffer, UndoRecord *chain, int32_t *out_line, int32_t *out_column);
void undo_list_free(UndoRecord *chain);
// Frees the pending list, the redo list and every ring step; the ring index becomes 0.
void buf_discard_undo(EditBuffer *buffer);

// ---------------------------------------------------------------------------------------------
// Buffer files

// Below 0 none, 0 or 1 ".Backup", 2 or more dated copies.
inline constexpr int32_t &BackupCopies = Editor.files.backup_copies;

// The buffer of the file, loaded when none has it; none for a name longer than the system
// takes (an error box says so).
EditBuffer *buf_open_file(const char *name);
// Reads a changed file into its buffer again, keeping the lines before the first difference:
// 0 or an error; reloaded tells whether the text changed.
PSNameId buf_reload(EditBuffer *buffer, bool *reloaded);
int32_t buf_check_changed_files();
int buf_sync_file_info(EditBuffer *buffer);
PSNameId buf_save(EditBuffer *buffer, int delete_autosave, int crlf);
// Saves each buffer with the line ends its file was read with.
int32_t buf_save_all(int delete_autosave);
PSNameId buf_rename(EditBuffer *buffer, const char *name);
int buf_kill(EditBuffer *buffer);
const char *buf_autosave_name(const EditBuffer *buffer);
void buf_clean_autosave(const EditBuffer *buffer);
const char *buf_backup_name(const EditBuffer *buffer, int attempt);

// ---------------------------------------------------------------------------------------------
// Search

// 256 bytes for one buf_search_lines, or null.
inline constexpr const unsigned char *&SearchMap = Editor.search.map;
inline constexpr int kSearchBackward = 1;
inline constexpr int kSearchWholeWords = 2;
inline constexpr int kMaxPatternUnits = 256;

int32_t buf_search_lines(const EditBuffer *buffer, int32_t line, int32_t column,
                         const unsigned char *pattern, int32_t length, int flags, int32_t *out_line,
                         int32_t *out_column);
int32_t buf_search_text(const EditBuffer *buffer, int32_t line1, int32_t column1, int32_t line2,
                        int32_t column2, const unsigned char *pattern, int32_t length, int flags,
                        int32_t *out_line, int32_t *out_column, const uint16_t *code_map, int utf8);
int text_compare_mapped(const unsigned char *a, const unsigned char *b, int32_t n);

// ---------------------------------------------------------------------------------------------
// The TeX structure scanner

int32_t buf_group_depth(const EditBuffer *buffer, int32_t line1, int32_t column1, int32_t line2,
                        int32_t column2);
int buf_enclosing_group(const EditBuffer *buffer, int32_t *line1, int32_t *column1, int32_t *line2,
                        int32_t *column2);
int32_t buf_balance_region(const EditBuffer *buffer, int32_t *line1, int32_t *column1,
                           int32_t *line2, int32_t *column2);
// Runs the procedure once per row with a mark and the row's positions on the operand stack.
PSNameId Scan_Tabular(const EditBuffer *buffer, int32_t line1, int32_t column1, int32_t line2,
                      int32_t column2, const PSObject *procedure);
PSNameId Scan_Tabular_ColSpec(const EditBuffer *buffer, int32_t line1, int32_t column1,
                              int32_t line2, int32_t column2, int32_t skip, int32_t *out_line,
                              int32_t *out_column);
int buf_skip_argument(const EditBuffer *buffer, int32_t line1, int32_t column1, int32_t line2,
                      int32_t column2, int32_t *out_line, int32_t *out_column);
int buf_skip_optarg(const EditBuffer *buffer, int32_t line1, int32_t column1, int32_t line2,
                    int32_t column2, const char *delimiters, int32_t *out_line,
                    int32_t *out_column);
// The out string points into the buffer (or a shared two-byte area) with its length.
int buf_scan_command(const EditBuffer *buffer, int32_t line1, int32_t column1, int32_t line2,
                     int32_t column2, int32_t *out_line, int32_t *out_column,
                     const unsigned char **out_text, int32_t *out_length);
int buf_command_before(const EditBuffer *buffer, int32_t line, int32_t column,
                       const unsigned char **out_text, int32_t *out_length);

// ---------------------------------------------------------------------------------------------
// The line lexer: one class byte per character of a line, from the catcodes of the category
// table, the highlight list, the syntax, accents and shortcut tables and the spelling check.
//
// The tables, as PostScript gives them (a table of another type counts as unset):
//   highlight list: an array of byte strings, unicodestrings and arrays of the same; a control
//     word whose name without the escape character equals one of them is highlighted;
//   syntax dictionary: control sequences (escape character included) to an action name
//     (/Skip_Braces, /Skip_Brackets, /Skip_Brackets_and_Braces, /*Environment*, any other
//     name marks a command) or to anything else (highlighted only);
//   accents dictionary: control sequences to an integer (the letter they stand for, 0 for
//     their own characters), a string of 256 entries (the accent applied to the next letter)
//     or anything else (transparent inside words);
//   shortcut table: an array indexed by character code; an entry is an array of pairs, each
//     an array of two byte strings [pattern replacement]; the replacement is lexed in the
//     pattern's place.

// Classes that are not catcodes.
inline constexpr uint8_t kLexSkipped = 6;      // the content of a skipped argument
inline constexpr uint8_t kLexUnclassed = 9;    // not reached by any rule
inline constexpr uint8_t kLexWord = 11;        // a correct or unchecked word
inline constexpr uint8_t kLexHighlighted = 13; // a known or highlighted control sequence
inline constexpr uint8_t kLexComment = 14;
inline constexpr uint8_t kLexMisspelled = 15;

inline constexpr int kLexMaxLine = 32000;             // characters of a line the lexer reads
inline constexpr int kLexWorkSize = 32016;            // entries of each array of the work area
inline constexpr int kLexMaxWord = 256;               // letters of a word kept for the check
inline constexpr int kLexMaxReplacement = 64;         // units of a shortcut's replacement
inline constexpr int kLexSyntaxKeyLength = 128;       // characters of a syntax dictionary lookup
inline constexpr int kLexAccentKeyLength = 16;        // characters of an accents dictionary lookup
inline constexpr int kLexHighlightDepth = 16;         // nesting of the highlight list searched
inline constexpr int32_t kLexHighlightVisits = 65536; // elements searched for one name

// How LexLine and FillLineBuffer give the text to draw: kind 7 bytes, 13 UTF-16 units.
inline constexpr int32_t kLineTextBytes = 7;
inline constexpr int32_t kLineTextUnits = 13;
struct LineInfo {
    int32_t kind;
    int16_t count;
    const void *text;
};

inline constexpr int32_t &SpellTarget = Editor.module.spell_target;
inline constexpr int32_t &SpellHighlighting = Editor.module.spell_highlighting;
inline constexpr int32_t &SpellMinWordLen = Editor.module.spell_min_word_len;
inline constexpr int32_t &SpellHandleAbbrevs = Editor.module.spell_handle_abbrevs;
inline constexpr int32_t &SpellComments = Editor.module.spell_comments;
// The last word collected: letters, count and its start and end (character positions).
inline constexpr auto &ParsedWord = Editor.lexer.word;

// The classes of a line (index = character position), or null: in find mode (mode > 0) null
// means found (ParsedWord holds a misspelled word, or with count 0 the bounds of a marked
// command at or after first_column + 1); else null when the work area can't be allocated.
// Paint mode (mode <= 0) checks spelling only when SpellHighlighting is on, and takes words
// that end before first_column as correct. The result lives until the next call.
uint8_t *LexLine(const unsigned char *bytes, int32_t length, int32_t first_column, int mode,
                 LineInfo *info);
// The line decoded as LexLine does, every class 9.
uint8_t *FillLineBuffer(const unsigned char *bytes, int32_t length, int32_t, int, LineInfo *info);
uint8_t *LineClassBuffer();
char16_t *LineTextBuffer();
// 1 when the highlight list holds the name (UTF-16 units).
int HilightListContains(const char16_t *name, int32_t count);
// The lexer's work area is given back (edit_reset_state).
void Lexer_Free();

// The editor's share of the update pass after an engine event: the view scrolled to keep its
// caret inside the scroll margins and refreshed when its top or region moved, then the status
// fields (caret 301, buffer state 303) and the state procedures of statusdict (.File, .Select,
// .Undo, .Redo, .Save, .SaveAll) for what changed. True when the region moved since it was
// painted. A null view refreshes the status fields when no buffer has a view.
bool Editor_Update(EditView *view);
void Update_Command_States(EditView *view);

// ---------------------------------------------------------------------------------------------
// The screen interface of the editor windows (TeXEdit). A view without a window makes each
// function a no-op answering 0.

inline constexpr int kScreenColorSlots = 24;
inline constexpr auto &CellMetrics = Editor.screen.cell;
inline constexpr auto &DisplayFont = Editor.screen.font;

void ScrInit(); // colours, font and cell; installs the window side of the editor's hooks
int32_t ScrUpdateViewSize(void *window, EditView *view); // visible columns + 1
void ScrUpdateScrollBars(EditView *view);
// Width and height 0: the whole window.
void ScrRefreshRect(EditView *view, int32_t x, int32_t y, int32_t width, int32_t height);
// Paints what is invalid in the view's window now (the rest of the frame paints later).
void ScrUpdateWindow(EditView *view);
void *ScrGetViewParent(EditView *view);
void ScrUpdateCaret(EditView *view);
// Bit 0 gives the focus; above 1 without bit 0, a split direction (0x10 left, 0x20 right,
// 0x40 top, 0x80 bottom).
void ScrShowWindow(EditView *view, int flags);
int ScrCopyToClipboard(EditBuffer *buffer, int32_t line1, int32_t column1, int32_t line2,
                       int32_t column2);
int ScrClipboardStatus(); // 2 a bitmap, 1 text, 0 none or busy
void ScrPasteFromClipboard(EditBuffer *buffer, int32_t line, int32_t column, int32_t *out_line,
                           int32_t *out_column);
// Slots 0-23 set a colour; below 0 colouring goes off, 24 and above on.
void ScrSetColor(int32_t slot, int r, int g, int b);
int ScrGetColor(int32_t slot, int *r, int *g, int *b);
void ScrSystemColors();
void ScrDefaultColors();
void ScrDefaultFont();
// face in ISO-8859-1; the pixel height is |size|.
void ScrSetDisplayFont(const char *face, int32_t size, int32_t ignored, int32_t weight,
                       int32_t italic);
// The face name (valid until the next call) and the font's values.
const char *ScrGetDisplayFont(int32_t *pixel_height, int32_t *zero1, int32_t *weight,
                              int32_t *italic, int32_t *zero2);
int ScrChooseDisplayFont();
void makeWindowTitle();
// The line-break marks drawn after the lines of wrapping buffers; 0 draws none.
inline constexpr char16_t &HardLineMark = Editor.screen.hard_mark;
inline constexpr char16_t &SoftLineMark = Editor.screen.soft_mark;

// ---------------------------------------------------------------------------------------------
// The main frame's services to the editor, through hooks the frame installs (without one, a
// plain frame per window).

// Gives a view a window (flag 20-29 sources, 30-39 working): 1, or 0 on failure.
int AttachWindow(EditView *view, int p1, int p2, int p3, int p4, int flag);
void DetachWindow(EditView *view); // closes the view's window, which frees the view
void ExitEditor();
struct FrameServiceHooks {
    int (*attach)(EditView *view, int p1, int p2, int p3, int p4, int flag);
    void (*detach)(EditView *view);
    void (*exit)();
};
// Installs the frame's services (null members take the plain frames).
void SetFrameServiceHooks(const FrameServiceHooks &hooks);

// ---------------------------------------------------------------------------------------------
// The PSEdit operator module

PSOperatorModule PSEdit_Module();

// A read-only slot (label "HugeStringFile") over bytes that stay valid while it is open: 0 with
// the slot, or limitcheck when no slot is free. A zero byte ends the data.
PSNameId HugeStringFile_Open(const void *data, int32_t length, int32_t *slot);
// Inserts clipboard text (length in bytes) converted by the paste mapping's mode: buf_insert's
// result and the end position; 0 without inserting when no slot is free.
PSNameId buf_insert_text16(EditBuffer *buffer, int32_t line, int32_t column, const void *data,
                           int32_t length, int32_t *out_line, int32_t *out_column);

// ---------------------------------------------------------------------------------------------
// Spelling

// Operand slots a dictionary's procedure runs above, so that it cannot eat its caller's.
inline constexpr int32_t kSpellStackGuard = 16;
// 1 when the word is correct (short, known, or known in a case form its capitals allow).
int spell_check_word(const char16_t *letters, int32_t count);
// Nonzero when the spelling dictionary (or one of its array) knows the word as given.
int SpellLookup(const char16_t *letters, int32_t count);
// 1 when the word-list file of the dictionary on top of the dictionary stack holds the word.
int DicLookupWord(const unsigned char *word, int32_t length);
// Runs the correction procedure with each correction of the word, pushed as a string of the
// caller's kind: 0, or the error that ended the enumeration.
PSNameId SpellCorrectionsNarrow(const unsigned char *bytes, int32_t length, ps::OperatorCall &call);
PSNameId SpellCorrectionsWide(const char16_t *units, int32_t count, ps::OperatorCall &call);
