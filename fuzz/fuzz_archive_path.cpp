// Archive entry names as a zip archive from outside gives them: the path an entry is written
// to is "" or lies below the target folder, with no ".." part and no part that is empty.
#include "platform/archive.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string target = "/target/folder";
    std::string name(reinterpret_cast<const char *>(data), size);
    for (bool flat : {false, true}) {
        std::string path = platform::archive_entry_path(target, name, flat);
        if (path.empty()) continue;
        if (path.compare(0, target.size() + 1, target + "/") != 0) __builtin_trap();
        std::string rest = path.substr(target.size() + 1);
        if (rest.find('\\') != std::string::npos) __builtin_trap();
        for (size_t begin = 0; begin < rest.size();) {
            size_t end = std::min(rest.find('/', begin), rest.size());
            std::string part = rest.substr(begin, end - begin);
            if (part.empty() || part == "..") __builtin_trap();
            begin = end + 1;
        }
    }
    return 0;
}
