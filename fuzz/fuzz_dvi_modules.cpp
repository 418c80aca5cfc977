// The script hosts' DVI modules on arbitrary files: dviopen, then every page (up to a bound)
// written with dviwritepage and copied with dvicopypage into a null output, its specials through
// a redefined dviwritespecial, and the postamble with the page-index special; a file dviopen
// accepts with the index is opened again from it.
#include "fuzz_interpreter.h"

#include "dvi/document/dvi.h"

#include <cstdint>
#include <fstream>
#include <string>

namespace {

constexpr int kRuns = 8;
std::filesystem::path Folder;
PSOperatorModule Modules[] = {{}, PSDviRead, PSDviWrite, {}};

// FILE is the input, COPY the copy with the index.
constexpr char kProgram[] = R"(
/dviwritespecial { dup length 2 mod 0 eq { systemdict /dviwritespecial get exec } { pop } ifelse } def
/copypages {
  /out exch def /d exch def
  d /Comment get d /Mag get 473628672 25400000 out dviwriteinit
  0 1 d /Pages get length 1 sub 15 2 copy gt { exch } if pop {
    dup d /Pages get exch get dviwritepage
    dup d dvicopypage dviwritepush 10 10 0 (cmr10) dviwritefont dviwritepop
    pop
  } for
  1 2 true dviwritepost
} def
FILE dviopen {
  dup dup { pop } /NullEncode filter copypages
  COPY (w) file dup 3 1 roll copypages closefile
  COPY dviopen { pop } if
} if
)";

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    return fuzz::Start(argv, "fuzz-dvi-modules", &Folder) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz::Interpreter(kRuns, Modules)) return 0;
    std::string path = (Folder / "input.dvi").string(), copy = (Folder / "copy.dvi").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(data), long(size));
    std::string program = "/FILE (" + path + ") def /COPY (" + copy + ") def " + kProgram;
    (void)PS_runstring(program.c_str());
    PS_clearstack();
    fuzz::EndRun();
    return 0;
}
