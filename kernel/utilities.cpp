// Common utilities: pipes to child processes, the tracked allocator, message boxes, file
// deletion and renaming with retry, folders and paths, small conversions.
#include "kernel/file_retry.h"
#include "kernel/kernel_internal.h"

#include "platform/folders.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/system_error.h"
#include "platform/text_format.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---- pipes

constexpr int kPopenStderrToPipe = 1;
constexpr const char *kPopenOK = "OK";
constexpr size_t kStatusLength = 255;

// Read by kernel::popen at the moment a child starts; changing it has no effect on pipes already
// open.
int PopenFlags = 0;
// Outcome of the latest kernel::popen or kernel::pclose; each sets it to OK first and overwrites
// it when it fails.
std::string PopenStatus = kPopenOK;

struct OpenPipe {
    FILE *stream;
    platform::ChildProcess child;
};
// Ties each stream handed out by kernel::popen to its child process, which is how kernel::pclose
// finds the child to wait for.
std::vector<OpenPipe> OpenPipes;

// ---- tracked allocator

constexpr size_t kMaxTrackedBlocks = 1u << 20;

// The thin allocator of the console and script hosts, and its duplicate-string mark (set
// while xstrdup allocates, so that the message says what was being copied).
bool ThinMemory = false;
bool DuplicatingString = false;

// Allocations refused on demand by tests: after this many succeed, the next ones fail.
int32_t AllocationsBeforeFailure = -1;
int32_t FailingAllocations = 0;

// Every allocation of both allocators passes here, so a test's refusals hit either one. With
// AllocationsBeforeFailure 2 and FailingAllocations 1, two calls succeed, the third returns null,
// and then FailingAllocations is 0 and the countdown is no longer touched.
void *SystemMalloc(size_t size) {
    if (FailingAllocations > 0 && AllocationsBeforeFailure-- <= 0) {
        --FailingAllocations;
        return nullptr;
    }
    // malloc(0) may return null, which the callers would report as out of memory.
    return malloc(size ? size : 1);
}

void *ThinMalloc(size_t size, const char *tag) {
    void *block = SystemMalloc(size);
    if (!block) {
        LogFormat("ERROR: ", "Out of memory, can't allocate %zu bytes for %s'%s'", size,
                  DuplicatingString ? "duplicate string " : "", tag ? tag : "");
    }
    return block;
}

// The tracked blocks and their sizes, in an open-addressed table (linear probing; a removal
// moves later entries of the same run back), so that recording a block allocates nothing.
class BlockTable {
  public:
    size_t count() const { return used_; }
    size_t total() const { return total_; }

    void insert(void *block, size_t size) {
        // Keeps the table at most half full, so that a probe meets a free slot and ends. With 1024
        // slots the 513th block makes it grow to 2048; an empty table grows to 1024 on its first
        // block.
        if ((used_ + 1) * 2 > slots_.size()) grow();
        size_t i = home(block);
        while (slots_[i].block)
            i = (i + 1) & mask();
        slots_[i] = {block, size};
        ++used_;
        total_ += size;
    }

    // False when the block is not in the table.
    bool erase(void *block) {
        if (slots_.empty()) return false;
        size_t i = home(block);
        // A free slot ends the search, which is right only because a removal leaves no gap between
        // a block's home and its slot.
        while (slots_[i].block != block) {
            if (!slots_[i].block) return false;
            i = (i + 1) & mask();
        }
        total_ -= slots_[i].size;
        --used_;
        // Walks the rest of the run after the hole. With the hole at 5, an entry at 7 whose home
        // is 4 moves into 5 and the hole becomes 7, while one whose home is 6 stays, as a search
        // for it never passes 5. The second form of the test covers a run that wraps past the end
        // of the table: hole 1022, entry at 1, home 1023 stays.
        for (size_t j = (i + 1) & mask(); slots_[j].block; j = (j + 1) & mask()) {
            size_t wanted = home(slots_[j].block);
            // Entry j may fill the hole at i unless its home lies cyclically in (i, j].
            bool stays = i < j ? (wanted > i && wanted <= j) : (wanted > i || wanted <= j);
            if (stays) continue;
            slots_[i] = slots_[j];
            i = j;
        }
        slots_[i] = {};
        return true;
    }

