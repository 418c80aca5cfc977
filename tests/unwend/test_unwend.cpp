// Unwend removes an installation and what it registered, and nothing else.
#include "platform/process.h"
#include "platform/registry_store.h"
#include "programs/unwend/registrations.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so comparing the result with non-empty
// text also proves that the file exists.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Missing parent folders are made first and an existing file is overwritten. The stream is a
// temporary that closes at the end of its statement, so the text is on disk before a program
// started afterwards reads it.
void write_file(const std::string &path, const std::string &text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// One line for each outcome: text/x-tex lists only an application of ours and loses its whole
// line, application/x-dvi loses one entry of two, and text/plain has nothing to lose.
constexpr const char *kMimeApps = "[Default Applications]\n"
                                  "text/x-tex=tarnel-velora.desktop;\n"
                                  "application/x-dvi=tarnel-dorvin.desktop;evince.desktop;\n"
                                  "text/plain=gedit.desktop;\n";
constexpr const char *kMimeAppsAfter = "[Default Applications]\n"
                                       "application/x-dvi=evince.desktop;\n"
                                       "text/plain=gedit.desktop;\n";

// A home of its own with the XDG folders in it, a Windows folder, and what a setup writes.
class UnwendTest : public ::testing::Test {
  protected:
    // The tests reach the program through the environment, so every folder variable has to point
    // below base_ before anything is run. mkdtemp fills in the X's in place, which is why the
    // pattern is a writable array and not a pointer to a literal. APPDATA is cleared so that a
    // value from the caller's environment plays no part. The box answer starts as "no"; a test
    // that wants consent has to ask for it.
    void SetUp() override {
        char pattern[] = "/tmp/unwend-test-XXXXXX";
        base_ = mkdtemp(pattern);
        home_ = base_ + "/home";
        data_ = home_ + "/.local/share";
        config_ = home_ + "/.config";
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_DATA_HOME", data_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
        setenv("XDG_CACHE_HOME", (home_ + "/.cache").c_str(), 1);
        setenv("XDG_STATE_HOME", (home_ + "/.local/state").c_str(), 1);
        setenv("WINDIR", (base_ + "/windows").c_str(), 1);
        unsetenv("APPDATA");
        answer("no");
        fs::create_directories(data_);
        fs::create_directories(config_);
    }

    // remove_all deletes symbolic links without following them. Only base_ is removed here, so a
    // test that writes elsewhere has to clean up after itself.
    void TearDown() override {
        fs::remove_all(base_);
        for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                 "XDG_STATE_HOME", "WINDIR", "TARNEL_TEST_MSGBOX"})
            unsetenv(name);
    }

    static void answer(const char *text) { setenv("TARNEL_TEST_MSGBOX", text, 1); }

    // An installation with links to a file and a folder outside it.
    void make_installation(const std::string &root, const char *version = "5.2") {
        // With a null version the section stays but holds only a blank line, which gives a
        // SETUP.INI that exists and names no version.
        write_file(root + "/SETUP.INI", std::string("[Info]\n") +
                                            (version ? "Version=" + std::string(version) : "") +
                                            "\n");
        write_file(root + "/bin/x86_64-linux/setup", "#!/bin/sh\n");
        write_file(root + "/texmf/tex/plain.tex", "\\bye\n");
        write_file(base_ + "/outside/file.txt", "outside");
        write_file(base_ + "/outside/folder/kept.txt", "kept");
        // create_symlink throws if the link is already there, so a root can be made a second time
        // only after the first tree has been moved away. The link targets are shared by all roots
        // of a test and are simply rewritten.
        fs::create_symlink(base_ + "/outside/file.txt", root + "/link-to-file");
        fs::create_symlink(base_ + "/outside/folder", root + "/texmf/link-to-folder");
    }

    void make_registrations() {
        for (const char *name : {"tarnel-velora.desktop", "tarnel-dorvin.desktop", "other.desktop"})
            write_file(data_ + "/applications/" + name, "[Desktop Entry]\n");
        write_file(data_ + "/desktop-directories/tarnel.directory", "[Desktop Entry]\n");
        write_file(config_ + "/menus/applications-merged/tarnel.menu", "<Menu/>\n");
        write_file(data_ + "/mime/packages/tarnel.xml", "<mime-info/>\n");
        write_file(config_ + "/mimeapps.list", kMimeApps);
        using platform::kHKeyClassesRoot;
        // A null value name stands for the key's default value. The keys cover three outcomes:
        // .tex has no subkey and can go entirely, .dvi has a subkey that must survive, and .bib
        // has a default that is not ours.
        ASSERT_TRUE(platform::registry_set_value(kHKeyClassesRoot, ".tex", nullptr, "Tarnel.TeX"));
        ASSERT_TRUE(platform::registry_set_value(kHKeyClassesRoot, ".dvi", nullptr, "Tarnel.DVI"));
        ASSERT_TRUE(
            platform::registry_set_value(kHKeyClassesRoot, ".dvi\\OpenWithProgids", "evince", ""));
        ASSERT_TRUE(platform::registry_set_value(kHKeyClassesRoot, ".bib", nullptr, "JabRef.bib"));
    }

    // A missing key gives "(no key)" and an empty default value gives "", so a test can tell a
    // deleted key from one that only lost its default.
    static std::string class_default(const char *key) {
        std::string value;
        if (!platform::registry_get_value(platform::kHKeyClassesRoot, key, nullptr, &value))
            return "(no key)";
        return value;
    }

    // The arguments are taken by value because the program is put in front of them as the first
    // element. The 0 expected here is about running the process at all; the program's own exit
    // code is in the output and is left to each test.
    platform::ProcessOutput run(const std::string &program, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), program);
        platform::ProcessOutput output;
        EXPECT_EQ(platform::run_process(arguments, nullptr, &output), 0);
        return output;
    }

    std::string trash_ = "";
    std::string base_, home_, data_, config_;
};

