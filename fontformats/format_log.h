// How the font-format readers report problems: through a log function that a higher layer
// installs (the kernel installs LogMessage); until one is, messages go to standard error.
#pragma once

struct FontFormatsHooks {
    // A message: text, then second when it is not null.
    void (*log)(const char *text, const char *second);
};

// Replaces the hooks; a null log restores the default.
void FontFormats_InstallHooks(const FontFormatsHooks &hooks);
void FontFormatsLog(const char *text, const char *second = nullptr);
