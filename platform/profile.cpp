#include "platform/profile.h"
#include "platform/files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace platform {

namespace {

struct Line {
    enum Kind { kBlank, kComment, kSection, kKey, kBroken } kind;
    std::string name;
    std::string value;
    size_t begin; // first byte of the line
    size_t end;   // byte after its text, before the line end
    size_t next;  // first byte of the next line
};

bool blank(char c) {
    return c == ' ' || c == '\t';
}

std::string trim(const std::string &text, size_t begin, size_t end) {
    while (begin < end && blank(text[begin]))
        begin++;
    while (end > begin && blank(text[end - 1]))
        end--;
    return text.substr(begin, end - begin);
}

bool same_name(const std::string &a, const char *b) {
    return strcasecmp(a.c_str(), b) == 0;
}

Line parse_line(const std::string &text, size_t begin, size_t end) {
    Line line{Line::kBroken, "", "", begin, end, end};
    if (std::memchr(text.data() + begin, 0, end - begin)) return line;
    size_t start = begin;
    while (start < end && blank(text[start]))
        start++;
    if (start == end) {
        line.kind = Line::kBlank;
    } else if (text[start] == ';') {
        line.kind = Line::kComment;
    } else if (text[start] == '[') {
        size_t close = text.find(']', start);
        if (close == std::string::npos || close >= end) return line;
        line.kind = Line::kSection;
        line.name = trim(text, start + 1, close);
    } else {
        size_t equals = text.find('=', start);
        if (equals == std::string::npos || equals >= end) return line;
        line.name = trim(text, start, equals);
        if (line.name.empty()) return line;
        line.kind = Line::kKey;
        line.value = trim(text, equals + 1, end);
        size_t size = line.value.size();
        if (size >= 2 && (line.value[0] == '"' || line.value[0] == '\'') &&
            line.value[size - 1] == line.value[0])
            line.value = line.value.substr(1, size - 2);
    }
    return line;
}

std::vector<Line> parse(const std::string &text) {
    std::vector<Line> lines;
    size_t begin = 0;
    // A UTF-8 byte-order mark is not part of the first line.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) begin = 3;
    while (begin < text.size()) {
        size_t newline = text.find('\n', begin);
        size_t next = newline == std::string::npos ? text.size() : newline + 1;
        size_t end = newline == std::string::npos ? text.size() : newline;
        if (end > begin && text[end - 1] == '\r') end--;
        Line line = parse_line(text, begin, end);
        line.next = next;
        lines.push_back(std::move(line));
        begin = next;
    }
    return lines;
}

enum class ReadStatus { kRead, kMissing, kTooLarge, kFailed };

ReadStatus read_descriptor(int fd, std::string &text) {
    struct stat info;
    if (fstat(fd, &info) != 0) return ReadStatus::kFailed;
    if (!S_ISREG(info.st_mode)) return ReadStatus::kFailed;
    if (static_cast<size_t>(info.st_size) > kProfileMaxSize) return ReadStatus::kTooLarge;
    text.clear();
    char buffer[65536];
    for (;;) {
        ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return ReadStatus::kFailed;
        if (count == 0) return ReadStatus::kRead;
        text.append(buffer, count);
        if (text.size() > kProfileMaxSize) return ReadStatus::kTooLarge;
    }
}

// identity, when given, gets the file's status as it was read.
ReadStatus read_file(const std::string &path, std::string &text, struct stat *identity = nullptr) {
    // Only a regular file: a FIFO would wait for a writer, a device never end.
    std::FILE *file = open_regular_file(path);
    if (!file) return errno == ENOENT ? ReadStatus::kMissing : ReadStatus::kFailed;
    ReadStatus status = read_descriptor(fileno(file), text);
    if (identity && fstat(fileno(file), identity) != 0) status = ReadStatus::kFailed;
    std::fclose(file);
    return status;
}

using Lines = std::shared_ptr<const std::vector<Line>>;

// The lines of the files read last on this thread, with the status each had when it was read.
struct ReadFile {
    std::string path;
    struct stat identity;
    Lines lines;
};
constexpr size_t kFilesKept = 8;
// A file changed less than this long before it was read may change again with the same times
// (they step coarsely) and size: its lines are not kept.
constexpr time_t kSettledSeconds = 2;

bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The file's lines; read again only when the file is not the one read before, so that the
// many reads of one configuration file at a program's start parse it once.
Lines read_lines(const std::string &path) {
    static const Lines kNone = std::make_shared<const std::vector<Line>>();
    thread_local std::vector<ReadFile> files;
    struct stat now;
    if (stat(path.c_str(), &now) != 0 || !S_ISREG(now.st_mode)) return kNone;
    for (const ReadFile &file : files)
        if (file.path == path && same_file(file.identity, now)) return file.lines;
    std::string text;
    struct stat identity;
    if (read_file(path, text, &identity) != ReadStatus::kRead) return kNone;
    Lines lines = std::make_shared<const std::vector<Line>>(parse(text));
    std::erase_if(files, [&](const ReadFile &file) { return file.path == path; });
    if (time(nullptr) - std::max(identity.st_mtim.tv_sec, identity.st_ctim.tv_sec) >=
        kSettledSeconds) {
        if (files.size() == kFilesKept) files.erase(files.begin());
        files.push_back({path, identity, lines});
    }
    return lines;
}

// Calls visit for every key line of every section of that name, in file order.
template <typename Visit>
void for_each_key(const std::vector<Line> &lines, const char *section, Visit visit) {
    bool inside = false;
    for (const Line &line : lines) {
        if (line.kind == Line::kSection)
            inside = same_name(line.name, section);
        else if (inside && line.kind == Line::kKey && !visit(line))
            return;
    }
}

void add_unique(std::vector<std::string> &names, const std::string &name) {
    for (const std::string &known : names)
        if (same_name(known, name.c_str())) return;
    names.push_back(name);
}

std::string joined(const std::vector<std::string> &names) {
    std::string result;
    for (const std::string &name : names)
        result.append(name).push_back('\0');
    return result;
}

bool has_line_end(const char *text) {
    return std::strpbrk(text, "\r\n") != nullptr;
}

bool storable(const char *section, const char *key, const char *value) {
    if (!section || !*section || has_line_end(section) || std::strchr(section, ']')) return false;
    if (key && (!*key || has_line_end(key) || std::strchr(key, '=') || key[0] == '[' ||
                key[0] == ';' || blank(key[0])))
        return false;
    return !value || !has_line_end(value);
}

// The edited text, or false when the edit changes nothing.
bool edit(const std::string &text, const char *section, const char *key, const char *value,
          std::string &result) {
    std::vector<Line> lines = parse(text);
    // New lines end like the file's first line.
    size_t newline = text.find('\n');
    std::string eol =
        newline != std::string::npos && newline > 0 && text[newline - 1] == '\r' ? "\r\n" : "\n";
    std::vector<bool> drop(lines.size(), false);
    bool inside = false;
    long replace = -1, insert_after = -1, first_section = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line &line = lines[i];
        if (line.kind == Line::kSection) {
            inside = same_name(line.name, section);
            if (inside && first_section < 0) first_section = static_cast<long>(i);
            if (inside && !key) drop[i] = true;
            continue;
        }
        if (!inside) continue;
        if (!key) {
            drop[i] = true;
        } else if (line.kind == Line::kKey && same_name(line.name, key)) {
            if (!value)
                drop[i] = true;
            else if (replace < 0)
                replace = static_cast<long>(i);
        }
    }
    if (key && value && replace < 0 && first_section >= 0) {
        insert_after = first_section;
        for (size_t i = first_section + 1; i < lines.size() && lines[i].kind != Line::kSection; ++i)
            if (lines[i].kind != Line::kBlank) insert_after = static_cast<long>(i);
    }
    bool changed = false;
    result.clear();
    size_t copied = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line &line = lines[i];
        if (drop[i]) {
            result.append(text, copied, line.begin - copied);
            copied = line.next;
            changed = true;
            continue;
        }
        if (static_cast<long>(i) == replace) {
            std::string updated = line.name + "=" + value;
            if (text.compare(line.begin, line.end - line.begin, updated) != 0) {
                result.append(text, copied, line.begin - copied);
                result += updated;
                copied = line.end;
                changed = true;
            }
        }
        if (static_cast<long>(i) == insert_after) {
            result.append(text, copied, line.next - copied);
            if (line.next == line.end) result += eol;
            result += std::string(key) + "=" + value + eol;
            copied = line.next;
            changed = true;
        }
    }
    result.append(text, copied, std::string::npos);
    if (key && value && first_section < 0) {
        if (!result.empty() && result.back() != '\n') result += eol;
        if (!result.empty()) result += eol;
        result += "[" + std::string(section) + "]" + eol + key + "=" + value + eol;
        changed = true;
    }
    return changed;
}

