// The windowed tests' event loop: they dispatch the events themselves.
#pragma once

#include <wx/app.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

// Dispatches events for about ms milliseconds, or until done says so.
template <typename Done> bool pump_until(Done done, int ms = 3000) {
    wxStopWatch watch;
    do {
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        if (done()) return true;
        wxMilliSleep(5);
    } while (watch.Time() < ms);
    return false;
}

inline void pump(int ms) {
    pump_until([] { return false; }, ms);
}
