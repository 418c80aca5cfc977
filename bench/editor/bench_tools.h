// What the editor benches share: a stopwatch and a command's output.
#pragma once

#include <chrono>
#include <cstdio>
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
