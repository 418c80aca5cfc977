// The command line and the update check's readers.
#include "programs/fetchet/options.h"
#include "programs/fetchet/update_check.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using fetchet::Options;

// The parser takes this function itself as an argument, and the tests expect its address as the
// url in update mode.
std::string update_endpoint() {
    return "https://updates.example/xref";
}

TEST(CommandLine, Options) {
    std::vector<std::string> unknown;
    // A value is joined to its option letter, and it may hold spaces because each string is one
    // argument. Of the bare words the last one wins, so the url is "second". An unknown option
    // such as -x is collected and parsing goes on.
    Options o = fetchet::parse_command_line({"-a", "-ofile name.zip", "-lA label", "-s1234", "-n",
                                             "-t", "-w99", "-M301", "-x", "first", "second"},
                                            update_endpoint, &unknown);
    EXPECT_TRUE(o.auto_start && o.no_cache && o.retry && o.notify_always && !o.update_mode);
    EXPECT_EQ(o.output_file, "file name.zip");
    EXPECT_EQ(o.label, "A label");
    EXPECT_EQ(o.expected_size, 1234);
    EXPECT_EQ(o.parent_window, 99);
    EXPECT_EQ(o.command_id, 301);
    EXPECT_EQ(o.url, "second");
    EXPECT_EQ(unknown, std::vector<std::string>{"-x"});

    // The defaults, and an empty command line as -U.
    o = fetchet::parse_command_line({"http://h/f", "-m7"}, update_endpoint, &unknown);
    EXPECT_EQ(o.output_file, "outfile.net");
    EXPECT_FALSE(o.notify_always);
    // -m and -M both set the command id; -M sets notify_always as well.
    EXPECT_EQ(o.command_id, 7);
    for (const std::vector<std::string> &words :
         {std::vector<std::string>{}, std::vector<std::string>{"-U"}}) {
        o = fetchet::parse_command_line(words, update_endpoint, &unknown);
        // Update mode fills in the other settings itself. The output name becomes empty in place
        // of the usual outfile.net, and the expected size is 1024.
        EXPECT_TRUE(o.update_mode && o.no_cache && o.auto_start);
        EXPECT_EQ(o.expected_size, 1024);
        EXPECT_EQ(o.output_file, "");
        EXPECT_EQ(o.label, "Checking Updates");
        EXPECT_EQ(o.url, update_endpoint());
    }
    o = fetchet::parse_command_line({"-s99999999999999999999999", "-m-5"}, update_endpoint,
                                    &unknown);
    // A number with too many digits ends up as eighteen nines, which still fits a 64-bit integer,
    // so it does not overflow. The minus sign of a command id is kept.
    EXPECT_EQ(o.expected_size, 999'999'999'999'999'999);
    EXPECT_EQ(o.command_id, -5);
}

TEST(UpdateCheck, Replies) {
    using fetchet::ReplyKind;
    struct Case {
        std::string reply;
        ReplyKind kind;
        int revision;
        std::string error;
    };
    // The number is read past a leading blank and up to the first character that is not a digit,
    // so " 12x" gives 12. An error text may lack its closing tag, but a missing <tarnel> makes the
    // reply incorrect. The case with a zero byte passes its length of 26 explicitly, since the
    // string would otherwise end at that byte; the revision behind it must not be found.
    const Case cases[] = {
        {"<tarnel><xref><revision>5</revision></xref></tarnel>", ReplyKind::kRevision, 5, ""},
        {"<tarnel><xref><revision> 12x</revision>", ReplyKind::kRevision, 12, ""},
        {"<tarnel><xref><error>bad key</error></xref>", ReplyKind::kRejected, 0, "bad key"},
        {"<tarnel><xref><error>cut", ReplyKind::kRejected, 0, "cut"},
        {"<tarnel><xref>nothing", ReplyKind::kIncorrect, 0, ""},
        {"<xref><revision>5</revision>", ReplyKind::kIncorrect, 0, ""},
        {std::string("<tarnel>\0<xref><revision>5", 26), ReplyKind::kIncorrect, 0, ""},
        {"<html>404</html>", ReplyKind::kIncorrect, 0, ""},
    };
    for (const Case &c : cases) {
        fetchet::UpdateReply reply = fetchet::parse_update_reply(c.reply);
        EXPECT_EQ(reply.kind, c.kind) << c.reply;
        EXPECT_EQ(reply.revision, c.revision) << c.reply;
        EXPECT_EQ(reply.error, c.error) << c.reply;
    }
}

TEST(UpdateCheck, Index) {
    const std::string index = "%comment\n%revision=4\n%revision=9\n"
                              ":base:x:y:10:more\n"
                              ":fonts:x:y:3\r\n"
                              ":short:x:y\n"
                              "plain line\n"
                              ":extra:x:y:8\n";
    // The first revision line counts, so 4 wins over 9. In the next check a plain line comes
    // before the revision line and ends the search, which gives 0.
    EXPECT_EQ(fetchet::index_revision(index), 4);
    EXPECT_EQ(fetchet::index_revision("%a\nplain\n%revision=4\n"), 0);
    EXPECT_EQ(fetchet::index_revision(""), 0);
    std::vector<fetchet::IndexPackage> packages = fetchet::index_packages(index);
    // The three are base, fonts and extra. The entry "short" has too few fields and is left out,
    // while further fields after the revision, as in base, do no harm.
    ASSERT_EQ(packages.size(), 3u);
    EXPECT_EQ(packages[1].name, "fonts");
    EXPECT_EQ(packages[1].revision, 3);
    // The number after the comma is the installed revision. For base the index has 10 against 9,
    // so it needs an update; fonts has 3 on both sides; the record of extra has no comma and is
    // not counted. That makes 1.
    std::map<std::string, std::string> installed = {
        {"base", "1.5,9"}, {"fonts", "2,3"}, {"extra", "broken"}};
    auto record = [&](const std::string &name) {
        auto found = installed.find(name);
        return found == installed.end() ? std::string() : found->second;
    };
    EXPECT_EQ(fetchet::packages_needing_update(index, record), 1);

    EXPECT_EQ(fetchet::expand_index_path("%s\\Update\\ls-R.net", "/opt/tarnel"),
              "/opt/tarnel/Update/ls-R.net");
    // Three places are filled at most. The fourth %s and the %d stay as plain text, so a path from
    // outside is not used as a format with missing arguments.
    EXPECT_EQ(fetchet::expand_index_path("%s/%s/%s/%s/%d", "a"), "a/a/a/%s/%d");
}

} // namespace
