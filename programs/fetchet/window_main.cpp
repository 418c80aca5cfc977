// Fetchet's window library: the toolkit's application, which shows the progress window for
// a download that main has already started.
#include "platform/message_box.h"
#include "platform/wx/message_dialog.h"
#include "programs/fetchet/download_errors.h"
#include "programs/fetchet/frame.h"
#include "programs/fetchet/launch.h"
#include "programs/fetchet/parent_window.h"

#include <cstdio>
#include <cstdlib>
#include <wx/app.h>

namespace {

constexpr const char *kUnknownArgument = "Unknown argument: ";
constexpr const char *kOpenError = "InternetOpen error %s\n";
constexpr const char *kPlainUpdateAddress =
    "WARNING: the update service is asked without encryption: ";

const fetchet::Launch *Prepared = nullptr;

class MyApp : public wxApp {
  public:
    bool OnInit() override {
        platform::install_message_dialog();
        for (const std::string &word : Prepared->unknown)
            fetchet::download_error(kUnknownArgument, word);
        const fetchet::Options &options = Prepared->download->job().options;
        if (options.update_mode && options.url.starts_with("http:"))
            std::fprintf(stderr, "%s%s\n", kPlainUpdateAddress, options.url.c_str());
        if (!Prepared->problem.empty()) {
            std::string text = kOpenError;
            fetchet::download_error(text.replace(text.find("%s"), 2, Prepared->problem), "");
            if (options.notify_always && options.command_id)
                fetchet::notify_parent(options.parent_window, options.command_id);
            return false;
        }
        auto *frame = new fetchet::MyFrame(*Prepared->download);
        SetTopWindow(frame);
        frame->Show();
        return true;
    }
    // The window is gone and the transfer has ended with its file in place or removed: the
    // process ends at once, leaving the toolkit's clean-up (its objects, the display
    // connection) to the system.
    int OnExit() override {
        std::fflush(nullptr);
        std::_Exit(Prepared->result->load());
    }
};

} // namespace

wxIMPLEMENT_APP_NO_MAIN(MyApp);

extern "C" void fetchet_show_window(int argc, char **argv, const fetchet::Launch *launch) {
    Prepared = launch;
    wxEntry(argc, argv);
}
