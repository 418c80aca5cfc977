// The import filters' Tansyl glue: a file found as named or through the search, and the
// program's variables.
#include "programs/rastelle/filter_glue.h"

#include "tansyl/tansyl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(FilterGlue, LocateFileTakesTheNameAsGivenBeforeTheSearch) {
    fs::path folder = fs::temp_directory_path() / "filter-glue-test";
    fs::create_directories(folder);
    std::string here = (folder / "Morvane.PL").string();
    std::ofstream(here) << "%!\n";
    EXPECT_EQ(Filter_LocateFile(here, "VM"), here);

    // A bare name that comes back changed shows the search supplied the path; the assertion stops
    // the test before an empty optional is dereferenced.
    std::optional<std::string> searched = Filter_LocateFile("Morvane.PL", "VM");
    ASSERT_TRUE(searched);
    EXPECT_NE(*searched, "Morvane.PL");
    EXPECT_TRUE(fs::exists(*searched)) << *searched;

    // A miss gives an empty result both for a full path and for a bare name that goes through the
    // search.
    EXPECT_FALSE(Filter_LocateFile((folder / "absent.png").string(), "VM"));
    EXPECT_FALSE(Filter_LocateFile("absent-file.PL", "VM"));
    fs::remove_all(folder);
}

TEST(FilterGlue, VarReadsTheProgramsSettings) {
    // Filter_Var takes no program name, so the name given here has to match the one the value is
    // stored under.
    Filter_Ready("FILTERTEST");
    TNSetValue("FILTERTEST", "ZOLT_Defaults", "-b -n");
    EXPECT_EQ(Filter_Var("ZOLT_Defaults"), "-b -n");
    EXPECT_FALSE(Filter_Var("ZOLT_Unset"));
}

} // namespace
