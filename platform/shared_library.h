// Libraries loaded at run time and their entries looked up by name (LoadLibrary and
// GetProcAddress).
#pragma once

#include <string>

namespace platform {

// Loads a shared library; null, with the loader's reason in error, when it can't be loaded.
void *load_library(const std::string &path, std::string *error);
// An entry of a loaded library by name; null when it has none.
void *library_entry(void *library, const char *name);
void unload_library(void *library);

} // namespace platform
