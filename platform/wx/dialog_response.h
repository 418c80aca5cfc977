// The answer of a toolkit-native dialog (GTK's file, folder and colour choosers) that runs
// without ShowModal, whose grab would hold every window of the program: the dialog's response
// reaches a callback while it is connected.
#pragma once

#include <functional>

class wxWindow;

namespace platform {

class DialogResponse {
  public:
    // answered(accepted) runs when the user answers the dialog: a button, Escape or closing
    // it; accepted for its OK or accept response. Nothing is connected without GTK.
    DialogResponse(wxWindow *dialog, std::function<void(bool accepted)> answered);
    ~DialogResponse();
    DialogResponse(const DialogResponse &) = delete;
    DialogResponse &operator=(const DialogResponse &) = delete;

  private:
    static void Respond(void *widget, int response, void *self);
    void *widget_ = nullptr;
    unsigned long handler_ = 0;
    std::function<void(bool)> answered_;
};

} // namespace platform
