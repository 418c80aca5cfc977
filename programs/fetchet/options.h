// Fetchet's command line.
#pragma once

#include <string>
#include <vector>

namespace fetchet {

inline constexpr const char *kDefaultOutputFile = "outfile.net";
inline constexpr const char *kUpdateLabel = "Checking Updates";
// The size that an update check's progress is measured against.
inline constexpr long long kUpdateReplySize = 1024;

struct Options {
    std::string url;
    std::string output_file = kDefaultOutputFile;
    std::string label;
    bool auto_start = false;
    long long expected_size = 0; // 0 or less: not given
    bool no_cache = false;       // accepted; there is no cache here
    bool retry = false;          // a failed transfer is tried once more with ".net" for ".com"
    long long parent_window = 0; // window token, 0 for none
    int command_id = 0;
    bool notify_always = false;
    bool update_mode = false; // the reply is kept in memory and judged as an update reply
};

// Parses the arguments (without the program name); none at all counts as "-U". update_url
// gives the update endpoint when -U is met. Each argument with an unknown letter is added to
// unknown.
Options parse_command_line(const std::vector<std::string> &arguments, std::string (*update_url)(),
                           std::vector<std::string> *unknown);

} // namespace fetchet