// Opens the file and takes its write lock; retries when a writer replaced the
// file while this one waited for the lock.
int open_locked(const std::string &path, bool create) {
    for (;;) {
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
        if (fd < 0) return -1;
        if (flock(fd, LOCK_EX) != 0) {
            ::close(fd);
            return -1;
        }
        struct stat held, named;
        if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            return fd;
        ::close(fd);
    }
}

bool write_all(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t count = write(fd, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        done += count;
    }
    return true;
}

bool replace_file(const std::string &path, int locked_fd, const std::string &text) {
    std::string temporary = path + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) return false;
    struct stat info;
    bool written = write_all(fd, text) && fstat(locked_fd, &info) == 0 &&
                   fchmod(fd, info.st_mode & 07777) == 0 && fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (written && rename(temporary.c_str(), path.c_str()) == 0) return true;
    unlink(temporary.c_str());
    return false;
}

} // namespace

std::string profile_get_string(const std::string &path, const char *section, const char *key,
                               const char *default_value) {
    if (!section) return joined(profile_sections(path));
    if (!key || !*key) return joined(profile_keys(path, section));
    std::string result = default_value ? default_value : "";
    for_each_key(*read_lines(path), section, [&](const Line &line) {
        if (!same_name(line.name, key)) return true;
        result = line.value;
        return false;
    });
    return result;
}

