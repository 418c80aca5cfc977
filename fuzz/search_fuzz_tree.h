// A Tansyl of the fuzz target's own: a temporary installation with its
// TEXMF.INI, a TeX tree with ls-R, a user folder and a private block.
#pragma once

#include "platform/shared_memory.h"
#include "tansyl/tansyl.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

class SearchFuzzTree {
  public:
    explicit SearchFuzzTree(const char *name) {
        std::string tag = std::string(name) + "-" + std::to_string(getpid());
        root_ = (std::filesystem::temp_directory_path() / tag).string();
        std::filesystem::create_directories(root_ + "/bin");
        std::filesystem::create_directories(root_ + "/appdata");
        std::filesystem::create_directories(root_ + "/tree/sub");
        write("tree/sub/listed.tfm", "x");
        write("tree/ls-R", "% ls-R\n./sub:\nlisted.tfm\n");
        write("TEXMF.INI", configuration());
        setenv(platform::kObjectPrefixVariable, tag.c_str(), 1);
        setenv("APPDATA", (root_ + "/appdata").c_str(), 1);
        setenv("WINDIR", (root_ + "/appdata").c_str(), 1);
        if (!tansyl::start_for_host((root_ + "/bin/fuzz").c_str())) std::abort();
    }
    ~SearchFuzzTree() {
        DllEntryPoint(nullptr, kTNSProcessDetach, nullptr);
        std::filesystem::remove_all(root_);
    }

    void write(const std::string &path, const std::string &text) const {
        std::ofstream(root_ + "/" + path, std::ios::binary) << text;
    }

    // The search of the tree alone: first in TEXMF.INI, so no later entry
    // overrides it, and without variables, which the input may set.
    std::string configuration() const {
        std::string tree = root_ + "/tree";
        return "[TNS]\nls-R=" + tree + "\ntfm=" + tree + "//+.tfm\ntex=" + tree + "//+.tex\n";
    }

    // Reads the configuration again, as the management request "!Finish" does.
    static void reload() { TNSFind("!Finish"); }

  private:
    std::string root_;
};