TEST_F(UnwendTest, SecondPhaseTrashesTheTreeAndOurRegistrationsOnly) {
    std::string root = base_ + "/Tarnel TeX 5";
    make_installation(root);
    make_registrations();
    // The box answer is still "no" from SetUp, yet the tree goes: with -path the removal does not
    // depend on that answer.
    platform::ProcessOutput out = run(UNWEND_PATH, {"-path", root});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    // symlink_status looks at the path itself, so even a dangling link left at the root would fail
    // this check.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
    std::string trashed = data_ + "/Trash/files/Tarnel TeX 5";
    EXPECT_EQ(read_file(trashed + "/texmf/tex/plain.tex"), "\\bye\n");
    // The link has to arrive as a link. Following it would have moved or copied what lies outside
    // the installation.
    EXPECT_TRUE(fs::is_symlink(trashed + "/link-to-file"));
    std::string info = read_file(data_ + "/Trash/info/Tarnel TeX 5.trashinfo");
    // Blanks in the path are percent-encoded while slashes stay, so "Tarnel TeX 5" becomes
    // "Tarnel%20TeX%205". Of the date only the century is compared, as the rest changes with each
    // run.
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + base_ +
                                 "/Tarnel%20TeX%205\n"
                                 "DeletionDate=20"))
        << info;
    EXPECT_EQ(read_file(base_ + "/outside/file.txt"), "outside");
    EXPECT_EQ(read_file(base_ + "/outside/folder/kept.txt"), "kept");

    for (const char *gone :
         {"/applications/tarnel-velora.desktop", "/applications/tarnel-dorvin.desktop",
          "/desktop-directories/tarnel.directory", "/mime/packages/tarnel.xml"})
        EXPECT_FALSE(fs::exists(data_ + gone)) << gone;
    EXPECT_FALSE(fs::exists(config_ + "/menus/applications-merged/tarnel.menu"));
    EXPECT_TRUE(fs::exists(data_ + "/applications/other.desktop"));
    EXPECT_EQ(read_file(config_ + "/mimeapps.list"), kMimeAppsAfter);
    EXPECT_EQ(class_default(".tex"), "(no key)");
    // A key with subkeys keeps them and loses its default value.
    EXPECT_EQ(class_default(".dvi"), "");
    std::string progid;
    // The value was stored as an empty string, so only its presence is checked, not its text.
    EXPECT_TRUE(platform::registry_get_value(platform::kHKeyClassesRoot, ".dvi\\OpenWithProgids",
                                             "evince", &progid));
    EXPECT_EQ(class_default(".bib"), "JabRef.bib");

    // A second installation of the same name gets a name of its own in the Trash.
    make_installation(root);
    // This leaves link-to-file dangling, so the second run also shows that a broken link does not
    // stop the removal. No registrations are left by then either, and the exit code must still be
    // 0.
    fs::remove(base_ + "/outside/file.txt");
    out = run(UNWEND_PATH, {"-path", root});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    // The ".2" is the suffix for a name already taken in the Trash, not the version in SETUP.INI,
    // which happens to be 5.2 too. The .trashinfo file must carry the same suffix as the tree.
    EXPECT_TRUE(fs::exists(data_ + "/Trash/files/Tarnel TeX 5.2/SETUP.INI"));
    EXPECT_TRUE(fs::exists(data_ + "/Trash/info/Tarnel TeX 5.2.trashinfo"));
}

