// Small PDF files for the tests: objects numbered from 1 with a classic cross-reference table
// whose offsets are computed, and updates appended as further sections; or with a
// cross-reference stream, objects compressed in an object stream.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace torvane_test {

class PdfBuilder {
  public:
    PdfBuilder() : text_("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n") {}

    // Adds object n (from 1, in order) with the body.
    void Object(const std::string &body) {
        offsets_.push_back(text_.size());
        text_ += std::to_string(offsets_.size()) + " 0 obj\n" + body + "\nendobj\n";
    }
    // Replaces object n in an update that follows the last section.
    void Update(int number, const std::string &body) {
        updates_.push_back({number, text_.size()});
        text_ += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    }
    // The first section: objects 1 to n, trailer with Size n + 1 (or size) and extra keys.
    std::string Finish(const std::string &extra = "", long size = -1) {
        xref_ = text_.size();
        text_ += "xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n";
        for (size_t offset : offsets_)
            text_ += Entry(offset, 'n');
        if (size < 0) size = long(offsets_.size() + 1);
        text_ += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R " + extra + " >>\n";
        return Close(xref_);
    }
    // A section of the updates since Finish, with Prev (prev, or the section before).
    std::string FinishUpdate(long prev = -1) {
        size_t at = text_.size();
        text_ += "xref\n";
        for (auto [number, offset] : updates_)
            text_ += std::to_string(number) + " 1\n" + Entry(offset, 'n');
        text_ += "trailer\n<< /Size " + std::to_string(offsets_.size() + 1) +
                 " /Root 1 0 R /Prev " + std::to_string(prev < 0 ? long(xref_) : prev) + " >>\n";
        updates_.clear();
        return Close(at);
    }
    size_t xref() const { return xref_; }

    static std::string Entry(size_t offset, char type) {
        char line[32];
        snprintf(line, sizeof line, "%010zu %05d %c \n", offset, type == 'f' ? 65535 : 0, type);
        return line;
    }

  private:
    std::string Close(size_t at) {
        text_ += "startxref\n" + std::to_string(at) + "\n%%EOF\n";
        return text_;
    }
    std::string text_;
    std::vector<size_t> offsets_;
    std::vector<std::pair<int, size_t>> updates_;
    size_t xref_ = 0;
};

// A catalog, a Pages node with the kids' objects 3, 4, ... and the page bodies.
inline std::string SimplePdf(const std::vector<std::string> &pages,
                             const std::string &pagesExtra = "") {
    PdfBuilder pdf;
    pdf.Object("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (size_t i = 0; i < pages.size(); ++i)
        kids += std::to_string(i + 3) + " 0 R ";
    pdf.Object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " " +
               pagesExtra + " >>");
    for (const std::string &page : pages)
        pdf.Object("<< /Type /Page /Parent 2 0 R " + page + " >>");
    return pdf.Finish();
}

// A PDF 1.5 file: objects numbered from 1, those given to Compressed in one object stream written
// after them, and a cross-reference stream as the last object (W [1 4 2], all numbers from 0).
class XrefStreamPdf {
  public:
    // One row of the cross-reference stream: type, second and third field.
    struct Row {
        int type;
        uint32_t second;
        uint16_t third;
    };

    XrefStreamPdf() : text_("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n") {}

    void Object(const std::string &body) {
        rows_.push_back({1, uint32_t(text_.size()), 0});
        text_ += std::to_string(rows_.size()) + " 0 obj\n" + body + "\nendobj\n";
    }
    // An object of the object stream: its number is the next one.
    void Compressed(const std::string &body) {
        rows_.push_back({2, 0, uint16_t(compressed_.size())});
        compressed_.push_back({int(rows_.size()), body});
    }
    // Ends the file: the object stream, then the cross-reference stream with the extra keys in
    // its dictionary; rows replaces the rows of numbers. With predictor the rows are written as
    // a Flate stream (stored blocks) of PNG Up rows.
    std::string Finish(const std::string &extra = "", const std::map<int, Row> &rows = {},
                       bool predictor = false) {
        if (!compressed_.empty()) {
            std::string header, values;
            for (auto &[number, body] : compressed_) {
                header += std::to_string(number) + " " + std::to_string(values.size()) + " ";
                values += body + "\n";
            }
            int stream = int(rows_.size()) + 1;
            for (Row &row : rows_)
                if (row.type == 2) row.second = uint32_t(stream);
            Object("<< /Type /ObjStm /N " + std::to_string(compressed_.size()) + " /First " +
                   std::to_string(header.size()) + " /Length " +
                   std::to_string(header.size() + values.size()) + " >>\nstream\n" + header +
                   values + "\nendstream");
        }
        xref_ = text_.size();
        rows_.push_back({1, uint32_t(xref_), 0});
        std::string data;
        std::vector<uint8_t> previous(7, 0);
        for (size_t n = 0; n <= rows_.size(); ++n) {
            Row row = n == 0 ? Row{0, 0, 65535} : rows_[n - 1];
            if (auto replaced = rows.find(int(n)); replaced != rows.end()) row = replaced->second;
            uint8_t bytes[7] = {uint8_t(row.type),         uint8_t(row.second >> 24),
                                uint8_t(row.second >> 16), uint8_t(row.second >> 8),
                                uint8_t(row.second),       uint8_t(row.third >> 8),
                                uint8_t(row.third)};
            if (predictor) data += '\x02';
            for (int i = 0; i < 7; ++i)
                data += char(predictor ? uint8_t(bytes[i] - previous[i]) : bytes[i]);
            previous.assign(bytes, bytes + 7);
        }
        std::string filter;
        if (predictor) {
            data = StoredZlib(data);
            filter = " /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 7 >>";
        }
        text_ += std::to_string(rows_.size()) + " 0 obj\n<< /Type /XRef /Size " +
                 std::to_string(rows_.size() + 1) + " /W [1 4 2] /Root 1 0 R /Length " +
                 std::to_string(data.size()) + filter + " " + extra + " >>\nstream\n" + data +
                 "\nendstream\nendobj\nstartxref\n" + std::to_string(xref_) + "\n%%EOF\n";
        return text_;
    }
    size_t xref() const { return xref_; }
    const std::vector<Row> &rows() const { return rows_; }

    // A zlib stream of stored (uncompressed) deflate blocks.
    static std::string StoredZlib(const std::string &data) {
        std::string out = "\x78\x01";
        uint32_t a = 1, b = 0;
        for (size_t at = 0;; at += 65535) {
            size_t n = std::min<size_t>(65535, data.size() - at);
            bool last = at + n >= data.size();
            out += char(last ? 1 : 0);
            out += {char(n & 0xFF), char(n >> 8), char(~n & 0xFF), char((~n >> 8) & 0xFF)};
            out += data.substr(at, n);
            if (last) break;
        }
        for (unsigned char c : data) {
            a = (a + c) % 65521;
            b = (b + a) % 65521;
        }
        uint32_t adler = (b << 16) | a;
        out += {char(adler >> 24), char(adler >> 16), char(adler >> 8), char(adler)};
        return out;
    }

  private:
    std::string text_;
    std::vector<Row> rows_;
    std::vector<std::pair<int, std::string>> compressed_;
    size_t xref_ = 0;
};

} // namespace torvane_test
