// Files on disk: their status, and writing a file whole through a temporary file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

namespace platform {

struct FileStatus {
    int64_t modified = 0;   // seconds since the epoch
    int64_t modifiedNs = 0; // nanoseconds since the epoch: two writes in a second differ
    int64_t size = 0;
};

// False when the file cannot be examined (missing, or a folder on the way is unreadable).
bool file_status(const std::string &path, FileStatus *status);
bool file_exists(const std::string &path);
// True when this process may read, or write, the file.
bool file_readable(const std::string &path);
bool file_writable(const std::string &path);

// The status of an open file; false when it is no regular file (a folder, a device) or can't
// be examined.
bool stream_status(std::FILE *stream, FileStatus *status);
// A regular file opened for reading; null for a device, a FIFO (which would wait for a
// writer), a folder or a file that can't be opened.
std::FILE *open_regular_file(const std::string &path);
// The whole of a regular file; false as open_regular_file, or when it can't be read.
bool read_regular_file(const std::string &path, std::string *bytes);
// Whether an open file is a folder, which opens for reading but yields no bytes.
bool stream_is_directory(std::FILE *stream);

// The absolute path of an existing file or folder with every link, "." and ".." resolved; ""
// when it can't be resolved.
std::string real_path(const std::string &path);

// Deletes a file; a folder is not removed. False when nothing was deleted.
bool remove_file(const std::string &path);

// A file's new contents written in parts into a temporary file of the same folder, which
// commit renames over the file: until then the file is unchanged. The temporary file is
// removed when the writer goes without commit, and when SIGTERM, SIGINT or SIGHUP end the
// process. An existing file's permissions are kept.
class ReplacingFile {
  public:
    explicit ReplacingFile(std::string path) : path_(std::move(path)) {}
    ~ReplacingFile() { discard(); }
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    // Makes the temporary file; false with the reason in problem.
    bool open(std::string *problem);
    bool write(const char *data, size_t size);
    // Empties the temporary file for a new start.
    bool rewind();
    // Renames the temporary file over the file, after syncing it to disk when sync is set.
    // before_replace runs just before the rename; when it returns false nothing is replaced.
    // False with the reason in problem (empty when before_replace refused).
    bool commit(bool sync, std::string *problem,
                const std::function<bool()> &before_replace = nullptr);
    // Removes the temporary file.
    void discard();

    // The reason of the last failed write or rewind.
    std::string problem() const;

  private:
    std::string path_;
    std::string temporary_;
    int fd_ = -1;
    int slot_ = -1;
    int error_ = 0;
};

// Writes the bytes as the file's new contents: into a temporary file of the same folder,
// flushed to disk, then renamed over the file, so that a crash or a full disk never leaves
// the file cut short. An existing file's permissions are kept. before_replace runs once the
// bytes are on disk, just before the rename; when it returns false nothing is replaced. False
// with the reason in problem (empty when before_replace refused); the file is then unchanged.
bool write_file_replacing(const std::string &path, const std::string &bytes, std::string *problem,
                          const std::function<bool()> &before_replace = nullptr);

} // namespace platform