// The rest of the command line after -path is the root, blanks included.
TEST_F(UnwendTest, RootIsTheRestOfTheCommandLine) {
    std::string root = base_ + "/a  b";
    make_installation(root);
    // The arguments are joined with one blank between them: "a", "" and "b" give "a", blank,
    // nothing, blank, "b", which is the name with two blanks.
    platform::ProcessOutput out = run(UNWEND_PATH, {"-path", base_ + "/a", "", "b"});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    EXPECT_TRUE(fs::exists(data_ + "/Trash/files/a  b/SETUP.INI"));
}

// Refused roots: nothing moves, the box names the root, the exit code is 1.
TEST_F(UnwendTest, RefusedRootsRemoveNothing) {
    std::string valid = base_ + "/valid";
    make_installation(valid);
    // The home and data folders get a complete installation, so their refusal can only come from
    // where they are and not from a missing SETUP.INI.
    make_installation(home_);
    make_installation(data_ + "/tarnel");
    make_installation(data_);
    std::string no_version = base_ + "/no-version";
    make_installation(no_version, nullptr);
    fs::create_symlink(valid, base_ + "/link");
    // Each part stays at 255 characters, the usual limit for one file name, so only the total is
    // too long: two slashes and 510 letters make 512 even before base_ is counted.
    std::string long_root = base_ + "/" + std::string(255, 'x') + "/" + std::string(255, 'y');
    struct Case {
        std::string root;
        std::string message;
    };
    // Each message is a fragment searched for in the output. The link is tried with a trailing
    // slash as well, because such a path resolves to the folder behind the link. In the no_version
    // row the two blanks after "TeX" are where the empty version stands.
    const Case cases[] = {
        {"/", "will not remove the / directory:\nit is a system folder."},
        {"/usr", "it is a system folder."},
        {"/usr/share", "it is a system folder."},
        {"/var", "it is a system folder."},
        {home_, "it is your home folder or a folder above it."},
        {base_, "it is your home folder or a folder above it."},
        {data_, "it holds your settings or data folders."},
        {base_ + "/link",
         "will not remove the " + base_ + "/link directory:\nit is a symbolic link."},
        {base_ + "/link/", "it is a symbolic link."},
        {base_, "it is your home folder or a folder above it."},
        {no_version, "Tarnel TeX  is already installed in " + no_version + " directory."},
        {base_ + "/missing", "is already installed in " + base_ + "/missing directory."},
        {long_root, "the name is longer than 511 characters."},
    };
    for (const Case &c : cases) {
        platform::ProcessOutput out = run(UNWEND_PATH, {"-path", c.root});
        EXPECT_EQ(out.exit_code, 1) << c.root;
        EXPECT_TRUE(out.err.starts_with("Tarnel TeX UNWENDALL Termination Status: "));
        EXPECT_NE(out.err.find(c.message), std::string::npos) << c.root << "\n" << out.err;
    }
    EXPECT_FALSE(fs::exists(data_ + "/Trash/files"));
    for (const std::string &root : {valid, home_, no_version})
        EXPECT_TRUE(fs::exists(root + "/SETUP.INI")) << root;
    EXPECT_EQ(read_file(base_ + "/outside/file.txt"), "outside");
    // A root inside the data folder is an installation like any other.
    platform::ProcessOutput out = run(UNWEND_PATH, {"-path", data_ + "/tarnel"});
    EXPECT_EQ(out.exit_code, 0) << out.err;
}

// Started from inside the installation, Unwend finds the root by walking up, asks, and on
// Yes starts its second phase.
TEST_F(UnwendTest, FirstPhaseFindsAsksAndStartsTheSecond) {
    std::string root = base_ + "/Tarnel TeX";
    make_installation(root);
    make_registrations();
    std::string program = root + "/bin/x86_64-linux/unwend";
    // The folder exists because make_installation put a setup file there. The copy sits two
    // folders below the root that holds SETUP.INI, so the program has to climb from its own place
    // to find it.
    fs::copy_file(UNWEND_PATH, program);

    // The answer is "no" here. Declining is a normal end with exit code 0, and the checks below
    // show that neither the tree nor the registrations were touched.
    platform::ProcessOutput out = run(program, {});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    EXPECT_EQ(out.err, "Tarnel TeX UNWENDALL Question: It is found that Tarnel TeX 5.2 is "
                       "installed in the `" +
                           root +
                           "' directory.\nThis program will remove this "
                           "application from your computer.\n\nAre you sure you want to completely "
                           "remove the found application and all of its components ?\n");
    EXPECT_TRUE(fs::exists(program));
    EXPECT_EQ(read_file(config_ + "/mimeapps.list"), kMimeApps);

    answer("yes");
    // The output pipes stay open until the second phase has ended too.
    out = run(program, {});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    EXPECT_FALSE(fs::exists(root));
    EXPECT_TRUE(fs::exists(data_ + "/Trash/files/Tarnel TeX/bin/x86_64-linux/unwend"));
    EXPECT_EQ(read_file(config_ + "/mimeapps.list"), kMimeAppsAfter);
}

