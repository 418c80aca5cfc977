// The lines of a registry script in the registry editor's export format, read one at a time:
// section lines "[ROOT\key path]" and value lines name=value (a quoted text, or a decimal
// number for a 32-bit value). Quoted texts are taken literally.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct RegistryScriptLine {
    enum Kind {
        kSection, // root and key; no "\": both empty
        kText,    // name (empty: the key's default value) and text
        kNumber,  // name and number
        kIgnored, // a value line whose value is neither
        kOther,   // no "=" (and no section)
    } kind = kOther;
    std::string root, key, name, text;
    uint32_t number = 0;
};

RegistryScriptLine read_registry_script_line(const std::string &line);

} // namespace platform
