// PDF 1.5 packing of a finished document: its objects other than streams go into compressed
// object streams and its cross-reference table becomes a compressed cross-reference stream.
#include "writer/writer_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kObjectsPerStream = 200;
// The objects' texts compress at level 1 within half a percent of level 9's size.
constexpr int kObjectLevel = 1;

struct WrittenObject {
    int32_t number;
    size_t start, end; // its bytes in the file, "N 0 obj" to the next object or the table
};

// Where an object went: 1 at an offset of the file, 2 at an index of an object stream.
struct XrefEntry {
    int type = 0;
    uint64_t field = 0;
    uint32_t index = 0;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The text between "N 0 obj" and "endobj", its blanks trimmed; false when the bytes are not
// one whole object of that number.
bool ObjectText(const std::string &file, const WrittenObject &object, std::string_view *text) {
    std::string_view bytes(file.data() + object.start, object.end - object.start);
    std::string head = std::to_string(object.number) + " 0 obj";
    size_t end = bytes.rfind("endobj");
    if (bytes.substr(0, head.size()) != head || end == std::string_view::npos ||
        bytes.find("endobj") != end)
        return false;
    for (size_t i = end + 6; i < bytes.size(); ++i)
        if (!IsBlank(bytes[i])) return false;
    size_t begin = head.size();
    while (begin < end && IsBlank(bytes[begin]))
        ++begin;
    while (end > begin && IsBlank(bytes[end - 1]))
        --end;
    *text = bytes.substr(begin, end - begin);
    return true;
}

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

void AppendNumber(std::string *out, uint64_t value) {
    *out += std::to_string(value);
}

// A stream object of the packed file: dictionary keys (each starting with a line end), then
// the data compressed.
void AppendStream(std::string *out, uint64_t number, const std::string &keys,
                  const std::string &data) {
    AppendNumber(out, number);
    *out += " 0 obj\n<<";
    *out += keys;
    *out += "\n/Length ";
    AppendNumber(out, data.size());
    *out += "\n/Filter /FlateDecode\n>>\nstream\n";
    *out += data;
    *out += "\nendstream\nendobj\n";
}

// The cross-reference rows, 1 + width + 2 bytes each, through the PNG Up predictor.
std::string XrefRows(const std::vector<XrefEntry> &entries, int width) {
    size_t row = size_t(1 + width + 2);
    std::string rows, previous(row, '\0'), current(row, '\0');
    rows.reserve(entries.size() * (row + 1));
    for (const XrefEntry &entry : entries) {
        current[0] = char(entry.type);
        for (int i = 0; i < width; ++i)
            current[size_t(1 + i)] = char(entry.field >> (8 * (width - 1 - i)));
        current[row - 2] = char(entry.index >> 8);
        current[row - 1] = char(entry.index);
        rows += char(2);
        for (size_t i = 0; i < row; ++i)
            rows += char(current[i] - previous[i]);
        previous.swap(current);
    }
    return rows;
}

} // namespace

bool PDFWrite_PackObjects(const std::string &path, int64_t table) {
    FILE *in = fopen(path.c_str(), "rb");
    if (!in) return false;
    std::string file;
    char chunk[65536];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, in)) > 0;)
        file.append(chunk, n);
    bool readError = ferror(in) != 0;
    fclose(in);
    if (readError || table <= 0 || size_t(table) > file.size() || file.compare(0, 8, "%PDF-1.4"))
        return !readError;

    std::vector<WrittenObject> objects;
    for (size_t n = 1; n < PdfWriter.offsets.size(); ++n)
        if (PdfWriter.offsets[n] > 0)
            objects.push_back({int32_t(n), size_t(PdfWriter.offsets[n]), 0});
    std::sort(objects.begin(), objects.end(),
              [](const WrittenObject &a, const WrittenObject &b) { return a.start < b.start; });
    for (size_t i = 0; i < objects.size(); ++i)
        objects[i].end = i + 1 < objects.size() ? objects[i + 1].start : size_t(table);
    if (objects.empty() || objects.back().end <= objects.back().start) return true;

    // Streams are copied as they are; the other objects' texts go into object streams.
    std::string out = file.substr(0, objects.front().start);
    out[7] = '5';
    size_t count = PdfWriter.offsets.size();
    std::vector<XrefEntry> entries(count);
    std::vector<std::pair<int32_t, std::string_view>> packed;
    for (const WrittenObject &object : objects) {
        std::string_view text;
        if (!ObjectText(file, object, &text)) return true; // not ours to repack: kept as it is
        if (EndsWith(text, "endstream")) {
            entries[size_t(object.number)] = {1, out.size(), 0};
            out.append(file, object.start, object.end - object.start);
        } else {
            packed.emplace_back(object.number, text);
        }
    }
    uint64_t number = count;
    for (size_t first = 0; first < packed.size(); first += kObjectsPerStream) {
        size_t last = std::min(packed.size(), first + kObjectsPerStream);
        std::string index, bodies;
        for (size_t i = first; i < last; ++i) {
            entries[size_t(packed[i].first)] = {2, number, uint32_t(i - first)};
            AppendNumber(&index, uint64_t(packed[i].first));
            index += ' ';
            AppendNumber(&index, bodies.size());
            index += i + 1 < last ? " " : "\n";
            bodies.append(packed[i].second);
            bodies += '\n';
        }
        std::string keys = "\n/Type /ObjStm\n/N " + std::to_string(last - first) + "\n/First " +
                           std::to_string(index.size());
        std::string data = PDFWrite_Deflate(index + bodies, kObjectLevel);
        if (data.empty()) return true;
        entries.push_back({1, out.size(), 0});
        AppendStream(&out, number++, keys, data);
    }

    uint64_t xref = out.size();
    entries.push_back({1, xref, 0});
    entries[0].index = 65535;
    for (XrefEntry &entry : entries)
        if (entry.type == 0) entry.index = 65535;
    int width = 1;
    while (width < 8 && (xref >> (8 * width)) != 0)
        ++width;
    std::string columns = std::to_string(1 + width + 2);
    std::string keys = "\n/Type /XRef\n/Size " + std::to_string(entries.size()) + "\n/W [1 " +
                       std::to_string(width) + " 2]\n/Root 3 0 R\n/Info 1 0 R\n/DecodeParms << " +
                       "/Columns " + columns + " /Predictor 12 >>";
    std::string rows = PDFWrite_Deflate(XrefRows(entries, width), kObjectLevel);
    if (rows.empty()) return true;
    AppendStream(&out, number, keys, rows);
    out += "startxref\n";
    AppendNumber(&out, xref);
    out += "\n%%EOF\n";

    FILE *rewrite = fopen(path.c_str(), "wb");
    if (!rewrite) return false;
    bool written = fwrite(out.data(), 1, out.size(), rewrite) == out.size();
    return (fclose(rewrite) == 0) && written;
}
