#include "platform/registry_script.h"

#include <cctype>
#include <cstdlib>

namespace platform {

RegistryScriptLine read_registry_script_line(const std::string &line) {
    RegistryScriptLine read;
    if (!line.empty() && line[0] == '[') {
        read.kind = RegistryScriptLine::kSection;
        size_t slash = line.find('\\');
        if (slash == std::string::npos) return read;
        read.root = line.substr(1, slash - 1);
        size_t close = line.find(']', slash);
        read.key = line.substr(slash + 1, close == std::string::npos ? close : close - slash - 1);
        return read;
    }
    size_t equals = line.find('=');
    if (equals == std::string::npos) return read;
    read.name = line.substr(0, equals);
    std::string value = line.substr(equals + 1);
    if (read.name.size() >= 2 && read.name.front() == '"' && read.name.back() == '"')
        read.name = read.name.substr(1, read.name.size() - 2);
    else if (read.name == "@")
        read.name.clear();
    read.kind = RegistryScriptLine::kIgnored;
    if (!value.empty() && value[0] == '"') {
        read.kind = RegistryScriptLine::kText;
        size_t close = value.find('"', 1);
        read.text = value.substr(1, close == std::string::npos ? close : close - 1);
    } else if (!value.empty() &&
               (isdigit(static_cast<unsigned char>(value[0])) || value[0] == '-')) {
        read.kind = RegistryScriptLine::kNumber;
        read.number = uint32_t(int32_t(strtol(value.c_str(), nullptr, 10)));
    }
    return read;
}

} // namespace platform
