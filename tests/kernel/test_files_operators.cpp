/*
 * Calls PS_fileoperator on the shared operand stack and checks the error it returns and the
 * objects it leaves. Operands are pushed first to last, Op runs one operator by number, and Top
 * reads results from the top down. The stack and the scanner's procedure state are global, so
 * steps that must not see old operands clear them first.
 */
#include "file_test.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

enum Code {
    kToken = 71,
    kFile = 118,
    kPipeFile = 121,
    kCloseFile = 123,
    kRead = 124,
    kWrite = 125,
    kReadLine = 130,
    kStatus = 135,
    kFileName = 138,
    kCurrentFile = 140,
};

class FileOperators : public FileTest {
  public:
    ~FileOperators() override {
        std::filesystem::remove(path_);
        std::filesystem::remove(path_ + ".other");
    }
    // Works on operands already pushed and gives the error's name id, 0 on success; ASSERT_FALSE
    // around it therefore means the operator must succeed.
    PSNameId Op(int code) {
        PSObject op = PS_makeoperator(uint32_t(code));
        return PS_fileoperator(code, nullptr, &op);
    }
    // An ASSERT here leaves only the helper: after a failed Push or Open the failure is recorded,
    // but the test body runs on.
    void Push(const PSObject &object) { ASSERT_FALSE(PS_push(&object)); }
    // Going through c_str() drops the length, so text with a NUL inside has to be built with
    // PS_newstring instead.
    void PushString(const std::string &text) { Push(String(text.c_str())); }
    PSObject Top(int n = 0) { return PSOstack[PSOcount - 1 - n]; }
    // Opens a file through the operator and leaves the file object on the stack.
    void Open(const std::string &path, const char *access) {
        PushString(path);
        PushString(access);
        ASSERT_FALSE(Op(kFile)) << path;
    }
    // Each test process has its own file: the tests of this and other builds run at once.
    std::string path_ =
        (std::filesystem::path(testing::TempDir()) / ("ops-" + std::to_string(getpid()) + ".txt"))
            .string();
};

} // namespace

TEST_F(FileOperators, ClosedFileObjectsNeverReachTheNextStream) {
    {
        std::ofstream out(path_);
        out << "first";
    }
    Open(path_, "r");
    PSObject stale = Top();
    Push(stale);
    ASSERT_FALSE(Op(kCloseFile));
    PS_clearstack();
    Open(path_, "r");
    PSObject fresh = Top();
    // Both objects now name one slot, so something besides the slot number must tell them apart;
    // with different slots the checks below would prove nothing.
    ASSERT_EQ(fresh.value.slot, stale.value.slot) << "the same slot serves the new stream";

    for (int code : {kRead, kFileName}) {
        Push(stale);
        EXPECT_EQ(Op(code), PSErr.ioerror) << code;
        PS_clearstack();
    }
    Push(stale);
    ASSERT_FALSE(PS_pushint(65));
    EXPECT_EQ(Op(kWrite), PSErr.ioerror);
    PS_clearstack();
    Push(stale);
    EXPECT_FALSE(Op(kStatus));
    EXPECT_FALSE(Top().value.boolean);
    PS_clearstack();
    Push(stale);
    EXPECT_FALSE(Op(kCloseFile)) << "closing a closed file is no error";
    Push(fresh);
    ASSERT_FALSE(Op(kRead)) << "and it left the new stream open";
    // The byte lies under the boolean. Getting 'f', the first byte, also shows that no operator on
    // the stale object consumed data from the new stream.
    EXPECT_EQ(Top(1).value.integer, 'f');
}

TEST_F(FileOperators, NamesAndAccess) {
    std::string longname(kPSMaxFileName + 1, 'a');
    PushString(longname);
    PushString("r");
    EXPECT_EQ(Op(kFile), PSErr.limitcheck);
    PS_clearstack();
    PSObject nul = PS_newstring(3);
    memcpy(nul.value.string, "a\0b", 3);
    Push(nul);
    PushString("w");
    EXPECT_EQ(Op(kFile), PSErr.undefinedfilename) << "a NUL would name another file";
    PS_clearstack();
    for (const char *access : {"r+", "x", ""}) {
        PushString(path_);
        PushString(access);
        EXPECT_EQ(Op(kFile), PSErr.invalidaccess) << access;
        PS_clearstack();
    }
    ASSERT_FALSE(PS_pushint(1));
    PushString("r");
    EXPECT_EQ(Op(kFile), PSErr.typecheck);
    PS_clearstack();

    PushString(std::string(kPSMaxCommand + 1, 'c'));
    PushString("r");
    EXPECT_EQ(Op(kPipeFile), PSErr.limitcheck);
}

