// Tansyl, the suite's shared services library: file search in the TeX tree,
// settings, the shared message ring, the frame registry and the shared pools.
// Every returned text belongs to the library; callers copy what they keep.
#pragma once

#include <cstdint>

extern "C" {

// A window token: the X11 window id of a frame (0 = no window).
typedef uint32_t TNSWindow;

typedef void (*TNSStateNotifier)(const char *text);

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

// The 22 exports, in ordinal order.
int DllEntryPoint(void *module, uint32_t reason, void *reserved);
const char *TNSFind(const char *request);
int TNSReady(const char *program_name);
const char *TNSValue(const char *section, const char *key);
const char *TNSVar(const char *name);
const char *TNSearch(const char *file_type, const char *file_name);
int TNSMessage(const char *prefix, const char *text, int kind);
int TNSGetMessages(const char **texts, int max_count);
TNSMessageCounters *TNSMsgInfo(void);
int TNSetValue(const char *section, const char *key, const char *value);
const char *TNSINIFile(int which);
int RegisterFrame(const char *name, TNSWindow window);
TNSWindow FindFrame(const char *name);
int FrameList(char *buffer, int size);
int TNSAddToPool(const char *text);
const char *TNSGetPool(void);
void TNSClearPool(void);
void TNSDeinstallPooledFonts(void);
void *TNSGetConsoleTracking(void);
int TNSNewFile(const char *path);
int TNSImageCacheIndexPool(void **start, int *size);
TNSStateNotifier TNSSetStateNotifier(TNSStateNotifier notifier);

} // extern "C"
