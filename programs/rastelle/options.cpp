/*
 * Turns option strings into settings in the shared RasterOptions, and prints a usage text that
 * reflects those settings. The reader takes one option at a time, from the queued tokens of a
 * variable if there are any, otherwise from the argument list, so a variable's options apply at
 * the point where its -e stood. Options act in order and a later one overrides an earlier one. A
 * failure ends the reading but keeps the settings already made.
 */
#include "programs/rastelle/options.h"

#include "programs/rastelle/filter_glue.h"
#include "programs/rastelle/png_input.h"
#include "programs/rastelle/raster_eps.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

namespace {

constexpr const char *kDefaultVariable = "ZOLT_Defaults";
constexpr const char *kDefaultMark = "(Default)";
constexpr const char *kNotAvailable = "[Not Available]";
// Variables named by -e options that come from variables are read at most this many times,
// so that a variable naming itself ends.
constexpr int kMaxVariableReads = 16;

// The tokens of a variable's text: split at white space (every character up to the blank); a
// token that begins with a quote runs to the matching quote or the end, without the quotes.
std::deque<std::string> split_tokens(const std::string &text) {
    std::deque<std::string> tokens;
    size_t at = 0;
    while (at < text.size()) {
        if (static_cast<unsigned char>(text[at]) <= ' ') {
            ++at;
            continue;
        }
        size_t end;
        if (text[at] == '"' || text[at] == '\'') {
            end = text.find(text[at], at + 1);
            // With no closing quote the token takes the rest of the text; at then becomes size +
            // 1, which still ends the loop.
            if (end == std::string::npos) end = text.size();
            tokens.push_back(text.substr(at + 1, end - at - 1));
            at = end + 1;
            continue;
        }
        end = at;
        while (end < text.size() && static_cast<unsigned char>(text[end]) > ' ')
            ++end;
        tokens.push_back(text.substr(at, end - at));
        at = end;
    }
    return tokens;
}

// An unavailable method only draws a message: the earlier choice stays and option reading goes on.
void select_compression(int compression, const std::string &option) {
    if (kCompressionAvailable[compression])
        RasterOptions.compression = compression;
    else
        std::fprintf(stderr, "%s: Compression method `%s' isn't available.\n", kRastelle,
                     option.c_str());
}

} // namespace

void Rastelle_Usage() {
    const RasterEpsOptions &o = RasterOptions;
    // The marks compare with the current RasterOptions, so options read before this call move the
    // "(Default)" mark.
    auto encoding_mark = [&](int encoding) { return o.encoding == encoding ? kDefaultMark : ""; };
    auto compression_mark = [&](int compression) {
        // Tested first, so the selected method shows as the default whether or not it is
        // available.
        if (o.compression == compression) return kDefaultMark;
        return kCompressionAvailable[compression] ? "" : kNotAvailable;
    };
    std::fprintf(
        stderr,
        "Tarnel Portable Raster Import Filter (ZOLT): %s\n"
        "Turns a PNG image into an Encapsulated PostScript figure.\n"
        "PNG images are read with libpng %s.\n"
        "Usage:\n   %s [Options] <src-file> [epsfile]\nOptions are:\n   Geometry:\n      "
        "-g#,#,#,# defines desired geometry (Bounding Box)\n      -g?\toutputs only "
        "`%%%%BoundingBox: ....' into output file\n      -r#\tdefines assumed file resolution "
        "(dots per inch)\n\t\tif it is missed try to define it from file or assume %g dpi\n   "
        "Headers/Options:\n      -p[...]\tpreambole (Default: `%s')\n      -e[...]   gets "
        "options from environment variable (Default: ZOLT_Defaults)\n   Safe Encodings:\n      "
        "-a        ASCII85:  outputs 7 bit data in ASCII85 encoding %s\n      -h        "
        "ASCIIHex: outputs 7 bit data in ASCIIHex encoding %s\n      -b        BINARY:\t  "
        "outputs 8 bit data %s\n   Compression (Not Available methods will be just ignored):\n "
        "     -s#\tOutput PostScript Level (Default=%d)\n      -n\tnone any compression %s\n  "
        "    -l\trunlength compression %s\n      -d\tDCT comression %s\n",
        kRastelle, Png_LibraryVersion(), kRastelle, kDefaultResolution, o.preamble_name.c_str(),
        encoding_mark(kEncoding85), encoding_mark(kEncodingHex), encoding_mark(kEncodingBinary),
        o.level, compression_mark(kCompressionNone), compression_mark(kCompressionRunLength),
        compression_mark(kCompressionDct));
}

