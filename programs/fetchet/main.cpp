// Fetchet: downloads one URL into a file with a progress window, or asks the update service
// whether newer packages exist and offers to start setup with "-update".
#include "platform/folders.h"
#include "platform/message_box.h"
#include "platform/wx/message_dialog.h"
#include "programs/fetchet/download_errors.h"
#include "programs/fetchet/frame.h"
#include "programs/fetchet/parent_window.h"

#include <cstdio>
#include <wx/app.h>

namespace {

constexpr const char *kUnknownArgument = "Unknown argument: ";
constexpr const char *kOpenError = "InternetOpen error %s\n";
constexpr const char *kPlainUpdateAddress =
    "WARNING: the update service is asked without encryption: ";

std::atomic<int> Result{fetchet::kResultNotStarted};

std::string program_folder() {
    std::string program = platform::executable_path();
    return program.substr(0, std::min(program.rfind('/'), program.size()));
}

const fetchet::UpdateSettings &update_settings() {
    static const fetchet::UpdateSettings settings = fetchet::read_update_settings(program_folder());
    return settings;
}

class MyApp : public wxApp {
  public:
    bool OnInit() override {
        platform::install_message_dialog();
        std::vector<std::string> arguments;
        for (int i = 1; i < argc; ++i)
            arguments.push_back(argv[i].utf8_string());
        std::vector<std::string> unknown;
        fetchet::Job job;
        job.options = fetchet::parse_command_line(
            arguments, [] { return update_settings().xref; }, &unknown);
        for (const std::string &word : unknown)
            fetchet::download_error(kUnknownArgument, word);
        job.program_folder = program_folder();
        if (job.options.update_mode) {
            job.update = update_settings();
            if (job.options.url.starts_with("http:"))
                std::fprintf(stderr, "%s%s\n", kPlainUpdateAddress, job.options.url.c_str());
        }
        std::string problem;
        if (!fetchet::start_transfers(&problem)) {
            std::string text = kOpenError;
            fetchet::download_error(text.replace(text.find("%s"), 2, problem), "");
            if (job.options.notify_always && job.options.command_id)
                fetchet::notify_parent(job.options.parent_window, job.options.command_id);
            return false;
        }
        auto *frame = new fetchet::MyFrame(job, &Result);
        SetTopWindow(frame);
        frame->Show();
        return true;
    }
};

} // namespace

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char **argv) {
    wxEntry(argc, argv);
    return Result;
}
