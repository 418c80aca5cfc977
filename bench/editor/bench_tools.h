// What the editor benches share: a stopwatch, a command's output and the 10 MB TeX file.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

inline double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The standard output of a shell command of the bench's own, without its trailing line ends.
inline std::string Output(const char *command) {
    FILE *pipe = popen(command, "r");
    std::string text;
    char buffer[4096];
    while (pipe && fgets(buffer, sizeof buffer, pipe))
        text += buffer;
    if (pipe) pclose(pipe);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// About 10 MB of TeX Live's LaTeX sources, two lines joined into one (so that the file stays
// within the editor's line limit), repeated up to the size; "" without TeX Live.
inline std::string BigTeXSource(size_t size = 10 * 1000 * 1000) {
    std::string base = Output("kpsewhich latex.ltx");
    if (base.empty()) return "";
    base = std::filesystem::path(base).parent_path().string();
    std::string sources;
    for (const auto &entry : std::filesystem::directory_iterator(base)) {
        std::string ext = entry.path().extension().string();
        if (ext != ".tex" && ext != ".ltx" && ext != ".cls" && ext != ".sty") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        sources += text.str();
    }
    std::string joined;
    std::istringstream lines(sources);
    std::string line, pending;
    bool odd = false;
    while (std::getline(lines, line)) {
        pending += (odd ? " " : "") + line;
        if (odd) {
            joined += pending + "\n";
            pending.clear();
        }
        odd = !odd;
    }
    std::string file;
    while (file.size() + joined.size() <= size)
        file += joined;
    file += joined.substr(0, joined.rfind('\n', size - file.size()) + 1);
    return file;
}
