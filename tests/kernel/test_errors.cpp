/*
 * Checks how the kernel raises errors and how its operand stack takes and gives values, with both
 * suites running on the same fixture. An error goes through PS_error, which either runs a
 * procedure found in errordict through the installed exec routine or fills $error and hands the
 * error's name back. Two replacement routines take the place of the execution loop: one records
 * its arguments and answers with ExecResult, the other raises a second error. The record list and
 * ExecResult are shared globals, so a test sets them before it raises anything. The stack tests
 * fill, drain and dump PSOstack and check both the answers and the log text.
 */
#include "kernel_test.h"

#include <cmath>
#include <cstring>

using Errors = KernelTest;
using OperandStack = KernelTest;

namespace {

// A stand-in for the execution loop: records what it was asked to run.
struct ExecCall {
    // Kept for comparing addresses, which shows whether the handler's own array was passed or a
    // copy of it.
    const PSObject *objects;
    PSObject first; // a copy: the objects may be the caller's locals
    int32_t count;
    const PSExecNode *parent;
    // This and the operand count are read while the call runs, because PS_error resets PSInHandler
    // before it returns and a later look would find 0.
    int32_t in_handler;
    int32_t operands;
};
std::vector<ExecCall> ExecCalls;
// What the recorded run answers: 0 means that it ended normally, and another name is passed up
// through PS_error.
PSNameId ExecResult = 0;
PSNameId RecordExec(const PSObject *objects, int32_t count, const PSExecNode *parent) {
    // An empty procedure has no element 0 to read, so a null object is recorded for it.
    PSObject first = count > 0 ? objects[0] : PS_makeobject(kNullType);
    ExecCalls.push_back({objects, first, count, parent, PSInHandler, PSOcount});
    return ExecResult;
}

// A handler that raises another error while it runs.
PSNameId NestedError(const PSObject *, int32_t, const PSExecNode *node) {
    // The second error needs an offending object of its own; it is raised on the same node while
    // PSInHandler is still set by the first.
    PSObject nothing = PS_makeobject(kNullType);
    return PS_error(PSErr.rangecheck, node, &nothing);
}

// Makes a procedure by setting the executable flag on a new array. The elements stay as
// PS_newarray left them, which is enough because neither exec routine here looks inside the body.
PSObject Procedure(int32_t length) {
    PSObject procedure = PS_newarray(length);
    procedure.flags |= kPSExecutable;
    return procedure;
}

// Reads a key of $error. A key that is not there comes back as an object of kDeleteType, which the
// handler test uses to show that nothing was written.
PSObject ErrorInfo(const char *key) {
    return KernelTest::Get(PSErrorInfo, PS_namekey(PS_nameid(key, kPSNameLookup)));
}

} // namespace

TEST_F(Errors, ErrorNamesInTableOrder) {
    // The array is sized by kPSErrorCount, so a longer list does not compile, while a shorter one
    // would leave null texts at the end. Change the list and the count together.
    const char *expected[kPSErrorCount] = {
        ".stopping.",        "dictfull",          "dictstackoverflow", "dictstackunderflow",
        "execstackoverflow", "handlerror",        "interrupt",         "invalidaccess",
        "invalidexit",       "invalidfileaccess", "invalidfont",       "invalidrestore",
        "ioerror",           "limitcheck",        "nocurrentpoint",    "rangecheck",
        "stackoverflow",     "stackunderflow",    "syntaxerror",       "timeout",
        "typecheck",         "undefined",         "undefinedfilename", "undefinedfiltername",
        "endoffile",         "undefinedresult",   "unmatchedmark",     "undefinedresource",
        "unregistered",      "VMerror",           "nowindow",          "nobuffer",
        "protectedbuffer",   "exitserver"};
    PSNameId previous = 0;
    for (const char *text : expected) {
        // With kPSNameLookup an unknown text gives kPSNoName, so the assertion below shows that
        // the kernel's start had interned the name already.
        PSNameId id = PS_nameid(text, kPSNameLookup);
        ASSERT_NE(id, kPSNoName) << text;
        // The first name has no predecessor; its index may be any number, and just the steps of
        // one after it are checked.
        if (previous) {
            EXPECT_EQ(id.index(), previous.index() + 1) << text << " interned in table order";
        }
        previous = id;
    }
    // Ties members of PSErr to their texts, taking the first and last entries of the table and
    // some between, so a shifted member would show.
    EXPECT_STREQ(PS_nametext(PSErr.stopping), ".stopping.");
    EXPECT_STREQ(PS_nametext(PSErr.invalidrestore), "invalidrestore");
    EXPECT_STREQ(PS_nametext(PSErr.typecheck), "typecheck");
    EXPECT_STREQ(PS_nametext(PSErr.VMerror), "VMerror");
    EXPECT_STREQ(PS_nametext(PSErr.exitserver), "exitserver");
}

