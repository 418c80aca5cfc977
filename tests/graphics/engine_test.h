// A fixture with a started interpreter carrying PSGraph and a page of the Trace device, a
// host operator .outputpage that counts pages, and helpers that run PostScript.
#pragma once

#include "graphics/graphics_internal.h"
#include "tests/graphics/trace_device.h"
#include "tests/support/interpreter_test.h"

#include <string>

inline int OutputPages = 0;

inline PSNameId TestHostDispatch(int, const PSExecNode *, const PSObject *) {
    ++OutputPages;
    return 0;
}
inline const PSOperatorEntry kTestHostOperators[] = {{0, ".outputpage"}, {0, nullptr}};

class EngineTest : public InterpreterTest {
  protected:
    void SetUp() override {
        Start({PSGraph_Module(),
               {kTestHostOperators, nullptr, TestHostDispatch, nullptr, nullptr, nullptr}});
        if (HasFatalFailure()) return;
        ASSERT_EQ(Driver_Register(&TraceDriver), 1);
        device_ = Driver_Select("Trace");
        ASSERT_EQ(device_, &TraceDriver);
        GC_Reset(device_, 0, 0xFFFFFF);
        OutputPages = 0;
        TraceLines().clear();
        log.clear();
    }
    void TearDown() override {
        GC_ReleaseDevice();
        Driver_Unregister(&TraceDriver);
    }

    // Runs the text in user space of points with the origin at the device origin and y up
    // (so device coordinates are 1000/72 times the user ones, y negated), and answers the
    // trace lines it made.
    std::string Trace(const std::string &text) {
        TraceLines().clear();
        PS_clearstack();
        EXPECT_FALSE(PS_runstring(text.c_str()));
        return TraceLines();
    }
    // The error name a text raises, by stopped: "/none" when it runs to its end.
    std::string Error(const std::string &text) {
        PS_clearstack();
        EXPECT_FALSE(PS_runstring(
            ("{ " + text + " } stopped { $error /errorname get } { /none } ifelse").c_str()));
        return ps::operand_count() ? PS_objtext(&ps::operand(0)) : "(empty)";
    }
    std::string Stack(const std::string &text) {
        PS_clearstack();
        EXPECT_FALSE(PS_runstring(text.c_str()));
        std::string out;
        for (int32_t i = ps::operand_count() - 1; i >= 0; --i) {
            if (!out.empty()) out += ' ';
            out += PS_objtext(&ps::operand(i));
        }
        return out;
    }

    DeviceDriver *device_ = nullptr;
};
