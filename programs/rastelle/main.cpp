// Rastelle: turns a PNG image into an Encapsulated PostScript figure.
//   rastelle [Options] <src-file> [epsfile]
#include "programs/rastelle/filter_glue.h"
#include "programs/rastelle/options.h"
#include "programs/rastelle/png_input.h"
#include "programs/rastelle/raster_eps.h"

#include "platform/environment.h"
#include "platform/files.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char *kImageType = "graphic/figure";
constexpr const char *kPreambleType = "PostScript header";

// Writes the error EPS; the exit code that follows it.
int error_eps(const std::string &text) {
    Raster_ErrorEps(text);
    Raster_Flush();
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    RasterEpsOptions &o = RasterOptions;
    Filter_Ready(kRastelle);
    // Needs Filter_Ready first, as it reads a Tansyl variable. The defaults are set before the
    // options are read, so an option for the same value wins.
    o.preamble_name = Filter_Var("ZOLT_Header").value_or(kDefaultPreamble);
    if (const char *level = platform::get_environment("PSLevel"))
        o.level = static_cast<int>(std::atol(level));
    // PSLevel=2 selects kEncoding85; text that is no number reads as 0 and leaves the encoding
    // alone.
    if (o.level >= 2) o.encoding = kEncoding85;
    if (argc < 2) {
        Rastelle_Usage();
        return 1;
    }

    int next = 1;
    int refused = Rastelle_ReadOptions(argc, argv, &next);
    // A result of 0 or more is the exit code to end with; a negative one means go on.
    if (refused >= 0) return refused;
    if (next >= argc) {
        std::fprintf(stderr, "%s: Missing input file name.\n", kRastelle);
        return 1;
    }
    o.input_name = argv[next++];
    // The dash only serves as the name in messages: without a second name o.output stays as it
    // was.
    const char *output_name = next < argc ? argv[next] : "-";
    if (next < argc) {
        o.output = std::fopen(output_name, "wb");
        if (!o.output) {
            std::fprintf(stderr, "%s: cannot open output file %s.\n", kRastelle, output_name);
            return 2;
        }
    }
    // From here on failures with the preamble or the image go into the output as an error EPS,
    // with exit code 1; trouble with the output file itself goes to stderr with 2.
    Raster_Start();
    o.image_path = o.input_name;
    if (!o.preamble_name.empty()) {
        std::optional<std::string> preamble = Filter_LocateFile(o.preamble_name, kPreambleType);
        if (!preamble) return error_eps("Can't find preambole: `" + o.preamble_name + "'");
        o.preamble_path = *preamble;
    }

    std::optional<std::string> image_path = Filter_LocateFile(o.input_name, kImageType);
    if (!image_path) return error_eps("Can't find image");
    o.image_path = *image_path;
    std::FILE *image = platform::open_regular_file(o.image_path);
    if (!image) return error_eps("Can't open image file");
    std::optional<std::string> failure = Png_ToEps(image);
    std::fclose(image);
    if (failure) return error_eps(*failure);
    // A full disk may show only when buffered data is written out, so the flush and the close both
    // count. stdout is flushed but not closed.
    if (!Raster_Flush() || (o.output != stdout && std::fclose(o.output) != 0)) {
        std::fprintf(stderr, "%s: cannot write output file %s.\n", kRastelle, output_name);
        return 2;
    }
    return 0;
}
