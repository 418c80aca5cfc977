// Buffer files: loading, saving with backups, reloading, the changed-file check, renaming,
// killing, and bad input.
#include "tests/editor/editor_test.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using editor_test::Boxes;
using editor_test::EditorTest;
using editor_test::ReadFile;
using editor_test::WithoutCR;
using editor_test::WriteFile;
using Lines_ = std::vector<std::string>;

namespace {

int64_t Inode(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? int64_t(info.st_ino) : -1;
}

std::vector<std::string> FilesIn(const std::filesystem::path &folder) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void MakeModified(EditBuffer *buffer, const std::string &text) {
    int32_t line = 0, column = 0;
    buf_insert_stream(buffer, 0, 0, reinterpret_cast<const unsigned char *>(text.data()),
                      int32_t(text.size()), &line, &column);
}

// What buf_reload did: "reloaded", "unchanged" or the error's name.
std::string Reload(EditBuffer *buffer) {
    bool reloaded = false;
    PSNameId error = buf_reload(buffer, &reloaded);
    return error ? PS_nametext(error) : reloaded ? "reloaded" : "unchanged";
}

} // namespace

TEST_F(EditorTest, LoadingDropsTheFinalLineEnd) {
    std::string words;
    for (int i = 0; i < 100; ++i)
        words += (i ? " word" : "word") + std::to_string(i);
    const struct {
        std::string file;
        Lines_ lines;
    } cases[] = {
        {"abc\n", {"abc"}},
        {"abc", {"abc"}},
        {"abc\n\n", {"abc", ""}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"", {}},
        {std::string(40000, 'x') + "\n", {std::string(32000, 'x') + "+", std::string(8000, 'x')}},
    };
    for (const auto &c : cases) {
        WriteFile(Path("f.tex"), c.file);
        EditBuffer *buffer = buf_open_file(Path("f.tex").c_str());
        EXPECT_EQ(Lines(buffer), c.lines) << c.file.substr(0, 20);
        EXPECT_EQ(buffer->flags, EditBufferDefaults.flags);
        EXPECT_EQ(buffer->first_modified_line, buffer->line_count);
        buf_kill(buffer);
    }
    // A line of 100 words arrives wrapped at 72 and is saved back as one line.
    WriteFile(Path("w.tex"), words + "\n");
    EditBuffer *buffer = buf_open_file(Path("w.tex").c_str());
    EXPECT_GT(buffer->line_count, 5);
    for (int32_t i = 0; i + 1 < buffer->line_count; ++i)
        EXPECT_TRUE(buf_line(buffer, i)->soft_break);
    buffer->flags |= kBufModified;
    BackupCopies = -1;
    ASSERT_FALSE(buf_save(buffer, 1, 1));
    EXPECT_EQ(ReadFile(Path("w.tex")), words + "\r\n");
    // The same path with other separators and letter case is the same buffer.
    std::string other = Path("W.TEX");
    EXPECT_EQ(buf_open_file(other.c_str()), buffer);
}

namespace {

// The lines a load gives, built a byte at a time by the rules of typing: CR, LF and CRLF end
// a line, a tab is kept and counts to the next multiple of 8 columns, a space at or past the
// width (32000 columns without wrapping, which kept tabs reach before 32000 bytes) ends a line
// softly, and a line of 32000 bytes ends when more text follows (softly, in
// place of a space that comes next or was its last byte, else with a joined break that reads
// as nothing). A column is a byte, or a character's first byte in UTF-8. The final empty line is
// dropped.
Lines_ LinesAsTyped(const std::string &bytes, int width, bool utf8) {
    Lines_ lines;
    std::string line;
    int counter = 0;
    unsigned char last = 0;
    auto end = [&](const char *mark) {
        lines.push_back(line + mark);
        line.clear();
        counter = 0;
    };
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        const bool line_end = byte == '\n' || byte == '\r';
        if (line.size() >= size_t(kInsertLineBreak) && !line_end) {
            const bool soft = byte == ' ' || last == ' ';
            if (byte != ' ' && soft) line.pop_back();
            // The start of a UTF-8 character that the byte continues moves to the next line.
            std::string carried;
            size_t lead = line.size();
            while (!soft && (byte & 0xC0) == 0x80 && lead > 0 && line.size() - lead < 3 &&
                   (static_cast<unsigned char>(line[lead - 1]) & 0xC0) == 0x80)
                --lead;
            if (!soft && (byte & 0xC0) == 0x80 && lead > 0) {
                const unsigned char b = static_cast<unsigned char>(line[lead - 1]);
                const size_t size = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
                if (size > line.size() - lead + 1) carried = line.substr(lead - 1);
            }
            line.resize(line.size() - carried.size());
            end(soft ? "~" : "+");
            line = carried;
            counter = utf8 ? !carried.empty() : int(carried.size());
            last = 0;
            if (byte == ' ') continue;
        }
        if (line_end) {
            if (byte == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
            end("");
            continue;
        }
        last = byte;
        if (byte == ' ' && counter >= (width > 0 ? width : kInsertLineBreak)) {
            end("~");
            continue;
        }
        line += char(byte);
        if (byte == '\t')
            counter += 8 - counter % 8;
        else if (!(utf8 && (byte & 0xC0) == 0x80))
            ++counter;
    }
    lines.push_back(line);
    if (lines.back().empty()) lines.pop_back();
    return lines;
}

} // namespace

