// A fixture with a started interpreter (the kernel, its start-up file and the modules a test
// names) and helpers that run PostScript text and read the operand stack back.
#pragma once

#include "kernel/kernel.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

// The module list of a start: the kernel's record, the modules, and the empty record that ends
// it. The interpreter reads it as long as it runs.
inline std::vector<PSOperatorModule>
TestModuleList(std::initializer_list<PSOperatorModule> modules) {
    std::vector<PSOperatorModule> list(1);
    list.insert(list.end(), modules);
    list.emplace_back();
    return list;
}

// Starts the interpreter for the host with the modules: true when it started. The list stays
// valid until the next start. Fixtures of a whole suite call it in SetUpTestSuite.
inline bool StartInterpreter(std::initializer_list<PSOperatorModule> modules = {},
                             const char *host = "TestHost") {
    static std::vector<PSOperatorModule> list;
    list = TestModuleList(modules);
    return PS_init(host, list.data(), 0) == 1;
}

class InterpreterTest : public ::testing::Test {
  protected:
    void SetUp() override { Start(); }
    void TearDown() override { PSExecStepHook = nullptr; }

    // Starts the interpreter for the host with the modules; a start that fails fails the test
    // (callers go on only without a fatal failure).
    void Start(std::initializer_list<PSOperatorModule> modules = {},
               const char *host = "TestHost") {
        ASSERT_TRUE(StartInterpreter(modules, host)) << log.all();
        log.clear();
    }

    // Runs the text on an empty operand stack and gives the stack as == texts, bottom first,
    // separated by blanks. An error shows in what the stack holds (Error gives its name).
    std::string Run(const std::string &text) {
        PS_clearstack();
        (void)PS_runstring(text.c_str());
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

    LogCapture log;
};
