#include "tansyl_fixture.h"

#include "platform/folders.h"
#include "platform/profile.h"

namespace {

class SettingsTest : public TansylTest {
  protected:
    void SetUp() override {
        TansylTest::SetUp();
        std::filesystem::create_directories(root_ + "/appdata/Tarnel TeX");
        write_file(user_profile(), "[common]\nBOTH=from user\n[Velora]\nORDER=velora\n");
        write_file(root_ + "/TEXMF.INI", "[common]\n"
                                         "GREETING=common hello\n"
                                         "BOTH=from common\n"
                                         "ORDER=common\n"
                                         "APPFOLDER=#26\n"
                                         "NOFOLDER=#9999\n"
                                         "NOTNUMBER=#2x\n"
                                         "[memory]\n"
                                         "ORDER=memory\n"
                                         "[Dorvin]\n"
                                         "ORDER=dorvin\n"
                                         "ONLYDORVIN=dorvin\n");
    }
};

TEST_F(SettingsTest, UserProfileFirstThenCommonFile) {
    ASSERT_TRUE(attach());
    struct Case {
        const char *section, *key, *value;
    } cases[] = {
        {"common", "BOTH", "from user"},
        {"COMMON", "both", "from user"},
        {"Common", "GREETING", "common hello"},
        {"common", "SELFAUTOPARENT", nullptr},
        {"common", "APPFOLDER", nullptr},
        {"common", "NOFOLDER", "#9999"},
        {"common", "NOTNUMBER", "#2x"},
        {"common", "MISSING", nullptr},
        {"nosection", "GREETING", nullptr},
        {"common", "", nullptr},
        {"", "GREETING", nullptr},
    };
    std::string appdata = root_ + "/appdata";
    for (const Case &c : cases) {
        const char *value = TNSValue(c.section, c.key);
        std::string expected = c.value ? c.value : "";
        if (std::string(c.key) == "SELFAUTOPARENT") expected = root_;
        if (std::string(c.key) == "APPFOLDER") expected = appdata;
        if (expected.empty())
            EXPECT_EQ(value, nullptr) << c.key;
        else
            EXPECT_STREQ(value, expected.c_str()) << c.key;
    }
    EXPECT_STREQ(TNSValue("common", "APPDATA"), appdata.c_str());
    EXPECT_EQ(TNSValue(nullptr, "x"), nullptr);
    EXPECT_EQ(TNSValue("common", nullptr), nullptr);
}

TEST_F(SettingsTest, SetValueTextEmptyAndNull) {
    ASSERT_TRUE(attach());
    TNSetValue("common", "GREETING", "set hello");
    EXPECT_STREQ(TNSValue("common", "GREETING"), "set hello");
    EXPECT_EQ(tnsctl({"--value", "common", "greeting"}).out, "set hello\n");
    EXPECT_EQ(platform::profile_get_string(user_profile(), "common", "GREETING", "-"), "set hello");

    TNSetValue("common", "GREETING", "");
    EXPECT_EQ(TNSValue("common", "GREETING"), nullptr);
    EXPECT_EQ(tnsctl({"--value", "common", "GREETING"}).exit_code, 1);
    EXPECT_NE(read_file(user_profile()).find("GREETING=\n"), std::string::npos);

    // Forgotten: read from the files again, and the file is left as it is.
    write_file(user_profile(), "[common]\nGREETING=edited\n");
    TNSetValue("common", "GREETING", nullptr);
    EXPECT_STREQ(TNSValue("common", "GREETING"), "edited");
    EXPECT_EQ(read_file(user_profile()), "[common]\nGREETING=edited\n");
    EXPECT_EQ(TNSetValue(nullptr, "x", "y"), 0);
}

TEST_F(SettingsTest, ForgottenKeyDoesNotGrowTheArena) {
    ASSERT_TRUE(attach());
    TNSetValue("common", "GREETING", nullptr);
    EXPECT_STREQ(TNSValue("common", "GREETING"), "common hello");
    int32_t top = tns_header()->arena_top;
    for (int i = 0; i < 1000; ++i)
        EXPECT_STREQ(TNSValue("common", "GREETING"), "common hello");
    EXPECT_EQ(tns_header()->arena_top, top);
    for (int i = 0; i < 1000; ++i)
        TNSetValue("common", "GREETING", nullptr);
    EXPECT_EQ(tns_header()->arena_top, top);
}

TEST_F(SettingsTest, ReturnedTextsStayWhenTheBlockChanges) {
    ASSERT_TRUE(attach());
    const char *greeting = TNSValue("common", "GREETING");
    const char *both = TNSValue("common", "BOTH");
    TNSetValue("common", "GREETING", "replaced");
    {
        TNSLock lock;
        tns_load_configuration();
    }
    TNSValue("common", "ORDER");
    EXPECT_STREQ(greeting, "common hello");
    EXPECT_STREQ(both, "from user");
    EXPECT_STREQ(TNSValue("common", "GREETING"), "replaced");
}

TEST_F(SettingsTest, ReloadLaysTablesOutAtTheSameOffsets) {
    ASSERT_TRUE(attach());
    int32_t common = tns_header()->common_table, sections = tns_header()->section_table;
    TNSValue("Velora", "ORDER");
    TNSLock lock;
    tns_load_configuration();
    EXPECT_EQ(tns_header()->common_table, common);
    EXPECT_EQ(tns_header()->section_table, sections);
    EXPECT_TRUE(tns_configuration_intact());
}

TEST_F(SettingsTest, VariablesFollowTheProgramSections) {
    ASSERT_TRUE(attach(root_ + "/bin/Velora.exe"));
    struct Case {
        const char *program, *value;
    } cases[] = {
        {"Velora,Dorvin", "velora"},
        {"Dorvin,Velora", "dorvin"},
        {"Other", "memory"},
    };
    for (const Case &c : cases) {
        TNSReady(c.program);
        EXPECT_STREQ(TNSVar("ORDER"), c.value) << c.program;
    }
    TNSReady("Velora,Dorvin");
    EXPECT_STREQ(TNSVar("ONLYDORVIN"), "dorvin");
    EXPECT_STREQ(TNSVar("GREETING"), "common hello");
    EXPECT_EQ(TNSVar("NOWHERE_AT_ALL"), nullptr);
    EXPECT_EQ(TNSVar(""), nullptr);
}

TEST_F(SettingsTest, EnvironmentImportWithoutModeration) {
    setenv("TEMP", "/from/env", 1);
    ASSERT_TRUE(attach());
    EXPECT_EQ(tns_header()->import_moderated, 0);
    EXPECT_TRUE(logged("Moderation of environment variable import is switched OFF"));
    EXPECT_STREQ(TNSVar("TEMP"), "/from/env");
    EXPECT_TRUE(logged("WARNING: There is inherited environment variable: TEMP"));
    unsetenv("TEMP");
}

TEST_F(SettingsTest, EnvironmentImportWithModeration) {
    write_file(root_ + "/TEXMF.INI", "[ImportEnvironment]\nTEMP=MYTEMP\n[common]\nOTHER=common\n");
    setenv("MYTEMP", "/my/temp", 1);
    setenv("OTHER", "/from/env", 1);
    ASSERT_TRUE(attach());
    EXPECT_EQ(tns_header()->import_moderated, 1);
    EXPECT_TRUE(logged("Moderation of environment variable import is switched ON"));
    EXPECT_STREQ(TNSVar("TEMP"), "/my/temp");
    EXPECT_STREQ(TNSVar("OTHER"), "common");
    EXPECT_FALSE(logged("inherited environment variable"));
    unsetenv("MYTEMP");
    unsetenv("OTHER");
}

TEST_F(SettingsTest, MissingUserProfileIsCopiedFromTheSharedProfile) {
    std::filesystem::remove_all(root_ + "/appdata/Tarnel TeX");
    write_file(root_ + "/windows/Tarnel.INI", "[common]\nBOTH=shared\n");
    ASSERT_TRUE(attach());
    EXPECT_EQ(read_file(user_profile()), "[common]\nBOTH=shared\n");
    EXPECT_STREQ(TNSValue("common", "BOTH"), "shared");
    EXPECT_FALSE(logged("There is problem"));
}

TEST_F(SettingsTest, WithoutAppdataTheUserFolderIsTheXdgConfigFolder) {
    // APPDATA of path expressions names that folder too, never the file system's root.
    unsetenv("APPDATA");
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    std::filesystem::create_directories(root_ + "/config/Tarnel TeX");
    write_file(root_ + "/config/Tarnel TeX/texmf.ini", "[common]\nBOTH=from config\n");
    bool attached = attach();
    unsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(attached);
    EXPECT_STREQ(TNSValue("common", "BOTH"), "from config");
    EXPECT_STREQ(TNSValue("common", "APPDATA"), (root_ + "/config").c_str());
}

TEST_F(SettingsTest, MissingSharedProfileIsAProblemText) {
    std::filesystem::remove_all(root_ + "/appdata/Tarnel TeX");
    ASSERT_TRUE(attach());
    EXPECT_TRUE(platform::is_directory(root_ + "/appdata/Tarnel TeX"));
    EXPECT_FALSE(std::filesystem::exists(user_profile()));
    EXPECT_TRUE(logged("There is problem: There is no shared profile `" + root_ + "/windows/Tarn"));
    TNSetValue("common", "GREETING", "hello");
    EXPECT_EQ(read_file(user_profile()), "[common]\nGREETING=hello\n");
}

TEST_F(SettingsTest, BadConfigurationFilesAreReported) {
    std::string long_value(1000, 'x');
    write_file(root_ + "/TEXMF.INI",
               "[common]\nno equals here\n[broken\nLONG=" + long_value + "\nGOOD=yes\n");
    const char binary[] = "\x7f"
                          "ELF\x02\x01\x01\0\0\0\0\n[common]\nBOTH=bin\n";
    write_file(user_profile(), std::string(binary, sizeof binary - 1));
    ASSERT_TRUE(attach());
    EXPECT_TRUE(logged("WARNING: Lines ignored (2, the first is line 2) in " + root_));
    EXPECT_TRUE(logged("ERROR: Configuration file is not a text file: " + root_ + "/appdata"));
    EXPECT_EQ(std::string(TNSValue("common", "LONG")), std::string(kTNSValueSize, 'x'));
    EXPECT_TRUE(logged("WARNING: Setting cut to 255 characters: [common] LONG in " + root_));
    EXPECT_STREQ(TNSValue("common", "GOOD"), "yes");
    EXPECT_STREQ(TNSValue("common", "BOTH"), "bin");
}

TEST_F(SettingsTest, UnwritableProfileIsLogged) {
    ASSERT_TRUE(attach());
    std::filesystem::remove(user_profile());
    std::filesystem::create_directories(user_profile());
    TNSetValue("common", "GREETING", "lost");
    EXPECT_TRUE(logged("ERROR: Can't write user profile: " + user_profile()));
    EXPECT_STREQ(TNSValue("common", "GREETING"), "lost");
}

} // namespace

