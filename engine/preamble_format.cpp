// Precompiled preambles: their keys, the notes of what each read, and the cache folder.
#include "engine/preamble_format.h"
#include "engine/format_cache.h"
#include "platform/folders.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace ostrex {

namespace {

namespace fs = std::filesystem;

constexpr char kBeginDocument[] = "\\begin{document}";
constexpr char kCacheFolder[] = "/tarnel/ostrex-preambles";
constexpr char kNamePrefix[] = "ostrex-";
constexpr char kReadNote[] = ".read"; // beside each format: its key and the files it read
// An entry of the note is three lines: one of these kinds, the file's name and its stamp, which is
// the text's hash for a served file.
constexpr char kFileEntry[] = "file", kServedEntry[] = "served";

std::string ReadWhole(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Sixteen hex digits and the closing zero make the 17 bytes. std::hash may differ between standard
// libraries; a differing value only means that a kept format isn't found.
std::string TextHash(const std::string &text) {
    char hex[17];
    snprintf(hex, sizeof hex, "%016zx", std::hash<std::string>{}(text));
    return hex;
}

// Two keys can share a hash, so the name alone proves nothing: the whole key stands in the note
// and FindPreambleFormat() compares it.
std::string FormatName(const std::string &key) {
    return kNamePrefix + TextHash(key);
}

// The note's entries after the key: what each file read was.
std::string ReadEntries(const std::string &fls, const NameInRun &nameInRun,
                        const std::string &jobName, const std::string &mainName,
                        const std::map<std::string, std::string> &served, bool *keepable) {
    // A set, since the recorder can name a file more than once; it also puts the entries in a
    // fixed order.
    std::set<std::string> entries;
    std::istringstream lines(fls);
    std::string line;
    *keepable = true;
    while (std::getline(lines, line)) {
        bool input = line.compare(0, 6, "INPUT ") == 0, output = line.compare(0, 7, "OUTPUT ") == 0;
        if (!input && !output) continue;
        std::string name = nameInRun(line.substr(input ? 6 : 7));
        // Any other file written makes the format unfit, because a run that starts after the
        // preamble wouldn't write it.
        if (output) {
            *keepable = *keepable && (name == jobName + ".log" || name == jobName + ".fmt");
            continue;
        }
        if (name == mainName) continue; // its preamble is in the key
        auto text = served.find(name);
        if (text != served.end()) {
            entries.insert(std::string(kServedEntry) + "\n" + name + "\n" + TextHash(text->second) +
                           "\n");
        } else if (name[0] == '/') {
            std::string stamp = FileStamp(name);
            *keepable = *keepable && !stamp.empty();
            entries.insert(std::string(kFileEntry) + "\n" + stamp);
        } else {
            *keepable = false; // neither served nor found in a TeX tree
        }
    }
    std::string text;
    for (const std::string &entry : entries)
        text += entry;
    return text;
}

// A run from the format skips the preamble and so wouldn't repeat its messages; a preamble that
// gave any is therefore not kept.
bool CleanLog(const std::string &log) {
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line))
        if (line.compare(0, 1, "!") == 0 || line.find("Warning") != std::string::npos) return false;
    return true;
}

// Whether each file the note names is as it was.
bool EntriesHold(std::istream &entries,
                 const std::function<const std::string *(const std::string &)> &served) {
    std::string kind, name, stamp;
    while (std::getline(entries, kind)) {
        // A note that breaks off within an entry counts as not holding.
        if (!std::getline(entries, name) || !std::getline(entries, stamp)) return false;
        if (kind == kFileEntry) {
            if (FileStamp(name) != name + "\n" + stamp + "\n") return false;
        } else if (kind == kServedEntry) {
            const std::string *text = served(name);
            if (!text || TextHash(*text) != stamp) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Removes the formats used longest ago beyond the folder's room.
void Evict(const std::string &folder) {
    std::vector<std::pair<fs::file_time_type, fs::path>> notes;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == kReadNote)
            notes.emplace_back(fs::last_write_time(entry.path(), error), entry.path());
    if (notes.size() <= size_t(kMaxPreambleFormats)) return;
    std::sort(notes.begin(), notes.end());
    // Oldest first, leaving the newest: with eight notes and room for six, i takes 0 and 1.
    for (size_t i = 0; i + size_t(kMaxPreambleFormats) < notes.size(); ++i) {
        fs::path format = notes[i].second;
        // Drops the last extension only, so "x.fmt.read" becomes "x.fmt". The format goes before
        // its note, since this function finds formats by their notes.
        format.replace_extension();
        fs::remove(format, error);
        fs::remove(notes[i].second, error);
    }
}

} // namespace

size_t PreambleEnd(const std::string &text) {
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = std::min(text.find('\n', lineStart), text.size());
        for (size_t at = lineStart; at < lineEnd; ++at) {
            // The rest of the line is a comment, unless the percent sign is escaped: in "50\%
            // \begin{document}" the search goes on and finds it.
            if (text[at] == '%' && (at == lineStart || text[at - 1] != '\\')) break;
            if (text.compare(at, sizeof kBeginDocument - 1, kBeginDocument) == 0) return at;
        }
        lineStart = lineEnd + 1;
    }
    return std::string::npos;
}

