// The log hook of the font-format readers and its default.
#include "fontformats/format_log.h"

#include <cstdio>

namespace {

void LogToStandardError(const char *text, const char *second) {
    fprintf(stderr, "%s%s\n", text, second ? second : "");
}

FontFormatsHooks Hooks = {LogToStandardError};

} // namespace

void FontFormats_InstallHooks(const FontFormatsHooks &hooks) {
    Hooks = hooks;
    if (!Hooks.log) Hooks.log = LogToStandardError;
}

void FontFormatsLog(const char *text, const char *second) {
    Hooks.log(text, second);
}
