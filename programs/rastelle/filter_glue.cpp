/*
 * Wraps Tansyl's C calls for the import filters, turning a null answer into an empty optional and
 * copying each string found so that the caller owns it.
 */
#include "programs/rastelle/filter_glue.h"

#include <cstdlib>

#include "platform/files.h"
#include "tansyl/tansyl.h"

void Filter_Ready(const char *program_name) {
    if (!TNSReady(program_name)) std::exit(1);
}

std::optional<std::string> Filter_LocateFile(const std::string &name, const char *file_type) {
    if (platform::file_exists(name)) return name;
    if (const char *path = TNSearch(file_type, name.c_str())) return std::string(path);
    return std::nullopt;
}

std::optional<std::string> Filter_Var(const char *name) {
    if (const char *value = TNSVar(name)) return std::string(value);
    return std::nullopt;
}

std::string Filter_CommentText(const std::string &text) {
    std::string line = text;
    // Bytes from 0x80 up stay, so UTF-8 names survive, and the length does not change.
    for (char &c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return line;
}
