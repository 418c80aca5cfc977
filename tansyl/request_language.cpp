// TNSFind: the request language of the library. Management commands, variable
// expansions and searches in the name of a program, the recycling of cached
// results, and the "!Usage" report.
#include "platform/text_format.h"
#include "tansyl/tansyl_internal.h"

#include <cstdlib>
#include <strings.h>

namespace {

// A request holds at most this many characters.
constexpr size_t kRequestSize = 255;
// The length of kWaitPrefix without its terminator; the two must change together.
constexpr size_t kWaitPrefixSize = 13;
constexpr int kWaitAll = 255;

constexpr const char *kInvalidRequest = "[Invalid request format]";
constexpr const char *kInvalidCommand = "[invalid TNS management command]";
constexpr const char *kRecycled = "[TNS Cache has been recycled]";
constexpr const char *kFileNotFound = "[file not found]";
constexpr const char *kWaitPrefix = "!WaitPassMSG=";
constexpr const char *kTruncated = "Truncated expansion of: ";

enum class Action { kFinish, kTrace, kUsage, kAutoMake, kAutoDownload };

// One fixed command: its whole word, compared without regard to case, what it does and what it
// answers.
struct ManagementCommand {
    const char *word;
    Action action;
    // Both mode indices, or only the internal one.
    bool both;
    // The mode that kAutoMake and kAutoDownload store; the other actions don't read it.
    int value;
    const char *reply;
};

// Words are compared whole, so "!Make" doesn't catch "!MakeAlways" and the order of the rows
// doesn't matter.
constexpr ManagementCommand kCommands[] = {
    {"!Finish", Action::kFinish, true, 0, "[TNS is Finished NOW]"},
    {"!Trace", Action::kTrace, true, 0, "[TNS trace mode switched ON]"},
    {"!Usage", Action::kUsage, true, 0, "[Usage is printed]"},
    {"!Make", Action::kAutoMake, true, 0, "[AutoMake is enabled]"},
    {"!NoMake", Action::kAutoMake, true, 1, "[AutoMake is disabled]"},
    {"!MakeAlways", Action::kAutoMake, true, -1, "[AutoMake is always enabled]"},
    {"!MakeAlways+", Action::kAutoMake, true, -2, "[AutoMake is always enabled with output to MW]"},
    {"!*Make", Action::kAutoMake, false, 0, "[AutoMake for internal search is enabled]"},
    {"!*MakeAlways", Action::kAutoMake, false, -1,
     "[AutoMake for internal search is always enabled]"},
    {"!*MakeAlways+", Action::kAutoMake, false, -2,
     "[AutoMake for internal search is always enabled with output via MW]"},
    {"!AutoDownload=ON", Action::kAutoDownload, true, 1, "[AutoDownload is enabled]"},
    {"!AutoDownload=INFO", Action::kAutoDownload, true, 0, "[AutoDownload is in INFO mode.]"},
    {"!AutoDownload=OFF", Action::kAutoDownload, true, -1, "[AutoDownload is disabled]"},
    {"!*AutoDownload=ON", Action::kAutoDownload, false, 1,
     "[AutoDownload for internal search is enabled]"},
    {"!*AutoDownload=INFO", Action::kAutoDownload, false, 0,
     "[AutoDownload for internal search is in INFO mode.]"},
    {"!*AutoDownload=OFF", Action::kAutoDownload, false, -1,
     "[AutoDownload for internal search is disabled]"},
};

struct WaitMode {
    const char *word;
    int value;
    const char *reply;
};

// The words accepted after "!WaitPassMSG="; a positive number is taken as a mask instead. "255"
// stores the same value as ON but answers kWaitSelected.
constexpr WaitMode kWaitModes[] = {
    {"OFF", -1, "[Wait will not pass GUI messages]"},
    {"AUTO", 0, "[Wait will automatically determine when pass GUI messages]"},
    {"ON", kWaitAll, "[Wait will pass all GUI messages]"},
};
constexpr const char *kWaitSelected = "[Wait will pass selected set of GUI messages]";

// The program name of a request, for the request's duration.
class ProgramSwitch {
  public:
    // The current name is copied before TNSReady() can change it. An empty program, as in
    // "<type>name", leaves the current one in place.
    explicit ProgramSwitch(const std::string &program) : saved_(tns_state().program_name) {
        if (!program.empty()) TNSReady(program.c_str());
    }
    // Runs even if no switch was made; it then sets the name that was current at the start.
    ~ProgramSwitch() { TNSReady(saved_.c_str()); }
    // A copy would restore the name a second time, when another program may be current.
    ProgramSwitch(const ProgramSwitch &) = delete;
    ProgramSwitch &operator=(const ProgramSwitch &) = delete;

