/*
 * Checks the platform layer's folders, file tests, process queries, system version and message
 * boxes against the real system: true files below the temporary folder, a forked child and the
 * output of uname. Several tests change state that the whole process shares, namely environment
 * variables, the current folder and the message box hook, and they restore or clear it before they
 * end so that the tests don't depend on their order. Folder names carry the process id, which
 * keeps parallel runs apart.
 */
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/message_box.h"
#include "platform/process_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Sets environment variables for one test and puts them back afterwards.
class Environment {
  public:
    // A null value removes the variable. The old value is copied into a string before the change,
    // because the pointer from getenv may not outlive setenv.
    void set(const char *name, const char *value) {
        const char *old = getenv(name);
        saved_.push_back({name, old ? old : "", old != nullptr});
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Environment() {
        // Newest first, so that a name set twice ends at its oldest value. APPDATA is first
        // cleared and later set to a path: undoing the second step clears it, undoing the first
        // brings back what was there before the test.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->was_set)
                setenv(it->name.c_str(), it->value.c_str(), 1);
            else
                unsetenv(it->name.c_str());
        }
    }

  private:
    struct Saved {
        std::string name, value;
        // Tells a variable that was set to an empty text from one that was not set; value is empty
        // for both.
        bool was_set;
    };
    std::vector<Saved> saved_;
};

