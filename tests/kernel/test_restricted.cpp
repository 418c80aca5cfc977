// Document runs: the stacks they set aside and hold, and what restricted mode keeps a
// document from reaching.
#include "tests/kernel/kernel_test.h"
#include "tests/support/interpreter_test.h"

#include <filesystem>

namespace {

class DocumentRunTest : public InterpreterTest {};

// A document that clears the stacks and restores to before what the caller had on them: the
// restore is refused while the caller's string and dictionary are set aside, and both come
// back as they were.
TEST_F(DocumentRunTest, SetsTheStacksAsideAndHoldsThemAgainstRestore) {
    PS_clearstack();
    ASSERT_FALSE(PS_runstring("/s save def 5 dict dup /k 1 put begin (kept)"));
    int32_t dicts = PSDictCount;
    {
        kernel::DocumentRun run(kernel::DocumentRun::kSetStacksAside);
        EXPECT_EQ(PSOcount, 0);
        EXPECT_EQ(PSDictCount, kPSDictStackFixed);
        ASSERT_FALSE(
            run.run_text("(left) { s restore } stopped { $error /errorname get } { /none } ifelse "
                         "userdict /outcome 3 -1 roll put 1 dict begin"));
        EXPECT_TRUE(PS_restricted());
    }
    EXPECT_FALSE(PS_restricted());
    EXPECT_EQ(Stack(), "(kept)");
    EXPECT_EQ(PSDictCount, dicts);
    ASSERT_FALSE(PS_runstring("pop userdict /outcome get k"));
    EXPECT_EQ(Stack(), "/invalidrestore 1");
}

} // namespace