// Length and line ends stay the same, so the lines and columns after the preamble do too. With
// "\a", a line end and "\b\begin{document}", end is 5 and the last line starts at 3: the first
// line becomes "% " and "\b" two spaces.
std::string WithoutPreamble(const std::string &text, size_t end) {
    std::string body = text;
    size_t lastLine = text.rfind('\n', end == 0 ? 0 : end - 1);
    lastLine = lastLine == std::string::npos || end == 0 ? 0 : lastLine + 1;
    for (size_t at = 0; at < lastLine; ++at)
        if (body[at] != '\n') body[at] = at == 0 || body[at - 1] == '\n' ? '%' : ' ';
    std::fill(body.begin() + std::ptrdiff_t(lastLine), body.begin() + std::ptrdiff_t(end), ' ');
    return body;
}

std::string PreambleKey(const std::vector<std::string> &arguments, const std::string &jobName,
                        const std::string &mainText, const std::vector<std::string> &servedNames,
                        const std::vector<std::string> &folderNames) {
    size_t end = PreambleEnd(mainText);
    if (end == std::string::npos || mainText.compare(0, 2, "%&") == 0) return "";
    std::string key = "job " + jobName + "\n";
    for (const std::string &argument : arguments)
        if (argument.compare(0, 13, "-interaction=") != 0) key += "argument " + argument + "\n";
    // Takes the names by value and sorts its copy: the order in which a folder happens to be
    // listed mustn't change the key.
    auto addNames = [&key](const char *kind, std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        for (const std::string &name : names)
            key += kind + name + "\n";
    };
    addNames("served ", servedNames);
    addNames("beside ", folderNames);
    return key + "preamble\n" + mainText.substr(0, end);
}

std::string PreambleFolder() {
    std::string cache = platform::xdg_folder(platform::XdgFolder::kCacheHome);
    return cache.empty() ? "" : cache + kCacheFolder;
}

std::string
FindPreambleFormat(const std::string &folder, const std::string &key,
                   const std::function<const std::string *(const std::string &)> &served) {
    if (folder.empty() || key.empty()) return "";
    std::string name = FormatName(key);
    std::string note = folder + "/" + name + ".fmt" + kReadNote;
    std::ifstream file(note, std::ios::binary);
    std::string length;
    if (!std::getline(file, length)) return "";
    // The note starts with the key's length because the key itself has line ends. Text that isn't
    // a number gives 0, and a negative one is raised to 0 before it becomes a size.
    std::string noted(size_t(std::max(0L, std::atol(length.c_str()))), '\0');
    // A note shorter than its length says makes this read fail, which the test of file below
    // catches. After a full read the stream stands at the first entry, where EntriesHold() goes
    // on.
    file.read(noted.data(), std::streamsize(noted.size()));
    std::error_code error;
    if (!file || noted != key || !fs::is_regular_file(folder + "/" + name + ".fmt", error) ||
        !EntriesHold(file, served))
        return "";
    fs::last_write_time(note, fs::file_time_type::clock::now(), error); // used last
    return name;
}

// The three tests ask for just what WithoutPreamble() relies on: percent signs that start
// comments, blanks that are spaces and ordinary line ends. If one fails, \ostrexdump gets no
// meaning here; undefined, it is an error in the log, and KeepPreambleFormat() turns the run down.
std::string DumpLine(const std::string &format, const std::string &mainName) {
    return "&" + format + " \\input " + mainName +
           " \\ifnum\\catcode37=14 \\ifnum\\catcode32=10 \\ifnum\\endlinechar=13 "
           "\\let\\ostrexdump\\dump\\fi\\fi\\fi\\ostrexdump";
}

bool KeepPreambleFormat(const std::string &folder, const std::string &key,
                        const std::string &runFolder, const NameInRun &nameInRun,
                        const std::string &jobName, const std::string &mainName,
                        const std::map<std::string, std::string> &served) {
    std::string run = runFolder + "/" + jobName;
    std::error_code error;
    if (folder.empty() || key.empty() || !fs::is_regular_file(run + ".fmt", error) ||
        !CleanLog(ReadWhole(run + ".log")))
        return false;
    bool keepable = false;
    std::string entries =
        ReadEntries(ReadWhole(run + ".fls"), nameInRun, jobName, mainName, served, &keepable);
    std::string problem;
    if (!keepable || !platform::make_directories(folder, problem)) return false;
    std::string format = folder + "/" + FormatName(key) + ".fmt";
    // The note is written last, as a format is looked up through it: one without a note isn't
    // used. If either step fails the format is removed, because Evict() wouldn't find it.
    if (!InflateFile(run + ".fmt", format) ||
        !ReplaceFile(format + kReadNote, std::to_string(key.size()) + "\n" + key + entries)) {
        fs::remove(format, error);
        return false;
    }
    // Comes after the new note is written, so that it is counted among the newest.
    Evict(folder);
    return true;
}

} // namespace ostrex
