#include "programs/fetchet/options.h"

#include "programs/fetchet/numbers.h"

namespace fetchet {

Options parse_command_line(const std::vector<std::string> &arguments, std::string (*update_url)(),
                           std::vector<std::string> *unknown) {
    Options options;
    std::vector<std::string> words = arguments;
    if (words.empty()) words.push_back("-U");
    for (const std::string &word : words) {
        if (word.empty() || word[0] != '-') {
            options.url = word;
            continue;
        }
        std::string value = word.size() > 2 ? word.substr(2) : "";
        switch (word.size() > 1 ? word[1] : '\0') {
        case 'a':
            options.auto_start = true;
            break;
        case 'o':
            options.output_file = value;
            break;
        case 'l':
            options.label = value;
            break;
        case 's':
            options.expected_size = parse_decimal(value);
            break;
        case 'n':
            options.no_cache = true;
            break;
        case 't':
            options.retry = true;
            break;
        case 'w':
            options.parent_window = parse_decimal(value);
            break;
        case 'M':
            options.notify_always = true;
            options.command_id = parse_int(value);
            break;
        case 'm':
            options.command_id = parse_int(value);
            break;
        case 'u':
            options.update_mode = true;
            break;
        case 'U':
            options.update_mode = true;
            options.no_cache = true;
            options.auto_start = true;
            options.expected_size = kUpdateReplySize;
            options.output_file.clear();
            options.label = kUpdateLabel;
            options.url = update_url();
            break;
        default:
            unknown->push_back(word);
        }
    }
    return options;
}

} // namespace fetchet
