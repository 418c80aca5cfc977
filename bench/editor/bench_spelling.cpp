// Lexes and spell-checks every line of a 1 MB LaTeX text (KOMA-Script's English manual
// sources from TeX Live) with the English dictionary of the editor's start-up file, against
// `hunspell -l -d en_US` on the same text, the two runs alternating.
#include "bench/editor/bench_tools.h"
#include "editor/editor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kTextSize = 1000 * 1000;
constexpr int kRounds = 5;
constexpr double kTargetRatio = 0.5;

// The English sources of the KOMA-Script manual, whole lines up to the size.
std::string MakeText() {
    const std::string dist = Output("kpsewhich -var-value TEXMFDIST");
    const std::filesystem::path folder = dist + "/source/latex/koma-script/doc";
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().string().ends_with("-en.tex")) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::string text;
    for (const auto &file : files) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        text += bytes.str();
    }
    if (text.size() < kTextSize) return "";
    return text.substr(0, text.rfind('\n', kTextSize) + 1);
}

double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main() {
    std::vector<PSOperatorModule> modules = {PSOperatorModule{}, PSEdit_Module(),
                                             PSOperatorModule{}};
    if (PS_init("bench_spelling", modules.data(), 0) != 1) {
        fprintf(stderr, "bench_spelling: the interpreter did not start\n");
        return 1;
    }
    SetLogHook([](const char *, const char *) { return 1; });
    if (PS_type(Editor.module.spell_dictionary) != kDictType) {
        fprintf(stderr, "bench_spelling: no English word list\n");
        return 1;
    }
    const std::string text = MakeText();
    if (text.empty()) {
        fprintf(stderr, "bench_spelling: no KOMA-Script sources in TeX Live\n");
        return 1;
    }
    const auto file =
        std::filesystem::temp_directory_path() / ("bench-spelling-" + std::to_string(getpid()));
    std::ofstream(file, std::ios::binary) << text;
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    const std::string hunspell = "hunspell -l -d en_US " + file.string() + " > /dev/null";

    std::vector<double> ours, theirs;
    size_t misspelled = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        misspelled = 0;
        for (const std::string &line : lines) {
            const uint8_t *classes = LexLine(reinterpret_cast<const unsigned char *>(line.data()),
                                             int32_t(line.size()), 0, 0, nullptr);
            for (size_t i = 0; classes && i < line.size(); ++i)
                misspelled +=
                    classes[i] == kLexMisspelled && (i == 0 || classes[i - 1] != kLexMisspelled);
        }
        ours.push_back(Seconds(start));
        start = std::chrono::steady_clock::now();
        if (system(hunspell.c_str()) != 0) {
            fprintf(stderr, "bench_spelling: %s failed\n", hunspell.c_str());
            std::filesystem::remove(file);
            return 1;
        }
        theirs.push_back(Seconds(start));
    }
    std::filesystem::remove(file);
    const double ratio = Median(ours) / Median(theirs);
    printf("spelling: %zu lines of %.1f MB lexed and checked in %.1f ms (%zu misspelled "
           "words), hunspell -l %.1f ms: ratio %.2f (target at most %.1f)\n",
           lines.size(), double(text.size()) / 1e6, Median(ours) * 1e3, misspelled,
           Median(theirs) * 1e3, ratio, kTargetRatio);
    return 0;
}
