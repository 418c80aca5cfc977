// pngdiff A.png B.png [--tolerance N] [--fraction F] [--diff OUT.png]
//
// Compares two renderings of a page. A pixel is bad when no pixel within
// radius 1 of it in the other image is within the channel tolerance; the
// comparison fails when the bad pixels pass the fraction of the ink pixels
// (those that are not white in either image). Exit code 0 when they match, 1
// when they don't, 2 for a bad option or an image that can't be read.
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kDefaultTolerance = 96;
constexpr double kDefaultFraction = 0.002;

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char *at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

bool read_png(const char *path, Image &image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path)) {
        fprintf(stderr, "pngdiff: can't read %s: %s\n", path, png.message);
        return false;
    }
    png.format = PNG_FORMAT_RGB;
    image.width = int(png.width);
    image.height = int(png.height);
    image.rgb.resize(PNG_IMAGE_SIZE(png));
    // Transparent parts are composed on white, as a page is.
    png_color white{255, 255, 255};
    if (!png_image_finish_read(&png, &white, image.rgb.data(), 0, nullptr)) {
        fprintf(stderr, "pngdiff: can't read %s: %s\n", path, png.message);
        png_image_free(&png);
        return false;
    }
    return true;
}

bool close(const unsigned char *p, const unsigned char *q, int tolerance) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(p[c]) - int(q[c])) > tolerance) return false;
    return true;
}

// No pixel of other within radius 1 of (x, y) matches this one.
bool unmatched(const Image &one, const Image &other, int x, int y, int tolerance) {
    const unsigned char *p = one.at(x, y);
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            int u = x + dx, v = y + dy;
            if (u < 0 || v < 0 || u >= other.width || v >= other.height) continue;
            if (close(p, other.at(u, v), tolerance)) return false;
        }
    }
    return true;
}

bool white(const unsigned char *p, int tolerance) {
    static const unsigned char paper[3] = {255, 255, 255};
    return close(p, paper, tolerance);
}

bool parse_number(const char *text, double low, double high, double &value) {
    char *end = nullptr;
    errno = 0;
    value = strtod(text, &end);
    return errno == 0 && end != text && *end == 0 && value >= low && value <= high;
}

int usage() {
    fprintf(stderr,
            "usage: pngdiff A.png B.png [--tolerance N] [--fraction F] [--diff OUT.png]\n"
            "  --tolerance N  channel difference that still matches, 0 to 255 (default %d)\n"
            "  --fraction F   bad pixels allowed per ink pixel, 0 to 1 (default %g)\n"
            "  --diff OUT.png writes the bad pixels in red over a faint copy of A\n",
            kDefaultTolerance, kDefaultFraction);
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<const char *> files;
    double tolerance = kDefaultTolerance, fraction = kDefaultFraction;
    const char *diff_path = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool has_value = i + 1 < argc;
        if (arg == "--tolerance" && has_value) {
            if (!parse_number(argv[++i], 0, 255, tolerance)) {
                fprintf(stderr, "pngdiff: --tolerance wants a number from 0 to 255, not %s\n",
                        argv[i]);
                return 2;
            }
        } else if (arg == "--fraction" && has_value) {
            if (!parse_number(argv[++i], 0, 1, fraction)) {
                fprintf(stderr, "pngdiff: --fraction wants a number from 0 to 1, not %s\n",
                        argv[i]);
                return 2;
            }
        } else if (arg == "--diff" && has_value) {
            diff_path = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else if (arg.size() > 1 && arg[0] == '-') {
            fprintf(stderr, "pngdiff: unknown option %s\n", arg.c_str());
            return usage();
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.size() != 2) return usage();
    Image a, b;
    if (!read_png(files[0], a) || !read_png(files[1], b)) return 2;
    if (a.width != b.width || a.height != b.height) {
        printf("pngdiff: sizes differ: %s is %dx%d, %s is %dx%d\n", files[0], a.width, a.height,
               files[1], b.width, b.height);
        return 1;
    }
    int tol = int(tolerance);
    size_t ink = 0, bad = 0;
    std::vector<unsigned char> diff(a.rgb.size());
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const unsigned char *p = a.at(x, y);
            if (!white(p, tol) || !white(b.at(x, y), tol)) ++ink;
            bool wrong = unmatched(a, b, x, y, tol) || unmatched(b, a, x, y, tol);
            bad += wrong;
            unsigned char *d = &diff[(size_t(y) * a.width + x) * 3];
            for (int c = 0; c < 3; ++c)
                d[c] = wrong ? (c ? 0 : 255) : 255 - (255 - p[c]) / 4;
        }
    }
    double allowed = fraction * double(ink);
    bool matches = double(bad) <= allowed;
    printf("pngdiff: %zu bad of %zu ink pixels (%.3f%%, allowed %.3f%%): %s\n", bad, ink,
           ink ? 100.0 * double(bad) / double(ink) : 0.0, 100 * fraction,
           matches ? "match" : "differ");
    if (diff_path) {
        png_image out{};
        out.version = PNG_IMAGE_VERSION;
        out.width = png_uint_32(a.width);
        out.height = png_uint_32(a.height);
        out.format = PNG_FORMAT_RGB;
        if (!png_image_write_to_file(&out, diff_path, 0, diff.data(), 0, nullptr)) {
            fprintf(stderr, "pngdiff: can't write %s: %s\n", diff_path, out.message);
            return 2;
        }
    }
    return matches ? 0 : 1;
}
