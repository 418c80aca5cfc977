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
    auto key = [&](const std::vector<std::string> &words, const std::string &job,
                   const std::string &main, const std::vector<std::string> &served = {},
                   const std::vector<std::string> &beside = {}) {
        return ostrex::PreambleKey(words, job, main, served, beside);
    };
    std::string plain = key(arguments, "paper", text);
    ASSERT_FALSE(plain.empty());
    // The body and the interaction don't count; the preamble, the job, the arguments, the
    // sources served beside the main file and the names in the user's folder do.
    EXPECT_EQ(key(arguments, "paper", text + "More.\n"), plain);
    EXPECT_EQ(key({"pdftex", "-fmt=latex", "-interaction=batchmode"}, "paper", text), plain);
    EXPECT_EQ(key(arguments, "paper", text, {"a.tex", "b.tex"}),
              key(arguments, "paper", text, {"b.tex", "a.tex"}));
    EXPECT_NE(key(arguments, "paper", "%\n" + text), plain);
    EXPECT_NE(key(arguments, "other", text), plain);
    EXPECT_NE(key({"pdftex", "-fmt=latex", "-translate-file=cp227.tcx"}, "paper", text), plain);
    EXPECT_NE(key(arguments, "paper", text, {"macros.tex"}), plain);
    EXPECT_NE(key(arguments, "paper", text, {}, {"paper.tex", "mine.sty"}),
              key(arguments, "paper", text, {}, {"paper.tex"}));
    EXPECT_NE(key(arguments, "paper", text, {"macros.tex"}),
              key(arguments, "paper", text, {}, {"macros.tex"}));
    // No \begin{document}, or a first line pdftex reads for its options: no precompiled run.
    EXPECT_EQ(key(arguments, "paper", "\\relax\n\\bye\n"), "");
    EXPECT_EQ(key(arguments, "paper", "%&-translate-file=cp227\n" + text), "");
}

} // namespace
