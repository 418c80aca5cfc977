/*
 * Plays back prepared HTTP replies on the loopback address from one background thread, and can
 * hold a reply midway or cut it short. The constructor binds the listener and starts the thread,
 * which waits on the listener and a wake pipe and answers one connection at a time, so a stalled
 * reply holds back later connections too. The request log and the two flags are shared with the
 * caller's thread under the mutex; the routes stay unchanged once the thread runs. A release is
 * lasting: later stalls pass at once. The destructor must wake both kinds of wait before it can
 * join.
 */
#include "tests/fetchet/test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Ends the reading of a request whose blank line does not come; what has been read by then is
// answered.
constexpr size_t kMaxRequest = 64 * 1024;

const char *reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection closed by
// the client, as after a Cancel, into a false result; without it the signal would end the test
// process.
bool send_all(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

std::string header(const std::string &request, const char *name) {
    std::string key = std::string("\r\n") + name + ":";
    for (size_t at = 0; (at = request.find("\r\n", at)) != std::string::npos; at += 2) {
        if (strncasecmp(request.c_str() + at, key.c_str(), key.size()) != 0) continue;
        size_t begin = request.find_first_not_of(' ', at + key.size());
        size_t end = request.find("\r\n", begin);
        return request.substr(begin, end - begin);
    }
    return "";
}

} // namespace

TestServer::TestServer(std::vector<Route> routes) : routes_(std::move(routes)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address leaves the port at 0, so the system picks a free one and getsockname() reads it
    // back. If a step fails, port_ stays 0.
    if (bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        listen(listener_, 16) == 0 &&
        getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
        port_ = ntohs(address.sin_port);
    }
    if (pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    // Started last, since the thread uses the listener and the pipe at once.
    thread_ = std::thread(&TestServer::serve, this);
}

TestServer::~TestServer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock so that a stalled reply cannot miss it between testing the condition
        // and going to sleep.
        stopping_ = true;
    }
    released_cv_.notify_all();
    if (write(wake_[1], "x", 1) < 0) {
    }
    // The thread must be gone before its descriptors are closed below.
    thread_.join();
    for (int fd : {listener_, wake_[0], wake_[1]})
        if (fd >= 0) close(fd);
}

std::string TestServer::url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<SeenRequest> TestServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void TestServer::release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
    }
    released_cv_.notify_all();
}

// Stopping wins over a release: when both flags are set the reply is abandoned.
bool TestServer::wait_for_release() {
    std::unique_lock<std::mutex> lock(mutex_);
    released_cv_.wait(lock, [this] { return released_ || stopping_; });
    return !stopping_;
}

void TestServer::serve() {
    for (;;) {
        pollfd polls[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(polls, 2, -1) < 0) continue;
        // Looked at before the listener, so no new connection is taken once the server is
        // stopping.
        if (polls[1].revents) return;
        int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        answer(connection);
        close(connection);
    }
}

void TestServer::answer(int connection) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequest) {
        ssize_t count = recv(connection, buffer, sizeof buffer, 0);
        if (count <= 0) return;
        request.append(buffer, size_t(count));
    }
    // The path lies between the first two spaces: "GET /f HTTP/1.1" gives "/f".
    size_t path_begin = request.find(' ') + 1;
    std::string path = request.substr(path_begin, request.find(' ', path_begin) - path_begin);
    std::string host = header(request, "Host");
    // Drops the port. Without a colon rfind() gives npos and the host stays whole.
    host = host.substr(0, host.rfind(':'));
    {
        // Logged before the reply goes out, so a client that has its answer will find its request
        // in requests().
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back({path, host, header(request, "User-Agent")});
    }
    Route missing{path, 404, "no such file\n"};
    const Route *route = &missing;
    // The first match wins, so a route for one host has to stand before a general one with the
    // same path.
    for (const Route &candidate : routes_) {
        if (candidate.path == path && (candidate.host.empty() || candidate.host == host)) {
            route = &candidate;
            break;
        }
    }
    long long total = (long long)(route->body.size() * route->repeat);
    std::string head = "HTTP/1.1 " + std::to_string(route->status) + " " + reason(route->status) +
                       "\r\nContent-Length: " + std::to_string(total) + "\r\n";
    for (const std::string &line : route->headers)
        head += line + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!send_all(connection, head.data(), head.size())) return;
    long long sent = 0;
    for (size_t copy = 0; copy < route->repeat; ++copy) {
        const std::string &body = route->body;
        for (size_t at = 0; at < body.size();) {
            // The piece is cut to land exactly on the next limit, because the tests below compare
            // for equality. With 300 KB and a stall at 102400, the first piece is 102400 bytes,
            // then the wait, then the other 204800. The count runs on over repeated copies, and a
            // limit of -1 is not met because sent starts at 0.
            long long piece = (long long)(body.size() - at);
            for (long long limit : {route->stall_after, route->truncate_after})
                if (limit > sent && limit - sent < piece) piece = limit - sent;
            if (sent == route->truncate_after) return;
            if (sent == route->stall_after && !wait_for_release()) return;
            if (piece > 0 && !send_all(connection, body.data() + at, size_t(piece))) return;
            at += size_t(piece);
            sent += piece;
        }
    }
}