TEST_F(Errors, UnhandledErrorFillsDollarError) {
    ASSERT_FALSE(PS_pushint(1));
    ASSERT_FALSE(PS_pushstring("two", 1));
    // The first member links a node to its parent, so inner runs inside outer and a walk from
    // inner meets outer second.
    PSExecNode outer = {nullptr, NameObject("outer", true), nullptr, nullptr, 0};
    PSExecNode inner = {&outer, NameObject("inner", true), nullptr, nullptr, 0};
    PSObject command = NameObject("nosuchname", true);
    EXPECT_EQ(PS_error(PSErr.undefined, &inner, &command), PSErr.undefined);

    EXPECT_TRUE(ErrorInfo("newerror").value.boolean);
    PSObject errorname = ErrorInfo("errorname");
    // Comparing the whole flags word also proves that the executable bit is off, although the
    // command itself was an executable name.
    EXPECT_EQ(errorname.flags, kNameType) << "a literal name";
    EXPECT_EQ(errorname.value.name, PSErr.undefined);
    EXPECT_EQ(ErrorInfo("command").value.name, command.value.name);
    PSObject ostack = ErrorInfo("ostack");
    ASSERT_EQ(ostack.length, 2);
    EXPECT_EQ(ostack.value.array[0].value.integer, 1);
    EXPECT_EQ(PS_type(ostack.value.array[1]), kStringType);
    PSObject dstack = ErrorInfo("dstack");
    // The dictionary stack is copied bottom first, systemdict at 0, unlike the execution stack
    // below, which starts with the innermost node.
    ASSERT_EQ(dstack.length, 3);
    EXPECT_EQ(dstack.value.array[0].value.dict, PSSystemDict);
    EXPECT_EQ(dstack.value.array[1].value.dict, PSGlobalDict);
    EXPECT_EQ(dstack.value.array[2].value.dict, PSUserDict);
    PSObject estack = ErrorInfo("estack");
    ASSERT_EQ(estack.length, 2);
    EXPECT_EQ(estack.value.array[0].value.name, Name("inner")) << "innermost first";
    EXPECT_EQ(estack.value.array[1].value.name, Name("outer"));
    EXPECT_EQ(PSOcount, 2) << "the operands stay";
}

TEST_F(Errors, HandlerThatIsNoProcedureIsReported) {
    // An integer stored under the error's name cannot run. PS_error logs that and goes on as if
    // there were no handler, so $error is still filled.
    PSObject not_a_procedure = PS_makeint(3);
    EXPECT_EQ(PS_def(PSErrorDict, PS_namekey(PSErr.typecheck), &not_a_procedure), 1);
    PSObject command = PS_makeint(0);
    // A null node means that nothing is running, hence the empty estack checked below.
    EXPECT_EQ(PS_error(PSErr.typecheck, nullptr, &command), PSErr.typecheck);
    EXPECT_TRUE(log.contains("ERROR: ignore invalid type error handler for typecheck"));
    EXPECT_EQ(ErrorInfo("errorname").value.name, PSErr.typecheck);
    EXPECT_EQ(ErrorInfo("estack").length, 0);
}

