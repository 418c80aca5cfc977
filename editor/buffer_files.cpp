// Buffer files: opening with autosave recovery, reloading by difference, the changed-file
// check, saving with backups, renaming and killing.
#include "editor/editor.h"
#include "editor/editor_internal.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/text_format.h"

#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// Connects the editor's buffers with their files. A buffer is loaded, from its autosave file if
// the user agrees, and the file's time and size are noted; the check for changed files compares
// these and reloads by replacing the text from the first difference on. Saving goes through a
// temporary file, with a backup made on the way, and notes time and size again. The buffer's flags
// steer all this: they say whether it may be saved, has edits, keeps undo or has had its backup.
// Opening, renaming and killing also keep the BufferList in order.
constexpr const char *kAutoSaveSuffix = "-AutoSave";
constexpr const char *kRecoverText =
    "Velora or Windows system has been damaged when editing\nthe file `%s'.\n\nHowever, there "
    "is AutoSave file which may be used to recover your work.\n\nDo you want to recover your "
    "work by loading this AutoSave file ?";
constexpr const char *kChangedText =
    "The file `%s'\nhas been changed by another program, and your changes to it are not "
    "saved.\n\nDo you want to discard your changes and load the file from disk ?";
constexpr const char *kNameTooLongText =
    "The file name is longer than %zu bytes, the most the system takes:\n%.200s...";
constexpr int kBackupLetterTries = 25; // "B" to "Z"

// Such buffers have no file behind them: opening reads nothing and the check for changed files
// passes over them.
bool IsScratchName(const char *name) {
    return name[0] == '*';
}

void StoreFileInfo(EditBuffer *buffer, const platform::FileStatus &status) {
    buffer->file_time = int32_t(uint32_t(uint64_t(status.modified)));
    buffer->file_size = int32_t(uint32_t(uint64_t(status.size)));
}

// When the file can't be reached, the buffer keeps the time and size it had.
bool SyncFileInfo(EditBuffer *buffer, const char *path) {
    platform::FileStatus status;
    if (!platform::file_status(path, &status)) return false;
    StoreFileInfo(buffer, status);
    return true;
}

void MoveToHead(EditBuffer *buffer) {
    // Walks the links rather than the buffers, so that unlinking needs no special case. A buffer
    // that is not in the list, or is already at its head, is left alone.
    EditBuffer **link = &BufferList;
    while (*link && *link != buffer)
        link = &(*link)->next;
    if (!*link || link == &BufferList) return;
    *link = buffer->next;
    buffer->next = BufferList;
    BufferList = buffer;
}

// Reads a whole file through a kernel file slot: 0, or the error of opening it; a read that
// stops early sets *complete to false.
PSNameId ReadWholeFile(const char *path, std::string *bytes, bool *complete) {
    int32_t slot = -1;
    // With an error no slot is open, so there is nothing to close.
    if (PSNameId error = PS_file(path, "rb", &slot)) return error;
    char block[65536];
    size_t n;
    while ((n = PS_readbytes(slot, block, sizeof block)) > 0)
        bytes->append(block, n);
    *complete = PS_slotfault(slot) == 0;
    (void)PS_closefile(slot); // our open slot: can't fail
    return 0;
}

// Whether the file's first line end is CR LF (a file without one counts as LF).
bool ReadWithCrLf(const char *path) {
    int32_t slot = -1;
    if (PS_file(path, "rb", &slot) != 0) return false;
    char block[4096];
    char before = 0;
    bool crlf = false;
    // The last byte of each block is carried over, so a CR LF pair split between two blocks is
    // still recognized.
    for (size_t n; (n = PS_readbytes(slot, block, sizeof block)) > 0; before = block[n - 1]) {
        if (const char *end = static_cast<const char *>(memchr(block, '\n', n))) {
            crlf = (end > block ? end[-1] : before) == '\r';
            break;
        }
    }
    (void)PS_closefile(slot); // our open slot: can't fail
    return crlf;
}

} // namespace

// The result points into a string shared by all buffers and holds until the next call. Callers
// that need it longer copy it.
const char *buf_autosave_name(const EditBuffer *buffer) {
    std::string &name = Editor.files.autosave_name;
    name = std::string(buffer->name) + kAutoSaveSuffix;
    return name.c_str();
}

void buf_clean_autosave(const EditBuffer *buffer) {
    const char *name = buf_autosave_name(buffer);
    if (platform::file_exists(name)) remove(name);
}

