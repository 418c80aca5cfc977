/*
 * Sends a message to TNSMessage as joined text with the stored source name and a kind, which a
 * colour in the text decides before its words do.
 */
#include "shell/log_sink.h"

#include "kernel/log.h"
#include "tansyl/tansyl.h"

#include <cstring>

namespace log_sink {

namespace {

std::string Source;

} // namespace

void Set_Message_Source(const std::string &name) {
    // The cut to 31 bytes spares the ": " only for names of up to 29.
    Source = (name + ": ").substr(0, kSourceFieldMax);
}

int Message_Kind(const char *text) {
    text = text ? text : "";
    if (strstr(text, "Run") || strstr(text, "INFO")) return kTNSKindRun;
    if (strstr(text, "WARNING")) return kTNSKindWarning;
    if (strstr(text, "ERROR")) return kTNSKindError;
    return kTNSKindPlain;
}

int App_Message(const char *text, const char *second) {
    std::string message = Message_Text(text, second);
    int kind = 0;
    if (!Take_Message_Colour(&message, &kind)) kind = Message_Kind(text);
    return TNSMessage(Source.c_str(), message.c_str(), kind);
}

} // namespace log_sink
