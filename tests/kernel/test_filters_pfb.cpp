// Every Type 1 font (.pfb) of the TeX Live tree: PFBDecode gives the text form that t1utils'
// t1ascii gives, and eexecDecode over it gives the bytes Ghostscript's eexecDecode gives.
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

// The fonts of the TeX Live tree, sorted.
std::vector<std::string> TreeFonts() {
    std::string root = Output("kpsewhich -var-value TEXMFDIST");
    while (!root.empty() && isspace((unsigned char)root.back()))
        root.pop_back();
    std::vector<std::string> fonts;
    if (root.empty()) return fonts;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(
             root, std::filesystem::directory_options::skip_permission_denied)) {
        if (entry.is_regular_file() && entry.path().extension() == ".pfb") {
            fonts.push_back(entry.path().string());
        }
    }
    std::sort(fonts.begin(), fonts.end());
    return fonts;
}

// The first binary segment of a PFB file (the enciphered part), or "" when there is none.
std::string BinarySegment(const std::string &pfb) {
    size_t at = 0;
    while (at + 6 <= pfb.size() && (unsigned char)pfb[at] == 0x80) {
        int type = (unsigned char)pfb[at + 1];
        uint32_t length = 0;
        for (int i = 3; i >= 0; i--)
            length = length << 8 | (unsigned char)pfb[at + 2 + i];
        if (type != 1 && type != 2) break;
        if (length > pfb.size() - at - 6) break;
        if (type == 2) return pfb.substr(at + 6, length);
        at += 6 + length;
    }
    return "";
}

class PfbTree : public FilterTest {};

TEST_F(PfbTree, EveryFontDecodesLikeT1asciiAndGhostscript) {
    REQUIRE_TOOLS("kpsewhich", "t1ascii", "gs");
    std::vector<std::string> fonts = TreeFonts();
    ASSERT_GT(fonts.size(), 100u);

    // Ghostscript deciphers every font's binary segment in one run.
    std::string program = "/dec { (w) file /o exch def (r) file 55665 /eexecDecode filter /i "
                          "exch def { i 4096 string readstring exch o exch writestring not "
                          "{exit} if } loop o closefile i closefile } def\n";
    for (size_t k = 0; k < fonts.size(); k++) {
        std::string segment = BinarySegment(ReadFile(fonts[k]));
        ASSERT_FALSE(segment.empty()) << fonts[k];
        WriteFile(Temp("seg" + std::to_string(k)), segment);
        program += "(" + Temp("seg" + std::to_string(k)) + ") (" + Temp("gs" + std::to_string(k)) +
                   ") dec\n";
    }
    WriteFile(Temp("decipher.ps"), program);
    ASSERT_EQ(Shell("gs -q -dNOSAFER -dBATCH -dNOPAUSE -dNODISPLAY " + Temp("decipher.ps")), 0);

    for (size_t k = 0; k < fonts.size(); k++) {
        const std::string &font = fonts[k];
        int32_t file, pfb, eexec;
        ASSERT_FALSE(PS_file(font.c_str(), "rb", &file)) << font;
        PSObject object = PS_makefile(file);
        ASSERT_FALSE(PS_push(&object));
        ASSERT_FALSE(Open_Filter(Name("PFBDecode"), &pfb));
        std::string text;
        char block[4096];
        size_t n;
        while ((n = PS_readbytes(pfb, block, sizeof block)) > 0)
            text.append(block, n);
        EXPECT_FALSE(PS_closefile(pfb));
        EXPECT_EQ(Normal(text), Normal(Output("t1ascii \"" + font + "\""))) << font;

        // eexec: the hexadecimal section after "eexec" deciphers to Ghostscript's bytes (only
        // as many are read: the trailer of zeros deciphers to more, which gs never saw).
        ASSERT_EQ(PS_setfileposition(file, 0), 1);
        object = PS_makefile(file);
        ASSERT_FALSE(PS_push(&object));
        ASSERT_FALSE(Open_Filter(Name("PFBDecode"), &pfb));
        std::string seen;
        int byte;
        while ((byte = PS_readbyte(pfb)) >= 0) {
            seen += char(byte);
            if (seen.size() >= 5 && seen.compare(seen.size() - 5, 5, "eexec") == 0) break;
        }
        object = PS_makefile(pfb);
        ASSERT_FALSE(PS_push(&object));
        ASSERT_FALSE(PS_pushint(55665));
        ASSERT_FALSE(Open_Filter(Name("eexecDecode"), &eexec));
        std::string expected = ReadFile(Temp("gs" + std::to_string(k)));
        ASSERT_GT(expected.size(), 0u) << font;
        // This filter delivers the four leading random bytes; Ghostscript's drops them.
        std::string plain(expected.size() + 4, '\0');
        plain.resize(PS_readbytes(eexec, plain.data(), plain.size()));
        ASSERT_GE(plain.size(), 4u) << font;
        EXPECT_TRUE(plain.compare(4, std::string::npos, expected) == 0) << font;
        EXPECT_FALSE(PS_closefile(eexec));
        EXPECT_FALSE(PS_closefile(pfb));
        EXPECT_FALSE(PS_closefile(file));
    }
}

} // namespace
