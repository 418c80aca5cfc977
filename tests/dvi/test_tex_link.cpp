// The typesetting link without a running engine: the engine's callbacks over edit buffers,
// source names and specials, the error list, and the PSTeX operators' checks and guards.
#include "dvi/link/tex_link.h"
#include "editor/editor.h"
#include "tests/support/interpreter_test.h"

#include <cstring>
#include <string>

namespace {

// The class hides the global TeXLink inside this namespace, so the tests reach the link's shared
// state as ::TeXLink. Each test starts with an empty error list and /work/ as the document's
// folder, then plays the engine by calling the link's callbacks directly.
class TeXLink : public InterpreterTest {
  protected:
    void SetUp() override {
        Start({PSTeX_Module()});
        edit_reset_state();
        // The folder ends in a slash because names are joined to it and stripped of it as plain
        // prefixes: /work/ and intro.tex give /work/intro.tex.
        snprintf(::TeXLink.workDir, sizeof ::TeXLink.workDir, "/work/");
        ::TeXLink.errorCount = 0;
        ::TeXLink.errorBarState = 0;
    }
    void TearDown() override {
        edit_reset_state();
        ::TeXLink.workDir[0] = 0;
        InterpreterTest::TearDown();
    }
    static EditBuffer *Buffer(const char *name, const std::string &text) {
        EditBuffer *buffer = buf_create(name);
        // Wrapping is switched off before the insertion, so that the only soft breaks are those a
        // test sets by hand.
        buffer->flags &= ~kBufWrap;
        int32_t line = 0, column = 0;
        if (!text.empty()) {
            PSNameId error = buf_insert_stream(buffer, 0, 0,
                                               reinterpret_cast<const unsigned char *>(text.data()),
                                               int32_t(text.size()), &line, &column);
            EXPECT_FALSE(error);
        }
        return buffer;
    }
    // The record keeps a pointer to the caller's name record, which must therefore outlive it.
    static TeXFileRecord Record(TeXNameRecord *name, char kind = 'f') {
        return TeXFileRecord{kind, 1, name, nullptr, 0, 0, 0};
    }
    // What input_line gives line by line with a room of size.
    static std::vector<std::string> Lines(TeXFileRecord *record, int32_t size) {
        std::vector<std::string> lines;
        std::vector<char> room(static_cast<size_t>(size));
        int n;
        // The count bounds each piece, not a terminating zero; zero or a negative count ends the
        // loop.
        while ((n = input_line(record, room.data(), size)) > 0)
            lines.emplace_back(room.data(), size_t(n));
        return lines;
    }
};

TEST_F(TeXLink, ServesOnlyTheFilesOfTheDocument) {
    // Plain names, .tex and .aux may come from a buffer. Class, style and font files are refused,
    // and so is every absolute name here, whether it starts with a slash, a drive or a server,
    // even when it ends in .tex.
    const std::pair<const char *, int> cases[] = {
        {"chapter", 1},    {"chapter.tex", 1},  {"paper.aux", 1},        {"article.cls", 0},
        {"size10.clo", 0}, {"hyperref.sty", 0}, {"t1cmr.fd", 0},         {"cmr10.TFM", 0},
        {"/abs/a.tex", 0}, {"C:a.tex", 0},      {"\\\\server\\a.tex", 0}};
    for (const auto &[name, served] : cases)
        EXPECT_EQ(Serve_From_Buffer(name), served) << name;
}

TEST_F(TeXLink, NamesMatchTheCaseOnDiskFirst) {
    EditBuffer *upper = Buffer("/work/Intro.tex", "upper");
    // buf_create takes names without case: the second buffer gets its name afterwards
    EditBuffer *lower = Buffer("/work/other", "lower");
    // The buffer owns its name on the heap, so the old string is freed and the new one allocated,
    // not pointed at a literal.
    xfree(lower->name, "BUFFER.NAME");
    lower->name = xstrdup("/work/intro.tex");
    EXPECT_EQ(Find_Source_Buffer("intro.tex"), lower);
    EXPECT_EQ(Find_Source_Buffer("Intro.tex"), upper);
    EXPECT_EQ(Find_Source_Buffer("INTRO.tex"), lower); // no exact name: any case
    // A full path works too, and a backslash matches the slash in the buffer's name.
    EXPECT_EQ(Find_Source_Buffer("/work\\intro.tex"), lower);
    EXPECT_EQ(Find_Source_Buffer("other.tex"), nullptr);
    EXPECT_STREQ(TeX_Input_Exists("intro.tex"), "intro.tex");
    // Only the document folder is cut off. The subfolder stays, and a path from elsewhere comes
    // back whole.
    EXPECT_STREQ(Strip_TeX_Dir("/work/sub/a.tex"), "sub/a.tex");
    EXPECT_STREQ(Strip_TeX_Dir("/elsewhere/a.tex"), "/elsewhere/a.tex");
}

TEST_F(TeXLink, InputJoinsSoftBrokenLinesAndGoesOnPastTheRoom) {
    EditBuffer *buffer = Buffer("/work/paper.tex", "one\ntwo\nthree\nfour\nfive");
    buf_line(buffer, 1)->soft_break = kSoftBreak;   // "two" goes on in "three"
    buf_line(buffer, 2)->soft_break = kJoinedBreak; // and "three" in "four", with nothing between
    TeXNameRecord name{0, "paper.tex"};
    TeXFileRecord record = Record(&name);
    ASSERT_EQ(TeX_Input_Open(&record), 1);
    EXPECT_STREQ(buffer->tex_name, "paper.tex");
    // Each hard line ends in a blank in place of its line feed. A soft break inside a line also
    // gives a blank, a joined one nothing: "two", blank, "three", "four", blank.
    EXPECT_EQ(Lines(&record, 100), (std::vector<std::string>{"one ", "two threefour ", "five "}));
    EXPECT_EQ(input_line(&record, nullptr, 0), -1); // at the end

    // A room of 5 (4 characters and the zero): the line comes in parts, nothing is lost.
    TeXFileRecord again = Record(&name);
    // The reading position belongs to the record, so a second record reads the same buffer from
    // the top again.
    ASSERT_EQ(TeX_Input_Open(&again), 1);
    // The 14 characters of "two threefour " come as 4, 4, 4 and 2. "five" fills the room exactly,
    // so its closing blank has to come as a part of its own.
    EXPECT_EQ(Lines(&again, 5),
              (std::vector<std::string>{"one ", "two ", "thre", "efou", "r ", "five", " "}));
}

TEST_F(TeXLink, InputLeavesPackagesToTheEngine) {
    TeXNameRecord name{0, "mystyle.sty"};
    TeXFileRecord record = Record(&name);
    EXPECT_EQ(TeX_Input_Open(&record), 0);
}

TEST_F(TeXLink, OutputFilesBecomeBuffersTheNextRunReads) {
    TeXNameRecord name{0, "paper.aux"};
    TeXFileRecord record = Record(&name);
    ASSERT_EQ(TeX_Output_Open(&record, 0), 1);
    const char text[] = "\\relax\n\\newlabel{one}{{1}{1}}\n";
    ASSERT_EQ(TeX_Output_Write(&record, text, int32_t(strlen(text))), 1);
    // The flags tested below are those of a closed output, so the close must come before them and
    // before the buffer is read back.
    ASSERT_EQ(TeX_Output_Close(&record, 1), 1);
    EditBuffer *plain = Find_Source_Buffer("paper.aux");
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->flags & kBufReadOnly);
    EXPECT_TRUE(plain->flags & kBufOutputClosed);
    EXPECT_STREQ(TeX_Input_Exists("paper.aux"), "paper.aux");
    TeXNameRecord input{0, "paper.aux"};
    TeXFileRecord reading = Record(&input);
    ASSERT_EQ(TeX_Input_Open(&reading), 1);
    // The line feed at the end of the output makes no third, empty line; read-only does not keep
    // the engine from reading.
    EXPECT_EQ(Lines(&reading, 100),
              (std::vector<std::string>{"\\relax ", "\\newlabel{one}{{1}{1}} "}));
}