TEST_F(EditorTest, LoadingBuildsTheLinesAsTyped) {
    editor_test::SeededRandom random;
    SCOPED_TRACE(random.trace());
    auto pick = [&](int n) { return random.pick(n); };
    // Words of one- to three-byte characters, blanks and every kind of line end, with now
    // and then a run of more than 32000 bytes without a line end.
    const char *pieces[] = {"word",
                            "\xC3\xA9t\xC3\xA9",
                            "\xE4\xB8\xAD\xE6\x96\x87",
                            " ",
                            " ",
                            "  ",
                            "\t",
                            "\n",
                            "\r\n",
                            "\r",
                            "\n\n",
                            "{}\\"};
    std::string file;
    while (file.size() < 300000) {
        if (pick(400) == 0) {
            for (int n = 30000 + pick(5000); n > 0; --n)
                file += pick(2) ? "x" : pick(2) ? " " : "\xC3\xA9";
        }
        file += pieces[pick(12)];
    }
    file += "\n"; // the last line of an insertion is re-wrapped: here it is the empty line
    WriteFile(Path("typed.tex"), file);
    buf_kill(Make("x")); // the first insertion makes the program's line buffer
    const size_t memory = kernel::tracked_bytes();
    for (int width : {0, 20, 72}) {
        for (bool utf8 : {false, true}) {
            SCOPED_TRACE("width " + std::to_string(width) + (utf8 ? " UTF-8" : ""));
            EditBufferDefaults.flags = (width ? kBufWrap : 0) | (utf8 ? kBufUtf8 : 0);
            EditBufferDefaults.wrap_width = width;
            EditBuffer *buffer = buf_open_file(Path("typed.tex").c_str());
            ASSERT_TRUE(buffer);
            EXPECT_TRUE(Lines(buffer) == LinesAsTyped(file, width, utf8));
            EXPECT_TRUE(IndexIsSound(buffer));
            // Lines of a load are edited and freed one by one; the memory all comes back.
            for (int32_t line = buffer->line_count - 1; line >= 0; line -= 1 + pick(3)) {
                int32_t out_line = 0, out_column = 0;
                if (pick(2)) {
                    Insert(buffer, line, pick(40), "grown by a few bytes", &out_line, &out_column);
                } else {
                    buf_delete(buffer, line, 0, line + 1, 0);
                }
            }
            EXPECT_TRUE(IndexIsSound(buffer));
            buf_kill(buffer);
            EXPECT_EQ(kernel::tracked_bytes(), memory);
        }
    }
}

