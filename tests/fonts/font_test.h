// Shared pieces of the font tests: outside tools, TeX Live's fonts, the log capture.
#pragma once

#include "fonts/fonts.h"
#include "kernel/kernel.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fonttest {

// True when the tool is installed; a missing tool fails under CI, else the test skips.
inline bool Have(const char *tool) {
    std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) return true;
    if (std::getenv("CI")) ADD_FAILURE() << tool << " is not installed";
    return false;
}

// What a command (no outside text in it) prints on its standard output, and its exit code.
inline std::string Output(const std::string &command, int *status = nullptr) {
    std::string text;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe) return text;
    char block[65536];
    size_t n;
    while ((n = fread(block, 1, sizeof block, pipe)) > 0)
        text.append(block, n);
    int code = ::pclose(pipe);
    if (status) *status = WEXITSTATUS(code);
    return text;
}

// A file of the TeX Live tree by kpsewhich, or "" (a failure under CI).
inline std::string TexFont(const std::string &name) {
    if (!Have("kpsewhich")) return "";
    std::string path = Output("kpsewhich " + name);
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
        path.pop_back();
    if (path.empty() && std::getenv("CI")) ADD_FAILURE() << name << " is not installed";
    return path;
}

inline std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

using ::LogCapture;

// A memory stream that collects what a reader or walk prints.
class Capture {
  public:
    Capture() : stream_(open_memstream(&buffer_, &size_)) {}
    ~Capture() {
        fclose(stream_);
        free(buffer_);
    }
    FILE *stream() { return stream_; }
    std::string text() {
        fflush(stream_);
        return std::string(buffer_, size_);
    }

  private:
    char *buffer_ = nullptr;
    size_t size_ = 0;
    FILE *stream_;
};

} // namespace fonttest