TEST_F(TeXLink, TheConsoleKeepsErrorsUntilItIsCutBeforeThem) {
    Buffer(kConsoleBufferName, "");
    EditBuffer *source = Buffer("/work/paper.tex", "a\nb");
    TeXNameRecord name{0, kConsoleBufferName};
    TeXFileRecord terminal = Record(&name, 's');
    const char first[] = "This is TeX\n(./paper.tex\n";
    ASSERT_EQ(TeX_Output_Write(&terminal, first, int32_t(strlen(first))), 1);
    // The position is taken between the two writes, so that seeking back to it later cuts exactly
    // the error message away.
    int32_t before = terminal.position;
    const char error[] = "./paper.tex:2: Undefined control sequence.\n";
    ASSERT_EQ(TeX_Output_Write(&terminal, error, int32_t(strlen(error))), 1);
    ASSERT_EQ(TeX_Error_Hook("paper.tex", 2, 3), 1);
    ASSERT_EQ(::TeXLink.errorCount, 1);
    EXPECT_EQ(::TeXLink.errors[0].consoleLine, 2);
    EXPECT_EQ(::TeXLink.errors[0].buffer, source);
    EXPECT_EQ(::TeXLink.errorBarState, 1);
    // The answer is the buffer's name, the line and the last number given to the hook, then true.
    // A number without an error leaves a lone false.
    EXPECT_EQ(Run("2 texerrorsource"), "(/work/paper.tex) 2 3 true");
    EXPECT_EQ(Run("1 texerrorsource"), "false");
    EXPECT_EQ(Run("3 texerrorsource"), "false");
    // Cutting the console before the message must also drop its error, or the list would point at
    // a console line that no longer exists.
    ASSERT_EQ(TeXOutputSeek_Proc(&terminal, before), 1);
    EXPECT_EQ(::TeXLink.errorCount, 0);
    EXPECT_EQ(::TeXLink.errorBarState, 0);
}

