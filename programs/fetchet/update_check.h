// The update check: the update service's reply, the network package index and the installed
// revisions of SETUP.INI decide whether the setup program is offered with "-update".
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fetchet {

// The update reply is judged by its first bytes only.
inline constexpr size_t kReplyBufferSize = 4096;

inline constexpr const char *kDefaultUpdateUrl = "https://update.tarnel-tex.com/xref";
inline constexpr const char *kSupportAddress = "support@tarnel-tex.com";
inline constexpr const char *kDefaultIndexPath = "%s\\Update\\ls-R.net";
// The setup program beside Fetchet, and its argument.
inline constexpr const char *kSetupProgram = "setup";
inline constexpr const char *kSetupUpdateArgument = "-update";

struct UpdateSettings {
    std::string setup_ini; // "" when there is none: the defaults apply
    std::string xref;
    std::string index_path;
};

// SETUP.INI is looked for in program_folder and each folder above it.
UpdateSettings read_update_settings(const std::string &program_folder);

// The first three "%s" of value stand for folder; backslashes become slashes.
std::string expand_index_path(const std::string &value, const std::string &folder);

enum class ReplyKind { kIncorrect, kRejected, kRevision };
struct UpdateReply {
    ReplyKind kind = ReplyKind::kIncorrect;
    std::string error; // the server's reason when rejected
    int revision = 0;
};
UpdateReply parse_update_reply(std::string_view reply);

// The number after the first "%revision=" line among the leading "%" lines, else 0.
int index_revision(std::string_view index);

struct IndexPackage {
    std::string name;
    int revision = 0;
};
// The ":" lines with at least five fields (":name:...:...:revision").
std::vector<IndexPackage> index_packages(std::string_view index);

// Packages whose installed record ("version,revision", "" for none) has a revision below the
// index's.
int packages_needing_update(std::string_view index,
                            const std::function<std::string(const std::string &)> &installed);

// Runs the check on a complete reply: the boxes, and setup started on Yes.
void run_update_check(std::string_view reply, const UpdateSettings &settings,
                      const std::string &program_folder);

} // namespace fetchet
