// The PNG files of the rendering tools: OUT.png for one page, OUT-N.png for page N of more; and
// a thread that writes them while the next page is drawn.
#pragma once

#include "platform/gdi/gdi.h"

#include <cstdio>
#include <semaphore>
#include <string>
#include <system_error>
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
// buffers from page to page; the last page is written at once by the caller, so that a single
// page starts no thread. A page handed over is not drawn into until the next Write or Finish
// returns; a file that can't be written is reported on standard error.
class PageWriter {
  public:
    explicit PageWriter(const char *program) : program_(program) {}
    ~PageWriter() {
        Finish();
        if (!thread_.joinable()) return;
        stopping_ = true;
        handed_.release();
        thread_.join();
    }
    PageWriter(const PageWriter &) = delete;
    PageWriter &operator=(const PageWriter &) = delete;

    // Starts writing dc to path once the page handed over before is written; the last page,
    // which no other follows, is written before Write returns.
    void Write(gdi::DC &dc, std::string path, bool last) {
        Finish();
        path_ = std::move(path);
        if (!last && !thread_.joinable()) {
            try {
                thread_ = std::thread([this] { Run(); });
            } catch (const std::system_error &) {
                last = true;
            }
        }
        if (last) {
            written_ok_ = gdi::WritePNG(dc, path_);
            Report();
            return;
        }
        page_ = &dc;
        handed_.release();
    }
    // Waits for the page handed over last: true when every page was written.
    bool Finish() {
        if (page_) {
            written_.acquire();
            page_ = nullptr;
            Report();
        }
        return all_written_;
    }

  private:
    void Report() {
        if (written_ok_) return;
        fprintf(stderr, "%s: can't write %s\n", program_, path_.c_str());
        all_written_ = false;
    }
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
    std::thread thread_; // started for the first page that another follows
};

} // namespace tools
