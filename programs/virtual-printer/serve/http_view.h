// The printer in a browser and in a test suite (--http): a live page of
// every job as it arrives, and a JSON API of the jobs and what they
// printed, served by cpp-httplib on its own threads.
#ifndef ZEKORA_VP_HTTP_VIEW_H
#define ZEKORA_VP_HTTP_VIEW_H

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "serve/job_store.h"

namespace httplib {
class Server;
}

namespace zkvp {

class HttpView {
public:
    // Requests carry at most this many bytes of body; larger ones are
    // refused before they are read.
    static constexpr size_t kMostRequestBytes = 64 * 1024;
    // Requests are served by this many threads; at most kMostConnections
    // connections are open or waiting for one, the rest wait to be accepted.
    static constexpr int kThreads = 128;
    static constexpr int kMostConnections = 512;
    // At most kMostPerClient connections from one client address are open
    // at once, and at most kMostIdlePerClient of them idle (connected, no
    // request sent after 100 ms); more are answered 503 and closed, so one
    // client's idle connections cannot take every thread.
    static constexpr int kMostPerClient = 256;
    static constexpr int kMostIdlePerClient = 16;
    // A connection that sends no request for this long is closed.
    static constexpr int kReadTimeoutS = 5;
    // The kernel queues this many connections not yet accepted.
    static constexpr int kBacklog = 4096;
    // At most this many pages follow the jobs live, each taking a thread.
    static constexpr int kMostWatchers = 16;
    // The longest a request waits for the next job.
    static constexpr int kLongestWaitMs = 60000;

    // Requests are answered only when their Host names the listening
    // address, localhost or one of `hosts` (a page on another name that
    // resolves to this address gets 400); a request that changes something
    // and sends an Origin must come from one of those too (403).
    HttpView(JobStore &jobs, std::atomic<uint8_t> &status, std::vector<std::string> printers,
             std::vector<std::string> hosts = {});
    ~HttpView();
    HttpView(const HttpView &) = delete;
    HttpView &operator=(const HttpView &) = delete;

    // Listens on the address and port (0: any free port; the port is not
    // shared with another listener) and serves on its own threads; false
    // with *error set when it cannot.
    bool start(const std::string &address, int port, std::string *error);
    int port() const { return port_; }
    void stop();

private:
    void routes();

    JobStore &jobs_;
    std::atomic<uint8_t> &status_;
    std::vector<std::string> printers_;
    std::vector<std::string> hosts_;
    std::string address_;
    std::unique_ptr<httplib::Server> server_;
    std::atomic<bool> finished_{false};
    std::thread thread_;
    std::atomic<int> watchers_{0};
    int port_ = 0;
};

// The live page: one HTML document with its script and styles, nothing
// fetched from elsewhere.
extern const char kLivePage[];

} // namespace zkvp

#endif
