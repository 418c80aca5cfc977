// The shared block: its mutex and mapping, the first process's layout, the
// arena, the repair after a holder died, and the library's start and end.
#include "tansyl/tansyl_internal.h"

#include "platform/folders.h"
#include "platform/message_box.h"
#include "platform/process_info.h"
#include "platform/shared_memory.h"
#include "platform/text_format.h"

#include <strings.h>
#include <vector>

const char *const kTNSOutOfSharedMemory = "ERROR: too few shared memmory, extend it.";

constinit char *tns_block = nullptr;

namespace {

constexpr const char *kInitializationCaption = "Tarnel Tansyl Initialization Error";
constexpr const char *kVersionCaption = "Tarnel Tansyl Error";
constexpr const char *kLockCaption = "Tarnel Tansyl";
constexpr const char *kMutexError = "ERROR [%s] in creating of MUTEX Name=`%s'";
constexpr const char *kMemoryError = "ERROR [%s] in creating of Shared Memory Name=`%s', Size=%d";
constexpr const char *kMappingError =
    "ERROR [%s] in Mapping of Shared Memory Name=`%s', Size=%d/%d";
constexpr const char *kNoCommonFile = "Can't locate TEXMF.INI file.";
constexpr const char *kIncompatibleVersion = "There is already running incompatible version of TNS";
constexpr const char *kProblemPrefix = "There is problem: ";
constexpr const char *kRecoveredWarning =
    "WARNING: Shared block repaired after a program died holding its lock";
// The program whose searches never make files.
constexpr const char *kMorvane = "Morvane";

// The block's mutex and object, made on first use like tns_state().
platform::NamedMutex &tns_mutex() {
    static platform::NamedMutex mutex;
    return mutex;
}
platform::SharedObject &tns_object() {
    static platform::SharedObject object;
    return object;
}

struct Box {
    std::string text;
    const char *caption;
    platform::MessageIcon icon;
};

void show(const std::vector<Box> &boxes) {
    for (const Box &box : boxes)
        platform::message_box(box.text.c_str(), box.caption, box.icon);
}

// The host's file name without its folder and without everything from its first '.'.
void set_program_name(const char *host_path) {
    const char *name = std::strrchr(host_path, '/');
    name = name ? name + 1 : host_path;
    size_t length = std::strcspn(name, ".");
    if (length > kTNSProgramNameSize) length = kTNSProgramNameSize;
    std::memcpy(tns_state().program_name, name, length);
    tns_state().program_name[length] = 0;
    int make = strcasecmp(tns_state().program_name, kMorvane) == 0 ? 1 : 0;
    tns_state().auto_make[0] = tns_state().auto_make[1] = make;
    tns_state().auto_download[0] = 1;
    tns_state().auto_download[1] = 0;
    tns_state().wait_pass_msg = 0;
}

void copy_paths() {
    const TNSSharedHeader *header = tns_header();
    const char *common = tns_text(header->common_file);
    const char *user = tns_text(header->user_profile);
    tns_state().common_file = common ? common : "";
    tns_state().user_profile = user ? user : "";
}

// The first process lays the block out; the layout version is written last so
// that a block whose first process failed half-way is never taken as complete.
bool build_block(const char *host_path, std::vector<Box> &boxes) {
    TNSSharedHeader *header = tns_header();
    header->version = 0;
    header->user_profile = 0;
    header->reserved = -1;
    header->arena_top = 0;
    header->last_byte = kTNSLastByte;
    header->ring_table = 0;
    header->appdata = 0;
    tns_pool_clear();
    tns_arena_strdup("MEM");
    std::string problem, box_text;
    tns_locate_user_profile(problem, box_text);
    if (!box_text.empty())
        boxes.push_back(
            {box_text, kTNSCantCreateDirectoryCaption, platform::MessageIcon::kWarning});
    std::string common = tns_locate_common_file(host_path);
    if (common.empty()) {
        boxes.push_back({kNoCommonFile, kInitializationCaption, platform::MessageIcon::kError});
        return false;
    }
    header->common_file = tns_arena_strdup(common.c_str());
    if (header->common_file < 0 || !tns_ring_layout() || !tns_frames_layout() ||
        !tns_areas_layout())
        return false;
    if (!problem.empty()) tns_log(kProblemPrefix, problem.c_str());
    header->arena_mark = header->arena_top;
    header->trace = 0;
    copy_paths();
    tns_load_configuration();
    header->version = kTNSLayoutVersion;
    return true;
}

// What a holder that died may have left half-done: the ring's slot table, the
// pool bottom, the arena top and the chains of the configuration part.
void repair_block() {
    TNSSharedHeader *header = tns_header();
    tns_ring_repair();
    tns_pool_repair();
    bool top_sound =
        header->arena_top >= header->arena_mark && header->arena_top < header->pool_bottom;
    if (!top_sound || !tns_configuration_intact()) tns_load_configuration();
}

// The platform's own "ERROR: " messages (a foreign object, a stopped holder)
// are shown as they stand; other failures in the library's pattern.
template <typename... Args>
std::string failure_text(const std::string &error, const char *pattern, Args... args) {
    if (error.compare(0, 7, "ERROR: ") == 0) return error;
    return platform::format_text(pattern, error.c_str(), args...);
}

// After a lock timed out, the holder that kept it: while the same process still holds it,
// later locks fail at once instead of waiting for it again.
struct StuckHolder {
    bool stuck = false;
    pid_t pid = 0; // 0: unknown
};
StuckHolder &stuck_holder() {
    static StuckHolder holder;
    return holder;
}

// A lock that timed out is reported once for its holder, on standard error (the ring
// needs the lock) or in a box.
void report_lock_timeout() {
    std::string text = tns_mutex().timeout_message(kTNSCacheMutexName);
    platform::message_box(text.c_str(), kLockCaption, platform::MessageIcon::kError);
}

void close_block() {
    tns_block = nullptr;
    tns_object().close();
    tns_mutex().close();
}

} // namespace

