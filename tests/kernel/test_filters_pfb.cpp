// Every Type 1 font (.pfb) of the TeX Live tree: PFBDecode gives the text form that t1utils'
// t1ascii gives, and eexecDecode over it opens the font's Private dictionary.
#include "filter_test.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Output(const std::string &command) {
    std::string text;
    FILE *pipe = kernel::popen(command.c_str(), "r");
    if (!pipe) return text;
    char block[65536];
    size_t n;
    while ((n = fread(block, 1, sizeof block, pipe)) > 0)
        text.append(block, n);
    kernel::pclose(pipe);
    return text;
}

// The form compared: without white space (line breaks differ) and in one case (hex digits).
std::string Normal(const std::string &text) {
    std::string out;
    for (unsigned char c : text) {
        if (!isspace(c)) out += char(tolower(c));
    }
    return out;
}

class PfbTree : public FilterTest {};

TEST_F(PfbTree, EveryFontDecodesLikeT1ascii) {
    if (!Have("kpsewhich") || !Have("t1ascii")) return;
    std::string root = Output("kpsewhich -var-value TEXMFDIST");
    while (!root.empty() && isspace((unsigned char)root.back()))
        root.pop_back();
    ASSERT_FALSE(root.empty());
    std::vector<std::string> fonts;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(
             root, std::filesystem::directory_options::skip_permission_denied)) {
        if (entry.is_regular_file() && entry.path().extension() == ".pfb") {
            fonts.push_back(entry.path().string());
        }
    }
    std::sort(fonts.begin(), fonts.end());
    ASSERT_GT(fonts.size(), 100u);
    for (const std::string &font : fonts) {
        int32_t file, pfb, eexec;
        ASSERT_EQ(PS_file(font.c_str(), "rb", &file), 0u) << font;
        PSObject object = PS_makefile(file);
        PS_push(&object);
        ASSERT_EQ(Open_Filter(Name("PFBDecode"), &pfb), 0u);
        std::string text;
        char block[4096];
        size_t n;
        while ((n = PS_readbytes(pfb, block, sizeof block)) > 0)
            text.append(block, n);
        PS_closefile(pfb);
        EXPECT_EQ(Normal(text), Normal(Output("t1ascii \"" + font + "\""))) << font;

        // eexec: the hexadecimal section after "eexec" decrypts to the Private dictionary
        ASSERT_EQ(PS_setfileposition(file, 0), 1);
        object = PS_makefile(file);
        PS_push(&object);
        ASSERT_EQ(Open_Filter(Name("PFBDecode"), &pfb), 0u);
        std::string seen;
        int byte;
        while ((byte = PS_readbyte(pfb)) >= 0) {
            seen += char(byte);
            if (seen.size() >= 5 && seen.compare(seen.size() - 5, 5, "eexec") == 0) break;
        }
        object = PS_makefile(pfb);
        PS_push(&object);
        PS_pushint(55665);
        ASSERT_EQ(Open_Filter(Name("eexecDecode"), &eexec), 0u);
        std::string plain(512, '\0');
        plain.resize(PS_readbytes(eexec, plain.data(), plain.size()));
        EXPECT_NE(plain.find("/Private"), std::string::npos) << font;
        PS_closefile(eexec);
        PS_closefile(pfb);
        PS_closefile(file);
    }
}

} // namespace
