// A download or update query run in a worker thread. It can start before the toolkit is
// loaded, so that the toolkit's start-up does not hold up the transfer; the window attaches
// later and is told of progress and of the end through the poster it gives (its CallAfter),
// never touched from the worker.
#pragma once

#include "platform/transfer.h"
#include "programs/fetchet/options.h"
#include "programs/fetchet/update_check.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace fetchet {

inline constexpr const char *kUserAgent = "Tarnel Fetchet";
using platform::DataSink;
using platform::Outcome;
using platform::ProgressSink;
using platform::TransferResult;

// The exit codes.
inline constexpr int kResultDownloaded = 0;
inline constexpr int kResultFailed = 1;
inline constexpr int kResultNotStarted = 2;

struct Job {
    Options options;
    UpdateSettings update;
    std::string program_folder;
};

// What the window is told, each called on the GUI thread.
// Hands an event to the window's thread.
using EventPoster = std::function<void(std::function<void()> event)>;

struct DownloadEvents {
    std::function<void()> progressed;
    std::function<void()> downloaded;
    std::function<void(const TransferResult &result, bool show_box, const std::string &url)> failed;
};

class Download {
  public:
    // The result code goes to result, which must outlive the download.
    Download(const Job &job, std::atomic<int> *result);
    ~Download();
    Download(const Download &) = delete;
    Download &operator=(const Download &) = delete;

    const Job &job() const { return job_; }
    // Starts the worker once; later calls do nothing.
    void start();
    bool started() const { return worker_.joinable(); }
    // Sends the events through post from now on, and an end that came before at once.
    void attach(EventPoster post, DownloadEvents events);
    // Stops the transfer, which removes its temporary file, and waits for the worker.
    void stop();

    long long received() const { return received_; }
    // The update reply, complete once downloaded was sent.
    const std::string &reply() const { return reply_; }

  private:
    void Work();
    void ReportProgress(long long received);
    // Sends an event to the window, or keeps the end for attach; false when it was dropped.
    bool Post(std::function<void()> event, bool is_end);

    Job job_;
    std::atomic<int> *result_;
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    std::atomic<long long> received_{0};
    std::atomic<bool> progress_pending_{false};
    std::mutex window_lock_;
    EventPoster post_;
    DownloadEvents events_;
    std::function<void()> pending_end_;
    // Worker thread only.
    std::chrono::steady_clock::time_point last_progress_;
    std::string reply_;
};

} // namespace fetchet