// Goes through the sources from weakest to strongest: defaults below HOME, then the XDG variable,
// then the Windows-style variables. Variables that could override the one under test are cleared
// first, so the result doesn't depend on who runs it.
TEST(Folders, SpecialFoldersFollowTheEnvironment) {
    Environment environment;
    environment.set("HOME", "/home/someone");
    environment.set("APPDATA", nullptr);
    environment.set("USERPROFILE", nullptr);
    environment.set("XDG_CONFIG_HOME", nullptr);
    // A relative path is not accepted here, so the local data folder must still come out as
    // .local/share below HOME.
    environment.set("XDG_DATA_HOME", "relative/ignored");
    environment.set("WINDIR", nullptr);
    // The last row is a number with no folder behind it, which gives an empty path.
    struct Case {
        int csidl;
        const char *path;
    } cases[] = {
        {platform::kFolderAppData, "/home/someone/.config"},
        {platform::kFolderLocalAppData, "/home/someone/.local/share"},
        {platform::kFolderPersonal, "/home/someone/Documents"},
        {platform::kFolderDesktop, "/home/someone/Desktop"},
        {platform::kFolderProfile, "/home/someone"},
        {platform::kFolderWindows, platform::kDefaultWindowsFolder},
        {9999, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(platform::special_folder(c.csidl), c.path) << c.csidl;

    environment.set("XDG_CONFIG_HOME", "/xdg/config");
    EXPECT_EQ(platform::special_folder(platform::kFolderAppData), "/xdg/config");
    // XDG_CONFIG_HOME is still set at this point, so the next check shows that APPDATA wins over
    // it.
    environment.set("APPDATA", "/tmp/appdata");
    environment.set("USERPROFILE", "/tmp/profile");
    environment.set("WINDIR", "/tmp/windows");
    EXPECT_EQ(platform::special_folder(platform::kFolderAppData), "/tmp/appdata");
    EXPECT_EQ(platform::special_folder(platform::kFolderPersonal), "/tmp/profile/Documents");
    EXPECT_EQ(platform::windows_folder(), "/tmp/windows");
}

TEST(Folders, ExecutablePathIsThisProgram) {
    std::string path = platform::executable_path();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path[0], '/');
    // Ties the test to the name of the test binary: renaming that target means changing this text
    // too.
    EXPECT_EQ(std::filesystem::path(path).filename(), "test_platform");
    EXPECT_TRUE(platform::is_regular_file(path));
}

TEST(Folders, MakeDirectoriesCreatesParentsAndReportsFailure) {
    std::string root =
        std::filesystem::temp_directory_path() / ("folders-" + std::to_string(getpid()));
    std::string error;
    EXPECT_TRUE(platform::make_directories(root + "/a/b/c", error)) << error;
    EXPECT_TRUE(platform::is_directory(root + "/a/b/c"));
    // Folders that already exist count as success, so callers may repeat the call.
    EXPECT_TRUE(platform::make_directories(root + "/a/b/c", error));
    // A regular file stands where a parent folder is needed. The temporary stream closes at the
    // end of the statement, so the file is there for the next call.
    std::ofstream(root + "/file") << "x";
    EXPECT_FALSE(platform::make_directories(root + "/file/below", error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(platform::make_directories("", error));
    std::filesystem::remove_all(root);
}

// The current folder is followed into a long path and back; a missing one is refused.
TEST(Folders, CurrentFolderChangesAndComesBack) {
    std::string start = platform::current_folder();
    ASSERT_EQ(start, std::filesystem::current_path().string());
    std::string root =
        std::filesystem::temp_directory_path() / ("current-" + std::to_string(getpid()));
    // Two names of 200 letters make a path of over 400 characters while each stays below the usual
    // limit of 255 for a single name.
    std::string deep = root + "/" + std::string(200, 'a') + "/" + std::string(200, 'b');
    std::filesystem::create_directories(deep);
    EXPECT_TRUE(platform::set_current_folder(deep));
    EXPECT_EQ(platform::current_folder(), deep);
    EXPECT_FALSE(platform::set_current_folder(root + "/missing"));
    EXPECT_EQ(platform::current_folder(), deep);
    // Must come before the removal, or the process would be left in a folder that no longer
    // exists.
    EXPECT_TRUE(platform::set_current_folder(start));
    std::filesystem::remove_all(root);
}

// What the file checks say of a file, a folder and a missing name, and what removing does.
TEST(Files, ChecksAndRemovalTellFilesFromFolders) {
    std::string root =
        std::filesystem::temp_directory_path() / ("files-" + std::to_string(getpid()));
    std::filesystem::create_directories(root + "/folder");
    std::ofstream(root + "/file") << "12345";
    EXPECT_TRUE(platform::file_readable(root + "/file"));
    // Readable is not the same as regular: a folder passes this check too.
    EXPECT_TRUE(platform::file_readable(root + "/folder"));
    EXPECT_FALSE(platform::file_readable(root + "/missing"));

    FILE *file = fopen((root + "/file").c_str(), "rb");
    // On Linux a folder can be opened for reading as a stream and only the reads fail, so the
    // stream checks have to tell it apart.
    FILE *folder = fopen((root + "/folder").c_str(), "rb");
    ASSERT_TRUE(file && folder);
    platform::FileStatus status;
    EXPECT_TRUE(platform::stream_status(file, &status));
    EXPECT_EQ(status.size, 5);
    EXPECT_GT(status.modified, 0);
    EXPECT_FALSE(platform::stream_is_directory(file));
    EXPECT_FALSE(platform::stream_status(folder, &status));
    EXPECT_TRUE(platform::stream_is_directory(folder));
    fclose(file);
    fclose(folder);

    // The folder is empty, so a plain C remove would delete it; remove_file must refuse it
    // nonetheless.
    EXPECT_FALSE(platform::remove_file(root + "/folder"));
    EXPECT_TRUE(platform::is_directory(root + "/folder"));
    EXPECT_TRUE(platform::remove_file(root + "/file"));
    EXPECT_FALSE(platform::file_exists(root + "/file"));
    EXPECT_FALSE(platform::remove_file(root + "/file"));
    std::filesystem::remove_all(root);
}

TEST(ProcessInfo, StartTimeNamesRunningProcessesOnly) {
    uint32_t self = platform::current_process_id();
    EXPECT_NE(platform::process_start_time(self), 0u);
    EXPECT_EQ(platform::process_start_time(0), 0u);
    pid_t child = fork();
    // _exit leaves without running exit handlers or flushing buffers inherited from the parent,
    // which would otherwise print test output twice.
    if (child == 0) _exit(0);
    // Ended but not yet reaped: no longer running.
    for (int i = 0; i < 200 && platform::process_start_time(child) != 0; ++i)
        usleep(10000);
    // The loop above waits at most about two seconds, 200 times 10 ms. Until waitpid the child
    // keeps its process id, so this checks an ended process and the check after waitpid a vanished
    // one.
    EXPECT_EQ(platform::process_start_time(child), 0u);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(platform::process_start_time(child), 0u);
    EXPECT_TRUE(platform::standard_error_usable());
}

TEST(Environment, SystemVersionIsTheReleaseThatUnameShows) {
    FILE *uname = popen("uname -r", "r");
    ASSERT_NE(uname, nullptr);
    // Not a possible release number: if system_version left its outputs alone, the comparison
    // would fail. From a release such as 6.8.0 the scan takes 6 and 8.
    int major = -2, minor = -2;
    EXPECT_EQ(fscanf(uname, "%d.%d", &major, &minor), 2);
    pclose(uname);
    int ours[2] = {-2, -2};
    platform::system_version(&ours[0], &ours[1]);
    EXPECT_EQ(ours[0], major);
    EXPECT_EQ(ours[1], minor);
}

TEST(MessageBox, HookReplacesStandardError) {
    // Static because the hook is passed as a plain function pointer, so the lambda can't capture a
    // local variable.
    static std::string shown;
    auto hook = [](const char *text, const char *caption, platform::MessageIcon icon,
                   platform::MessageButtons buttons) {
        shown = std::string(caption) + "|" + text + "|" + std::to_string(static_cast<int>(icon)) +
                "|" + std::to_string(static_cast<int>(buttons));
        // No differs from the default answer for these buttons, which is Yes, so the result can
        // only have come from the hook.
        return platform::kAnswerNo;
    };
    EXPECT_EQ(platform::set_message_box_hook(hook), nullptr);
    EXPECT_EQ(platform::message_box("text", "caption", platform::MessageIcon::kWarning,
                                    platform::MessageButtons::kYesNo),
              platform::kAnswerNo);
    // Also pins the numeric values of the two enumerators, 3 for the warning icon and 1 for the
    // Yes/No buttons.
    EXPECT_EQ(shown, "caption|text|3|1");
    // Setting a hook returns the one it replaces; null takes it out.
    EXPECT_EQ(platform::set_message_box_hook(nullptr), hook);
    // Without a hook: standard error and the default answer.
    struct Case {
        platform::MessageButtons buttons;
        int answer;
    };
    for (Case c : {Case{platform::MessageButtons::kOk, platform::kAnswerOk},
                   Case{platform::MessageButtons::kYesNo, platform::kAnswerYes},
                   Case{platform::MessageButtons::kYesNoDefaultNo, platform::kAnswerNo}}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(platform::message_box("Can't", "Title", platform::MessageIcon::kError, c.buttons),
                  c.answer);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Title: Can't\n");
    }
}

// The test answer wins over an installed hook and is written like a box without one.
TEST(MessageBox, TestAnswerVariable) {
    auto hook = [](const char *, const char *, platform::MessageIcon, platform::MessageButtons) {
        ADD_FAILURE() << "the hook was called";
        return platform::kAnswerOk;
    };
    platform::set_message_box_hook(hook);
    struct Case {
        const char *setting;
        platform::MessageButtons buttons;
        int answer;
    };
    using B = platform::MessageButtons;
    // An answer counts only if the box has such a button: "no" on a box with just OK gives OK.
    // "ok" picks the default, so it means Yes or No depending on the buttons.
    for (Case c :
         {Case{"yes", B::kYesNoDefaultNo, platform::kAnswerYes},
          Case{"no", B::kYesNo, platform::kAnswerNo}, Case{"no", B::kOk, platform::kAnswerOk},
          Case{"ok", B::kYesNo, platform::kAnswerYes},
          Case{"ok", B::kYesNoDefaultNo, platform::kAnswerNo}}) {
        setenv(platform::kTestAnswerVariable, c.setting, 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(platform::message_box("Remove?", "Question", platform::MessageIcon::kQuestion,
                                        c.buttons),
                  c.answer)
            << c.setting;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Question: Remove?\n");
    }
    // Left set, the variable would keep later message boxes from reaching their hook.
    unsetenv(platform::kTestAnswerVariable);
    platform::set_message_box_hook(nullptr);
}

} // namespace