// Without SETUP.INI above the program the root is [TeX] TeXRoot of Tarnel.INI.
TEST_F(UnwendTest, FirstPhaseFallsBackToTheWindowsFolder) {
    // This needs a UNWEND_PATH with no SETUP.INI in the folders above it. Tarnel.INI is not
    // written yet, so both ways of finding a root fail.
    platform::ProcessOutput out = run(UNWEND_PATH, {});
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(out.err, "Tarnel TeX UNWENDALL Termination Status: I can't locate Tarnel TeX "
                       "installed on your computer.\nIt is probably that it was moved or removed "
                       "without us.\n");
    std::string root = base_ + "/texroot";
    make_installation(root);
    write_file(base_ + "/windows/Tarnel.INI", "[TeX]\nTeXRoot=" + root + "\n");
    out = run(UNWEND_PATH, {});
    // The answer is still "no", so only the search for the root is tested: the question names the
    // folder from Tarnel.INI and the tree stays.
    EXPECT_EQ(out.exit_code, 0) << out.err;
    EXPECT_NE(out.err.find("installed in the `" + root + "' directory."), std::string::npos);
    EXPECT_TRUE(fs::exists(root));
}

// On another file system the tree goes to .Trash-<uid> at its top, by rename all the same.
TEST_F(UnwendTest, OtherFileSystemUsesItsTopTrash) {
    struct stat shm, data;
    // If both folders were on one device the tree would go to the Trash in the data folder, and
    // the checks below would not apply.
    if (stat("/dev/shm", &shm) != 0 || stat(data_.c_str(), &data) != 0 ||
        shm.st_dev == data.st_dev || access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "/dev/shm is not a writable file system of its own";
    char pattern[] = "/dev/shm/unwend-test-XXXXXX";
    std::string root = mkdtemp(pattern);
    make_installation(root);
    platform::ProcessOutput out = run(UNWEND_PATH, {"-path", root});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    std::string trash = "/dev/shm/.Trash-" + std::to_string(getuid());
    std::string name = root.substr(root.rfind('/') + 1);
    EXPECT_TRUE(fs::exists(trash + "/files/" + name + "/SETUP.INI"));
    // Here Path is relative to the top of the file system, so it is the bare folder name, unlike
    // the absolute path written in the home Trash.
    EXPECT_TRUE(read_file(trash + "/info/" + name + ".trashinfo")
                    .starts_with("[Trash Info]\nPath=" + name + "\n"));
    // The mask keeps the nine permission bits, which must be 0700: access for the owner alone.
    EXPECT_EQ(fs::status(trash).permissions() & fs::perms::all, fs::perms::owner_all);
    // This Trash lies outside base_ and may hold other entries of the same user, so only the two
    // made here are deleted.
    fs::remove_all(trash + "/files/" + name);
    fs::remove(trash + "/info/" + name + ".trashinfo");
}

TEST(MimeApps, OnlyOurEntriesGo) {
    struct Case {
        const char *text;
        const char *kept;
    };
    // The second row has no final semicolon or newline: the list gains the semicolon, but no
    // newline is added. In the third, comment lines stay, and "tarnel.desktop" stays because it
    // lacks the hyphen of our prefix. In the last, nothing but empty entries remains, so the whole
    // line goes and the blank line after it is kept.
    const Case cases[] = {
        {kMimeApps, kMimeAppsAfter},
        {"[Added Associations]\nx/y=a.desktop;tarnel-x.desktop;b.desktop",
         "[Added Associations]\n"
         "x/y=a.desktop;b.desktop;"},
        {"# tarnel-x.desktop\nx/y=tarnel.desktop;\n", "# tarnel-x.desktop\nx/y=tarnel.desktop;\n"},
        {"x/y=tarnel-a.desktop;;tarnel-b.desktop\n\n", "\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(unwend::without_our_applications(c.text), c.kept) << c.text;
}

} // namespace
