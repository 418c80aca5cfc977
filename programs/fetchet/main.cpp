// Fetchet: downloads one URL into a file with a progress window, or asks the update service
// whether newer packages exist and offers to start setup with "-update".
#include "platform/folders.h"
#include "platform/message_box.h"
#include "platform/wx/message_dialog.h"
#include "programs/fetchet/download_errors.h"
#include "programs/fetchet/frame.h"
#include "programs/fetchet/parent_window.h"

#include <cstdio>
#include <memory>
#include <wx/app.h>

namespace {

constexpr const char *kUnknownArgument = "Unknown argument: ";
constexpr const char *kOpenError = "InternetOpen error %s\n";
constexpr const char *kPlainUpdateAddress =
    "WARNING: the update service is asked without encryption: ";

std::atomic<int> Result{fetchet::kResultNotStarted};

// What main prepares before the toolkit starts.
struct Launch {
    std::unique_ptr<fetchet::Download> download;
    std::vector<std::string> unknown;
    std::string problem; // why transfers can't start, empty when they can
};
Launch Prepared;

std::string program_folder() {
    std::string program = platform::executable_path();
    return program.substr(0, std::min(program.rfind('/'), program.size()));
}

const fetchet::UpdateSettings &update_settings() {
    static const fetchet::UpdateSettings settings = fetchet::read_update_settings(program_folder());
    return settings;
}

void prepare(int argc, char **argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    fetchet::Job job;
    job.options = fetchet::parse_command_line(
        arguments, [] { return update_settings().xref; }, &Prepared.unknown);
    job.program_folder = program_folder();
    if (job.options.update_mode) job.update = update_settings();
    Prepared.download = std::make_unique<fetchet::Download>(job, &Result);
    if (!fetchet::start_transfers(&Prepared.problem)) return;
    // A download that needs no click runs while the window is being made.
    if (job.options.auto_start) Prepared.download->start();
}

class MyApp : public wxApp {
  public:
    bool OnInit() override {
        platform::install_message_dialog();
        for (const std::string &word : Prepared.unknown)
            fetchet::download_error(kUnknownArgument, word);
        const fetchet::Options &options = Prepared.download->job().options;
        if (options.update_mode && options.url.starts_with("http:"))
            std::fprintf(stderr, "%s%s\n", kPlainUpdateAddress, options.url.c_str());
        if (!Prepared.problem.empty()) {
            std::string text = kOpenError;
            fetchet::download_error(text.replace(text.find("%s"), 2, Prepared.problem), "");
            if (options.notify_always && options.command_id)
                fetchet::notify_parent(options.parent_window, options.command_id);
            return false;
        }
        auto *frame = new fetchet::MyFrame(*Prepared.download);
        SetTopWindow(frame);
        frame->Show();
        return true;
    }
};

} // namespace

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char **argv) {
    prepare(argc, argv);
    wxEntry(argc, argv);
    Prepared.download.reset();
    return Result;
}
