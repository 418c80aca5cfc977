// The fixture of the PSEdit tests: an interpreter started with the editor's module and its
// start-up file, a clean editor, and the shared message ring read back.
#pragma once

#include "editor/editor.h"
#include "tansyl/tansyl.h"
#include "tests/support/interpreter_test.h"

#include <cstring>
#include <string>

namespace editor_test {

class PSEditTest : public InterpreterTest {
  protected:
    void SetUp() override {
        edit_reset_state();
        Start({PSEdit_Module()}, "PSEditTest");
    }
    void TearDown() override {
        PS_setrestricted(false);
        edit_reset_state();
        InterpreterTest::TearDown();
    }
    // How many messages of the shared ring hold the text.
    static int Messages(const char *text) {
        const char *texts[1024] = {};
        int n = TNSGetMessages(texts, 1024), found = 0;
        for (int i = 0; i < n; ++i)
            found += texts[i] && std::strstr(texts[i], text) != nullptr;
        return found;
    }
};

} // namespace editor_test
