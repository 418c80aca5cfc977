// Small PDF files for the tests: objects numbered from 1 with a classic cross-reference table
// whose offsets are computed, and updates appended as further sections.
#pragma once

#include <cstdio>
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

} // namespace torvane_test
