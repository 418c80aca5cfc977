// One HTTP transfer through libcurl: redirects followed, the proxy from the environment, TLS
// certificates verified. Only a 2xx reply that delivered all its bytes is complete.
#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace platform {

// Names resolved to given addresses, for tests: "host:port:address" entries split by ';'.
inline constexpr const char *kTestResolveVariable = "TARNEL_TEST_RESOLVE";

enum class Outcome {
    kComplete,
    kOpenFailed, // no reply, or a reply that is no success
    kReadFailed, // the reply's body broke off
    kCancelled,
    kWriteFailed, // the data could not be stored
};

struct TransferResult {
    Outcome outcome = Outcome::kOpenFailed;
    std::string error; // what went wrong, for the error box
    long long received = 0;
};

// Gets data as it arrives; returns false to stop the transfer (kWriteFailed).
using DataSink = std::function<bool(const char *data, size_t size)>;
// Told the total received so far, after each piece of data and while waiting for more.
using ProgressSink = std::function<void(long long received)>;

// Starts libcurl for the process; false when it can't (no transfer can be made).
bool start_transfers(std::string *problem);

// Runs on the caller's thread until the transfer ends or cancel is set; the program names
// itself to the server as user_agent.
TransferResult transfer(const std::string &url, const char *user_agent, const DataSink &data,
                        const ProgressSink &progress, const std::atomic<bool> &cancel);

} // namespace platform
