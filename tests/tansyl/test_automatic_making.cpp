// Making missing files: the make command runs with the searched name as one
// argument of its own, its output reaches the ring, and a PK font is made by
// TeX Live's mktexpk through the suite's own TEXMF.INI.
#include "search_fixture.h"

namespace {

class MakeTest : public SearchTest {
  protected:
    // A type whose make command echoes each of its arguments in angle brackets.
    void configure_echo() {
        configure("[TNS]\nechoed=$TREE//+*printf \"<%s>\\n\"\n");
        ASSERT_TRUE(attach());
        tns_state().auto_make[0] = -1;
    }
};

TEST_F(MakeTest, HostileNameIsOneArgumentOfTheMakeProgram) {
    configure_echo();
    const std::string names[] = {"x; touch pwned", "$(touch pwned)", "`touch pwned`",
                                 "a\"b'c d",       "|touch pwned",   "name&&touch pwned"};
    std::string cwd = std::filesystem::current_path().string();
    for (const std::string &name : names) {
        EXPECT_EQ(search("echoed", name), "");
        EXPECT_TRUE(logged("Message: <" + name + ">")) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(cwd + "/pwned"));
    EXPECT_FALSE(std::filesystem::exists(tree_ + "/pwned"));
}

TEST_F(MakeTest, NameTakenForAnOptionOrWithControlCharactersIsRefused) {
    configure_echo();
    for (const std::string name : {"-rf", "--help", "a\nb", "tab\there", "del\x7f"}) {
        EXPECT_EQ(search("echoed", name), "");
        EXPECT_TRUE(logged("ERROR: Refused to make a file of the name ")) << name;
    }
    EXPECT_FALSE(logged("Running "));
    EXPECT_FALSE(logged("Message: "));
}

TEST_F(MakeTest, MakesOnlyWhereTheModeAllows) {
    configure_echo();
    tns_state().auto_make[0] = 1;
    EXPECT_EQ(search("echoed", "never"), "");
    tns_state().auto_make[0] = 0;
    tns_state().standard_error = false;
    EXPECT_EQ(search("echoed", "windowed"), "");
    EXPECT_FALSE(logged("Running "));
    tns_state().standard_error = true;
    EXPECT_EQ(search("echoed", "console"), "");
    EXPECT_TRUE(logged("Message: <console>"));
}

// What a document's PostScript asks runs restricted: it searches, but never
// makes a file or changes how this process makes, downloads or caches.
TEST_F(MakeTest, RestrictedRequestsSearchButNeverMakeOrManage) {
    configure_echo();
    EXPECT_STREQ(TNSFindRestricted("<echoed>font"), "[file not found]");
    EXPECT_FALSE(logged("Running "));
    EXPECT_EQ(tns_state().auto_make[0], -1);
    for (const char *request : {"!MakeAlways", "!AutoDownload=ON", "!Trace", "!Finish",
                                "!WaitPassMSG=ON", "*<echoed>font"})
        EXPECT_EQ(TNSFindRestricted(request), nullptr) << request;
    EXPECT_EQ(tns_header()->trace, 0);
    EXPECT_STREQ(TNSFindRestricted("?<$TREE>"), tree_.c_str());
    EXPECT_STREQ(TNSFind("<echoed>font"), "[file not found]");
    EXPECT_TRUE(logged("Message: <font>"));
}

TEST_F(MakeTest, MadeFileIsFoundByTheSecondSearch) {
    configure("[TNS]\nmade=$TREE//+*touch\n");
    ASSERT_TRUE(attach());
    tns_state().auto_make[0] = -1;
    std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(tree_);
    std::string found = search("made", "new.ini");
    std::filesystem::current_path(cwd);
    EXPECT_EQ(found, tree_ + "/new.ini");
    EXPECT_TRUE(logged("Running touch new.ini"));
}

TEST_F(MakeTest, StateNotifierSeesTheCommandThenNull) {
    configure_echo();
    static std::vector<std::string> states;
    states.clear();
    TNSSetStateNotifier([](const char *text) { states.push_back(text ? text : "(null)"); });
    search("echoed", "font");
    TNSSetStateNotifier(nullptr);
    EXPECT_EQ(states, (std::vector<std::string>{"printf \"<%s>\\n\"", "(null)"}));
}

// The suite's own configuration makes a missing PK font with mktexpk into the
// user's folder; pktype reads what was made.
TEST_F(MakeTest, MissingPkFontIsMadeByMktexpkIntoTheUserFolder) {
    std::filesystem::copy_file(COMMON_FILE_PATH, root_ + "/TEXMF.INI",
                               std::filesystem::copy_options::overwrite_existing);
    std::string font = root_ + "/appdata/Tarnel TeX/fonts/pk/cmr10.600pk";
    ASSERT_FALSE(std::filesystem::exists(font));
    ASSERT_TRUE(attach());
    platform::ProcessOutput made = tnsctl({"<pk>cmr10"});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    EXPECT_EQ(made.out, font + "\n");
    EXPECT_NE(made.err.find("\nRunning [mktexpk --dpi 600"), std::string::npos) << made.err;
    EXPECT_NE(made.err.find("successfully generated"), std::string::npos) << made.err;

    platform::ProcessOutput type;
    ASSERT_EQ(platform::run_process({"pktype", font}, nullptr, &type), 0) << "pktype is missing";
    EXPECT_NE(type.out.find("(600 dpi)"), std::string::npos) << type.out;

    EXPECT_TRUE(logged("Running mktexpk --dpi 600"));
    EXPECT_TRUE(logged("Message: mktexpk: Running mf"));
    EXPECT_TRUE(logged("Message: " + font));
    EXPECT_EQ(search("pk", "cmr10"), font);
}

// "!MakeAlways+": the make runs through Morvane, whose output reaches the ring.
TEST_F(MakeTest, MakeThroughMorvaneSendsItsOutputToTheRing) {
    std::filesystem::create_directory_symlink(
        std::filesystem::path(COMMON_FILE_PATH).parent_path() / "texmf", root_ + "/texmf");
    std::filesystem::copy_file(MORVANE_PATH, root_ + "/bin/morvane");
    configure("[TNS]\nVM=$SELFAUTOPARENT/texmf/VM//\npk=$TREE//+.600pk*mktexpk --dpi 600 --bdpi "
              "600 --mag 1+0/600 --mfmode ljfour --destdir \"$TREE/made fonts\"\n");
    ASSERT_TRUE(attach());
    tns_state().auto_make[0] = -2;
    std::string font = tree_ + "/made fonts/cmr10.600pk";
    EXPECT_EQ(search("pk", "cmr10"), font);
    EXPECT_TRUE(logged("Running \"" + root_ + "/bin/morvane\" mktexpk --dpi 600"));
    EXPECT_TRUE(logged("Message: mktexpk: Running mf"));
    EXPECT_TRUE(logged("Message: " + font));
    // Morvane's command line can't keep a double quote inside one word.
    EXPECT_EQ(search("pk", "a\"b"), "");
    EXPECT_TRUE(logged("Morvane: an argument holds a double quote; nothing is run"));
}

} // namespace