namespace {

TEST_F(TansylTest, HashTablesFoldCaseAndKeepTheFirstDefinition) {
    ASSERT_TRUE(attach());
    // h = (2h + toupper(c)) mod n over the bytes of the key.
    EXPECT_EQ(tns_hash("ab", 97), (2 * 'A' + 'B') % 97);
    EXPECT_EQ(tns_hash("AB", 97), tns_hash("ab", 97));
    EXPECT_EQ(tns_hash("", 97), 0);
    // The fast steps give the formula's bucket for small and large tables and any bytes.
    for (int32_t buckets : {1, 2, 3, 97, 255, 256, 257, 1009, 15991, 1 << 20}) {
        for (const char *key :
             {"cmr10.tfm", "LONG-NAME_of-a-File.With.Many.Parts.pfb", "\xff\x80z{Za@[`~", "a"}) {
            uint32_t h = 0;
            for (const char *c = key; *c; ++c) {
                unsigned byte = static_cast<unsigned char>(*c);
                h = (2 * h + (byte >= 'a' && byte <= 'z' ? byte - 32 : byte)) % buckets;
            }
            EXPECT_EQ(tns_hash(key, buckets), int32_t(h)) << key << " in " << buckets;
        }
    }
    TNSLock lock;
    int32_t table = tns_hash_new(3);
    ASSERT_GT(table, 0);
    tns_hash_add(table, "Key", 10);
    tns_hash_add(table, "KEY", 20);
    tns_hash_add(table, "other", 30);
    EXPECT_EQ(tns_hash_find(table, "key"), 10);
    EXPECT_EQ(tns_hash_find(table, "OTHER"), 30);
    EXPECT_EQ(tns_hash_find(table, "none"), 0);
    EXPECT_TRUE(tns_hash_intact(table));
    // A chain that leaves the arena is found out.
    tns_set32(table + 4 + 4 * tns_hash("Key", 3), kTNSDataSize + 10);
    EXPECT_FALSE(tns_hash_intact(table));
    EXPECT_EQ(tns_hash_find(table, "key"), 0);
    EXPECT_EQ(tns_hash_add(0, "x", 1), -1);
}

} // namespace
