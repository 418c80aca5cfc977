// A fixture for the filter tests: runs filters over bytes and the outside tools that make and
// check data.
#pragma once

#include "file_test.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>

// Skips the test when one of the tools is missing; under CI that is a failure.
#define REQUIRE_TOOLS(...)                                                                         \
    do {                                                                                           \
        if (const char *missing = MissingTool({__VA_ARGS__})) {                                    \
            if (std::getenv("CI")) FAIL() << missing << " is not installed";                       \
            GTEST_SKIP() << missing << " is not installed";                                        \
        }                                                                                          \
    } while (0)

class FilterTest : public FileTest {
  public:
    struct Result {
        std::string bytes;
        PSNameId open = 0;  // the error of the filter's making
        PSNameId fault = 0; // ioerror after a data error
    };
    using Param = std::pair<const char *, int32_t>;

    PSObject ParamDict(std::initializer_list<Param> params) {
        PSDict *dict = PS_newdict(8);
        for (const Param &p : params) {
            PSObject value = PS_makeint(p.second);
            EXPECT_EQ(PS_def(dict, Key(p.first), &value), 1);
        }
        return PS_dictobject(dict);
    }
    // A string of at most 65535 bytes.
    PSObject StringOf(const std::string &bytes) {
        if (bytes.size() > 65535) {
            ADD_FAILURE() << "string of " << bytes.size() << " bytes";
            return PS_newstring(0);
        }
        PSObject string = PS_newstring(int32_t(bytes.size()));
        memcpy(string.value.string, bytes.data(), bytes.size());
        return string;
    }
    // Reads the whole of a filter made over source (a string, or a file for a path).
    Result Decode(const char *filter, const PSObject &source, const PSObject *dict = nullptr) {
        Result result;
        EXPECT_FALSE(PS_push(&source));
        if (dict) {
            EXPECT_FALSE(PS_push(dict));
        }
        int32_t slot;
        result.open = Open_Filter(Name(filter), &slot);
        if (result.open) return result;
        char block[4096];
        size_t n;
        while ((n = PS_readbytes(slot, block, sizeof block)) > 0)
            result.bytes.append(block, n);
        result.fault = PS_slotfault(slot);
        EXPECT_FALSE(PS_closefile(slot));
        return result;
    }
    Result Decode(const char *filter, const std::string &bytes, const PSObject *dict = nullptr) {
        return Decode(filter, StringOf(bytes), dict);
    }
    Result DecodeFile(const char *filter, const std::string &path, const PSObject *dict = nullptr) {
        int32_t file;
        EXPECT_FALSE(PS_file(path.c_str(), "rb", &file)) << path;
        Result result = Decode(filter, PS_makefile(file), dict);
        EXPECT_FALSE(PS_closefile(file));
        return result;
    }

    // Temporary files.
    // Files of one test process, in a folder of its own that the fixture removes.
    std::string Temp(const std::string &name) {
        std::filesystem::create_directories(temp_);
        return (std::filesystem::path(temp_) / name).string();
    }
    void TearDown() override {
        std::filesystem::remove_all(temp_);
        FileTest::TearDown();
    }
    static std::string ReadFile(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void WriteFile(const std::string &path, const std::string &bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // The first of the tools that is not installed, or null.
    static const char *MissingTool(std::initializer_list<const char *> tools) {
        for (const char *tool : tools) {
            std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
            if (std::system(command.c_str()) != 0) return tool;
        }
        return nullptr;
    }
    static int Shell(const std::string &command) { return std::system(command.c_str()); }
    // Ghostscript runs a program with the file names in, out bound to /in and /out.
    static bool Ghostscript(const std::string &program) {
        std::string command = "gs -q -dNOSAFER -dBATCH -dNOPAUSE -dNODISPLAY -c '" + program +
                              " quit' >/dev/null 2>&1";
        return Shell(command) == 0;
    }
    // A gs program that copies the file "in" through a decoding filter to "out".
    static bool GhostscriptDecode(const std::string &in, const std::string &out,
                                  const std::string &filter) {
        return Ghostscript("/o (" + out + ") (w) file def /i (" + in + ") (r) file " + filter +
                           " filter def { i 4096 string readstring exch o exch writestring not "
                           "{exit} if } loop o closefile");
    }
    static bool GhostscriptEncode(const std::string &in, const std::string &out,
                                  const std::string &filter) {
        return Ghostscript("/f (" + out + ") (w) file def /o f " + filter + " filter def /i (" +
                           in +
                           ") (r) file def { i 4096 string readstring exch o exch writestring "
                           "not {exit} if } loop o closefile f closefile");
    }
    // Bytes that compress unevenly: text with runs and noise.
    static std::string Sample(size_t n) {
        std::string bytes;
        uint32_t x = 12345;
        while (bytes.size() < n) {
            x = x * 1103515245 + 12345;
            if ((x >> 28) < 4)
                bytes.append((x >> 20) % 40, char(x >> 8));
            else
                bytes += char('a' + (x >> 16) % 26);
        }
        bytes.resize(n);
        return bytes;
    }

  private:
    std::string temp_ =
        (std::filesystem::path(testing::TempDir()) / ("filters-" + std::to_string(getpid())))
            .string();
};
