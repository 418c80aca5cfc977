// The execution loop: the execution chain, its depth bound, the operand-stack reserve, the
// step hook, module operators that run PostScript, and the run entry points.
#include "tests/kernel/kernel_test.h"
#include "tests/support/interpreter_test.h"

#include <cstring>
#include <thread>

namespace {

using ExecTest = InterpreterTest;

// Debug and sanitizer builds stop a run on a thread that did not start the interpreter.
TEST_F(ExecTest, AnotherThreadIsRefused) {
    // Without the check the call below would simply run on the second thread and the expected
    // death would not come.
    if (!kPSCheckThread) GTEST_SKIP() << "only debug and sanitizer builds check the thread";
    // A death test runs its statement in a child process, so the abort does not end the test
    // program, and the text is matched against what the child wrote to its error output.
    EXPECT_DEATH(std::thread([] { (void)PS_runstring("1 pop"); }).join(), "other than the one");
}

TEST_F(ExecTest, DirectProceduresArePushedAndCalledOnesRun) {
    // The procedure met directly is pushed, and its length is 3; the one reached through the name
    // p runs and leaves 1 + 2 = 3.
    EXPECT_EQ(Run("{ 1 2 add } length /p { 1 2 add } def p"), "3 3");
    // Executing a literal object just pushes it, so 5 and /lit come back as themselves while the
    // procedure before them runs.
    EXPECT_EQ(Run("1 { 2 } exec /x 5 def /x load exec /lit exec"), "1 2 5 /lit");
    EXPECT_EQ(Run("(3 4 add) cvx exec"), "7");
    EXPECT_EQ(Run("[ 1 2 ] cvop exec"), "1 2");
    // Each run must unlink its nodes, so between runs the chain is empty.
    EXPECT_EQ(PSExecChain, nullptr);
}

// A file that exec runs to its end is closed; one whose run stopped stays open. A pattern that
// runs its content from a filter once a tile no longer runs out of file slots.
TEST_F(ExecTest, AFileRunToItsEndIsClosed) {
    // The first file is read to its end and status gives false. In the second, stop leaves the 1,
    // stopped adds true, and status adds the other true for the file still open.
    EXPECT_EQ(Run("/f (1 2 add) 0 () /SubFileDecode filter def f cvx exec f status"), "3 false");
    EXPECT_EQ(
        Run("clear /f (1 stop) 0 () /SubFileDecode filter def { f cvx exec } stopped f status"),
        "1 true true");
    EXPECT_EQ(Run("clear 0 1 999 { pop (1 pop) 0 () /SubFileDecode filter cvx exec } for 7"), "7");
}

TEST_F(ExecTest, ControlResultsClimbToTheirLoop) {
    // The first loop ends before its 2 is pushed. In the second, exit ends just the inner loop, so
    // repeat goes on and leaves three 4s.
    EXPECT_EQ(Run("{ 1 exit 2 } loop 3 { 4 { exit } loop } repeat"), "1 4 4 4");
    // A loop takes exit but lets stop through, so stopped is what catches it.
    EXPECT_EQ(Run("{ { stop } loop } stopped"), "true");
    EXPECT_EQ(Run("exit"), "");
    EXPECT_TRUE(log.contains("invalidexit")) << log.all();
}

TEST_F(ExecTest, DeepRecursionRaisesExecStackOverflowAndTheLoopGoesOn) {
    // The call is the last object of the body and still takes a level, so endless recursion meets
    // the depth bound and does not spin forever.
    EXPECT_EQ(Error("/f { f } def f"), "/execstackoverflow");
    EXPECT_EQ(Run("clear 1 2 add"), "3");
    // Through a loop, each level nests a run of its own.
    EXPECT_EQ(Error("/g { 0 1 1 { pop g } for } def g"), "/execstackoverflow");
    EXPECT_EQ(Run("clear 1 2 add"), "3");
    EXPECT_EQ(PSExecChain, nullptr);
}

TEST_F(ExecTest, TheReserveOfSixSlotsRaisesStackOverflowAndDropsFive) {
    std::string text = Run("{ 16400 { 0 } repeat } stopped count");
    // The usable depth is the stack size less the reserve, 16378 as the next test fills it. The
    // overflow then drops five operands, which leaves 16373, and true makes the count 16374.
    int32_t expected = kPSOperandStackSize - kPSOperandReserve - 5;
    // Looking at the last item avoids comparing a text of thousands of zeros.
    EXPECT_EQ(Last(), std::to_string(expected + 1)) << "the count after true";
}

TEST_F(ExecTest, AtTheReserveOnlyPushesOverflow) {
    // At the usable depth add, exch and pop still work because they need no new slot: add leaves
    // 16377 and pop leaves 16376, which count reports.
    Run("clear 16378 { 1 } repeat add exch pop count");
    EXPECT_EQ(Last(), "16376");
    // At the same depth dup needs one more slot and is refused.
    EXPECT_EQ(Error("clear 16378 { 1 } repeat dup"), "/stackoverflow");
}

// The loop's own operators read their operands' types before they count them.
TEST_F(ExecTest, TheLoopsOwnOperatorsRefuseTooFewOperands) {
    // Some entries lack an operand of the operator itself. Others, such as 3 1 roll or 2 copy,
    // have those but not the operands that the number asks for.
    for (const char *text : {"pop", "1 exch", "dup", "1 add", "2.5 mul", "1 lt", "0 index", "0 get",
                             "{} if", "{} {} ifelse", "true {} ifelse", "1 index", "3 1 roll",
                             "1 2 3 roll", "[1] 0 put", "1 copy", "2 copy"}) {
        // Clearing first keeps leftovers of the entry before from serving as the missing operands.
        EXPECT_EQ(Error(std::string("clear ") + text), "/stackunderflow") << text;
    }
    // A refused operator takes nothing: the 1 is still there under the answer of stopped.
    EXPECT_EQ(Run("clear 1 { add } stopped"), "1 true");
}

// roll, copy, put, true, false, N index, N copy, N roll and names of data as procedures run
// them: the same results and errors as the operators' own.
TEST_F(ExecTest, TheLoopsOwnStackAndArrayStepsActAsTheOperators) {
    // Roll amounts wrap by the group's size in both directions. For 1 2 3 3 -4 roll, -4 counts as
    // -1 in a group of three, so the bottom 1 goes to the top and gives 2 3 1. Groups of 0 and
    // amounts of 0 change nothing.
    const struct {
        const char *text, *result;
    } cases[] = {
        {"clear 1 2 3 4 5 3 1 roll", "1 2 5 3 4"},
        {"clear 1 2 3 3 -4 roll", "2 3 1"},
        {"clear 1 2 3 3 0 roll 2 0 roll", "1 2 3"},
        {"clear 1 2 0 5 roll", "1 2"},
        {"clear 1 2 3 4 5 5 -1 roll 5 2 roll 4 6 roll 1 1 roll", "5 3 4 1 2"},
        {"clear 1 2 3 4 4 -13 roll 3 -2 roll 3 2 roll", "2 3 4 1"},
        {"clear 1 2 3 3 copy 0 copy 2 copy", "1 2 3 1 2 3 2 3"},
        {"clear 1 2 3 /n 3 def n copy count copy pop", "1 2 3 1 2 3 1 2 3 1 2"},
        {"clear 7 8 9 2 index 0 index", "7 8 9 7 7"},
        {"clear 1 2 /a 3 array def a 1 true put a 2 false put a aload pop", "1 2 null true false"},
        {"clear /v 42 def v v add", "84"},
        {"clear true setglobal 2 array false setglobal dup 0 7 put 0 get", "7"},
        {"clear 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 17 1 roll 16 -1 roll pop pop pop pop "
         "pop pop pop pop pop pop pop pop pop pop",
         "17 2 3"},
    };
    for (const auto &c : cases) {
        // Wrapping the text in a procedure makes these steps run from a stored body; the error
        // cases below run straight from the text.
        EXPECT_EQ(Run(std::string("{ ") + c.text + " } exec"), c.result) << c.text;
    }
    // The limits of a 32-bit integer are here on purpose: a depth check that computed index plus
    // one would overflow for 2147483647 and could miss the underflow. A local array stored in a
    // global one is invalidaccess. The last row expects no error at all.
    const struct {
        const char *text, *error;
    } errors[] = {
        {"1 2 -1 1 roll", "/rangecheck"},
        {"(a) 1 roll", "/typecheck"},
        {"1 2 1.5 roll", "/typecheck"},
        {"[1] 1 2 put", "/rangecheck"},
        {"[1] readonly 0 2 put", "/invalidaccess"},
        {"true setglobal 2 array false setglobal 0 [1] put", "/invalidaccess"},
        {"1 -1 index", "/rangecheck"},
        {"1 2 2 index", "/stackunderflow"},
        {"1 2 2147483647 index", "/stackunderflow"},
        {"1 2 /n -2147483648 def n index", "/rangecheck"},
        {"1 2 -1 copy", "/rangecheck"},
        {"1 2 3 copy", "/stackunderflow"},
        {"1 2 /n 3 def n copy", "/stackunderflow"},
        {"5 0 put", "/stackunderflow"},
        {"/u 1 array def u 0 save put", "/none"},
    };
    for (const auto &e : errors) {
        EXPECT_EQ(Error(std::string("clear ") + e.text), e.error) << e.text;
    }
    // After a rangecheck the operands of roll, its count and amount included, are back in their
    // places.
    EXPECT_EQ(Run("clear 1 2 -1 1 { roll } stopped pop"), "1 2 -1 1");
    // A store under a save is undone by its restore.
    EXPECT_EQ(Run("clear /w [1 2] def save { w 0 9 put } exec restore w 0 get"), "1");
}

TEST_F(ExecTest, CountExecStackCountsTheChain) {
    // The count inside exec less the count outside it is 1: running a procedure adds one node.
    EXPECT_EQ(Run("countexecstack { countexecstack } exec exch sub"), "1");
    // The array is larger than needed; execstack returns the part that it filled, which must be as
    // long as the count.
    EXPECT_EQ(Run("5 array execstack length countexecstack eq"), "true");
}

TEST_F(ExecTest, DeepCallsKeepOneNodeEachOnTheChainAndUnwindOnErrors) {
    Run("/d { dup 0 gt { 1 sub d } { pop countexecstack } ifelse } def");
    // From 200 down to 0 there are 201 calls, each keeping its body and its ifelse branch on the
    // chain: 2 x 201 = 402.
    EXPECT_EQ(Run("countexecstack 200 d exch sub"), "402");
    // The same recursion compares the stored chain with its count. A depth of 150 keeps 2 x 151 =
    // 302 nodes plus the outer ones, which fits the array of 1000.
    Run("/x { dup 0 gt { 1 sub x } { pop countexecstack 1000 array execstack length } ifelse } "
        "def");
    EXPECT_EQ(Run("150 x eq"), "true");
    Run("/e { dup 0 gt { 1 sub e } { nosuchname 7 } ifelse } def");
    EXPECT_EQ(Error("300 e"), "/undefined");
    EXPECT_EQ(PSExecChain, nullptr);
    // A handler that ends normally lets the body continue after the failing name. It pops the
    // offending command and pushes 42, and then the 7 that the uncaught error skipped is reached.
    EXPECT_EQ(Run("errordict /undefined { pop 42 } put 100 e"), "0 42 7");
}

// Shared by both hooks below, so each test zeroes it before it installs its hook.
int Steps = 0;
int StopAfterAThousand() {
    // The answer is nonzero for the thousandth step alone, so what follows stopped can still run
    // while the hook is installed.
    return ++Steps == 1000;
}

TEST_F(ExecTest, AStepHookEndsEndlessLoopsWithInterrupt) {
    Steps = 0;
    PSExecStepHook = StopAfterAThousand;
    ASSERT_FALSE(PS_runstring("{ {} loop } stopped /s exch def"));
    // The hook is a global of the loop and has to be taken out before the next run, which should
    // not be counted.
    PSExecStepHook = nullptr;
    EXPECT_EQ(Run("s $error /errorname get"), "true /interrupt");
}

int PushAtFifty() {
    if (++Steps == 50) {
        PSObject seven = PS_makeint(7);
        EXPECT_FALSE(PS_push(&seven));
    }
    return 0;
}

TEST_F(ExecTest, WhatAStepHookPushesStaysOnTheOperandStack) {
    Steps = 0;
    PSExecStepHook = PushAtFifty;
    std::string ones;
    for (int i = 0; i < 200; ++i)
        ones += "1 ";
    std::string text = Run("clear { " + ones + "} exec count");
    PSExecStepHook = nullptr;
    // 200 ones and the 7 of the hook. A loop that kept its operand count in a local variable
    // across the hook would write over the 7 and report 200.
    EXPECT_EQ(Last(), "201") << text;
}

// A module operator that runs the procedure on top of the operand stack.
PSNameId CallProcedure(int, const PSExecNode *node, const PSObject *op) {
    if (PSOcount < 1) return PS_error(PSErr.stackunderflow, node, op);
    // The object is copied out before the run, since its slot is free once popped and the
    // procedure's own pushes may overwrite it.
    PSObject procedure = PSOstack[--PSOcount];
    // Passing the node on links the new run to the operator that started it, and returning the
    // result lets errors and stops climb further.
    return PS_exec(procedure.value.array, procedure.length, node);
}
// A name with a leading slash is entered in filterdict without the slash and not in systemdict.
// The null name ends the table.
const PSOperatorEntry kCallNames[] = {{0, "callproc"}, {1, "/TestFilter"}, {0, nullptr}};

TEST_F(ExecTest, ModuleOperatorsRunPostScriptAndPassItsErrorsUp) {
    Start({{kCallNames, nullptr, CallProcedure, nullptr, nullptr, nullptr}});
    EXPECT_EQ(Run("{ 1 2 add } callproc"), "3");
    EXPECT_EQ(Error("{ nosuchname } callproc"), "/undefined");
    EXPECT_EQ(Run("systemdict /TestFilter known filterdict /TestFilter known"), "false true");
    // The filter operator finds the entry by name and calls the module's function with the
    // procedure on top, so the same code serves both rows.
    EXPECT_EQ(Run("{ 7 } /TestFilter filter"), "7");
}

// Module operators with codes past 255 are themselves: code 256 is not code 0. A module whose
// row does not hold its own code, or whose code does not fit an operator object, is refused.
TEST_F(ExecTest, ModuleCodesPast255KeepTheirOwnOperators) {
    // The names stay interned after the test, so the table lives as long as the process.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> made;
        for (int code = 0; code < 300; ++code)
            made.push_back("op" + std::to_string(code));
        return made;
    }();
    // These rows point into the strings of the list above, so that list must be complete first.
    // Growing it later could move the strings and leave the pointers dangling.
    static const std::vector<PSOperatorEntry> rows = [] {
        std::vector<PSOperatorEntry> made;
        for (uint32_t code = 0; code < names.size(); ++code)
            made.push_back({code, names[code].c_str()});
        made.push_back({0, nullptr});
        return made;
    }();
    // Pushes the code it was called with, so the result shows which operator was reached. The
    // empty name it returns means success.
    auto push_code = [](int code, const PSExecNode *, const PSObject *) {
        PSOstack[PSOcount++] = PS_makeint(code);
        return PSNameId();
    };
    Start({{rows.data(), nullptr, push_code, nullptr, nullptr, nullptr}});
    EXPECT_EQ(Run("op256 op0 op299"), "256 0 299");
    // Comparing the low byte alone would call these equal, since 256 modulo 256 is 0.
    EXPECT_EQ(Run("/op256 load /op0 load eq"), "false");

