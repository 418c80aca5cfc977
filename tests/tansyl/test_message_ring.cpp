/*
 * Exercises the message ring in the shared block: TNSMessage stores a text with its kind,
 * TNSGetMessages hands back pointers to the texts, newest first, and counters run alongside. The
 * tests cover the limits of 1024 messages and 100 characters, the counting by kind, and what
 * happens when many processes write at once or one dies halfway through a change. A table of
 * 4-byte offsets leads to the slots, and the last two tests damage that table or its position
 * directly.
 */
#include "tansyl_fixture.h"

#include <set>

namespace {

class MessageRingTest : public TansylTest {
  protected:
    void SetUp() override {
        TansylTest::SetUp();
        ASSERT_TRUE(attach());
        counters_ = TNSMsgInfo();
        counters_->added = counters_->warnings = counters_->errors = 0;
    }
    // The pointer must come from TNSGetMessages, not from a copy made by messages(): the four
    // bytes before a text in its ring slot hold the kind, highest byte first. 0x336699FF reads
    // 0x33 at distance 4 and 0xFF at distance 1.
    static unsigned char byte_before(const char *text, int distance) {
        return static_cast<unsigned char>(text[-distance]);
    }
    TNSMessageCounters *counters_ = nullptr;
};

TEST_F(MessageRingTest, OldestMessageMakesRoom) {
    // One message more than the ring holds: "message 0" falls out, held stops at 1024 and added
    // goes on to 1025.
    for (int i = 0; i < 1025; ++i)
        TNSMessage("", ("message " + std::to_string(i)).c_str(), 1);
    std::vector<std::string> newest = messages(2000);
    ASSERT_EQ(newest.size(), 1024u);
    EXPECT_EQ(newest.front(), "message 1024");
    EXPECT_EQ(newest.back(), "message 1");
    EXPECT_EQ(counters_->held, 1024);
    EXPECT_EQ(counters_->added, 1025);
    EXPECT_EQ(messages(3),
              (std::vector<std::string>{"message 1024", "message 1023", "message 1022"}));
    const char *texts[1];
    EXPECT_EQ(TNSGetMessages(texts, 0), 0);
    EXPECT_EQ(TNSGetMessages(nullptr, 5), 0);
}

TEST_F(MessageRingTest, TextsAreCutAtOneHundredCharacters) {
    struct Case {
        std::string prefix, text, stored;
    } cases[] = {
        {"P: ", std::string(150, 't'), "P: " + std::string(97, 't')},
        {std::string(120, 'p'), "text", std::string(100, 'p')},
        {std::string(100, 'p'), "text", std::string(100, 'p')},
        {"", std::string(100, 't'), std::string(100, 't')},
    };
    // The limit applies to prefix and text together: "P: " takes 3 characters and leaves 97 for
    // the text, and a prefix of 100 or more leaves none.
    for (const Case &c : cases) {
        EXPECT_EQ(TNSMessage(c.prefix.c_str(), c.text.c_str(), kTNSKindError), 1);
        EXPECT_EQ(messages(1)[0], c.stored);
    }
    EXPECT_EQ(counters_->errors, 4);
}

TEST_F(MessageRingTest, NullPrefixIsTheProgramName) {
    TNSMessage(nullptr, ": started", kTNSKindRun);
    EXPECT_EQ(messages(1)[0], "test-host: started");
    // From here on the program goes by this name, which takes the place of the host name for null
    // prefixes.
    TNSReady("console");
    TNSMessage(nullptr, ": ready", kTNSKindPlain);
    EXPECT_EQ(messages(1)[0], "console: ready");
}

TEST_F(MessageRingTest, KindsAndColoursAndCounters) {
    struct Case {
        int kind;
        unsigned char stored;
        // Running totals after the case, not the change it makes, so the order of the cases
        // matters.
        int warnings, errors;
    } cases[] = {
        {kTNSKindFinished, 3, 0, 0},
        {kTNSKindWarning, 4, 1, 0},
        {kTNSKindError, 5, 1, 1},
        {static_cast<int>(0x336699FFu), 0xFF, 1, 1},
        {0x104, 4, 1, 1}, // only the low byte is the kind, and only kind 4 counts
    };
    int added = 0;
    for (const Case &c : cases) {
        TNSMessage("", "x", c.kind);
        added++;
        const char *text[1];
        ASSERT_EQ(TNSGetMessages(text, 1), 1);
        EXPECT_EQ(byte_before(text[0], 1), c.stored);
        EXPECT_EQ(counters_->warnings, c.warnings);
        EXPECT_EQ(counters_->errors, c.errors);
        EXPECT_EQ(counters_->added, added);
    }
    const char *text[1];
    TNSMessage("", "coloured", static_cast<int>(0x336699FFu));
    ASSERT_EQ(TNSGetMessages(text, 1), 1);
    EXPECT_EQ(byte_before(text[0], 4), 0x33);
    EXPECT_EQ(byte_before(text[0], 3), 0x66);
    EXPECT_EQ(byte_before(text[0], 2), 0x99);
}

TEST_F(MessageRingTest, LibraryLogCutsTextAndDetail) {
    // The library's own prefix takes 15 characters, so 85 of the text fit and the detail is lost
    // entirely.
    tns_log(std::string(300, 'a').c_str(), "detail");
    EXPECT_EQ(messages(1)[0], "TNS-test-host: " + std::string(85, 'a'));
    tns_log("text ", "detail");
    EXPECT_EQ(messages(1)[0], "TNS-test-host: text detail");
}

TEST_F(MessageRingTest, ManyProgramsAtOnceKeepExactCountsAndWholeTexts) {
    constexpr int kPrograms = 8, kMessages = 2000;
    // Each text names its program and number and is padded to a length that
    // follows from them, so a torn or mixed text shows.
    auto text_of = [](int program, int number) {
        // At most 9 characters of head ("P7 #1999 ") and 89 of padding make 98, so the cut at 100
        // does not touch these texts.
        std::string head = "P" + std::to_string(program) + " #" + std::to_string(number) + " ";
        return head +
               std::string(40 + (program * 7 + number) % 50, static_cast<char>('a' + program));
    };
    std::vector<pid_t> children;
    for (int program = 0; program < kPrograms; ++program) {
        pid_t pid = fork();
        if (pid == 0) {
            for (int number = 0; number < kMessages; ++number)
                TNSMessage("", text_of(program, number).c_str(),
                           number % 3 == 0   ? kTNSKindWarning
                           : number % 3 == 1 ? kTNSKindError
                                             : 1);
            // _exit keeps the child from going on with the parent's test and from running the exit
            // handlers it inherited.
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_EQ(status, 0);
    }
    EXPECT_EQ(counters_->added, kPrograms * kMessages);
    // Numbers 0 to 1999 hold 667 multiples of 3 and 667 that leave 1; the added 2 and 1 make the
    // integer divisions round to that.
    EXPECT_EQ(counters_->warnings, kPrograms * ((kMessages + 2) / 3));
    EXPECT_EQ(counters_->errors, kPrograms * ((kMessages + 1) / 3));
    EXPECT_EQ(counters_->held, 1024);
    std::vector<std::string> ring = messages();
    ASSERT_EQ(ring.size(), 1024u);
    std::vector<int> last(kPrograms, kMessages);
    std::set<std::string> seen;
    for (const std::string &text : ring) {
        int program = -1, number = -1;
        ASSERT_EQ(std::sscanf(text.c_str(), "P%d #%d ", &program, &number), 2) << text;
        ASSERT_TRUE(program >= 0 && program < kPrograms && number >= 0 && number < kMessages);
        EXPECT_EQ(text, text_of(program, number));
        // Newest first: each program's numbers fall.
        EXPECT_LT(number, last[program]);
        last[program] = number;
        EXPECT_TRUE(seen.insert(text).second);
    }
}

TEST_F(MessageRingTest, HolderThatDiesWhileShiftingIsRepaired) {
    for (int i = 0; i < 10; ++i)
        TNSMessage("", ("kept " + std::to_string(i)).c_str(), 1);
    int status = in_child([] {
        tns_lock();
        // Half a shift: the first entries are doubled.
        char *table = tns_data() + tns_header()->ring_table;
        // Entries 0 to 4 are copied to 1 to 5: entry 0 then stands twice, and the offset that was
        // in entry 5 is lost. The kill comes with the lock held, so the next caller meets a dead
        // owner and a broken table together.
        std::memmove(table + 4, table, 4 * 5);
        raise(SIGKILL);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(TNSMessage("", "after", 1), 1);
    std::vector<std::string> ring = messages();
    ASSERT_GE(ring.size(), 3u);
    EXPECT_EQ(ring[0], "after");
    EXPECT_NE(ring[1].find("WARNING: Shared block repaired after a program died holding its lock"),
              std::string::npos);
    // After the repair each entry must lead to a slot of its own; two entries with one offset
    // would show the same text twice and overwrite each other.
    std::set<const char *> slots;
    const int32_t table = tns_header()->ring_table;
    for (int i = 0; i < kTNSRingEntries; ++i)
        slots.insert(tns_data() + tns_get32(table + 4 * i));
    EXPECT_EQ(slots.size(), static_cast<size_t>(kTNSRingEntries));
    for (int i = 0; i < 1100; ++i)
        TNSMessage("", "fill", 1);
    EXPECT_EQ(messages().size(), 1024u);
}

TEST_F(MessageRingTest, RingIsNotThereBeforeItIsLaidOut) {
    // The offset doubles as the sign that the ring exists: with 0, or with one that does not fit
    // the block, TNSMessage drops the text and returns 0. Putting the saved offset back is enough
    // to make the ring usable again.
    int32_t table = tns_header()->ring_table;
    tns_header()->ring_table = 0;
    EXPECT_EQ(TNSMessage("", "dropped", 1), 0);
    EXPECT_TRUE(messages().empty());
    tns_header()->ring_table = 12345678;
    EXPECT_EQ(TNSMessage("", "outside", 1), 0);
    tns_header()->ring_table = table;
    EXPECT_EQ(TNSMessage("", "back", 1), 1);
}

} // namespace
