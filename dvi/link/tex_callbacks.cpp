// The engine's callbacks: its input served from edit buffers (loading a source into a new
// buffer when none holds it), its output files and terminal text taken into buffers, and the
// errors it reports kept in TeXLink.errors.
#include "dvi/link/tex_link.h"
#include "editor/editor.h"
#include "platform/text_format.h"

#include <cstring>
#include <set>
#include <string>
#include <strings.h>

namespace {

// Gives the engine a file interface whose files are edit buffers. A record is tied to a buffer by
// Bind when it is opened, or at its first write while its state is still 1; reads and writes then
// go through record->buffer. Since a buffer can be killed between two calls, the record's pointer
// is checked with InBufferList before it is used. Output goes into a buffer named after the file
// and its version, which is copied under the plain name at the close. Errors are tied to lines of
// the console buffer, so cutting the console back also drops the errors on the lines that went.
constexpr int kSourcesNotebook = 20, kWorkingNotebook = 30;
constexpr int kViewPlace = 10;
constexpr int32_t kViewDictionary = 16;
constexpr char kDocumentStart[] = "\\begin{document}";
constexpr const char *kEngineFileTypes[] = {"cls", "clo", "sty", "fd", "tfm"};

// The pointer belongs to the entry in TeXLink.bufferNames and holds while that entry stays, so
// whoever keeps it in tex_name must not free it. A name given twice yields the same text.
const char *Intern(const char *name) {
    return TeXLink.bufferNames.insert(name).first->c_str();
}

// The folder is joined without a separator, so TeXLink.workDir must end with one: "/doc/" and
// "a.tex" give "/doc/a.tex". Names starting with "*" belong to buffers without a path and stay as
// they are.
std::string InWorkDir(const char *name) {
    if (name[0] == '*' || Is_Absolute_Path(name)) return name;
    return std::string(TeXLink.workDir) + name;
}

// Compares addresses and never reads through the argument, so it can be asked about a buffer that
// has already been killed. Null gives false.
bool InBufferList(const EditBuffer *buffer) {
    for (EditBuffer *b = BufferList; b; b = b->next)
        if (b == buffer) return true;
    return false;
}

EditPosition EndOf(const EditBuffer *buffer) {
    return buf_clamp(buffer, buffer->line_count, 0);
}

int32_t Length(const EditBuffer *buffer) {
    EditPosition end = EndOf(buffer);
    return int32_t(buf_distance(buffer, 0, 0, end.line, end.column));
}

// Every view of the buffer shows its end; with scroll, its top line follows.
void ShowEnd(EditBuffer *buffer, bool scroll) {
    EditPosition end = EndOf(buffer);
    for (EditView *view = buffer->first_view; view; view = view->next) {
        view->cursor = end;
        if (end.line >= view->rows)
            view->top = {end.line - view->rows + 1, 0};
        else if (scroll)
            view->top = {0, 0};
    }
}

// A view in a notebook of the main frame for a buffer that has none.
void GiveView(EditBuffer *buffer, int notebook) {
    if (buffer->first_view) return;
    if (EditView *view = view_create(buffer, kViewDictionary))
        EditHooks.attach_window(view, kViewPlace, kViewPlace, 0, 0, notebook);
}

// Cuts a buffer at a byte offset from its start.
void CutAt(EditBuffer *buffer, int32_t offset) {
    int32_t line = 0, column = 0;
    buf_move_position(buffer, 0, 0, offset, &line, &column);
    EditPosition end = EndOf(buffer);
    if (position_before({line, int16_t(column)}, end))
        buf_delete(buffer, line, column, end.line, end.column);
}

void OutputFlags(EditBuffer *buffer) {
    buffer->flags &= ~(kBufUndo | kBufModified | kBufWrap);
    buffer->flags |= kBufDeferUpdates | kBufNoFile | kBufReadOnly;
}

// The meaning of position depends on the direction: for input it is the index of the next line,
// for output the byte offset where the next text belongs. The column serves input alone, as the
// part of a logical line already handed over.
void Bind(TeXFileRecord *record, EditBuffer *buffer, int32_t position) {
    record->buffer = buffer;
    record->open = 1;
    record->position = position;
    record->column = 0;
}

// Loads or creates the buffer of a file name (taken in TeXLink.workDir), logging a failure.
EditBuffer *LoadOrCreate(const char *name) {
    std::string path = InWorkDir(name);
    EditBuffer *buffer = buf_open_file(path.c_str());
    if (!buffer) LogMessage("WARNING: can't create buffer: ", path.c_str());
    return buffer;
}

// The console's last line, or the one before when the last is empty.
int32_t LastConsoleLine(const EditBuffer *console) {
    // Steps back over one empty line at most, and gives 0 for an empty console, so a caller that
    // reads the line must check line_count first.
    int32_t last = console->line_count - 1;
    if (last > 0 && buf_line_at(console, last)->length == 0) --last;
    return last < 0 ? 0 : last;
}

void DropErrorsFrom(int32_t consoleLine) {
    while (TeXLink.errorCount > 0 &&
           TeXLink.errors[TeXLink.errorCount - 1].consoleLine >= consoleLine)
        --TeXLink.errorCount;
}

// Copies the text of source into target as its only lines, read-only and without a file.
void CopyInto(EditBuffer *source, EditBuffer *target) {
    // Both callers add kBufReadOnly themselves once the copy is done.
    target->flags &= ~kBufUndo;
    target->flags |= kBufNoFile;
    EditPosition end = EndOf(target);
    if (target->line_count > 0) buf_delete(target, 0, 0, end.line, end.column);
    std::string text;
    EditPosition from = EndOf(source);
    buf_text_range(source, 0, 0, from.line, from.column, 0, &text);
    while (!text.empty() && text.back() == '\n') // every line of the target ends with one
        text.pop_back();
    int32_t line = 0, column = 0;
    // A source that is empty or holds nothing but line ends leaves the target emptied.
    if (!text.empty())
        buf_insert_stream(target, 0, 0, reinterpret_cast<const unsigned char *>(text.data()),
                          int32_t(text.size()), &line, &column);
}

// For "$FileClosed" and an empty operand the text is "/$FileClosed where { pop  $FileClosed } if":
// where finds the dictionary that defines the name, pop discards it, and the procedure runs. A
// name defined nowhere is passed over without an error.
void RunCustomProcedure(const char *name, const char *operand) {
    std::string text = std::string("/") + name + " where { pop " + operand + " " + name + " } if";
    (void)PS_runstringcustom(text.c_str()); // handleerror has shown a failure
}

} // namespace

