#include "platform/registry_store.h"

#include "platform/folders.h"
#include "platform/profile.h"

#include <cstdio>
#include <strings.h>

namespace platform {

namespace {

constexpr const char *kDefaultValueName = "@";
constexpr char kKeySeparator = '\\';
constexpr const char *kIniExtension = ".ini";

struct RootKey {
    uint32_t handle;
    const char *name;
};
constexpr RootKey kRootKeys[] = {
    {kHKeyClassesRoot, "HKEY_CLASSES_ROOT"},
    {kHKeyCurrentUser, "HKEY_CURRENT_USER"},
    {kHKeyLocalMachine, "HKEY_LOCAL_MACHINE"},
    {kHKeyUsers, "HKEY_USERS"},
};

// The section of a key path: empty parts (doubled or outer separators) are dropped.
std::string key_section(const std::string &subkey) {
    std::string section(1, kKeySeparator);
    size_t begin = 0;
    while (begin <= subkey.size()) {
        size_t end = subkey.find(kKeySeparator, begin);
        if (end == std::string::npos) end = subkey.size();
        if (end > begin) {
            if (section.size() > 1) section += kKeySeparator;
            section.append(subkey, begin, end - begin);
        }
        begin = end + 1;
    }
    return section;
}

const char *value_name(const char *name) {
    return name && *name ? name : kDefaultValueName;
}

bool has_section(const std::string &file, const std::string &section) {
    for (const std::string &name : profile_sections(file)) {
        if (strcasecmp(name.c_str(), section.c_str()) == 0) return true;
    }
    return false;
}

bool has_subkeys(const std::string &file, const std::string &section) {
    std::string prefix = section.size() > 1 ? section + kKeySeparator : section;
    for (const std::string &name : profile_sections(file)) {
        if (name.size() > prefix.size() &&
            strncasecmp(name.c_str(), prefix.c_str(), prefix.size()) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string registry_file(uint32_t root) {
    for (const RootKey &key : kRootKeys) {
        if (key.handle == root) {
            return special_folder(kFolderAppData) + kRegistryFolder + "/" + key.name +
                   kIniExtension;
        }
    }
    return "";
}

bool registry_set_value(uint32_t root, const std::string &subkey, const char *name,
                        const std::string &data) {
    std::string file = registry_file(root);
    if (file.empty()) return false;
    std::string folder = file.substr(0, file.rfind('/'));
    std::string error;
    if (!make_directories(folder, error)) return false;
    // Quoted, so that the reader keeps outer blanks and quotes of the text.
    std::string quoted = "\"" + data + "\"";
    return profile_write_string(file, key_section(subkey).c_str(), value_name(name),
                                quoted.c_str());
}

bool registry_set_dword(uint32_t root, const std::string &subkey, const char *name,
                        uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "dword:%08x", unsigned(value));
    return registry_set_value(root, subkey, name, text);
}

bool registry_get_value(uint32_t root, const std::string &subkey, const char *name,
                        std::string *data) {
    std::string file = registry_file(root);
    if (file.empty()) return false;
    std::string section = key_section(subkey);
    if (!has_section(file, section)) return false;
    for (const std::string &key : profile_keys(file, section.c_str())) {
        if (strcasecmp(key.c_str(), value_name(name)) == 0) {
            *data = profile_get_string(file, section.c_str(), key.c_str(), nullptr);
            return true;
        }
    }
    if (name && *name) return false;
    data->clear();
    return true;
}

bool registry_delete_key(uint32_t root, const std::string &subkey) {
    std::string file = registry_file(root);
    if (file.empty()) return false;
    std::string section = key_section(subkey);
    if (!has_section(file, section) || has_subkeys(file, section)) return false;
    return profile_write_string(file, section.c_str(), nullptr, nullptr);
}

bool registry_delete_value(uint32_t root, const std::string &subkey, const char *name) {
    std::string file = registry_file(root);
    if (file.empty()) return false;
    std::string section = key_section(subkey);
    if (!has_section(file, section)) return false;
    return profile_write_string(file, section.c_str(), value_name(name), nullptr);
}

} // namespace platform