// A negative attempt gives the plain ".Backup" name, 0 a name with the time, and higher ones add a
// letter to that. The string is shared, as for the autosave name.
const char *buf_backup_name(const EditBuffer *buffer, int attempt) {
    std::string &name = Editor.files.backup_name;
    name = buffer->name;
    if (attempt < 0) {
        name += ".Backup";
        return name.c_str();
    }
    platform::LocalTime now;
    platform::local_time(&now);
    char suffix[64];
    snprintf(suffix, sizeof suffix, ".Backup-%4d%02d%02d-%02d%02d%02d", now.year, now.month,
             now.day, now.hour, now.minute, now.second);
    name += suffix;
    // Attempt 1 gives "B" and 25 gives "Z".
    if (attempt > 0) name += char('A' + attempt % 26);
    return name.c_str();
}

// ---------------------------------------------------------------------------------------------
// Opening

EditBuffer *buf_open_file(const char *given) {
    // Checked before anything is created, so a name that is too long leaves no buffer behind.
    if (strlen(given) > kPSMaxFileName) {
        LogMessage("ERROR: The file name is longer than the system takes: ", given);
        std::string text = platform::format_text(kNameTooLongText, kPSMaxFileName, given);
        ShowMessageBox(text.c_str(), "I can't open the file", 0, 0, kIconError);
        return nullptr;
    }
    // A copy, because NormalizePath works in place on the characters.
    std::string path = given;
    NormalizePath(path.data());
    const char *name = path.c_str();
    // A file that is already open is not read again; its buffer comes to the head of the list.
    if (EditBuffer *found = buf_find(name)) {
        MoveToHead(found);
        return found;
    }
    EditBuffer *buffer = buf_create(name);
    if (!buffer) return nullptr;
    const uint32_t defaults = EditBufferDefaults.flags;
    if (IsScratchName(name)) {
        // With kBufBackupMade set, buf_save won't try to back up a file that isn't there.
        buffer->flags = (defaults & ~kBufUndo) | kBufNewFile | kBufBackupMade;
        return buffer;
    }
    std::string source = path;
    bool recovered = false;
    // Copied out of the shared string, which a later call would overwrite.
    const std::string autosave = buf_autosave_name(buffer);
    if (platform::file_exists(autosave)) {
        std::string question = platform::format_text(kRecoverText, name);
        if (ShowMessageBox(question.c_str(), "AutoRecovery Save", 1, 0, kIconQuestion) == 1) {
            source = autosave;
            recovered = true;
        }
    }
    platform::FileStatus status;
    if (!platform::file_status(source, &status)) {
        // A missing file is no error: the buffer starts empty as a new file. The zero time also
        // keeps buf_check_changed_files from complaining that the file can't be reached.
        buffer->flags = defaults | kBufNewFile | kBufBackupMade;
        buffer->file_time = buffer->file_size = 0;
        return buffer;
    }
    StoreFileInfo(buffer, status);
    LogMessage("Load file: ", source.c_str());
    // Found out in a reading of its own, and used by buf_save_all to write the line ends back in
    // the same way.
    buffer->crlf_line_ends = ReadWithCrLf(source.c_str());
    bool complete = true;
    int32_t slot = -1;
    if (PS_file(source.c_str(), "rb", &slot) != 0) {
        complete = false;
    } else {
        int32_t end_line = 0, end_column = 0;
        LineCarver carver;
        if (insert_from_slot(buffer, 0, 0, slot, &carver, InsertTabs::keep, &end_line,
                             &end_column) != 0)
            complete = false;
        if (PS_slotfault(slot) != 0) complete = false;
        (void)PS_closefile(slot); // our open slot: can't fail
    }
    if (!complete) ShowMessageBox(source.c_str(), "I can't load entire file", 0, 0, kIconError);
    // The file's last line end leaves an empty line behind it: "a", LF, "b", LF would be three
    // lines, and is two after this.
    if (buffer->line_count > 0 && buf_line(buffer, buffer->line_count - 1)->length == 0)
        buf_index_delete(buffer, buffer->line_count - 1, 1);
    // Set after loading, so it replaces whatever the insertion did to the flags. Recovered text
    // counts as modified, since buf_save would otherwise skip it and the file would keep its old
    // content.
    buffer->flags = defaults | (recovered ? kBufModified : 0);
    // Asks about the file itself, even when the text came from the autosave file, because that is
    // where saving goes.
    if (!platform::file_writable(path)) {
        LogMessage("WARNING: Readonly file: ", path.c_str());
        buffer->flags = (buffer->flags | kBufReadOnly) & ~kBufUndo;
    }
    if (!complete) {
        // Saving what was read would cut the file short: the buffer is only shown.
        LogMessage("WARNING: Only part of the file could be read; the buffer is read-only: ",
                   path.c_str());
        buffer->flags = (buffer->flags | kBufReadOnly | kBufPartial) & ~kBufUndo;
    }
    // Marks the buffer as unchanged: the update pass takes a value below line_count as an edit.
    buffer->first_modified_line = buffer->line_count;
    buffer->first_modified_column = 0;
    buffer->modification_count = 0;
    return buffer;
}

