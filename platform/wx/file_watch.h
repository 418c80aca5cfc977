// Tells a program when a file it shows was written: an inotify watch of the file's folder on
// the toolkit's event loop. The file counts as written once it was closed after writing or
// renamed into place and nothing changed it for a quiet time; a file opened for writing again
// first waits for its next close, so a file being written is not reported half done.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

inline constexpr int kFileWatchQuietMs = 300;

class FileWatch {
  public:
    explicit FileWatch(std::function<void()> written, int quietMs = kFileWatchQuietMs);
    ~FileWatch();
    FileWatch(const FileWatch &) = delete;
    FileWatch &operator=(const FileWatch &) = delete;

    // Watches the file at path instead of the one before ("" watches none); false when its
    // folder can't be watched (error gets the reason then).
    bool watch(const std::string &path, std::string &error);
    const std::string &path() const { return path_; }

    struct Inotify;

  private:
    std::unique_ptr<Inotify> inotify_;
    std::string path_;
};

} // namespace platform
