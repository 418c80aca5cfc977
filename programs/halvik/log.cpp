// Halvik's log hook: every message of the program reaches the shared message ring here or
// through TNSMessage directly.
#include "model.h"
#include "tansyl/tansyl.h"

#include <cstring>

namespace {
constexpr size_t kMaxLogText = 511;
constexpr const char *kLogPrefix = "Halvik: ";

int KindOf(const std::string &text) {
    for (const char *lead : {"Run", "Open", "Launch"})
        if (text.rfind(lead, 0) == 0) return kTNSKindRun;
    if (text.find("WARNING") != std::string::npos) return kTNSKindWarning;
    if (text.find("ERROR") != std::string::npos) return kTNSKindError;
    return kTNSKindPlain;
}
} // namespace

int Halvik_Log(const char *text, const char *second) {
    std::string message = text ? text : "";
    if (second) message += second;
    if (message.size() > kMaxLogText) message.resize(kMaxLogText);
    return TNSMessage(kLogPrefix, message.c_str(), KindOf(message));
}
