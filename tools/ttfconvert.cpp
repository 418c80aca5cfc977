// ttfconvert [-f FAMILY] [-w WEIGHT] [-i ANGLE] [-s] IN OUT
//
// Converts a Type 1 font (.pfb, .pfa, .t1) to a TrueType (OUT ending in .ttf) or OpenType
// (.otf) font through converttoTTF, with the font's own Encoding. The family defaults to
// FontInfo /FamilyName (else FontName), the weight to 700 when FontInfo /Weight holds "Bold"
// (else 400), the italic angle to FontInfo /ItalicAngle rounded; -s makes a symbol font.
// Exit 0 on success; 1 with the converter's message and no OUT for a font it can't convert;
// 2 for bad arguments.
#include "fonts/fonts.h"
#include "fonts/truetype.h"
#include "fonts/type1.h"
#include "kernel/operands.h"
#include "tools/font_tool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace {

using tools::HexString;
using tools::Problems;

int Usage() {
    fprintf(stderr, "usage: ttfconvert [-f FAMILY] [-w WEIGHT] [-i ANGLE] [-s] IN OUT\n");
    return 2;
}

bool EndsWith(const std::string &text, const char *suffix) {
    size_t n = strlen(suffix);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

} // namespace

int main(int argc, char **argv) {
    std::string family, weight, italic;
    bool symbol = false;
    int option;
    while ((option = getopt(argc, argv, "f:w:i:s")) != -1) {
        switch (option) {
        case 'f':
            family = optarg;
            break;
        case 'w':
            weight = optarg;
            break;
        case 'i':
            italic = optarg;
            break;
        case 's':
            symbol = true;
            break;
        default:
            return Usage();
        }
    }
    if (argc - optind != 2) return Usage();
    std::string in = argv[optind], out = argv[optind + 1];
    if (!EndsWith(out, ".ttf") && !EndsWith(out, ".otf")) {
        fprintf(stderr, "ttfconvert: %s must end in .ttf or .otf\n", out.c_str());
        return 2;
    }
    for (const std::string *number : {&weight, &italic}) {
        char *end = nullptr;
        if (!number->empty() && (strtol(number->c_str(), &end, 10), *end)) return Usage();
    }
    SetLogHook(tools::KeepProblems);
    PSOperatorModule modules[] = {{}, PSTrueType, {}};
    if (!PS_init("ttfconvert", modules, 0)) {
        fprintf(stderr, "ttfconvert: the interpreter did not start\n%s", Problems.c_str());
        return 1;
    }
    auto fail = [&](const char *problem) {
        unlink(out.c_str());
        fprintf(stderr, "ttfconvert: %s: %s\n%s", in.c_str(), problem, Problems.c_str());
        return 1;
    };
    PSNameId error = PS_runstring((Type1_LoaderProlog() + HexString(in) + " loadpfb").c_str());
    if (error) return fail(PS_nametext(error));
    PS_clearstack();
    if (PS_runstring("FontDirectory length") || ps::operand_count() != 1 ||
        ps::operand(0).value.integer < 1)
        return fail("the file defines no font");
    std::string program = tools::ConvertProgram(out, family, weight, italic, symbol);
    if ((error = PS_runstring(program.c_str()))) return fail(PS_nametext(error));
    return 0;
}
