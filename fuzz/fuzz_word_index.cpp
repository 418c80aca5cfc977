// The documentation organiser's word index on random files: the header, the word list's
// table read, searches of the words the list holds and of words from the input, and their
// reference blocks. Nothing may be read or written outside the file's data and the buffers.
#include "programs/halvik/model.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {
constexpr size_t kMaxSearches = 64;
std::string IndexFile;

int Quiet(const char *, const char *) {
    return 1;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    IndexFile = (std::filesystem::temp_directory_path() /
                 ("fuzz-word-index-" + std::to_string(getpid()) + ".Index"))
                    .string();
    SetLogHook(Quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *file = fopen(IndexFile.c_str(), "wb");
    if (!file) return 0;
    fwrite(data, 1, size, file);
    fclose(file);
    if (!WordIndex_Open(IndexFile.c_str())) return 0;
    std::vector<std::string> locations;
    WordList list;
    if (WordIndex_ReadWords(&list)) {
        for (size_t n = 0; n < list.words.size() && n < kMaxSearches; ++n) {
            const std::string word = list.words[n];
            if (uint32_t offset = WordIndex_Find(word))
                WordIndex_References(offset, word, &locations);
            WordList_FindPrefix(list, word.substr(0, 3), n % 2);
        }
    }
    // Words cut from the input's tail, and every document name.
    for (size_t length = 1; length <= 16 && length <= size; ++length) {
        const std::string word(reinterpret_cast<const char *>(data) + size - length, length);
        if (uint32_t offset = WordIndex_Find(word)) WordIndex_References(offset, word, &locations);
        WordIndex_References(uint32_t(size - length), word, &locations);
    }
    for (int d = 0; d <= WordIndex_DocumentCount() + 1; ++d) {
        std::string name;
        WordIndex_DocumentName(d, &name);
    }
    for (const std::string &location : locations)
        if (location.size() > kMaxLocationText) __builtin_trap();
    WordIndex_Close();
    return 0;
}