TEST_F(Errors, HandlerProcedureRunsWithTheOffendingObject) {
    PS_setexecroutine(RecordExec);
    ExecCalls.clear();
    PSObject handler = Procedure(3);
    EXPECT_EQ(PS_def(PSErrorDict, PS_namekey(PSErr.rangecheck), &handler), 1);
    PSExecNode node = {nullptr, NameObject("here", true), nullptr, nullptr, 0};
    PSObject command = PS_makeint(42);
    ExecResult = 0;
    EXPECT_FALSE(PS_error(PSErr.rangecheck, &node, &command)) << "handled";
    ASSERT_EQ(ExecCalls.size(), 1u);
    // The same address means that the handler's array is run in place.
    EXPECT_EQ(ExecCalls[0].objects, handler.value.array);
    EXPECT_EQ(ExecCalls[0].count, 3);
    EXPECT_EQ(ExecCalls[0].parent, &node);
    EXPECT_EQ(ExecCalls[0].in_handler, 1);
    // The stack began empty, so the single operand is the offending 42, pushed before the handler
    // starts. It is still at index 0 afterwards because the recorder pops nothing.
    EXPECT_EQ(ExecCalls[0].operands, 1);
    EXPECT_EQ(PSOstack[0].value.integer, 42);
    EXPECT_EQ(PSInHandler, 0);
    EXPECT_EQ(PS_type(ErrorInfo("newerror")), kDeleteType) << "$error untouched";

    // A handler that ends with a name of its own replaces the answer: stopping comes back here
    // instead of rangecheck.
    ExecResult = PSErr.stopping;
    EXPECT_EQ(PS_error(PSErr.rangecheck, &node, &command), PSErr.stopping);

    // An error inside the handler does not call the handler again.
    PS_setexecroutine(NestedError);
    // The outer call sets PSInHandler and runs NestedError. The inner PS_error sees the mark, logs
    // the recursion and returns rangecheck without another run, and the outer call passes that
    // name up.
    EXPECT_EQ(PS_error(PSErr.rangecheck, &node, &command), PSErr.rangecheck);
    EXPECT_TRUE(log.contains("ERROR: ignore recursive calling error handler for rangecheck"));
    EXPECT_EQ(PSInHandler, 0);
}

// The report is systemdict's handleerror (DocumentRunTest shows a document's is not run):
// without one nothing runs.
TEST_F(Errors, HandleErrorRunsNothingWithoutSystemdictsReport) {
    // The first call is made before an exec routine is set and the second with the recorder
    // installed; both must give the error back unchanged.
    EXPECT_EQ(PS_handleerror(PSErr.ioerror), PSErr.ioerror) << "no loop: nothing runs";
    PS_setexecroutine(RecordExec);
    ExecCalls.clear();
    EXPECT_EQ(PS_handleerror(PSErr.ioerror), PSErr.ioerror);
    EXPECT_TRUE(ExecCalls.empty());
}

TEST_F(OperandStack, FullStackRefusesPushes) {
    // Each slot holds its own index, so the last check can tell that no refused push overwrote the
    // top.
    for (int32_t i = 0; i < kPSOperandStackSize; ++i)
        ASSERT_FALSE(PS_pushint(i));
    EXPECT_EQ(PS_pushint(1), PSErr.stackoverflow);
    EXPECT_EQ(PS_pushreal(1), PSErr.stackoverflow);
    EXPECT_EQ(PS_pushbool(1), PSErr.stackoverflow);
    EXPECT_TRUE(log.contains("PS Emulation value stack overflow"));
    // A string push words its overflow differently from the number pushes, so each message is
    // looked for after its own kind of push.
    EXPECT_EQ(PS_pushstring("x", 1), PSErr.stackoverflow);
    EXPECT_TRUE(log.contains("PS-ERROR: operand stack overflow"));
    EXPECT_EQ(PSOcount, kPSOperandStackSize);
    EXPECT_EQ(PSOstack[kPSOperandStackSize - 1].value.integer, kPSOperandStackSize - 1);
}

TEST_F(OperandStack, PopsOnEmptyStackCountFailures) {
    // The counter is a global that adds up, so it is zeroed to make the total of three below
    // exact.
    PSPopFailures = 0;
    EXPECT_EQ(PS_pop("exch"), nullptr);
    EXPECT_TRUE(log.contains("PS Emulation arithmetic stack underflow exch"));
    // An empty stack yields 0.1234567, while an operand of the wrong type yields 0.12345 in the
    // next test, so the two failures can be told apart by value.
    EXPECT_FLOAT_EQ(PS_popreal("add.1"), 0.1234567f);
    EXPECT_EQ(PS_popbool(), 0);
    EXPECT_EQ(PSPopFailures, 3);
}

