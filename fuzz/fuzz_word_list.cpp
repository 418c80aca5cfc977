// Word-list lookups on random files and indexes: each input gives a word-list file, a
// FileIndex, a WordGap, a WordIndex and the words looked up in them by DicLookupWord. Every
// lookup must stay inside the file, the index and the cache, and looking a word up again must
// give the same answer (the cache only remembers what the file holds).
#include "editor/editor.h"
#include "fuzz_interpreter.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Input {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    int next() { return at < size ? data[at++] : 0; }
    int32_t next16() { return int16_t(next() | next() << 8); }
};

std::string ListFile;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

void Put(PSDict *dict, const char *key, const PSObject &value) {
    Check(PS_def(dict, PS_namekey(PS_nameid(key, kPSNameKeep)), &value) == 1);
}

// The PSEdit module without its start-up file, which loads the English word list.
std::vector<PSOperatorModule> Modules() {
    PSOperatorModule edit = PSEdit_Module();
    edit.startup = nullptr;
    return {PSOperatorModule{}, edit, PSOperatorModule{}};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    std::filesystem::path folder;
    if (!fuzz::Start(argv, "fuzz-word-list", &folder)) return 1;
    ListFile = (folder / "words.dic").string();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::vector<PSOperatorModule> modules = Modules();
    if (!fuzz::Interpreter(1000, modules.data())) return 0;
    Input in{data, size};
    const int gap = in.next() % 5 - 1; // -1: no WordGap; 3: a WordGap of the wrong type
    const int index_count = in.next() % 40;
    std::vector<int32_t> index;
    for (int i = 0; i < index_count; ++i)
        index.push_back(in.next16());
    const int cache_mode = in.next() % 4; // none, sized per length, random sizes, wrong types
    std::vector<int32_t> cache_sizes;
    for (int i = 0; i < index_count; ++i)
        cache_sizes.push_back(in.next() * (cache_mode == 1 ? i : 1));
    const size_t rest = size - std::min(size, in.at);
    const size_t file_bytes = rest / 2;
    FILE *file = fopen(ListFile.c_str(), "wb");
    if (!file) return 0;
    fwrite(data + in.at, 1, file_bytes, file);
    fclose(file);
    in.at += file_bytes;

    PSDict *dict = PS_newdict(8);
    Check(dict != nullptr);
    int32_t slot = -1;
    if (PS_file(ListFile.c_str(), "r", &slot)) return 0;
    Put(dict, "DictFile", PS_makefile(slot));
    PSObject array = PS_newarray(index_count);
    for (int i = 0; i < index_count; ++i)
        array.value.array[i] = PS_makeint(index[size_t(i)]);
    Put(dict, "FileIndex", array);
    if (gap >= 0) Put(dict, "WordGap", gap == 3 ? PS_makebool(true) : PS_makeint(gap));
    if (cache_mode > 0) {
        PSObject cache = PS_newarray(index_count);
        for (int i = 0; i < index_count; ++i)
            cache.value.array[i] =
                cache_mode == 3 && i % 2 ? PS_makeint(i) : PS_newstring(cache_sizes[size_t(i)]);
        Put(dict, "WordIndex", cache);
    }
    Check(!PS_begin(dict));
    // The words: the rest, one a line.
    std::string words(reinterpret_cast<const char *>(data + in.at), size - in.at);
    for (size_t begin = 0; begin <= words.size();) {
        size_t end = std::min(words.find('\n', begin), words.size());
        const auto *word = reinterpret_cast<const unsigned char *>(words.data() + begin);
        const int32_t length = int32_t(end - begin);
        int first = DicLookupWord(word, length);
        Check(first == DicLookupWord(word, length));
        begin = end + 1;
    }
    (void)PS_end();
    (void)PS_closefile(slot); // our open slot: can't fail
    fuzz::EndRun();
    return 0;
}