// A file in real folders deeper than a Windows path, its name as long as the system takes:
// written, read back and found by status; one byte more is limitcheck.
TEST_F(FileOperators, NamesUpToTheSystemsBound) {
    const std::filesystem::path root = path_ + ".deep";
    std::filesystem::path deep = root;
    // Each round adds 201 bytes, a separator and 200 letters. With the last separator the folders
    // end 10 to 210 bytes short of the bound, so the file's own name stays within the 255 bytes
    // common file systems allow.
    while (deep.string().size() + 201 < kPSMaxFileName - 10)
        deep /= std::string(200, 'd');
    std::filesystem::create_directories(deep);
    std::string file = (deep / "").string();
    file += std::string(kPSMaxFileName - file.size(), 'f');
    ASSERT_EQ(file.size(), kPSMaxFileName);
    Open(file, "w");
    PSObject written = Top();
    ASSERT_FALSE(PS_pushint('x'));
    ASSERT_FALSE(Op(kWrite));
    Push(written);
    ASSERT_FALSE(Op(kCloseFile));
    PS_clearstack();
    Open(file, "r");
    ASSERT_FALSE(Op(kRead));
    EXPECT_EQ(Top(1).value.integer, 'x');
    PS_clearstack();
    PushString(file);
    ASSERT_FALSE(Op(kStatus));
    EXPECT_TRUE(Top().value.boolean);
    EXPECT_EQ(Top(3).value.integer, 1) << "its one byte";
    PS_clearstack();
    PushString(file + "f");
    PushString("w");
    EXPECT_EQ(Op(kFile), PSErr.limitcheck);
    PS_clearstack();
    std::filesystem::remove_all(root);
}

TEST_F(FileOperators, FileNameOutlivesTheFile) {
    Open(path_, "w");
    PSObject file = Top();
    Push(file);
    ASSERT_FALSE(Op(kFileName));
    PSObject name = Top();
    Push(file);
    ASSERT_FALSE(Op(kCloseFile));
    // A second file can take the slot just freed, so a name kept in the slot would now read as the
    // other path.
    Open(path_ + ".other", "w");
    EXPECT_EQ(Bytes(name), path_);
}

TEST_F(FileOperators, ReadLineAcrossWindows) {
    // A CR LF pair split by the 256-byte window is one line end.
    std::string text = std::string(255, 'x') + "\r\nnext";
    {
        std::ofstream out(path_, std::ios::binary);
        out << text;
    }
    Open(path_, "r");
    PSObject file = Top();
    PS_clearstack();
    Push(file);
    Push(PS_newstring(300));
    ASSERT_FALSE(Op(kReadLine));
    EXPECT_TRUE(Top().value.boolean);
    EXPECT_EQ(Top(1).length, 255);
    PS_clearstack();
    Push(file);
    Push(PS_newstring(10));
    // Had the LF been left for the second window, this call would give an empty line and true
    // instead.
    ASSERT_FALSE(Op(kReadLine));
    EXPECT_FALSE(Top().value.boolean) << "the end of the data";
    EXPECT_EQ(Bytes(Top(1)), "next");
}

TEST_F(FileOperators, TokenKeepsAnOpenProcedureOfTheRun) {
    ASSERT_FALSE(PS_pushint(1));
    // Imitates a scan interrupted inside a procedure that began at stack depth 0, with 1 as its
    // first element; token must set that state aside and put it back.
    PSProcLevel = 1;
    PSProcStart[0] = 0;
    PushString("{2 3} rest");
    ASSERT_FALSE(Op(kToken));
    EXPECT_TRUE(Top().value.boolean);
    EXPECT_EQ(Top(1).length, 2) << "a whole procedure";
    // The closing brace ends the token by itself, so the space after it stays in the rest.
    EXPECT_EQ(Bytes(Top(2)), " rest");
    EXPECT_EQ(PSProcLevel, 1);
    EXPECT_EQ(PSProcStart[0], 0);
    PSProcLevel = 0;
    PS_clearstack();

    PushString("(open");
    EXPECT_EQ(Op(kToken), PSErr.syntaxerror);
    EXPECT_EQ(PSOcount, 1);
    PS_clearstack();
    ASSERT_FALSE(Op(kCurrentFile));
    EXPECT_EQ(Top().value.slot, kPSNoFile);
    EXPECT_EQ(Op(kToken), PSErr.ioerror) << "no current file";
}
