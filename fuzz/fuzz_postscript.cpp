// The scanner and the execution loop on arbitrary PostScript text. Each input runs in a
// freshly started interpreter whose operators that leave the process (quit) or touch files
// are removed; a step hook ends runs that take too many steps or too much memory.
#include "kernel/kernel.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr char kPrefixVariable[] = "TARNEL_SHM_PREFIX";
constexpr int kStepLimit = 200000;
constexpr int64_t kMemoryLimit = 64 * 1024 * 1024;
constexpr const char *kRemoved =
    "systemdict begin [ /quit /file /run /deletefile /renamefile /gzfile /pipefile "
    "/filenameforall /mkdir /chdir /setenv /system ] { currentdict exch undef } forall end";

int Steps = 0;

int Budget() {
    if (++Steps > kStepLimit) return 1;
    if ((Steps & 1023) == 0) {
        int64_t used = PS_vmused(&PSLocalVM) + PS_vmused(&PSGlobalVM) + int64_t(xmalloc_total());
        if (used > kMemoryLimit) Steps = kStepLimit;
    }
    return 0;
}

int Quiet(const char *, const char *) {
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    // Tansyl attaches to its shared block when the process loads it, so a private block
    // needs the variable before the process starts: start again with it.
    if (!getenv(kPrefixVariable)) {
        std::string tag = "fuzz-postscript-" + std::to_string(getpid());
        std::filesystem::path appdata = std::filesystem::temp_directory_path() / tag;
        std::filesystem::create_directories(appdata);
        setenv(kPrefixVariable, tag.c_str(), 1);
        setenv("APPDATA", appdata.c_str(), 1);
        execv("/proc/self/exe", *argv);
        return 1;
    }
    SetLogHook(Quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!PS_init("Fuzz", nullptr, 0)) return 0;
    PS_runstring(kRemoved);
    std::string text(reinterpret_cast<const char *>(data), size);
    for (char &c : text) {
        if (c == 0) c = ' ';
    }
    Steps = 0;
    PSExecStepHook = Budget;
    PS_runstring(text.c_str());
    PSExecStepHook = nullptr;
    LogLine_Flush();
    return 0;
}
