#include "platform/transfer.h"

#include "platform/environment.h"

#include <curl/curl.h>
#include <memory>

namespace platform {

namespace {

constexpr long kMaxRedirects = 10;
constexpr long kConnectTimeoutSeconds = 60;
// A transfer that moves less than a byte a second for this long has failed.
constexpr long kStallSeconds = 120;
// Large blocks take fewer reads and writes (a fast local transfer takes a tenth less time
// than with 100 KB), and a block still fits a core's cache while it is written out.
constexpr long kBufferSize = 1024 * 1024;

struct TransferState {
    const DataSink *data;
    const ProgressSink *progress;
    const std::atomic<bool> *cancel;
    long long received = 0;
    bool write_failed = false;
};

size_t on_data(char *data, size_t size, size_t count, void *user) {
    auto *state = static_cast<TransferState *>(user);
    size_t bytes = size * count;
    if (state->cancel->load()) return CURL_WRITEFUNC_ERROR;
    if (!(*state->data)(data, bytes)) {
        state->write_failed = true;
        return CURL_WRITEFUNC_ERROR;
    }
    state->received += (long long)bytes;
    (*state->progress)(state->received);
    return bytes;
}

// Called often, also while no data comes, so the last figures are shown during a stall.
int on_progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto *state = static_cast<TransferState *>(user);
    if (state->cancel->load()) return 1;
    (*state->progress)(state->received);
    return 0;
}

using SList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

SList test_resolve_list() {
    SList list(nullptr, curl_slist_free_all);
    const char *setting = get_environment(kTestResolveVariable);
    std::string entries = setting ? setting : "";
    for (size_t begin = 0; begin < entries.size();) {
        size_t end = std::min(entries.find(';', begin), entries.size());
        if (end > begin) {
            curl_slist *grown =
                curl_slist_append(list.get(), entries.substr(begin, end - begin).c_str());
            if (grown) {
                list.release();
                list.reset(grown);
            }
        }
        begin = end + 1;
    }
    return list;
}

} // namespace

bool start_transfers(std::string *problem) {
    CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) *problem = curl_easy_strerror(code);
    return code == CURLE_OK;
}

TransferResult transfer(const std::string &url, const char *user_agent, const DataSink &data,
                        const ProgressSink &progress, const std::atomic<bool> &cancel) {
    TransferResult result;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        result.error = curl_easy_strerror(CURLE_FAILED_INIT);
        return result;
    }
    TransferState state{&data, &progress, &cancel};
    char error_text[CURL_ERROR_SIZE] = "";
    CURL *handle = curl.get();
    // A download from https is never taken over to plain http.
    const char *redirects = url.starts_with("https:") ? "https" : "http,https";
    SList resolve = test_resolve_list();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, redirects);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &state);
    if (resolve) curl_easy_setopt(handle, CURLOPT_RESOLVE, resolve.get());

    CURLcode code = curl_easy_perform(handle);
    result.received = state.received;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (cancel.load()) {
        result.outcome = Outcome::kCancelled;
    } else if (state.write_failed) {
        result.outcome = Outcome::kWriteFailed;
    } else if (code != CURLE_OK) {
        result.error = *error_text ? error_text : curl_easy_strerror(code);
        bool replied = status != 0 && code != CURLE_HTTP_RETURNED_ERROR;
        result.outcome = replied ? Outcome::kReadFailed : Outcome::kOpenFailed;
    } else if (status < 200 || status > 299) {
        result.error = "The server replied with status " + std::to_string(status);
    } else if (length >= 0 && length != state.received) {
        result.outcome = Outcome::kReadFailed;
        result.error = "The reply ended after " + std::to_string(state.received) + " of " +
                       std::to_string(length) + " bytes";
    } else {
        result.outcome = Outcome::kComplete;
    }
    return result;
}

} // namespace platform