TEST_F(EditorTest, LinesAtTheSplitLimitSaveAsTheyLoad) {
    // Without wrapping, a line of 32000 bytes ends when more text follows: a space there is
    // the soft break (saved as that one space), else a joined break (saved as nothing); a line
    // end right after it is its own end. Saving and loading again gives the same file.
    EditBufferDefaults.flags &= ~kBufWrap;
    BackupCopies = -1;
    const std::string z(31999, 'z'), limit(32000, 'a');
    const struct {
        std::string file, saved;
    } cases[] = {
        {z + " k\r\n", z + " k\r\n"},
        {z + "  \r\n", z + "  \r\n"},
        {z + " \r\nq", z + " \r\nq\r\n"},
        {limit + "\r\nb\r\n", limit + "\r\nb\r\n"},
        {limit + "\rb\r", limit + "\r\nb\r\n"},
        {limit + limit + "\n", limit + limit + "\r\n"},
        {limit + std::string(8000, 'a'), limit + std::string(8000, 'a') + "\r\n"},
        {limit + limit + limit + "b", limit + limit + limit + "b\r\n"},
        {std::string(31999, 'e') + "\t\r\n", std::string(31999, 'e') + "\t\r\n"},
    };
    for (const auto &c : cases) {
        WriteFile(Path("split.tex"), c.file);
        for (int round = 0; round < 2; ++round) {
            EditBuffer *buffer = buf_open_file(Path("split.tex").c_str());
            ASSERT_TRUE(buffer);
            buffer->flags |= kBufModified;
            ASSERT_FALSE(buf_save(buffer, 1, 1));
            buf_kill(buffer);
            EXPECT_TRUE(ReadFile(Path("split.tex")) == c.saved)
                << "case " << &c - cases << " round " << round;
        }
    }
}

TEST_F(EditorTest, TeXLiveFilesRoundTripThroughVedit) {
    // Opened and saved unchanged, a file keeps every byte, its LF line ends too: etex.src has
    // tabs (after spaces, in pairs, at a line's start) and long lines that load wrapped.
    TEXLIVE_FILE(sample, "sample2e.tex");
    TEXLIVE_FILE(tabs, "etex.src");
    ASSERT_NE(ReadFile(tabs).find('\t'), std::string::npos);
    const char *vedit = std::getenv("VEDIT");
    ASSERT_TRUE(vedit) << "VEDIT names the tool";
    for (const std::string &file : {sample, tabs}) {
        for (const char *wrap : {"--nowrap ", ""}) {
            std::string out = Path("out.tex");
            std::string command = std::string(vedit) + " " + wrap + "roundtrip " + file + " " + out;
            ASSERT_EQ(system(command.c_str()), 0) << command;
            EXPECT_TRUE(ReadFile(out) == ReadFile(file)) << file << " " << wrap;
        }
    }
}

TEST_F(EditorTest, TabsOfAFileStayTabs) {
    // A file's tabs are its text: loading, reloading and undo keep them, and a kept tab counts
    // to the next multiple of 8 when wrapping; a typed tab still becomes spaces to it.
    const std::string file = Path("tabs.tex");
    const std::string text = "\tindented\n  \t\tmixed\n" + std::string(70, 'a') + "\t x y\n";
    WriteFile(file, text);
    EditBuffer *buffer = buf_open_file(file.c_str());
    ASSERT_TRUE(buffer);
    EXPECT_EQ(Lines(buffer),
              (Lines_{"\tindented", "  \t\tmixed", std::string(70, 'a') + "\t~", "x y"}));
    EXPECT_EQ(Reload(buffer), "unchanged");
    ASSERT_EQ(buf_delete(buffer, 0, 0, 1, 4), 0);
    buf_group_undo(buffer);
    int32_t line = 0, column = 0;
    ASSERT_EQ(buf_undo(buffer, &line, &column), 1);
    EXPECT_EQ(Text(buffer), text);
    WriteFile(file, text + "\tmore");
    EXPECT_EQ(Reload(buffer), "reloaded");
    EXPECT_EQ(Lines(buffer).back(), "\tmore");
    MakeModified(buffer, "\t");
    EXPECT_EQ(Lines(buffer)[0], "        \tindented");
    BackupCopies = -1;
    ASSERT_FALSE(buf_save(buffer, 1, 0));
    EXPECT_EQ(ReadFile(file), "        " + text + "\tmore\n");
}

// Saving writes the line ends the file was read with; a new file gets LF.
TEST_F(EditorTest, SavingKeepsTheFilesLineEnds) {
    const std::string longLine(5000, 'a'); // the first line end lies beyond the first read
    const struct {
        bool exists;
        std::string file, saved;
    } cases[] = {
        {true, "a\nb\n", "xa\nb\n"},
        {true, "a\r\nb\r\n", "xa\r\nb\r\n"},
        {true, longLine + "\r\nb", "x" + longLine + "\r\nb\r\n"},
        {true, "a", "xa\n"},
        {false, "", "x\n"},
    };
    BackupCopies = -1;
    const std::string file = Path("ends.tex");
    for (const auto &c : cases) {
        std::filesystem::remove(file);
        if (c.exists) WriteFile(file, c.file);
        EditBuffer *buffer = buf_open_file(file.c_str());
        MakeModified(buffer, "x");
        ASSERT_EQ(buf_save_all(1), 1);
        EXPECT_EQ(ReadFile(file), c.saved) << c.file.substr(0, 8);
        buf_kill(buffer);
    }
}

