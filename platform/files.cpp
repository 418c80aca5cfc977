#include "platform/files.h"

#include "platform/system_error.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool file_status(const std::string &path, FileStatus *status) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    status->modified = int64_t(info.st_mtime);
    status->size = int64_t(info.st_size);
    return true;
}

bool file_exists(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

bool file_readable(const std::string &path) {
    return access(path.c_str(), R_OK) == 0;
}

bool file_writable(const std::string &path) {
    return access(path.c_str(), W_OK) == 0;
}

bool stream_status(std::FILE *stream, FileStatus *status) {
    struct stat info;
    if (fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    status->modified = int64_t(info.st_mtime);
    status->size = int64_t(info.st_size);
    return true;
}

bool stream_is_directory(std::FILE *stream) {
    struct stat info;
    return fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode);
}

bool remove_file(const std::string &path) {
    return unlink(path.c_str()) == 0;
}

namespace {

bool WriteAll(int fd, const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t count = write(fd, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            if (count == 0) errno = ENOSPC;
            return false;
        }
        done += size_t(count);
    }
    return true;
}

} // namespace

bool write_file_replacing(const std::string &path, const std::string &bytes, std::string *problem,
                          const std::function<bool()> &before_replace) {
    std::string temporary = path + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        *problem = system_error_text(errno);
        return false;
    }
    mode_t mode = 0666;
    struct stat info;
    if (stat(path.c_str(), &info) == 0) {
        mode = info.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode &= ~mask;
    }
    bool written = WriteAll(fd, bytes) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    int error = errno;
    if (close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && before_replace && !before_replace()) {
        unlink(temporary.c_str());
        problem->clear();
        return false;
    }
    if (written && rename(temporary.c_str(), path.c_str()) == 0) return true;
    if (written) error = errno;
    unlink(temporary.c_str());
    *problem = system_error_text(error);
    return false;
}

} // namespace platform
