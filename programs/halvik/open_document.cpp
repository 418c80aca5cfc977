// Opening documents: finding the file in the tree or downloading it into the local
// documentation folder, then starting its viewer.
#include "kernel/utilities.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/shell.h"
#include "platform/transfer.h"
#include "programs/halvik/document_opening.h"
#include "programs/halvik/model.h"
#include "programs/halvik/panel.h"
#include "tansyl/tansyl.h"

#include <wx/progdlg.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr size_t kMaxFileText = 255;
constexpr size_t kMaxFileType = 31;
constexpr size_t kMaxTemplate = 63;
constexpr int kProgressRange = 100;
constexpr long long kExpectedSize = 16777216;
constexpr const char *kErrorCaption = "Tarnel Halvik Error";
constexpr const char *kOpenPrefix = "INFOR: Openning ";
constexpr const char *kUserAgent = "Tarnel Halvik";

bool Exists(const std::string &path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

bool IsFullPath(const std::string &file) {
    return (file.size() > 1 && isalpha(static_cast<unsigned char>(file[0])) && file[1] == ':') ||
           file[0] == '/' || file.rfind("\\\\", 0) == 0;
}

std::string LocalFolder() {
    const char *folder = TNSFind("?<$VARTEX\\doc\\>");
    std::string path = folder ? folder : "";
    NormalizePath(path.data());
    return path;
}

void DownloadFailed(const std::string &file) {
    char text[1024];
    snprintf(text, sizeof text,
             "Can't download document file '%s'\nfrom document server '%s'\n\nIt is probably "
             "internet error. Try later.",
             file.c_str(), Get_Document_Server().c_str());
    platform::message_box(text, kErrorCaption, platform::MessageIcon::kError);
    LogMessage("ERROR: Not accessible the document: ", file.c_str());
}

std::string CommandLine(const std::vector<std::string> &argv) {
    std::string line;
    for (const std::string &word : argv)
        line += (line.empty() ? "\"" : " \"") + word + "\"";
    return line;
}

// Copies the resource at address into a temporary file beside path, moving the dialog's bar
// from first to last; the file replaces path only when a 2xx reply delivered all its bytes
// and it is a whole PDF.
void wxGet(wxProgressDialog *dialog, int first, int last, const std::string &address,
           const std::string &path, long long expected) {
    static std::string started_problem;
    static const bool started = platform::start_transfers(&started_problem);
    if (!started || address.find("://") == std::string::npos) {
        LogMessageKind("ERROR: wxGet can't initialize - ", address.c_str(), kTNSKindError);
        return;
    }
    const size_t slash = address.rfind('/');
    dialog->Update(first, wxString::Format("Downloading %s...",
                                           wxString::FromUTF8(address.substr(slash + 1))));
    std::string temporary = path + ".download-XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        LogMessageKind("ERROR: wxGet can't create file: ", path.c_str(), kTNSKindError);
        return;
    }
    std::atomic<bool> cancel{false};
    auto data = [&](const char *bytes, size_t size) {
        for (size_t done = 0; done < size;) {
            const ssize_t written = write(fd, bytes + done, size - done);
            if (written <= 0) return false;
            done += size_t(written);
        }
        return true;
    };
    auto progress = [&](long long received) {
        const int value =
            int(std::min<long long>(first + (last - first) * received / expected, last));
        if (dialog->Update(value, wxEmptyString) || cancel) return;
        if (platform::message_box(
                "Are you really want to abort downloading of the module ?",
                "Tarnel TeX Setup Abort Question", platform::MessageIcon::kQuestion,
                platform::MessageButtons::kYesNoDefaultNo) == platform::kAnswerYes)
            cancel = true;
        else
            dialog->Resume();
    };
    const platform::TransferResult result =
        platform::transfer(address, kUserAgent, data, progress, cancel);
    const bool closed = close(fd) == 0;
    if (result.outcome != platform::Outcome::kComplete)
        LogMessageKind("ERROR: wxGet can't initialize stream for ",
                       (address + " (" + result.error + ")").c_str(), kTNSKindError);
    if (result.outcome == platform::Outcome::kComplete && closed &&
        Is_Whole_PDF(temporary.c_str()) && rename(temporary.c_str(), path.c_str()) == 0) {
        dialog->Update(last, "Loading Completed.");
        return;
    }
    unlink(temporary.c_str());
}

} // namespace

bool Halvik::Download(const std::string &name, const std::string &local) {
    if (downloading_) {
        LogMessage("WARNING: A document is being downloaded; not loading ", name.c_str());
        return false;
    }
    downloading_ = true;
    LogMessage("INFO: Loading file to ", local.c_str());
    const std::string &server = Get_Document_Server();
    LogMessage("INFO: Loading from Document Server: ", server.c_str());
    const std::string address = Document_URL(server, name);
    LogMessage("INFO: Loading: ", address.c_str());
    Make_Parent_Folders(local);
    {
        wxProgressDialog dialog("Tarnel Docs",
                                wxString::Format("Downloading %s ...", wxString::FromUTF8(name)),
                                kProgressRange, this,
                                wxPD_CAN_ABORT | wxPD_AUTO_HIDE | wxPD_ELAPSED_TIME |
                                    wxPD_ESTIMATED_TIME | wxPD_REMAINING_TIME);
        LogMessage("INFO: Start Loading ...");
        wxGet(&dialog, 0, kProgressRange, address, local, kExpectedSize);
        LogMessage("INFO: End Loading ...");
    }
    downloading_ = false;
    return true;
}