  private:
    struct Slot {
        void *block;
        size_t size;
    };
    // Works as a modulo because the size is a power of two: 1024, then doubled.
    size_t mask() const { return slots_.size() - 1; }
    size_t home(void *block) const {
        // Multiplicative hashing: the top bits of the product are the slot. 1024 slots give a
        // shift of 54 and leave 10 bits. The start value of shift_, 64, must not reach this line,
        // so insert grows an empty table first and erase returns early on one.
        return size_t((uint64_t(uintptr_t(block)) * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
        shift_ = 64 - unsigned(__builtin_ctzll(slots_.size()));
        // insert counts each block again, so both sums restart here. The doubled table has room
        // for them all, so these calls do not grow it again.
        used_ = 0;
        total_ = 0;
        for (const Slot &slot : old) {
            if (slot.block) insert(slot.block, slot.size);
        }
    }

    std::vector<Slot> slots_;
    unsigned shift_ = 64;
    size_t used_ = 0;
    size_t total_ = 0;
};

// The table is on the heap and not deleted, so destructors that run at exit can still call xfree.
BlockTable &TrackedBlocks() {
    static BlockTable *blocks = new BlockTable; // lives as long as any tracked block
    return *blocks;
}

// copied_text only selects the message on failure: xstrdup passes the text being copied, xmalloc
// passes null.
void *TrackedMalloc(size_t size, const char *tag, const char *copied_text) {
    void *block = SystemMalloc(size);
    if (!block) {
        if (copied_text) {
            LogMessage("ERROR: Out of memory in strdup: ", copied_text);
        } else {
            LogFormat("ERROR: Out of memory on malloc of ", "%zu for %s", size, tag ? tag : "");
        }
        return nullptr;
    }
    BlockTable &blocks = TrackedBlocks();
    if (blocks.count() >= kMaxTrackedBlocks) {
        LogMessage("ERROR: Too many allocated memory for ", tag);
        return block;
    }
    blocks.insert(block, size);
    return block;
}

// ---- message boxes

kernel::MessageBoxHook InstalledMessageBox = nullptr;

// In order: caption, question, the function that gives the reason, and the box to ask with. A null
// box sends the question to ShowMessageBox.
kernel::FileRetryBox FileRetry = {"Tarnel TeX File Writing Problem", "\n\nDo you want retry ?",
                                  last_error_text, nullptr};

// Asks whether to retry a failed file operation: the problem, then the question.
bool AskRetry(const std::string &problem) {
    std::string text = problem + FileRetry.question;
    if (FileRetry.ask) return FileRetry.ask(text, FileRetry.caption);
    // Only the answer 1 counts as yes; anything else gives the operation up.
    return ShowMessageBox(text.c_str(), FileRetry.caption, 1, 0, kIconQuestion) == 1;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Pipes

int Set_Popen_Flags(int flags) {
    // A negative value only queries: the flags stay as they are and are returned.
    int previous = PopenFlags;
    if (flags >= 0) PopenFlags = flags;
    return previous;
}

std::string popen_status() {
    return PopenStatus;
}

// Splits the command into arguments, starts the child and wraps its pipe in a stream. On failure
// it returns null and leaves the reason in PopenStatus. The stream has to be closed with
// kernel::pclose, which also waits for the child and drops the OpenPipes entry; a plain fclose
// would leave both behind.
FILE *kernel::popen(const char *command, const char *mode) {
    PopenStatus = kPopenOK;
    std::vector<std::string> argv;
    if (!command || !platform::split_command_line(command, &argv)) {
        PopenStatus = "popen: malformed command (\" not terminated)\n";
        return nullptr;
    }
    platform::PipeMode pipe_mode;
    // 'w' is looked for first, so a mode holding both letters opens for writing.
    if (mode && strchr(mode, 'w')) {
        pipe_mode = platform::PipeMode::kWrite;
    } else if (mode && strchr(mode, 'r')) {
        pipe_mode = platform::PipeMode::kRead;
    } else {
        // The mode text comes from the caller and can have any length, so the message is cut to
        // kStatusLength.
        PopenStatus = platform::format_text("popen: invalid mode %s\n", mode ? mode : "")
                          .substr(0, kStatusLength);
        return nullptr;
    }
    OpenPipe pipe = {};
    // Error output can be merged only into a pipe that is read from; in write mode the flag is
    // ignored.
    bool merge = pipe_mode == platform::PipeMode::kRead && (PopenFlags & kPopenStderrToPipe);
    if (int rc = platform::start_process(argv, pipe_mode, merge, &pipe.child)) {
        PopenStatus = platform::format_text("popen: CreateProcess %x\n", unsigned(rc));
        return nullptr;
    }
    pipe.stream = platform::open_pipe_stream(&pipe.child, pipe_mode);
    if (!pipe.stream) {
        PopenStatus = "popen: malloc(new_process) error\n";
        // The child has already been started, so it is waited for before its record is lost.
        platform::wait_process(&pipe.child);
        return nullptr;
    }
    OpenPipes.push_back(pipe);
    return pipe.stream;
}

// Returns the child's exit code, or -1 for a stream that is not in OpenPipes or a failed wait;
// PopenStatus tells these two apart.
int kernel::pclose(FILE *stream) {
    PopenStatus = kPopenOK;
    for (size_t i = 0; i < OpenPipes.size(); ++i) {
        if (OpenPipes[i].stream != stream) continue;
        // Copied because the erase below destroys the entry, while the child record is still
        // needed for the wait.
        OpenPipe pipe = OpenPipes[i];
        OpenPipes.erase(OpenPipes.begin() + long(i));
        // Closing comes before waiting: a child that reads its input to the end would otherwise
        // never see the end, and the wait would not return.
        fclose(stream);
        int code = platform::wait_process(&pipe.child);
        if (code < 0) {
            PopenStatus = "pclose: error, process still active\n";
            return -1;
        }
        return code;
    }
    PopenStatus = "pclose: error, file not found.";
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Tracked allocator

void kernel::use_thin_memory(bool on) {
    // Choose the mode before the first allocation. A block allocated in thin mode is not in the
    // table, so a tracked xfree reports it and does not free it; a tracked block freed in thin
    // mode keeps its table entry and its share of the total.
    ThinMemory = on;
}

bool kernel::thin_memory() {
    return ThinMemory;
}

void kernel::fail_allocations(int32_t after, int32_t count) {
    AllocationsBeforeFailure = after;
    FailingAllocations = count;
}

void *xmalloc(size_t size, const char *tag) {
    return ThinMemory ? ThinMalloc(size, tag) : TrackedMalloc(size, tag, nullptr);
}

// Returns 0 when the block was released, else what LogMessage returns. Null is accepted in thin
// mode, as free ignores it, but reported in tracked mode.
int xfree(void *block, const char *tag) {
    if (ThinMemory) {
        free(block);
        return 0;
    }
    if (!block) return LogMessage("ERROR: Try to deallocate NULL at ", tag);
    // The table is asked before memory is touched, so a foreign pointer or a second release is
    // logged instead of reaching free.
    if (!TrackedBlocks().erase(block)) return LogMessage("ERROR: xfree can't find chunk in ", tag);
    free(block);
    return 0;
}

char *xstrdup(const char *text) {
    if (!text) return nullptr;
    size_t length = strlen(text);
    char *copy;
    if (ThinMemory) {
        DuplicatingString = true;
        copy = static_cast<char *>(ThinMalloc(length + 1, text));
        DuplicatingString = false;
    } else {
        // The text serves as the tag and as copied_text, which selects the strdup message.
        copy = static_cast<char *>(TrackedMalloc(length + 1, text, text));
    }
    if (copy) memcpy(copy, text, length + 1);
    return copy;
}

// Sums the sizes as requested, without malloc's own overhead; blocks of the thin allocator are not
// in it.
size_t kernel::tracked_bytes() {
    return TrackedBlocks().total();
}

// ---------------------------------------------------------------------------------------------
// Message boxes and files

kernel::MessageBoxHook kernel::set_message_box_hook(kernel::MessageBoxHook hook) {
    // The previous hook is returned so that the caller can put it back.
    kernel::MessageBoxHook previous = InstalledMessageBox;
    InstalledMessageBox = hook;
    return previous;
}

// An installed hook decides everything. Without one, a box that offers cancel is not shown: its
// text goes to stderr and the result is 0.
int ShowMessageBox(const char *text, const char *caption, int yesno, int cancel, int icon) {
    if (InstalledMessageBox) return InstalledMessageBox(text, caption, yesno, cancel, icon);
    if (!cancel) {
        return platform::message_box(text, caption, platform::MessageIcon(icon),
                                     yesno ? platform::MessageButtons::kYesNoDefaultNo
                                           : platform::MessageButtons::kOk);
    }
    fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    fflush(stderr);
    return 0;
}

void kernel::set_file_retry_box(const FileRetryBox &box) {
    FileRetry = box;
}

// Tries until the removal succeeds (1) or the user declines (0). A path that does not exist fails
// like any other and brings up the question.
int DeleteFileRetry(const char *path) {
    while (std::remove(path) != 0) {
        // The reason is fetched directly after the failed call, since the default one reads errno,
        // which later calls may change.
        if (!AskRetry(platform::format_text("Can't delete file:\n%s\nbecause of %s", path,
                                            FileRetry.reason().c_str()))) {
            return 0;
        }
    }
    return 1;
}

int RenameFileRetry(const char *from, const char *to) {
    std::error_code error;
    // A missing source returns 0 without a question. The error_code form keeps exists from
    // throwing.
    if (!fs::exists(from, error)) return 0;
    while (std::rename(from, to) != 0) {
        if (!AskRetry(platform::format_text("Can't rename file:\n%s to %s\nbecause of %s", from, to,
                                            FileRetry.reason().c_str()))) {
            return 0;
        }
    }
    return 1;
}

// Returns 0 on success and 1 on failure, the reverse of DeleteFileRetry and RenameFileRetry; a
// null or empty path is a failure.
int MakeDirs(const char *path) {
    if (!path || !*path) return 1;
    std::string folder = path;
    // Works on the copy, as NormalizePath writes into its argument.
    NormalizePath(folder.data());
    std::string error;
    return platform::make_directories(folder, error) ? 0 : 1;
}

char *NormalizePath(char *path) {
    if (!path) return nullptr;
    for (char *c = path; *c; ++c) {
        if (*c == '\\') *c = '/';
    }
    return path;
}

// Found on the first call and kept, so the returned pointer stays good for later use.
const char *ModulePath() {
    static const std::string path = platform::executable_path();
    return path.c_str();
}

// Looks beside the program and then in each parent folder up to the root; the nearest file wins.
// For /opt/app/tool.exe it tries /opt/app/tool.ini and the nested candidate there, then the same
// two under /opt and under /. When nothing is found the result is the bare base name, tool.
std::string kernel::private_ini_file_of(const std::string &program_path) {
    fs::path program(program_path);
    std::string base = program.filename().string();
    // Cuts at the first dot, so tool.v2.exe also gives tool.
    base = base.substr(0, base.find('.'));
    std::string result = base;
    for (fs::path folder = program.parent_path(); !folder.empty();) {
        std::string prefix = folder.string();
        // The root folder already ends in a slash.
        if (prefix.back() != '/') prefix += '/';
        for (const std::string &candidate :
             {prefix + base + ".ini", prefix + "Tarnel/" + base + "/" + base + ".ini"}) {
            LogMessage("Check INI File: ", candidate.c_str());
            if (platform::is_regular_file(candidate)) {
                LogMessage("Private INI file: ", candidate.c_str());
                return candidate;
            }
        }
        fs::path parent = folder.parent_path();
        // The root is its own parent, so without this test the walk would not end; a relative path
        // ends on an empty folder instead.
        if (parent == folder) break;
        folder = parent;
    }
    LogMessage("Private INI file: ", result.c_str());
    return result;
}

const char *PrivateIniFile() {
    static const std::string path = kernel::private_ini_file_of(ModulePath());
    return path.c_str();
}

// ---------------------------------------------------------------------------------------------
// Conversions

uint32_t ReadBigEndian(FILE *stream, int n) {
    uint32_t value = 0;
    // Each byte moves the earlier ones up by eight bits: 0x12, 0x34 gives 0x1234. With n over 4
    // only the last four bytes remain.
    for (int i = 0; i < n; ++i)
        value = (value << 8) | uint32_t(getc(stream));
    return value;
}

float IntToReal(int32_t n) {
    // A double holds n * 1000 exactly, so the division gives n back and only the cast rounds:
    // 16777217 becomes 16777216.
    return float(double(n) * 1000.0 / 1000.0);
}

std::string last_error_text() {
    // Call it before anything else can change errno.
    return platform::system_error_text(errno);
}

// Adds up whole bytes, marker bits included, and then subtracts the markers' sum for that length.
// C3 A9 gives 195 * 64 + 169 = 12649, less 0x3080 (12416) is 233, U+00E9. Returns the units
// written, not counting the closing zero.
int Utf8Decode(const unsigned char *bytes, int count, char16_t *units, int size) {
    static const uint32_t kOffsets[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                         0x03C82080u, 0xFA082080u, 0x82082080u};
    if (size <= 0) return 0;
    int written = 0;
    // One unit is held back for the closing zero, so a size of 1 yields an empty text.
    for (int i = 0; i < count && written < size - 1;) {
        unsigned char lead = bytes[i];
        int trailing = lead < 0xC0   ? 0
                       : lead < 0xE0 ? 1
                       : lead < 0xF0 ? 2
                       : lead < 0xF8 ? 3
                       : lead < 0xFC ? 4
                                     : 5;
        if (i + trailing >= count) break; // a character cut short by the end of the input
        uint32_t value = lead;
        for (int k = 1; k <= trailing; ++k)
            value = value * 64 + bytes[i + k];
        units[written++] = char16_t(value - kOffsets[trailing]);
        i += trailing + 1;
    }
    units[written] = 0;
    return written;
}

// Returns the bytes written without the closing zero. A unit of 0x20AC takes the three-byte form:
// E2 82 AC.
int Utf8Encode(const char16_t *units, int count, unsigned char *bytes, int size) {
    if (size <= 0) return 0;
    int written = 0;
    for (int i = 0; i < count; ++i) {
        unsigned u = units[i];
        int need = u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        // The 1 is the closing zero's place. A unit that does not fit whole ends the text, so no
        // sequence is cut in the middle.
        if (written + need + 1 > size) break;
        if (need == 1) {
            bytes[written++] = (unsigned char)u;
        } else if (need == 2) {
            bytes[written++] = (unsigned char)(0xC0 | u >> 6);
            bytes[written++] = (unsigned char)(0x80 | (u & 0x3F));
        } else {
            bytes[written++] = (unsigned char)(0xE0 | u >> 12);
            bytes[written++] = (unsigned char)(0x80 | ((u >> 6) & 0x3F));
            bytes[written++] = (unsigned char)(0x80 | (u & 0x3F));
        }
    }
    bytes[written] = 0;
    return written;
}