TEST_F(EditorTest, BackupsOncePerOpening) {
    const std::string file = Path("doc.tex");
    WriteFile(file, "first\n");
    EditBuffer *buffer = buf_open_file(file.c_str());
    MakeModified(buffer, "a");
    ASSERT_FALSE(buf_save(buffer, 1, 0));
    MakeModified(buffer, "b");
    ASSERT_FALSE(buf_save(buffer, 1, 0));
    std::vector<std::string> names = FilesIn(folder);
    ASSERT_EQ(names.size(), 2u) << names.back(); // the file and one dated backup
    EXPECT_EQ(names[1].substr(0, 15), "doc.tex.Backup-");
    EXPECT_EQ(ReadFile(Path(names[1])), "first\n");
    EXPECT_EQ(ReadFile(file), "bafirst\n");
    // Opened again: the next save makes another dated backup ("B" when the name is taken).
    buf_kill(buffer);
    buffer = buf_open_file(file.c_str());
    MakeModified(buffer, "c");
    ASSERT_FALSE(buf_save(buffer, 1, 0));
    names = FilesIn(folder);
    ASSERT_EQ(names.size(), 3u);
    if (names[1].size() == names[2].size() - 1) {
        EXPECT_EQ(names[2].back(), 'B');
    }
    buf_kill(buffer);
    // One backup copy: an existing ".Backup" is replaced. None: the file is rewritten.
    BackupCopies = 1;
    WriteFile(file + ".Backup", "old backup\n");
    buffer = buf_open_file(file.c_str());
    MakeModified(buffer, "d");
    ASSERT_FALSE(buf_save(buffer, 1, 0));
    EXPECT_EQ(ReadFile(file + ".Backup"), "cbafirst\n");
    buf_kill(buffer);
    BackupCopies = -1;
    buffer = buf_open_file(file.c_str());
    MakeModified(buffer, "e");
    ASSERT_FALSE(buf_save(buffer, 1, 0));
    EXPECT_EQ(ReadFile(file + ".Backup"), "cbafirst\n");
    EXPECT_EQ(FilesIn(folder).size(), 4u);
}

TEST_F(EditorTest, SavingReplacesTheFileAndReportsFailures) {
    const std::string file = Path("doc.tex");
    WriteFile(file, "old text\n");
    BackupCopies = -1;
    EditBuffer *buffer = buf_open_file(file.c_str());
    EXPECT_FALSE(buf_save(buffer, 1, 0)); // not modified: nothing written
    // The new text arrives through a temporary file renamed over the old one, so a link
    // to the old file keeps the old text whole.
    std::filesystem::create_hard_link(file, Path("link"));
    const int64_t inode = Inode(file);
    MakeModified(buffer, "new ");
    ASSERT_FALSE(buf_save(buffer, 1, 0));
    EXPECT_NE(Inode(file), inode);
    EXPECT_EQ(ReadFile(Path("link")), "old text\n");
    EXPECT_EQ(ReadFile(file), "new old text\n");
    EXPECT_FALSE(buffer->flags & kBufModified);
    // A full disk: the write fails, the file keeps its text, the buffer stays modified and
    // no temporary file is left behind.
    MakeModified(buffer, std::string(5000, 'x'));
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    auto previous = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    PSNameId result = buf_save(buffer, 1, 0);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(result, PSErr.ioerror);
    EXPECT_TRUE(buffer->flags & kBufModified);
    EXPECT_EQ(ReadFile(file), "new old text\n");
    EXPECT_TRUE(log.contains("ERROR: Can't save file: "));
    EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"doc.tex", "link"}));
    // No file or read-only: refused.
    EditBuffer *scratch = buf_open_file("*scratch*");
    EXPECT_EQ(scratch->flags & kBufNoFile, 0u);
    buffer->flags |= kBufReadOnly;
    EXPECT_EQ(buf_save(buffer, 1, 0), PSErr.invalidaccess);
    EditBuffer *unnamed = Make("text\n");
    unnamed->flags |= kBufNoFile | kBufModified;
    EXPECT_EQ(buf_save(unnamed, 1, 0), PSErr.invalidaccess);
}

