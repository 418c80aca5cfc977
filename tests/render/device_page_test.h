// The Win32 device's tests draw on a headless 100 x 100 point page at 144 dpi: 200 x 200
// pixels, y up from the bottom left in the page description's points. Messages are collected.
#pragma once

#include "graphics/graphics.h"
#include "platform/gdi/gdi.h"
#include "tests/support/interpreter_test.h"

#include <gtest/gtest.h>

#include <string>

namespace rendertest {

class DevicePageTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        LogCapture start;
        ASSERT_TRUE(StartInterpreter({PSGraph_Module()}, "test_render")) << start.all();
        Driver_Register(&Win32Driver);
    }
    void SetUp() override {
        gdi::refuse_none();
        PageLayoutRecord &layout = *PageViewHook.layout;
        layout.dpi = 144;
        layout.size[0] = layout.size[1] = 100;
        PageViewHook.computeLayout();
        page = gdi::CreateImageDC(layout.width, layout.height, 144);
        device = Driver_SelectDisplay(page.get());
        ASSERT_EQ(device, &Win32Driver);
        ASSERT_EQ(device->BeginPage(0, 1, nullptr), 1);
        GC_Reset(device, 0, 0xFFFFFF);
        ASSERT_FALSE(PS_runstring(".pagesetup"));
        log.clear();
    }
    // Puts back every setting a test may change.
    void TearDown() override {
        device->EndPage();
        GC_ReleaseDevice();
        gdi::refuse_none();
        *PageViewHook.drawingKind = 0;
        PS_setdevparam("Display", "Graph_NT", 0);
        PS_setdevparam("Display", "Graph_Warn", 1);
        PS_setdevparam("Display", "Clip", 1);
    }
    void run(const char *text) { ASSERT_FALSE(PS_runstring(text)) << text << log.all(); }
    // The pixel at a point of the page description.
    gdi::Color at(double x, double y) { return gdi::GetPixel(*page, int(x * 2), int(200 - y * 2)); }
    bool ink(double x, double y) { return at(x, y) != 0xFFFFFF; }
    bool said(const std::string &text) { return log.all().find(text) != std::string::npos; }
    // How often the text occurs in the messages.
    size_t count(const std::string &text) {
        std::string messages = log.all();
        size_t n = 0;
        for (size_t at = messages.find(text); at != std::string::npos;
             at = messages.find(text, at + 1))
            ++n;
        return n;
    }

    LogCapture log;
    gdi::DCPtr page;
    DeviceDriver *device = nullptr;
};

} // namespace rendertest
