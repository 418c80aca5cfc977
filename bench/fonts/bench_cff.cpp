// Reads the CFF table of every OpenType font named on the command line and converts every
// glyph to Type 1 (run_cff_bench.py times it against fontTools). Prints the glyph count.
#include "fonts/fonts.h"

#include <fstream>
#include <iterator>
#include <string>

namespace {

int Quiet(const char *, const char *) {
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    SetLogHook(Quiet);
    FILE *sink = fopen("/dev/null", "w");
    long glyphs = 0;
    for (int i = 1; i < argc; i++) {
        std::ifstream file(argv[i], std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        size_t offset, length;
        if (!CFF_OpenTypeTable((const uint8_t *)bytes.data(), bytes.size(), &offset, &length))
            continue;
        CffFont font;
        font.errors = font.trace = sink;
        if (!CFF_Scan(&font, (const uint8_t *)bytes.data() + offset, length)) continue;
        CFF_ConvertFont(&font, 0);
        glyphs += long(font.walk.glyphs.size());
    }
    printf("%ld\n", glyphs);
    return 0;
}
