// Operator names as systemdict and filterdict see them: unique within each module and across
// the modules that hosts register together, so no operator silently replaces another.
#include "dvi/document/dvi.h"
#include "fonts/pk_decode.h"
#include "fonts/truetype.h"
#include "graphics/graphics.h"
#include "kernel/kernel.h"
#include "programs/morvane/host_console.h"
#include "programs/palisk/host_window.h"
#include "programs/palisk/pswin.h"
#include "programs/velora/velora.h"
#include "shell/application.h"
#include "shell/program.h"
#include "shell/shell.h"
#include "writer/writer.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct Module {
    std::string name;
    const PSOperatorEntry *rows;
};

// The kernel's rows without an operator.
constexpr char kUnusedRow[] = "Unknown";

// Each name, as its dictionary sees it ("/" marks filterdict), with the modules defining it.
std::map<std::string, std::vector<std::string>> Definitions(const std::vector<Module> &modules) {
    std::map<std::string, std::vector<std::string>> seen;
    for (const Module &module : modules) {
        for (const PSOperatorEntry *row = module.rows; row->name; ++row) {
            std::string name = row->name;
            if (name == kUnusedRow) continue;
            seen[name].push_back(module.name);
        }
    }
    return seen;
}

std::string Repeated(const std::map<std::string, std::vector<std::string>> &seen,
                     const std::set<std::string> &allowed = {}) {
    std::string repeated;
    for (const auto &[name, modules] : seen) {
        if (modules.size() < 2 || allowed.count(name)) continue;
        repeated += name + " in";
        for (const std::string &module : modules)
            repeated += " " + module;
        repeated += "; ";
    }
    return repeated;
}

TEST(OperatorNames, AreUniqueWithinAndAcrossModules) {
    // The check itself: a name twice in one dictionary is found, the same name in systemdict
    // and in filterdict is not.
    const PSOperatorEntry first[] = {{0, "same"}, {1, "/apart"}, {2, "same"}, {0, nullptr}};
    const PSOperatorEntry second[] = {{0, "apart"}, {1, "same"}, {0, nullptr}};
    EXPECT_EQ(Repeated(Definitions({{"first", first}, {"second", second}})),
              "same in first first second; ");

    // Velora's modules: the GUI module's deletefile and renamefile (with the retry question)
    // and selectvisiblesourcewindow replace the kernel's and PSTeX's, the shell module's
    // shellexecute (with the main frame as owner) the kernel's.
    const Module kernel = {"kernel", PSKernelOperators};
    std::vector<Module> velora = {kernel};
    const PSOperatorModule *modules = VeloraModules();
    for (int m = 1; modules[m].names; ++m)
        velora.push_back({"Velora's module " + std::to_string(m), modules[m].names});
    EXPECT_EQ(velora.size(), 12u);
    EXPECT_EQ(Repeated(Definitions(velora),
                       {"deletefile", "renamefile", "selectvisiblesourcewindow", "shellexecute"}),
              "");
    // The export's modules.
    EXPECT_EQ(Repeated(Definitions({kernel,
                                    {"PSGraph", PSGraph_Module().names},
                                    {"TeXPKDecode", TeXPKDecodeModule.names},
                                    {"PSTrueType", PSTrueType.names},
                                    {"DVI", DVI_Module().names},
                                    {"PDFWrite", Writer_Module().names}})),
              "");
    // Morvane's console operators replace the kernel's file and code-page operators; its
    // RemoveFontResource removes an added font as the TrueType module's does.
    EXPECT_EQ(Repeated(Definitions({kernel,
                                    {"PSHostConsole", PSHostConsole.names},
                                    {"PSDviRead", PSDviRead.names},
                                    {"PSDviWrite", PSDviWrite.names},
                                    {"PSTrueType", PSTrueType.names}}),
                       {"deletefile", "renamefile", "consolecodepage", "RemoveFontResource"}),
              "");
    // Palisk's: the same host operators, PSWin's file operators with their retry boxes and its
    // shellexecute with the launch counter.
    EXPECT_EQ(Repeated(Definitions({kernel,
                                    {"PSHostWin", PSHostWin.names},
                                    {"PSDviRead", PSDviRead.names},
                                    {"PSDviWrite", PSDviWrite.names},
                                    {"PSWin", PSWin.names},
                                    {"PSTrueType", PSTrueType.names}}),
                       {"deletefile", "renamefile", "consolecodepage", "RemoveFontResource",
                        "TNSFind", "shellexecute"}),
              "");
}

// Each program's GUI module is taken from the one row list: Dorvin's lacks the alarm button's
// two rows and closes up the codes after them; Velora's and Carvex's have all 66.
TEST(OperatorNames, GuiTablesComeFromOneRowList) {
    struct Expected {
        uint32_t program;
        int count;
        int codeOfSystemType;
        bool alarm;
    };
    for (Expected e : {Expected{kGuiVelora, 66, 60, true}, Expected{kGuiCarvex, 66, 60, true},
                       Expected{kGuiDorvin, 64, 58, false}}) {
        std::map<std::string, uint32_t> codes;
        int count = 0;
        for (const PSOperatorEntry *row = GuiOperatorTable(e.program); row->name; ++row, ++count) {
            EXPECT_EQ(row->code, uint32_t(count)) << row->name;
            codes[row->name] = row->code;
        }
        EXPECT_EQ(count, e.count) << e.program;
        EXPECT_EQ(codes["setmenuitem"], 0u);
        EXPECT_EQ(codes["updatecontroltooltip"], 57u);
        EXPECT_EQ(codes["systemtype"], uint32_t(e.codeOfSystemType)) << e.program;
        EXPECT_EQ(codes["wxExecute"], uint32_t(e.count - 1)) << e.program;
        EXPECT_EQ(codes.count("showalarmbutton") + codes.count("hidealarmbutton"),
                  e.alarm ? 2u : 0u)
            << e.program;
    }
    EXPECT_EQ(GuiOperatorTable(kGuiVelora), VeloraModules()[5].names);
}

} // namespace
