#include "platform/system_error.h"

#include <cstring>

namespace platform {

std::string system_error_text(int code) {
    char buffer[256];
    // GNU strerror_r returns a pointer that need not be the buffer.
    return strerror_r(code, buffer, sizeof buffer);
}

} // namespace platform
