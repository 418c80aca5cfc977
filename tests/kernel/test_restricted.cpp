// Document runs: the stacks they set aside and hold, and what restricted mode keeps a
// document from reaching.
#include "tests/kernel/interpreter_test.h"

namespace {

class DocumentRunTest : public InterpreterTest {};

// A document that clears the stacks and restores to before what the caller had on them: the
// restore is refused while the caller's string and dictionary are set aside, and both come
// back as they were.
TEST_F(DocumentRunTest, SetsTheStacksAsideAndHoldsThemAgainstRestore) {
    PS_clearstack();
    PS_runstring("/s save def 5 dict dup /k 1 put begin (kept)");
    int32_t dicts = PSDictCount;
    {
        kernel::DocumentRun run(kernel::DocumentRun::kSetStacksAside);
        EXPECT_EQ(PSOcount, 0);
        EXPECT_EQ(PSDictCount, kPSDictStackFixed);
        run.run_text("(left) { s restore } stopped { $error /errorname get } { /none } ifelse "
                     "userdict /outcome 3 -1 roll put 1 dict begin");
        EXPECT_TRUE(PS_restricted());
    }
    EXPECT_FALSE(PS_restricted());
    EXPECT_EQ(Stack(), "(kept)");
    EXPECT_EQ(PSDictCount, dicts);
    PS_runstring("pop userdict /outcome get k");
    EXPECT_EQ(Stack(), "/invalidrestore 1");
}

} // namespace
