// A fresh folder of the test's own under the temporary folder, removed with all it holds when
// the object goes: at the end of the test, or when the process ends for a static one (not in a
// child that a death test forked, which ends while the test process goes on).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unistd.h>

class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string &name) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("can't make a folder " + pattern);
        path_ = pattern;
    }
    ~ScratchFolder() {
        if (getpid() != owner_) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    const std::filesystem::path &path() const { return path_; }
    // The path of a name inside the folder.
    std::string operator/(const std::string &name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
    pid_t owner_ = getpid();
};
