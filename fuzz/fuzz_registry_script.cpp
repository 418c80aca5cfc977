// Registry script lines as a downloaded script gives them: a section's key stops before its
// "]", a quoted text before its closing quote.
#include "platform/registry_script.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string script(reinterpret_cast<const char *>(data), size);
    for (size_t at = 0; at <= script.size();) {
        size_t end = script.find_first_of("\r\n", at);
        if (end == std::string::npos) end = script.size();
        platform::RegistryScriptLine read =
            platform::read_registry_script_line(script.substr(at, end - at));
        if (read.kind == platform::RegistryScriptLine::kSection &&
            read.key.find(']') != std::string::npos)
            __builtin_trap();
        if (read.kind == platform::RegistryScriptLine::kText &&
            read.text.find('"') != std::string::npos)
            __builtin_trap();
        at = end + 1;
    }
    return 0;
}
