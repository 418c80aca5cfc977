// Loading the TeX engine library and binding its entries by name.
#include "dvi/link/tex_link.h"
#include "platform/shared_library.h"
#include "tansyl/tansyl.h"

#include <cstring>
#include <string>

// Fills and empties the slots of TeXLink.engine as the library comes and goes. The slots are
// cleared before the library is unloaded, so a later TEX_CALL finds null and not an address inside
// a library that is gone. Loading unloads first, so a failed load leaves no old entry behind.
void Unload_TeX_Engine() {
#define TEX_ENGINE_CLEAR(name) TeXLink.engine.name.store(nullptr, std::memory_order_release);
    TEX_ENGINE_ENTRIES(TEX_ENGINE_CLEAR)
#undef TEX_ENGINE_CLEAR
    platform::unload_library(TeXLink.engine.library);
    TeXLink.engine.library = nullptr;
}

int Load_TeX_Engine() {
    Unload_TeX_Engine();
    std::string full = platform::program_library_path(kTeXEngineLibrary);
    std::string reason;
    TeXLink.engine.library = platform::load_library(full, &reason);
    if (!TeXLink.engine.library) {
        LogMessage("ERROR: download ", full.c_str());
        LogMessage("ERROR: with ", reason.c_str());
        return 0;
    }
#define TEX_ENGINE_BIND(name)                                                                      \
    TeXLink.engine.name.store(reinterpret_cast<decltype(&::name)>(                                 \
                                  platform::library_entry(TeXLink.engine.library, #name)),         \
                              std::memory_order_release);
    // Entries are not checked one by one: the result is 1 once the library itself has loaded.
    TEX_ENGINE_ENTRIES(TEX_ENGINE_BIND)
#undef TEX_ENGINE_BIND
    return 1;
}

// The kind comes from the case-sensitive start of the text; null and unmarked texts are kind 1.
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
