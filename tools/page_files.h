// The PNG files of the rendering tools: OUT.png for one page, OUT-N.png for page N of more.
#pragma once

#include <string>

namespace tools {

// The file of page number of output; number 0 is output itself.
inline std::string PageFile(const std::string &output, int number) {
    if (number == 0) return output;
    std::string base = output;
    size_t dot = base.rfind('.');
    size_t slash = base.rfind('/');
    std::string extension;
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        extension = base.substr(dot);
        base.resize(dot);
    }
    return base + "-" + std::to_string(number) + extension;
}

} // namespace tools