TEST_F(EditorTest, ReloadAppliesTheDifference) {
    const std::string file = Path("doc.tex");
    std::string text;
    for (int i = 0; i < 600; ++i)
        text += "line " + std::to_string(i) + "\n";
    WriteFile(file, text);
    EditBuffer *buffer = buf_open_file(file.c_str());
    EditView *view = view_create(buffer, 0);
    view->top = {550, 0};
    view->cursor = {590, 2};
    // Another program appends a line: it shows up, the view stays.
    WriteFile(file, text + "appended\n");
    EXPECT_EQ(Reload(buffer), "reloaded");
    EXPECT_EQ(Lines(buffer)[600], "appended");
    EXPECT_EQ(buffer->line_count, 601); // no empty line after the file's last line end
    EXPECT_EQ(view->top.line, 550);
    EXPECT_EQ(view->cursor.line, 590);
    EXPECT_EQ(Reload(buffer), "unchanged"); // matches now
    // One byte changed in line 500: lines above keep their blocks, the cursor below moves up.
    const EditLine *kept = buf_line(buffer, 499);
    std::string changed = text;
    changed[changed.find("line 500") + 5] = 'X';
    WriteFile(file, changed);
    EXPECT_EQ(Reload(buffer), "reloaded");
    EXPECT_EQ(buf_line(buffer, 499), kept);
    EXPECT_EQ(Lines(buffer)[500], "line X00");
    EXPECT_EQ(view->cursor.line, 500);
    EXPECT_EQ(view->cursor.column, 5);
    // Cut short after a soft break: the file's space stays, read as the soft break it was.
    const std::string words = "word " + std::string(75, 'w');
    for (const char *rest : {" more", " more\n"}) {
        WriteFile(file, words + rest);
        EXPECT_EQ(Reload(buffer), "reloaded");
        WriteFile(file, words + " ");
        EXPECT_EQ(Reload(buffer), "reloaded");
        EXPECT_EQ(Text(buffer).substr(0, words.size() + 1), words + " ") << rest;
        EXPECT_EQ(Reload(buffer), "unchanged") << rest;
    }
    // Cut short: the text beyond goes; undo history is gone.
    MakeModified(buffer, "z");
    WriteFile(file, "line 0\n");
    EXPECT_EQ(Reload(buffer), "reloaded");
    EXPECT_EQ(WithoutCR(Text(buffer)).substr(0, 7), "line 0\n");
    int32_t line = 0, column = 0;
    EXPECT_EQ(buf_undo(buffer, &line, &column), 0);
    EXPECT_TRUE(buffer->flags & kBufUndo);
    std::filesystem::remove(file);
    EXPECT_EQ(Reload(buffer), "undefinedfilename");
}

TEST_F(EditorTest, ChangedFileCheckNeverReplacesUnsavedEdits) {
    const std::string file = Path("doc.tex");
    WriteFile(file, "one\n");
    EditBuffer *buffer = buf_open_file(file.c_str());
    static int invalidated;
    invalidated = 0;
    EditorHooks hooks = {};
    hooks.invalidate_buffer = [](EditBuffer *) { ++invalidated; };
    SetEditorHooks(hooks);
    // Unmodified: reloaded.
    WriteFile(file, "one\ntwo\n");
    EXPECT_EQ(buf_check_changed_files(), 1);
    EXPECT_EQ(invalidated, 1);
    EXPECT_EQ(Lines(buffer), (Lines_{"one", "two"}));
    EXPECT_EQ(buf_check_changed_files(), 0);
    // Modified: the console answer keeps the edits and warns.
    MakeModified(buffer, "mine ");
    WriteFile(file, "theirs\n");
    EXPECT_EQ(buf_check_changed_files(), 0);
    EXPECT_EQ(Lines(buffer)[0], "mine one");
    EXPECT_TRUE(log.contains("WARNING: The file changed on disk; your unsaved edits are kept"));
    ASSERT_EQ(Boxes::texts().size(), 1u);
    EXPECT_EQ(Boxes::texts()[0].substr(0, 12), "File Changed");
    EXPECT_EQ(buf_check_changed_files(), 0); // asked once for each change
    EXPECT_EQ(Boxes::texts().size(), 1u);
    // Yes: the file replaces the edits.
    Boxes::answer() = 1;
    WriteFile(file, "theirs again\n");
    EXPECT_EQ(buf_check_changed_files(), 1);
    EXPECT_EQ(Lines(buffer)[0], "theirs again");
    // A file that went away is reported and the buffer left alone.
    std::filesystem::remove(file);
    EXPECT_EQ(buf_check_changed_files(), 0);
    EXPECT_TRUE(log.contains("ERROR: Can't access the file: "));
    EXPECT_EQ(Lines(buffer)[0], "theirs again");
}

