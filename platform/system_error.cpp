#include "platform/system_error.h"

#include "platform/text_format.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace platform {

namespace {

struct ErrorText {
    int32_t code;
    const char *text;
};

constexpr ErrorText kDosErrorTexts[] = {
    {1, "Invalid function"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "Access denied"},
    {6, "Invalid handle"},
    {7, "Arena trashed"},
    {8, "Not enough memory"},
    {9, "Invalid block"},
    {10, "Bad environment"},
    {11, "Bad format"},
    {12, "Invalid access"},
    {13, "Invalid data"},
    {15, "Invalid drive"},
    {16, "Current directory"},
    {17, "Not same device"},
    {18, "No more files"},
    {19, "Write protect error"},
    {20, "Bad unit"},
    {21, "Not ready"},
    {22, "Bad command"},
    {23, "CRC error"},
    {24, "Bad length"},
    {25, "Seek error"},
    {26, "Not MS-DOS disk"},
    {27, "Sector not found"},
    {28, "Out of paper"},
    {29, "Write fault"},
    {30, "Read fault"},
    {31, "General failure"},
    {32, "Sharing violation"},
    {33, "Lock violation"},
    {34, "Wrong disk"},
    {35, "File control block unavailable"},
    {36, "Sharing buffer exceeded"},
    {50, "Not supported"},
    {51, "Remote not listed"},
    {52, "Duplicate name"},
    {53, "Bad netpath"},
    {54, "Network busy"},
    {55, "Device does not exist"},
    {56, "Too many commands"},
    {57, "Adaptor hardware error"},
    {58, "Bad network response"},
    {59, "Unexpected network error"},
    {60, "Bad remote adaptor"},
    {61, "Print queue full"},
    {62, "No spool space"},
    {63, "Print canceled"},
    {64, "Netname deleted"},
    {65, "Network access denied"},
    {66, "Bad device type"},
    {67, "Bad network name"},
    {68, "Too many names"},
    {69, "Too many sessions"},
    {70, "Sharing paused"},
    {71, "Request not accepted"},
    {72, "Redirection paused"},
    {80, "File exists"},
    {81, "Duplicate file control block"},
    {82, "Cannot make"},
    {83, "Interrupt 24 failure"},
    {84, "Out of structures"},
    {85, "Already assigned"},
    {86, "Invalid password"},
    {87, "Invalid parameter"},
    {88, "Net write fault"},
};
static_assert(std::size(kDosErrorTexts) == 67);

constexpr int32_t kErrorBadFormat = 11, kErrorGenFailure = 31, kErrorBadExeFormat = 193;

} // namespace

std::string system_error_text(int code) {
    char buffer[256];
    // GNU strerror_r returns a pointer that need not be the buffer.
    return strerror_r(code, buffer, sizeof buffer);
}

int32_t win32_error_code(int error, bool plain_launcher) {
    switch (error) {
    case 0:
        return 0;
    case ENOENT:
        return 2;
    case ENOTDIR:
        return 3;
    case EMFILE:
    case ENFILE:
        return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
        return 5;
    case EBADF:
        return 6;
    case ENOMEM:
        return 8;
    case ENOEXEC:
        return plain_launcher ? kErrorBadFormat : kErrorBadExeFormat;
    case EXDEV:
        return 17;
    case EROFS:
        return 19;
    case EBUSY:
    case ETXTBSY:
        return 32;
    case EEXIST:
        return 80;
    case EINVAL:
        return 87;
    case ENOSPC:
        return 112; // ERROR_DISK_FULL
    case ENOTEMPTY:
        return 145; // ERROR_DIR_NOT_EMPTY
    case ENAMETOOLONG:
        return 206; // ERROR_FILENAME_EXCED_RANGE
    default:
        return kErrorGenFailure;
    }
}

std::string dos_error_text(int32_t code) {
    const ErrorText *end = std::end(kDosErrorTexts);
    const ErrorText *found = std::find_if(
        std::begin(kDosErrorTexts), end, [code](const ErrorText &row) { return row.code == code; });
    return found != end ? std::string(found->text) : format_text("Error code = %X", unsigned(code));
}

} // namespace platform
