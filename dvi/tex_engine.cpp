// Loading the TeX engine library and binding its entries by name.
#include "dvi/tex_engine.h"
#include "platform/folders.h"
#include "platform/shared_library.h"
#include "tansyl/tansyl.h"

#include <cstring>
#include <string>

TeXEngine Ostrex;

namespace {

// A bare library name is looked for beside the programs, then in the build tree's lib/.
std::string LibraryPath(const std::string &path) {
    if (path.find('/') != std::string::npos) return path;
    std::string program = platform::executable_path();
    std::string folder = program.substr(0, program.rfind('/') + 1);
    for (const std::string &candidate : {folder + path, folder + "../lib/" + path})
        if (FILE *file = fopen(candidate.c_str(), "rb")) {
            fclose(file);
            return candidate;
        }
    return path;
}

} // namespace

void Unload_TeX_Engine() {
#define TEX_ENGINE_CLEAR(name) Ostrex.name.store(nullptr, std::memory_order_release);
    TEX_ENGINE_ENTRIES(TEX_ENGINE_CLEAR)
#undef TEX_ENGINE_CLEAR
    platform::unload_library(Ostrex.library);
    Ostrex.library = nullptr;
}

int Load_TeX_Engine(const char *path) {
    Unload_TeX_Engine();
    std::string full = LibraryPath(path ? path : "");
    std::string reason;
    Ostrex.library = platform::load_library(full, &reason);
    if (!Ostrex.library) {
        LogMessage("ERROR: download ", full.c_str());
        LogMessage("ERROR: with ", reason.c_str());
        return 0;
    }
#define TEX_ENGINE_BIND(name)                                                                      \
    Ostrex.name.store(                                                                             \
        reinterpret_cast<decltype(&::name)>(platform::library_entry(Ostrex.library, #name)),       \
        std::memory_order_release);
    TEX_ENGINE_ENTRIES(TEX_ENGINE_BIND)
#undef TEX_ENGINE_BIND
    return 1;
}

void TeX_Engine_Message(const char *text) {
    int kind = 1;
    if (text && strncmp(text, "INFO", 4) == 0)
        kind = 2;
    else if (text && strncmp(text, "WARNING", 7) == 0)
        kind = 4;
    else if (text && strncmp(text, "ERROR", 5) == 0)
        kind = 5;
    TNSMessage("Ostrex: ", text ? text : "", kind);
}
