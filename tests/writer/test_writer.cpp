// The writer's output primitives, its MD5 and RC4 (published vectors), the standard security
// handler's O and U entries against a Python reference, the cross-reference table and the
// outline trees of documents written in this process.
#include "dvi/document/dvi_state.h"
#include "tests/writer/writer_test.h"

#include <cstdio>
#include <sstream>

namespace {

// Compares the writer's output with exact bytes. Small primitives go through Written, which opens
// a memory buffer, runs one call and returns the text. Whole documents go through Document or
// Drawn, which take the driver from StartDoc to EndDoc and read the file back from path_; Outline
// and the page renderer then open that same file, so they must run after it is written. Where a
// second opinion is needed, python3, pdftoppm or qpdf gives it: a missing tool skips the test, but
// fails it when CI is set, so a build server can't pass by skipping.
std::string Hex(const unsigned char *bytes, size_t n) {
    std::string text;
    // Two hex digits and the terminator take three bytes, and an unsigned char never needs more
    // digits than that.
    char digits[4];
    for (size_t i = 0; i < n; ++i) {
        snprintf(digits, sizeof digits, "%02x", bytes[i]);
        text += digits;
    }
    return text;
}

TEST_F(Writer, NumbersNamesAndStrings) {
    // Most values come out with five significant digits: 1234.5678 as 1234.6, 0.000123456 as
    // 0.00012346. 0.00005 is already written as 0, so the cut to zero lies between those two small
    // values. -1.03125 is exact in binary and so a true tie, which goes to the even digit 2.
    struct Case {
        float value;
        const char *text;
    } numbers[] = {{0.00005f, "0"},
                   {-0.25f, "-0.25"},
                   {100000, "100000"},
                   {1234.5678f, "1234.6"},
                   {1234567, "1234567.000000"},
                   {612, "612"},
                   // rounding up into the next decade, a tie to the even digit, past five digits
                   {9.99996f, "10"},
                   {0.000123456f, "0.00012346"},
                   {-1.03125f, "-1.0312"},
                   {99999.6f, "99999.6"}};
    for (const Case &c : numbers)
        EXPECT_EQ(Written([&](int32_t slot) { PDFWrite_Real(slot, c.value); }), c.text) << c.value;
    // The space (0x20) and the number sign (0x23) become # and two hex digits; braces pass
    // unchanged.
    EXPECT_EQ(Written([](int32_t slot) { PDFWrite_Name(slot, "A B#{}"); }), "/A#20B#23{}");
    // Parentheses and the backslash get a backslash, other bytes outside printable ASCII three
    // octal digits: 10 is \012 and 0xE9 is \351. The zero in the middle shows that the length
    // counts, not a terminator.
    const unsigned char bytes[] = {'a', '(', 'b', ')', '\\', '\n', 0, 0xE9};
    EXPECT_EQ(Written([&](int32_t slot) { PDFWrite_String(slot, bytes, sizeof bytes); }),
              "(a\\(b\\)\\\\\\012\\000\\351)");
    // The first two bytes are a UTF-16 byte order mark. When PDFDocEncoding has all the
    // characters, the text becomes a plain string of single bytes; U+0410 has no place there, so
    // the second text stays UTF-16 in hex, with its mark. The third is little-endian: 0x22 0x20
    // must be swapped to give U+2022.
    const unsigned char latin[] = {0xFE, 0xFF, 0, 'A', 0, 0xE9};
    const unsigned char cyrillic[] = {0xFE, 0xFF, 0x04, 0x10};
    const unsigned char little[] = {0xFF, 0xFE, 0x22, 0x20};
    EXPECT_EQ(Written([&](int32_t slot) { PDFWrite_TextString(slot, latin, sizeof latin); }),
              "(A\\351)");
    EXPECT_EQ(Written([&](int32_t slot) { PDFWrite_TextString(slot, cyrillic, sizeof cyrillic); }),
              "<FEFF0410>");
    EXPECT_EQ(Written([&](int32_t slot) { PDFWrite_TextString(slot, little, sizeof little); }),
              "(\\200)")
        << "U+2022, the bullet, is PDFDocEncoding's 0x80";
}

TEST_F(Writer, Md5AndRc4Vectors) {
    // The last message has 80 bytes, more than MD5's 64-byte block, so it checks that state
    // carries over from one block to the next.
    const std::pair<const char *, const char *> digests[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"}};
    for (const auto &[text, digest] : digests) {
        unsigned char out[16];
        MD5_Buffer((const unsigned char *)text, strlen(text), out);
        EXPECT_EQ(Hex(out, 16), digest) << text;
    }
    // RFC 6229: the keystream's first 16 bytes for the 40-bit and the 128-bit key.
    const unsigned char key40[] = {1, 2, 3, 4, 5};
    // RC4 XORs its keystream into the data, so encrypting zeros in place leaves the keystream
    // itself.
    unsigned char stream[16] = {};
    RC4_Crypt(key40, sizeof key40, stream, sizeof stream);
    EXPECT_EQ(Hex(stream, 16), "b2396305f03dc027ccc3524a0a1118a8");
    unsigned char key128[16];
    for (int i = 0; i < 16; ++i)
        key128[i] = uint8_t(i + 1);
    // The buffer still holds the first keystream; without clearing it the result would be the XOR
    // of both.
    memset(stream, 0, sizeof stream);
    RC4_Crypt(key128, sizeof key128, stream, sizeof stream);
    EXPECT_EQ(Hex(stream, 16), "9ac7cc9a609d1ef7b2932899cde41b97");
}

TEST_F(Writer, OwnerAndUserEntriesMatchAReference) {
    if (system("python3 -c '' 2>/dev/null") != 0) {
        if (getenv("CI")) FAIL() << "python3 is missing";
        GTEST_SKIP() << "python3 is missing";
    }
    // The passwords cover the fallback from an empty owner password to the user's, the cut of a
    // long one at 32 bytes and an empty user password, which is padding alone. Permissions are
    // negative because their high bits are set; they enter the hash as four little-endian bytes,
    // -44 as D4 FF FF FF.
    struct Case {
        const char *owner, *user;
        int32_t permissions;
    } cases[] = {{"owner", "user", -44},
                 {"", "user", -4},
                 {"an owner password longer than thirty-two bytes", "", -3904}};
    unsigned char id[16];
    for (int i = 0; i < 16; ++i)
        id[i] = uint8_t(i * 17 + 3);
    for (const Case &c : cases) {
        unsigned char o[32], u[32], key[5];
        PDFSec_ComputeEntries(c.owner, c.user, c.permissions, id, o, u, key);
        // The script travels inside single quotes on a shell command line, so it must hold no
        // single quote, and passwords are pasted into Python strings unescaped, so they must hold
        // no double quote or backslash. In Python, O is the padded user password encrypted under
        // five bytes of the owner password's MD5; the key hashes the padded user password, O, the
        // permissions and the ID; U is the padding encrypted with that key. An error in O or in
        // the key therefore shows in U as well.
        std::string script = std::string(R"(
import hashlib, struct
pad = bytes.fromhex("28BF4E5E4E758A4164004E56FFFA01082E2E00B6D0683E802F0CA9FE6453697A")
def rc4(key, data):
    s = list(range(256)); j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) % 256; s[i], s[j] = s[j], s[i]
    i = j = 0; out = bytearray()
    for b in data:
        i = (i + 1) % 256; j = (j + s[i]) % 256; s[i], s[j] = s[j], s[i]
        out.append(b ^ s[(s[i] + s[j]) % 256])
    return bytes(out)
def padded(p): return (p.encode() + pad)[:32]
owner, user, p = ")") + c.owner +
                             "\", \"" + c.user + "\", " + std::to_string(c.permissions) + R"(
o = rc4(hashlib.md5(padded(owner or user)).digest()[:5], padded(user))
key = hashlib.md5(padded(user) + o + struct.pack("<i", p) + bytes.fromhex(")" +
                             Hex(id, 16) + R"(")).digest()[:5]
print(o.hex(), rc4(key, pad).hex(), end="")
)";
        std::string reference = Output("python3 -c '" + script + "'");
        EXPECT_EQ(Hex(o, 32) + " " + Hex(u, 32), reference) << c.owner << " / " << c.user;
    }
}

