// Helpers of the glyph-outline tests: a sink that records and flattens outlines, fonts held
// in memory, the fontTools oracle, and log capture.
#pragma once

#include "graphics/glyph_outline_internal.h"
#include "kernel/kernel.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace glyph_test {

using glyph::Bytes;

struct Point {
    double x, y;
};
using Contour = std::vector<Point>;

// Records the calls as text and the outline as flattened contours (curves in kSteps pieces,
// as the oracle samples them).
class RecordingSink : public glyph::OutlineSink {
  public:
    static constexpr int kSteps = 16;
    // Starts a new contour. LineTo and CurveTo append to the last contour, so a MoveTo must come
    // before either of them.
    void MoveTo(double x, double y) override {
        Log("m", {x, y});
        contours.push_back({{x, y}});
    }
    void LineTo(double x, double y) override {
        Log("l", {x, y});
        contours.back().push_back({x, y});
    }
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
        Log("c", {x1, y1, x2, y2, x3, y3});
        // Held by value, because the push_back calls below may move the contour's storage.
        Point p0 = contours.back().back();
        // Begins at 1 since the start point is already in the contour. At i = 8 the weights are
        // 1/8, 3/8, 3/8 and 1/8; at i = 16 the first three are 0, so the last point is exactly
        // (x3, y3).
        for (int i = 1; i <= kSteps; ++i) {
            double t = double(i) / kSteps, u = 1 - t;
            double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
            contours.back().push_back(
                {a * p0.x + b * x1 + c * x2 + d * x3, a * p0.y + b * y1 + c * y2 + d * y3});
        }
    }
    // Adds no point: the contour stays open in storage, and OutlineDistance joins its last point
    // to its first.
    void ClosePath() override { calls += "z "; }

    // Contours of two points or more (a moveto alone draws nothing).
    std::vector<Contour> Drawn() const {
        std::vector<Contour> drawn;
        for (const Contour &c : contours) {
            if (c.size() > 1) drawn.push_back(c);
        }
        return drawn;
    }
    // One string for the whole outline: MoveTo(10, 20) then ClosePath gives "m 10 20 z ", trailing
    // blank included. %g keeps six significant digits.
    std::string calls;
    std::vector<Contour> contours;

  private:
    void Log(const char *op, std::initializer_list<double> values) {
        calls += op;
        for (double v : values) {
            char text[32];
            snprintf(text, sizeof text, " %g", v);
            calls += text;
        }
        calls += " ";
    }
};

