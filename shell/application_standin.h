// Stand-in for the application's start-up, timers and exit: only the idle counter that every
// event resets. Goes when the application lands.
#pragma once

#include <cstdint>

extern int32_t ApplicationIdleCount;
void Application_Idle_Reset();