std::vector<std::string> profile_sections(const std::string &path) {
    std::vector<std::string> names;
    Lines lines = read_lines(path);
    for (const Line &line : *lines)
        if (line.kind == Line::kSection) add_unique(names, line.name);
    return names;
}

std::vector<std::string> profile_keys(const std::string &path, const char *section) {
    std::vector<std::string> names;
    if (!section) return names;
    for_each_key(*read_lines(path), section, [&](const Line &line) {
        add_unique(names, line.name);
        return true;
    });
    return names;
}

std::vector<ProfileEntry> profile_entries(const std::string &path, const char *section) {
    std::vector<ProfileEntry> entries;
    if (!section) return entries;
    std::unordered_set<std::string> seen; // lower-cased: the first occurrence wins
    for_each_key(*read_lines(path), section, [&](const Line &line) {
        std::string folded = line.name;
        for (char &c : folded)
            c = char(tolower((unsigned char)c));
        if (seen.insert(folded).second) entries.push_back({line.name, line.value});
        return true;
    });
    return entries;
}

bool profile_write_string(const std::string &path, const char *section, const char *key,
                          const char *value) {
    if (!storable(section, key, value)) return false;
    bool setting = key && value;
    int fd = open_locked(path, setting);
    // Nothing to remove from a file that does not exist.
    if (fd < 0) return !setting && errno == ENOENT;
    std::string text, edited;
    bool done = read_descriptor(fd, text) == ReadStatus::kRead;
    if (done && edit(text, section, key, value, edited)) done = replace_file(path, fd, edited);
    ::close(fd);
    return done;
}

ProfileCheck profile_check(const std::string &path) {
    ProfileCheck check;
    std::string text;
    ReadStatus status = read_file(path, text);
    check.present = status != ReadStatus::kMissing;
    check.too_large = status == ReadStatus::kTooLarge;
    if (status != ReadStatus::kRead) return check;
    check.readable = true;
    check.binary = std::memchr(text.data(), 0, text.size()) != nullptr;
    int number = 0;
    for (const Line &line : parse(text)) {
        number++;
        if (line.kind != Line::kBroken) continue;
        if (check.broken_lines++ == 0) check.first_broken_line = number;
    }
    return check;
}

} // namespace platform