    struct Misfit {
        std::vector<PSOperatorEntry> rows;
        const char *message;
    };
    // One row more than the limit: rows 0 to 65535 are in order, and row 65536 holds the first
    // code that no longer fits.
    std::vector<PSOperatorEntry> wide(kPSOperatorCodeLimit + 1, {0, "wide"});
    for (uint32_t code = 0; code < wide.size(); ++code)
        wide[code].code = code;
    const Misfit misfits[] = {
        {{{0, "first"}, {5, "second"}},
         "ERROR: Operator module 1: row 1 holds code 5; row i must hold code i, below 65536"},
        {wide, "ERROR: Operator module 1: row 65536 holds code 65536; row i must hold code i, "
               "below 65536"},
    };
    for (const Misfit &misfit : misfits) {
        // The table is const and has no end mark, so a copy takes the closing null row.
        std::vector<PSOperatorEntry> table = misfit.rows;
        table.push_back({0, nullptr});
        // The faulty module sits at index 1, which is the number given in the expected message.
        PSOperatorModule refused[3] = {
            {}, {table.data(), nullptr, push_code, nullptr, nullptr, nullptr}, {}};
        log.clear();
        EXPECT_EQ(PS_init("TestHost", refused, 0), 0);
        EXPECT_TRUE(log.contains(misfit.message)) << log.all();
    }
}

