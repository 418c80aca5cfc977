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
    std::string full = std::string(TeXWorkDir) + fileName;
    return CompareNames(bufferName, full.c_str(), fold);
}

const char *Strip_TeX_Dir(const char *path) {
    size_t n = strlen(TeXWorkDir);
    if (!path || n == 0 || strlen(path) <= n) return path;
    for (size_t i = 0; i < n; ++i) {
        char x = path[i], y = TeXWorkDir[i];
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

int Parse_Source_Special(char *text) {
    const char *at = text;
    while (*at == ' ')
        ++at;
    std::string file;
    if (*at == ':' || *at == ';') {
        const char *second = strchr(at + 1, ':');
        const char *third = second ? strchr(second + 1, ':') : nullptr;
        if (!third) {
            LogMessage("Warning: wrong special format: ", text);
            return 0;
        }
        file = third + 1;
    } else if (strncasecmp(at, "om:", 3) == 0) {
        const char *equals = strchr(at + 3, '=');
        if (!equals || strncasecmp(at + 3, "lines", 5) != 0) return 1;
        SourceLines lines = DVI_Parse_Source_Lines(equals + 1);
        if (!lines.wellFormed) {
            LogMessage("Warning: wrong special format: ", text);
            return 0;
        }
        file = lines.file;
        LogMessage("Source File: ", file.c_str());
    } else if (strncasecmp(at, "src:", 4) == 0) {
        // TeX Live writes "src:LINE FILE"; "src:FILE LINE" and a file alone are read too.
        int32_t line = 0;
        if (!DVI_Parse_Src_Special(at + 4, &file, &line)) {
            const char *name = at + 4;
            while (*name == ' ')
                ++name;
            file = name;
        }
    } else {
        LogMessage("WARNING: Unsupported special: ", text);
        *text = 0;
        return 0;
    }
    memmove(text, file.c_str(), file.size() + 1);
    return file.empty() ? 0 : 1;
}

int Get_Special_Source(int32_t offset, char *buffer, int32_t size) {
    if (size <= 0) return 0;
    buffer[0] = 0;
    if (offset == 0 || !CurrentDocument) return 0;
    char text[kDviSourceFileMax * 2];
    if (!DVI_Read_Special(CurrentDocument, offset, text, sizeof text)) {
        LogMessage("SRC_File=", " [special isn't accesible]");
        return 0;
    }
    if (!Parse_Source_Special(text)) return 0;
    snprintf(buffer, size_t(size), "%s", text);
    return 1;
}
