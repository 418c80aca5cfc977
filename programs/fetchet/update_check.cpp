#include "programs/fetchet/update_check.h"

#include "platform/folders.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/system_error.h"
#include "programs/fetchet/numbers.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <strings.h>

namespace fetchet {

namespace {

constexpr const char *kSetupIni = "SETUP.INI";
// A larger index is not read.
constexpr size_t kMaxIndexSize = 64u << 20;
constexpr size_t kMaxIndexFields = 16;
constexpr size_t kNameField = 1;
constexpr size_t kRevisionField = 4;

constexpr const char *kIncorrectCaption = "Incorrect XRef Responce:";
constexpr const char *kRejectedCaption = "Tarnel TeX SETUP Error";
constexpr const char *kRejected = "Tarnel TeX Update has been rejected by server because of\n\n"
                                  "'%s'\n\nIf you think that there is a mistake please contact ";
constexpr const char *kNoIndexCaption = "Tarnel TeX Update Error - Can't locate index.";
constexpr const char *kQuestionCaption = "Tarnel TeX Update Question";
constexpr const char *kLibraryUpdated =
    "Tarnel TeX network package library has been updated.\n\n"
    "Do you want to check what components of Tarnel TeX may be updated now ?";
constexpr const char *kComponentsUpdatable =
    "Some components of Tarnel TeX may be updated from network package library.\n\n"
    "Do you want to update them now ?";
constexpr const char *kUpdateErrorCaption = "Tarnel TeX Update Error";
constexpr const char *kNoSetup = "Can't locate SETUP.EXE program.";
constexpr const char *kLaunchError = "Launch of SETUP Error:\n";

bool read_index(const std::string &path, std::string *text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text->resize(kMaxIndexSize);
    in.read(text->data(), std::streamsize(text->size()));
    text->resize(size_t(in.gcount()));
    return true;
}

// Calls line for each line of text, without its line end.
template <typename Line> void for_each_line(std::string_view text, Line line) {
    for (size_t begin = 0; begin < text.size();) {
        size_t end = std::min(text.find('\n', begin), text.size());
        std::string_view one = text.substr(begin, end - begin);
        if (one.ends_with('\r')) one.remove_suffix(1);
        if (!line(one)) return;
        begin = end + 1;
    }
}

std::string text_between(std::string_view text, std::string_view open, std::string_view close) {
    size_t begin = text.find(open);
    if (begin == std::string_view::npos) return "";
    begin += open.size();
    size_t end = std::min(text.find(close, begin), text.size());
    return std::string(text.substr(begin, end - begin));
}

void box(const std::string &text, const char *caption, platform::MessageIcon icon) {
    platform::message_box(text.c_str(), caption, icon);
}

void start_setup(const std::string &program_folder) {
    if (program_folder.empty()) {
        box(kNoSetup, kUpdateErrorCaption, platform::MessageIcon::kError);
        return;
    }
    platform::ChildProcess child;
    int error =
        platform::start_process({program_folder + "/" + kSetupProgram, kSetupUpdateArgument},
                                platform::PipeMode::kNone, false, &child);
    if (error != 0) {
        box(kLaunchError + platform::system_error_text(error), kUpdateErrorCaption,
            platform::MessageIcon::kError);
    }
}

} // namespace

std::string expand_index_path(const std::string &value, const std::string &folder) {
    std::string path;
    int replaced = 0;
    for (size_t at = 0; at < value.size(); ++at) {
        if (replaced < 3 && value.compare(at, 2, "%s") == 0) {
            path += folder;
            ++replaced;
            ++at;
        } else {
            path += value[at];
        }
    }
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

UpdateSettings read_update_settings(const std::string &program_folder) {
    UpdateSettings settings;
    settings.setup_ini = platform::find_file_upwards(program_folder, kSetupIni);
    std::string folder = program_folder;
    if (!settings.setup_ini.empty()) {
        folder = settings.setup_ini.substr(0, settings.setup_ini.rfind('/'));
        settings.xref =
            platform::profile_get_string(settings.setup_ini, "Info", "XRef", kDefaultUpdateUrl);
        settings.index_path = platform::profile_get_string(settings.setup_ini, "Info",
                                                           "TEXMFNETMAP", kDefaultIndexPath);
    } else {
        settings.xref = kDefaultUpdateUrl;
        settings.index_path = kDefaultIndexPath;
    }
    settings.index_path = expand_index_path(settings.index_path, folder);
    return settings;
}

UpdateReply parse_update_reply(std::string_view reply) {
    reply = reply.substr(0, std::min(reply.find('\0'), reply.size()));
    UpdateReply result;
    if (reply.find("<tarnel") == std::string_view::npos ||
        reply.find("<xref") == std::string_view::npos) {
        return result;
    }
    size_t revision = reply.find("<revision>");
    if (revision == std::string_view::npos) {
        if (reply.find("<error>") != std::string_view::npos) {
            result.kind = ReplyKind::kRejected;
            result.error = text_between(reply, "<error>", "</error>");
        }
        return result;
    }
    result.kind = ReplyKind::kRevision;
    result.revision = parse_int(reply.substr(revision + std::string_view("<revision>").size()));
    return result;
}

int index_revision(std::string_view index) {
    int revision = 0;
    for_each_line(index, [&](std::string_view line) {
        if (!line.starts_with('%')) return false;
        if (!line.starts_with("%revision=")) return true;
        revision = parse_int(line.substr(std::string_view("%revision=").size()));
        return false;
    });
    return revision;
}

std::vector<IndexPackage> index_packages(std::string_view index) {
    std::vector<IndexPackage> packages;
    for_each_line(index, [&](std::string_view line) {
        if (!line.starts_with(':')) return true;
        std::vector<std::string_view> fields;
        size_t begin = 0;
        while (fields.size() + 1 < kMaxIndexFields) {
            size_t colon = line.find(':', begin);
            if (colon == std::string_view::npos) break;
            fields.push_back(line.substr(begin, colon - begin));
            begin = colon + 1;
        }
        fields.push_back(line.substr(begin));
        if (fields.size() > kRevisionField)
            packages.push_back(
                {std::string(fields[kNameField]), parse_int(fields[kRevisionField])});
        return true;
    });
    return packages;
}

int packages_needing_update(std::string_view index,
                            const std::function<std::string(const std::string &)> &installed) {
    int count = 0;
    for (const IndexPackage &package : index_packages(index)) {
        std::string record = installed(package.name);
        size_t comma = record.find(',');
        if (comma != std::string::npos &&
            parse_int(std::string_view(record).substr(comma + 1)) < package.revision)
            ++count;
    }
    return count;
}

void run_update_check(std::string_view reply, const UpdateSettings &settings,
                      const std::string &program_folder) {
    reply = reply.substr(0, std::min(reply.size(), kReplyBufferSize));
    UpdateReply judged = parse_update_reply(reply);
    if (judged.kind == ReplyKind::kIncorrect) {
        box(std::string(reply.substr(0, std::min(reply.find('\0'), reply.size()))),
            kIncorrectCaption, platform::MessageIcon::kError);
        return;
    }
    if (judged.kind == ReplyKind::kRejected) {
        std::string text = kRejected;
        text.replace(text.find("%s"), 2, judged.error);
        box(text + kSupportAddress, kRejectedCaption, platform::MessageIcon::kError);
        return;
    }
    std::string index;
    bool have_index = read_index(settings.index_path, &index);
    if (!have_index) box(settings.index_path, kNoIndexCaption, platform::MessageIcon::kError);
    const char *question = nullptr;
    if (index_revision(index) < judged.revision) {
        question = kLibraryUpdated;
    } else if (!have_index) {
        // Without an index the count is unknown (-1), which is not 0: setup fetches the index.
        question = kComponentsUpdatable;
    } else {
        // The installed records, read once; the index may list thousands of packages.
        std::vector<std::string> keys = platform::profile_keys(settings.setup_ini, "Installed");
        std::set<std::string> installed;
        for (std::string &key : keys) {
            std::transform(key.begin(), key.end(), key.begin(), ::tolower);
            installed.insert(key);
        }
        auto record = [&](const std::string &name) {
            std::string key = name + ".qoz";
            std::string lower = key;
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            if (!installed.count(lower)) return std::string();
            return platform::profile_get_string(settings.setup_ini, "Installed", key.c_str(), "");
        };
        if (packages_needing_update(index, record) != 0) question = kComponentsUpdatable;
    }
    if (question &&
        platform::message_box(question, kQuestionCaption, platform::MessageIcon::kQuestion,
                              platform::MessageButtons::kYesNo) == platform::kAnswerYes) {
        start_setup(program_folder);
    }
}

} // namespace fetchet
