// Downloads into files (with a progress dialog), registry scripts fetched from a URL and
// applied to the suite's own keys, and zip archives unpacked below a folder.
#include "platform/archive.h"
#include "platform/files.h"
#include "platform/registry_script.h"
#include "platform/registry_store.h"
#include "platform/transfer.h"
#include "shell/frame.h"
#include "shell/gui_internal.h"
#include "shell/status_bar.h"

#include <wx/progdlg.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

namespace {

constexpr int32_t kApplyScript = 1, kShowProgress = 2;
constexpr int32_t kExpectedSizeMask = ~0xFF;
constexpr size_t kScriptMax = 4096;
constexpr const char *kUserAgent = "Tarnel Velora";
constexpr const char *kScriptHeader = "Windows Registry Editor";

// The suite's keys: a script may write below these and nowhere else.
constexpr const char *kOwnKey = "Software\\Tarnel";

struct RootName {
    const char *name;
    uint32_t handle; // 0: known but not written to
};
constexpr RootName kRoots[] = {
    {"HKEY_CLASSES_ROOT", 0},
    {"HKEY_CURRENT_CONFIG", 0},
    {"HKEY_CURRENT_USER", platform::kHKeyCurrentUser},
    {"HKEY_LOCAL_MACHINE", platform::kHKeyLocalMachine},
    {"HKEY_USERS", 0},
};

bool IsOwnKey(const std::string &key) {
    size_t n = strlen(kOwnKey);
    return strncasecmp(key.c_str(), kOwnKey, n) == 0 && (key.size() == n || key[n] == '\\');
}

bool StartTransfers() {
    static int started = -1;
    if (started < 0) {
        std::string problem;
        started = platform::start_transfers(&problem) ? 1 : 0;
        if (!started) LogMessageKind("ERROR: wxGet can't initialize - ", problem.c_str(), 5);
    }
    return started == 1;
}

// The progress dialog of a download: its abort asks first.
class DownloadProgress {
  public:
    DownloadProgress(const std::string &url, int32_t expected) : expected_(expected) {
        dialog_ = std::make_unique<wxProgressDialog>(
            "Tarnel TeX File Download", "Please wait, starting...", 100, wxTheFrame,
            wxPD_CAN_ABORT | wxPD_ELAPSED_TIME | wxPD_ESTIMATED_TIME | wxPD_REMAINING_TIME |
                wxPD_AUTO_HIDE);
        size_t slash = url.rfind('/');
        wxString text =
            wxString::Format("Downloading %s...",
                             LocalText(slash == std::string::npos ? url : url.substr(slash + 1)));
        expected_ < 256 ? dialog_->Pulse(text) : dialog_->Update(0, text);
    }
    // False once the user confirmed the abort.
    bool Update(long long received) {
        bool going = expected_ < 256
                         ? dialog_->Pulse(wxString())
                         : dialog_->Update(int(std::min<long long>(received * 100 / expected_, 99)),
                                           wxString());
        if (going) return true;
        if (MessageBoxAnswer("Are you really want to abort downloading of the module ?",
                             "Tarnel TeX Setup Abort Question",
                             wxYES_NO | wxICON_QUESTION | wxNO_DEFAULT) == wxID_YES)
            return false;
        dialog_->Resume();
        return true;
    }
    void Done() { dialog_->Update(100, "Loading Completed."); }

  private:
    int32_t expected_;
    std::unique_ptr<wxProgressDialog> dialog_;
};

} // namespace