namespace {

// What a document could leave for the suite's own code to meet later is refused; what it
// keeps to itself (userdict, its own names in globaldict, as PGF keeps there) is not.
TEST_F(DocumentRunTest, RefusesWhatWouldOutliveTheDocument) {
    struct Case {
        const char *code, *error;
    } cases[] = {
        {"systemdict /eop { } put", "/invalidaccess"},
        {"systemdict begin /eop { } def end", "/invalidaccess"},
        {"systemdict /handleerror undef", "/invalidaccess"},
        {"<< /eop 1 >> systemdict copy", "/invalidaccess"},
        {"statusdict /product (x) put", "/invalidaccess"},
        {"globaldict /store /pipefile load put", "/invalidaccess"},
        {"true setglobal globaldict begin /handleerror { } def end", "/invalidaccess"},
        {"systemdict /eop { } .forceput", "/invalidaccess"},
        {"5 dict readonly readwriteaccess", "/invalidaccess"},
        {"userdict readonly pop", "/invalidaccess"},
        {"systemdict /internaldict get noaccess pop", "/invalidaccess"},
        {"errordict executeonly pop", "/invalidaccess"},
        {"globaldict readonly pop", "/invalidaccess"},
        {"5 dict readonly pop userdict cvx pop", "/none"},
        {"/DocumentTimeLimit 0 setoptparam", "/invalidaccess"},
        {"globaldict /pgfdelta 0 put", "/none"},
        {"userdict /eop { } put", "/none"},
        {"true setglobal globaldict /pgfpat1 { } put false setglobal", "/none"},
    };
    for (const Case &c : cases) {
        kernel::DocumentRun run;
        EXPECT_EQ(Error(c.code), c.error) << c.code;
    }
    EXPECT_EQ(Error("systemdict /x 1 put systemdict /x undef"), "/none") << "unrestricted";
}

// The names the host defined in userdict before documents ran stay the host's: a document can't
// redefine or undefine them, so a host procedure that calls one by name never runs a
// document's, but it adds names of its own; host_defines tells the host's names from those.
TEST_F(DocumentRunTest, KeepsTheHostsNamesInUserdict) {
    ASSERT_FALSE(PS_runstring("userdict /.hostproc { } put"));
    kernel::keep_host_names();
    ASSERT_FALSE(PS_runstring("userdict /.later { } put"));
    struct Case {
        const char *code, *error;
    } cases[] = {
        {"userdict /.hostproc { } put", "/invalidaccess"},
        {"userdict begin /.hostproc { } def end", "/invalidaccess"},
        {"userdict /.hostproc undef", "/invalidaccess"},
        {"<< /.hostproc 1 >> userdict copy", "/invalidaccess"},
        {"userdict /.docproc { } put", "/none"},
        {"userdict /.later { } put", "/none"},
    };
    for (const Case &c : cases) {
        kernel::DocumentRun run;
        EXPECT_EQ(Error(c.code), c.error) << c.code;
    }
    EXPECT_TRUE(kernel::host_defines(".hostproc"));
    EXPECT_TRUE(kernel::host_defines("add"));
    EXPECT_FALSE(kernel::host_defines(".docproc"));
    EXPECT_FALSE(kernel::host_defines(".later"));
    EXPECT_FALSE(kernel::host_defines(".nosuchname"));
    EXPECT_EQ(Error("userdict /.hostproc 1 put"), "/none") << "unrestricted";
}

// The same holds in internaldict, where the writer keeps its hooks: a document can't replace,
// undefine or change one, while a font that loads in a document adds its own procedures there
// (TeX's Type 1 fonts keep FlxProc in it).
TEST_F(DocumentRunTest, KeepsTheHostsNamesInInternaldict) {
    ASSERT_FALSE(PS_runstring("systemdict /internaldict get /Host_Hook { 1 } put"));
    kernel::keep_host_names();
    struct Case {
        const char *code, *error;
    } cases[] = {
        {"systemdict /internaldict get /Host_Hook { } put", "/invalidaccess"},
        {"systemdict /internaldict get begin /Host_Hook { } def end", "/invalidaccess"},
        {"systemdict /internaldict get /Host_Hook undef", "/invalidaccess"},
        {"systemdict /internaldict get /Host_Hook get 0 2 put", "/invalidaccess"},
        {"systemdict /internaldict get /FlxProc { } put", "/none"},
    };
    for (const Case &c : cases) {
        kernel::DocumentRun run;
        EXPECT_EQ(Error(c.code), c.error) << c.code;
    }
    EXPECT_EQ(Run("systemdict /internaldict get /Host_Hook get exec"), "1");
}

// The host's dictionaries and procedures under its names are the host's too: a document can't
// add, change or remove an entry of a command table or change the procedures in it, but it
// reads and runs them; the host itself still adds and changes entries.
TEST_F(DocumentRunTest, KeepsTheHostsDictionariesAndProcedures) {
    ASSERT_FALSE(PS_runstring("/.cmds 4 dict def .cmds 1 { 1 { 2 } } put "
                              "/.inner << /deep 3 dict >> def /.proc { 4 } def"));
    kernel::keep_host_names();
    struct Case {
        const char *code, *error;
    } cases[] = {
        {".cmds 2 { } put", "/invalidaccess"},
        {".cmds 1 { } put", "/invalidaccess"},
        {".cmds 1 undef", "/invalidaccess"},
        {".cmds begin /x 1 def end", "/invalidaccess"},
        {"<< 1 { } >> .cmds copy", "/invalidaccess"},
        {".cmds 1 get 0 /quit cvx put", "/invalidaccess"},
        {".cmds 1 get 1 get 0 5 put", "/invalidaccess"},
        {"/.proc load 0 5 put", "/invalidaccess"},
        {"{ 9 } /.proc load copy", "/invalidaccess"},
        {".inner /deep get /x 1 put", "/invalidaccess"},
        {".cmds 1 get exec exec pop pop .proc pop", "/none"},
        {".cmds 1 get dup length array copy 0 5 put", "/none"},
    };
    for (const Case &c : cases) {
        kernel::DocumentRun run;
        EXPECT_EQ(Error(c.code), c.error) << c.code;
    }
    EXPECT_TRUE(kernel::host_defines(".cmds"));
    EXPECT_EQ(Error(".cmds 2 { 6 } put .cmds 1 { 7 } put .inner /deep get /x 1 put"), "/none")
        << "unrestricted";
    EXPECT_EQ(Run(".cmds 2 get exec .cmds 1 get exec"), "6 7");
}

// What the host keeps is read-only to documents: the texts and tables under its names and in
// its read-only dictionaries, the procedures of systemdict and the strings in them (a file's
// name or mode), statusdict's texts, the text a run reads (on the execution stack);
// systemdict's own data (=string, a dictionary documents define into) stays theirs, and so does
// a copy of anything. Nor does a document shadow an internal name of systemdict's in userdict,
// where the host's code would find it first; a standard one it redefines, as EPS files do, but
// the host's code looking it up meets systemdict's, or its own when it defines the name again.
TEST_F(DocumentRunTest, KeepsTheHostsTextsAndCode) {
    ASSERT_FALSE(PS_runstring(
        "/.text (lp) def /.table [ 1 (x) ] def /.cmds << 1 { (touch) } >> def "
        "systemdict begin /.hostproc { (r) file } def /.scratch 4 string def /plain { 8 } def "
        "/.open 4 dict def /.host << /hook { (<VM>x) } >> readonly def end"));
    kernel::keep_host_names();
    struct Case {
        const char *code, *error;
    } cases[] = {
        {".text 0 65 put", "/invalidaccess"},
        {".table 0 2 put", "/invalidaccess"},
        {".table 1 get 0 65 put", "/invalidaccess"},
        {".cmds 1 get 0 get 0 (rm -f) putinterval", "/invalidaccess"},
        {"/.hostproc load 0 (w) put", "/invalidaccess"},
        {"/.hostproc load 0 get 0 119 put", "/invalidaccess"},
        {".host /hook get 0 get 0 65 put", "/invalidaccess"},
        {"statusdict /product get 0 65 put", "/invalidaccess"},
        {"statusdict /StartUpDirectory get 0 65 put", "/invalidaccess"},
        {"countexecstack array execstack { dup type /stringtype eq { 0 65 put } { pop } ifelse } "
         "forall",
         "/invalidaccess"},
        {".scratch 0 65 put =string 0 65 put .open /x 1 put", "/none"},
        {".text dup length string copy 0 65 put", "/none"},
        {"userdict /.hostproc { } put", "/invalidaccess"},
        {"userdict begin /.scratch 1 def end", "/invalidaccess"},
        {"userdict /plain { 9 } put userdict /findfont { } put", "/none"},
    };
    for (const Case &c : cases) {
        kernel::DocumentRun run;
        EXPECT_EQ(Error(c.code), c.error) << c.code;
    }
    EXPECT_EQ(Run("/.hostproc load 0 get .text"), "(r) (lp)");
    EXPECT_EQ(Run("plain /plain where pop systemdict eq"), "8 true");
    {
        kernel::DocumentRun run;
        EXPECT_EQ(Run("plain"), "9");
    }
    EXPECT_EQ(Run("userdict /plain { 7 } put plain"), "7");
}

// An error of the suite's code is reported by systemdict's handleerror, not by one a document
// defined in userdict.
TEST_F(DocumentRunTest, ErrorsAreReportedBySystemdictsHandleerror) {
    ASSERT_FALSE(
        kernel::DocumentRun().run_text("userdict /handleerror { userdict /planted true put } put"));
    EXPECT_EQ(PS_runstring("1 0 idiv"), PSErr.undefinedresult);
    EXPECT_EQ(Run("userdict /planted known"), "false");
}

// errordict's stores are the document run's own, as an EPS file's error procedures are under
// dvips: they serve the run and its nested runs, restricted and in the time budget, and go when
// the outermost run ends, also where they replaced a procedure of the host's. So a hostile one
// writes nothing in the run, nor when the host's own code fails after it.
TEST_F(DocumentRunTest, ErrordictStoresAreTheRunsOwn) {
    std::string made = testing::TempDir() + "errordict-made-" + std::to_string(getpid());
    std::filesystem::remove(made);
    const std::string write = " { pop (" + made + ") (w) file closefile } put ";
    ASSERT_FALSE(PS_runstring("errordict /rangecheck { pop 7 } put"));
    {
        kernel::DocumentRun page;
        ASSERT_FALSE(page.run_text(("errordict /undefined" + write + "errordict /rangecheck" +
                                    write + "errordict /typecheck { pop 42 } put")
                                       .c_str()));
        {
            kernel::DocumentRun figure;
            EXPECT_EQ(Run("(a) 1 add"), "(a) 1 42");
            EXPECT_EQ(Error("nosuchname"), "/invalidaccess");
        }
        EXPECT_EQ(Error("[ 1 ] 5 get"), "/invalidaccess");
        EXPECT_EQ(Run("errordict length"), "3");
    }
    EXPECT_FALSE(std::filesystem::exists(made));
    EXPECT_EQ(Run("errordict length 0 errordict /rangecheck get exec"), "1 7");
    EXPECT_EQ(PS_runstring("nosuchname"), PSErr.undefined);
    EXPECT_FALSE(std::filesystem::exists(made));
    // A procedure of the document's that loops ends in its time budget.
    int32_t limit = PSDocumentTimeLimit;
    PSDocumentTimeLimit = 100;
    {
        kernel::DocumentRun page;
        EXPECT_EQ(page.run_text("errordict /typecheck { { } loop } put 1 () add"), PSErr.timeout);
    }
    PSDocumentTimeLimit = limit;
    EXPECT_EQ(Run("errordict length"), "1");
}

} // namespace

