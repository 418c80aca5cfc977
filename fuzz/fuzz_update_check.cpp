// The update check's readers: the input is taken as the service's reply, as the network
// package index (with installed records made up from the package names) and as the index
// path setting.
#include "programs/fetchet/update_check.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    fetchet::parse_update_reply(text.substr(0, fetchet::kReplyBufferSize));
    fetchet::index_revision(text);
    auto installed = [](const std::string &name) {
        return name.size() % 2 ? std::string() : "1.0," + std::to_string(name.size());
    };
    fetchet::packages_needing_update(text, installed);
    fetchet::expand_index_path(std::string(text.substr(0, 1024)), "/opt/tarnel");
    return 0;
}
