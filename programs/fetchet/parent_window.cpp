#include "programs/fetchet/parent_window.h"

#include "platform/environment.h"
#include "platform/message_box.h"
#include "programs/fetchet/download_errors.h"

#include <memory>
#include <wx/ipc.h>

namespace fetchet {

namespace {

constexpr const char *kNoParent = "There is no valid Parent Window";
constexpr const char *kNotPosted = "Can't post message to Parent Window";

} // namespace

std::string window_service(long long token) {
    const char *runtime = platform::get_environment("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime || token <= 0) return "";
    return std::string(runtime) + "/tarnel/window-" + std::to_string(token);
}

void notify_parent(long long token, int command_id) {
    std::string service = window_service(token);
    wxClient client;
    std::unique_ptr<wxConnectionBase> connection(
        service.empty()
            ? nullptr
            : client.MakeConnection("localhost", wxString::FromUTF8(service), kWindowTopic));
    if (!connection) {
        download_error(kNoParent, "");
        return;
    }
    char command[32];
    std::snprintf(command, sizeof command, kWindowCommand, command_id);
    if (!connection->Execute(command)) download_error(kNotPosted, "");
    connection->Disconnect();
}

} // namespace fetchet