TEST_F(OperandStack, PopRealTakesNumbersAndLeavesOthers) {
    ASSERT_FALSE(PS_pushint(-3));
    ASSERT_FALSE(PS_pushreal(2.5f));
    PSPopFailures = 0;
    // The text names the operator for the log. The top goes first, so 2.5 comes before -3, and the
    // integer is converted to a real.
    EXPECT_FLOAT_EQ(PS_popreal("mul.2"), 2.5f);
    EXPECT_FLOAT_EQ(PS_popreal("mul.1"), -3.0f);
    EXPECT_EQ(PSPopFailures, 0);
    PSObject name = NameObject("abc");
    ASSERT_FALSE(PS_push(&name));
    EXPECT_FLOAT_EQ(PS_popreal("add.1"), 0.12345f);
    EXPECT_EQ(PSPopFailures, 1);
    EXPECT_EQ(PSOcount, 1) << "the name stays on the stack";
    EXPECT_TRUE(log.contains("Non float value: nametype"));
    EXPECT_TRUE(log.contains(" for operator: add.1"));
    EXPECT_TRUE(log.contains(": Operand stack: [/abc]"));
}

TEST_F(OperandStack, PopBoolPopsWhatever) {
    ASSERT_FALSE(PS_pushbool(1));
    ASSERT_FALSE(PS_pushint(7));
    // Unlike PS_popreal, this removes the operand even when its type is wrong: the 7 is gone, the
    // answer is 0, and the boolean beneath is next.
    EXPECT_EQ(PS_popbool(), 0);
    EXPECT_TRUE(log.contains("Internal error: Not a boolean when axpected"));
    EXPECT_EQ(PSOcount, 1);
    EXPECT_EQ(PS_popbool(), 1);
    EXPECT_EQ(PSOcount, 0);
}

TEST_F(OperandStack, StringsPushedAndPopped) {
    static const char kText[] = "kept text";
    // With 0 as the second argument the object points at the caller's bytes, so they must outlive
    // it; with 1 the bytes are copied.
    ASSERT_FALSE(PS_pushstring(kText, 0));
    EXPECT_EQ(PSOstack[0].value.string, reinterpret_cast<const unsigned char *>(kText));
    EXPECT_EQ(PSOstack[0].length, strlen(kText));
    // The save raises the level to 1, so the copies below differ: the global one is still of level
    // 0 and the local one of level 1.
    EXPECT_GE(PS_save(), 0);
    PSGlobalMode = 1;
    ASSERT_FALSE(PS_pushstring("global copy", 1));
    PSGlobalMode = 0;
    ASSERT_FALSE(PS_pushstring("local copy", 1));
    EXPECT_EQ(PSOstack[1].flags, kStringType | kPSGlobal);
    EXPECT_EQ(PS_creationlevel(PSOstack[1]), 0);
    EXPECT_EQ(PSOstack[2].flags, kStringType);
    EXPECT_EQ(PS_creationlevel(PSOstack[2]), 1);
    EXPECT_EQ(PSOstack[2].value.string[PSOstack[2].length], 0) << "NUL after the bytes";

    // PopString hands over a heap copy that the caller must release with xfree under the same tag.
    char *copy = PopString();
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "local copy");
    EXPECT_EQ(xfree(copy, "PopString"), 0);
    ASSERT_FALSE(PS_pushint(1));
    // A top that is no string gives null and is not popped: the kept text, the global copy and the
    // 1 make the three operands counted next.
    EXPECT_EQ(PopString(), nullptr);
    EXPECT_EQ(PSOcount, 3);

    // More bytes than a string object can hold, so the push is refused with limitcheck and not cut
    // short.
    std::string huge(70000, 'h');
    EXPECT_EQ(PS_pushstring(huge.c_str(), 1), PSErr.limitcheck);
    PS_clearstack();
    EXPECT_EQ(PSOcount, 0);
    EXPECT_FALSE(PS_restore(0, 0));
}

TEST_F(OperandStack, StackDumpNestsOneLevel) {
    ASSERT_FALSE(PS_pushint(1));
    ASSERT_FALSE(PS_pushstring("a(b)", 1));
    PSObject inner = PS_newarray(1);
    inner.value.array[0] = PS_makeint(3);
    PSObject outer = PS_newarray(2);
    outer.value.array[0] = PS_makeint(2);
    outer.value.array[1] = inner;
    ASSERT_FALSE(PS_push(&outer));
    PSObject procedure = PS_newarray(1);
    procedure.flags |= kPSExecutable;
    procedure.value.array[0] = NameObject("x", true);
    ASSERT_FALSE(PS_push(&procedure));
    PS_dumpostack();
    // Arrays on the stack are written out with their elements, but an array inside one appears
    // just as its size. Parentheses in a string are escaped, and a procedure is shown in braces.
    EXPECT_EQ(log.lines().back(), ": Operand stack: [1 (a\\(b\\)) [2 [size=1]-l-0] {x}]");
}
