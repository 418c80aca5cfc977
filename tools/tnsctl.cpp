// tnsctl: the exports of Tansyl from the command line, for tests and for
// anyone checking the library. Options run in the order given.
#include "platform/profile.h"
#include "platform/shared_memory.h"
#include "tansyl/tansyl.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// FrameList gets room for every registered name.
constexpr int kFrameListSize = 128 * 257;
constexpr int kMaxMessages = 1024;

constexpr const char *kUsage =
    "usage: tnsctl OPTION... | REQUEST\n"
    "  --value SECTION KEY        print a setting\n"
    "  --set SECTION KEY VALUE    set a setting in every program and the user profile\n"
    "  --unset SECTION KEY        remove a setting from the user profile\n"
    "  --var NAME                 print a variable\n"
    "  --log PREFIX TEXT KIND     add a message (an empty PREFIX stands for the program name)\n"
    "  --messages N               print the N newest messages: kind, then text\n"
    "  --counters                 print the message counters\n"
    "  --register NAME [WINDOW]   register a frame (the window defaults to the process id)\n"
    "  --find-frame NAME          print the window of a frame\n"
    "  --frames                   print the live frames\n"
    "  --hold SECONDS             keep the library loaded (until SIGTERM or SIGINT)\n"
    "  --hold-lock SECONDS        take the shared block's lock and keep it (until SIGTERM or "
    "SIGINT)\n"
    "  --crash-holding-lock       take the shared block's lock and die with SIGKILL\n"
    "  --newfile PATH             enter a new file into its ls-R, print the entries forgotten\n"
    "  REQUEST                    print the reply of TNSFind\n";

