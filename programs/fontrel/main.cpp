// Fontrel: writes a PostScript description of a TrueType or OpenType font on standard output.
#include "programs/fontrel/report.h"

#include <cstdio>
#include <new>

namespace {

constexpr const char *kUsage = "? Usage: fontrel [-e...|-m] <ttf-file>\n";
constexpr const char *kInvalidOption = "? FONTREL: Invalid option '%s'\n";
constexpr const char *kFatalPrefix = "ttf2pk: ";

int run(int argc, char **argv) {
    fontrel::ReportOptions options;
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        const char *argument = argv[first];
        // The letter after the dash decides: "-eFoo" gives the name Foo, and a bare "-e" gives an
        // empty name, which still counts as set.
        if (argument[1] == 'e') {
            options.encodingName = argument + 2;
        } else if (argument[1] == 'm') {
            options.metricsOnly = true;
        } else {
            fprintf(stderr, kInvalidOption, argument);
            return 1;
        }
    }
    if (first == argc) {
        fputs(kUsage, stderr);
        return 1;
    }
    // A font object comes back even when the file can't be opened; the failure waits in its fatal
    // text, which write_report tests first, so the one check below covers both.
    std::unique_ptr<fontrel::TTFFont> font = fontrel::ttf_init(argv[first]);
    std::string report;
    if (!fontrel::write_report(*font, options, &report)) {
        fprintf(stderr, "%s%s\n\n", kFatalPrefix, font->fatal.c_str());
        return 1;
    }
    // The text is written once it is complete, so a fatal error leaves standard output empty. A
    // failed flush becomes exit status 1.
    fwrite(report.data(), 1, report.size(), stdout);
    return fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        fprintf(stderr, "%sAllocation error\n\n", kFatalPrefix);
        return 1;
    }
}
