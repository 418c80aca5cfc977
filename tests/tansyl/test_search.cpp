// The TeX tree search: formats, the databases and the disk, caches shared by
// programs, TNSNewFile, aliases, mirrors, definitions and the network index.
#include "search_fixture.h"

namespace {

// What follows "+" is the list of extensions: "both" is tried as both.tfm first, so fonts/a wins
// although both.vf exists, and "onlyvf" falls through to .vf. A name that already has its
// extension is looked up as it stands, and quotes around it are taken off.
TEST_F(SearchTest, ExtensionsAreTriedInOrderAndDottedNamesAsPassed) {
    configure("[TNS]\ntfm=$TREE/fonts//+.tfm.vf\n");
    touch(tree_ + "/fonts/a/both.tfm");
    touch(tree_ + "/fonts/b/both.vf");
    touch(tree_ + "/fonts/b/deep/onlyvf.vf");
    ASSERT_TRUE(attach());
    EXPECT_EQ(search("tfm", "both"), tree_ + "/fonts/a/both.tfm");
    EXPECT_EQ(search("tfm", "onlyvf"), tree_ + "/fonts/b/deep/onlyvf.vf");
    EXPECT_EQ(search("tfm", "both.vf"), tree_ + "/fonts/b/both.vf");
    EXPECT_EQ(search("tfm", "\"both.vf\""), tree_ + "/fonts/b/both.vf");
    EXPECT_EQ(search("tfm", "none"), "");
    // A type without an entry is its own path list.
    EXPECT_EQ(search((tree_ + "/fonts/a").c_str(), "both.tfm"), tree_ + "/fonts/a/both.tfm");
    EXPECT_EQ(search("nosuchtype", "both.tfm"), "");
    EXPECT_TRUE(logged("There is no path for file type: nosuchtype"));
}

TEST_F(SearchTest, CachedMissesAndForcedSearches) {
    configure("[TNS]\ntfm=$TREE//+.tfm\n");
    ASSERT_TRUE(attach());
    EXPECT_EQ(search("tfm", "late"), "");
    touch(tree_ + "/late.tfm");
    // The miss is cached for every program until a forced search.
    EXPECT_EQ(search("tfm", "late"), "");
    // The "*" before the type passes over the cached miss and puts the new result in its place.
    EXPECT_EQ(search("*tfm", "late"), tree_ + "/late.tfm");
    std::filesystem::remove(tree_ + "/late.tfm");
    // Hits are not checked against the disk either: the file is gone, and its cached path is still
    // the answer.
    EXPECT_EQ(search("tfm", "late"), tree_ + "/late.tfm");
}

TEST_F(SearchTest, ASecondProgramSeesCachedResultsAndTheReport) {
    configure("[TNS]\nls-R=$TREE\ntfm=$TREE/fonts//+.tfm\n");
    touch(tree_ + "/fonts/tfm/shared.tfm");
    make_lsr(tree_);
    ASSERT_TRUE(attach());
    EXPECT_EQ(search("tfm", "shared"), tree_ + "/fonts/tfm/shared.tfm");
    // Gone from disk, still answered from the cache by another process.
    std::filesystem::remove(tree_ + "/fonts/tfm/shared.tfm");
    // Results are cached under the program's name, so tnsctl has to ask as test-host to meet the
    // same entry.
    EXPECT_EQ(tnsctl({"test-host<tfm>shared"}).out, tree_ + "/fonts/tfm/shared.tfm\n");
    std::string report = tnsctl({"!Usage"}).out;
    EXPECT_NE(report.find("Directories with DB (ls-R) files:\n\t\t" + tree_ + "/\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("test-host (program)"), std::string::npos);
    EXPECT_NE(report.find("shared -> " + tree_ + "/fonts/tfm/shared.tfm"), std::string::npos);
    size_t bytes = report.find("Currently, it uses only ");
    ASSERT_NE(bytes, std::string::npos);
    // The searched phrase is 24 characters long, so atoi starts right at the number.
    EXPECT_GT(std::atoi(report.c_str() + bytes + 24), 0);
    EXPECT_NE(report.find("Totally, 1 cached files."), std::string::npos);
    EXPECT_EQ(report.substr(report.size() - 19), "[Usage is printed]\n");
}

TEST_F(SearchTest, DatabaseAnswersForItsFoldersAndTakesNewFiles) {
    configure("[TNS]\nls-R=$TREE\ntfm=$TREE/fonts/tfm//+.tfm\n");
    touch(tree_ + "/fonts/tfm/public/old/ttold.tfm");
    make_lsr(tree_);
    std::string added = tree_ + "/fonts/tfm/public/new/ttnew.tfm";
    touch(added);
    // With "!!" kpsewhich looks in ls-R and not on the disk, which makes it an independent reader
    // of the same database: it misses the file before --newfile and finds it after.
    std::vector<std::string> kpse_environment{"TEXMF=!!" + tree_, "TEXMFDBS=" + tree_};
    ASSERT_TRUE(attach());
    EXPECT_EQ(search("tfm", "ttold"), tree_ + "/fonts/tfm/public/old/ttold.tfm");
    // On disk but not in ls-R: the covered folder is not probed.
    EXPECT_EQ(search("tfm", "ttnew"), "");
    EXPECT_EQ(search("tfm", "ttnew.tfm"), "");
    EXPECT_EQ(kpsewhich(kpse_environment, "ttnew.tfm"), "");
    // Forgets both cached misses, the name and its shortcut without the extension.
    EXPECT_EQ(tnsctl({"--newfile", added}).out, "2\n");
    EXPECT_EQ(search("tfm", "ttnew"), added);
    EXPECT_NE(read_file(tree_ + "/ls-R").find("\n./fonts/tfm/public/new:\nttnew.tfm\n"),
              std::string::npos);
    EXPECT_EQ(kpsewhich(kpse_environment, "ttnew.tfm"), added + "\n");
    EXPECT_TRUE(logged("TNSNewFile: Updating " + tree_ + "/ls-R"));
    EXPECT_EQ(TNSNewFile("no-folder.tfm"), 0);
    // A line end in the name would write lines of its own into ls-R.
    std::string before = read_file(tree_ + "/ls-R");
    EXPECT_EQ(TNSNewFile((tree_ + "/fonts/tfm/x\n./evil:\ny.tfm").c_str()), 0);
    EXPECT_EQ(read_file(tree_ + "/ls-R"), before);
    // The database is read again by the next configuration load.
    EXPECT_STREQ(TNSFind("!Finish"), "[TNS is Finished NOW]");
    EXPECT_EQ(search("tfm", "ttnew"), added);
}

TEST_F(SearchTest, DatabasesAreReadByTheFirstSearchInTheirFolders) {
    // suite lies outside the ls-R tree, so a search there leaves file_database at its pending
    // mark. The mark, and later the table's offset, live in the shared header, so a load done by
    // tnsctl also changes what this process sees.
    configure("[TNS]\nls-R=$TREE/texlive\ntfm=$TREE/texlive//+.tfm\nVM=$TREE/suite//\n");
    touch(tree_ + "/texlive/fonts/listed.tfm");
    make_lsr(tree_ + "/texlive");
    touch(tree_ + "/texlive/fonts/unlisted.tfm");
    touch(tree_ + "/suite/PSKernel");
    ASSERT_TRUE(attach());
    EXPECT_EQ(search("VM", "PSKernel"), tree_ + "/suite/PSKernel");
    EXPECT_EQ(tns_header()->file_database, kTNSDatabasesPending);
    EXPECT_FALSE(logged("Load DB: "));
    // Another program's search in the covered folder reads them for every program.
    EXPECT_EQ(tnsctl({"test-host<tfm>listed"}).out, tree_ + "/texlive/fonts/listed.tfm\n");
    EXPECT_TRUE(logged("Load DB: "));
    EXPECT_GT(tns_header()->file_database, 0);
    // unlisted.tfm came after ls-R was made: the empty answer shows that this process goes by the
    // loaded database and not by the disk.
    EXPECT_EQ(search("tfm", "unlisted"), "");
}

TEST_F(SearchTest, PathsTakeTheSpellingStoredInTheDatabase) {
    configure("[TNS]\nls-R=$TREE\ntfm=$TREE//+.tfm\n");
    touch(tree_ + "/Fonts/TFM/Public/MixedCase.TFM");
    write_file(tree_ + "/ls-R", "% ls-R\n./Fonts/TFM/Public:\nMixedCase.TFM\n");
    ASSERT_TRUE(attach());
    // Names are compared without regard to case, but the path must come back as stored, or a
    // case-sensitive disk would not open it.
    EXPECT_EQ(search("tfm", "mixedcase.tfm"), tree_ + "/Fonts/TFM/Public/MixedCase.TFM");
    EXPECT_EQ(search("tfm", "MIXEDCASE.tfm"), tree_ + "/Fonts/TFM/Public/MixedCase.TFM");
}

// Each database lists sub/listed.tfm and holds one fault; sub/ also has
// unlisted.tfm on disk, which a database that was read hides.
struct BrokenDatabase {
    const char *what;
    std::string text;
    const char *listed;
    // Empty when the database is used and so hides the file; otherwise the disk is searched and
    // the file is found.
    const char *unlisted;
    // Part of a log text to expect; when empty, the log is not looked at.
    const char *message;
};

// Good entries around a bad line are kept, and the database still answers for the tree; one
// without a usable entry is set aside as a whole, and the disk answers. Files below an ignored
// folder line must not be credited to ./sub, or the search would return sub/unlisted.tfm from a
// list that never named it.
TEST_F(SearchTest, BrokenDatabasesGiveTheirEntriesOrTheDisk) {
    std::string long_name(200, 'n');
    // The explicit length keeps the zero bytes inside; taken from the literal alone, the string
    // would stop at the first of them. It ends right after "./sub:", without a line end.
    std::string binary("\x7f\x45\x4c\x46\x02\x01\x00\x00\xff\xfe./sub:\x00\x01", 16);
    const std::vector<BrokenDatabase> cases = {
        {"CR LF line ends", "% ls-R\r\n./:\r\n\r\n./sub:\r\nlisted.tfm\r\n", "listed", "", ""},
        {"an over-long folder line keeps its files from the folder before it",
         "./sub:\nlisted.tfm\n./" + long_name + ":\nunlisted.tfm\n", "listed", "",
         "WARNING: Lines ignored (1, the first is line 3) in "},
        {"an over-long file line", "./sub:\n" + long_name + ".tfm\nlisted.tfm\n", "listed", "",
         "WARNING: Lines ignored (1, the first is line 2) in "},
        {"a folder line with a line end inside", "./sub:\nlisted.tfm\n./x\ry:\nunlisted.tfm\n",
         "listed", "", "WARNING: Lines ignored (1, the first is line 3) in "},
        {"a file line with a control character past its first eight bytes",
         "./sub:\nlisted.tfm\nunlisted.tf\x01m\n", "listed", "",
         "WARNING: Lines ignored (1, the first is line 3) in "},
        {"no line end after the last line", "./sub:\nlisted.tfm", "listed", "", ""},
        {"a hidden folder hides its files", "./.git:\nunlisted.tfm\n./sub:\nlisted.tfm\n", "listed",
         "", ""},
        {"binary bytes only: not read", binary, "listed", "unlisted", "No usable entries in"},
        {"no folder line: not read", "listed.tfm\nunlisted.tfm\n", "listed", "unlisted",
         "No usable entries in"},
        {"empty: not read", "", "listed", "unlisted", "No usable entries in"},
    };
    for (const BrokenDatabase &broken : cases) {
        SCOPED_TRACE(broken.what);
        configure("[TNS]\nls-R=$TREE\ntfm=$TREE//+.tfm\n");
        std::filesystem::remove_all(tree_);
        touch(tree_ + "/sub/listed.tfm");
        touch(tree_ + "/sub/unlisted.tfm");
        write_file(tree_ + "/ls-R", broken.text);
        ASSERT_TRUE(attach());
        EXPECT_EQ(search("tfm", "listed"), tree_ + "/sub/listed.tfm");
        EXPECT_EQ(search("tfm", "unlisted"),
                  *broken.unlisted ? tree_ + "/sub/unlisted.tfm" : std::string());
        if (*broken.message) {
            EXPECT_TRUE(logged(broken.message));
        }
        // Detach so that the next case reads its own configuration and ls-R instead of meeting
        // answers cached for this tree.
        tns_process_detach();
    }
}

TEST_F(SearchTest, AliasesNameOtherFilesAndLoopsEnd) {
    configure("[TNS]\nls-R=$TREE\ntfm=$TREE//+.tfm\nvf=$TREE//+.vf\n");
    touch(tree_ + "/fonts/real.tfm");
    touch(tree_ + "/fonts/target.tfm");
    touch(tree_ + "/fonts/target.vf");
    make_lsr(tree_);
    // Each line gives the real name first and the alias second, so "other" leads to real.tfm. A
    // line with "#" in front gives no alias. The two loop lines name each other, and the search
    // has to give up instead of following them round.
    write_file(tree_ + "/aliases", "% name to use, then its alias\n"
                                   "real.tfm   other.tfm  \n"
                                   "#real.tfm commented.tfm\n"
                                   "one-word.tfm\n"
                                   "loop-a.tfm loop-b.tfm\n"
                                   "loop-b.tfm loop-a.tfm\n");
    // The direction depends on the section: [TeXFonts] and [Aliases] put the alias on the left,
    // [Truncated] puts it on the right, so "trunc" finds target.tfm. The [TeXFonts] names carry no
    // extension and serve tfm and vf alike.
    write_file(tree_ + "/aliases.ini", "[TeXFonts]\nsource=target\n"
                                       "[Aliases]\nspelled.tfm=real.tfm\n"
                                       "[Truncated]\ntarget.tfm=trunc.tfm\n");
    ASSERT_TRUE(attach());
    EXPECT_EQ(search("tfm", "other"), tree_ + "/fonts/real.tfm");
    EXPECT_EQ(search("tfm", "commented"), "");
    EXPECT_EQ(search("tfm", "source"), tree_ + "/fonts/target.tfm");
    EXPECT_EQ(search("vf", "source"), tree_ + "/fonts/target.vf");
    EXPECT_EQ(search("tfm", "spelled"), tree_ + "/fonts/real.tfm");
    EXPECT_EQ(search("tfm", "trunc"), tree_ + "/fonts/target.tfm");
    EXPECT_EQ(search("tfm", "loop-a"), "");
    EXPECT_TRUE(logged("Load File Alias Data Base: " + tree_ + "/aliases.ini"));
}

TEST_F(SearchTest, RecursiveScansEndInLinkLoopsAndStayBelowTheirFolders) {
    configure("[TNS]\ntfm=$TREE//+.tfm\n");
    touch(tree_ + "/a/b/c/deep.tfm");
    touch(root_ + "/secret.tfm");
    // a/b/up leads back to the tree itself and a/b/c/again to a, so a scan that followed links
    // without any bound would not end.
    std::filesystem::create_directory_symlink("../..", tree_ + "/a/b/up");
    std::filesystem::create_directory_symlink(tree_ + "/a", tree_ + "/a/b/c/again");
    ASSERT_TRUE(attach());
    EXPECT_EQ(search("tfm", "none"), "");
    // Only the start is compared, because the links give deep.tfm more than one valid path.
    EXPECT_EQ(search("tfm", "deep").substr(0, tree_.size()), tree_);
    // secret.tfm does exist one level above the tree, so an empty answer means that the name was
    // refused. The second form climbs out only once "a/.." is folded.
    EXPECT_EQ(search("tfm", "../secret.tfm"), "");
    EXPECT_EQ(search("tfm", "a/../../secret"), "");
    EXPECT_TRUE(logged("ERROR: File name leaves the search folders: ../secret.tfm"));
}

TEST_F(SearchTest, MirrorsCopyFoundFilesAndStayInTheirFolder) {
    // The entry with "-" leaves files of $TREE/kept where they are. For other files of $TREE the
    // part below it is appended to the mirror folder, so $TREE/fonts/copied.tfm becomes
    // mirror/fonts/copied.tfm, and the search returns the copy.
    configure("[TNS]\ntfm=$TREE/fonts;$TREE/kept;$TREE/../outside+.tfm\n"
              "[Mirrors]\n$TREE/kept=-\n$TREE=$SELFAUTOPARENT/mirror\n");
    touch(tree_ + "/fonts/copied.tfm", "font data");
    touch(tree_ + "/kept/stays.tfm");
    touch(root_ + "/outside/escape.tfm");
    ASSERT_TRUE(attach());
    EXPECT_EQ(search("tfm", "copied"), root_ + "/mirror/fonts/copied.tfm");
    EXPECT_EQ(read_file(root_ + "/mirror/fonts/copied.tfm"), "font data");
    EXPECT_EQ(search("tfm", "stays"), tree_ + "/kept/stays.tfm");
    EXPECT_FALSE(std::filesystem::exists(root_ + "/mirror/kept"));
    // The found path leaves the mirrored folder by "..": no copy outside the mirror.
    EXPECT_EQ(search("tfm", "escape"), tree_ + "/../outside/escape.tfm");
    EXPECT_TRUE(logged("ERROR: Mirror copy would leave its folder: "));
    // The ring keeps a slot's first 100 bytes, which may end inside the path.
    EXPECT_TRUE(logged("WARNING: the file will not be cached: " + tree_ + "/../"));
}

TEST_F(SearchTest, DefinitionsComeFromSectionsOfIniFiles) {
    configure("[TNS]\nfonts=$SELFAUTOPARENT/missing.ini;$SELFAUTOPARENT/fonts.ini\n");
    // An exact name comes before a pattern, or cmr10 would give /fonts/cm/r10.pfb. What "*"
    // matched in the name replaces "*" in the value: cmbx12 leaves bx12 and so gives
    // /fonts/cm/bx12.pfb. The missing first ini file is passed over.
    write_file(root_ + "/fonts.ini", "[Fonts]\ncmr10=exact\ncm*=/fonts/cm/*.pfb\n*=any*\n");
    ASSERT_TRUE(attach());
    EXPECT_STREQ(TNSFind("[Fonts]<fonts>cmr10"), "exact");
    EXPECT_STREQ(TNSFind("[Fonts]<fonts>cmbx12"), "/fonts/cm/bx12.pfb");
    EXPECT_STREQ(TNSFind("[Fonts]<fonts>ptmr"), "anyptmr");
    EXPECT_STREQ(TNSFind("[Other]<fonts>cmr10"), "[file not found]");
}

TEST_F(SearchTest, NetworkIndexGivesPackageReferences) {
    configure("TEXMF={$TREE}\n[TNS]\nls-R=$TREE\ntfm=$TEXMF/fonts/tfm//+.tfm\n");
    touch(tree_ + "/fonts/tfm/local.tfm");
    make_lsr(tree_);
    // The line ":netpack:" names the package for the folder that follows, and a file there is
    // answered as package and path together: :netpack:fonts/tfm/net/remote.tfm.
    touch(root_ + "/Update/ls-R.net", "% packages not installed\n"
                                      ":netpack:\n./fonts/tfm/net:\nremote.tfm\n");
    ASSERT_TRUE(attach());
    // The index shows up as an extra element ":*:" in TEXMF, which is how a path built on $TEXMF
    // reaches the packages.
    EXPECT_STREQ(TNSFind("?<$TEXMF>"), ("{" + tree_ + ",:*:}").c_str());
    EXPECT_STREQ(TNSFind("<tfm>local"), (tree_ + "/fonts/tfm/local.tfm").c_str());
    // TNSFind is in INFO mode: the reference is the reply, and it is cached.
    EXPECT_STREQ(TNSFind("<tfm>remote"), ":netpack:fonts/tfm/net/remote.tfm");
    EXPECT_STREQ(TNSFind("<tfm>remote"), ":netpack:fonts/tfm/net/remote.tfm");
    EXPECT_STREQ(TNSFind("!AutoDownload=OFF"), "[AutoDownload is disabled]");
    // The reference cached a moment ago must not be given out once downloads are off.
    EXPECT_STREQ(TNSFind("<tfm>remote"), "[file not found]");
    std::string report = tnsctl({"!Usage"}).out;
    EXPECT_NE(report.find("\t\t:*:\n"), std::string::npos) << report;
}

TEST_F(SearchTest, BadConfigurationsGiveMessagesNotCrashes) {
    // Three different faults: LOOP names itself, OPEN lacks the brace that closes its variable,
    // and the brace path lacks the one that closes its alternatives. The ls-R entry uses LOOP too,
    // so the database folders meet the first fault as well.
    configure("LOOP=a$LOOP\nOPEN=${TREE\n[TNS]\nloop=$LOOP/fonts//+.tfm\n"
              "open=$OPEN/fonts//\nbrace={$TREE,$TREE/x/fonts//\nls-R=$LOOP\n");
    ASSERT_TRUE(attach());
    EXPECT_EQ(search("loop", "x"), "");
    EXPECT_TRUE(logged("ERROR: Variable Recursion: LOOP <- LOOP"));
    EXPECT_EQ(search("open", "x"), "");
    EXPECT_TRUE(logged("ERROR: Missed variable terminator ('}') in definition of: OPEN"));
    EXPECT_EQ(search("brace", "x"), "");
    EXPECT_TRUE(logged(": Unmatched {"));
}

// A block whose tfm result cache holds "name" after a search of a tree of the given files.
class DamagedBlockTest : public SearchTest {
  protected:
    // Returns the offset of the result cache, or 0 when no block could be attached. The way there:
    // format_root lists programs, the value of test-host lists its types, and the value of tfm is
    // a record whose first word is the cache. ADD_FAILURE is used because gtest's ASSERT macros
    // need a function that returns void.
    int32_t CacheAfterSearch(std::initializer_list<const char *> files) {
        configure("[TNS]\nls-R=$TREE\ntfm=$TREE//+.tfm\n");
        for (const char *file : files)
            touch(tree_ + "/f/" + file);
        make_lsr(tree_);
        if (!attach()) {
            ADD_FAILURE() << "no block";
            return 0;
        }
        EXPECT_EQ(search("tfm", "name"), tree_ + "/f/name.tfm");
        int32_t program = tns_list_find(tns_header()->format_root, "test-host");
        int32_t format = tns_node_value(tns_list_find(tns_node_value(program), "tfm"));
        return tns_get32(format);
    }
};

TEST_F(DamagedBlockTest, OffsetsAreRefused) {
    int32_t cache = CacheAfterSearch({"name.tfm"});
    ASSERT_NE(cache, 0);
    // A cache node that points at itself, a path outside the block, a bucket far away.
    int32_t node = tns_list_first(cache);
    // A node's first word links to the next node and its second holds the offset of the path: the
    // list now runs in a circle, and the path starts two bytes before the end of the block.
    tns_set32(node, node);
    tns_set32(node + 4, kTNSDataSize - 2);
    int32_t table = tns_header()->file_database;
    // The table starts with its number of buckets, followed by one 4-byte offset for each.
    for (int32_t bucket = 0; bucket < tns_get32(table); ++bucket)
        tns_set32(table + 4 + 4 * bucket, 0x7ffffff0);
    testing::internal::CaptureStdout();
    EXPECT_STREQ(TNSFind("!Usage"), "[Usage is printed]");
    std::string report = testing::internal::GetCapturedStdout();
    EXPECT_NE(report.find("name -> "), std::string::npos);
    EXPECT_EQ(search("tfm", "other"), "");
    EXPECT_FALSE(tns_search_intact());
}

TEST_F(DamagedBlockTest, ACachedNameThatRunsToTheEndOfTheBlockIsNotRead) {
    int32_t cache = CacheAfterSearch({"name.tfm", "nbme.tfm"});
    ASSERT_NE(cache, 0);
    // The cached name gets a follower whose text fills the block's last bytes without an end.
    int32_t last = kTNSDataSize - kTNSNodeText - 4;
    tns_header()->arena_top = kTNSDataSize;
    tns_set32(last, 0);
    tns_set32(last + 4, 0);
    std::memcpy(tns_data() + last + kTNSNodeText, "nbme", 4);
    tns_set32(tns_list_first(cache), last);
    // "nbme" has not been searched for before, so its path has to come from the tree and not from
    // the damaged node.
    EXPECT_EQ(search("tfm", "nbme"), tree_ + "/f/nbme.tfm");
    EXPECT_EQ(search("tfm", "name"), tree_ + "/f/name.tfm");
}

} // namespace
