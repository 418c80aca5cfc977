/*
 * Checks named shared memory objects and mutexes between real processes. Whoever opens an object
 * learns from first() whether to fill it and calls ready() when done, which is what lets later
 * openers in; the last user to close it removes it. Forked children play the second user, one
 * killed while holding something, or one that is merely stopped, since a dead holder has to be
 * recovered from while a stopped one can only be timed out. Other tests cover object names, sizes
 * and access rights.
 */
#include "platform/shared_memory.h"
#include "tests/platform/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using SharedMemoryTest = ObjectPrefixTest;

// Asks the system directly, without a SharedObject, so the question does not itself count as a use
// of the object.
bool object_exists(const char *name) {
    int fd = shm_open(platform::object_name(name).c_str(), O_RDONLY, 0);
    if (fd >= 0) close(fd);
    return fd >= 0;
}

TEST_F(SharedMemoryTest, ObjectNamesCarryPrefixAndUser) {
    std::string name = platform::object_name("Tarnel TeX 9 Cache Memory");
    std::string expected = "/" + std::string(getenv(platform::kObjectPrefixVariable)) + "-" +
                           std::to_string(getuid()) + "-Tarnel_TeX_9_Cache_Memory";
    EXPECT_EQ(name, expected);
    // Blanks in the object's own name were turned into underscores above, but a prefix with a
    // blank, a slash or a semicolon is refused outright, and the name comes back empty.
    for (const char *bad : {"a/b", "has blank", "semi;colon"}) {
        setenv(platform::kObjectPrefixVariable, bad, 1);
        EXPECT_EQ(platform::object_name("x"), "") << bad;
    }
    // 300 characters are more than the 255 that Linux allows in such a name. The empty result
    // makes open fail with a message below.
    setenv(platform::kObjectPrefixVariable, std::string(300, 'a').c_str(), 1);
    EXPECT_EQ(platform::object_name("x"), "");
    std::string error;
    platform::SharedObject object;
    EXPECT_FALSE(object.open("x", 16, error));
    EXPECT_FALSE(error.empty());
}

TEST_F(SharedMemoryTest, FirstProcessFillsAndLastRemoves) {
    std::string error;
    platform::SharedObject first;
    ASSERT_TRUE(first.open("obj", 4096, error)) << error;
    ASSERT_TRUE(first.map(error)) << error;
    EXPECT_TRUE(first.first());
    // The byte is written before ready(), so a process that gets in afterwards finds it in place.
    static_cast<char *>(first.address())[10] = 'x';
    first.ready();

    int status = in_child([] {
        std::string child_error;
        platform::SharedObject second;
        bool opened = second.open("obj", 4096, child_error) && second.map(child_error);
        bool shared = opened && !second.first() && static_cast<char *>(second.address())[10] == 'x';
        second.ready();
        // The close is explicit because _exit runs no destructors.
        second.close();
        _exit(shared ? 0 : 1);
    });
    EXPECT_EQ(status, 0);
    // The child was not the last: the object is still there.
    EXPECT_TRUE(object_exists("obj"));
    first.close();
    EXPECT_FALSE(object_exists("obj"));
}

TEST_F(SharedMemoryTest, ObjectLeftByEndedProcessesIsNew) {
    int status = in_child([] {
        std::string error;
        platform::SharedObject object;
        if (!object.open("left", 4096, error) || !object.map(error)) _exit(1);
        static_cast<char *>(object.address())[0] = 'x';
        object.ready();
        // SIGKILL leaves no chance to call close(), so the object stays behind with no living
        // user.
        raise(SIGKILL);
    });
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(object_exists("left"));
    std::string error;
    platform::SharedObject object;
    ASSERT_TRUE(object.open("left", 4096, error));
    ASSERT_TRUE(object.map(error));
    // The opener counts as first although the object already existed, so it has to set up the
    // contents itself; after clear() the x left by the dead process is gone.
    EXPECT_TRUE(object.first());
    object.clear();
    EXPECT_EQ(static_cast<char *>(object.address())[0], 0);
    object.ready();
}

