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

const PSFileCallbacks PipeCallbacks = {DiskFile_Fill, DiskFile_Flush, PipeClose, nullptr};

} // namespace

PSNameId PS_pipefile(const char *command, const char *mode, int32_t *slot) {
    if (strlen(command) > kPSMaxCommand) return PSErr.limitcheck;
    int32_t index = PS_newfileslot(command);
    if (index < 0) return PSErr.limitcheck;
    char *label = xstrdup(command);
    if (!label) return PSErr.VMerror;
    FILE *stream = kernel::popen(label, mode);
    if (!stream) {
        LogMessage("ERROR: popen: ", popen_status().c_str());
        xfree(label, "xstrdup");
        return PSErr.undefinedfilename;
    }
    PSSlotHandle handle;
    handle.stream = stream;
    // Unlike disk files, this stream takes the save level even under global allocation.
    PS_setupstream(index, handle, label, PipeCallbacks, mode, int16_t(PSSaveLevel()));
    *slot = index;
    return 0;
}
