// The request language of TNSFind, and tnsctl's searches of the machine's
// TeX Live tree compared with kpsewhich.
#include "search_fixture.h"

#include <algorithm>

namespace {

TEST_F(SearchTest, ManagementCommandsSetTheModesOfThisProcess) {
    ASSERT_TRUE(attach());
    const std::vector<std::pair<const char *, const char *>> replies = {
        {"!make", "[AutoMake is enabled]"},
        {"!make ", "[invalid TNS management command]"},
        {"!NoMake", "[AutoMake is disabled]"},
        {"!MakeAlways+", "[AutoMake is always enabled with output to MW]"},
        {"!*MakeAlways", "[AutoMake for internal search is always enabled]"},
        {"!AutoDownload=INFO", "[AutoDownload is in INFO mode.]"},
        {"!*AutoDownload=OFF", "[AutoDownload for internal search is disabled]"},
        {"!WaitPassMSG=5", "[Wait will pass selected set of GUI messages]"},
        {"!waitpassmsg=on", "[Wait will pass all GUI messages]"},
        {"!WaitPassMSG=x", "[invalid TNS management command]"},
        {"!Nonsense", "[invalid TNS management command]"},
    };
    for (const auto &[request, reply] : replies)
        EXPECT_STREQ(TNSFind(request), reply) << request;
    EXPECT_EQ(tns_state().auto_make[0], -1);
    EXPECT_EQ(tns_state().auto_make[1], -2);
    EXPECT_EQ(tns_state().auto_download[0], -1);
    EXPECT_EQ(tns_state().auto_download[1], 0);
    EXPECT_EQ(tns_state().wait_pass_msg, 255);
    EXPECT_STREQ(TNSFind("!WaitPassMSG=AUTO"),
                 "[Wait will automatically determine when pass GUI messages]");
    EXPECT_EQ(tns_state().wait_pass_msg, 0);
    EXPECT_STREQ(TNSFind("!Trace"), "[TNS trace mode switched ON]");
    EXPECT_EQ(tns_header()->trace, 1);
    EXPECT_STREQ(TNSFind(std::string(300, 'x').c_str()), "[Invalid request format]");
    EXPECT_STREQ(TNSFind(nullptr), "[Invalid request format]");
}

TEST_F(SearchTest, ExpansionsAndSearchesInTheNameOfAProgram) {
    std::filesystem::create_directories(tree_ + "/velora/tex");
    touch(tree_ + "/fonts/cmr10.tfm");
    touch(tree_ + "/velora/fonts/cmr10.tfm");
    configure("WHERE=common\n[Velora]\nWHERE=velora\nTREE=$SELFAUTOPARENT/tree/velora\n"
              "[TNS]\ntfm=$TREE/fonts+.tfm\n");
    ASSERT_TRUE(attach());
    EXPECT_STREQ(TNSFind("?<$WHERE>"), "common");
    EXPECT_STREQ(TNSFind("?Velora<$WHERE>"), "velora");
    EXPECT_STREQ(TNSFind("??Velora<$TREE/{tex,none}>"), (tree_ + "/velora/tex").c_str());
    EXPECT_STREQ(tns_state().program_name, "test-host");
    EXPECT_STREQ(TNSFind("?Velora"), "[Invalid request format]");
    EXPECT_STREQ(TNSFind("Velora<tfm>cmr10"), (tree_ + "/velora/fonts/cmr10.tfm").c_str());
    EXPECT_STREQ(TNSFind("<tfm>cmr10"), (tree_ + "/fonts/cmr10.tfm").c_str());
    EXPECT_STREQ(tns_state().program_name, "test-host");
    EXPECT_STREQ(TNSFind("<tfm>none"), "[file not found]");
    EXPECT_STREQ(TNSFind("<tfm"), "[Invalid request format]");
    // Recycling forgets the name in every program that cached it.
    std::filesystem::remove(tree_ + "/fonts/cmr10.tfm");
    EXPECT_STREQ(TNSFind("*<tfm>cmr10"), "[TNS Cache has been recycled]");
    EXPECT_EQ(tns_recycle("tfm", "cmr10"), 0);
    EXPECT_STREQ(TNSFind("<tfm>cmr10"), "[file not found]");
    EXPECT_STREQ(TNSFind("Velora<tfm>cmr10"), (tree_ + "/velora/fonts/cmr10.tfm").c_str());
}

// Names in TeX Live, the type to ask for, the name to ask. Some occur twice once more packages
// are installed (latex-dev holds another article.cls and latex.ltx): the file found must be the
// one kpsewhich takes.
struct TeXLiveName {
    const char *kpsewhich_name;
    const char *request;
};

TEST_F(SearchTest, TeXLiveFilesAreWhereKpsewhichFindsThem) {
    const std::vector<TeXLiveName> names = {
        {"cmr10.tfm", "<tfm>cmr10"},
        {"cmbx12.tfm", "<tfm>cmbx12.tfm"},
        {"ptmr8r.tfm", "<TFM>PTMR8R"},
        {"cmr10.pfb", "<type1>cmr10"},
        {"article.cls", "<tex>article.cls"},
        {"size10.clo", "<tex>size10.clo"},
        {"plain.tex", "<tex>plain"},
        {"latex.ltx", "<tex>latex.ltx"},
        {"8r.enc", "<enc>8r"},
        {"pdftex.map", "<map>pdftex"},
        {"lmroman10-regular.otf", "<opentype>lmroman10-regular"},
    };
    for (const TeXLiveName &name : names) {
        SCOPED_TRACE(name.kpsewhich_name);
        platform::ProcessOutput taken;
        ASSERT_EQ(platform::run_process({"kpsewhich", name.kpsewhich_name}, nullptr, &taken), 0);
        ASSERT_EQ(std::count(taken.out.begin(), taken.out.end(), '\n'), 1) << taken.out;
        // The build's own tnsctl finds the build's TEXMF.INI.
        platform::ProcessOutput found;
        ASSERT_EQ(platform::run_process({TNSCTL_PATH, name.request}, nullptr, &found), 0);
        EXPECT_EQ(found.out, taken.out);
    }
}

} // namespace
