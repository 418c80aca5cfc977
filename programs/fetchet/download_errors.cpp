#include "programs/fetchet/download_errors.h"

#include "platform/message_box.h"

namespace fetchet {

namespace {

constexpr const char *kCaption = "Downloading Error";
constexpr size_t kMaxText = 255;

constexpr const char *kOpenError = "InternetOpenUrl error [%s]\nCan't download the file:\n";
constexpr const char *kOpenFailed = "Can't download the file:\n%s\n\nIt is probably internet "
                                    "error. Try later.";
constexpr const char *kReadError =
    "InternetReadFile errorr [%s]\nCan't continue to download the file:\n";
constexpr const char *kReadFailed = "Can't continue to download the file:\n";
constexpr const char *kWriteError = "Can't write the file [%s]:\n";

std::string filled(const char *pattern, const std::string &text) {
    std::string out = pattern;
    size_t at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, text);
    return out;
}

// Cut at a character boundary of UTF-8 text.
std::string cut(std::string text) {
    if (text.size() <= kMaxText) return text;
    size_t end = kMaxText;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

} // namespace

void download_error(const std::string &first, const std::string &second) {
    platform::message_box(cut(first + second).c_str(), kCaption, platform::MessageIcon::kError);
}

void transfer_error(const TransferResult &result, const std::string &url, const std::string &file) {
    switch (result.outcome) {
    case Outcome::kOpenFailed:
        if (result.error.empty()) {
            download_error(filled(kOpenFailed, url), "");
        } else {
            download_error(filled(kOpenError, result.error), url);
        }
        return;
    case Outcome::kReadFailed:
        download_error(result.error.empty() ? kReadFailed : filled(kReadError, result.error), url);
        return;
    case Outcome::kWriteFailed:
        download_error(filled(kWriteError, result.error), file);
        return;
    case Outcome::kComplete:
    case Outcome::kCancelled:
        return;
    }
}

} // namespace fetchet
