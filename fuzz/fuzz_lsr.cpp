// The ls-R and alias readers and the lookups in what they read: the input is
// the tree's ls-R and its aliases file; its first lines are searched for.
#include "search_fuzz_tree.h"

#include <cstddef>
#include <cstdint>

namespace {
constexpr int kNamesSearched = 3;
constexpr size_t kNameSize = 100;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static SearchFuzzTree tree("fuzz-lsr");
    std::string text(reinterpret_cast<const char *>(data), size);
    tree.write("tree/ls-R", text);
    tree.write("tree/aliases", text);
    SearchFuzzTree::reload();
    TNSearch("tfm", "listed");
    size_t start = 0;
    for (int i = 0; i < kNamesSearched && start < text.size(); ++i) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string name = text.substr(start, std::min(end - start, kNameSize));
        TNSearch("tfm", name.c_str());
        TNSFind(("*<tfm>" + name).c_str());
        start = end + 1;
    }
    return 0;
}
