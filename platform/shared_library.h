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

// Where a library of that bare name is: beside the programs, else in the lib/ folder next to
// theirs; the name itself (for the loader's own search) when neither holds it. A path with a
// folder is returned as it is. The loader's search is not relied on: a sanitizer's dlopen
// searches as if it were the caller and finds nothing the programs' RUNPATH names.
std::string program_library_path(const std::string &name);

} // namespace platform