TEST_F(TeXLink, SourceSpecialsNameTheirFiles) {
    const std::pair<const char *, const char *> cases[] = {{"src:12 paper.tex", "paper.tex"},
                                                           {"src:12paper.tex", "paper.tex"},
                                                           {"src:paper.tex 12", "paper.tex"},
                                                           {"src:paper.tex", "paper.tex"},
                                                           {":0:12:paper.tex", "paper.tex"},
                                                           {";4+2:12:sub/a.tex", "sub/a.tex"},
                                                           {"om:lines=\"x.tex\",3;", "x.tex"},
                                                           {":0:12", ""},
                                                           {"color push Red", ""}};
    for (const auto &[special, file] : cases) {
        char text[64];
        // The parser writes the file name over the special in place, so it gets a writable copy
        // and not the literal.
        snprintf(text, sizeof text, "%s", special);
        // An empty expected name means the special is refused; what is left in the text is then
        // not checked.
        EXPECT_EQ(Parse_Source_Special(text), *file ? 1 : 0) << special;
        if (*file) {
            EXPECT_STREQ(text, file) << special;
        }
    }
}

TEST_F(TeXLink, OperatorsCheckTheirOperandsAndGuardTheEngine) {
    // A rangecheck instead of undefinedfilename shows that the length is tested before any library
    // is looked for.
    EXPECT_EQ(Error("(" + std::string(64, 'x') + ") tex.processor"), "/rangecheck");
    // Only the installation's engine library is loaded, by its name.
    for (const char *other : {"/nowhere/libnothing.so", "./libostrex.so", "libnothing.so"}) {
        EXPECT_EQ(Error("(" + std::string(other) + ") tex.processor"), "/undefinedfilename");
        EXPECT_TRUE(log.contains("ERROR: Can't load Ostrex DLL: " + std::string(other)));
    }
    // No engine is loaded, so tex.start with good operands ends in unregistered, as below. These
    // other errors show that count, types and lengths are checked before the engine is asked for.
    EXPECT_EQ(Error("(" + std::string(260, 'x') + ") () (latex) tex.start"), "/rangecheck");
    EXPECT_EQ(Error("(a.tex) (" + std::string(32, 'x') + ") (latex) tex.start"), "/rangecheck");
    EXPECT_EQ(Error("(a.tex) () tex.start"), "/stackunderflow");
    EXPECT_EQ(Error("1 () 2 tex.start"), "/typecheck");
    EXPECT_EQ(Error("(x) tex.continue"), "/typecheck");
    EXPECT_EQ(Run("42 setwindowconf currentwindowconf SourceDock-Window ConsoleDock-Window"),
              "42 0 0");
    EXPECT_EQ(Error("selectvisiblesourcewindow"), "/unregistered");
    EXPECT_EQ(Error("showsourcewindow"), "/nowindow");
    EXPECT_EQ(Error("tex.touch"), "/nobuffer");
    // Without an engine its operators fail.
    for (const char *code : {"(a.tex) () (latex) tex.start", "1 tex.continue", "() tex.setuptcx",
                             "(relax) checktexcs"}) {
        // The log is cleared for each operator, so that a message from the one before can't
        // satisfy the check.
        log.clear();
        EXPECT_EQ(Error(code), "/unregistered") << code;
        EXPECT_TRUE(log.contains("The TeX engine is not loaded")) << code;
    }
    EXPECT_EQ(Interrupt_TeX_Engine(), 0);
}

} // namespace
