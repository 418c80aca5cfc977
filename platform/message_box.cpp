#include "platform/message_box.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

MessageBoxHook installed_hook = nullptr;

int default_answer(MessageButtons buttons) {
    return buttons == MessageButtons::kYesNoDefaultNo ? kAnswerNo : kAnswerYes;
}

void write_box(const char *text, const char *caption) {
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
}

} // namespace

MessageBoxHook set_message_box_hook(MessageBoxHook hook) {
    MessageBoxHook previous = installed_hook;
    installed_hook = hook;
    return previous;
}

int message_box(const char *text, const char *caption, MessageIcon icon, MessageButtons buttons) {
    const char *test_answer = std::getenv(kTestAnswerVariable);
    if (test_answer && *test_answer) {
        write_box(text, caption);
        if (buttons == MessageButtons::kOk) return kAnswerOk;
        if (std::strcmp(test_answer, "yes") == 0) return kAnswerYes;
        if (std::strcmp(test_answer, "no") == 0) return kAnswerNo;
        return default_answer(buttons);
    }
    if (installed_hook) return installed_hook(text, caption, icon, buttons);
    write_box(text, caption);
    return default_answer(buttons);
}

} // namespace platform
