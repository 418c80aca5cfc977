#include "platform/wx/file_watch.h"

#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>
#include <wx/timer.h>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform {

namespace {

// Closed after writing or renamed into place: written, once it stays so for the quiet time.
constexpr uint32_t kWrittenEvents = IN_CLOSE_WRITE | IN_MOVED_TO;
// Made or written again: wait for its next close.
constexpr uint32_t kWritingEvents = IN_CREATE | IN_MODIFY;

} // namespace

struct FileWatch::Inotify : wxEventLoopSourceHandler, wxTimer {
    Inotify(std::function<void()> written, int quietMs)
        : written(std::move(written)), quietMs(quietMs) {}
    ~Inotify() override {
        Stop();
        delete source;
        if (fd >= 0) close(fd);
    }

    void OnReadWaiting() override {
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            ssize_t got = read(fd, buffer, sizeof buffer);
            if (got <= 0) return; // EAGAIN: all read
            for (char *at = buffer; at < buffer + got;) {
                auto *event = reinterpret_cast<inotify_event *>(at);
                at += sizeof(inotify_event) + event->len;
                bool ours = event->wd == watchId && event->len > 0 && name == event->name;
                if (event->mask & IN_Q_OVERFLOW || (ours && event->mask & kWrittenEvents)) {
                    armed = true;
                    StartOnce(quietMs);
                } else if (ours && event->mask & kWritingEvents) {
                    armed = false;
                    Stop();
                }
            }
        }
    }
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override {}
    void Notify() override {
        if (!armed) return;
        armed = false;
        written();
    }

    std::function<void()> written;
    int quietMs;
    int fd = -1, watchId = -1;
    wxEventLoopSource *source = nullptr;
    std::string name; // the file's name in its folder
    bool armed = false;
};

FileWatch::FileWatch(std::function<void()> written, int quietMs)
    : inotify_(std::make_unique<Inotify>(std::move(written), quietMs)) {}

FileWatch::~FileWatch() = default;

bool FileWatch::watch(const std::string &path, std::string &error) {
    Inotify &n = *inotify_;
    if (n.watchId >= 0) inotify_rm_watch(n.fd, n.watchId);
    n.watchId = -1;
    n.armed = false;
    n.Stop();
    path_.clear();
    if (path.empty()) return true;
    if (n.fd < 0) {
        n.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (n.fd < 0) {
            error = std::string("inotify: ") + strerror(errno);
            return false;
        }
        n.source = wxEventLoopBase::AddSourceForFD(n.fd, &n, wxEVENT_SOURCE_INPUT);
        if (!n.source) {
            error = "inotify: the event loop takes no file descriptor";
            return false;
        }
    }
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : path.substr(0, slash);
    n.name = slash == std::string::npos ? path : path.substr(slash + 1);
    n.watchId =
        inotify_add_watch(n.fd, folder.c_str(), kWrittenEvents | kWritingEvents | IN_ONLYDIR);
    if (n.watchId < 0) {
        error = folder + ": " + strerror(errno);
        return false;
    }
    path_ = path;
    return true;
}

} // namespace platform
