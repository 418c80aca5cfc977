// The command loop of the tools that drive a window from standard input: a thread reads the
// lines and hands each to the GUI thread, which answers it with one line; the commands the
// tools share (ps, window, wait) are here.
#pragma once

#include "editor/editor.h"
#include "kernel/operands.h"
#include "platform/wx/surface_paint.h"
#include "tools/operand_text.h"

#include <wx/app.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <cstdio>
#include <functional>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace tools {

inline void answer(const std::string &text) {
    fprintf(stdout, "%s\n", text.c_str());
    fflush(stdout);
}

// Handles the pending events for a while, then paints what the window left invalid.
inline void wait_events(wxApp *app, wxWindow *window) {
    constexpr int kRounds = 20, kSliceMs = 10;
    for (int i = 0; i < kRounds; ++i) {
        app->Yield(true);
        wxMilliSleep(kSliceMs);
    }
    if (window) window->Update();
}

// Reads standard input in a thread of its own; each line goes to command on the GUI thread as
// its first word and the rest, the next only when it is answered (a command that handles events
// would run the ones queued behind it inside itself), and quit or the end of the input destroys
// the frame.
inline void read_commands(wxApp *app,
                          std::function<void(const std::string &, const std::string &)> command,
                          wxWindow *frame) {
    std::thread([app, command, frame] {
        std::string line;
        while (std::getline(std::cin, line)) {
            std::istringstream in(line);
            std::string verb, rest;
            in >> verb;
            std::getline(in >> std::ws, rest);
            std::promise<void> answered;
            app->CallAfter([command, verb, rest, &answered] {
                command(verb, rest);
                answered.set_value();
            });
            answered.get_future().wait();
            if (verb == "quit") return;
        }
        app->CallAfter([frame] { frame->Destroy(); });
    }).detach();
}

// The commands that the window tools share: false when the verb is none of them.
inline bool shared_command(wxApp *app, const std::string &verb, const std::string &rest,
                           EditView *view, wxWindow *frame, wxWindow *window) {
    if (verb == "ps") {
        EngineEventHook.send(view, rest.c_str(), 0, 0, 0, 0, 0);
        std::string shown = "ok";
        for (int32_t i = ps::operand_count() - 1; i >= 0; --i)
            shown += " " + operand_text(ps::operand(i));
        answer(shown);
    } else if (verb == "window") {
        unsigned long xid = platform::window_xid(frame);
        answer(xid ? "ok " + std::to_string(xid) : "error no window");
    } else if (verb == "wait") {
        wait_events(app, window);
        answer("ok");
    } else if (verb == "quit") {
        answer("ok");
        frame->Destroy();
    } else {
        return false;
    }
    return true;
}

// A vertical wheel turn of the rotation (120 a notch, three lines) at the window, with Ctrl
// held when control is set.
inline void send_wheel(wxWindow *window, int rotation, bool control) {
    constexpr int kWheelDelta = 120, kWheelLines = 3;
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.m_wheelRotation = rotation;
    wheel.m_wheelDelta = kWheelDelta;
    wheel.m_linesPerAction = kWheelLines;
    wheel.SetControlDown(control);
    wheel.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(wheel);
}

// "WxH" as two positive numbers.
inline bool parse_size(const std::string &text, int *width, int *height) {
    return sscanf(text.c_str(), "%dx%d", width, height) == 2 && *width > 0 && *height > 0;
}

} // namespace tools
