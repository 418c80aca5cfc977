// The writer's test fixture: an interpreter with the graphics and writer modules, the device
// registered on a US Letter page, and documents written to a temporary file.
#pragma once

#include "dvi/document/dvi.h"
#include "fonts/truetype.h"
#include "graphics/graphics.h"
#include "tests/support/interpreter_test.h"
#include "writer/writer.h"
#include "writer/writer_internal.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// What a command prints on its standard output.
inline std::string Output(const std::string &command) {
    std::string text;
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        text.append(buffer, n);
    return text;
}

// How many times part occurs in text.
inline size_t Count(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class Writer : public InterpreterTest {
  protected:
    void SetUp() override {
        Start({PSGraph_Module(), PSTrueType, Writer_Module()}, "WriterTest");
        if (HasFatalFailure()) return;
        Writer_Register();
        PageViewHook.layout->size[0] = 612;
        PageViewHook.layout->size[1] = 792;
        PageViewHook.computeLayout();
        path_ = "/tmp/test-writer-" + std::to_string(getpid()) + ".pdf";
    }
    void TearDown() override {
        unlink(path_.c_str());
        InterpreterTest::TearDown();
    }

    // What a writer call puts into a memory buffer.
    template <class Write> std::string Written(Write write) {
        int32_t buffer;
        EXPECT_FALSE(PDFWrite_OpenBuffer(&buffer));
        write(buffer);
        return PDFWrite_CloseBuffer(buffer, false);
    }

    // A PDF of one page with destination "d" on it, the outline made by the PostScript text.
    std::string Document(const std::string &outline) {
        EXPECT_EQ(PDFWriteDriver.SetParam("AllFlags", 0x4109), 0);
        EXPECT_EQ(PDFWriteDriver.StartDoc(path_.c_str(), 1), 1);
        EXPECT_EQ(PDFWriteDriver.BeginPage(0, 1, nullptr), 1);
        PDFWrite_AddDestination("d", 0, -1000);
        EXPECT_EQ(PDFWriteDriver.EndPage(), 1);
        EXPECT_FALSE(PS_runstring(("resetoutline " + outline).c_str())) << log.all();
        EXPECT_EQ(PDFWriteDriver.EndDoc(), 1);
        return Contents();
    }
    std::string Contents() const {
        std::ifstream file(path_, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // A document of the pages the PostScript texts draw on the device (AllFlags 0x100:
    // uncompressed, so the tests read what was written), written to path_ (.pdf or .ps).
    std::string Drawn(const std::vector<std::string> &pages, int flags = 0x100) {
        EXPECT_EQ(PDFWriteDriver.SetParam("AllFlags", flags), (flags >> 15) & 1); // 1: CMYK
        EXPECT_EQ(PDFWriteDriver.StartDoc(path_.c_str(), int(pages.size())), 1);
        for (size_t n = 0; n < pages.size(); ++n) {
            EXPECT_EQ(PDFWriteDriver.BeginPage(int(n), 1, nullptr), 1);
            GC_Reset(&PDFWriteDriver, 0, 0xFFFFFF);
            EXPECT_FALSE(PS_runstring((".pagesetup " + pages[n]).c_str())) << log.all();
            EXPECT_EQ(PDFWriteDriver.EndPage(), 1);
            GC_ReleaseDevice();
        }
        GC.Dev = &PDFWriteDriver;
        EXPECT_EQ(PDFWriteDriver.EndDoc(), 1);
        GC.Dev = nullptr;
        return Contents();
    }
    // The outline as titles, children in brackets.
    std::string Outline() {
        return Output("qpdf --json --json-key=outlines " + path_ +
                      " | python3 -c 'import json, sys\n"
                      "def t(items): return \" \".join(i[\"title\"] + (\"[\" + t(i[\"kids\"]) "
                      "+ \"]\" if i[\"kids\"] else \"\") for i in items)\n"
                      "print(t(json.load(sys.stdin)[\"outlines\"]), end=\"\")'");
    }
    std::string path_;
};
