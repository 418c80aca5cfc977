// What DeleteFileRetry and RenameFileRetry ask when a file can't be deleted or moved: the box's
// caption, the question added after the reason, the reason of the last error, and the box
// itself (null: the program-wide Yes/No box). A program may install its own.
#pragma once

#include <string>

namespace kernel {

struct FileRetryBox {
    const char *caption;
    const char *question;
    std::string (*reason)();
    bool (*ask)(const std::string &text, const char *caption); // true: try again
};
void set_file_retry_box(const FileRetryBox &box);

} // namespace kernel