TEST_F(EditorTest, AutosaveCopyIsOfferedAndCleaned) {
    const std::string file = Path("doc.tex");
    WriteFile(file, "saved\n");
    WriteFile(file + "-AutoSave", "recovered\n");
    EditBuffer *buffer = buf_open_file(file.c_str()); // the console answer: No
    EXPECT_EQ(Lines(buffer), (Lines_{"saved"}));
    ASSERT_EQ(Boxes::texts().size(), 1u);
    EXPECT_EQ(Boxes::texts()[0].substr(0, 18), "AutoRecovery Save|");
    buf_kill(buffer);
    EXPECT_FALSE(std::filesystem::exists(file + "-AutoSave"));
    EXPECT_TRUE(log.contains("INFO: Cleaning autosave file: "));
    WriteFile(file + "-AutoSave", "recovered\n");
    Boxes::answer() = 1;
    buffer = buf_open_file(file.c_str());
    EXPECT_EQ(Lines(buffer), (Lines_{"recovered"}));
    EXPECT_TRUE(buffer->flags & kBufModified);
    BackupCopies = -1;
    ASSERT_FALSE(buf_save(buffer, 1, 0));
    EXPECT_EQ(ReadFile(file), "recovered\n");
    EXPECT_FALSE(std::filesystem::exists(file + "-AutoSave"));
}

TEST_F(EditorTest, RenamingAndKilling) {
    EditBuffer *a = buf_create("a.tex");
    EditBuffer *b = buf_create("b.tex");
    EXPECT_EQ(buf_rename(a, "A.TEX"), PSErr.ioerror); // its own name
    EXPECT_EQ(buf_rename(a, "b.tex"), PSErr.ioerror);
    EXPECT_EQ(BufferList, b);
    EXPECT_FALSE(buf_rename(a, "c.tex"));
    EXPECT_STREQ(a->name, "c.tex");
    // Two windowed views are closed through the main frame before the buffer goes.
    static int detached;
    detached = 0;
    EditorHooks hooks = {};
    hooks.detach_window = [](EditView *view) {
        ++detached;
        view_free(view);
    };
    SetEditorHooks(hooks);
    int window = 0;
    view_create(a, 0)->window = &window;
    view_create(a, 0)->window = &window;
    EXPECT_EQ(buf_kill(a), 0);
    EXPECT_EQ(detached, 2);
    EXPECT_EQ(buf_find("c.tex"), nullptr);
}

TEST_F(EditorTest, BadInputLosesNothing) {
    // NUL bytes, invalid UTF-8 and lone continuation bytes come back as they were.
    const std::string odd = std::string("a\0b\xFF\xC3 \x80z\n\xF0\x9F\n", 12);
    WriteFile(Path("odd.tex"), odd);
    EditBuffer *buffer = buf_open_file(Path("odd.tex").c_str());
    EXPECT_EQ(Text(buffer), odd);
    EXPECT_TRUE(IndexIsSound(buffer));
    // A binary file loads whole: every byte but the line ends is kept in order.
    TEXLIVE_FILE(font, "cmr10.tfm");
    const std::string bytes = ReadFile(font);
    std::filesystem::copy_file(font, Path("cmr10.tfm"));
    EditBuffer *binary = buf_open_file(Path("cmr10.tfm").c_str());
    EXPECT_TRUE(IndexIsSound(binary));
    std::string loaded = Text(binary), kept, expected;
    for (char c : loaded)
        if (c != '\n' && c != ' ') kept += c;
    for (char c : bytes)
        if (c != '\n' && c != '\r' && c != ' ') expected += c;
    EXPECT_TRUE(kept == expected);
    // A file that vanishes, or turns into a folder, between the check and the read: the
    // box, and a read-only buffer that can't cut the file short.
    const struct {
        const char *name;
        void (*change)(const std::string &path);
    } vanishing[] = {
        {"gone.tex", [](const std::string &path) { std::filesystem::remove(path); }},
        {"folder.tex",
         [](const std::string &path) {
             std::filesystem::remove(path);
             std::filesystem::create_directory(path);
         }},
    };
    for (const auto &c : vanishing) {
        static std::string target;
        static void (*change)(const std::string &);
        target = Path(c.name);
        change = c.change;
        WriteFile(target, "text\n");
        SetLogHook([](const char *text, const char *second) {
            if (std::string(text).starts_with("Load file: ")) change(target);
            return LogCapture::Hook(text, second);
        });
        Boxes::texts().clear();
        EditBuffer *lost = buf_open_file(target.c_str());
        SetLogHook(&LogCapture::Hook);
        ASSERT_TRUE(lost) << c.name;
        ASSERT_FALSE(Boxes::texts().empty()) << c.name;
        EXPECT_EQ(Boxes::texts().back().substr(0, 25), "I can't load entire file|") << c.name;
        EXPECT_TRUE(lost->flags & kBufReadOnly) << c.name;
        lost->flags |= kBufModified;
        EXPECT_EQ(buf_save(lost, 1, 0), PSErr.invalidaccess) << c.name;
    }
}