int32_t ApplyRegistryScript(const char *text, size_t length) {
    std::string script(text, std::min(length, kScriptMax));
    if (script.empty()) return 1;
    uint32_t root = 0;
    std::string key;
    bool open = false, first = true;
    for (size_t at = 0; at < script.size();) {
        size_t end = script.find_first_of("\r\n", at);
        if (end == std::string::npos) end = script.size();
        std::string line = script.substr(at, end - at);
        at = end + 1;
        if (end + 1 < script.size() && script[end] == '\r' && script[end + 1] == '\n') ++at;
        LogMessageKind("INFO: AppLine ", line.c_str(), 2);
        if (first) {
            first = false;
            if (line.compare(0, strlen(kScriptHeader), kScriptHeader) != 0) return 0;
            continue;
        }
        platform::RegistryScriptLine read = platform::read_registry_script_line(line);
        if (read.kind == platform::RegistryScriptLine::kSection) {
            open = false;
            if (read.root.empty() && read.key.empty()) {
                LogMessageKind("ERROR: Not opened key ", "", 5);
                continue;
            }
            const RootName *known = nullptr;
            for (const RootName &r : kRoots)
                if (strcasecmp(r.name, read.root.c_str()) == 0) known = &r;
            if (!known) LogMessageKind("ERROR: Unsupported HKEY Root ", read.root.c_str(), 5);
            key = read.key;
            if (!known || !known->handle || !IsOwnKey(key)) {
                LogMessageKind("ERROR: Not opened key ", key.c_str(), 5);
                continue;
            }
            root = known->handle, open = true;
            continue;
        }
        if (!open || read.kind == platform::RegistryScriptLine::kOther) {
            LogMessageKind("WARNING: Skipped Line ", line.c_str(), 4);
            continue;
        }
        bool stored = true;
        if (read.kind == platform::RegistryScriptLine::kText)
            stored = platform::registry_set_value(root, key, read.name.c_str(), read.text);
        else if (read.kind == platform::RegistryScriptLine::kNumber)
            stored = platform::registry_set_dword(root, key, read.name.c_str(), read.number);
        if (!stored) LogMessageKind("ERROR: Can't open create RegKey ", key.c_str(), 5);
    }
    return 1;
}

int32_t wxGet(const std::string &url, const std::string &path, int32_t flags) {
    if (!StartTransfers()) return 0;
    std::atomic<bool> cancel(false);
    if (path.empty()) {
        std::string text;
        platform::TransferResult result = platform::transfer(
            url, kUserAgent,
            [&](const char *data, size_t size) {
                text.append(data, std::min(size, kScriptMax - std::min(text.size(), kScriptMax)));
                return true;
            },
            [](long long) {}, cancel);
        if (result.outcome != platform::Outcome::kComplete) {
            LogMessageKind("ERROR: wxGet can't initialize stream for ", url.c_str(), 5);
            return 0;
        }
        if (flags & kApplyScript) {
            LogMessageKind("INFO: Apply: ", text.c_str(), 2);
            wxString question = wxString::Format(
                "Registry settings were received from %s.\nDo you want to apply them?",
                LocalText(url));
            if (MessageBoxAnswer(question, "Tarnel TeX", wxYES_NO | wxICON_QUESTION) == wxID_YES)
                ApplyRegistryScript(text.data(), text.size());
        }
        return int32_t(text.size());
    }
    // The old file stays until a whole reply is there.
    platform::ReplacingFile file(path);
    std::string problem;
    if (!file.open(&problem)) {
        LogMessageKind("ERROR: wxGet can't create file: ", path.c_str(), 5);
        return 0;
    }
    std::unique_ptr<DownloadProgress> progress;
    if (flags & kShowProgress)
        progress = std::make_unique<DownloadProgress>(url, flags & kExpectedSizeMask);
    platform::TransferResult result = platform::transfer(
        url, kUserAgent, [&](const char *data, size_t size) { return file.write(data, size); },
        [&](long long received) {
            if (progress && !progress->Update(received)) cancel = true;
        },
        cancel);
    if (result.outcome != platform::Outcome::kComplete || !file.commit(false, &problem)) {
        LogMessageKind("ERROR: wxGet can't initialize stream for ", url.c_str(), 5);
        return 0;
    }
    if (!progress) return 0;
    progress->Done();
    return int32_t(std::min<long long>(result.received, INT32_MAX));
}

int32_t wxUnzip(const std::string &archive, const std::string &target, int32_t flags) {
    return platform::unzip_archive(archive, target, flags & 1,
                                   [](const char *prefix, const std::string &text) {
                                       int kind = prefix[0] == 'E' ? 5 : prefix[0] == 'W' ? 4 : 2;
                                       LogMessageKind(prefix, text.c_str(), kind);
                                   });
}
