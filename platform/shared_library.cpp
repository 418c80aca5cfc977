#include "platform/shared_library.h"
#include "platform/folders.h"

#include <dlfcn.h>

namespace platform {

void *load_library(const std::string &path, std::string *error) {
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library && error) {
        const char *reason = dlerror();
        *error = reason ? reason : "unknown reason";
    }
    return library;
}

void *library_entry(void *library, const char *name) {
    return library ? dlsym(library, name) : nullptr;
}

void unload_library(void *library) {
    if (library) dlclose(library);
}

std::string program_library_path(const std::string &name) {
    if (name.find('/') != std::string::npos) return name;
    std::string program = executable_path();
    std::string folder = program.substr(0, program.rfind('/') + 1);
    for (const std::string &candidate : {folder + name, folder + "../lib/" + name})
        if (is_regular_file(candidate)) return candidate;
    return name;
}

} // namespace platform
