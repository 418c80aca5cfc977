// The PNG files of the rendering tools: OUT.png for one page, OUT-N.png for page N of more; and
// a thread that writes them while the next page is drawn.
#pragma once

#include "platform/gdi/gdi.h"

#include <cstdio>
#include <semaphore>
#include <string>
#include <thread>

namespace tools {

// The file of page number of output; number 0 is output itself.
inline std::string PageFile(const std::string &output, int number) {
    if (number == 0) return output;
    std::string base = output;
    size_t dot = base.rfind('.');
    size_t slash = base.rfind('/');
    std::string extension;
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        extension = base.substr(dot);
        base.resize(dot);
    }
    return base + "-" + std::to_string(number) + extension;
}

// Writes one page at a time as a PNG on a thread of its own, which keeps the PNG writer's
// buffers from page to page. A page handed over is not drawn into until the next Write or
// Finish returns; a file that can't be written is reported on standard error.
class PageWriter {
  public:
    explicit PageWriter(const char *program) : program_(program), thread_([this] { Run(); }) {}
    ~PageWriter() {
        Finish();
        stopping_ = true;
        handed_.release();
        thread_.join();
    }
    PageWriter(const PageWriter &) = delete;
    PageWriter &operator=(const PageWriter &) = delete;

    // Starts writing dc to path once the page handed over before is written.
    void Write(gdi::DC &dc, std::string path) {
        Finish();
        page_ = &dc, path_ = std::move(path);
        handed_.release();
    }
    // Waits for the page handed over last: true when every page was written.
    bool Finish() {
        if (page_) {
            written_.acquire();
            page_ = nullptr;
            if (!written_ok_) {
                fprintf(stderr, "%s: can't write %s\n", program_, path_.c_str());
                all_written_ = false;
            }
        }
        return all_written_;
    }

  private:
    void Run() {
        for (;;) {
            handed_.acquire();
            if (stopping_) return;
            written_ok_ = gdi::WritePNG(*page_, path_);
            written_.release();
        }
    }
    const char *program_;
    gdi::DC *page_ = nullptr;
    std::string path_;
    bool written_ok_ = true, all_written_ = true, stopping_ = false;
    std::binary_semaphore handed_{0}, written_{0};
    std::thread thread_; // last: it starts once the rest is made
};

} // namespace tools
