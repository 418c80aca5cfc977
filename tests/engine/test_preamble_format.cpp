// Where a main file's preamble ends, the text a run from its precompiled format reads, and
// which texts can run from one.
#include "engine/preamble_format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PreambleFormat, TheBodyKeepsItsLinesAndColumns) {
    struct Case {
        std::string text, body;
    };
    const Case cases[] = {
        {"\\documentclass{article}\n\\begin{document}\nText.\n",
         "%" + std::string(22, ' ') + "\n\\begin{document}\nText.\n"},
        // \begin{document} after other text on its line, and one in a comment before it
        {"\\documentclass{book}%\\begin{document}\n\\x\\begin{document}Text.",
         "%" + std::string(36, ' ') + "\n  \\begin{document}Text."},
        {"\\begin{document}\n", "\\begin{document}\n"},
        // an escaped per cent sign is no comment
        {"\\def\\p{5\\%}\\begin{document}\n", std::string(11, ' ') + "\\begin{document}\n"},
    };
    for (const Case &c : cases) {
        size_t end = ostrex::PreambleEnd(c.text);
        ASSERT_NE(end, std::string::npos) << c.text;
        EXPECT_EQ(ostrex::WithoutPreamble(c.text, end), c.body) << c.text;
    }
    EXPECT_EQ(ostrex::PreambleEnd("\\documentclass{article}\n%\\begin{document}\n"),
              std::string::npos);
}

TEST(PreambleFormat, KeysTellPreamblesAndRunsApart) {
    std::vector<std::string> arguments = {"pdftex", "-fmt=latex", "-interaction=scrollmode"};
    std::string text = "\\documentclass{article}\n\\begin{document}\nText.\n";
    std::string key = ostrex::PreambleKey(arguments, "paper", text, {});
    ASSERT_FALSE(key.empty());
    // The body and the interaction don't count; the preamble, the job, the arguments and the
    // sources served beside the main file do.
    EXPECT_EQ(ostrex::PreambleKey(arguments, "paper", text + "More.\n", {}), key);
    EXPECT_EQ(
        ostrex::PreambleKey({"pdftex", "-fmt=latex", "-interaction=batchmode"}, "paper", text, {}),
        key);
    EXPECT_NE(ostrex::PreambleKey(arguments, "paper", "%\n" + text, {}), key);
    EXPECT_NE(ostrex::PreambleKey(arguments, "other", text, {}), key);
    EXPECT_NE(ostrex::PreambleKey({"pdftex", "-fmt=latex", "-translate-file=cp227.tcx"}, "paper",
                                  text, {}),
              key);
    EXPECT_NE(ostrex::PreambleKey(arguments, "paper", text, {"macros.tex"}), key);
    // No \begin{document}, or a first line pdftex reads for its options: no precompiled run.
    EXPECT_EQ(ostrex::PreambleKey(arguments, "paper", "\\relax\n\\bye\n", {}), "");
    EXPECT_EQ(ostrex::PreambleKey(arguments, "paper", "%&-translate-file=cp227\n" + text, {}), "");
}

} // namespace