namespace {

// Only regular files are read: a device never ends and a FIFO waits for a writer, so a
// document's header=/dev/zero or psfile naming a FIFO would hang the page.
TEST_F(DocumentRunTest, ReadsOnlyRegularFiles) {
    std::string fifo = testing::TempDir() + "restricted-fifo-" + std::to_string(getpid());
    ASSERT_EQ(std::system(("rm -f '" + fifo + "' && mkfifo '" + fifo + "'").c_str()), 0);
    for (std::string path : {std::string("/dev/zero"), fifo, std::string("/tmp")})
        EXPECT_EQ(Error("(" + path + ") (r) file"), "/undefinedfilename") << path;
    std::remove(fifo.c_str());
}

} // namespace

namespace {

// Reads stay inside the document's folder and the TeX trees; links and ".." are followed
// before the check; relative names are taken in the document's folder. The standard files are
// the process's streams.
TEST_F(DocumentRunTest, ReadsStayInsideTheDocumentsWorld) {
    std::string folder = testing::TempDir() + "restricted-reads-" + std::to_string(getpid());
    std::string texps = "/usr/share/texlive/texmf-dist/dvips/base/texps.pro";
    ASSERT_EQ(std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "/sub' && echo " +
                           "own > '" + folder + "/sub/own.eps' && ln -s /etc/passwd '" + folder +
                           "/passwd'")
                              .c_str()),
              0);
    struct Case {
        std::string code, error;
    } cases[] = {
        {"(/etc/passwd) (r) file", "/invalidfileaccess"},
        {"(" + folder + "/../../etc/passwd) (r) file", "/invalidfileaccess"},
        {"(" + folder + "/passwd) (r) file", "/invalidfileaccess"},
        {"(/etc/passwd) run", "/invalidfileaccess"},
        {"(/etc/passwd) status", "/invalidfileaccess"},
        {"(/etc/*) { } 100 string filenameforall", "/invalidfileaccess"},
        {"100 string (HOME) getenv", "/invalidfileaccess"},
        {"(/etc/passwd) (s) (k) 10 string getprofilestring", "/invalidfileaccess"},
        {"(%stdin) (r) file", "/invalidfileaccess"},
        {"(" + folder + "/nosuch.eps) (r) file", "/undefinedfilename"},
        {"(" + folder + "/sub/own.eps) (r) file 10 string readline pop (own) ne { x } if", "/none"},
        // A relative name is the document's folder's, wherever the process runs.
        {"(sub/own.eps) (r) file 10 string readline pop (own) ne { x } if", "/none"},
        {"(" + folder + "/*) { pop } 100 string filenameforall", "/none"},
        {"(%stderr) (w) file closefile", "/none"},
    };
    {
        kernel::DocumentRun run(kernel::DocumentRun::kShareStacks, (folder + "/doc.dvi").c_str());
        for (const Case &c : cases)
            EXPECT_EQ(Error(c.code), c.error) << c.code;
        EXPECT_EQ(Error("(" + texps + ") (r) file closefile"), "/none") << "TeX Live's file";
    }
    // Outside the document's run its folder is outside too.
    EXPECT_EQ(Error("(" + folder + "/sub/own.eps) (r) file"), "/none") << "unrestricted";
    kernel::DocumentRun run;
    EXPECT_EQ(Error("(" + folder + "/sub/own.eps) (r) file"), "/invalidfileaccess");
    std::system(("rm -rf '" + folder + "'").c_str());
}

// %stdout and %stderr write to the process's streams, not to files of those names.
TEST_F(DocumentRunTest, StandardFilesAreTheProcessStreams) {
    std::filesystem::remove("%stdout");
    EXPECT_EQ(Error("(%stdout) (w) file dup (standard output\n) writestring closefile"), "/none");
    EXPECT_EQ(Error("(%stdout) (r) file"), "/undefinedfilename");
    EXPECT_FALSE(std::filesystem::exists("%stdout"));
    EXPECT_FALSE(std::filesystem::exists("%stderr"));
}

} // namespace
