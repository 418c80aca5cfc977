// A Tansyl of its own for each test: a temporary tree with TEXMF.INI, a host
// program folder, a user folder (APPDATA), a Windows folder and a private
// shared-object prefix. Copies of tnsctl in the host folder share the block.
#pragma once

#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/shared_memory.h"
#include "tansyl/tansyl_internal.h"
#include "tests/platform/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

inline constexpr const char *kDefaultCommonFile = "[common]\n"
                                                  "GREETING=common hello\n"
                                                  "BOTH=from common\n"
                                                  "[memory]\n"
                                                  "userdict_size=500\n";

class TansylTest : public ObjectPrefixTest {
  protected:
    void SetUp() override {
        ObjectPrefixTest::SetUp();
        root_ = (std::filesystem::temp_directory_path() / ("tansyl-" + prefix_)).string();
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ + "/bin");
        std::filesystem::create_directories(root_ + "/appdata");
        std::filesystem::create_directories(root_ + "/windows");
        write_file(root_ + "/TEXMF.INI", kDefaultCommonFile);
        setenv("APPDATA", (root_ + "/appdata").c_str(), 1);
        setenv("WINDIR", (root_ + "/windows").c_str(), 1);
        unsetenv("USERPROFILE");
        host_ = root_ + "/bin/test-host";
    }

    void TearDown() override {
        tns_process_detach();
        // Objects of programs that a test killed.
        std::string prefix = platform::object_name("");
        for (const auto &entry : std::filesystem::directory_iterator("/dev/shm")) {
            std::string name = entry.path().filename().string();
            if (name.compare(0, prefix.size() - 1, prefix, 1) == 0)
                shm_unlink(("/" + name).c_str());
        }
        platform::set_message_box_hook(nullptr);
        std::filesystem::remove_all(root_);
        ObjectPrefixTest::TearDown();
        unsetenv("APPDATA");
        unsetenv("WINDIR");
    }

    static void write_file(const std::string &path, const std::string &text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read_file(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    bool attach(const std::string &host = "") {
        return tns_process_attach((host.empty() ? host_ : host).c_str()) == 1;
    }

    std::string user_profile() const { return root_ + "/appdata/Tarnel TeX/texmf.ini"; }

    // The newest messages, newest first.
    static std::vector<std::string> messages(int count = kTNSRingCapacity) {
        std::vector<const char *> texts(count);
        int got = TNSGetMessages(texts.data(), count);
        return std::vector<std::string>(texts.begin(), texts.begin() + got);
    }
    static bool logged(const std::string &part) {
        for (const std::string &text : messages())
            if (text.find(part) != std::string::npos) return true;
        return false;
    }

    // tnsctl, copied beside the host so that it finds the test's TEXMF.INI.
    platform::ProcessOutput tnsctl(std::vector<std::string> arguments) {
        std::string copy = root_ + "/bin/tnsctl";
        if (!std::filesystem::exists(copy)) std::filesystem::copy_file(TNSCTL_PATH, copy);
        arguments.insert(arguments.begin(), copy);
        platform::ProcessOutput output;
        EXPECT_EQ(platform::run_process(arguments, nullptr, &output), 0);
        return output;
    }

    std::string root_;
    std::string host_;
};