int Halvik::Open_Document(const wxTreeItemId &item, const char *destination) {
    if (!item.IsOk()) {
        LogMessageKind("ERROR: Halvik::Open_Document ", "invalid wxTreeItemId", kTNSKindError);
        return 0;
    }
    for (const DocumentRecord &record : Catalogue()) {
        if (record.tree_item != item.GetID()) continue;
        auto text = [](const std::string &value) { return value.empty() ? "NO" : value.c_str(); };
        char line[1024];
        snprintf(line, sizeof line, "%s%s Label='%s', File='%s'", record.search_flag ? "U" : "N",
                 record.same_title ? "P" : "R", text(record.title), text(record.file));
        LogMessageKind(kOpenPrefix, line, kTNSKindRun);
        snprintf(line, sizeof line, "KeyFile='%s', Language='%s', fileName='%s'",
                 text(record.keyword_file), text(record.language), text(record.path));
        LogMessageKind(kOpenPrefix, line, kTNSKindRun);
        return Open_Document_File(record.path, destination);
    }
    LogMessageKind("ERROR: Halvik::Open_Document --- ", "Not found clicked document",
                   kTNSKindError);
    return 0;
}

int Halvik::Open_Document_File(const std::string &text, const char *given_destination) {
    LogMessage("Open document: ", text.c_str());
    std::string file = text;
    std::string destination_text;
    const std::string *destination = nullptr;
    if (given_destination) {
        destination_text = given_destination;
        destination = &destination_text;
    } else if (size_t hash = text.find('#'); hash != std::string::npos) {
        file = text.substr(0, hash);
        destination_text = text.substr(hash + 1);
        destination = &destination_text;
    }
    if (file.empty() || file.size() > kMaxFileText) {
        LogMessage("ERROR: Unusable document file name: ", text.c_str());
        return 0;
    }
    const size_t dot = file.rfind('.');
    const std::string type = dot == std::string::npos ? "" : file.substr(dot + 1);
    if (dot == std::string::npos || type.size() > kMaxFileType) {
        LogMessage("ERROR: undefined type of file: ", file.c_str());
        return 0;
    }
    if (!IsFullPath(file)) {
        if (const char *found = TNSearch(kDocumentFileType, file.c_str())) {
            if (!Exists(found)) {
                LogMessage("ERROR: Not accessible the document: ", file.c_str());
                return 0;
            }
            file = found;
            NormalizePath(file.data());
        } else {
            const std::string local = Local_Document_Path(LocalFolder(), file);
            if (local.empty()) {
                DownloadFailed(file);
                return 0;
            }
            if (!Is_Whole_PDF(local.c_str()) && !Download(file, local)) return 0;
            LogMessage("INFO: Checking Loaded file ...");
            if (!Is_Whole_PDF(local.c_str())) {
                DownloadFailed(file);
                return 0;
            }
            file = local;
        }
        LogMessage("Openning document file: ", file.c_str());
    }
    LogMessage("Openning document type: ", type.c_str());
    if (strcasecmp(type.c_str(), "PDF") == 0 && destination) {
        std::string program;
        if (platform::find_executable(file, "", &program) > platform::kShellLastError) {
            LogMessage("PDF Reader: ", program.c_str());
            if (strcasestr(program.c_str(), "acro")) {
                Start_Viewer({program, "/A", destination->substr(0, destination->find(' ')), file});
                return 1;
            }
        }
    }
    std::string templ =
        platform::profile_get_string(Halvik_Settings().ini_file, "Extensions", type.c_str(), "");
    if (templ.size() > kMaxTemplate) {
        LogMessage("ERROR: Viewer template too long for ", type.c_str());
        templ.clear();
    }
    if (Halvik_Settings().trace) LogMessage("INFO: template(*) ", templ.c_str());
    std::vector<std::string> argv;
    if (!templ.empty() &&
        Expand_Template(templ, file, destination, Halvik_Settings().root, &argv) && !argv.empty()) {
        if (Halvik_Settings().trace) LogMessage("INFO: template(=) ", CommandLine(argv).c_str());
        Start_Viewer(argv);
        return 1;
    }
    LogMessage("INFO: wxLaunchDefaultApplication ", file.c_str());
    if (platform::shell_execute("open", file, "", "") <= platform::kShellLastError)
        LogMessage("ERROR: undefined method to open document file: ", file.c_str());
    return 1;
}

void Halvik::Start_Viewer(const std::vector<std::string> &argv) {
    LogMessage("Run: ", CommandLine(argv).c_str());
    platform::ChildProcess child;
    if (int error = platform::start_process(argv, platform::PipeMode::kNone, false, &child)) {
        LogMessage("WARNING: execution failed with error code=", std::to_string(error).c_str());
        return;
    }
    // The viewer runs on its own; a thread of its own reaps it when it ends.
    std::thread([child]() mutable { platform::wait_process(&child); }).detach();
}
