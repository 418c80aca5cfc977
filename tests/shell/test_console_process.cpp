// The console view's Kill: the process it ran ends by the kill, even one that would end on its
// own as soon as a child of it dies.
#include "platform/process.h"
#include "shell/console_view.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

TEST(ConsoleProcess, KillEndsTheRootByTheSignalNotByItsOwnExit) {
    platform::SpawnOptions options;
    options.new_group = true;
    for (int round = 0; round < 5; ++round) {
        pid_t pid = -1;
        ASSERT_EQ(platform::spawn_process(
                      {"bash", "-c", "for i in $(seq 20); do sleep 30 & done; wait -n; exit 3"},
                      options, &pid),
                  0);
        size_t children = 0;
        for (int i = 0; i < 500 && children < 20; ++i) {
            usleep(10000);
            children = platform::child_process_ids(pid).size();
        }
        ASSERT_EQ(children, 20u) << "the shell has not started its 20 children in 5 s";
        EXPECT_EQ(TerminateProcessWithChilds(pid), 21);
        int code = 1000;
        for (int i = 0; i < 500 && !platform::reap_process(pid, &code); ++i)
            usleep(10000);
        EXPECT_EQ(code, -SIGKILL) << "round " << round;
    }
}
