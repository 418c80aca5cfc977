// The writer of the word index: header, document names, record tables, reference blocks.
#include "word_index_writer.h"

#include "model.h"

namespace {

constexpr size_t kMaxWord = 255;
constexpr uint32_t kMaxPayload = 0xFFFFFF;
constexpr int kMax16 = 0x7FFF;

void Put(std::string &out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out += char(value >> (8 * i) & 0xFF);
}

void PutAt(std::string &out, size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[at + i] = char(value >> (8 * (bytes - 1 - i)) & 0xFF);
}

std::string Payload(const std::map<int, std::set<int>> &pages, PageForm form, int documents) {
    bool narrow = form == PageForm::kShortest;
    for (const auto &[document, list] : pages)
        narrow = narrow && document <= kMax16 && (list.empty() || *list.rbegin() <= kMax16);
    std::string payload;
    for (const auto &[document, list] : pages) {
        if (document < 1 || document > documents) continue;
        if (narrow) {
            if (payload.size() + 2 > kMaxPayload) break;
            Put(payload, 0x8000u | uint32_t(document), 2);
        }
        for (int page : list) {
            if (page < 0 || page > 0xFFFF) continue;
            if (payload.size() + (narrow ? 2 : 4) > kMaxPayload) break;
            if (!narrow) Put(payload, uint32_t(document), 2);
            Put(payload, uint32_t(page), 2);
        }
    }
    return payload;
}

} // namespace

std::string WordIndex_Build(const WordIndexSource &source, PageForm form) {
    const int documents = std::min<int>(int(source.documents.size()), kMaxIndexDocuments);
    std::map<size_t, std::vector<const std::string *>> by_length; // map order = byte order
    for (const auto &entry : source.words)
        if (!entry.first.empty() && entry.first.size() <= kMaxWord)
            by_length[entry.first.size()].push_back(&entry.first);
    const int shortest = by_length.empty() ? 1 : int(by_length.begin()->first);
    const int longest = by_length.empty() ? 1 : int(by_length.rbegin()->first);

    std::string out = "WX";
    Put(out, uint32_t(shortest), 1);
    Put(out, uint32_t(longest), 1);
    const size_t tables_at = out.size();
    out.append(size_t(longest - shortest + 2) * 4, '\0');
    Put(out, uint32_t(documents), 2);
    const size_t names_at = out.size();
    out.append(size_t(documents + 1) * 3, '\0');
    for (int d = 0; d <= documents; ++d) {
        PutAt(out, names_at + size_t(d) * 3, uint32_t(out.size()), 3);
        if (d < documents) out += source.documents[d];
    }
    std::vector<std::pair<size_t, const std::string *>> references; // record field -> word
    for (int length = shortest; length <= longest + 1; ++length) {
        PutAt(out, tables_at + size_t(length - shortest) * 4, uint32_t(out.size()), 4);
        auto table = by_length.find(size_t(length));
        if (table == by_length.end()) continue;
        for (const std::string *word : table->second) {
            out += *word;
            references.emplace_back(out.size(), word);
            out.append(5, '\0');
        }
    }
    for (const auto &[field, word] : references) {
        PutAt(out, field, uint32_t(out.size()), 4);
        const std::string payload = Payload(source.words.at(*word), form, documents);
        Put(out, uint32_t(word->size()), 1);
        Put(out, uint32_t(payload.size()), 3);
        out += *word + payload;
    }
    return out;
}