bool tns_lock() {
    StuckHolder &stuck = stuck_holder();
    bool same = stuck.stuck && tns_mutex().holder() == stuck.pid;
    platform::LockResult result = tns_mutex().lock(same ? 0 : platform::kLockTimeoutMs);
    if (result == platform::LockResult::kTimedOut) {
        if (!same) report_lock_timeout();
        stuck = {true, tns_mutex().holder()};
        return false;
    }
    stuck.stuck = false;
    if (result == platform::LockResult::kFailed) return false;
    if (result == platform::LockResult::kRecovered && tns_block &&
        tns_header()->version == kTNSLayoutVersion) {
        repair_block();
        tns_log(kRecoveredWarning, nullptr);
    }
    return true;
}

void tns_unlock() {
    tns_mutex().unlock();
}

int32_t tns_arena_alloc(int32_t size) {
    TNSSharedHeader *header = tns_header();
    if (!header || size < 0) return -1;
    int64_t top = header->arena_top;
    if (top < 0 || top + size >= header->pool_bottom || top + size > kTNSDataSize) {
        tns_log(kTNSOutOfSharedMemory, nullptr);
        return -1;
    }
    header->arena_top = static_cast<int32_t>(top + size);
    return static_cast<int32_t>(top);
}

int32_t tns_arena_strdup(const char *text) {
    size_t length = std::strlen(text);
    if (length >= static_cast<size_t>(kTNSDataSize)) return -1;
    int32_t offset = tns_arena_alloc(static_cast<int32_t>(length + 1));
    if (offset >= 0) std::memcpy(tns_data() + offset, text, length + 1);
    return offset;
}

int tns_process_attach(const char *host_path) {
    if (tns_state().loaded) return 1;
    tns_state() = TNSProcessState();
    tns_state().standard_error = platform::standard_error_usable();
    std::string error;
    if (!tns_mutex().open(kTNSCacheMutexName, error)) {
        show({{failure_text(error, kMutexError, kTNSCacheMutexName), kInitializationCaption,
               platform::MessageIcon::kWarning}});
        return 0;
    }
    platform::LockResult locked = tns_mutex().lock();
    if (locked == platform::LockResult::kFailed || locked == platform::LockResult::kTimedOut) {
        std::string text =
            locked == platform::LockResult::kTimedOut
                ? tns_mutex().timeout_message(kTNSCacheMutexName)
                : platform::format_text(kMutexError, "lock failed", kTNSCacheMutexName);
        tns_mutex().close();
        show({{text, kInitializationCaption, platform::MessageIcon::kWarning}});
        return 0;
    }
    std::vector<Box> boxes;
    if (!tns_object().open(kTNSCacheMemoryName, kTNSBlockSize, error)) {
        boxes.push_back({failure_text(error, kMemoryError, kTNSCacheMemoryName, kTNSBlockSize),
                         kInitializationCaption, platform::MessageIcon::kWarning});
    } else if (!tns_object().map(error)) {
        boxes.push_back({platform::format_text(kMappingError, error.c_str(), kTNSCacheMemoryName,
                                               kTNSBlockSize, 0),
                         kInitializationCaption, platform::MessageIcon::kWarning});
    }
    if (!boxes.empty()) {
        tns_mutex().unlock();
        close_block();
        show(boxes);
        return 0;
    }
    tns_block = static_cast<char *>(tns_object().address());
    set_program_name(host_path ? host_path : "");
    tns_state().host_path = host_path ? host_path : "";
    bool recovered = locked == platform::LockResult::kRecovered;
    bool build = tns_object().first() || (tns_header()->version == 0 && tns_object().take_over());
    bool built = true;
    if (build) {
        tns_object().clear();
        built = build_block(host_path ? host_path : "", boxes);
    } else if (recovered && tns_header()->version == kTNSLayoutVersion) {
        repair_block();
    }
    if (built && recovered && tns_header()->version == kTNSLayoutVersion)
        tns_log(kRecoveredWarning, nullptr);
    tns_object().ready();
    tns_mutex().unlock();
    if (built && tns_header()->version != kTNSLayoutVersion)
        boxes.push_back({kIncompatibleVersion, kVersionCaption, platform::MessageIcon::kError});
    if (!built || tns_header()->version != kTNSLayoutVersion) {
        close_block();
        show(boxes);
        return 0;
    }
    show(boxes);
    copy_paths();
    tns_state().trace = tns_header()->trace != 0;
    tns_state().loaded = true;
    return 1;
}

void tns_process_detach() {
    if (!tns_state().loaded) return;
    if (TNSLock lock{}) tns_frames_forget_process();
    close_block();
    tns_state().loaded = false;
}

int DllEntryPoint(void *, uint32_t reason, void *) {
    if (reason == kTNSProcessAttach) return tns_process_attach(platform::executable_path().c_str());
    if (reason == kTNSProcessDetach) tns_process_detach();
    return 1;
}

int tansyl::start_for_host(const char *host_path) {
    return tns_process_attach(host_path);
}

int TNSReady(const char *program_name) {
    if (!program_name) return 1;
    size_t length = std::strlen(program_name);
    if (length > kTNSProgramNameSize) length = kTNSProgramNameSize;
    std::memcpy(tns_state().program_name, program_name, length);
    tns_state().program_name[length] = 0;
    return 1;
}