// Decides whether TeX_Input_Open may load a file into a new buffer; a buffer already open is used
// whatever its type, as it is looked up first. The dot is sought after the last "/", so
// "v1.2/intro" counts as having no extension and gives 1, while "ARTICLE.CLS" gives 0.
int Serve_From_Buffer(const char *name) {
    if (Is_Absolute_Path(name)) return 0;
    const char *slash = strrchr(name, '/');
    const char *dot = strrchr(slash ? slash : name, '.');
    if (!dot) return 1;
    for (const char *type : kEngineFileTypes)
        if (strcasecmp(dot + 1, type) == 0) return 0;
    return 1;
}

int TeX_Input_Open(TeXFileRecord *record) {
    const char *name = record->name->text;
    LogMessage("TeX Openning: ", name);
    LogMessage("INFO: TeX Openning: ", name);
    if (EditBuffer *buffer = Find_Source_Buffer(name)) {
        LogMessage("Openning file from buffer: ", buffer->name);
        Bind(record, buffer, 0);
        // One buffer can be asked for under names that differ in case, in separators or in being
        // relative; tex_name follows the latest, and TeX_Input_Exists hands it back for absolute
        // names.
        if (buffer->tex_name && strcasecmp(buffer->tex_name, name) != 0) {
            LogMessage("INFO: Source file: ", buffer->name);
            LogMessage("Fixed name from:   ", buffer->tex_name);
            LogMessage("           to:     ", name);
        }
        buffer->tex_name = const_cast<char *>(Intern(name));
        return 1;
    }
    if (!Serve_From_Buffer(name)) return 0;
    std::string path = InWorkDir(name);
    EditBuffer *buffer = buf_open_file(path.c_str());
    // A buffer flagged kBufNewFile is a failed load too, and is killed so that no empty buffer
    // stays behind under that name for later lookups to find.
    if (!buffer || (buffer->flags & kBufNewFile)) {
        LogMessage("WARNING: can't load buffer: ", path.c_str());
        if (buffer) buf_kill(buffer);
        return 0;
    }
    buffer->flags |= kBufTeXInput;
    buffer->tex_name = const_cast<char *>(Intern(name));
    GiveView(buffer, kSourcesNotebook);
    Bind(record, buffer, 0);
    return 1;
}

