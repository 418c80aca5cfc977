#include "platform/console.h"

namespace platform {

namespace {

int CodePage = kUtf8CodePage;

} // namespace

bool set_console_code_page(int code_page) {
    if (code_page < 1 || code_page > kMaxCodePage) return false;
    CodePage = code_page;
    return true;
}

int console_code_page() {
    return CodePage;
}

} // namespace platform
