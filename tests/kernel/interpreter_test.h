// A fixture with a started interpreter (the kernel and its start-up file) and helpers that
// run PostScript text and read the operand stack back.
#pragma once

#include "tests/kernel/kernel_test.h"

#include <string>

class InterpreterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        modules_[0] = {};
        modules_[1] = {};
        ASSERT_EQ(PS_init("TestHost", modules_, 0), 1) << log.all();
        log.clear();
    }
    void TearDown() override { PSExecStepHook = nullptr; }

    // Runs the text on an empty operand stack and gives the stack as == texts, bottom first,
    // separated by blanks.
    std::string Run(const std::string &text) {
        PS_clearstack();
        PS_runstring(text.c_str());
        return Stack();
    }
    static std::string Stack() {
        std::string out;
        for (int32_t i = 0; i < PSOcount; ++i) {
            if (i) out += ' ';
            out += PS_objtext(&PSOstack[i]);
        }
        return out;
    }
    // The error name a text raises, by stopped: "/none" when it runs to its end.
    std::string Error(const std::string &text) {
        Run("{ " + text + " } stopped { $error /errorname get } { /none } ifelse");
        return Last();
    }
    std::string Last() {
        std::string stack = Stack();
        size_t blank = stack.rfind(' ');
        return blank == std::string::npos ? stack : stack.substr(blank + 1);
    }

    PSOperatorModule modules_[2];
    LogCapture log;
};
