// The setup request channel: a small named block that a requester fills with a
// package name for the running setup program, two semaphores that hand the
// block over, and the completion event that the setup program sets. Also the
// waits that dispatch a windowed program's messages meanwhile.
#include "tansyl/setup_channel.h"

#include "platform/environment.h"
#include "platform/message_box.h"
#include "platform/process_info.h"
#include "platform/shared_memory.h"
#include "tansyl/tansyl_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr const char *kCompletionEvent = "Tarnel TeX Setup Command Completion Event";
constexpr const char *kRequestMemory = "Tarnel TeX Setup Request Command Memory";
constexpr const char *kStartSemaphore = "Tarnel TeX Setup Request Start Semaphore";
constexpr const char *kReadySemaphore = "Tarnel TeX Setup Request Ready Semaphore";
constexpr const char *kMasterWindowVariable = "TARNELMASTERWINDOW";
constexpr const char *kCreateMemoryError =
    "ERROR [%s] in creating of Shared Memory Name=`%s', Size=%d\n";
constexpr const char *kMapMemoryError =
    "ERROR [%s] in Mapping of Shared Memory Name=`%s', Size=%d\n";
constexpr const char *kMismatchedSize = "ERROR mismatched of '%s' size %d != %d\n";
constexpr const char *kSemaphoreError = "ERROR: Request_Semaphore ";
constexpr const char *kError = "ERROR: ";
constexpr const char *kEventError = "[%s] of creating EVENT '%s'";
constexpr const char *kNotReady =
    "Download Server isn't ready...\nYou can retry or cancel operation ...";
constexpr const char *kNotReadyCaption = "Tarnel TeX Downloading problem";
constexpr const char *kWaitingServer = "INFO: Waiting server responce ... ";
constexpr const char *kServerEnded = "ERROR: Server terminated prematurelly ...";
constexpr const char *kNoServerHandle = "ERROR: Can't open server handle ..., wait for ";
constexpr const char *kNoServerHandlePlain = "ERROR: Can't open server handle ..., wait only for ";
constexpr const char *kLoopForObjects = "INFO: LoopForMultipleObjects ... ";
constexpr const char *kWorkAroundPaint = "Work around WM_PAINT";
constexpr const char *kRefusedPackage = "ERROR: Refused to request the package ";

constexpr int kWaitPassOn = 255;
constexpr int kReadyStepMs = 100;
constexpr uint32_t kCommandSize = 260;

struct SetupRequestBlock {
    uint32_t size;
    uint32_t server;
    uint32_t window;
    char command[kCommandSize];
};
constexpr uint32_t kRequestBlockSize = sizeof(SetupRequestBlock);
static_assert(kRequestBlockSize == 272);

struct Channel {
    platform::SharedObject memory;
    platform::NamedSemaphore start;
    platform::NamedSemaphore ready;
    SetupRequestBlock *block = nullptr;
};
// Made on first use, as every object the library's start may reach (tns_state()).
Channel &channel() {
    static Channel instance;
    return instance;
}

constinit TNSMessagePump message_pump = nullptr;
constinit TNSQuitPoster quit_poster = nullptr;

// The thread that runs the message pump.
std::thread::id &pump_thread() {
    static std::thread::id thread;
    return thread;
}

void log_memory_error(const char *format, const std::string &error) {
    char text[kTNSLogTextSize + 1];
    std::snprintf(text, sizeof text, format, error.c_str(), kRequestMemory, kRequestBlockSize);
    tns_log(text, nullptr);
}

bool pump_here() {
    return message_pump && std::this_thread::get_id() == pump_thread();
}

const char *wait_kinds(bool process, unsigned mask) {
    if (!mask) return process ? "Event+Process" : "Event";
    bool paint = mask & kTNSPaintBit;
    if (process) return paint ? "Event+Process+MSG" : "Event+Process+MSG-WM_PAINT";
    return paint ? "Event+MSG" : "Event+MSG-WM_PAINT";
}

} // namespace

TNSMessagePump TNSSetMessagePump(TNSMessagePump pump, TNSQuitPoster post_quit) {
    message_pump = pump;
    quit_poster = post_quit;
    pump_thread() = std::this_thread::get_id();
    return pump;
}

bool tns_windowed() {
    return message_pump != nullptr;
}

uint32_t tns_master_window() {
    const char *text = platform::get_environment(kMasterWindowVariable);
    if (!text || !*text) return 0;
    char *end = nullptr;
    unsigned long window = std::strtoul(text, &end, 10);
    if (*end || window > UINT32_MAX) return 0;
    return static_cast<uint32_t>(window);
}

unsigned tns_wait_mask(uint32_t master_window) {
    int pass = tns_state().wait_pass_msg;
    if (pass > 0) return static_cast<unsigned>(pass);
    if (pass == 0 && master_window && pump_here()) return kWaitPassOn;
    return 0;
}