TEST_F(Writer, PathsWriteWhatTheyDrawToAThousandthOfAPoint) {
    // Each page must contain one text and lack another, so a shorter form is proved to replace the
    // longer one. For the rectangle from 10 20 to 110 70, re takes the corner and the size: 110 -
    // 10 = 100 wide, 70 - 20 = 50 high. A shape moved by cm has its points relative to the first:
    // 90 105 seen from 100 100 is -10 5.
    struct Case {
        const char *page;
        const char *written; // in the page's content
        const char *left;    // not in it
    } cases[] = {
        {"newpath 1.23456 20 moveto 30 40.0004 lineto stroke", "1.235 20 m\n30 40 l\nS\n",
         "1.2346"},
        // a moveto after the last segment, a moveto alone
        {"newpath 10 20 moveto 30 40 lineto 50 60 moveto stroke", "30 40 l\nS\n", "50 60 m"},
        {"newpath 10 20 moveto stroke 20 20 moveto fill", "", "m\n"},
        // a lineto to the moveto's point before the segments (an arc's start)
        {"newpath 10 20 moveto 10 20 lineto 50 20 lineto stroke", "10 20 m\n50 20 l\nS\n",
         "10 20 l"},
        {"newpath 10 20 moveto 110 20 lineto 110 70 lineto 10 70 lineto closepath clip newpath "
         "0 0 moveto 200 200 lineto stroke",
         "10 20 100 50 re\nW n\n", "110 70 l"},
        // curves and a few lines from their first point, moved there; a rectangle as re
        {"newpath 110 100 moveto 100 100 10 0 360 arc fill", "q\n1 0 0 1 110 100 cm\n0 0 m\n",
         "110 100 m"},
        {"newpath 100 100 moveto 90 105 lineto 90 95 lineto closepath fill",
         "q\n1 0 0 1 100 100 cm\n0 0 m\n-10 5 l\n-10 -5 l\nh\nf\nQ\n", "90 105"},
        {"newpath 10 20 moveto 110 20 lineto 110 70 lineto 10 70 lineto closepath fill",
         "10 20 100 50 re\nf\n", "cm"},
    };
    for (const Case &c : cases) {
        std::string out = Drawn({c.page});
        // Skips the seven characters of the keyword and its newline. The first stream in the file
        // is taken as the page's content, readable because Drawn's default flags leave it
        // uncompressed.
        size_t begin = out.find("stream\n") + 7, end = out.find("endstream", begin);
        ASSERT_NE(end, std::string::npos) << out;
        std::string content = out.substr(begin, end - begin);
        EXPECT_NE(content.find(c.written), std::string::npos) << c.page << "\n" << content;
        EXPECT_EQ(content.find(c.left), std::string::npos) << c.page << "\n" << content;
    }
    // the same circle in two places: the same numbers after each move
    std::string out = Drawn({"newpath 110 100 10 0 360 arc fill newpath 310.3 200.7 10 0 360 arc "
                             "fill"});
    // The numbers before each cm differ, as the circles start at 120 100 and 320.3 200.7. The
    // comparison therefore begins at the operator and runs to the Q that ends the first shape.
    size_t first = out.find(" cm\n"), second = out.find(" cm\n", first + 1);
    ASSERT_NE(second, std::string::npos) << out;
    std::string shape = out.substr(first, out.find("Q\n", first) - first);
    EXPECT_EQ(out.substr(second, shape.size()), shape) << out;
}

