// What the TeX engine library reads of TeX's output: the first byte chooses the reader of the
// rest (0 a SyncTeX file, 1 a DVI file, 2 terminal text, 3 a TFM file).
#include "engine/tex_output_readers.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

constexpr size_t kConsolePiece = 7; // terminal text arrives in pieces

void SyncTeX(const std::string &text) {
    ostrex::SyncTeXReader reader;
    reader.feed(text.data(), text.size() / 2);
    reader.feed(text.data() + text.size() / 2, text.size() - text.size() / 2);
    for (const ostrex::SyncSheet &sheet : reader.sheets()) {
        ostrex::SheetIndex index(sheet);
        int32_t tag, line;
        for (const ostrex::SyncRecord &r : sheet.records) {
            index.sourceOf(r.h, r.v, &tag, &line);
            index.sourceOf(int32_t(uint32_t(r.h) + 1), int32_t(uint32_t(r.v) - 1), &tag, &line);
        }
    }
}

void Dvi(const std::string &bytes) {
    ostrex::PageBuilder builder([](int32_t tag) { return std::to_string(tag); });
    std::string problem;
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    builder.feed(data, bytes.size() / 3);
    if (!builder.build(nullptr, false, &problem)) return;
    builder.feed(data + bytes.size() / 3, bytes.size() - bytes.size() / 3);
    builder.build(nullptr, true, &problem);
    const ostrex::PageStore &store = builder.store();
    int32_t end = builder.pages().empty() ? 0 : builder.pages().back().end;
    for (int32_t offset = 0; offset < end;) {
        const unsigned char *at;
        int32_t n = store.get(offset, end, &at);
        if (n <= 0) break;
        offset += n;
    }
}

void Console(const std::string &text) {
    size_t errors = 0;
    ostrex::ConsoleReader reader([](const std::string &) {},
                                 [&](const ostrex::ConsoleError &) { ++errors; });
    for (size_t at = 0; at < text.size(); at += kConsolePiece)
        reader.feed(text.data() + at, std::min(kConsolePiece, text.size() - at));
    reader.finish();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    std::string rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0:
        SyncTeX(rest);
        break;
    case 1:
        Dvi(rest);
        break;
    case 2:
        Console(rest);
        break;
    default: {
        std::vector<int32_t> widths;
        std::string scheme;
        ostrex::ReadTfm(rest, &widths, &scheme);
    }
    }
    return 0;
}