  private:
    std::string saved_;
};

// Making and downloading off for the duration of a restricted request.
class SearchOnly {
  public:
    SearchOnly() {
        // The sizes are those of the local arrays, so the state's arrays must have the same two
        // ints, indexed by the search modes.
        std::memcpy(make_, tns_state().auto_make, sizeof make_);
        std::memcpy(download_, tns_state().auto_download, sizeof download_);
        for (int mode : {kTNSInternalSearch, kTNSExternalSearch}) {
            tns_state().auto_make[mode] = kNeverMake;
            tns_state().auto_download[mode] = kNeverDownload;
        }
        tns_state().search_only = true;
    }
    ~SearchOnly() {
        std::memcpy(tns_state().auto_make, make_, sizeof make_);
        std::memcpy(tns_state().auto_download, download_, sizeof download_);
        // Clears the flag and doesn't restore an earlier value, so these objects are not meant to
        // be nested.
        tns_state().search_only = false;
    }
    SearchOnly(const SearchOnly &) = delete;
    SearchOnly &operator=(const SearchOnly &) = delete;

  private:
    // The values that "!NoMake" and "!AutoDownload=OFF" store; keep them in step with kCommands.
    static constexpr int kNeverMake = 1, kNeverDownload = -1;
    int make_[2];
    int download_[2];
};

// For text that may be absent: an offset of 0, a negative one or one that tns_text() rejects gives
// otherwise.
const char *text_or(int32_t offset, const char *otherwise) {
    const char *text = offset > 0 ? tns_text(offset) : nullptr;
    return text ? text : otherwise;
}

// Walks four levels: programs, their types, and for each type its search path and its cached
// files. A callback returns true to go on, so an entry with a bad offset is passed over and the
// walk continues. In "2.1.3" the numbers are program, type and file.
void report_formats(std::string &out) {
    int32_t root = tns_header()->format_root;
    int cached = 0, program_number = 0;
    if (root > 0 && tns_list_name(root)) {
        tns_chain_each(tns_list_first(root), [&](int32_t program) {
            const char *name = tns_node_text(program);
            bool section = name[0] == '[';
            out += platform::format_text("%d\t%s (%s)\n", ++program_number, name,
                                         section ? "section" : "program");
            int32_t list = tns_node_value(program);
            if (list <= 0 || !tns_list_name(list)) return true;
            int type_number = 0;
            tns_chain_each(tns_list_first(list), [&](int32_t type) {
                out +=
                    platform::format_text("%d.%d\t   %s (%s)\n", program_number, ++type_number,
                                          tns_node_text(type), section ? "file list" : "file type");
                // The whole format record is checked once here, which covers the reads of its path
                // and cache fields below.
                int32_t format = tns_node_value(type);
                if (format <= 0 || !tns_at(format, kTNSFormatSize)) return true;
                out += "\t   Search Path:\n";
                tns_chain_each(tns_get32(format + kTNSFormatPaths), [&](int32_t element) {
                    out += platform::format_text("\t      %s\n", tns_node_text(element));
                    return true;
                });
                out += "\t   File Cache:\n";
                int32_t cache = tns_get32(format + kTNSFormatCache);
                if (cache <= 0 || !tns_list_name(cache)) return true;
                int file_number = 0;
                tns_chain_each(tns_list_first(cache), [&](int32_t file) {
                    int32_t value = tns_node_value(file);
                    // The value is either one of two marks or the offset of a path, so the marks
                    // are tested before it is used as an offset.
                    const char *path = value == kTNSForgotten     ? "UNKNOWN"
                                       : value == kTNSKnownAbsent ? "NONE"
                                                                  : text_or(value, "UNKNOWN");
                    out += platform::format_text("%d.%d.%d\t      %s -> %s\n", program_number,
                                                 type_number, ++file_number, tns_node_text(file),
                                                 path);
                    // Counts each cache entry printed, including those shown as UNKNOWN or NONE.
                    cached++;
                    return true;
                });
                return true;
            });
            return true;
        });
    }
    out += platform::format_text("Totally, %d cached files.\n", cached);
}

void report_pool(std::string &out) {
    out += "\nList of Installed TrueType Fonts:\n";
    int fonts = 0;
    int32_t at = tns_header()->pool_bottom;
    // A pool that starts below the arena's top would overlap it, so at is moved to the end and no
    // font is listed.
    if (at < tns_header()->arena_top) at = kTNSLastByte - 1;
    while (at < kTNSLastByte - 1) {
        const char *text = tns_text(at);
        // An empty or unreadable string ends the list; without this stop, damaged data would be
        // printed as names.
        if (!text || !*text) break;
        out += platform::format_text("\t%s\n", text);
        fonts++;
        // The names lie end to end, each with its terminator: after 5 characters at 100 the next
        // one starts at 106.
        at += static_cast<int32_t>(std::strlen(text)) + 1;
    }
    out += platform::format_text("Totally, %d fonts.\n", fonts);
}

// The area is an array of 32-bit words: four header words, then 32 and 64 records of seven words.
// The second table starts at word 4 + 32 * 7 = 228, and the last record ends at word 676, or byte
// 2704, which the checked size has to cover.
void report_console_tracking(std::string &out) {
    constexpr int kFirstTable = 32, kSecondTable = 64, kRecordWords = 7, kHeaderWords = 4;
    const char *area = tns_at(tns_header()->console_tracking, kTNSConsoleTrackingSize);
    if (!area || tns_header()->console_tracking <= 0) return;
    auto word = [area](int index) {
        int32_t value;
        // Copied byte by byte, so the area needs no particular alignment.
        std::memcpy(&value, area + 4 * index, 4);
        return value;
    };
    if (word(1) == 0) return;
    out += "\nConsole Tracking:\n";
    out += platform::format_text("State = %d, Step = %d, Deep = %d\n", word(0), word(1), word(2));
    auto table = [&](int first, int count) {
        for (int i = 0; i < count; ++i) {
            int record = first + i * kRecordWords;
            // A record whose first word is 0 ends its table; numbering restarts at 0 in the second
            // one.
            if (word(record) == 0) break;
            out += platform::format_text("%d: %x -> %x %x %x, time=%d, pt=%d,%d\n", i, word(record),
                                         word(record + 1), word(record + 2), word(record + 3),
                                         word(record + 4), word(record + 5), word(record + 6));
        }
    };
    table(kHeaderWords, kFirstTable);
    out += platform::format_text("Index = %d\n", word(3));
    table(kHeaderWords + kFirstTable * kRecordWords, kSecondTable);
}

// tns_report: built under the lock into local memory from checked offsets,
// printed after the lock is released.
void tns_report() {
    std::string out;
    {
        TNSLock lock;
        if (!lock) return;
        tns_read_pending_databases();
        const TNSSharedHeader *header = tns_header();
        out += platform::format_text("\t\tThis Report is generated by Tarnel TNS %d\n",
                                     header->version);
        out += "\n\t\tThere is memory usage of TNS cache\n\n";
        out += platform::format_text(
            "\tThis version of TNS is configured to maximum virtual memory %d\n",
            header->last_byte);
        out += platform::format_text("\tCurrently, it uses only %d bytes of memory.\n",
                                     header->arena_top);
        out += platform::format_text(
            "\tConfiguration files:\n\t\tCommon=`%s',\n\t\tLocal=`%s'.\n\n",
            text_or(header->common_file, ""), text_or(header->user_profile, ""));
        out += "\tDirectories with DB (ls-R) files:\n";
        tns_chain_each(header->database_folders, [&](int32_t node) {
            out += platform::format_text("\t\t%s\n", tns_node_text(node));
            return true;
        });
        out += "\n";
        report_formats(out);
        report_pool(out);
        report_console_tracking(out);
    }
    // Written by length and in one call, after the block above has given the lock back, so slow
    // output doesn't hold up other processes.
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

// Tries the fixed commands first, then the "!WaitPassMSG=" form. The answers are string literals,
// so the caller may keep the pointer.
const char *management(const char *request) {
    for (const ManagementCommand &command : kCommands) {
        if (strcasecmp(request, command.word) != 0) continue;
        switch (command.action) {
        case Action::kFinish: {
            TNSLock lock;
            // Finishing ends nothing: the configuration is loaded again, and the library goes on
            // with it.
            if (lock) tns_load_configuration();
            break;
        }
        case Action::kTrace: {
            // The flag of this process is set even if the lock can't be had; the one in the header
            // is shared and needs it.
            tns_state().trace = true;
            TNSLock lock;
            if (lock) tns_header()->trace = 1;
            break;
        }
        case Action::kUsage:
            tns_report();
            break;
        case Action::kAutoMake:
            // The internal mode is set in any case, the external one only by commands without '*'.
            tns_state().auto_make[kTNSInternalSearch] = command.value;
            if (command.both) tns_state().auto_make[kTNSExternalSearch] = command.value;
            break;
        case Action::kAutoDownload:
            tns_state().auto_download[kTNSInternalSearch] = command.value;
            if (command.both) tns_state().auto_download[kTNSExternalSearch] = command.value;
            break;
        }
        return command.reply;
    }
    if (strncasecmp(request, kWaitPrefix, kWaitPrefixSize) != 0) return kInvalidCommand;
    const char *word = request + kWaitPrefixSize;
    for (const WaitMode &mode : kWaitModes) {
        if (strcasecmp(word, mode.word) != 0) continue;
        tns_state().wait_pass_msg = mode.value;
        return mode.reply;
    }
    char *end = nullptr;
    long mask = std::strtol(word, &end, 10);
    // The digit test refuses an empty word and the blanks and signs that strtol would accept; *end
    // refuses "12x". Zero is refused too, and the upper limit keeps the cast to int exact.
    if (*word < '0' || *word > '9' || *end != 0 || mask <= 0 || mask > INT32_MAX)
        return kInvalidCommand;
    tns_state().wait_pass_msg = static_cast<int>(mask);
    return kWaitSelected;
}

// Joins the accepted elements with ';' as far as whole elements fit into room.
std::string join_elements(const std::vector<std::string> &elements, const std::string &expanded) {
    std::string joined;
    for (const std::string &element : elements) {
        // The extra 1 is the ';' ahead of each element but the first.
        size_t length = joined.size() + (joined.empty() ? 0 : 1) + element.size();
        if (length >= kTNSExpansionRoom) {
            tns_log(kTruncated, expanded.c_str());
            // Stops at the first element that doesn't fit, even if a later one would, so the
            // result is an unbroken beginning of the search path.
            break;
        }
        if (!joined.empty()) joined += ';';
        joined += element;
    }
    return joined;
}

const char *expansion(const std::string &request) {
    // Outlives the call because the caller gets a pointer into it; the next expansion overwrites
    // the text.
    static std::string buffer;
    size_t start = request.compare(0, 2, "??") == 0 ? 2 : 1;
    size_t open = request.find('<');
    size_t close = open == std::string::npos ? open : request.find('>', open + 1);
    if (close == std::string::npos || open < start) return kInvalidRequest;
    // Declared ahead of the lock: locals are destroyed in reverse order, so the lock is released
    // before the old program name is set again.
    ProgramSwitch program(request.substr(start, open - start));
    std::string expression = request.substr(open + 1, close - open - 1);
    TNSLock lock;
    // Without the lock the answer is an empty string, not an error text.
    buffer = lock ? tns_expand_variables(expression, kTNSExpansionRoom) : "";
    if (lock && start == 2) buffer = join_elements(tns_split_path(buffer), buffer);
    return buffer.c_str();
}

bool recycling(const std::string &request) {
    return request.compare(0, 2, "*<") == 0;
}

// Splits "program<type>name" at the first '<' and the first '>' after it; the name may contain
// further brackets.
const char *search(const std::string &request) {
    size_t open = request.find('<');
    size_t close = open == std::string::npos ? open : request.find('>', open + 1);
    if (close == std::string::npos) return kInvalidRequest;
    std::string program = request.substr(0, open);
    std::string type = request.substr(open + 1, close - open - 1);
    std::string name = request.substr(close + 1);
    // Tested before the program switch, because the '*' here marks the request and is not a
    // program name.
    if (recycling(request)) {
        // A '*' ahead of the type is dropped, so "*<*type>name" and "*<type>name" recycle the same
        // entry.
        tns_recycle(type.c_str() + (type[0] == '*' ? 1 : 0), name.c_str());
        return kRecycled;
    }
    ProgramSwitch program_switch(program);
    const char *result = tns_search(type.c_str(), name.c_str(), kTNSExternalSearch);
    return result ? result : kFileNotFound;
}

} // namespace

// The first character picks the handler. The answer is never null: failures come back as bracketed
// texts, which callers have to tell from paths.
const char *TNSFind(const char *request) {
    // strnlen looks at no more than 256 characters, so an overlong request is refused without
    // being read to its end.
    if (!request || strnlen(request, kRequestSize + 1) > kRequestSize) return kInvalidRequest;
    if (request[0] == '!') return management(request);
    if (request[0] == '?') return expansion(request);
    return search(request);
}

// Refuses commands and recycling with null, before any mode is touched; expansions and searches
// run with making and downloading off. A null request goes through and gets the invalid-request
// text from TNSFind().
const char *TNSFindRestricted(const char *request) {
    if (request && (request[0] == '!' || recycling(request))) return nullptr;
    SearchOnly only;
    return TNSFind(request);
}
