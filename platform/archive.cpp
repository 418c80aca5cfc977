#include "platform/archive.h"

#include "platform/files.h"
#include "platform/folders.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstring>
#include <memory>
#include <vector>

namespace platform {

namespace {

constexpr size_t kBlock = 65536;
constexpr uint8_t kUnixMadeBy = ZIP_OPSYS_UNIX;

bool is_link_entry(zip_t *zip, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0) return false;
    return system == kUnixMadeBy && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Makes the folders of path below target, one part at a time, refusing a part that exists
// as anything but a real folder (a link above all): true when the parent of path is there.
bool make_parent_folders(const std::string &target, const std::string &path) {
    size_t at = target.size() + 1;
    for (size_t slash = path.find('/', at); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string folder = path.substr(0, slash);
        struct stat info;
        if (lstat(folder.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) return false;
        } else if (mkdir(folder.c_str(), 0777) != 0) {
            return false;
        }
    }
    return true;
}

bool write_entry(zip_t *zip, zip_uint64_t index, const std::string &path) {
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(zip_fopen_index(zip, index, 0),
                                                             zip_fclose);
    if (!entry) return false;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    std::vector<char> block(kBlock);
    bool ok = true;
    for (;;) {
        zip_int64_t n = zip_fread(entry.get(), block.data(), block.size());
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (write(fd, block.data(), size_t(n)) != n) {
            ok = false;
            break;
        }
    }
    return close(fd) == 0 && ok;
}

} // namespace

std::string archive_entry_path(const std::string &target, const std::string &name, bool flat) {
    std::string entry = name;
    for (char &c : entry)
        if (c == '\\') c = '/';
    if (entry.empty() || entry[0] == '/' || (entry.size() > 1 && entry[1] == ':')) return "";
    std::vector<std::string> parts;
    for (size_t begin = 0; begin <= entry.size();) {
        size_t end = std::min(entry.find('/', begin), entry.size());
        std::string part = entry.substr(begin, end - begin);
        if (part == "..") return "";
        if (!part.empty() && part != ".") parts.push_back(part);
        begin = end + 1;
    }
    bool folder = entry.back() == '/';
    if (parts.empty()) return "";
    if (flat) {
        if (folder) return target + "/";
        parts = {parts.back()};
    }
    std::string path = target;
    for (const std::string &part : parts)
        path += "/" + part;
    return folder ? path + "/" : path;
}

int unzip_archive(const std::string &archive, const std::string &target, bool flat,
                  const ArchiveLog &log) {
    int error = 0;
    std::unique_ptr<zip_t, decltype(&zip_discard)> zip(
        zip_open(archive.c_str(), ZIP_RDONLY, &error), zip_discard);
    if (!zip) {
        log("ERROR: wxUnzip can't open archive ", archive);
        return 0;
    }
    std::string root = target;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    std::string problem;
    if (!make_directories(root, problem)) {
        log("ERROR: wxUnzip can't make the folder ", root);
        return 0;
    }
    zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *raw = zip_get_name(zip.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        std::string name = raw ? raw : "";
        std::string path = archive_entry_path(root, name, flat);
        if (path.empty()) {
            log("ERROR: wxUnzip refused an entry that leaves the folder: ", name);
            continue;
        }
        if (is_link_entry(zip.get(), zip_uint64_t(i))) {
            log("WARNING: wxUnzip skipped a link: ", name);
            continue;
        }
        log("INFO: wxUnzip file: ", path);
        if (!make_parent_folders(root, path)) {
            log("ERROR: wxUnzip refused an entry whose folder is no folder of its own: ", name);
            continue;
        }
        if (path.back() == '/') {
            struct stat info;
            if (lstat(path.c_str(), &info) != 0) mkdir(path.c_str(), 0777);
            continue;
        }
        if (!write_entry(zip.get(), zip_uint64_t(i), path))
            log("WARNING: wxUnzip could not write ", path);
    }
    return int(count);
}

} // namespace platform
