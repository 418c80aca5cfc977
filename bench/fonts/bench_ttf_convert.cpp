// Converts every Type 1 font named on the command line to a TrueType and an OpenType font in
// OUT_FOLDER, as ttfconvert does, in one interpreter (run_ttf_bench.py times it against
// fontTools). Each font's VM goes with a restore. Prints the number of fonts written.
#include "fonts/fonts.h"
#include "fonts/truetype.h"
#include "fonts/type1.h"
#include "tools/font_tool.h"

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: bench_ttf_convert OUT_FOLDER FONT...\n");
        return 2;
    }
    SetLogHook(tools::KeepProblems);
    PSOperatorModule modules[] = {{}, PSTrueType, {}};
    if (!PS_init("BenchTtf", modules, 0)) return 1;
    std::filesystem::path folder = argv[1];
    int written = 0;
    for (int i = 2; i < argc; i++) {
        std::string in = argv[i];
        for (const char *extension : {".ttf", ".otf"}) {
            std::string out = (folder / std::filesystem::path(in).stem()).string() + extension;
            int level = PS_save();
            std::string program = Type1_LoaderProlog() + tools::HexString(in) + " loadpfb\n" +
                                  tools::ConvertProgram(out, "", "", "", false);
            if (PSNameId error = PS_runstring(program.c_str())) {
                fprintf(stderr, "%s: %s\n%s", out.c_str(), PS_nametext(error),
                        tools::Problems.c_str());
                return 1;
            }
            PS_clearstack();
            if (level < 0 || PS_restore(level, 1)) {
                fprintf(stderr, "the restore after %s failed\n", out.c_str());
                return 1;
            }
            written++;
        }
    }
    printf("%d\n", written);
    return 0;
}
