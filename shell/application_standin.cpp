// Stand-in for the application's start-up, timers and exit: the idle counter only.
#include "shell/application_standin.h"

int32_t ApplicationIdleCount = 0;

void Application_Idle_Reset() {
    ApplicationIdleCount = 0;
}