int wait_pumping_messages(platform::NamedSemaphore *event,
                          const std::function<bool()> &process_ended, unsigned mask) {
    bool dispatch = mask && pump_here();
    if (dispatch) tns_log(kLoopForObjects, mask & kTNSPaintBit ? "" : kWorkAroundPaint);
    bool quit = false;
    bool ended = false;
    auto between = [&] {
        if (dispatch && !message_pump(mask)) quit = true;
        if (!quit && process_ended && process_ended()) ended = true;
        return !quit && !ended;
    };
    if (event) {
        platform::WaitResult result = event->wait(platform::kWaitForever, between);
        if (result == platform::WaitResult::kSignaled) return 0;
        if (result != platform::WaitResult::kAbandoned) return kTNSWaitFailed;
    } else {
        if (!process_ended) return kTNSWaitFailed;
        while (between())
            std::this_thread::sleep_for(std::chrono::milliseconds(platform::kWaitSliceMs));
    }
    if (!quit) return 1;
    if (quit_poster) quit_poster();
    return kTNSWaitQuit;
}

bool tns_open_completion_event(platform::NamedSemaphore &event) {
    std::string error;
    if (event.open(kCompletionEvent, 0, 1, error)) return true;
    char text[kTNSLogTextSize + 1];
    std::snprintf(text, sizeof text, kEventError, error.c_str(), kCompletionEvent);
    tns_log(kError, text);
    return false;
}

bool setup_request_open(bool server) {
    if (!channel().block) {
        std::string error;
        if (!channel().memory.open(kRequestMemory, kRequestBlockSize, error)) {
            log_memory_error(kCreateMemoryError, error);
            return false;
        }
        if (!channel().memory.map(error)) {
            log_memory_error(kMapMemoryError, error);
            channel().memory.close();
            return false;
        }
        auto *block = static_cast<SetupRequestBlock *>(channel().memory.address());
        if (channel().memory.first()) {
            channel().memory.clear();
            block->size = kRequestBlockSize;
        } else if (block->size != kRequestBlockSize) {
            char text[kTNSLogTextSize + 1];
            std::snprintf(text, sizeof text, kMismatchedSize, kRequestMemory,
                          static_cast<int>(block->size), kRequestBlockSize);
            tns_log(text, nullptr);
            channel().memory.close();
            return false;
        }
        channel().memory.ready();
        if (!channel().start.open(kStartSemaphore, 0, 1, error)) {
            tns_log(kSemaphoreError, kStartSemaphore);
            setup_request_close();
            return false;
        }
        if (!channel().ready.open(kReadySemaphore, 1, 1, error)) {
            tns_log(kSemaphoreError, kReadySemaphore);
            setup_request_close();
            return false;
        }
        channel().block = block;
    }
    if (server) channel().block->server = platform::current_process_id();
    return true;
}

void setup_request_close() {
    channel().block = nullptr;
    channel().start.close();
    channel().ready.close();
    channel().memory.close();
}

bool setup_server_running() {
    if (!setup_request_open(false)) return false;
    uint32_t server = channel().block->server;
    return server && platform::process_start_time(server) != 0;
}

int setup_request_send(uint32_t window, const char *package, unsigned mask) {
    if (!setup_request_open(false)) return 0;
    if (!*package || *package == '-' || std::strlen(package) >= kCommandSize) {
        tns_log(kRefusedPackage, package);
        return 0;
    }
    platform::NamedSemaphore event;
    if (!tns_open_completion_event(event)) return 0;
    while (channel().ready.wait(kReadyStepMs) != platform::WaitResult::kSignaled) {
        // A console program has nobody to ask, so it gives up rather than wait forever.
        int answer =
            platform::message_box(kNotReady, kNotReadyCaption, platform::MessageIcon::kWarning);
        if (answer != 1 || !tns_windowed()) return 0;
    }
    event.wait(0);
    SetupRequestBlock *block = channel().block;
    block->window = window;
    std::memset(block->command, 0, kCommandSize);
    std::memcpy(block->command, package, std::strlen(package));
    uint32_t server = block->server;
    channel().start.release();
    uint64_t started = server ? platform::process_start_time(server) : 0;
    std::function<bool()> server_ended;
    if (started) server_ended = [&] { return platform::process_start_time(server) != started; };
    if (started) {
        tns_log(kWaitingServer, wait_kinds(true, mask));
    } else {
        tns_log(mask ? kNoServerHandle : kNoServerHandlePlain, wait_kinds(false, mask));
    }
    int end = wait_pumping_messages(&event, server_ended, mask);
    if (end == 1) tns_log(kServerEnded, nullptr);
    return end == kTNSWaitQuit ? kTNSWaitQuit : 1;
}