// ---------------------------------------------------------------------------------------------
// Reloading

PSNameId buf_reload(EditBuffer *buffer, bool *reloaded) {
    *reloaded = false;
    // Replaces the text from the first difference to the end, so that the part before it, and
    // cursors in that part, stay as they are. *reloaded becomes true when the text was replaced;
    // an unchanged file gives 0 with false.
    LogMessage("INFO: Reloading changed file: ", buffer->name);
    std::string bytes;
    bool complete = true;
    // The file is read completely before the buffer is touched, so an error here costs no text.
    if (PSNameId error = ReadWholeFile(buffer->name, &bytes, &complete)) return error;
    if (!complete) {
        LogMessage("ERROR: Can't read the whole file, the buffer is kept: ", buffer->name);
        return PSErr.ioerror;
    }
    // Match the buffer against the file from the start.
    const size_t size = bytes.size();
    size_t at = 0;
    // Where the buffer ends; this stands if every line matches and the file merely has more after
    // it.
    EditPosition difference = {buffer->line_count, 0};
    bool matched = true;
    // Where each matched line end begins in the file.
    std::vector<size_t> line_end_at;
    for (int32_t l = 0; l < buffer->line_count && matched; ++l) {
        const EditLine *line = buf_line(buffer, l);
        int32_t c = 0;
        // The file's bytes are compared as unsigned, so that those from 0x80 up match.
        while (c < line->length && at < size && uint8_t(bytes[at]) == line->text[c]) {
            ++c;
            ++at;
        }
        if (c < line->length) {
            difference = {l, int16_t(c)};
            matched = false;
            break;
        }
        if (at == size && l == buffer->line_count - 1) break; // the last line end may be absent
        // One entry for each matched line, joined ones too, so the index is the line number. The
        // step back further down relies on this.
        line_end_at.push_back(at);
        if (line->soft_break == kJoinedBreak) continue; // it reads as nothing
        // A soft break stands for a blank in the file, a hard one for LF or CR LF.
        if (line->soft_break ? at < size && bytes[at] == ' ' : at < size && bytes[at] == '\n') {
            ++at;
        } else if (!line->soft_break && at + 1 < size && bytes[at] == '\r' &&
                   bytes[at + 1] == '\n') {
            at += 2;
        } else {
            // The text matches but the line end doesn't, so the difference is at the end of the
            // line.
            difference = {l, int16_t(c)};
            matched = false;
        }
    }
    // Same content with a new time or size: noting these keeps the next check from reading the
    // file again.
    if (matched && at == size) {
        SyncFileInfo(buffer, buffer->name);
        return 0;
    }
    // A difference at the start of a line is taken from the end of the line before it, with
    // that line end read again from the file: whole lines deleted to the end take the line end
    // before them, which must then come from the file (a space read as a soft break, say).
    while (!matched && difference.column == 0 && difference.line > 0) {
        const int32_t before = difference.line - 1;
        difference = {before, buf_line(buffer, before)->length};
        at = line_end_at[size_t(before)];
    }
    const uint32_t flags = buffer->flags;
    // The old undo steps refer to text that is being replaced. With the flag off, the deletion and
    // insertion below are not recorded either; the flags are put back afterwards.
    if (flags & kBufUndo) {
        buffer->flags &= ~kBufUndo;
        buf_discard_undo(buffer);
    }
    buf_delete(buffer, difference.line, difference.column, buffer->line_count, 0);
    // If the file ends at the difference, the deletion was all that was needed.
    if (at < size) {
        int32_t end_line = 0, end_column = 0;
        buf_insert_stream(buffer, difference.line, difference.column,
                          reinterpret_cast<const unsigned char *>(bytes.data()) + at,
                          int32_t(size - at), &end_line, &end_column, InsertTabs::keep);
        // The file's last line end ends its last line, as on loading: no empty line after it.
        if (bytes.back() == '\n' && buffer->line_count > 0 &&
            buf_line(buffer, buffer->line_count - 1)->length == 0)
            buf_index_delete(buffer, buffer->line_count - 1, 1);
    }
    buffer->flags = flags;
    SyncFileInfo(buffer, buffer->name);
    for (EditView *view = buffer->first_view; view; view = view->next) {
        // Cursors behind the difference may point at lines that are gone, so they are put where
        // the new text begins. Those before it are still valid.
        if (position_before(difference, view->cursor)) {
            view->cursor = difference;
            EditHooks.update_pass(view);
        }
    }
    *reloaded = true;
    return 0;
}

