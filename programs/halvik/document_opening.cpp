// Viewer templates, the whole-PDF check and the local copies of downloaded documents.
#include "document_opening.h"

#include "kernel/utilities.h"
#include "model.h"
#include "platform/process.h"
#include "tansyl/tansyl.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

constexpr size_t kMaxProgramName = 31;
constexpr size_t kTailSize = 1024;
// Outside texts stand in the line as kMark, their number and kMarkEnd while it is split.
constexpr char kMark = '\x01';
constexpr char kMarkEnd = '\x02';

struct Expansion {
    std::string line;
    std::vector<std::string> texts;
    void Outside(const std::string &text) {
        line += kMark + std::to_string(texts.size()) + kMarkEnd;
        texts.push_back(text);
    }
    std::string Resolve(const std::string &word) const {
        std::string result;
        for (size_t i = 0; i < word.size(); ++i) {
            const size_t end = word[i] == kMark ? word.find(kMarkEnd, i) : std::string::npos;
            if (end == std::string::npos) {
                result += word[i];
                continue;
            }
            result += texts[std::stoul(word.substr(i + 1, end - i - 1))];
            i = end;
        }
        return result;
    }
};

} // namespace

bool Expand_Template(const std::string &templ, const std::string &file,
                     const std::string *destination, const std::string &root,
                     std::vector<std::string> *argv) {
    argv->clear();
    if (templ.find_first_of(std::string{kMark, kMarkEnd}) != std::string::npos) return false;
    const size_t dot = file.rfind('.');
    const std::string stem = dot == std::string::npos ? file : file.substr(0, dot);
    Expansion out;
    int depth = 0;
    const bool trace = Halvik_Settings().trace;
    for (size_t i = 0; i < templ.size(); ++i) {
        if (trace) {
            LogMessage("INFO: templ-sp: ", templ.c_str() + i);
            LogMessage("INFO: templ-dp: ", out.Resolve(out.line).c_str());
        }
        const char c = templ[i];
        if (c == '%' && i + 1 < templ.size() && templ[i + 1] == 's') {
            if (depth == 0) out.Outside(root);
            i++;
        } else if (c == '^') {
            out.Outside(stem);
        } else if (c == '#') {
            if (destination) out.Outside(*destination);
        } else if (c == '{' || c == '}') {
            if (!destination) depth += c == '{' ? 1 : -1;
        } else if (c == '~') {
            if (depth != 0) continue;
            if (++i == templ.size()) break;
            out.line += templ[i];
        } else if (c == '<') {
            const size_t close = templ.find('>', i + 1);
            const std::string name = templ.substr(i + 1, close - i - 1);
            const char *found =
                name.size() <= kMaxProgramName ? TNSearch("Program", name.c_str()) : nullptr;
            if (found) out.Outside(found);
            if (close == std::string::npos) break;
            i = close;
        } else if (depth == 0) {
            out.line += c;
        }
    }
    std::vector<std::string> words;
    if (out.line.find_first_not_of(" \t") == std::string::npos) return true;
    if (!platform::split_command_line(out.line, &words)) return false;
    for (const std::string &word : words)
        argv->push_back(out.Resolve(word));
    return true;
}

int Is_Whole_PDF(const char *path) {
    FILE *file = fopen(path, "rb");
    if (!file) return 0;
    char head[6];
    bool whole = fread(head, 1, sizeof head, file) == sizeof head &&
                 (memcmp(head, "%PDF-1", 6) == 0 || memcmp(head, "%PDF-2", 6) == 0);
    if (whole && fseeko(file, 0, SEEK_END) == 0) {
        const off_t size = ftello(file);
        const size_t tail = size_t(std::min<off_t>(size, kTailSize));
        std::string bytes(tail, '\0');
        whole = size >= 0 && fseeko(file, size - off_t(tail), SEEK_SET) == 0 &&
                fread(bytes.data(), 1, tail, file) == tail &&
                bytes.find("startxref") != std::string::npos;
    } else {
        whole = false;
    }
    fclose(file);
    return whole ? 1 : 0;
}

std::string Local_Document_Path(const std::string &folder, const std::string &name) {
    namespace fs = std::filesystem;
    std::string relative = name;
    NormalizePath(relative.data());
    if (folder.empty() || relative.empty() || relative[0] == '/' ||
        (relative.size() > 1 && relative[1] == ':'))
        return "";
    for (const fs::path &part : fs::path(relative))
        if (part == "..") return "";
    const fs::path root = fs::path(folder).lexically_normal();
    const fs::path local = (root / relative).lexically_normal();
    const std::string inside = (root / "").lexically_normal().string();
    return local.string().rfind(inside, 0) == 0 && local.string().size() > inside.size()
               ? local.string()
               : "";
}

std::string Document_URL(const std::string &server, const std::string &name) {
    static const char *kHex = "0123456789ABCDEF";
    std::string path;
    for (unsigned char c : name) {
        if (isalnum(c) || strchr("-._~/", c)) {
            path += char(c);
        } else if (c == '\\') {
            path += '/';
        } else {
            path += '%';
            path += kHex[c >> 4];
            path += kHex[c & 15];
        }
    }
    return server + "/" + path;
}

const std::string &Get_Document_Server() {
    static const std::string server = [] {
        const char *value = TNSVar("DOCSERVER");
        return std::string(value && *value ? value : kDefaultDocumentServer);
    }();
    return server;
}

bool Make_Parent_Folders(const std::string &path) {
    std::string copy = path;
    NormalizePath(copy.data());
    const size_t slash = copy.rfind('/');
    if (slash == std::string::npos || slash == 0) return true;
    copy.resize(slash);
    return MakeDirs(copy.c_str()) == 0;
}
