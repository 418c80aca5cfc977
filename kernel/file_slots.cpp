// The file slot table: allocation and reuse of slots, the byte routines, closing and positions.
#include "kernel/kernel_internal.h"

PSFileSlot PSFileSlots[kPSFileSlotCount];
int32_t PSCurrentFile = kPSNoFile;

void PS_initfileslots() {}
int32_t PS_newfileslot(const char *) {
    return -1;
}
int16_t PS_slotlevel() {
    return PSGlobalMode ? 0 : int16_t(PSSaveLevel());
}
PSObject PS_makefile(int32_t slot) {
    PSObject file = PS_makeobject(kFileType);
    file.value.slot = slot;
    return file;
}
PSFileSlot *PS_fileslot(const PSObject *) {
    return nullptr;
}
int PS_getc(int32_t) {
    return -1;
}
int PS_putc(int32_t, int) {
    return -1;
}
int PS_writebytes(int32_t, const void *, size_t) {
    return 0;
}
int PS_writehex(int32_t, const void *, size_t) {
    return 0;
}
size_t PS_readbytes(int32_t, void *, size_t) {
    return 0;
}
PSNameId PS_closefile(int32_t) {
    return 0;
}
int32_t PS_fileposition(int32_t) {
    return 0;
}
int PS_setfileposition(int32_t, int32_t) {
    return 0;
}
PSNameId PS_file(const char *, const char *, int32_t *) {
    return PSErr.undefinedfilename;
}
PSNameId PS_stringfile(const unsigned char *, int32_t, int32_t *) {
    return PSErr.limitcheck;
}
PSNameId PS_stringarrayfile(const PSObject *, int, int32_t *) {
    return PSErr.limitcheck;
}
void BufferWrite_Open(PSFileSlot *) {}
void BufferRead_Open(PSFileSlot *) {}
int BufferChunk_WriteAll(int32_t) {
    return 0;
}
int CopyBuffer(int32_t, int32_t, int32_t) {
    return 0;
}
const PSFileLayer *PS_filelayer() {
    return nullptr;
}
int32_t PSProcLevel = 0;
int32_t PSProcStart[kPSProcStartLevels];
PSNameId PS_token(int32_t, PSObject *, int) {
    return PSErr.endoffile;
}
void PS_initscanner() {}
PSNameId PS_fileoperator(int, const PSExecNode *, const PSObject *) {
    return PSErr.unregistered;
}
