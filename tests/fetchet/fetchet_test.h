// A folder of its own for each test, boxes answered through TARNEL_TEST_MSGBOX, no proxy.
#pragma once

#include "platform/process.h"
#include "tests/fetchet/test_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class FetchetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/fetchet-test-XXXXXX";
        folder_ = mkdtemp(pattern);
        setenv("TARNEL_TEST_MSGBOX", "ok", 1);
        setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
        for (const char *name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                                 "all_proxy", "ALL_PROXY", "TARNEL_TEST_RESOLVE"})
            unsetenv(name);
    }
    void TearDown() override {
        std::filesystem::remove_all(folder_);
        unsetenv("TARNEL_TEST_MSGBOX");
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("TARNEL_TEST_RESOLVE");
    }

    static std::string read_file(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static void write_file(const std::string &path, const std::string &text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // The names in the test's folder.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static platform::ProcessOutput run(const std::string &program,
                                       const std::vector<std::string> &arguments) {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        platform::ProcessOutput output;
        EXPECT_EQ(platform::run_process(argv, nullptr, &output), 0);
        return output;
    }

    // A body of that many bytes that differs from its shifted copies.
    static std::string body(size_t size) {
        std::string text(size, '\0');
        for (size_t i = 0; i < size; ++i)
            text[i] = char((i * 7 + i / 251) & 0xFF);
        return text;
    }

    std::string folder_;
};
