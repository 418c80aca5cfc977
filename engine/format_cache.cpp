// Inflated copies of TeX Live's format files, each with a note of the file it was made from.
#include "engine/format_cache.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/process_info.h"

#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

namespace ostrex {

namespace {

namespace fs = std::filesystem;

// Appended to the user's cache folder; holds the inflated copies and their notes.
constexpr char kCacheFolder[] = "/tarnel/ostrex-formats";
constexpr char kSourceNote[] = ".from"; // beside each copy: the source's path, size and time
constexpr size_t kInflateChunk = 1 << 20;

// A file that is missing or can't be opened reads as "", which matches no stamp.
std::string ReadNote(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool Replace(const std::string &path, const std::function<bool(std::ofstream &)> &write) {
    // The process id keeps two processes writing the same file apart, and the part lies beside its
    // target, so the rename stays within one file system.
    std::string part = path + ".part-" + std::to_string(platform::current_process_id());
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    bool written = out && write(out);
    // Closing flushes the last bytes, so out is tested again below: a full disk may show only
    // here.
    out.close();
    std::error_code error;
    if (written && out) fs::rename(part, path, error);
    if (!written || !out || error) {
        fs::remove(part, error);
        return false;
    }
    return true;
}

bool IsGzip(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    char magic[2] = {};
    file.read(magic, 2);
    // The casts matter where char is signed: there 0x8B reads as -117 and would never equal 139. A
    // file shorter than two bytes fails the read and gives false.
    return file && uint8_t(magic[0]) == 0x1F && uint8_t(magic[1]) == 0x8B;
}

// zlib passes a file that isn't gzip through unchanged, so InflatedFormat tests with IsGzip first.
// Failed writes show in out's state, which Replace checks.
bool Inflate(const std::string &source, std::ofstream &out) {
    gzFile in = gzopen(source.c_str(), "rb");
    if (!in) return false;
    std::vector<char> chunk(kInflateChunk);
    int n;
    while ((n = gzread(in, chunk.data(), unsigned(chunk.size()))) > 0)
        out.write(chunk.data(), n);
    // gzread gives 0 at the end and -1 on an error; gzclose also reports a stream cut off in the
    // middle. The stream is closed once, here or on the next line.
    bool ended = n == 0 && gzclose(in) == Z_OK;
    if (n != 0) gzclose(in);
    return ended;
}

std::string FormatFileName(const std::string &format) {
    return format + ".fmt";
}

} // namespace

std::string FileStamp(const std::string &path) {
    std::error_code error;
    auto size = fs::file_size(path, error);
    if (error) return "";
    auto time = fs::last_write_time(path, error);
    if (error) return "";
    return path + "\n" + std::to_string(size) + " " +
           std::to_string(time.time_since_epoch().count()) + "\n";
}

bool ReplaceFile(const std::string &path, const std::string &text) {
    return Replace(path, [&](std::ofstream &out) { return bool(out << text); });
}

bool InflateFile(const std::string &source, const std::string &copy) {
    return Replace(copy, [&](std::ofstream &out) { return Inflate(source, out); });
}

std::string InflatedFormat(const std::string &source, const std::string &folder) {
    // Taken before inflating: if the source changes meanwhile, the note holds the older stamp and
    // the next call makes the copy again.
    std::string stamp = FileStamp(source);
    if (stamp.empty()) return "";
    // Named by file name alone, so sources of the same name in different folders share one copy.
    std::string copy = folder + "/" + fs::path(source).filename().string();
    std::string note = copy + kSourceNote;
    std::error_code error;
    if (ReadNote(note) == stamp && fs::is_regular_file(copy, error)) return copy;
    if (!IsGzip(source)) return "";
    std::string problem;
    if (!platform::make_directories(folder, problem)) return "";
    // The note is written last, so a run that stops between the two leaves no note vouching for
    // the new copy.
    if (!InflateFile(source, copy) || !ReplaceFile(note, stamp)) return "";
    return copy;
}

std::string FastFormatFolder(const std::string &format) {
    static std::map<std::string, std::string> known; // by format, for the host's life
    auto found = known.find(format);
    if (found != known.end()) return found->second;
    std::string cache = platform::xdg_folder(platform::XdgFolder::kCacheHome);
    // The entry is made at once, so a failure is remembered as "" too and kpsewhich isn't run
    // again for this format. References into a std::map stay valid as it grows.
    std::string &result = known[format];
    if (cache.empty()) return result;
    std::string folder = cache + kCacheFolder;
    // The note names the source the copy was made from: while that is unchanged, kpsewhich
    // needn't be asked.
    std::string note = ReadNote(folder + "/" + FormatFileName(format) + kSourceNote);
    // The first line of a stamp is the source's path; the whole note is then compared with a fresh
    // stamp of that path.
    std::string source = note.substr(0, note.find('\n'));
    if (source.empty() || FileStamp(source) != note) {
        platform::ProcessOutput output;
        if (platform::run_process({"kpsewhich", "-engine=pdftex", FormatFileName(format)}, nullptr,
                                  &output) != 0 ||
            output.exit_code != 0)
            return result;
        source = output.out.substr(0, output.out.find('\n'));
    }
    // The folder counts only once the copy is there; InflatedFormat reuses a current one or makes
    // it anew.
    if (!source.empty() && !InflatedFormat(source, folder).empty()) result = folder;
    return result;
}

} // namespace ostrex
