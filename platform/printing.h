// Printing: the printer and copies that the print dialog chooses, the dialog itself (shown by
// the hook a windowed program installs), and a finished PDF file handed to the system's print
// spooler, CUPS's lp, with an argv and never through a shell.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The printer and copies of the print and set-up dialogs, kept for the program's run.
struct PrintSettings {
    std::string printer; // "" for the system's default printer
    int copies = 1;
};

// The page range "All" of a print dialog.
inline constexpr int32_t kAllPagesFrom = -32000, kAllPagesTo = 32000;

// The pages a print dialog offers (min..max) and its range: the initial one on the way in, the
// chosen one (or kAllPagesFrom..kAllPagesTo) on the way out.
struct PrintRange {
    int32_t from = 0, to = 0;
    int32_t min = 1, max = 1;
};

// Shows the print dialog, or with setup the printer set-up (range null): true when the user
// confirmed it, the settings and range then changed to the choice.
using PrintDialogHook = bool (*)(PrintSettings *settings, PrintRange *range, bool setup);

// Returns the hook that was installed before (null: no dialog).
PrintDialogHook set_print_dialog_hook(PrintDialogHook hook);

// The dialog through the hook. Without a hook, or with the message boxes' test answer variable
// set, no dialog is shown: the answer is true with all pages and the settings as they are.
bool print_dialog(PrintSettings *settings, PrintRange *range, bool setup);

// With this variable set to a path, a print job writes its PDF file there and does not spool it.
inline constexpr const char *kPrintFileVariable = "TARNEL_PRINT_FILE";

// Where a print job writes its PDF file: the path TARNEL_PRINT_FILE names, else print.pdf in a
// new folder only the user may enter, which goes with the job.
struct PrintFile {
    std::string file;
    std::string folder; // the private folder the file lies in, "" for TARNEL_PRINT_FILE

    // Chooses the place anew, the one before discarded: false when no folder could be made.
    bool make();
    // A job that failed leaves no file: the folder, or the file TARNEL_PRINT_FILE named, goes.
    void discard();
    // The written file to the spooler (spool_file), or left where TARNEL_PRINT_FILE named it;
    // the folder goes either way. False with error set when lp refused it.
    bool spool(const PrintSettings &settings, const std::string &title, std::string *error);
};

// The longest job title the spooler is given; a longer name keeps its end.
inline constexpr size_t kSpoolTitleMax = 31;
std::string spool_title(const std::string &name);

// Runs lp -d PRINTER (none for the default) -n COPIES -t TITLE -- FILE and waits for its end:
// true when lp took the job; else error holds lp's message, or why it could not be started.
bool spool_file(const PrintSettings &settings, const std::string &title, const std::string &file,
                std::string *error);

} // namespace platform
