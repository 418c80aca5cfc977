#include "platform/message_box.h"

#include <cstdio>

namespace platform {

namespace {
MessageBoxHook installed_hook = nullptr;
}

MessageBoxHook set_message_box_hook(MessageBoxHook hook) {
    MessageBoxHook previous = installed_hook;
    installed_hook = hook;
    return previous;
}

int message_box(const char *text, const char *caption, MessageIcon icon) {
    if (installed_hook) return installed_hook(text, caption, icon);
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
    return 1;
}

} // namespace platform
