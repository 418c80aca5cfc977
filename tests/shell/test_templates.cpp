// The dialog-template reader over both forms and over templates cut short, and the icon spec
// parser.
#include "shell/dialog_template.h"
#include "shell/icon_spec.h"
#include "tests/shell/template_builder.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace {

const auto *Bytes(const std::string &s) {
    return reinterpret_cast<const unsigned char *>(s.data());
}

std::string Read(const std::string &t, std::vector<DialogTemplateItem> *items = nullptr) {
    DialogTemplateHeader header;
    size_t at = 0;
    if (!ReadDialogTemplateHeader(Bytes(t), t.size(), &header, &at)) return "refused";
    std::string out = PackWideText(header.title.text) + " " + std::to_string(header.itemCount) +
                      (header.extended ? " ex" : "") + " " + PackWideText(header.faceName);
    for (int i = 0; i < header.itemCount; ++i) {
        DialogTemplateItem item;
        if (!ReadDialogTemplateItem(Bytes(t), t.size(), header.extended, at, &item, &at))
            return out + " refused";
        out += " [" + PackWideText(item.className) + " " + PackWideText(item.title.text) + " " +
               std::to_string(item.id) + "]";
        if (items) items->push_back(item);
    }
    return out;
}

TEST(DialogTemplate, BothFormsReadTheSameItems) {
    for (bool extended : {false, true}) {
        TemplateBuilder b(extended);
        b.header(0x40000040, 4, u"Bar")
            .item(0, 5, 0x80, u"", u"OK")
            .item(0x800, 6, 0, u"QOR:Button", u"BNew", 3)
            .item(0, 1005, 2, u"", u"tip")
            .item(0, 7, 0x85, u"", u"x", 4);
        std::vector<DialogTemplateItem> items;
        EXPECT_EQ(Read(b.bytes(), &items),
                  std::string("Bar 4") + (extended ? " ex" : "") +
                      " Sans [Button OK 5] [QOR:Button BNew 6] [Static tip 1005] [ComboBox x 7]")
            << extended;
        ASSERT_EQ(items.size(), 4u);
        EXPECT_EQ(items[1].style, 0x800u);
        EXPECT_EQ(items[0].x, 10);
        EXPECT_EQ(items[0].cy, 40);
        EXPECT_EQ(items[0].helpId, extended ? 0x77u : 0u);
    }
}

TEST(DialogTemplate, UnknownOrdinalClassIsLoggedAndEmpty) {
    LogCapture log;
    TemplateBuilder b(false);
    b.header(0, 1, u"T").item(0, 9, 0x99, u"", u"z");
    EXPECT_EQ(Read(b.bytes()), "T 1  [ z 9]");
    EXPECT_TRUE(log.contains("Unknown built-in class"));
}

// Every prefix of a template that claims more than it holds is refused, never read past.
TEST(DialogTemplate, EveryCutTemplateIsRefused) {
    for (bool extended : {false, true}) {
        TemplateBuilder b(extended);
        b.header(0x40, 2, u"Cut")
            .item(0, 5, 0x80, u"", u"Button title")
            .item(0, 6, 0, u"Edit", u"e", 5);
        const std::string &whole = b.bytes();
        ASSERT_EQ(Read(whole).find("refused"), std::string::npos);
        LogCapture log;
        // The last item's padding may be missing at the end of a string.
        size_t complete = whole.size() - 3;
        for (size_t n = 0; n < complete; ++n) {
            std::string cut = whole.substr(0, n);
            EXPECT_NE(Read(cut).find("refused"), std::string::npos) << extended << " " << n;
        }
        EXPECT_TRUE(log.contains("ERROR: Dialog template "));
    }
}

TEST(DialogTemplate, TitleWithoutItsEndIsRefused) {
    std::string t = TemplateBuilder(false).header(0, 0, u"abc").bytes();
    t.resize(18 + 4 + 4); // the menu and class words, and "ab" without its 0 unit
    EXPECT_EQ(Read(t), "refused");
}

TEST(IconSpec, Elements) {
    const struct {
        const char *spec;
        const char *elements;
    } cases[] = {
        {"new;-C#808080", "file:new tint:128,128,128"},
        {"new;plus", "file:new file:plus"},
        {"-B2", "blur:2"},
        {"S;x", "file:x"},
        {"s", ""},
        {"-Z", "unsupported:-Z"},
        {"a;-c10,20", "file:a tint:10,20,109"},
        {"-C#zz", "tint:86,93,109"},
        {"-b999", "blur:64"},
        {"-b-5", "blur:0"},
        {";;a;", "file:a"},
        {"/abs/x.png;c:\\y", "file:/abs/x.png file:c:\\y"},
    };
    for (const auto &c : cases) {
        std::string shown;
        for (const IconElement &e : ParseIconSpec(c.spec, strlen(c.spec))) {
            if (!shown.empty()) shown += ' ';
            if (e.kind == IconElement::kFile) shown += "file:" + e.text;
            if (e.kind == IconElement::kBlur) shown += "blur:" + std::to_string(e.radius);
            if (e.kind == IconElement::kUnsupported) shown += "unsupported:" + e.text;
            if (e.kind == IconElement::kTint)
                shown += "tint:" + std::to_string(e.tint[0]) + "," + std::to_string(e.tint[1]) +
                         "," + std::to_string(e.tint[2]);
        }
        EXPECT_EQ(shown, c.elements) << c.spec;
    }
    EXPECT_TRUE(IconFileIsPath("/x"));
    EXPECT_TRUE(IconFileIsPath("c:x"));
    EXPECT_FALSE(IconFileIsPath("x"));
}

TEST(IconSpec, LongSpecsAreCutAt255) {
    std::string spec = std::string(300, 'a') + ";b";
    auto elements = ParseIconSpec(spec.data(), spec.size());
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0].text.size(), kIconSpecMax);
    std::string nul("a\0b", 3);
    EXPECT_EQ(ParseIconSpec(nul.data(), nul.size()).size(), 1u);
}

TEST(PackWideText, HighThenLowBytes) {
    EXPECT_EQ(PackWideText(u"\x0041\x4142"), "AAB");
    EXPECT_EQ(PackWideText(std::u16string(u"a\0b", 3)), "a");
}

} // namespace
