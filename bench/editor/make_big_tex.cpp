// make_big_tex OUT: writes the editor benches' 10 MB TeX file, for the benches that time a
// program opening it.
#include "bench/editor/bench_tools.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_big_tex OUT\n");
        return 2;
    }
    std::string text = BigTeXSource();
    if (text.empty()) {
        fprintf(stderr, "make_big_tex: no TeX Live sources (kpsewhich latex.ltx)\n");
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << text;
    return out.good() ? 0 : 1;
}
