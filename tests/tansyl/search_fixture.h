// The search tests: a TEXMF.INI of the test's own and a TeX tree in its
// temporary folder ($SELFAUTOPARENT/tree), with or without ls-R databases.
#pragma once

#include "tansyl_fixture.h"

class SearchTest : public TansylTest {
  protected:
    void SetUp() override {
        TansylTest::SetUp();
        tree_ = root_ + "/tree";
        std::filesystem::create_directories(tree_);
    }

    // TEXMF.INI: [common] TREE names the tree, then the test's own sections.
    void configure(const std::string &sections) {
        write_file(root_ + "/TEXMF.INI", "[common]\nTREE=$SELFAUTOPARENT/tree\n" + sections);
    }

    static void touch(const std::string &path, const std::string &content = "x") {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        write_file(path, content);
    }

    static std::string search(const char *type, const std::string &name) {
        const char *found = TNSearch(type, name.c_str());
        return found ? found : "";
    }

    // The ls-R of a folder made by TeX Live's own tool.
    static void make_lsr(const std::string &folder) {
        platform::ProcessOutput output;
        ASSERT_EQ(platform::run_process({"mktexlsr", folder}, nullptr, &output), 0);
        ASSERT_EQ(output.exit_code, 0) << output.err;
        ASSERT_TRUE(std::filesystem::exists(folder + "/ls-R"));
    }

    // What kpsewhich prints for name, with the environment given as NAME=VALUE words.
    static std::string kpsewhich(const std::vector<std::string> &environment,
                                 const std::string &name) {
        std::vector<std::string> argv{"env"};
        argv.insert(argv.end(), environment.begin(), environment.end());
        argv.push_back("kpsewhich");
        argv.push_back(name);
        platform::ProcessOutput output;
        EXPECT_EQ(platform::run_process(argv, nullptr, &output), 0) << "kpsewhich is missing";
        return output.out;
    }

    std::string tree_;
};