// Returns how many buffers got new text. Files touched without a change of content are not
// counted.
int32_t buf_check_changed_files() {
    int32_t reloaded = 0;
    for (EditBuffer *buffer = BufferList; buffer; buffer = buffer->next) {
        if ((buffer->flags & kBufNoFile) || !buffer->name[0] || IsScratchName(buffer->name))
            continue;
        platform::FileStatus status;
        if (!platform::file_status(buffer->name, &status)) {
            // New files have time 0 and may well be missing; a file that was once read or saved
            // should be there.
            if (buffer->file_time != 0) LogMessage("ERROR: Can't access the file: ", buffer->name);
            continue;
        }
        // Any difference counts, also an older time, as when an earlier version is copied back.
        if (status.modified == int64_t(buffer->file_time) &&
            status.size == int64_t(buffer->file_size))
            continue;
        if (buffer->flags & kBufModified) {
            std::string question = platform::format_text(kChangedText, buffer->name);
            // Buffers without edits are reloaded without a question.
            if (ShowMessageBox(question.c_str(), "File Changed", 1, 0, kIconQuestion) != 1) {
                LogMessage("WARNING: The file changed on disk; your unsaved edits are kept: ",
                           buffer->name);
                StoreFileInfo(buffer, status); // asked once for each change
                continue;
            }
        }
        bool changed = false;
        // buf_reload returns 0 on success, so this asks for no error and for text that really
        // changed.
        if (!buf_reload(buffer, &changed) && changed) {
            EditHooks.invalidate_buffer(buffer);
            ++reloaded;
        }
    }
    return reloaded;
}