// Projects p onto the segment and clamps to its ends; length is the squared length. For p (3, 4)
// and the segment (0, 0) to (2, 0), t is 6/4, clamped to 1, and the answer is hypot(1, 4), about
// 4.12. A segment of no length gives the distance to a.
inline double SegmentDistance(Point p, Point a, Point b) {
    double dx = b.x - a.x, dy = b.y - a.y, length = dx * dx + dy * dy;
    double t = length > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// The largest distance from a point of one outline to the closed contours of the other,
// both ways.
inline double OutlineDistance(const std::vector<Contour> &one, const std::vector<Contour> &two) {
    // Measures the points of one outline against the segments of the other. One direction would
    // miss a contour that only the other outline has, hence the two calls.
    auto oneWay = [](const std::vector<Contour> &from, const std::vector<Contour> &to) {
        double worst = 0;
        for (const Contour &c : from) {
            for (Point p : c) {
                // Stays this large when the other outline has no contours, so a missing outline
                // fails a tolerance check; two empty outlines give 0.
                double best = 1e300;
                for (const Contour &d : to) {
                    for (size_t i = 0; i < d.size(); ++i) {
                        // The remainder pairs the last point with the first: with four points, i =
                        // 3 gives d[3] to d[0].
                        best = std::min(best, SegmentDistance(p, d[i], d[(i + 1) % d.size()]));
                    }
                }
                worst = std::max(worst, best);
            }
        }
        return worst;
    };
    return std::max(oneWay(one, two), oneWay(two, one));
}

// Two digits make a byte, so "0aff" gives 10 and 255; an odd digit at the end is dropped.
inline std::vector<uint8_t> FromHex(const std::string &hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// A Type 1 font held in memory: Subrs, CharStrings and StandardEncoding names; OtherSubrs
// from 4 up answer their arguments back, as PostScript procedures that do nothing would.
class MemoryType1Font : public glyph::Type1Font {
  public:
    int32_t SubrCount() override { return int32_t(subrs.size()); }
    // The index must lie between 0 and SubrCount() - 1.
    bool Subr(int32_t index, Bytes *bytes) override {
        *bytes = subrs[index];
        return true;
    }
    // Looks up code to name, then name to charstring. The name is set even when the answer is
    // kMissing; kNotEncoded leaves both outputs untouched.
    Lookup StandardGlyph(int32_t code, Bytes *bytes, std::string *name) override {
        auto encoded = standard.find(code);
        if (encoded == standard.end()) return Lookup::kNotEncoded;
        *name = encoded->second;
        auto found = charstrings.find(*name);
        if (found == charstrings.end()) return Lookup::kMissing;
        *bytes = found->second;
        return Lookup::kFound;
    }
    int32_t OtherSubrCount() override { return otherSubrs; }
    void PushOperand(int32_t value) override { operands.push_back(float(value)); }
    Popped PopOperand(float *value) override {
        if (operands.empty()) return Popped::kEmpty;
        *value = operands.back();
        operands.pop_back();
        return Popped::kNumber;
    }
    // Only notes the number. The operands stay on the stack, so later pops return them last pushed
    // first.
    void RunOtherSubr(int32_t number) override { ran.push_back(number); }

    std::vector<std::vector<uint8_t>> subrs;
    std::map<std::string, std::vector<uint8_t>> charstrings;
    std::map<int32_t, std::string> standard;
    int32_t otherSubrs = 0;
    std::vector<float> operands;
    std::vector<int32_t> ran;
};

struct OracleGlyph {
    std::string name;
    double width = 0;
    int32_t index = -1;
    std::vector<Contour> contours;
};

// Runs tests/graphics/glyph_oracle.py; false when fontTools is missing (the caller skips,
// or fails under CI).
inline bool RunOracle(const std::string &arguments, MemoryType1Font *font,
                      std::vector<OracleGlyph> *glyphs) {
    std::string command =
        "/usr/bin/python3 " TARNEL_TEST_SOURCE_DIR "/glyph_oracle.py " + arguments + " 2>/dev/null";
    // popen succeeds even if the interpreter is absent, because the shell itself starts; that
    // failure shows in the exit status at the end.
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    std::string line;
    char buffer[65536];
    while (fgets(buffer, sizeof buffer, pipe)) {
        line += buffer;
        // fgets hands over a line longer than the buffer in pieces, which are gathered here until
        // the newline arrives.
        if (line.back() != '\n') continue;
        std::istringstream in(line);
        line.clear();
        std::string kind;
        in >> kind;
        if (kind == "lenIV") {
            in >> font->lenIV;
        } else if (kind == "subr") {
            size_t index;
            std::string hex;
            in >> index >> hex;
            // Expects indices in rising order: a 2 after a 5 would cut the vector to three
            // entries. Skipped indices stay as empty subroutines.
            font->subrs.resize(index + 1);
            font->subrs[index] = FromHex(hex);
        } else if (kind == "charstring") {
            std::string name, hex;
            in >> name >> hex;
            font->charstrings[name] = FromHex(hex);
        } else if (kind == "standard") {
            int32_t code;
            in >> code;
            in >> font->standard[code];
        } else if (kind == "outline") {
            OracleGlyph glyph;
            in >> glyph.name >> glyph.width >> glyph.index;
            glyphs->push_back(glyph);
        } else if (kind == "contour") {
            Contour contour;
            Point p;
            while (in >> p.x >> p.y)
                contour.push_back(p);
            // Belongs to the latest outline line, so the script must print each outline before its
            // contours.
            glyphs->back().contours.push_back(contour);
        }
    }
    // Needs both a zero exit status and at least one glyph. On false, font and glyphs may already
    // hold part of the output.
    return pclose(pipe) == 0 && !glyphs->empty();
}

// Tests only that the variable exists, so even an empty value counts.
inline bool InCI() {
    return getenv("CI") != nullptr;
}

using ::LogCapture;

} // namespace glyph_test
