// Drawings that pages repeat (beamer's navigation symbols and headlines, a theme's frames): a
// run of paths that an earlier page drew with the same bytes is written once as a form XObject,
// and each later page draws it with Do, then sets again the state the run left.
#include "writer/writer_internal.h"

#include <cctype>
#include <map>
#include <optional>
#include <string_view>

namespace {

constexpr int64_t kSharedLength = 256; // bytes of a run worth comparing with later pages'
// compressed bytes of a run worth a form of its own: a smaller one costs more as an object
constexpr size_t kSharedCompressed = 256;
// The pages that draw a run in their own contents: a form pays once more pages draw it.
constexpr int kInlineSightings = 2;
constexpr size_t kMaxKeptBytes = 16 << 20; // of runs kept to compare later pages with
// The forms hold the page's own coordinates; the box only has to take them in.
constexpr char kFormKeys[] = "/Type/XObject/Subtype/Form/BBox[-32768 -32768 32768 32768]";

// The kind of state an operator sets that a form's Do restores after it, or null for a path's
// own operator.
const char *StateKind(std::string_view op) {
    static const std::pair<const char *, const char *> kKinds[] = {
        {"w", "w"},      {"M", "M"},       {"J", "J"},     {"j", "j"},
        {"d", "d"},      {"g", "fill"},    {"rg", "fill"}, {"k", "fill"},
        {"G", "stroke"}, {"RG", "stroke"}, {"K", "stroke"}};
    for (const auto &[name, kind] : kKinds)
        if (op == name) return kind;
    return nullptr;
}

bool PathOperator(std::string_view op) {
    static const char *const kOps[] = {"m", "l", "c",  "re", "h", "S",  "f", "f*",
                                       "n", "W", "W*", "q",  "Q", "cm", "B", "B*"};
    for (const char *name : kOps)
        if (op == name) return true;
    return false;
}

// The settings the run leaves outside its q and Q, the last of each kind in the run's order, as
// content to write after its Do; nothing when the run holds any other operator or a cm outside
// q, which a form could not stand for.
std::optional<std::string> StateAfter(std::string_view run) {
    std::map<std::string, std::string_view> last;
    std::vector<std::string_view> order;
    int depth = 0;
    size_t statement = 0; // where the operands of the next operator begin
    for (size_t at = 0; at < run.size();) {
        while (at < run.size() && isspace((unsigned char)run[at]))
            ++at;
        size_t end = at;
        while (end < run.size() && !isspace((unsigned char)run[end]))
            ++end;
        std::string_view token = run.substr(at, end - at);
        if (token.empty()) break;
        if (isalpha((unsigned char)token[0])) {
            if (const char *kind = StateKind(token)) {
                if (depth == 0) {
                    std::string_view text = run.substr(statement, end - statement);
                    if (!last.count(kind)) order.push_back(kind);
                    last[kind] = text;
                }
            } else if (!PathOperator(token) || (token == "cm" && depth == 0)) {
                return std::nullopt;
            }
            depth += token == "q" ? 1 : token == "Q" ? -1 : 0;
            if (depth < 0) return std::nullopt;
            statement = end;
        }
        at = end;
    }
    if (depth != 0) return std::nullopt;
    std::string text;
    for (std::string_view kind : order) {
        std::string_view setting = last[std::string(kind)];
        size_t first = setting.find_first_not_of(" \r\n");
        text.append(setting.substr(first));
        text += PDFWriteCRLF ? "\r\n" : "\n";
    }
    return text;
}

} // namespace

void PDFWrite_MarkDrawing(int64_t start, int64_t end) {
    if (end > start) PdfWriter.pageDrawings.emplace_back(start, end);
}

std::string PDFWrite_ShareDrawings(const std::string &body) {
    std::vector<std::pair<int64_t, int64_t>> ranges;
    ranges.swap(PdfWriter.pageDrawings);
    std::string out;
    size_t done = 0; // bytes of body taken into out
    for (size_t i = 0; i < ranges.size();) {
        auto [start, end] = ranges[i];
        for (++i; i < ranges.size() && ranges[i].first == end; ++i)
            end = ranges[i].second;
        if (start < int64_t(done) || end > int64_t(body.size()) || end - start < kSharedLength)
            continue;
        std::string run = body.substr(size_t(start), size_t(end - start));
        auto found = PdfWriter.drawings.find(run);
        if (found == PdfWriter.drawings.end()) {
            if (PdfWriter.drawingBytes + run.size() > kMaxKeptBytes) continue;
            PdfWriter.drawingBytes += run.size();
            PdfWriter.drawings.emplace(std::move(run), PdfSharedDrawing());
            continue;
        }
        PdfSharedDrawing &drawing = found->second;
        if (drawing.refused || ++drawing.sightings < kInlineSightings) continue;
        std::optional<std::string> state = StateAfter(run);
        if (!drawing.object) {
            std::string compressed = PDFWrite_Deflate(run);
            if (!state || compressed.size() < kSharedCompressed) {
                drawing.refused = true;
                continue;
            }
            drawing.object = PDFWrite_NewObject();
            drawing.number = ++PdfWriter.nextImage;
            bool compress = PdfParams.compression > 0;
            PDFWrite_StreamObject(drawing.object, compress ? compressed : run,
                                  std::string(kFormKeys) + (compress ? kFlateKeys : ""));
        }
        PDFWrite_UseImage(drawing.object, drawing.number);
        out.append(body, done, size_t(start) - done);
        out += "/Im" + std::to_string(drawing.number) + " Do" + (PDFWriteCRLF ? "\r\n" : "\n");
        out += *state;
        done = size_t(end);
    }
    if (done == 0) return body;
    out.append(body, done);
    return out;
}
