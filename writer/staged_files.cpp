// The files of a document under temporary names until the document is complete.
#include "writer/writer_internal.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

std::string PDFWrite_StageFile(const std::string &path) {
    std::string temporary = path + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) return "";
    mode_t mask = umask(0); // the file gets the mode a file made by fopen gets
    umask(mask);
    (void)fchmod(fd, 0666 & ~mask); // ours, just made: a refusal leaves it private
    close(fd);
    PdfWriter.staged.emplace_back(path, temporary);
    return temporary;
}

std::string PDFWrite_StagedName(const std::string &path) {
    for (const auto &[name, temporary] : PdfWriter.staged)
        if (name == path) return temporary;
    return path;
}

void PDFWrite_DropStaged(const std::string &path) {
    auto &staged = PdfWriter.staged;
    for (auto file = staged.begin(); file != staged.end(); ++file) {
        if (file->first != path) continue;
        unlink(file->second.c_str());
        staged.erase(file);
        return;
    }
}

bool PDFWrite_CommitFiles() {
    bool all = true;
    for (const auto &[name, temporary] : PdfWriter.staged) {
        if (rename(temporary.c_str(), name.c_str()) == 0) continue;
        LogMessage("PDFWrite ERROR: Can't give the file its name: ", name.c_str());
        unlink(temporary.c_str());
        all = false;
    }
    PdfWriter.staged.clear();
    return all;
}

void PDFWrite_DiscardFiles() {
    for (const auto &file : PdfWriter.staged)
        unlink(file.second.c_str());
    PdfWriter.staged.clear();
}
