// Fetchet: downloads one URL into a file with a progress window, or asks the update service
// whether newer packages exist and offers to start setup with "-update". The transfer starts
// before the window library and the toolkit are loaded, so their start-up runs beside it; a
// transfer that ends before the window is due, with nothing for the window to show or tell,
// never loads them.
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/shared_library.h"
#include "programs/fetchet/launch.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

constexpr const char *kToolkitGl = "GDK_GL";
constexpr const char *kNoWindow = "Error: Window isn't created. %s\n";
// How long a download that needs no click runs before its window is made.
constexpr auto kWindowDue = std::chrono::milliseconds(100);
constexpr auto kEndPoll = std::chrono::milliseconds(1);

std::atomic<int> Result{fetchet::kResultNotStarted};

fetchet::Launch Prepared;

std::string program_folder() {
    std::string program = platform::executable_path();
    return program.substr(0, std::min(program.rfind('/'), program.size()));
}

const fetchet::UpdateSettings &update_settings() {
    static const fetchet::UpdateSettings settings = fetchet::read_update_settings(program_folder());
    return settings;
}

void prepare(int argc, char **argv) {
    // The window draws nothing with OpenGL, so GTK needn't load a GL driver to choose its
    // visuals. Set before the worker starts: curl reads the environment for its proxy.
    if (!platform::get_environment(kToolkitGl)) platform::set_environment(kToolkitGl, "disable");
    std::vector<std::string> arguments(argv + 1, argv + argc);
    fetchet::Job job;
    job.options = fetchet::parse_command_line(
        arguments, [] { return update_settings().xref; }, &Prepared.unknown);
    job.program_folder = program_folder();
    if (job.options.update_mode) job.update = update_settings();
    Prepared.download = std::make_unique<fetchet::Download>(job, &Result);
    Prepared.result = &Result;
    if (!platform::start_transfers(&Prepared.problem)) return;
    // A download that needs no click runs while the window is being made.
    if (job.options.auto_start) Prepared.download->start();
}

// Whether the prepared download ended well before its window was due, with no message to show,
// no update reply to judge and no parent to tell: then the window is never made.
bool ended_before_window() {
    const fetchet::Options &options = Prepared.download->job().options;
    if (!options.auto_start || options.update_mode || options.command_id ||
        !Prepared.unknown.empty() || !Prepared.problem.empty()) {
        return false;
    }
    const auto due = std::chrono::steady_clock::now() + kWindowDue;
    while (Result == fetchet::kResultNotStarted && std::chrono::steady_clock::now() < due)
        std::this_thread::sleep_for(kEndPoll);
    return Result == fetchet::kResultDownloaded;
}

} // namespace

int main(int argc, char **argv) {
    prepare(argc, argv);
    if (ended_before_window()) {
        Prepared.download.reset();
        return Result;
    }
    std::string error;
    void *library =
        platform::load_library(platform::program_library_path(fetchet::kWindowLibrary), &error);
    auto show_window = reinterpret_cast<fetchet::WindowEntry>(
        library ? platform::library_entry(library, fetchet::kWindowEntry) : nullptr);
    if (show_window)
        show_window(argc, argv, &Prepared);
    else
        std::fprintf(stderr, kNoWindow, error.c_str());
    // Without a window a running transfer is cancelled, which removes its temporary file.
    Prepared.download.reset();
    return Result;
}
