// mkwordlist: a word-list file for the editor's spelling dictionaries.
//
//   mkwordlist WORDS OUT
//
// Reads WORDS (one word a line, in UTF-8) and writes OUT: the words grouped by their length
// in bytes, shortest first, each group in memcmp order without repeats, every word followed
// by a line feed (WordGap 1). OUT.idx receives the FileIndex as a PostScript array: the group
// of length L lies from FileIndex[L-1] up to FileIndex[L].
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: mkwordlist WORDS OUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        fprintf(stderr, "mkwordlist: can't read %s\n", argv[1]);
        return 1;
    }
    std::vector<std::vector<std::string>> groups(1);
    for (std::string word; std::getline(in, word);) {
        while (!word.empty() && (word.back() == '\r' || word.back() == ' '))
            word.pop_back();
        if (word.empty()) continue;
        if (groups.size() <= word.size()) groups.resize(word.size() + 1);
        groups[word.size()].push_back(word);
    }
    const std::string out_path = argv[2], index_path = out_path + ".idx";
    std::ofstream out(out_path, std::ios::binary), index(index_path, std::ios::binary);
    if (!out || !index) {
        fprintf(stderr, "mkwordlist: can't write %s\n", out ? index_path.c_str() : argv[2]);
        return 1;
    }
    long long offset = 0;
    index << "[0";
    for (size_t length = 1; length < groups.size(); ++length) {
        std::vector<std::string> &group = groups[length];
        // std::string compares as unsigned bytes, which is memcmp order.
        std::sort(group.begin(), group.end());
        group.erase(std::unique(group.begin(), group.end()), group.end());
        for (const std::string &word : group)
            out << word << '\n';
        offset += (long long)(group.size() * (length + 1));
        index << (length % 16 ? " " : "\n") << offset;
    }
    index << "]\n";
    out.flush();
    index.flush();
    if (!out || !index) {
        fprintf(stderr, "mkwordlist: writing %s failed\n", argv[2]);
        return 1;
    }
    return 0;
}
