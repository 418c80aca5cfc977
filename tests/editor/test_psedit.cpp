// The PSEdit operators: the edge cases of their list as a PostScript script with its expected
// output, restricted mode, a failed save, and the stream that carries clipboard text.
#include "tests/editor/editor_test.h"
#include "tests/editor/psedit_test.h"

#include <filesystem>

namespace editor_test {
namespace {

using Operators = PSEditTest;

TEST_F(Operators, EdgeCasesScriptPrintsItsExpectedFigure) {
    const int exits = Messages("ExitEditor");
    testing::internal::CaptureStdout();
    (void)PS_runfile(EDITOR_TEST_DATA "/psedit_cases.ps");
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, ReadFile(EDITOR_TEST_DATA "/psedit_cases.out")) << log.all();
    EXPECT_EQ(Messages("ExitEditor"), exits + 1); // asked without a current buffer
}

// The start: every code other, the ASCII letters letters, blanks, escape and comment; the case
// maps the identity; the clipboard mappings byte to itself. (The start-up file then sets
// TeX's categories.)
TEST_F(Operators, TheModuleStartsWithTheMinimalCategories) {
    PSEdit_Module().init();
    const std::pair<int, int> categories[] = {{255, 12}, {300, 12},  {'%', 14},  {'a', 11},
                                              {'Z', 11}, {' ', 10},  {'\t', 10}, {'\\', 0},
                                              {'{', 12}, {0xE9, 12}, {65535, 12}};
    for (auto [code, category] : categories)
        EXPECT_EQ(EditCategory[code], category) << code;
    EXPECT_EQ(EditUpperCase['a'], 'a');
    EXPECT_EQ(PasteMapping[200], 200);
    EXPECT_EQ(CopyMapping[256], 0);
}

// Nor read the user's buffers: their text, names, places and selections.
TEST_F(Operators, DocumentCodeCantSaveRenameKillLoadOrLeave) {
    ASSERT_EQ(Run("(*doc) loadbuffer 0 0 (text) insert pop pop bufferlength"), "true 1");
    PS_setrestricted(true);
    for (const char *text :
         {"savebuffer", "(*other) renamebuffer", "killbuffer", "0 0 1 0 (/tmp/x) copytofile",
          "0 0 (/etc/passwd) insertfile", "(/etc/passwd) loadbuffer", "exitserver", "0 line",
          "bufferlength", "currentbuffer", "getcursor", "getregion", "0 linelength"})
        EXPECT_EQ(Error(text), "/invalidaccess") << text;
    EXPECT_EQ(Error("(word) checkword pop"), "/none");
    PS_setrestricted(false);
    EXPECT_EQ(Run("currentbuffer"), "(*doc)");
}

TEST_F(Operators, FailedSaveRaisesItsErrorAndKeepsTheBufferModified) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("psedit-save-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "gone" / "file.tex").string();
    ASSERT_EQ(Run("(" + path + ") loadbuffer 0 0 (text) insert pop pop bufferflags 2 and"),
              "true 2");
    EXPECT_NE(Error("savebuffer"), "/none");
    EXPECT_EQ(Run("bufferflags 2 and"), "2");
    std::filesystem::remove_all(folder);
}

// The start-up file's events edit the buffer: typing (UTF-8 for codes of 128 and more), Return,
// Backspace, Delete, the arrows, a click that puts the cursor where it points and a drag that
// makes the region.
TEST_F(Operators, TheStartUpEventsEditTheBuffer) {
    GUI_Parameters_Init();
    ASSERT_EQ(Run("(*typed) loadbuffer pop 0 0 (ab\ncd) insert pop pop 0 0 0 0 20 8 attachview"),
              "");
    const struct {
        const char *events, *stack, *cursor, *text;
    } steps[] = {
        {"72 0 KeyDown /UndefinedKey getoptparam 72 UniChar", "72", "0 1", "Hab\ncd\n"},
        {"233 UniChar 8364 UniChar", "", "0 6",
         "H\xC3\xA9\xE2\x82\xAC"
         "ab\ncd\n"},
        {"13 0 KeyDown", "", "1 0", "H\xC3\xA9\xE2\x82\xAC\nab\ncd\n"},
        {"8 0 KeyDown 8 0 KeyDown", "", "0 3",
         "H\xC3\xA9"
         "ab\ncd\n"},
        {"142 0 KeyDown 142 0 KeyDown 127 0 KeyDown", "", "0 0",
         "\xC3\xA9"
         "ab\ncd\n"},
        {"0 1 1 LBUTTONDOWN", "", "1 1",
         "\xC3\xA9"
         "ab\ncd\n"},
        {"1 0 2 MOUSEMOVE getregion", "0 2 1 1", "0 2",
         "\xC3\xA9"
         "ab\ncd\n"},
        {"0 1 -1 LBUTTONDOWN 65 1 KeyDown /UndefinedKey getoptparam", "321", "1 0",
         "\xC3\xA9"
         "ab\ncd\n"},
    };
    for (const auto &step : steps) {
        EXPECT_EQ(Run(step.events), step.stack) << step.events;
        EXPECT_EQ(Run("getcursor"), step.cursor) << step.events;
        std::string text;
        buf_text_range(CurrentBuffer, 0, 0, CurrentBuffer->line_count, 0, 0, &text);
        EXPECT_EQ(text, step.text) << step.events;
    }
}

// The clipboard's text through buf_insert_text16 in each paste mode.
TEST_F(Operators, PastedTextIsConvertedByThePasteMode) {
    struct Case {
        uint16_t mode;
        std::u16string units;
        std::string inserted;
    } cases[] = {
        {2, u"Gr\u00FC\u00DFe \u20AC",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC"},
        {2, std::u16string(u"ab\0cd", 5), "ab"},
        {3, u"x\u00E9\u4E00", "x\xE9?"},
    };
    for (const Case &c : cases) {
        EditBuffer *buffer = buf_create("*paste");
        PasteMapping[256] = c.mode;
        int32_t line = -1, column = -1;
        EXPECT_EQ(buf_insert_text16(buffer, 0, 0, c.units.data(),
                                    int32_t(c.units.size() * sizeof(char16_t)), &line, &column),
                  PSNameId());
        std::string text;
        buf_text_range(buffer, 0, 0, buffer->line_count, 0, 0, &text);
        EXPECT_EQ(text, c.inserted + "\n") << c.mode;
        EXPECT_EQ(column, int32_t(c.inserted.size()));
        buf_kill(buffer);
    }
    // Bytes through the low bytes of the mapping; a zero byte ends them.
    PasteMapping['a'] = 'A';
    PasteMapping[256] = 1;
    EditBuffer *buffer = buf_create("*bytes");
    int32_t line = 0, column = 0;
    const char bytes[] = "abc\0def";
    EXPECT_EQ(buf_insert_text16(buffer, 0, 0, bytes, 7, &line, &column), PSNameId());
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(buf_line(buffer, 0)->text),
                          size_t(buf_line(buffer, 0)->length)),
              "Abc");
}

} // namespace
} // namespace editor_test
