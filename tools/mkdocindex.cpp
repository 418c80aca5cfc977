// mkdocindex: the word index "command.Index" and the catalogue "Halvik.ini" of the
// documentation organiser, made from a documentation folder.
//   mkdocindex DOC-FOLDER OUT-FOLDER
//   mkdocindex --lookup INDEX WORD      prints the word's locations (exit 0 found, 1 absent,
//                                       2 unusable index)
// Every PDF below the folder (links followed) is named by its relative path; its words are the
// TeX commands (a backslash and ASCII letters) and environments ("{NAME}" for \begin{NAME})
// of the page texts that pdftotext gives, and its folder's and own name at page 1.
#include "platform/process.h"
#include "programs/halvik/model.h"
#include "programs/halvik/word_index_writer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr int kMaxWorkers = 4;
constexpr size_t kMaxCatalogueValue = 63;
constexpr const char *kHelpTitle = "Tarnel TeX>Halvik";
constexpr const char *kHelpFile = "halvik/halvik.html";

struct Folder {
    std::vector<std::string> pdfs;    // relative paths, sorted
    std::vector<std::string> manuals; // .html, .txt and .md files, sorted
};

bool EndsWith(const std::string &text, const char *end) {
    const size_t n = strlen(end);
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// Walks the folder, following links, once through each real folder.
Folder Scan(const fs::path &root) {
    Folder folder;
    std::set<fs::path> seen;
    std::error_code error;
    const auto options = fs::directory_options::follow_directory_symlink |
                         fs::directory_options::skip_permission_denied;
    for (fs::recursive_directory_iterator it(root, options, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_directory(error)) {
            if (!seen.insert(fs::canonical(it->path(), error)).second)
                it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(error)) continue;
        const std::string relative = it->path().lexically_relative(root).generic_string();
        if (EndsWith(relative, ".pdf"))
            folder.pdfs.push_back(relative);
        else if (EndsWith(relative, ".html") || EndsWith(relative, ".txt") ||
                 EndsWith(relative, ".md"))
            folder.manuals.push_back(relative);
    }
    std::sort(folder.pdfs.begin(), folder.pdfs.end());
    std::sort(folder.manuals.begin(), folder.manuals.end());
    return folder;
}

bool IsNameLetter(char c, bool environment) {
    return isascii(c) && (isalpha(c) || (environment && c == '*'));
}

// The words of one page text.
void PageWords(const std::string &text, std::set<std::string> *words) {
    static const std::string kBegin = "\\begin{";
    for (size_t at = text.find('\\'); at != std::string::npos; at = text.find('\\', at + 1)) {
        size_t end = at + 1;
        while (end < text.size() && IsNameLetter(text[end], false))
            end++;
        if (end > at + 1) words->insert(text.substr(at, end - at));
        if (text.compare(at, kBegin.size(), kBegin) != 0) continue;
        size_t name = at + kBegin.size(), close = name;
        while (close < text.size() && IsNameLetter(text[close], true))
            close++;
        if (close > name && close < text.size() && text[close] == '}')
            words->insert("{" + text.substr(name, close - name) + "}");
    }
}

// Every word of a PDF by page; false when pdftotext can't read it.
bool DocumentWords(const fs::path &file, std::vector<std::set<std::string>> *pages) {
    platform::ProcessOutput output;
    if (platform::run_process({"pdftotext", "-q", "-enc", "UTF-8", file.string(), "-"}, nullptr,
                              &output) != 0 ||
        output.exit_code != 0)
        return false;
    size_t start = 0;
    while (start < output.out.size()) {
        size_t end = output.out.find('\f', start);
        if (end == std::string::npos) end = output.out.size();
        pages->emplace_back();
        PageWords(output.out.substr(start, end - start), &pages->back());
        start = end + 1;
    }
    return true;
}

WordIndexSource IndexSource(const fs::path &root, const std::vector<std::string> &pdfs) {
    WordIndexSource source;
    source.documents = pdfs;
    std::vector<std::vector<std::set<std::string>>> texts(pdfs.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    const int count = std::clamp(int(std::thread::hardware_concurrency()) / 2, 1, kMaxWorkers);
    for (int i = 0; i < count; ++i)
        workers.emplace_back([&] {
            for (size_t n; (n = next++) < pdfs.size();)
                if (!DocumentWords(root / pdfs[n], &texts[n]))
                    fprintf(stderr, "mkdocindex: pdftotext can't read %s\n", pdfs[n].c_str());
        });
    for (std::thread &worker : workers)
        worker.join();
    for (size_t n = 0; n < pdfs.size(); ++n) {
        const int document = int(n) + 1;
        const fs::path path(pdfs[n]);
        const std::string folder = path.parent_path().filename().string();
        if (!folder.empty()) source.words[folder][document].insert(1);
        source.words[path.stem().string()][document].insert(1);
        for (size_t page = 0; page < texts[n].size(); ++page)
            for (const std::string &word : texts[n][page])
                source.words[word][document].insert(int(page) + 1);
    }
    return source;
}

// A title and value that a profile line can hold.
bool CatalogueEntry(const std::string &relative, std::string *title) {
    *title = relative;
    std::replace(title->begin(), title->end(), '/', '>');
    return relative.size() <= kMaxCatalogueValue &&
           relative.find_first_of("=\r\n") == std::string::npos && (*title)[0] != '[' &&
           (*title)[0] != ';';
}

bool WriteFile(const fs::path &path, const std::string &bytes) {
    const fs::path temporary = path.string() + ".tmp";
    std::ofstream out(temporary, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    std::error_code error;
    if (out.fail()) return false;
    fs::rename(temporary, path, error);
    return !error;
}

int Make(const fs::path &root, const fs::path &out) {
    std::error_code error;
    if (!fs::is_directory(root, error)) {
        fprintf(stderr, "mkdocindex: %s is not a folder\n", root.c_str());
        return 2;
    }
    Folder folder = Scan(root);
    if (int(folder.pdfs.size()) > kMaxIndexDocuments) {
        fprintf(stderr, "mkdocindex: %zu documents; the index takes the first %d\n",
                folder.pdfs.size(), kMaxIndexDocuments);
        folder.pdfs.resize(kMaxIndexDocuments);
    }
    std::string catalogue = "[Setup]\nTrace=0\nRoot=\n\n[Extensions]\n\n[DOC]\n";
    catalogue += std::string(kHelpTitle) + "=" + kHelpFile + "\n";
    for (const std::string &manual : folder.manuals) {
        std::string title;
        if (CatalogueEntry(manual, &title)) catalogue += title + "=" + manual + "\n";
    }
    fs::create_directories(out, error);
    if (!WriteFile(out / kWordIndexName, WordIndex_Build(IndexSource(root, folder.pdfs))) ||
        !WriteFile(out / "Halvik.ini", catalogue)) {
        fprintf(stderr, "mkdocindex: can't write into %s\n", out.c_str());
        return 2;
    }
    printf("mkdocindex: %zu documents, %zu manuals\n", folder.pdfs.size(), folder.manuals.size());
    return 0;
}

int Lookup(const char *index, const char *word) {
    if (!WordIndex_Open(index)) {
        fprintf(stderr, "mkdocindex: %s is not a usable word index\n", index);
        return 2;
    }
    std::vector<std::string> locations;
    if (uint32_t offset = WordIndex_Find(word)) WordIndex_References(offset, word, &locations);
    for (const std::string &location : locations)
        printf("%s\n", location.c_str());
    return locations.empty() ? 1 : 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 4 && strcmp(argv[1], "--lookup") == 0) return Lookup(argv[2], argv[3]);
    if (argc == 3) return Make(argv[1], argv[2]);
    fprintf(stderr, "usage: mkdocindex DOC-FOLDER OUT-FOLDER\n"
                    "       mkdocindex --lookup INDEX WORD\n");
    return 2;
}