TEST_F(Writer, DrawingsThatPagesRepeatAreWrittenOnce) {
    if (system("pdftoppm -v >/dev/null 2>&1")) {
        if (getenv("CI")) FAIL() << "pdftoppm is missing";
        GTEST_SKIP() << "pdftoppm is missing";
    }
    // circles in red, then a blue line whose colour a path inside the clip after them keeps
    std::string page = "0.4 setlinewidth 1 0 0 setrgbcolor ";
    // The last circle is centred at 477 503 with radius 34, so the whole run stays on the 612 by
    // 792 page.
    for (int i = 0; i < 30; ++i)
        page += "newpath " + std::to_string(100 + 13 * i) + " " + std::to_string(300 + 7 * i) +
                " " + std::to_string(5 + i) + " 0 360 arc stroke ";
    page += "0 0 1 setrgbcolor 3 setlinewidth newpath 50 50 moveto 500 100 lineto stroke "
            "gsave 0 0 600 720 rectclip newpath 50 700 moveto 500 700 lineto stroke grestore";
    std::string out = Drawn({page, page, page});
    // One form and one use of it in three pages: the other two carry the drawing in their own
    // content.
    EXPECT_EQ(Count(out, "/Subtype/Form"), 1u) << out;
    EXPECT_EQ(Count(out, "/Im1 Do\n"), 1u) << "the third page draws the form";
    // Drawing a form leaves the page's graphics state as it was before, so the blue and the width
    // of 3 set inside it are lost. The clipped line after it relies on both, and they must be
    // written again before the q.
    EXPECT_NE(out.find("/Im1 Do\n0 0 1  RG\n3 w\nq\n"), std::string::npos)
        << "the state the run left, set again";
    std::string prefix = path_ + "-page";
    Output("pdftoppm -r 36 " + path_ + " " + prefix);
    std::string pages[3];
    for (int n = 0; n < 3; ++n) {
        // pdftoppm numbers its files from 1, without leading zeros for so few pages.
        std::ifstream file(prefix + "-" + std::to_string(n + 1) + ".ppm", std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        pages[n] = bytes.str();
        // TearDown removes only path_, so the images are deleted here.
        unlink((prefix + "-" + std::to_string(n + 1) + ".ppm").c_str());
    }
    // If rendering failed, all three strings would be empty and equal; this keeps the comparisons
    // below meaningful.
    EXPECT_FALSE(pages[0].empty());
    // Comparing inside EXPECT_TRUE keeps the binary images out of a failure message.
    EXPECT_TRUE(pages[1] == pages[0]);
    EXPECT_TRUE(pages[2] == pages[0]) << "the page that draws the form draws as the others";
}

TEST_F(Writer, CrossReferenceEntriesPointAtTheirObjects) {
    std::string pdf = Document("");
    // The newline before the word keeps the search from stopping at startxref, which comes later
    // in the file.
    size_t xref = pdf.rfind("\nxref\n");
    ASSERT_NE(xref, std::string::npos);
    std::istringstream in(pdf.substr(xref + 6));
    int first, count;
    in >> first >> count;
    ASSERT_EQ(first, 0);
    // Entries start after the line with the first number and the count. Each takes exactly 20
    // bytes: ten digits of offset, a space, five of generation, a space, the type at index 17 and
    // a two-byte line end.
    size_t at = pdf.find('\n', xref + 6) + 1;
    for (int n = 0; n < count; ++n, at += 20) {
        std::string entry = pdf.substr(at, 20);
        // Near the end of the file substr returns fewer bytes, so this must hold before index 17
        // is read.
        ASSERT_EQ(entry.size(), 20u);
        EXPECT_EQ(entry.substr(18), " \n") << n;
        long offset = atol(entry.c_str());
        // A free entry points at no object, so its first number isn't an offset to check.
        if (entry[17] == 'f') continue;
        // The six added characters are " 0 obj"; object 12 is compared over eight.
        EXPECT_EQ(
            pdf.compare(size_t(offset), std::to_string(n).size() + 6, std::to_string(n) + " 0 obj"),
            0)
            << n;
    }
    // After the loop the position is just past the last entry, so finding the trailer here proves
    // that the count matches the entries written.
    EXPECT_EQ(pdf.substr(at, 7), "trailer");
    EXPECT_EQ(pdf.find("/ID"), std::string::npos);
}

// AllFlags sets the writer's own parameters only: the Flate level of PostScript's filters and
// the page view's switches are the export job's to set.
TEST_F(Writer, AllFlagsSetOnlyTheWritersParameters) {
    // Both values belong to other modules and are read before the call, to be compared after it.
    int32_t level = PSFlateLevel;
    uint32_t shown = *Dvi.kept.pageView.showFlags;
    EXPECT_EQ(PDFWriteDriver.SetParam("AllFlags", 0x2000 | 0x100 | 7), 0);
    // Starts at a value the flags can't give, so a GetParam that stored nothing would fail the
    // check.
    int compression = -1;
    EXPECT_EQ(PDFWriteDriver.GetParam("PDF_Compression", &compression), 1);
    EXPECT_EQ(compression, 7);
    EXPECT_EQ(PSFlateLevel, level);
    EXPECT_EQ(*Dvi.kept.pageView.showFlags, shown);
}

TEST_F(Writer, OutlineTrees) {
    if (system("qpdf --version >/dev/null 2>&1") != 0) {
        if (getenv("CI")) FAIL() << "qpdf is missing";
        GTEST_SKIP() << "qpdf is missing";
    }
    // The number before appendoutline is the entry's level, the one before pdfoutline is how many
    // children follow. A negative /Count marks a closed entry. In the first tree C has one child
    // and A two direct ones, giving -1 and then -2, since children are written before their
    // parents. An entry whose destination doesn't exist is left out, as Lost is.
    struct Case {
        const char *postscript;
        const char *tree;
        const char *counts; // the /Count values in the order they are written
    } cases[] = {
        {"0 (A) (d) appendoutline 1 (B) (d) appendoutline 1 (C) (d) appendoutline "
         "2 (D) (d) appendoutline 0 (E) (d) appendoutline",
         "A[B C[D]] E", "-1 -2 3"},
        {"2 (Deep) (d) appendoutline 0 (Top) (d) appendoutline", "(unnamed)[Deep] Top", "-1 2"},
        {"1 (One) (d) appendoutline 2 (Two) (d) appendoutline", "One[Two]", "-1 1"},
        {"2 (P) (d) pdfoutline 0 (Q) (d) pdfoutline 0 (R) (d) pdfoutline 0 (S) (d) pdfoutline",
         "P[Q R] S", "-2 3"},
        {"0 (Kept) (d) appendoutline 0 (Lost) (nowhere) appendoutline 0 (Last) (d) appendoutline",
         "Kept Last", "2"},
    };
    for (const Case &c : cases) {
        // Writes path_, which Outline then reads through qpdf.
        std::string pdf = Document(c.postscript);
        EXPECT_EQ(Outline(), c.tree) << c.postscript;
        // the /Count values after the Pages object's, which comes first
        std::string counts;
        size_t at = pdf.find("/Count ");
        // Each search starts past the seven characters of the previous match, so the first round
        // already skips the Pages count. A value ends at a newline or at the next key's slash.
        while ((at = pdf.find("/Count ", at + 7)) != std::string::npos)
            counts += (counts.empty() ? "" : " ") +
                      pdf.substr(at + 7, pdf.find_first_of("\n/", at + 7) - at - 7);
        EXPECT_EQ(counts, c.counts) << c.postscript;
    }
    EXPECT_EQ(Outline_Add(32, (const unsigned char *)"x", 1, "d", 0), 0);
}

// A ToUnicode map is written for an encoding only when a reader would not read all of its
// names as the map does.
TEST_F(Writer, ToUnicodeMapsWhereReadersNeedThem) {
    // A and B need no map in any row, so where one is expected the third name alone brings it: one
    // such name is enough for the whole encoding.
    struct Case {
        const char *names; // of codes 65, 66, 67, all others .notdef
        bool cmap;
    } cases[] = {
        {"/A /B /C", false},             // names of the standard encodings
        {"/A /dotlessi /eacute", false}, // and of Latin-1
        {"/A /B /fi", true},             // the ligature reads as its letters
        {"/A /B /Gamma", true},          // a name readers may not know
        {"/A /B /uni2200", true},        // a uni name
        {"/A /B /notaglyph", false},     // nothing to map it to
    };
    // Copies Times-Roman without its FID, which definefont supplies for the new font, and gives it
    // an Encoding of its own, filled with .notdef so that only the three codes set later have
    // glyphs.
    const std::string font = "/Times-Roman findfont dup length dict begin "
                             "{ 1 index /FID ne { def } { pop pop } ifelse } forall "
                             "/Encoding 256 array def 0 1 255 { Encoding exch /.notdef put } for ";
    for (const Case &c : cases) {
        std::string out = Drawn({font + "Encoding 65 [" + c.names +
                                 "] putinterval currentdict end /T exch definefont "
                                 "12 scalefont setfont 72 72 moveto (ABC) show"},
                                0x4100);
        // Without this, a document in which the font failed to be written would pass the rows that
        // expect no map.
        EXPECT_NE(out.find("/Font"), std::string::npos) << c.names << "\n" << log.all();
        EXPECT_EQ(out.find("/ToUnicode") != std::string::npos, c.cmap) << c.names;
    }
}

// A font set again after its Encoding, its name or the VM under them changed is registered
// anew: each way of changing them gives the second show the font as it is then.
TEST_F(Writer, FontsChangedBetweenShowsAreRegisteredAnew) {
    // The font shares the array E and the FullName string, so a change through either reaches it
    // without the font being named. The rows write to E directly, through a procedure and through
    // a subarray, where index 66 is the second glyph. In the restore row E holds C at the save and
    // B at the first show, and restore brings C back. In the last row one byte of the string
    // changes, Tee to Xee.
    struct Case {
        const char *before, *change;
        const char *first, *second; // font names or encodings: the first show's, the second's
    } cases[] = {
        {"", "E 66 /C put", "65/A/B", "65/A/C"},
        {"", "{ E 66 /C put } exec", "65/A/B", "65/A/C"},
        {"", "E 66 [/C] putinterval", "65/A/B", "65/A/C"},
        {"", "[/C] E 66 1 getinterval copy pop", "65/A/B", "65/A/C"},
        {"", "/C E 66 1 getinterval astore pop", "65/A/B", "65/A/C"},
        {"E 66 /C put save E 66 /B put", "restore", "65/A/B", "65/A/C"},
        {"", "F /FontInfo get /FullName (Other) put", "+Tee-Font", "+Other"},
        {"", "F /FontInfo get /FullName get 0 (X) putinterval", "+Tee-Font", "+Xee-Font"},
    };
    // Runs again for each row and builds E, T and F anew, so no change from an earlier row carries
    // over. The space in the full name appears as a hyphen in the file.
    const std::string font =
        "/E 256 array def 0 1 255 { E exch /.notdef put } for E 65 [/A /B] putinterval "
        "/Times-Roman findfont dup length dict begin "
        "{ 1 index /FID ne { def } { pop pop } ifelse } forall /Encoding E def "
        "/FontInfo 1 dict dup /FullName (Tee Font) put def "
        "currentdict end /T exch definefont 12 scalefont /F exch def "
        "/Helvetica findfont 10 scalefont /G exch def F setfont ";
    for (const Case &c : cases) {
        // Setting G in between makes the second F setfont a real change of font, the point at
        // which the changed contents must be noticed.
        std::string out =
            Drawn({font + c.before + " 72 72 moveto (AB) show G setfont 72 86 moveto (x) show " +
                   c.change + " F setfont 72 100 moveto (AB) show"},
                  0x4100);
        // Both texts are looked for in the same finished file: the first registration must survive
        // beside the new one, since the first show still depends on it.
        EXPECT_NE(out.find(c.first), std::string::npos) << c.change << "\n" << log.all();
        EXPECT_NE(out.find(c.second), std::string::npos) << c.change << "\n" << log.all();
    }
}

} // namespace
