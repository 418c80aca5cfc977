// Common utilities: pipes, the allocators, message boxes, files and paths, conversions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// ---------------------------------------------------------------------------------------------
// Common utilities

// Pipe flags: bit 1 puts a read pipe's standard error into the pipe; bits 2 (new console)
// and 4 (shown window) have no meaning here. A negative argument only reads the flags.
int Set_Popen_Flags(int flags);
// "OK", or the message of the last failed popen or pclose.
std::string popen_status();

namespace kernel {
// Pipes to child processes with the C library's meaning: the command line is split into an
// argv with the Windows rules and started without a shell. Named as in the C library, hence
// the namespace.
FILE *popen(const char *command, const char *mode);
int pclose(FILE *stream); // the child's exit code, or -1
} // namespace kernel

// The tracked allocator: the tag names the caller in messages only.
void *xmalloc(size_t size, const char *tag);
int xfree(void *block, const char *tag);
char *xstrdup(const char *text);

namespace kernel {
size_t tracked_bytes(); // bytes of the tracked blocks in use
// The memory back end of the console and script hosts: xmalloc and xfree are the C library's
// without records ("Out of memory, can't allocate" on failure) and VM chunks of their own
// are logged as they are made. Chosen before PS_init, and before any block is allocated.
void use_thin_memory(bool on);
bool thin_memory();
// For tests of the callers' failure paths: after `after` more allocations succeed, the next
// `count` are refused as if memory had run out (0 ends the refusals).
void fail_allocations(int32_t after, int32_t count);
} // namespace kernel

// The program-wide message box: 1 Yes or OK, 0 No, -1 Cancel. Windowed programs install a
// hook that shows a dialog; without one the text goes to standard error and the answer is
// No for questions and OK otherwise.
enum MessageBoxIcon { kIconError = 1, kIconQuestion = 2, kIconWarning = 3, kIconInformation = 4 };
namespace kernel {
using MessageBoxHook = int (*)(const char *text, const char *caption, int yesno, int cancel,
                               int icon);
MessageBoxHook set_message_box_hook(MessageBoxHook hook); // returns the hook installed before
} // namespace kernel
int ShowMessageBox(const char *text, const char *caption, int yesno, int cancel, int icon);

[[nodiscard]] int DeleteFileRetry(const char *path); // 1 deleted, 0 the user gave up
[[nodiscard]] int RenameFileRetry(const char *from,
                                  const char *to); // 1 moved, 0 missing or gave up
[[nodiscard]] int MakeDirs(const char *path);      // 0 when the folder exists now
char *NormalizePath(char *path);                   // every '\' and '/' becomes '/', in place
const char *ModulePath();
const char *PrivateIniFile();
namespace kernel {
// The private INI file of a program path (PrivateIniFile for this program, found once).
std::string private_ini_file_of(const std::string &program_path);
} // namespace kernel

// The next n (1-4) bytes as an unsigned big-endian number; all bits set at end of stream.
uint32_t ReadBigEndian(FILE *stream, int n);
float IntToReal(int32_t n);
std::string last_error_text();

// 16-bit units from UTF-8: at most size - 1 units and a 0 unit; returns the units written.
int Utf8Decode(const unsigned char *bytes, int count, char16_t *units, int size);
// UTF-8 from 16-bit units: whole characters only, NUL-terminated; returns the bytes written.
int Utf8Encode(const char16_t *units, int count, unsigned char *bytes, int size);
