/*
 * Examines, reads, deletes and replaces files through POSIX calls. Replacement runs through a
 * ReplacingFile: open makes the temporary file and registers it for removal on termination, write
 * fills it, and commit closes it and renames it over the target. Its descriptor, temporary name,
 * termination slot and first-seen error are the shared state, and discard returns all but the
 * error to the idle values. write_file_replacing runs that whole sequence in one call.
 */
#include "platform/files.h"

#include "platform/system_error.h"
#include "platform/termination.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

void Describe(const struct stat &info, FileStatus *status) {
    status->modified = int64_t(info.st_mtime);
    // Widening comes before the multiplication, so the product is computed in 64 bits: 2 s and 500
    // ns give 2000000500.
    status->modifiedNs = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    status->size = int64_t(info.st_size);
}

} // namespace

bool file_status(const std::string &path, FileStatus *status) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    Describe(info, status);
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
    Describe(info, status);
    return true;
}

std::FILE *open_regular_file(const std::string &path) {
    // O_NONBLOCK lets the open of a FIFO return at once. The type is then checked on the
    // descriptor, not the path, so the file that was checked is the file that gets read.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info;
    int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        // Set after close, which may change errno itself.
        errno = EINVAL;
        return nullptr;
    }
    // On success the stream owns the descriptor and fclose closes it; only a failed fdopen leaves
    // it to be closed here.
    std::FILE *stream = fdopen(fd, "rb");
    if (!stream) close(fd);
    return stream;
}

bool read_regular_file(const std::string &path, std::string *bytes) {
    std::FILE *stream = open_regular_file(path);
    if (!stream) return false;
    // Cleared only once the file is open, so a failed open leaves the caller's bytes alone; a read
    // error later leaves the part read so far.
    bytes->clear();
    char block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, stream)) > 0)
        bytes->append(block, got);
    // fread gives 0 both at the end and on an error; ferror tells them apart and must be asked
    // before fclose.
    bool read = !std::ferror(stream);
    std::fclose(stream);
    return read;
}

bool stream_is_directory(std::FILE *stream) {
    struct stat info;
    return fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string real_path(const std::string &path) {
    char *resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return "";
    std::string result = resolved;
    free(resolved);
    return result;
}

bool remove_file(const std::string &path) {
    return unlink(path.c_str()) == 0;
}

bool ReplacingFile::open(std::string *problem) {
    // Opening again drops an unfinished temporary file first, so one writer holds at most one.
    discard();
    // Being in the target's folder normally keeps both names on one file system, which rename
    // requires.
    temporary_ = path_ + ".XXXXXX";
    fd_ = mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        *problem = system_error_text(errno);
        temporary_.clear();
        return false;
    }
    slot_ = remove_on_termination(temporary_);
    mode_t mode = 0666;
    struct stat info;
    if (stat(path_.c_str(), &info) == 0) {
        mode = info.st_mode & 07777;
    } else {
        // The mask can be read only by setting it, so it is put back at once. With a mask of 022 a
        // new file gets 0666 & ~022 = 0644.
        mode_t mask = umask(0);
        umask(mask);
        mode &= ~mask;
    }
    // mkostemp creates the file with mode 0600, so the wanted mode has to be set explicitly.
    if (fchmod(fd_, mode) != 0) {
        *problem = system_error_text(errno);
        discard();
        return false;
    }
    error_ = 0;
    return true;
}

bool ReplacingFile::write(const char *data, size_t size) {
    if (fd_ < 0) return false;
    size_t done = 0;
    while (done < size) {
        // write may take fewer bytes than asked, so the loop goes on from done; an interrupted
        // call is simply repeated.
        ssize_t count = ::write(fd_, data + done, size - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            // A count of 0 sets no errno, so ENOSPC is recorded in its place.
            error_ = count == 0 ? ENOSPC : errno;
            return false;
        }
        done += size_t(count);
    }
    return true;
}

bool ReplacingFile::rewind() {
    if (fd_ < 0) return false;
    if (ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) != 0) {
        error_ = errno;
        return false;
    }
    return true;
}

bool ReplacingFile::commit(bool sync, std::string *problem,
                           const std::function<bool()> &before_replace) {
    if (fd_ < 0) {
        *problem = system_error_text(EBADF);
        return false;
    }
    // A remembered write error blocks the rename, so contents cut short don't replace the file.
    // The errno taken below matters only when fsync failed; otherwise error is set again before it
    // is used.
    bool written = error_ == 0 && (!sync || fsync(fd_) == 0);
    int error = error_ ? error_ : errno;
    // close can report a delayed write error, so it runs before the rename and its result counts.
    if (close(fd_) != 0 && written) {
        written = false;
        error = errno;
    }
    fd_ = -1;
    if (written && before_replace && !before_replace()) {
        discard();
        problem->clear();
        return false;
    }
    if (written && rename(temporary_.c_str(), path_.c_str()) == 0) {
        // The temporary name is gone after the rename; clearing it and the slot leaves the
        // destructor's discard nothing to remove.
        keep_on_termination(slot_);
        slot_ = -1;
        temporary_.clear();
        return true;
    }
    // Saved before discard, whose unlink may change errno.
    if (written) error = errno;
    discard();
    *problem = system_error_text(error);
    return false;
}

// Can be called repeatedly and in any state, since each step leaves the idle value behind. The
// file is unlinked before its termination slot is given up, so it stays registered for as long as
// it exists.
void ReplacingFile::discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
    keep_on_termination(slot_);
    slot_ = -1;
}

std::string ReplacingFile::problem() const {
    return system_error_text(error_);
}

bool write_file_replacing(const std::string &path, const std::string &bytes, std::string *problem,
                          const std::function<bool()> &before_replace) {
    ReplacingFile file(path);
    if (!file.open(problem)) return false;
    if (!file.write(bytes.data(), bytes.size())) {
        *problem = file.problem();
        // The file object's destructor removes the temporary file on this return.
        return false;
    }
    return file.commit(true, problem, before_replace);
}

} // namespace platform