// Returns the number of bytes stored before the closing zero, -1 at the end of the buffer or for
// the terminal, and 0 when the buffer is no longer in the list.
int input_line(TeXFileRecord *record, char *destination, int32_t size) {
    if (record->kind == 's') {
        LogMessage("WARNING:  input_line(stdin,...) -> returns EMPTY line");
        return -1;
    }
    auto *buffer = static_cast<EditBuffer *>(record->buffer);
    if (!InBufferList(buffer)) return 0;
    if (record->position >= buffer->line_count) {
        LogMessage("TeX input_line returns: ", "EOF");
        return -1;
    }
    // Column 0 means a logical line is just starting, so a long line served in several pieces asks
    // for the save state once. The text must stand at the very start of the line before; what
    // follows it there does not matter.
    if (record->position > 0 && record->column == 0) {
        const EditLine *before = buf_line_at(buffer, record->position - 1);
        size_t n = strlen(kDocumentStart);
        if (before->length >= int32_t(n) && memcmp(before->text, kDocumentStart, n) == 0) {
            LogMessage("INFO: Adding Save state after: ", kDocumentStart);
            TEX_CALL(Set_SaveState, 2);
        }
    }
    // The logical line: its lines, each followed by a blank but where it joins the next.
    std::string text;
    // A line "foo" with an ordinary soft break before "bar" gives "foo bar ", and with
    // kJoinedBreak "foobar ". The whole text is rebuilt on each call, also when only its rest is
    // still to be served.
    int32_t line = record->position;
    for (;;) {
        const EditLine *l = buf_line_at(buffer, line++);
        text.append(reinterpret_cast<const char *>(l->text), size_t(l->length));
        if (l->soft_break != kJoinedBreak) text += ' ';
        if (!l->soft_break || line >= buffer->line_count) break;
    }
    // What does not fit the room goes in the next call.
    int32_t room = size - 1, from = record->column;
    // Ten bytes of text with size 5 leave room for 4, so three calls return 4, 4 and 2 while
    // column goes 4, 8 and back to 0; position moves on only with the last. If an edit has made
    // the line shorter than column, n would be negative: it becomes 0 and reading goes on with the
    // next line.
    int32_t n = std::min<int32_t>(room, int32_t(text.size()) - from);
    if (n < 0) n = 0;
    memcpy(destination, text.data() + from, size_t(n));
    destination[n] = 0;
    if (from + n < int32_t(text.size())) {
        record->column = from + n;
    } else {
        record->column = 0;
        record->position = line;
    }
    TeXLink.busyMs.store(0, std::memory_order_relaxed);
    return n;
}

const char *TeX_Input_Exists(const char *name) {
    EditBuffer *buffer = Find_Source_Buffer(name);
    if (!buffer) return nullptr;
    if (name[0] == '*' || Is_Absolute_Path(name))
        return buffer->tex_name ? buffer->tex_name : buffer->name;
    // The folder can be cut off by length alone, because a relative name was matched against
    // workDir plus the name. The result keeps the buffer's own spelling and points into its name.
    size_t n = strlen(TeXLink.workDir);
    return strlen(buffer->name) > n ? buffer->name + n : buffer->name;
}

