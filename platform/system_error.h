// The system's text for an error number, as shown in brackets in error messages.
#pragma once

#include <string>

namespace platform {

std::string system_error_text(int code);

} // namespace platform
