#include "platform/trash.h"

#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/system_error.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr mode_t kTrashMode = 0700;
// Names tried for one item: "name", "name.2", ... up to this.
constexpr int kMaxNameTries = 1000;

// A folder of the trash: made when missing; a link or someone else's folder is not used.
bool trash_subfolder(const std::string &path, int *error) {
    if (mkdir(path.c_str(), kTrashMode) != 0 && errno != EEXIST) {
        *error = errno;
        return false;
    }
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) {
        *error = errno;
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
        *error = ENOTDIR;
        return false;
    }
    return true;
}

bool trash_folders(const std::string &trash, int *error) {
    return trash_subfolder(trash, error) && trash_subfolder(trash + "/files", error) &&
           trash_subfolder(trash + "/info", error);
}

// RFC 2396 escapes of a path for the trash info file.
std::string escaped_path(const std::string &path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     std::string_view("/-_.!~*'()").find(char(c)) != std::string_view::npos;
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string info_text(const std::string &recorded_path) {
    LocalTime now;
    char date[32] = "";
    if (local_time(&now)) {
        std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:%02d", now.year, now.month,
                      now.day, now.hour, now.minute, now.second);
    }
    return "[Trash Info]\nPath=" + escaped_path(recorded_path) + "\nDeletionDate=" + date + "\n";
}

bool write_all(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t count = write(fd, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        done += size_t(count);
    }
    return true;
}

// One try at one trash: reserve a name through its info file (made with O_EXCL), then rename.
bool move_into(const std::string &trash, const std::string &path, const std::string &recorded,
               std::string *trashed, int *error) {
    if (!trash_folders(trash, error)) return false;
    std::string base = path.substr(path.rfind('/') + 1);
    for (int attempt = 1; attempt <= kMaxNameTries; ++attempt) {
        std::string name = attempt == 1 ? base : base + "." + std::to_string(attempt);
        std::string info = trash + "/info/" + name + ".trashinfo";
        std::string target = trash + "/files/" + name;
        int fd = open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            *error = errno;
            return false;
        }
        bool written = write_all(fd, info_text(recorded));
        written = close(fd) == 0 && written;
        struct stat taken;
        if (written && lstat(target.c_str(), &taken) == 0) {
            unlink(info.c_str());
            continue;
        }
        if (written &&
            renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            *trashed = target;
            return true;
        }
        *error = written ? errno : EIO;
        unlink(info.c_str());
        if (*error != EEXIST) return false;
    }
    *error = EEXIST;
    return false;
}

// The top folder of the file system that holds path: the last folder up with its device.
std::string mount_top(const std::string &path, dev_t device) {
    std::string top = path;
    for (;;) {
        size_t slash = top.rfind('/');
        if (slash == std::string::npos) return top;
        std::string parent = slash == 0 ? "/" : top.substr(0, slash);
        struct stat info;
        if (stat(parent.c_str(), &info) != 0 || info.st_dev != device) return top;
        if (parent == "/") return parent;
        top = parent;
    }
}

} // namespace

std::string home_trash_folder() {
    std::string data = xdg_folder(XdgFolder::kDataHome);
    return data.empty() ? "" : data + "/Trash";
}

bool move_to_trash(const std::string &path, std::string *trashed, std::string *problem) {
    struct stat item;
    if (path.empty() || path[0] != '/') {
        *problem = system_error_text(EINVAL);
        return false;
    }
    if (lstat(path.c_str(), &item) != 0) {
        *problem = system_error_text(errno);
        return false;
    }
    int error = EXDEV;
    std::string data = xdg_folder(XdgFolder::kDataHome);
    std::string unused;
    struct stat data_info;
    if (!data.empty() && make_directories(data, unused) && stat(data.c_str(), &data_info) == 0 &&
        data_info.st_dev == item.st_dev &&
        move_into(home_trash_folder(), path, path, trashed, &error)) {
        return true;
    }
    if (error == EXDEV) {
        std::string top = mount_top(path, item.st_dev);
        std::string trash = (top == "/" ? "" : top) + "/.Trash-" + std::to_string(getuid());
        std::string recorded = top == "/" ? path.substr(1) : path.substr(top.size() + 1);
        if (top != path && move_into(trash, path, recorded, trashed, &error)) return true;
    }
    *problem = system_error_text(error);
    return false;
}

} // namespace platform