int TeX_Output_Open(TeXFileRecord *record, int32_t offset) {
    const char *name = record->name->text;
    // The first version starts a new run: the plain buffer left by the last one is kept as
    // "main.log_0", or an older "main.log_0" is killed when there is no plain one. Only then is
    // "main.log_1" opened.
    if (record->name->version == 1) TeX_File_ReVersion(name, -1, 0, 1);
    std::string versioned = std::string(name) + "_" + std::to_string(record->name->version);
    EditBuffer *buffer = Find_Source_Buffer(versioned.c_str());
    if (buffer) {
        CutAt(buffer, offset);
        ShowEnd(buffer, false);
    } else {
        buffer = LoadOrCreate(versioned.c_str());
        if (!buffer) return 0;
        GiveView(buffer, kWorkingNotebook);
    }
    Bind(record, buffer, offset);
    record->state = 2;
    OutputFlags(buffer);
    return 1;
}

int TeX_Output_Write(TeXFileRecord *record, const char *text, int32_t length) {
    if (record->state == 1) {
        EditBuffer *buffer = nullptr;
        if (record->kind == 's') {
            for (EditBuffer *b = BufferList; b && !buffer; b = b->next)
                if (strcmp(b->name, kConsoleBufferName) == 0) buffer = b;
        } else {
            buffer = Find_Source_Buffer(record->name->text);
        }
        if (!buffer) {
            LogMessage("ERROR: Can't find buffer: ", record->name->text);
            return 0;
        }
        // Starting from the present length makes the first write append to what the buffer already
        // holds.
        Bind(record, buffer, Length(buffer));
        record->state = 2;
        OutputFlags(buffer);
    }
    auto *buffer = static_cast<EditBuffer *>(record->buffer);
    if (!InBufferList(buffer)) return 0;
    if (length > 0) {
        // Every line of a buffer ends with a line end: text that did not end with one goes on
        // the last line.
        EditPosition end = EndOf(buffer);
        // After "abc" was written, position is 3 but the length is 4 with the line's own end, so
        // "def" goes in at column 3 and makes "abcdef". After "abc\n" both are 4 and the text
        // starts a new line.
        if (buffer->line_count > 0 && record->position < Length(buffer))
            end = {buffer->line_count - 1,
                   int16_t(buf_line_at(buffer, buffer->line_count - 1)->length)};
        int32_t line = 0, column = 0;
        if (buf_insert_stream(buffer, end.line, end.column,
                              reinterpret_cast<const unsigned char *>(text), length, &line,
                              &column) != 0)
            return 0;
    }
    record->position += length;
    buffer->flags &= ~kBufModified;
    ShowEnd(buffer, true);
    return 1;
}

int TeXOutputSeek_Proc(TeXFileRecord *record, int32_t offset) {
    auto *buffer = static_cast<EditBuffer *>(record->buffer);
    if (record->state != 2 || !buffer || !InBufferList(buffer)) return 0;
    // Seeking only ever shortens the output; an offset at or past the present position changes
    // nothing and still succeeds.
    if (offset >= record->position) return 1;
    CutAt(buffer, offset);
    EditPosition end = EndOf(buffer);
    if (Length(buffer) != offset) {
        int32_t line = 0, column = 0;
        buf_move_position(buffer, 0, 0, offset, &line, &column);
        LogFormat("ERROR: TeXOutputSeek_Proc: ", "%d,%d -> Seek(%p,%d) -> %d,%d (Pos=%d)", line,
                  column, static_cast<void *>(record), offset, end.line, end.column,
                  Length(buffer));
    }
    // The record takes the offset asked for even where the length differs. When a line cut in the
    // middle makes the length greater, the next TeX_Output_Write thus goes on that same line.
    record->position = offset;
    buffer->flags &= ~kBufModified;
    ShowEnd(buffer, false);
    if (record->kind == 's') {
        // The last line left may be written anew, so an error on it goes as well as those below.
        // The bar is switched off once no error remains.
        DropErrorsFrom(LastConsoleLine(buffer));
        if (TeXLink.errorCount == 0 && TeXLink.errorBarState) {
            TeXLink.errorBarState = 0;
            RunCustomProcedure("$ToggleTeXErrorBar", "false");
        }
    }
    return 1;
}