TEST_F(ExecTest, AnUncaughtErrorPrintsTheReport) {
    EXPECT_EQ(PS_runstring("1 nosuchname"), PSErr.undefined);
    EXPECT_TRUE(log.contains("%%[ Error: undefined; OffendingCommand: nosuchname ]%%"))
        << log.all();
    // Text given to PS_runstring must be complete; a string still open at its end is an error.
    EXPECT_EQ(PS_runstring("(unterminated"), PSErr.syntaxerror);
}

TEST_F(ExecTest, PiecesOfTextMayLeaveAProcedureOpen) {
    PS_clearstack();
    EXPECT_FALSE(PS_runstringpart("{ 1 2", 1));
    // One brace is still open, so the elements read so far wait for the next piece, which closes
    // the procedure and runs it.
    EXPECT_EQ(PSProcLevel, 1);
    EXPECT_FALSE(PS_runstringpart("add } exec", 1));
    EXPECT_EQ(Stack(), "3");
}

TEST_F(ExecTest, BalancedRunsKeepTheCountsOfAnOpenProcedure) {
    PS_clearstack();
    ASSERT_FALSE(PS_runstringpart("5 6 { 1", 1));
    int32_t count = PSOcount;
    // The pops consume the 1 of the open procedure and also the 6 and 5 beneath it. The count is
    // then filled up again with zeros.
    EXPECT_FALSE(PS_runstringbalanced("pop pop pop"));
    EXPECT_EQ(PSOcount, count);
    EXPECT_EQ(PSProcLevel, 1);
    EXPECT_TRUE(log.contains("ERROR: Stack underflow in exec of: pop pop pop")) << log.all();
    EXPECT_FALSE(PS_runstringpart("}", 1));
    // The closing brace still finds one element to collect, now a 0, and two zeros stand where 5
    // and 6 were.
    EXPECT_EQ(Stack(), "0 0 {size=1}-l-0");
}

