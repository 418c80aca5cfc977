#include "platform/printing.h"

#include "platform/directory.h"
#include "platform/message_box.h"
#include "platform/process.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace platform {

namespace {

PrintDialogHook installed_hook = nullptr;

constexpr const char *kPrintFileName = "print.pdf";

// The last line lp wrote: its message.
std::string last_line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    size_t end = text.rfind('\n');
    return end == std::string::npos ? text : text.substr(end + 1);
}

} // namespace

PrintDialogHook set_print_dialog_hook(PrintDialogHook hook) {
    PrintDialogHook previous = installed_hook;
    installed_hook = hook;
    return previous;
}

bool print_dialog(PrintSettings *settings, PrintRange *range, bool setup) {
    const char *test_answer = std::getenv(kTestAnswerVariable);
    if (installed_hook && !(test_answer && *test_answer))
        return installed_hook(settings, range, setup);
    if (range) range->from = kAllPagesFrom, range->to = kAllPagesTo;
    return true;
}

bool PrintFile::make() {
    discard();
    const char *target = std::getenv(kPrintFileVariable);
    if (target && *target) {
        file = target;
        return true;
    }
    folder =
        make_private_folder((std::filesystem::temp_directory_path() / "tarnel-print-").string());
    if (folder.empty()) return false;
    file = folder + "/" + kPrintFileName;
    return true;
}

void PrintFile::discard() {
    std::error_code ignored;
    if (!folder.empty()) {
        std::filesystem::remove_all(folder, ignored);
    } else if (!file.empty()) {
        std::filesystem::remove(file, ignored);
    }
    *this = PrintFile{};
}

bool PrintFile::spool(const PrintSettings &settings, const std::string &title, std::string *error) {
    bool spooled = folder.empty() || spool_file(settings, title, file, error);
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    *this = PrintFile{};
    return spooled;
}

std::string spool_title(const std::string &name) {
    return name.size() > kSpoolTitleMax ? name.substr(name.size() - kSpoolTitleMax) : name;
}

bool spool_file(const PrintSettings &settings, const std::string &title, const std::string &file,
                std::string *error) {
    std::vector<std::string> argv = {"lp"};
    if (!settings.printer.empty()) argv.insert(argv.end(), {"-d", settings.printer});
    argv.insert(argv.end(), {"-n", std::to_string(settings.copies > 0 ? settings.copies : 1), "-t",
                             spool_title(title), "--", file});
    ProcessOutput output;
    if (int rc = run_process(argv, nullptr, &output)) {
        *error = std::string("lp could not be started: ") + std::strerror(rc);
        return false;
    }
    if (output.exit_code == 0) return true;
    std::string message = last_line(output.err);
    *error = message.empty() ? "lp ended with code " + std::to_string(output.exit_code) : message;
    return false;
}

} // namespace platform
