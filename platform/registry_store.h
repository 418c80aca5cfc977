// The registry: one INI file per predefined root key under the user's config folder. A key
// path is a section ("\" and the path's parts joined by "\"; "\" alone for the root key), a
// value is a line of that section, the default value of a key the line "@".
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The predefined root key handles.
inline constexpr uint32_t kHKeyClassesRoot = 0x80000000u;
inline constexpr uint32_t kHKeyCurrentUser = 0x80000001u;
inline constexpr uint32_t kHKeyLocalMachine = 0x80000002u;
inline constexpr uint32_t kHKeyUsers = 0x80000003u;

// The folder of the root key files below the user's config folder.
inline constexpr const char *kRegistryFolder = "/tarnel/registry";

// The INI file of a root key, or "" for a handle that is none of the predefined ones.
std::string registry_file(uint32_t root);

// Sets a text value (name null or empty: the key's default value), creating the key. False
// for an unknown root or a key, name or text that can't be stored (line ends, a key part
// with "]", a name with "=").
bool registry_set_value(uint32_t root, const std::string &subkey, const char *name,
                        const std::string &data);

// Sets a 32-bit value, stored as regedit writes it ("dword:0000002a"); false as for a text.
bool registry_set_dword(uint32_t root, const std::string &subkey, const char *name, uint32_t value);

// Reads a text value. The default value of an existing key that has none is "". False when
// the root is unknown, or the key or the named value is missing.
bool registry_get_value(uint32_t root, const std::string &subkey, const char *name,
                        std::string *data);

// Deletes a key that has no subkeys, with its values (RegDeleteKey). False for an unknown root,
// a missing key or a key with subkeys.
bool registry_delete_key(uint32_t root, const std::string &subkey);

// Deletes a value (name null or empty: the default value). False when the root is unknown or
// the key is missing.
bool registry_delete_value(uint32_t root, const std::string &subkey, const char *name);

} // namespace platform
