// Tansyl, the suite's shared services library: file search in the TeX tree,
// settings, the shared message ring, the frame registry and the shared pools.
// Every returned text belongs to the library; callers copy what they keep.
#pragma once

#include <cstdint>

#define TNS_EXPORT __attribute__((visibility("default")))

// The named mutex that guards the shared block; other programs may open it.
inline constexpr const char *kTNSCacheMutexName = "Tarnel TeX 9 Cache Mutex";

extern "C" {

// A window token: the X11 window id of a frame (0 = no window).
typedef uint32_t TNSWindow;

typedef void (*TNSStateNotifier)(const char *text);
// A windowed program's message pump: dispatches the waiting messages of the
// thread (their kinds in mask) and returns 0 when one of them was a quit
// message; the poster puts a quit message back in the queue.
typedef int (*TNSMessagePump)(unsigned mask);
typedef void (*TNSQuitPoster)(void);

// The ring holds the newest messages; a text holds at most kTNSSlotTextSize
// characters and its NUL always follows within the slot.
inline constexpr int32_t kTNSRingCapacity = 1024;
inline constexpr int32_t kTNSSlotTextSize = 100;

// Header words 18-21 of the shared block; readers may reset added/warnings/errors.
struct TNSMessageCounters {
    int32_t held;
    int32_t added;
    int32_t warnings;
    int32_t errors;
};

// Message kinds of the ring.
enum TNSMessageKind : int {
    kTNSKindUnclassified = 0,
    kTNSKindPlain = 1,
    kTNSKindRun = 2,
    kTNSKindFinished = 3,
    kTNSKindWarning = 4,
    kTNSKindError = 5,
    kTNSKindColor = 0xFF,
};

// Reasons of DllEntryPoint. The library calls it itself with kTNSProcessAttach
// when it is loaded and with kTNSProcessDetach when it is unloaded.
enum : uint32_t {
    kTNSProcessDetach = 0,
    kTNSProcessAttach = 1,
    kTNSThreadAttach = 2,
    kTNSThreadDetach = 3,
};

// The 22 exports, in ordinal order.
TNS_EXPORT int DllEntryPoint(void *module, uint32_t reason, void *reserved);
TNS_EXPORT const char *TNSFind(const char *request);
TNS_EXPORT int TNSReady(const char *program_name);
TNS_EXPORT const char *TNSValue(const char *section, const char *key);
TNS_EXPORT const char *TNSVar(const char *name);
TNS_EXPORT const char *TNSearch(const char *file_type, const char *file_name);
TNS_EXPORT int TNSMessage(const char *prefix, const char *text, int kind);
TNS_EXPORT int TNSGetMessages(const char **texts, int max_count);
TNS_EXPORT TNSMessageCounters *TNSMsgInfo(void);
TNS_EXPORT int TNSetValue(const char *section, const char *key, const char *value);
TNS_EXPORT const char *TNSINIFile(int which);
TNS_EXPORT int RegisterFrame(const char *name, TNSWindow window);
TNS_EXPORT TNSWindow FindFrame(const char *name);
TNS_EXPORT int FrameList(char *buffer, int size);
TNS_EXPORT int TNSAddToPool(const char *text);
TNS_EXPORT const char *TNSGetPool(void);
TNS_EXPORT void TNSClearPool(void);
TNS_EXPORT void TNSDeinstallPooledFonts(void);
TNS_EXPORT void *TNSGetConsoleTracking(void);
TNS_EXPORT int TNSNewFile(const char *path);
TNS_EXPORT int TNSImageCacheIndexPool(void **start, int *size);
TNS_EXPORT TNSStateNotifier TNSSetStateNotifier(TNSStateNotifier notifier);
// Installs the pump that waits for the setup program run on the calling thread.
TNS_EXPORT TNSMessagePump TNSSetMessagePump(TNSMessagePump pump, TNSQuitPoster post_quit);

// TNSFind for content that runs restricted (a document's PostScript): searches
// and expansions as TNSFind, but a missing file is never made or downloaded;
// management and recycling requests are refused with a null result.
TNS_EXPORT const char *TNSFindRestricted(const char *request);

} // extern "C"

namespace tansyl {
// The library's start for a host program at host_path rather than the running program, for
// programs that bring an installation of their own (a fuzz target); DllEntryPoint with
// kTNSProcessDetach ends it. 0 when the library can't start.
int start_for_host(const char *host_path);
} // namespace tansyl
