// pngdiff A.png B.png [--tolerance N] [--fraction F] [--diff OUT.png]
// pngdiff --first-line PAGE.png SCREEN.png [--tolerance N] [--fraction F]
//
// Compares two renderings of a page, or looks for the first text line of a page (its first run
// of rows with ink, cut to the ink's columns) anywhere in a screenshot. A pixel is bad when no
// pixel within radius 1 of it in the other image is within the channel tolerance, both ways; the
// comparison fails when the bad pixels pass the fraction of the ink pixels (those that are not
// white in either image). Exit code 0 when they match, 1 when they don't, 2 for a bad option or
// an image that can't be read.
#include <png.h>

#include <algorithm>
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

// No pixel of other within radius 1 of (x + dx, y + dy) matches one's pixel at (x, y).
bool unmatched(const Image &one, const Image &other, int x, int y, int dx, int dy, int tolerance) {
    const unsigned char *p = one.at(x, y);
    for (int v = y + dy - 1; v <= y + dy + 1; ++v) {
        for (int u = x + dx - 1; u <= x + dx + 1; ++u) {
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

struct Box {
    int left, top, right, bottom; // right and bottom exclusive
};

// The pixels of a's box against b's pixels moved by (dx, dy), both ways: a pixel is bad when
// no pixel within radius 1 on the other side is close to it; ink are the pixels not white on
// either side. Counting stops past stop bad pixels; diff, when given, gets a's box with the bad
// pixels in red.
struct Tally {
    size_t ink = 0, bad = 0;
};
Tally compare(const Image &a, const Image &b, Box box, int dx, int dy, int tolerance, size_t stop,
              std::vector<unsigned char> *diff) {
    Tally t;
    for (int y = box.top; y < box.bottom; ++y) {
        for (int x = box.left; x < box.right; ++x) {
            const unsigned char *p = a.at(x, y);
            int u = x + dx, v = y + dy;
            bool inside = u >= 0 && v >= 0 && u < b.width && v < b.height;
            if (!white(p, tolerance) || !inside || !white(b.at(u, v), tolerance)) ++t.ink;
            bool wrong = !inside || unmatched(a, b, x, y, dx, dy, tolerance) ||
                         unmatched(b, a, u, v, -dx, -dy, tolerance);
            t.bad += wrong;
            if (diff) {
                unsigned char *d = &(*diff)[(size_t(y) * a.width + x) * 3];
                for (int c = 0; c < 3; ++c)
                    d[c] = wrong ? (c ? 0 : 255) : 255 - (255 - p[c]) / 4;
            }
            if (t.bad > stop) return t;
        }
    }
    return t;
}

// The first run of rows with ink, cut to its columns and widened by a margin of paper; false
// for a blank page.
bool first_line(const Image &page, int tolerance, Box &box) {
    constexpr int kMargin = 2;
    int top = -1, bottom = page.height, left = page.width, right = -1;
    for (int y = 0; y < page.height; ++y) {
        bool ink = false;
        for (int x = 0; x < page.width; ++x) {
            if (white(page.at(x, y), tolerance)) continue;
            ink = true;
            left = std::min(left, x), right = std::max(right, x);
        }
        if (ink && top < 0) top = y;
        if (!ink && top >= 0) {
            bottom = y;
            break;
        }
    }
    if (top < 0) return false;
    box = {std::max(0, left - kMargin), std::max(0, top - kMargin),
           std::min(page.width, right + 1 + kMargin), std::min(page.height, bottom + kMargin)};
    return true;
}

// Looks for the box of page's first line anywhere in screen. A few of the line's pixels, ink of
// any colour and paper, spread over it, reject most places at once; the rest are compared in
// full.
int find_first_line(const Image &page, const Image &screen, int tolerance, double fraction) {
    constexpr size_t kSamples = 32;
    Box box{};
    if (!first_line(page, tolerance, box)) {
        printf("pngdiff: the page has no ink\n");
        return 1;
    }
    std::vector<std::pair<int, int>> inked, paper;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) {
            const unsigned char *p = page.at(x, y);
            if (!white(p, tolerance)) inked.emplace_back(x, y);
            if (p[0] == 255 && p[1] == 255 && p[2] == 255) paper.emplace_back(x, y);
        }
    size_t ink = inked.size();
    std::vector<std::pair<int, int>> samples;
    for (size_t i = 0; i < kSamples * 3 / 4 && !inked.empty(); ++i)
        samples.push_back(inked[i * inked.size() / (kSamples * 3 / 4)]);
    for (size_t i = 0; i < kSamples / 4 && !paper.empty(); ++i)
        samples.push_back(paper[i * paper.size() / (kSamples / 4)]);
    size_t allowed = size_t(fraction * double(ink));
    int w = box.right - box.left, h = box.bottom - box.top;
    for (int oy = 0; oy + h <= screen.height; ++oy)
        for (int ox = 0; ox + w <= screen.width; ++ox) {
            int dx = ox - box.left, dy = oy - box.top;
            size_t misses = 0;
            for (auto [x, y] : samples)
                if (unmatched(page, screen, x, y, dx, dy, tolerance) &&
                    ++misses > samples.size() / 4)
                    break;
            if (misses > samples.size() / 4) continue;
            size_t bad = compare(page, screen, box, dx, dy, tolerance, allowed, nullptr).bad;
            if (bad <= allowed) {
                printf("pngdiff: first line %dx%d found at %d,%d (%zu bad of %zu ink pixels)\n", w,
                       h, ox, oy, bad, ink);
                return 0;
            }
        }
    printf("pngdiff: first line %dx%d not found\n", w, h);
    return 1;
}

int usage() {
    fprintf(stderr,
            "usage: pngdiff A.png B.png [--tolerance N] [--fraction F] [--diff OUT.png]\n"
            "       pngdiff --first-line PAGE.png SCREEN.png [--tolerance N] [--fraction F]\n"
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
    bool find = false;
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
        } else if (arg == "--first-line") {
            find = true;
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
    if (find) return find_first_line(a, b, int(tolerance), fraction);
    if (a.width != b.width || a.height != b.height) {
        printf("pngdiff: sizes differ: %s is %dx%d, %s is %dx%d\n", files[0], a.width, a.height,
               files[1], b.width, b.height);
        return 1;
    }
    std::vector<unsigned char> diff(a.rgb.size());
    auto [ink, bad] =
        compare(a, b, {0, 0, a.width, a.height}, 0, 0, int(tolerance), a.rgb.size(), &diff);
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