TEST_F(SharedMemoryTest, TakeOverOnlyWhenAlone) {
    // The pipe makes the parent wait until the child has opened the object and called ready().
    // Without it the parent could get there first and become the first user itself.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {
        std::string error;
        platform::SharedObject object;
        bool opened = object.open("take", 64, error);
        object.ready();
        char done = opened ? 1 : 0;
        if (write(ready[1], &done, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char done = 0;
    ASSERT_EQ(read(ready[0], &done, 1), 1);
    ASSERT_EQ(done, 1);
    std::string error;
    platform::SharedObject object;
    ASSERT_TRUE(object.open("take", 64, error));
    EXPECT_FALSE(object.first());
    // Taking over fails while another process still uses the object, because filling it again
    // would change data under that process.
    EXPECT_FALSE(object.take_over());
    // The holder dies: the starting process may now fill the object.
    kill(holder, SIGKILL);
    // A killed process may take a moment to go. Waiting for it makes sure that its hold on the
    // object has ended before the next attempt.
    waitpid(holder, nullptr, 0);
    EXPECT_TRUE(object.take_over());
    EXPECT_TRUE(object.first());
    object.ready();
    close(ready[0]);
    close(ready[1]);
}

TEST_F(SharedMemoryTest, SmallerObjectOfAnotherLayoutIsRefused) {
    std::string error;
    platform::SharedObject small, large;
    ASSERT_TRUE(small.open("size", 64, error));
    small.ready();
    // The object is in use at 64 bytes, so an opener whose layout needs 4096 has to be refused,
    // not given memory that is too short for it.
    EXPECT_FALSE(large.open("size", 4096, error));
    EXPECT_FALSE(error.empty());
}

TEST_F(SharedMemoryTest, MutexIsRecursive) {
    std::string error;
    platform::NamedMutex mutex;
    ASSERT_TRUE(mutex.open("mutex", error)) << error;
    EXPECT_EQ(mutex.lock(), platform::LockResult::kLocked);
    EXPECT_EQ(mutex.lock(), platform::LockResult::kLocked);
    EXPECT_TRUE(mutex.unlock());
    EXPECT_TRUE(mutex.unlock());
    // Two locks need two unlocks; a third has nothing left to release and reports false.
    EXPECT_FALSE(mutex.unlock());
}

TEST_F(SharedMemoryTest, HolderThatDiesIsRecoveredByTheNextLock) {
    std::string error;
    platform::NamedMutex mutex;
    ASSERT_TRUE(mutex.open("robust", error));
    int status = in_child([] {
        std::string child_error;
        platform::NamedMutex own;
        if (!own.open("robust", child_error) || own.lock() == platform::LockResult::kFailed)
            _exit(1);
        raise(SIGKILL);
    });
    EXPECT_TRUE(WIFSIGNALED(status));
    // kRecovered means that the caller now holds the lock but that the previous holder died with
    // it, so the data it guards may be half changed. The notice comes once: after an unlock the
    // next lock is a plain kLocked.
    EXPECT_EQ(mutex.lock(), platform::LockResult::kRecovered);
    EXPECT_TRUE(mutex.unlock());
    EXPECT_EQ(mutex.lock(), platform::LockResult::kLocked);
    EXPECT_TRUE(mutex.unlock());
}

// Unlike in the test before, no process has the mutex open when its holder dies. The trace of the
// dead holder must therefore outlive all its users and be seen by whoever opens the name next.
TEST_F(SharedMemoryTest, DeadHolderSeenWhenNoProcessIsLeft) {
    int status = in_child([] {
        std::string error;
        platform::NamedMutex own;
        if (!own.open("alone", error) || own.lock() == platform::LockResult::kFailed) _exit(1);
        raise(SIGKILL);
    });
    EXPECT_TRUE(WIFSIGNALED(status));
    std::string error;
    platform::NamedMutex mutex;
    ASSERT_TRUE(mutex.open("alone", error));
    EXPECT_EQ(mutex.lock(), platform::LockResult::kRecovered);
    EXPECT_TRUE(mutex.unlock());
    EXPECT_EQ(mutex.lock(), platform::LockResult::kLocked);
    mutex.unlock();
}

// An object that another user made first, or that others may read or write,
// is refused with a message naming it and is left as it was.
TEST_F(SharedMemoryTest, ObjectNotPrivateToTheUserIsRefused) {
    constexpr uid_t kOtherUser = 65534;
    struct Case {
        const char *name;
        mode_t mode;
        bool other_owner;
    } cases[] = {
        {"open-to-all", 0666, false}, {"group-readable", 0640, false}, {"foreign", 0600, true}};
    for (const Case &c : cases) {
        std::string name = platform::object_name(c.name);
        int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, c.mode);
        ASSERT_GE(fd, 0) << c.name;
        // The umask takes bits away from the mode given to shm_open, for example turning 0666 into
        // 0644 under 022, so the exact mode is set afterwards.
        ASSERT_EQ(fchmod(fd, c.mode), 0);
        ASSERT_EQ(ftruncate(fd, 4096), 0);
        // Without root the foreign case is cleaned up and passed over, but where CI is set it
        // counts as a failure, so it can't drop out unnoticed there.
        if (c.other_owner && (geteuid() != 0 || fchown(fd, kOtherUser, kOtherUser) != 0)) {
            close(fd);
            shm_unlink(name.c_str());
            if (getenv("CI")) ADD_FAILURE() << "changing an owner needs root";
            continue;
        }
        std::string error;
        platform::SharedObject object;
        EXPECT_FALSE(object.open(c.name, 4096, error)) << c.name;
        // rfind from position 0 can match only at the very start, so this tests that the message
        // begins with the text.
        EXPECT_EQ(error.rfind("ERROR: Shared object `" + name + "'", 0), 0u) << error;
        EXPECT_EQ(object.address(), nullptr);
        platform::NamedMutex mutex;
        EXPECT_FALSE(mutex.open(c.name, error)) << c.name;
        struct stat info;
        // fd still refers to the object made above, so its size shows whether the refused opens
        // resized it.
        ASSERT_EQ(fstat(fd, &info), 0);
        EXPECT_EQ(info.st_size, 4096) << "the object was changed";
        close(fd);
        shm_unlink(name.c_str());
    }
    std::string error;
    platform::SharedObject own;
    ASSERT_TRUE(own.open("own", 64, error)) << error;
    int fd = shm_open(platform::object_name("own").c_str(), O_RDONLY, 0);
    struct stat info;
    ASSERT_EQ(fstat(fd, &info), 0);
    close(fd);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A holder that is stopped (Ctrl-Z, a debugger) keeps the mutex: a lock gives
// up after its timeout and names the holder.
TEST_F(SharedMemoryTest, LockHeldByAStoppedProcessTimesOut) {
    std::string error;
    platform::NamedMutex mutex;
    ASSERT_TRUE(mutex.open("stopped", error));
    pid_t holder = fork();
    if (holder == 0) {
        platform::NamedMutex own;
        std::string child_error;
        if (!own.open("stopped", child_error) || own.lock() != platform::LockResult::kLocked)
            _exit(1);
        raise(SIGSTOP);
        _exit(0);
    }
    int status = 0;
    // WUNTRACED makes waitpid return for a stopped child as well. The child stops only after
    // taking the lock, so from here on the mutex is surely held.
    ASSERT_EQ(waitpid(holder, &status, WUNTRACED), holder);
    ASSERT_TRUE(WIFSTOPPED(status));
    EXPECT_EQ(mutex.lock(100), platform::LockResult::kTimedOut);
    EXPECT_EQ(mutex.holder(), holder);
    std::string message = mutex.timeout_message("stopped", 100);
    EXPECT_EQ(message.rfind("ERROR: The lock `stopped' is held by process " +
                                std::to_string(holder) + " (test_platform)",
                            0),
              0u)
        << message;
    // SIGKILL ends even a stopped process. The same lock call that timed out now recovers the
    // mutex, because its holder is dead and not just silent.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(mutex.lock(100), platform::LockResult::kRecovered);
    EXPECT_TRUE(mutex.unlock());
}

// A process stopped in the start-up of an object does not make the next one wait forever.
TEST_F(SharedMemoryTest, StartUpOfAStoppedProcessTimesOut) {
    pid_t starter = fork();
    if (starter == 0) {
        std::string error;
        platform::SharedObject object;
        // The child is the first user and stops before it calls ready(), so the object remains in
        // its start-up state while its maker is still alive.
        if (!object.open("starting", 64, error)) _exit(1);
        raise(SIGSTOP);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(starter, &status, WUNTRACED), starter);
    ASSERT_TRUE(WIFSTOPPED(status));
    std::string error;
    platform::SharedObject object;
    // No timeout is passed, so open itself limits how long it waits for the other process's
    // ready() and then fails with a message that gives the reason.
    EXPECT_FALSE(object.open("starting", 64, error));
    EXPECT_NE(error.find("is still being set up by another process"), std::string::npos) << error;
    kill(starter, SIGKILL);
    waitpid(starter, nullptr, 0);
}

} // namespace
