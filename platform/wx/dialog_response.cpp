#include "platform/wx/dialog_response.h"

#include <dlfcn.h>
#include <wx/window.h>

namespace platform {

namespace {

// GTK's response ids of the buttons that accept: GTK_RESPONSE_OK and GTK_RESPONSE_ACCEPT.
constexpr int kResponseOk = -5, kResponseAccept = -3;

using Connect = unsigned long (*)(void *instance, const char *signal, void (*handler)(), void *data,
                                  void *destroy, int flags);
using Disconnect = void (*)(void *instance, unsigned long handler);
using Connected = int (*)(void *instance, unsigned long handler);

} // namespace

DialogResponse::DialogResponse(wxWindow *dialog, std::function<void(bool)> answered)
    : answered_(std::move(answered)) {
    // The GLib calls are looked up in the process: the toolkit has loaded them.
    auto connect = reinterpret_cast<Connect>(dlsym(RTLD_DEFAULT, "g_signal_connect_data"));
    widget_ = dialog ? static_cast<void *>(dialog->GetHandle()) : nullptr;
    if (!connect || !widget_) return;
    handler_ =
        connect(widget_, "response", reinterpret_cast<void (*)()>(&Respond), this, nullptr, 0);
}

DialogResponse::~DialogResponse() {
    auto disconnect =
        reinterpret_cast<Disconnect>(dlsym(RTLD_DEFAULT, "g_signal_handler_disconnect"));
    auto connected =
        reinterpret_cast<Connected>(dlsym(RTLD_DEFAULT, "g_signal_handler_is_connected"));
    // The toolkit may have let the dialog's widget go with its handlers.
    if (disconnect && connected && handler_ && connected(widget_, handler_))
        disconnect(widget_, handler_);
}

void DialogResponse::Respond(void *, int response, void *self) {
    auto *me = static_cast<DialogResponse *>(self);
    me->answered_(response == kResponseOk || response == kResponseAccept);
}

} // namespace platform
