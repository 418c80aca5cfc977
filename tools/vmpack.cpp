// vmpack: makes the start-up image of a PostScript start-up file, which the interpreter runs
// in its place. The start-up name gives the key; a leading "/" makes a pre-tokenised image.
#include "kernel/kernel.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char *kUsage =
    "usage: vmpack STARTUP-NAME INPUT OUTPUT\n"
    "  STARTUP-NAME  the start-up name the program asks for, e.g. /PSKernel or Morvane.PL;\n"
    "                a leading / makes a pre-tokenised image, otherwise the text is kept\n";

int Failed(const std::string &text) {
    fprintf(stderr, "vmpack: %s\n", text.c_str());
    return kExitFailed;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4 || !argv[1][0] || (argv[1][0] == '/' && !argv[1][1])) {
        fputs(kUsage, stderr);
        return kExitUsage;
    }
    std::ifstream input(argv[2], std::ios::binary);
    if (!input) return Failed(std::string("can't read ") + argv[2]);
    std::ostringstream text;
    text << input.rdbuf();
    if (!kernel::start_for_packing()) return Failed("out of memory");
    std::string image, problem;
    if (kernel::pack_vm_image(text.str(), argv[1], &image, &problem)) {
        return Failed(std::string(argv[2]) + ": " + problem);
    }
    std::ofstream output(argv[3], std::ios::binary | std::ios::trunc);
    output.write(image.data(), std::streamsize(image.size()));
    output.close();
    if (!output) return Failed(std::string("can't write ") + argv[3]);
    return 0;
}
