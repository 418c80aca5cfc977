/*
 * Carries out the removal in two processes. The first finds the root, asks, and starts this same
 * program with the resolved path; the second moves that tree to the Trash and then clears the
 * registrations. Both pass the root through checked_root, so the second relies on nothing the
 * first found. A refused root or a failed move ends in a message box and kExitFailed, with the
 * registrations untouched.
 */
#include "programs/unwend/unwend.h"

#include "platform/folders.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/system_error.h"
#include "platform/trash.h"
#include "programs/unwend/installation.h"
#include "programs/unwend/registrations.h"

#include <cstdio>

namespace unwend {

namespace {

constexpr const char *kPathOption = "-path";

constexpr const char *kStatusCaption = "Tarnel TeX UNWENDALL Termination Status";
constexpr const char *kQuestionCaption = "Tarnel TeX UNWENDALL Question";
constexpr const char *kErrorCaption = "Tarnel TeX UNWENDALL Error";
constexpr const char *kNotFound = "I can't locate Tarnel TeX installed on your computer.\n"
                                  "It is probably that it was moved or removed without us.";
constexpr const char *kCorrupt =
    "I have found that Tarnel TeX %s is already installed in %s directory.\n"
    "However, Unwendall is unavailable, because of installed version is corrupt.\n\n"
    "In this reason, the system must be Unwendalled manually.";
constexpr const char *kQuestion =
    "It is found that Tarnel TeX %s is installed in the `%s' directory.\n"
    "This program will remove this application from your computer.\n\n"
    "Are you sure you want to completely remove the found application and all of its "
    "components ?";
constexpr const char *kRefused = "Unwendall will not remove the %s directory:\n%s";
// The number repeats kMaxRootLength as text, so the two must change together.
constexpr const char *kTooLong = "the name is longer than 511 characters.";
constexpr const char *kStartFailed = "ERROR(%d): %s";
constexpr const char *kCantRemove = "Can't remove Tarnel TeX directory";

// The first snprintf only measures, the second writes, its closing null landing on the string's
// own. A negative size gives an empty text. The arguments must fit the pattern, so strings are
// passed as c_str().
template <typename... Args> std::string format(const char *pattern, Args... args) {
    int size = std::snprintf(nullptr, 0, pattern, args...);
    std::string text(size_t(size > 0 ? size : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, pattern, args...);
    return text;
}

void status_box(const std::string &text) {
    platform::message_box(text.c_str(), kStatusCaption, platform::MessageIcon::kWarning);
}

// The root to remove when it may and can be: the resolved path, else "" after the box.
std::string checked_root(const std::string &root) {
    if (root.size() > kMaxRootLength) {
        status_box(format(kRefused, root.c_str(), kTooLong));
        return "";
    }
    std::string resolved;
    std::string refusal = refused_root(root, &resolved);
    if (!refusal.empty()) {
        status_box(format(kRefused, root.c_str(), refusal.c_str()));
        return "";
    }
    // refused_root gives no reason for a root that does not exist. Without the test for empty,
    // installation_valid would look for /SETUP.INI.
    if (resolved.empty() || !installation_valid(resolved)) {
        std::string version = resolved.empty() ? "" : installed_version(resolved);
        status_box(format(kCorrupt, version.c_str(), root.c_str()));
        return "";
    }
    return resolved;
}

int first_phase() {
    std::string program = platform::executable_path();
    // The search starts at the program's own folder, so a copy run inside a tree finds that tree
    // before the one named in Tarnel.INI.
    std::string root = find_root(program.substr(0, program.rfind('/')));
    if (root.empty()) {
        status_box(kNotFound);
        return kExitFailed;
    }
    std::string resolved = checked_root(root);
    if (resolved.empty()) return kExitFailed;
    std::string question = format(kQuestion, installed_version(resolved).c_str(), root.c_str());
    if (platform::message_box(question.c_str(), kQuestionCaption, platform::MessageIcon::kQuestion,
                              platform::MessageButtons::kYesNoDefaultNo) != platform::kAnswerYes) {
        return kExitDone;
    }
    // The second phase runs on its own; a program's file can be removed while it runs.
    platform::ChildProcess child;
    // The path goes as one argument, blanks and all. This phase doesn't wait for the second, so
    // its kExitDone tells only that the second was started.
    int error = platform::start_process({program, kPathOption, resolved}, platform::PipeMode::kNone,
                                        false, &child);
    if (error != 0) {
        std::string text = format(kStartFailed, error, platform::system_error_text(error).c_str());
        platform::message_box(text.c_str(), kErrorCaption, platform::MessageIcon::kWarning);
        return kExitFailed;
    }
    return kExitDone;
}

int second_phase(const std::string &root) {
    std::string resolved = checked_root(root);
    if (resolved.empty()) return kExitFailed;
    std::string trashed, problem;
    // The tree goes first: if it can't be moved, the menu entries and file types still belong to
    // an installation that is there.
    if (!platform::move_to_trash(resolved, &trashed, &problem)) {
        status_box(kCantRemove);
        return kExitFailed;
    }
    remove_program_group();
    remove_file_types();
    return kExitDone;
}

} // namespace

int run(const std::vector<std::string> &arguments) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        // Only the beginning is compared, so -path/opt/tex works like -path /opt/tex; arguments
        // before the option are ignored.
        if (!arguments[i].starts_with(kPathOption)) continue;
        // The rest of the command line is the root, blanks included.
        std::string root = arguments[i].substr(std::string(kPathOption).size());
        // For -path /opt/my tex the root grows from "" to "/opt/my" and then "/opt/my tex".
        for (size_t j = i + 1; j < arguments.size(); ++j)
            root += (root.empty() ? "" : " ") + arguments[j];
        // Leading blanks go. When there is nothing else, find_first_not_of gives npos, min turns
        // it into size(), and checked_root turns the empty root down.
        return second_phase(root.substr(std::min(root.find_first_not_of(' '), root.size())));
    }
    return first_phase();
}

} // namespace unwend
