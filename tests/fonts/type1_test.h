// A started interpreter with a test-only operator that dumps a font to a file, and a
// PostScript loader for .pfb fonts (the graphics start-up file is not used here).
//   font codes mode path dumpfont -> length1
// codes: a string of the character codes to keep (each through the font's Encoding), or null
// for the whole font; mode 1 PDF (eexec), 3 PostScript, plus kDumpRebuilt to rebuild the
// glyphs first; kDumpCFF writes the kept glyphs recompiled as a CFF font instead (result 1
// or 0). .notdef is always kept.
#pragma once

#include "font_test.h"
#include "kernel/operands.h"
#include "tests/support/interpreter_test.h"
#include "writer/writer.h"

#include <unistd.h>

namespace fonttest {

// What the last dumpfont kept, for the tests to look at.
inline Type1FontContext &LastDump() {
    static Type1FontContext context;
    return context;
}

inline constexpr int kDumpRebuilt = 16, kDumpCFF = 32;

inline PSNameId DumpFontOperator(ps::OperatorCall &) {
    if (PSNameId error = ps::check({kDictType, ps::kAny, kIntegerType, kStringType})) return error;
    const PSObject font = ps::operand(3), codes = ps::operand(2), path = ps::operand(0);
    int mode = ps::operand(1).value.integer;
    if (PS_type(codes) != kStringType && PS_type(codes) != kNullType) return PSErr.typecheck;
    Type1FontContext &c = LastDump();
    if (!Type1_OpenFont(&c, &font)) return PSErr.invalidfont;
    c.outputMode = mode & 15;
    c.rebuild = mode & (kDumpRebuilt | kDumpCFF);
    c.compressFonts = mode & kDumpCFF;
    Type1_ResetRebuild(&c);
    if (PS_type(codes) == kNullType) {
        Type1_MarkAll(&c);
    } else {
        for (uint16_t i = 0; i < codes.length; i++)
            Type1_MarkCode(&c, codes.value.string[i]);
        Type1_MarkGlyph(&c, c.notdefId);
        if (!c.rebuild) Type1_TrimSubrs(&c);
    }
    if (c.rebuild && !Type1_UseRebuilt(&c)) return PSErr.VMerror;
    std::string name((const char *)path.value.string, path.length);
    int32_t slot;
    if (PSNameId error = PS_file(name.c_str(), "w", &slot)) return error;
    int32_t length1 = mode & kDumpCFF ? CFF_Write(&c, slot) : Dump_Font(&c, slot);
    EXPECT_FALSE(PS_closefile(slot));
    ps::replace(4, PS_makeint(length1));
    return 0;
}

inline PSNameId DumpFontDispatch(int, const PSExecNode *node, const PSObject *op) {
    return ps::dispatch(node, op, DumpFontOperator);
}

inline const PSOperatorEntry kDumpFontOperators[] = {{0, "dumpfont"}, {0, nullptr}};

class Type1Test : public InterpreterTest {
  protected:
    void SetUp() override {
        Writer_Register();
        Start({{kDumpFontOperators, nullptr, DumpFontDispatch, nullptr, nullptr, nullptr}},
              "FontTest");
        if (HasFatalFailure()) return;
        ASSERT_FALSE(PS_runstring(Type1_LoaderProlog().c_str())) << log.all();
        folder_ = std::string("/tmp/test-fonts-") + std::to_string(getpid());
        std::string make = "mkdir -p " + folder_;
        ASSERT_EQ(std::system(make.c_str()), 0);
        log.clear();
    }
    void TearDown() override {
        std::string remove = "rm -rf " + folder_;
        if (!std::getenv("KEEP_FONT_TESTS")) std::system(remove.c_str());
    }
    std::string Temp(const std::string &name) const { return folder_ + "/" + name; }

    // Runs PostScript; "" when it ran, else the error report.
    std::string Run(const std::string &text) {
        PS_clearstack();
        PSNameId error = PS_runstring(text.c_str());
        return error ? std::string(PS_nametext(error)) + "\n" + log.all() : "";
    }
    // Loads a .pfb into FontDirectory under its FontName: the PostScript name or "".
    std::string Load(const std::string &path) {
        if (!Run("(" + path + ") loadpfb").empty()) return "";
        return "ok";
    }
    // Dumps a loaded font: the text written, its Length1 in *length1.
    std::string Dump(const std::string &font, const std::string &codes, int mode,
                     const std::string &file, int32_t *length1 = nullptr) {
        std::string error = Run("FontDirectory /" + font + " get " + codes + " " +
                                std::to_string(mode) + " (" + file + ") dumpfont");
        EXPECT_EQ(error, "");
        if (length1 && PSOcount > 0) *length1 = ps::operand(0).value.integer;
        return ReadFile(file);
    }

    std::string folder_;
};

} // namespace fonttest