TEST_F(ExecTest, RestoreRefusesWhatRunningOperatorsHold) {
    // forall holds an array made after the save; its body is older.
    Run("/q { 3 array { pop s restore } forall } def save /s exch def");
    // The body pops each element before it restores, so no operand refers to the new array; the
    // hold of the running forall is what refuses.
    EXPECT_EQ(Error("q"), "/invalidrestore");
    // The refused restore has changed nothing: the save level is still 1.
    EXPECT_EQ(Run("vmstatus pop pop"), "1");
    // A running string made after the save.
    EXPECT_EQ(Error("save /s exch def 20 string dup 0 (s restore) putinterval cvx exec"),
              "/invalidrestore");
}

// A host's run text is its own: one run saves, a later one restores (as DVI specials do).
TEST_F(ExecTest, ARunRestoresTheSaveOfAnEarlierRun) {
    EXPECT_EQ(Run("save /s exch def vmstatus pop pop"), "1");
    // The save object lives on in the dictionary entry s between the two runs, and the level falls
    // back to 0.
    EXPECT_EQ(Run("s restore vmstatus pop pop"), "0");
    EXPECT_FALSE(log.contains("invalidrestore")) << log.all();
}

TEST_F(ExecTest, RunFileReportsAMissingFile) {
    EXPECT_EQ(PS_runfile("/no/such/file.ps"), PSErr.undefinedfilename);
    EXPECT_TRUE(log.contains("undefinedfilename")) << log.all();
}

