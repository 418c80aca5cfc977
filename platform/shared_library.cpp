#include "platform/shared_library.h"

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

} // namespace platform
