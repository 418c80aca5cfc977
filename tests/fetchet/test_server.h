// A small HTTP server on 127.0.0.1 for the downloader's tests and bench: a thread that serves
// a table of routes, one connection at a time, each closed after its reply.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct Route {
    std::string path = {};
    int status = 200;
    std::string body = {};
    // Header lines after Content-Length, such as "Location: /file".
    std::vector<std::string> headers = {};
    // Only for requests naming this host (without the port); empty for any.
    std::string host = {};
    // The body is sent this many times.
    size_t repeat = 1;
    // After this many body bytes the reply waits until release() or the server stops.
    long long stall_after = -1;
    // After this many body bytes the connection is closed; Content-Length stays the whole.
    long long truncate_after = -1;
};

struct SeenRequest {
    std::string path;
    std::string host;
    std::string user_agent;
};

class TestServer {
  public:
    explicit TestServer(std::vector<Route> routes);
    ~TestServer();
    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port><path>"
    std::string url(const std::string &path) const;
    std::vector<SeenRequest> requests() const;
    // Lets stalled replies go on.
    void release();

  private:
    void serve();
    void answer(int connection);
    // Waits while stalled; false when the server stops.
    bool wait_for_release();

    std::vector<Route> routes_;
    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable released_cv_;
    bool released_ = false;
    bool stopping_ = false;
    std::vector<SeenRequest> requests_;
};
