// Helpers of the tests that use shared objects and child processes.
#pragma once

#include "platform/shared_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Every test gets shared objects of its own.
class ObjectPrefixTest : public ::testing::Test {
  protected:
    void SetUp() override {
        static int serial = 0;
        prefix_ = "t" + std::to_string(getpid()) + "-" + std::to_string(serial++);
        setenv(platform::kObjectPrefixVariable, prefix_.c_str(), 1);
    }
    void TearDown() override { unsetenv(platform::kObjectPrefixVariable); }

    std::string prefix_;
};

// Runs body in a child process made by fork; its exit status as waitpid gives it.
template <typename Body> int in_child(Body body) {
    pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}