int usage() {
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

bool parse_number(const char *text, long &value) {
    char *end = nullptr;
    long parsed = std::strtol(text, &end, 0);
    if (!*text || *end != 0) return false;
    value = parsed;
    return true;
}

bool print_text(const char *text) {
    if (!text) return false;
    std::printf("%s\n", text);
    return true;
}

bool print_messages(long count) {
    if (count < 0) return false;
    std::vector<const char *> texts(count < kMaxMessages ? count : kMaxMessages);
    int got = TNSGetMessages(texts.data(), static_cast<int>(texts.size()));
    // The slots may be reused by other programs at any time: copy at once.
    for (int i = 0; i < got; ++i) {
        int kind = static_cast<unsigned char>(texts[i][-1]);
        std::string text(texts[i], strnlen(texts[i], 100));
        std::printf("%d %s\n", kind, text.c_str());
    }
    return true;
}

// Tansyl reports a setting it could not save in its message ring only: its errors since the
// ring had added that many messages go to the standard error stream too.
bool report_errors_since(int added) {
    std::vector<const char *> texts(kMaxMessages);
    int got = TNSGetMessages(texts.data(), std::min(TNSMsgInfo()->added - added, kMaxMessages));
    bool reported = false;
    for (int i = got - 1; i >= 0; --i) {
        std::string text(texts[i], strnlen(texts[i], 256));
        size_t error = text.find(": ERROR: ");
        if (text.compare(0, 4, "TNS-") != 0 || error == std::string::npos) continue;
        std::fprintf(stderr, "%s\n", text.c_str() + error + 2);
        reported = true;
    }
    return reported;
}

bool print_frames() {
    std::vector<char> buffer(kFrameListSize);
    int used = FrameList(buffer.data(), static_cast<int>(buffer.size()));
    for (int at = 0; at < used; at += static_cast<int>(std::strlen(buffer.data() + at)) + 1)
        std::printf("%s\n", buffer.data() + at);
    return true;
}

// Keeps the library loaded for seconds, or until SIGTERM or SIGINT ends the
// wait early (the library then ends as usual); false when a signal ended it.
bool wait_seconds(long seconds) {
    std::fflush(stdout);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    timespec timeout = {static_cast<time_t>(seconds), 0};
    return sigtimedwait(&stop, nullptr, &timeout) <= 0;
}

bool take_lock(platform::NamedMutex &mutex) {
    std::string error;
    if (!mutex.open(kTNSCacheMutexName, error)) {
        std::fprintf(stderr, "tnsctl: can't open the lock: %s\n", error.c_str());
        return false;
    }
    platform::LockResult result = mutex.lock();
    if (result == platform::LockResult::kTimedOut)
        std::fprintf(stderr, "%s\n", mutex.timeout_message(kTNSCacheMutexName).c_str());
    if (result == platform::LockResult::kFailed)
        std::fprintf(stderr, "tnsctl: can't take the lock\n");
    return result == platform::LockResult::kLocked || result == platform::LockResult::kRecovered;
}

[[noreturn]] void crash_holding_lock() {
    platform::NamedMutex mutex;
    if (!take_lock(mutex)) std::exit(kExitFailed);
    std::fflush(stdout);
    std::raise(SIGKILL);
    std::abort();
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) return usage();
    bool failed = false;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        int left = argc - i - 1;
        auto need = [&](int count) { return left >= count; };
        long number = 0;
        if (option == "--value" && need(2)) {
            failed |= !print_text(TNSValue(argv[i + 1], argv[i + 2]));
            i += 2;
        } else if (option == "--set" && need(3)) {
            int added = TNSMsgInfo()->added;
            TNSetValue(argv[i + 1], argv[i + 2], argv[i + 3]);
            failed |= report_errors_since(added);
            i += 3;
        } else if (option == "--unset" && need(2)) {
            // The user's setting goes; every program reads the key from the files again.
            const char *profile = TNSINIFile(1);
            failed |= !profile ||
                      !platform::profile_write_string(profile, argv[i + 1], argv[i + 2], nullptr);
            TNSetValue(argv[i + 1], argv[i + 2], nullptr);
            i += 2;
        } else if (option == "--var" && need(1)) {
            failed |= !print_text(TNSVar(argv[++i]));
        } else if (option == "--log" && need(3)) {
            if (!parse_number(argv[i + 3], number)) return usage();
            const char *prefix = *argv[i + 1] ? argv[i + 1] : nullptr;
            failed |= !TNSMessage(prefix, argv[i + 2], static_cast<int>(number));
            i += 3;
        } else if (option == "--messages" && need(1)) {
            if (!parse_number(argv[++i], number)) return usage();
            failed |= !print_messages(number);
        } else if (option == "--counters") {
            const TNSMessageCounters *counters = TNSMsgInfo();
            std::printf("held=%d added=%d warnings=%d errors=%d\n", counters->held, counters->added,
                        counters->warnings, counters->errors);
        } else if (option == "--register" && need(1)) {
            const char *name = argv[++i];
            long window = static_cast<long>(getpid());
            if (left >= 2 && parse_number(argv[i + 1], window)) i++;
            failed |= !RegisterFrame(name, static_cast<TNSWindow>(window));
        } else if (option == "--find-frame" && need(1)) {
            TNSWindow window = FindFrame(argv[++i]);
            if (window) std::printf("%u\n", window);
            failed |= window == 0;
        } else if (option == "--frames") {
            print_frames();
        } else if (option == "--hold" && need(1)) {
            if (!parse_number(argv[++i], number) || number < 0) return usage();
            if (!wait_seconds(number)) break;
        } else if (option == "--hold-lock" && need(1)) {
            if (!parse_number(argv[++i], number) || number < 0) return usage();
            platform::NamedMutex mutex;
            if (!take_lock(mutex)) return kExitFailed;
            std::printf("locked\n");
            bool waited = wait_seconds(number);
            mutex.unlock();
            if (!waited) break;
        } else if (option == "--crash-holding-lock") {
            crash_holding_lock();
        } else if (option == "--newfile" && need(1)) {
            std::printf("%d\n", TNSNewFile(argv[++i]));
        } else if (option.compare(0, 2, "--") == 0) {
            return usage();
        } else {
            print_text(TNSFind(argv[i]));
        }
        std::fflush(stdout);
    }
    return failed ? kExitFailed : 0;
}