TEST_F(ExecTest, TheStartMakesTheStandardDictionaries) {
    EXPECT_EQ(Run("statusdict /product get statusdict /Environment get"), "(TestHost) /Win32");
    EXPECT_EQ(Run("customdict globaldict eq"), "true");
    PSOperatorModule list[2] = {};
    ASSERT_EQ(PS_init("TestHost", list, 1), 1);
    // After this start customdict is a dictionary of its own, still in global memory, and no
    // longer another reference to globaldict.
    EXPECT_EQ(Run("customdict globaldict eq customdict gcheck"), "false true");
    EXPECT_EQ(Run("systemdict /store get type"), "arraytype");
}

// A name found once is found again where it now is after begin, end, def, undef and growth.
TEST_F(ExecTest, NamesFoundBeforeFollowTheDictionaryStack) {
    // Each program runs a name before and after something changes where it is found. In the first,
    // the one v inside f gives 1, 1, 2, 1 as a dictionary is begun, gets its own v and is ended,
    // so a remembered place must be dropped at each change.
    const struct {
        const char *what, *program, *stack;
    } cases[] = {
        {"a def shadows a name found below",
         "/v 1 def /f { v } def f 5 dict begin f /v 2 def f end f", "1 1 2 1"},
        {"a dictionary begun holds the name", "/v 1 def v << /v 3 >> begin v end v", "1 3 1"},
        {"undef uncovers the name below",
         "/v 1 def 5 dict begin /v 2 def v currentdict /v undef v end", "2 1"},
        {"an insertion moves the entries after it",
         "5 dict begin /zz1 1 def /zz2 2 def zz2 /add 0 def zz2 /add load end", "2 2 0"},
        {"a removal moves the entries after it",
         "5 dict begin /add 0 def /zz1 1 def /zz2 2 def zz2 currentdict /add undef zz2 end", "2 2"},
        {"growth moves every entry",
         "1 dict begin /zz1 1 def zz1 /zz2 2 def /zz3 3 def zz1 zz3 end", "1 1 3"},
        {"a dictionary on the stack twice",
         "/v 1 def /d 5 dict def d begin /v 2 def 5 dict begin /v 3 def d begin v end v end v end "
         "v",
         "2 3 2 1"},
        {"a dictionary of more than 16 keys",
         "/v 1 def v 30 dict begin 0 1 20 { 10 string cvs cvn 0 def } for /v 2 def v end v",
         "1 2 1"},
        {"Takeuchi with a dictionary each call",
         "/tak { 3 dict begin /z exch def /y exch def /x exch def y x lt { x 1 sub y z tak y 1 sub "
         "z x tak z 1 sub x y tak tak } { z } ifelse end } def 18 12 6 tak",
         "7"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Run(c.program), c.stack) << c.what;
}

} // namespace
