#include "programs/fetchet/download.h"

#include "platform/files.h"

#include <memory>

namespace fetchet {

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(100);

} // namespace

Download::Download(const Job &job, std::atomic<int> *result) : job_(job), result_(result) {}

Download::~Download() {
    stop();
}

void Download::start() {
    if (!worker_.joinable()) worker_ = std::thread(&Download::Work, this);
}

void Download::attach(EventPoster post, DownloadEvents events) {
    std::lock_guard<std::mutex> hold(window_lock_);
    post_ = std::move(post);
    events_ = std::move(events);
    if (pending_end_) post_(std::move(pending_end_));
    pending_end_ = nullptr;
}

void Download::stop() {
    cancel_ = true;
    if (worker_.joinable()) worker_.join();
    std::lock_guard<std::mutex> hold(window_lock_);
    post_ = nullptr;
}

bool Download::Post(std::function<void()> event, bool is_end) {
    std::lock_guard<std::mutex> hold(window_lock_);
    bool attached = bool(post_);
    if (attached)
        post_(std::move(event));
    else if (is_end)
        pending_end_ = std::move(event);
    return attached || is_end;
}

void Download::Work() {
    const Options &options = job_.options;
    std::string url = options.url;
    bool retry = options.retry;
    auto failed = [this](const TransferResult &result, bool show_box, const std::string &url) {
        *result_ = kResultFailed;
        Post([this, result, show_box, url] { events_.failed(result, show_box, url); }, true);
    };
    std::unique_ptr<platform::ReplacingFile> file;
    if (!options.update_mode && !options.output_file.empty()) {
        file = std::make_unique<platform::ReplacingFile>(options.output_file);
        TransferResult refused;
        refused.outcome = Outcome::kWriteFailed;
        if (!file->open(&refused.error)) return failed(refused, true, options.url);
    }
    reply_.clear();
    DataSink data = [&](const char *bytes, size_t size) {
        if (options.update_mode) {
            reply_.append(bytes, std::min(size, kReplyBufferSize - reply_.size()));
            return true;
        }
        return !file || file->write(bytes, size);
    };
    ProgressSink progress = [this](long long received) { ReportProgress(received); };
    for (;;) {
        TransferResult result = platform::transfer(url, kUserAgent, data, progress, cancel_);
        if (result.outcome == Outcome::kWriteFailed && file) result.error = file->problem();
        if (result.outcome == Outcome::kComplete && file && !file->commit(false, &result.error)) {
            result.outcome = Outcome::kWriteFailed;
        }
        if (result.outcome == Outcome::kComplete) {
            *result_ = kResultDownloaded;
            Post([this] { events_.downloaded(); }, true);
            return;
        }
        if (result.outcome == Outcome::kCancelled) return;
        // With the retry flag the first failure shows no box.
        bool show_box = !retry;
        size_t com = url.find(".com");
        if (retry && result.outcome != Outcome::kWriteFailed && com != std::string::npos) {
            url.replace(com, 4, ".net");
            retry = false;
            reply_.clear();
            if (!file || file->rewind()) continue;
        }
        file.reset();
        return failed(result, show_box, url);
    }
}

void Download::ReportProgress(long long received) {
    received_ = received;
    // At most one update waits, and a few a second are shown: the window never holds up a
    // fast transfer.
    auto now = std::chrono::steady_clock::now();
    if (now - last_progress_ < kProgressInterval) return;
    last_progress_ = now;
    if (progress_pending_.exchange(true)) return;
    auto show = [this] {
        progress_pending_ = false;
        events_.progressed();
    };
    if (!Post(show, false)) progress_pending_ = false;
}

} // namespace fetchet