int Rastelle_ReadOptions(int argc, char **argv, int *next) {
    RasterEpsOptions &o = RasterOptions;
    std::deque<std::string> pending; // the tokens of the last variable read
    int variable_reads = 0;
    for (;;) {
        std::string option;
        // Taken before the pop, which may empty the queue; the -e case below still needs to know
        // where this option came from.
        bool from_variable = !pending.empty();
        if (from_variable) {
            option = pending.front();
            pending.pop_front();
        } else if (*next < argc && argv[*next][0] == '-') {
            option = argv[(*next)++];
        } else {
            return -1;
        }
        if (option.size() > static_cast<size_t>(kMaxOptionLength)) {
            std::fprintf(stderr, "%s: Option longer than %d characters: '%s'\n", kRastelle,
                         kMaxOptionLength, option.c_str());
            return 1;
        }
        if (o.verbose) std::fprintf(stderr, "In [%s]\n", option.c_str());
        // For a two-character option such as -p this points at the terminator, so value is an
        // empty string. A lone "-" or an empty token reaches the default case through '\0'.
        const char *value = option.size() > 1 ? option.c_str() + 2 : "";
        switch (option.size() > 1 ? option[1] : '\0') {
        case 'a':
            o.encoding = kEncoding85;
            break;
        case 'b':
            o.encoding = kEncodingBinary;
            break;
        case 'h':
            o.encoding = kEncodingHex;
            break;
        case 's':
            o.level = static_cast<int>(std::atol(value));
            // The level also picks the encoding, so order matters: -b -s2 ends in ASCII85, -s2 -b
            // in binary. Without digits the level is 0 and the encoding hexadecimal.
            o.encoding = o.level >= 2 ? kEncoding85 : kEncodingHex;
            break;
        case 'g':
            // -g? leaves the box as it is; any other value must supply all four numbers.
            if (value[0] == '?') {
                o.header_only = true;
            } else if (std::sscanf(value, "%lg,%lg,%lg,%lg", &o.box[0], &o.box[1], &o.box[2],
                                   &o.box[3]) < 4) {
                std::fprintf(stderr, "%s: Illegal geometry: `%s'\n", kRastelle, option.c_str());
                return 1;
            }
            break;
        case 'r':
            o.resolution = std::atof(value);
            if (o.resolution < 0) {
                std::fprintf(stderr, "%s: bad resolution value %f !\n", kRastelle, o.resolution);
                return 1;
            }
            break;
        case 'p':
            // Both a bare -p and -p- give an empty name.
            o.preamble_name = value[0] != '-' ? value : "";
            break;
        case 'e': {
            // Only an -e that itself came from a variable counts, since the arguments are finite.
            // The count runs over the whole call: the 17th such read fails.
            if (from_variable && ++variable_reads > kMaxVariableReads) {
                std::fprintf(stderr, "%s: Options from variables nest too deep: '%s'\n", kRastelle,
                             option.c_str());
                return 1;
            }
            std::optional<std::string> text = Filter_Var(value[0] ? value : kDefaultVariable);
            // The new tokens replace what was left of the outer variable: after -eB -n, the -n is
            // dropped if B has a value and kept if it has none.
            if (text) pending = split_tokens(*text);
            break;
        }
        case 'n':
            select_compression(kCompressionNone, option);
            break;
        case 'l':
            select_compression(kCompressionRunLength, option);
            break;
        case 'd':
            select_compression(kCompressionDct, option);
            break;
        case 'v':
            // The echo above runs before the switch, so it starts with the option after this one.
            o.verbose = true;
            break;
        default:
            std::fprintf(stderr, "%s: Unknown option: '%s'\n", kRastelle, option.c_str());
            return 1;
        }
    }
}