// Without keep the versioned buffer is left as it is and the plain one is not touched. With keep
// the plain buffer receives the text and becomes the current one.
int TeX_Output_Close(TeXFileRecord *record, int keep) {
    LogMessage("INFO: TeX Close: ", record->name->text);
    auto *versioned = static_cast<EditBuffer *>(record->buffer);
    if (record->state != 2 || !versioned || record->kind == 's') return 0;
    if (!keep) return 1;
    EditBuffer *plain = Find_Source_Buffer(record->name->text);
    if (!plain) plain = LoadOrCreate(record->name->text);
    if (!plain || !InBufferList(versioned)) return 0;
    CopyInto(versioned, plain);
    GiveView(plain, kWorkingNotebook);
    plain->flags |= kBufReadOnly | kBufOutputClosed;
    // The procedure gets no operand, so the current buffer and view must be set before it runs for
    // it to find the closed file there.
    CurrentBuffer = plain;
    CurrentView = plain->first_view;
    RunCustomProcedure("$FileClosed", "");
    return 1;
}

// A negative version stands for the plain name. Without a source the target is killed if drop is
// set, so that no text of an earlier run remains under it. The result is 1 on every path.
int TeX_File_ReVersion(const char *name, int32_t from, int32_t to, int drop) {
    LogMessage("INFO: File ReVersion of: ", name);
    auto versionName = [name](int32_t version) {
        return version < 0 ? std::string(name) : std::string(name) + "_" + std::to_string(version);
    };
    EditBuffer *source = Find_Source_Buffer(versionName(from).c_str());
    std::string targetName = versionName(to);
    EditBuffer *target = Find_Source_Buffer(targetName.c_str());
    if (source) {
        if (!target) target = LoadOrCreate(targetName.c_str());
        if (!target) return 1;
        CopyInto(source, target);
        target->flags |= kBufReadOnly;
        GiveView(target, kWorkingNotebook);
    } else if (drop && target) {
        buf_kill(target);
    }
    return 1;
}

int TeX_Error_Hook(const char *file, int32_t line, int32_t column) {
    std::string first =
        platform::format_text("INFO: TeXError line=%d, col=%d, file=", line, column);
    LogMessage(first.c_str(), file);
    EditBuffer *console = nullptr;
    for (EditBuffer *b = BufferList; b && !console; b = b->next)
        if (strcmp(b->name, kConsoleBufferName) == 0) console = b;
    if (!console || console->line_count == 0) return 0;
    int32_t consoleLine = LastConsoleLine(console);
    EditLine *&marked = buf_line(console, consoleLine);
    // A shared line may stand in several places, so a marker on it would show in each of them. The
    // reference into the buffer lets a line of its own take the place first.
    if (is_shared_line(marked)) marked = line_new(0);
    if (marked) marked->marker = kErrorLineMarker;
    // At most one error is kept for a console line: a new one on the same line replaces the old.
    DropErrorsFrom(consoleLine);
    EditBuffer *source = Find_Source_Buffer(file);
    if (!source) LogMessage("WARNING: Can't find buffer: ", file);
    // An error without a source buffer is still recorded, with a null source. Once the table is
    // full, further errors mark their console line but are not kept.
    if (TeXLink.errorCount < kTeXErrorsMax)
        TeXLink.errors[TeXLink.errorCount++] = {consoleLine, source, line, column};
    if (TeXLink.errorCount > 0 && TeXLink.errorBarState != 1) {
        TeXLink.errorBarState = 1;
        RunCustomProcedure("$ToggleTeXErrorBar", "true");
    }
    return 1;
}

void Toggle_TeX_Error_Bar(int flag) {
    if (flag == TeXLink.errorBarState) return;
    // Stored before the procedure runs, so a call back from it with the same flag returns at once.
    // The flag is compared as given, and the hook stores 0 or 1, so other values would count as a
    // change.
    TeXLink.errorBarState = flag;
    RunCustomProcedure("$ToggleTeXErrorBar", flag ? "true" : "false");
}

// Finds a buffer that is already open and loads nothing; null also means that the special gave no
// source name.
EditBuffer *TeXFile_Buffer(int32_t fileSpecial) {
    if (fileSpecial == 0) {
        LogMessage("WARNING-TeXFile_Buffer: ", "TeXFile == 0");
        return nullptr;
    }
    char name[kDviSourceFileMax];
    if (!Get_Special_Source(fileSpecial, name, sizeof name)) return nullptr;
    return Find_Source_Buffer(name);
}
