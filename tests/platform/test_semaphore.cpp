/*
 * Checks a named counting semaphore that processes share: its maximum, waits with and without a
 * timeout, a pump function that can end a wait, a release from another process, and the access
 * rights of its object. Opening a name joins the semaphore already in use, and once its last user
 * is gone the next open starts again from the initial count.
 */
#include "platform/semaphore.h"
#include "tests/platform/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using SemaphoreTest = ObjectPrefixTest;

TEST_F(SemaphoreTest, CountsUpToItsMaximum) {
    std::string error;
    platform::NamedSemaphore semaphore;
    ASSERT_TRUE(semaphore.open("Ready", 1, 1, error)) << error;
    // The count is already at its maximum of 1, so the release is refused and adds nothing: one
    // wait succeeds and the next times out.
    EXPECT_FALSE(semaphore.release());
    EXPECT_EQ(semaphore.wait(0), platform::WaitResult::kSignaled);
    EXPECT_EQ(semaphore.wait(30), platform::WaitResult::kTimeout);
    EXPECT_TRUE(semaphore.release());
    EXPECT_EQ(semaphore.wait(platform::kWaitForever), platform::WaitResult::kSignaled);
    platform::NamedSemaphore bad;
    EXPECT_FALSE(bad.open("Bad", 2, 1, error));
}

TEST_F(SemaphoreTest, PumpRunsBetweenSlicesAndCanEndTheWait) {
    std::string error;
    platform::NamedSemaphore semaphore;
    ASSERT_TRUE(semaphore.open("Start", 0, 1, error));
    int pumped = 0;
    // Returns true twice and false the third time, which ends a wait that no release would ever
    // end.
    auto pump = [&] { return ++pumped < 3; };
    EXPECT_EQ(semaphore.wait(platform::kWaitForever, pump), platform::WaitResult::kAbandoned);
    EXPECT_EQ(pumped, 3);
}

TEST_F(SemaphoreTest, ReleaseReachesAnotherProcess) {
    std::string error;
    platform::NamedSemaphore semaphore;
    ASSERT_TRUE(semaphore.open("Start", 0, 1, error));
    pid_t pid = fork();
    if (pid == 0) {
        std::string child_error;
        platform::NamedSemaphore own;
        // The delay lets the parent begin its wait first. The result does not depend on it, since
        // an earlier release would stay in the count.
        usleep(50000);
        _exit(own.open("Start", 0, 1, child_error) && own.release() ? 0 : 1);
    }
    EXPECT_EQ(semaphore.wait(5000), platform::WaitResult::kSignaled);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0);
}

TEST_F(SemaphoreTest, NewGenerationStartsWithItsInitialCount) {
    std::string error;
    {
        platform::NamedSemaphore semaphore;
        ASSERT_TRUE(semaphore.open("Ready", 1, 1, error));
        // This takes the count to 0 before the block closes the semaphore. Had that count
        // survived, the wait on the reopened one would time out.
        EXPECT_EQ(semaphore.wait(0), platform::WaitResult::kSignaled);
    }
    platform::NamedSemaphore again;
    ASSERT_TRUE(again.open("Ready", 1, 1, error));
    EXPECT_EQ(again.wait(0), platform::WaitResult::kSignaled);
}

// A semaphore that others may use is refused, like the other shared objects.
TEST_F(SemaphoreTest, SemaphoreOpenToOthersIsRefused) {
    std::string error;
    platform::NamedSemaphore first;
    ASSERT_TRUE(first.open("Shared", 0, 1, error));
    // On Linux glibc keeps a named semaphore as a file in /dev/shm, with sem. before the name;
    // substr drops the name's leading slash.
    std::string file = "/dev/shm/sem." + platform::object_name("Shared").substr(1);
    struct stat info;
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    platform::NamedSemaphore second;
    EXPECT_FALSE(second.open("Shared", 0, 1, error));
    EXPECT_NE(error.find("ERROR: Shared object `" + platform::object_name("Shared") + "'"),
              std::string::npos)
        << error;
}

} // namespace