TEST_F(EditorTest, FilesOverTheLineLimitAreNotCutShort) {
    std::string text;
    text.reserve(2 * 270000);
    for (int i = 0; i < 270000; ++i)
        text += "x\n";
    WriteFile(Path("big.tex"), text);
    EditBuffer *buffer = buf_open_file(Path("big.tex").c_str());
    ASSERT_TRUE(buffer);
    EXPECT_LE(buffer->line_count, kMaxLines);
    EXPECT_TRUE(IndexIsSound(buffer));
    EXPECT_TRUE(log.contains("limit = 256 K lines"));
    bool told = false;
    for (const std::string &box : Boxes::texts())
        told = told || box.starts_with("I can't load entire file|");
    EXPECT_TRUE(told);
    EXPECT_TRUE(buffer->flags & kBufReadOnly);
    buffer->flags |= kBufModified;
    EXPECT_EQ(buf_save(buffer, 1, 0), PSErr.invalidaccess);
    EXPECT_EQ(ReadFile(Path("big.tex")).size(), text.size());
    // Saved under another name, even made writable, it is refused with the same message.
    const std::string message = "ERROR: The buffer holds only part of its file and is not saved: ";
    EXPECT_TRUE(log.contains(message + Path("big.tex")));
    ASSERT_FALSE(buf_rename(buffer, Path("copy.tex").c_str()));
    buffer->flags &= ~kBufReadOnly;
    EXPECT_EQ(buf_save(buffer, 1, 0), PSErr.invalidaccess);
    EXPECT_TRUE(log.contains(message + Path("copy.tex")));
    EXPECT_FALSE(std::filesystem::exists(Path("copy.tex")));
    // vedit's round trip of such a file writes nothing and fails.
    const char *vedit = std::getenv("VEDIT");
    ASSERT_TRUE(vedit) << "VEDIT names the tool";
    std::string command = std::string(vedit) + " roundtrip " + Path("big.tex") + " " +
                          Path("out.tex") + " 2>/dev/null";
    EXPECT_NE(system(command.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(Path("out.tex")));
}

// Files in real folders deeper than a Windows path open, save and reload; a name longer than
// the system takes opens nothing and says so.
TEST_F(EditorTest, DeepFoldersOpenAndSave) {
    std::filesystem::path deep = Path("deep");
    while (deep.string().size() < 3000)
        deep /= std::string(200, 'd');
    std::filesystem::create_directories(deep);
    const std::string file = (deep / "notes.tex").string();
    WriteFile(file, "deep\n");
    BackupCopies = 0;
    EditBuffer *buffer = buf_open_file(file.c_str());
    ASSERT_TRUE(buffer);
    EXPECT_EQ(Lines(buffer), Lines_{"deep"});
    MakeModified(buffer, "x");
    ASSERT_FALSE(buf_save(buffer, 1, 0));
    EXPECT_EQ(ReadFile(file), "xdeep\n");
    EXPECT_TRUE(std::filesystem::exists(file + ".Backup"));
    WriteFile(file, "xdeep\nmore\n");
    EXPECT_EQ(Reload(buffer), "reloaded");
    EXPECT_EQ(Lines(buffer), (Lines_{"xdeep", "more"}));
    ASSERT_FALSE(buf_save(buffer, 1, 0));
    EXPECT_EQ(ReadFile(file), "xdeep\nmore\n"); // saved as the file was
    const std::string tooLong =
        (deep / std::string(kPSMaxFileName - deep.string().size(), 'n')).string();
    EXPECT_EQ(buf_open_file(tooLong.c_str()), nullptr);
    ASSERT_FALSE(Boxes::texts().empty());
    EXPECT_TRUE(Boxes::texts().back().starts_with(
        "I can't open the file|The file name is longer than 4095 bytes"))
        << Boxes::texts().back().substr(0, 80);
    EXPECT_TRUE(log.contains("ERROR: The file name is longer than the system takes: "));
}

// A line of 40,000 bytes without a blank loads as two lines joined at 32,000 bytes by a break
// that reads as nothing: saved unchanged or after an edit elsewhere, reloaded, undone and
// measured, the line stays whole.
TEST_F(EditorTest, ALongLineWithoutBlanksKeepsItsBytes) {
    std::string wide;
    for (int i = 0; i < 40000; ++i)
        wide += char('a' + i * 7 % 26);
    const std::string file = "head\n" + wide + "\ntail\n";
    const Lines_ lines = {"head", wide.substr(0, 32000) + "+", wide.substr(32000), "tail"};
    WriteFile(Path("wide.tex"), file);
    BackupCopies = -1;
    EditBuffer *buffer = buf_open_file(Path("wide.tex").c_str());
    ASSERT_TRUE(buffer);
    EXPECT_EQ(Lines(buffer), lines);
    EXPECT_TRUE(Text(buffer) == file);
    buffer->flags |= kBufModified;
    ASSERT_FALSE(buf_save(buffer, 1, 0));
    EXPECT_TRUE(ReadFile(Path("wide.tex")) == file);
    // The joined break counts no byte in distances and moves.
    EXPECT_EQ(buf_distance(buffer, 1, 0, 2, 0), 32000);
    EXPECT_EQ(buf_distance(buffer, 0, 0, 3, 0), 5 + 40001);
    int32_t line = 0, column = 0;
    buf_move_position(buffer, 1, 31990, 20, &line, &column);
    EXPECT_EQ(std::make_pair(line, column), std::make_pair(2, 10));
    buf_move_position(buffer, 2, 10, -20, &line, &column);
    EXPECT_EQ(std::make_pair(line, column), std::make_pair(1, 31990));
    // An edit elsewhere, a deletion over the break and their undo.
    buffer->flags |= kBufUndo;
    Insert(buffer, 3, 0, "more ");
    buf_group_undo(buffer);
    ASSERT_FALSE(buf_save(buffer, 1, 0));
    EXPECT_TRUE(ReadFile(Path("wide.tex")) == "head\n" + wide + "\nmore tail\n");
    std::string shorter = wide;
    shorter.erase(20000, 12010);
    ASSERT_EQ(buf_delete(buffer, 1, 20000, 2, 10), 0);
    buf_group_undo(buffer);
    EXPECT_TRUE(Text(buffer) == "head\n" + shorter + "\nmore tail\n");
    const Lines_ edited = {lines[0], lines[1], lines[2], "more tail"};
    ASSERT_EQ(buf_undo(buffer, &line, &column), 1);
    EXPECT_EQ(Lines(buffer), edited);
    ASSERT_EQ(buf_redo(buffer, &line, &column), 1);
    EXPECT_TRUE(Text(buffer) == "head\n" + shorter + "\nmore tail\n");
    ASSERT_EQ(buf_undo(buffer, &line, &column), 1);
    EXPECT_EQ(Lines(buffer), edited);
    ASSERT_EQ(buf_undo(buffer, &line, &column), 1);
    EXPECT_EQ(Lines(buffer), lines);
    // Reloading a file changed after the long line keeps the line as it is.
    WriteFile(Path("wide.tex"), "head\n" + wide + "\nnew tail\n");
    EXPECT_EQ(Reload(buffer), "reloaded");
    const Lines_ reloaded = Lines(buffer);
    ASSERT_GE(reloaded.size(), 4u);
    EXPECT_EQ(Lines_(reloaded.begin(), reloaded.begin() + 4),
              (Lines_{lines[0], lines[1], lines[2], "new tail"}));
    EXPECT_TRUE(IndexIsSound(buffer));
}