int buf_sync_file_info(EditBuffer *buffer) {
    return SyncFileInfo(buffer, buffer->name) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Saving

namespace {

// Moves the file to its backup name: 0, or invalidaccess when that fails.
PSNameId MakeBackup(const EditBuffer *buffer) {
    // With a single copy the name is fixed, and the older backup must go before the file can take
    // it. A negative BackupCopies doesn't get here, since buf_save then makes no backup.
    if (BackupCopies <= 1) {
        std::string backup = buf_backup_name(buffer, -1);
        if (platform::file_exists(backup) && !DeleteFileRetry(backup.c_str()))
            return PSErr.invalidaccess;
        return RenameFileRetry(buffer->name, backup.c_str()) ? 0 : PSErr.invalidaccess;
    }
    std::string backup = buf_backup_name(buffer, 0);
    // A name with the time can be taken when two saves fall in the same second; the letters B to Z
    // are then tried in turn.
    for (int attempt = 1; attempt <= kBackupLetterTries && platform::file_exists(backup); ++attempt)
        backup = buf_backup_name(buffer, attempt);
    return RenameFileRetry(buffer->name, backup.c_str()) ? 0 : PSErr.invalidaccess;
}

} // namespace

// Writes the buffer if it has edits and returns 0 or the error. On an error kBufModified stays
// set, so the edits still count as unsaved.
PSNameId buf_save(EditBuffer *buffer, int delete_autosave, int crlf) {
    // Tested ahead of the read-only flag, which such a buffer has as well, so that the log gives
    // the real reason.
    if (buffer->flags & kBufPartial) {
        LogMessage("ERROR: The buffer holds only part of its file and is not saved: ",
                   buffer->name);
        return PSErr.invalidaccess;
    }
    if (buffer->flags & (kBufNoFile | kBufReadOnly)) return PSErr.invalidaccess;
    if (!(buffer->flags & kBufModified)) return 0;
    LogMessage("INFO: Saving modified file: ", buffer->name);
    std::string text;
    buf_text_range(buffer, 0, 0, buffer->line_count, 0, crlf, &text);
    const std::string path = buffer->name;
    // One backup for each opened buffer, made at its first save: it holds the file as it was
    // before the edits, and later saves leave it alone.
    const bool backup =
        !(buffer->flags & kBufBackupMade) && BackupCopies >= 0 && platform::file_exists(path);
    // The backup is made once the new text is safely in its temporary file.
    PSNameId backup_error = 0;
    std::string problem;
    bool saved = platform::write_file_replacing(path, text, &problem, [&] {
        if (backup) backup_error = MakeBackup(buffer);
        return backup_error == 0;
    });
    // Looked at first, so that a failed backup is not reported as a failed write.
    if (backup_error) return backup_error;
    if (!saved) {
        LogMessage("ERROR: Can't save file: ", (path + " (" + problem + ")").c_str());
        return PSErr.ioerror;
    }
    // Set even when there was no file to back up, so a new file's first saved version gets no
    // backup later.
    buffer->flags |= kBufBackupMade;
    // Without this the next check for changed files would take our own save for a change by
    // another program.
    SyncFileInfo(buffer, path.c_str());
    buffer->flags &= ~kBufModified;
    if (delete_autosave) buf_clean_autosave(buffer);
    return 0;
}

// Saves what it can and returns the number saved. One failure doesn't stop the rest and shows up
// in the count alone.
int32_t buf_save_all(int delete_autosave) {
    int32_t saved = 0;
    for (EditBuffer *buffer = BufferList; buffer; buffer = buffer->next) {
        if (!(buffer->flags & kBufModified) || (buffer->flags & (kBufNoFile | kBufReadOnly)))
            continue;
        if (buf_save(buffer, delete_autosave, buffer->crlf_line_ends) == 0) ++saved;
    }
    return saved;
}

// ---------------------------------------------------------------------------------------------
// Renaming and killing

PSNameId buf_rename(EditBuffer *buffer, const char *name) {
    // Two buffers must not have the same name, as buf_find looks them up by it. The buffer that
    // has it comes to the head and the rename is refused.
    if (EditBuffer *same = buf_find(name)) {
        MoveToHead(same);
        return PSErr.ioerror;
    }
    // Copied before the old name is freed, so running out of memory leaves the buffer as it was.
    // The file on disk is not renamed.
    char *copy = xstrdup(name);
    if (!copy) return PSErr.VMerror;
    xfree(buffer->name, "BUFFER.NAME");
    buffer->name = copy;
    EditHooks.window_titles();
    return 0;
}

// Closes the views, removes the autosave file, unlinks the buffer and frees it. Unsaved edits are
// not asked about here, so the caller has to do that first.
int buf_kill(EditBuffer *buffer) {
    LogMessage("INFO: Kill ", buffer->name);
    while (EditView *view = buffer->first_view) {
        LogMessage("INFO: Kill View of Buffer ", buffer->name);
        if (view->window) EditHooks.detach_window(view);
        // Detaching the window can already have removed the view, so it is freed here just when it
        // still heads the list. Each turn must take it away or the loop wouldn't end.
        if (buffer->first_view == view) view_free(view);
    }
    const std::string autosave = buf_autosave_name(buffer);
    if (platform::file_exists(autosave)) {
        if (remove(autosave.c_str()) == 0) {
            LogMessage("INFO: Cleaning autosave file: ", autosave.c_str());
        } else {
            LogMessage("ERROR: Can't clean autosave file: ", autosave.c_str());
        }
    }
    EditBuffer **link = &BufferList;
    while (*link && *link != buffer)
        link = &(*link)->next;
    // A buffer that is not in the list is not freed, though its views and autosave file are gone
    // by now.
    if (!*link) return 2;
    *link = buffer->next;
    // Cleared before the memory goes, so that it doesn't point at a freed buffer.
    if (CurrentBuffer == buffer) CurrentBuffer = nullptr;
    buf_index_delete(buffer, 0, buffer->line_count);
    buffer->dictionary.count = 0;
    buffer->dictionary.capacity = 0;
    // What gets freed is owned_entries, the block the buffer owns, even if the dictionary points
    // elsewhere by now; that case is logged.
    if (buffer->dictionary.entries != buffer->owned_entries)
        LogMessage("ERROR: BUFFER Dictionary body has been reallocated ...");
    edit_free(buffer->owned_entries, "BUFFER.XMEM");
    buf_discard_undo(buffer);
    edit_free(buffer->undo_ring);
    // The name and the buffer go last, because the steps above still use the buffer.
    xfree(buffer->name, "BUFFER.NAME");
    edit_free(buffer, "BUFFER");
    return 0;
}
