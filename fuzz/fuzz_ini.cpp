// The configuration readers: the input is TEXMF.INI (after the lines that keep
// the search in the fuzz tree) and the tree's aliases.ini. Variables, braces and
// path lists of the input are expanded through formats and requests.
#include "search_fuzz_tree.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <strings.h>

namespace {
constexpr size_t kExpressionSize = 200;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static SearchFuzzTree tree("fuzz-ini");
    std::string text(reinterpret_cast<const char *>(data), size);
    // Mirrors would copy found files to folders that the input names.
    for (size_t at = 0; (at = text.find_first_of("mM", at)) != std::string::npos; ++at)
        if (strncasecmp(text.c_str() + at, "mirrors", 7) == 0) text[at] = 'x';
    tree.write("TEXMF.INI", tree.configuration() + text);
    tree.write("tree/aliases.ini", text);
    SearchFuzzTree::reload();
    TNSearch("tfm", "listed");
    TNSearch("tex", "plain");
    TNSFind("?<$TEXMF>");
    TNSFind("?\?<$TEXMF/fonts//;{$A,$B}{x,y}>");
    std::string line = text.substr(0, std::min(text.find('\n'), kExpressionSize));
    TNSFind(("?<" + line + ">").c_str());
    TNSFind(("?\?<" + line + ">").c_str());
    return 0;
}
