/*
 * Undoes the desktop side of an installation: deletes its menu files, class keys and MIME package,
 * and edits its entries out of mimeapps.list. Files and list entries are known by their names,
 * class keys by their default value, so those of other programs stay. The two removal functions
 * don't depend on each other, and a deletion that fails doesn't stop the steps after it.
 */
#include "programs/unwend/registrations.h"

#include "platform/directory.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/registry_store.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace unwend {

namespace {

constexpr const char *kDesktopEntryPrefix = "tarnel-";
constexpr const char *kDesktopEntrySuffix = ".desktop";

std::string data_home() {
    return platform::xdg_folder(platform::XdgFolder::kDataHome);
}

std::string config_home() {
    return platform::xdg_folder(platform::XdgFolder::kConfigHome);
}

bool our_application(const std::string &entry) {
    return entry.starts_with(kDesktopEntryPrefix) && entry.ends_with(kDesktopEntrySuffix);
}

// A "type=a.desktop;b.desktop;" line without our entries; false when none is left.
bool filter_line(std::string *line) {
    // Section headers, comments and lines without "=" hold no entry list and stay as they are.
    size_t equals = line->find('=');
    if (equals == std::string::npos || line->starts_with("#") || line->starts_with("["))
        return true;
    // a=tarnel-x.desktop;b.desktop; becomes a=b.desktop; but with a=tarnel-x.desktop; alone kept
    // stays empty and the line goes.
    std::string kept;
    bool dropped = false;
    std::stringstream entries(line->substr(equals + 1));
    for (std::string entry; std::getline(entries, entry, ';');) {
        if (our_application(entry)) {
            dropped = true;
        } else if (!entry.empty()) {
            kept += entry + ";";
        }
    }
    // Without an entry of ours the line keeps its exact text, even empty entries or a missing last
    // semicolon.
    if (!dropped) return true;
    if (kept.empty()) return false;
    *line = line->substr(0, equals + 1) + kept;
    return true;
}

} // namespace

void remove_program_group() {
    std::string applications = data_home() + "/applications/";
    for (const std::string &name :
         platform::list_directory(applications + kDesktopEntryPrefix + "*" + kDesktopEntrySuffix))
        platform::remove_file(applications + name);
    platform::remove_file(data_home() + "/desktop-directories/tarnel.directory");
    platform::remove_file(config_home() + "/menus/applications-merged/tarnel.menu");
}

std::string without_our_applications(const std::string &text) {
    std::string out;
    for (size_t begin = 0; begin < text.size();) {
        // The last line may lack a newline: end is then text.size(), substr(end, 1) gives "" and
        // none is added.
        size_t end = std::min(text.find('\n', begin), text.size());
        std::string line = text.substr(begin, end - begin);
        if (filter_line(&line)) out += line + text.substr(end, 1);
        begin = end + 1;
    }
    return out;
}

void remove_file_types() {
    for (const char *key : kFileTypeKeys) {
        std::string value;
        // A key whose default value now belongs to another program is left alone.
        if (!platform::registry_get_value(platform::kHKeyClassesRoot, key, nullptr, &value) ||
            !value.starts_with(kProductPrefix)) {
            continue;
        }
        if (!platform::registry_delete_key(platform::kHKeyClassesRoot, key))
            platform::registry_delete_value(platform::kHKeyClassesRoot, key, nullptr);
    }
    std::string mimeapps = config_home() + "/mimeapps.list";
    std::ifstream in(mimeapps, std::ios::binary);
    if (in) {
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string kept = without_our_applications(text);
        std::string problem;
        // The file is written only when an entry was dropped, so otherwise it is left untouched.
        if (kept != text) platform::write_file_replacing(mimeapps, kept, &problem);
    }
    platform::remove_file(data_home() + "/mime/packages/tarnel.xml");
}

} // namespace unwend
