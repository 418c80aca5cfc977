// Loads every TFM file of the TeX Live trees the way the font pool does (search and read),
// and decodes every glyph of 20 PK fonts at 600 dpi through the PK filter; each time is
// printed as a ratio to merely reading the same files' bytes in the same run.
#include "fonts/fonts.h"
#include "tansyl/tansyl.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 5; // the best of each is kept
constexpr int kPKPre = 247;
constexpr int kPKPost = 245;
constexpr int kPKPreambleNumbers = 16; // design size, checksum, hppp, vppp

const char *const kTrees[] = {"/usr/share/texlive/texmf-dist", "/usr/share/texmf",
                              "/var/lib/texmf"};
const char *const kPKFonts[] = {"cmr5",  "cmr6",   "cmr7",   "cmr8",   "cmr9",   "cmr10",  "cmr12",
                                "cmr17", "cmbx10", "cmbx12", "cmti10", "cmsl10", "cmtt10", "cmss10",
                                "cmmi7", "cmmi10", "cmmi12", "cmsy7",  "cmsy10", "cmex10"};

int Quiet(const char *, const char *) {
    return 1;
}

double Seconds(const std::chrono::steady_clock::time_point &start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best time of kRuns runs of a job.
template <class Job> double Best(Job &&job) {
    double best = 1e30;
    for (int run = 0; run < kRuns; ++run) {
        auto start = std::chrono::steady_clock::now();
        job();
        best = std::min(best, Seconds(start));
    }
    return best;
}

size_t ReadAll(const std::vector<std::string> &paths) {
    size_t bytes = 0;
    std::vector<char> buffer(1 << 20);
    for (const std::string &path : paths) {
        FILE *file = fopen(path.c_str(), "rb");
        if (!file) continue;
        size_t n;
        while ((n = fread(buffer.data(), 1, buffer.size(), file)) > 0)
            bytes += n;
        fclose(file);
    }
    return bytes;
}

std::vector<std::string> TfmNames() {
    std::set<std::string> names;
    for (const char *tree : kTrees) {
        std::error_code error;
        std::filesystem::path fonts = std::string(tree) + "/fonts/tfm";
        if (!std::filesystem::is_directory(fonts)) continue;
        for (auto it = std::filesystem::recursive_directory_iterator(fonts, error);
             it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->path().extension() == ".tfm") names.insert(it->path().stem().string());
        }
    }
    return {names.begin(), names.end()};
}

void BenchTfm() {
    std::vector<std::string> names = TfmNames(), paths;
    for (const std::string &name : names) {
        const char *found = TNSearch("tfm", name.c_str());
        if (found && found[0] == '/') paths.push_back(found);
    }
    int failed = 0;
    double load = Best([&] {
        failed = 0;
        for (const std::string &name : names) {
            const char *found = TNSearch("tfm", name.c_str());
            if (!found || found[0] != '/') continue;
            std::string path = found;
            TeXFontRecord record = {};
            if (!Load_TFM(&record, path.c_str())) {
                failed++;
                continue;
            }
            xfree(record.widths, "TFM widths");
        }
    });
    // the same without the search, which takes most of the time
    double parse = Best([&] {
        for (const std::string &path : paths) {
            TeXFontRecord record = {};
            if (Load_TFM(&record, path.c_str())) xfree(record.widths, "TFM widths");
        }
    });
    double read = Best([&] { ReadAll(paths); });
    printf("TFM: %zu files found and loaded (%d failed) in %.1f ms; reading their bytes %.1f ms; "
           "ratio %.2f; loading without the search %.1f ms, ratio %.2f\n",
           paths.size(), failed, load * 1e3, read * 1e3, load / read, parse * 1e3, parse / read);
}

// Decodes every character packet of a PK file; the glyphs' bytes.
size_t DecodeFont(const std::string &path) {
    int32_t source;
    if (PS_file(path.c_str(), "rb", &source)) return 0;
    size_t bytes = 0;
    if (PS_readbyte(source) == kPKPre) {
        PS_readbyte(source); // id
        int comment = PS_readbyte(source);
        for (int i = 0; i < comment + kPKPreambleNumbers; ++i)
            PS_readbyte(source);
        for (;;) {
            int32_t at = PS_fileposition(source);
            int next = PS_readbyte(source);
            if (next < 0 || next == kPKPost) break;
            (void)PS_setfileposition(source, at); // a disk file goes back
            int32_t filter;
            if (TeXPKDecode_Open(&PSFileSlots[source], &filter)) break;
            bytes += size_t(PSFileSlots[filter].count);
            (void)PS_closefile(filter); // our open slot: can't fail
        }
    }
    (void)PS_closefile(source); // our open slot: can't fail
    return bytes;
}

void BenchPK() {
    std::vector<std::string> paths;
    for (const char *name : kPKFonts) {
        const char *found = TNSearch("pk", name); // made by mktexpk on the first run
        if (found && found[0] == '/') paths.push_back(found);
    }
    size_t glyph_bytes = 0;
    double decode = Best([&] {
        glyph_bytes = 0;
        for (const std::string &path : paths)
            glyph_bytes += DecodeFont(path);
    });
    double read = Best([&] { ReadAll(paths); });
    printf("PK: %zu fonts at 600 dpi decoded (%zu glyph bytes) in %.2f ms; reading their bytes "
           "%.2f ms; ratio %.2f\n",
           paths.size(), glyph_bytes, decode * 1e3, read * 1e3, decode / read);
}

} // namespace

int main() {
    SetLogHook(Quiet);
    PSOperatorModule modules[] = {{}, TeXPKDecodeModule, {}};
    if (!PS_init("Bench", modules, 0)) {
        fprintf(stderr, "bench_tex_fonts: the interpreter did not start\n");
        return 1;
    }
    BenchTfm();
    BenchPK();
    return 0;
}
