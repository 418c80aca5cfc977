// Source file names as the engine, the source specials and the edit buffers give them: taken
// in the main file's folder when relative, "/" and "\" alike.
#include "dvi/link/tex_link.h"
#include "editor/editor.h"

#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// 0 when both texts end together with every character alike.
int CompareNames(const char *a, const char *b, bool fold) {
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        bool same = x == y || (IsSeparator(x) && IsSeparator(y)) ||
                    (fold && toupper(uint8_t(x)) == toupper(uint8_t(y)));
        if (!same) return uint8_t(x) < uint8_t(y) ? -1 : 1;
        if (!x) return 0;
    }
}

} // namespace

int Is_Absolute_Path(const char *path) {
    if (!path) return 0;
    if (isalpha(uint8_t(path[0])) && path[1] == ':') return 1;
    return path[0] == '/' || (path[0] == '\\' && path[1] == '\\');
}

int Compare_Source_Names(const char *bufferName, const char *fileName, bool fold) {
    if (!bufferName || !fileName) return 1;
    if (fileName[0] == '*' || Is_Absolute_Path(fileName))
        return CompareNames(bufferName, fileName, fold);
    std::string full = std::string(TeXLink.workDir) + fileName;
    return CompareNames(bufferName, full.c_str(), fold);
}

const char *Strip_TeX_Dir(const char *path) {
    size_t n = strlen(TeXLink.workDir);
    if (!path || n == 0 || strlen(path) <= n) return path;
    for (size_t i = 0; i < n; ++i) {
        char x = path[i], y = TeXLink.workDir[i];
        if (!(x == y || (IsSeparator(x) && IsSeparator(y)) ||
              toupper(uint8_t(x)) == toupper(uint8_t(y))))
            return path;
    }
    return path + n;
}

EditBuffer *Find_Source_Buffer(const char *fileName) {
    // On Linux "Intro.tex" and "intro.tex" are two files: the name as given comes first.
    for (bool fold : {false, true})
        for (EditBuffer *buffer = BufferList; buffer; buffer = buffer->next)
            if (Compare_Source_Names(buffer->name, fileName, fold) == 0) return buffer;
    return nullptr;
}
