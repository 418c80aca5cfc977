// Looks up TeX Live file names through Tansyl (warm cache) and through one
// kpsewhich process given all of them; prints both times, the ratio per name,
// and whether the answers are identical. The names come from the type folders
// of the ls-R databases that kpsewhich reads, each occurring once in them
// (without regard to case), taken in name order by turns from each type.
#include "platform/process.h"
#include "tansyl/tansyl.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kNames = 1000;
constexpr int kWarmPasses = 20;
constexpr double kTargetRatio = 40;

// A type of the suite's TEXMF.INI, its folder in a TeX tree and the suffixes kpsewhich
// searches there.
struct Type {
    const char *type;
    const char *folder;
    std::vector<std::string> suffixes;
};

const std::vector<Type> kTypes = {
    {"tfm", "fonts/tfm/", {".tfm"}},
    {"type1", "fonts/type1/", {".pfb"}},
    {"enc", "fonts/enc/", {".enc"}},
    {"map", "fonts/map/", {".map"}},
    {"vf", "fonts/vf/", {".vf"}},
    {"opentype", "fonts/opentype/", {".otf"}},
    {"tex", "tex/", {".tex", ".sty", ".cls", ".clo", ".fd", ".def", ".cfg", ".ltx"}},
};

struct Name {
    std::string name;
    const Type *type;
};

std::string lower(std::string text) {
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool ends_with(const std::string &text, const std::string &end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string run(const std::vector<std::string> &argv) {
    platform::ProcessOutput output;
    if (platform::run_process(argv, nullptr, &output) != 0 || output.exit_code < 0) {
        std::fprintf(stderr, "bench_search: can't run %s\n", argv[0].c_str());
        std::exit(1);
    }
    return output.out;
}

// The folders of TEXMFDBS, a brace list of folders with "!!" in front.
std::vector<std::string> database_folders() {
    std::string value = run({"kpsewhich", "-var-value", "TEXMFDBS"});
    std::vector<std::string> folders;
    std::string folder;
    for (char c : value + ",") {
        if (c == '{' || c == '}' || c == '\n') continue;
        if (c != ',' && c != ':') {
            folder += c;
            continue;
        }
        if (folder.compare(0, 2, "!!") == 0) folder.erase(0, 2);
        if (!folder.empty()) folders.push_back(folder);
        folder.clear();
    }
    return folders;
}

// Every file of every database: its name and its folder relative to the database.
void read_databases(std::map<std::string, int> &count, std::vector<Name> &candidates) {
    for (const std::string &root : database_folders()) {
        std::ifstream lsr(root + "/ls-R");
        std::string line, folder;
        bool hidden = true;
        while (std::getline(lsr, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == '%') continue;
            if (line.back() == ':') {
                folder = line.substr(0, line.size() - 1);
                if (folder.compare(0, 2, "./") == 0) folder.erase(0, 2);
                if (folder == ".") folder.clear();
                hidden = folder.find("/.") != std::string::npos || folder[0] == '/';
                folder += "/";
                continue;
            }
            if (hidden) continue;
            count[lower(line)]++;
            for (const Type &type : kTypes) {
                if (folder.compare(0, std::strlen(type.folder), type.folder) != 0) continue;
                for (const std::string &suffix : type.suffixes)
                    if (ends_with(line, suffix) &&
                        std::filesystem::is_regular_file(root + "/" + folder + line))
                        candidates.push_back({line, &type});
            }
        }
    }
}

std::vector<Name> choose_names() {
    std::map<std::string, int> count;
    std::vector<Name> candidates;
    read_databases(count, candidates);
    std::map<const Type *, std::vector<Name>> by_type;
    for (const Name &name : candidates)
        if (count[lower(name.name)] == 1) by_type[name.type].push_back(name);
    for (auto &[type, names] : by_type)
        std::sort(names.begin(), names.end(),
                  [](const Name &a, const Name &b) { return a.name < b.name; });
    // Round robin over the types, so that each type has its share.
    std::vector<Name> chosen;
    for (size_t index = 0; chosen.size() < kNames; ++index) {
        size_t before = chosen.size();
        for (auto &[type, names] : by_type)
            if (index < names.size() && chosen.size() < kNames) chosen.push_back(names[index]);
        if (chosen.size() == before) break;
    }
    return chosen;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main() {
    std::vector<Name> names = choose_names();
    if (names.size() < kNames) {
        std::fprintf(stderr, "bench_search: only %zu names occur once in TeX Live\n", names.size());
        return 1;
    }
    // kpsewhich looks in the current folder first: make that an empty one.
    std::string empty =
        std::filesystem::temp_directory_path() / ("bench-search-" + std::to_string(getpid()));
    std::filesystem::create_directories(empty);
    std::filesystem::current_path(empty);

    std::vector<std::string> requests, tansyl(names.size());
    for (const Name &name : names)
        requests.push_back("<" + std::string(name.type->type) + ">" + name.name);
    auto cold_start = std::chrono::steady_clock::now();
    for (const std::string &request : requests)
        TNSFind(request.c_str());
    double cold = seconds_since(cold_start);
    double warm = 1e9;
    for (int pass = 0; pass < kWarmPasses; ++pass) {
        auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < requests.size(); ++i)
            tansyl[i] = TNSFind(requests[i].c_str());
        warm = std::min(warm, seconds_since(start));
    }

    std::vector<std::string> argv{"kpsewhich"};
    for (const Name &name : names)
        argv.push_back(name.name);
    auto kpse_start = std::chrono::steady_clock::now();
    std::string output = run(argv);
    double kpse = seconds_since(kpse_start);
    std::map<std::string, std::string> kpse_paths;
    size_t start = 0;
    for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string path = output.substr(start, end - start);
        kpse_paths[path.substr(path.rfind('/') + 1)] = path;
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(empty);

    size_t same = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string expected = kpse_paths.count(names[i].name) ? kpse_paths[names[i].name]
                                                               : "(not found by kpsewhich)";
        if (tansyl[i] == expected)
            same++;
        else if (names.size() - same <= 10)
            std::printf("differs: %s: Tansyl %s, kpsewhich %s\n", requests[i].c_str(),
                        tansyl[i].c_str(), expected.c_str());
    }
    double per_tansyl = warm / names.size() * 1e6, per_kpse = kpse / names.size() * 1e6;
    double ratio = per_kpse / per_tansyl;
    std::printf("names:                 %zu TeX Live files, each once in the databases\n",
                names.size());
    std::printf("Tansyl, first lookup:  %.3f ms (%.2f us per name)\n", cold * 1e3,
                cold / names.size() * 1e6);
    std::printf("Tansyl, warm:          %.3f ms (%.3f us per name, best of %d passes)\n",
                warm * 1e3, per_tansyl, kWarmPasses);
    std::printf("kpsewhich, one run:    %.3f ms (%.2f us per name)\n", kpse * 1e3, per_kpse);
    std::printf("ratio per name:        %.1fx (target %.0fx: %s)\n", ratio, kTargetRatio,
                ratio >= kTargetRatio ? "met" : "missed");
    std::printf("identical answers:     %zu of %zu\n", same, names.size());
    return same == names.size() ? 0 : 1;
}
