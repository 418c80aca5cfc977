// Pipes to commands: slots over the stream of a child process started with an argv.
#include "kernel/file_internal.h"
#include "kernel/filter_internal.h"

#include <cstring>

namespace {

int PipeClose(PSFileSlot *slot) {
    if (!slot->handle.stream) return -1;
    PSPipeExitCode = kernel::pclose(slot->handle.stream);
    slot->handle.stream = nullptr;
    xfree(const_cast<char *>(slot->label), "xstrdup");
    slot->label = nullptr;
    return 0;
}

bool PipeOpen(const char *command, const char *mode, PSSlotHandle *handle) {
    handle->stream = kernel::popen(command, mode);
    if (!handle->stream) LogMessage("ERROR: popen: ", popen_status().c_str());
    return handle->stream != nullptr;
}

// Unlike disk files, this stream takes the save level even under global allocation.
const PSStreamKind PipeKind = {
    {DiskFile_Fill, DiskFile_Flush, PipeClose, nullptr}, PipeOpen, kPSMaxCommand, false, false};

} // namespace

PSNameId PS_pipefile(const char *command, const char *mode, int32_t *slot) {
    return PS_openstream(PipeKind, command, mode, slot);
}
