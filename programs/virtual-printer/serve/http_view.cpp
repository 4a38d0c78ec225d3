#include "serve/http_view.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace zkvp {

namespace {

using nlohmann::json;

const char *page_kind(Page::Kind k) { return k == Page::Kind::Receipt ? "receipt" : "label"; }

json mark_json(const Mark &m)
{
    json j = {{"kind", mark_kind_name(m.kind)}, {"x", m.x}, {"y", m.y}, {"width", m.width}, {"height", m.height}};
    if (!m.text.empty()) j[m.kind == Mark::Kind::Barcode || m.kind == Mark::Kind::Symbol ? "payload" : "text"] = m.text;
    if (!m.symbology.empty()) j[m.kind == Mark::Kind::Shape ? "shape" : "symbology"] = m.symbology;
    if (!m.style.empty()) j["style"] = m.style;
    return j;
}

// A job as the list shows it; `whole` adds its transcript and each page's marks.
json job_json(const Job &job, bool whole)
{
    json pages = json::array();
    json text = json::array(), barcodes = json::array(), qr = json::array(), symbols = json::array();
    for (size_t k = 0; k < job.pages.size(); ++k) {
        const StoredPage &p = job.pages[k];
        json page = {{"index", k},
                     {"kind", page_kind(p.kind)},
                     {"width", p.width},
                     {"height", p.height},
                     {"png", "/api/jobs/" + std::to_string(job.id) + "/pages/" + std::to_string(k) + ".png"}};
        if (p.kind == Page::Kind::Label) page.update({{"sets", p.sets}, {"copies", p.copies}});
        json marks = json::array();
        for (const Mark &m : p.marks) {
            if (whole) marks.push_back(mark_json(m));
            if (m.kind == Mark::Kind::Text) text.push_back(m.text);
            const json symbol = {{"symbology", m.symbology}, {"payload", m.text}, {"page", k}};
            if (m.kind == Mark::Kind::Barcode) barcodes.push_back(symbol);
            if (m.kind == Mark::Kind::Symbol && m.symbology == "QR") qr.push_back(symbol);
            else if (m.kind == Mark::Kind::Symbol) symbols.push_back(symbol);
        }
        if (whole) page["marks"] = std::move(marks);
        pages.push_back(std::move(page));
    }
    json j = {{"id", job.id},         {"printer", job.printer}, {"title", job.title},
              {"dialect", job.dialect}, {"profile", job.profile}, {"started_ms", job.started_ms},
              {"ended_ms", job.ended_ms}, {"bytes", job.bytes},   {"pages", std::move(pages)},
              {"text", std::move(text)}, {"barcodes", std::move(barcodes)}, {"qr_codes", std::move(qr)},
              {"symbols", std::move(symbols)}};
    if (whole) j["transcript"] = job.transcript;
    return j;
}

// A number from a query parameter, held to lo..hi; `fallback` when absent or no number.
long long param(const httplib::Request &req, const char *name, long long fallback, long long lo, long long hi)
{
    if (!req.has_param(name)) return fallback;
    const std::string v = req.get_param_value(name);
    char *end = nullptr;
    const long long n = std::strtoll(v.c_str(), &end, 10);
    if (v.empty() || *end) return fallback;
    return std::max(lo, std::min(n, hi));
}

// The server's threads, with a bound on the connections waiting for one:
// beyond it the listening thread serves the connection itself, and takes no
// new one meanwhile (they wait in the kernel's backlog).
class BoundedPool final : public httplib::TaskQueue {
public:
    BoundedPool(size_t threads, int most_waiting) : pool_(threads), most_(most_waiting) {}
    void enqueue(std::function<void()> fn) override
    {
        if (waiting_.fetch_add(1) >= most_) {
            fn();
            waiting_.fetch_sub(1);
            return;
        }
        pool_.enqueue([this, fn = std::move(fn)] {
            fn();
            waiting_.fetch_sub(1);
        });
    }
    void shutdown() override { pool_.shutdown(); }

private:
    httplib::ThreadPool pool_;
    const int most_;
    std::atomic<int> waiting_{0};
};

// One client's connection as cpp-httplib reads and writes it, with the
// time-outs of the live view: a read waits at most the read time-out, and a
// whole request must arrive within kRequestDeadlineS of its start, so a
// client that trickles bytes holds a thread no longer than that.
class ClientStream final : public httplib::Stream {
public:
    static constexpr int kRequestDeadlineS = 10;

    ClientStream(int fd, int read_timeout_s, int write_timeout_s)
        : fd_(fd), read_timeout_ms_(read_timeout_s * 1000), write_timeout_ms_(write_timeout_s * 1000)
    {
    }

    // Waits up to `ms` for the start of the next request; when it has
    // come, its deadline runs.
    bool next_request(int ms)
    {
        if (used_ == filled_ && !wait(POLLIN, ms)) return false;
        deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(kRequestDeadlineS);
        return true;
    }

    bool is_readable() const override { return used_ < filled_ || wait(POLLIN, read_wait_ms()); }
    bool is_writable() const override { return wait(POLLOUT, write_timeout_ms_); }

    ssize_t read(char *ptr, size_t size) override
    {
        if (used_ == filled_) {
            if (!wait(POLLIN, read_wait_ms())) return -1;
            const ssize_t n = recv(fd_, buffer_, sizeof buffer_, 0);
            if (n <= 0) return n < 0 ? -1 : 0;
            filled_ = static_cast<size_t>(n);
            used_ = 0;
        }
        const size_t n = std::min(size, filled_ - used_);
        std::memcpy(ptr, buffer_ + used_, n);
        used_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        if (!is_writable()) return -1;
        return send(fd_, ptr, size, MSG_NOSIGNAL);
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override { address(true, ip, port); }
    void get_local_ip_and_port(std::string &ip, int &port) const override { address(false, ip, port); }
    socket_t socket() const override { return fd_; }

private:
    int read_wait_ms() const
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ -
                                                                               std::chrono::steady_clock::now());
        return static_cast<int>(std::max<long long>(0, std::min<long long>(left.count(), read_timeout_ms_)));
    }

    bool wait(short events, int timeout_ms) const
    {
        pollfd p{fd_, events, 0};
        for (;;) {
            const int r = poll(&p, 1, timeout_ms);
            if (r < 0 && errno == EINTR) continue;
            return r > 0 && (p.revents & (events | POLLHUP | POLLERR));
        }
    }

    void address(bool remote, std::string &ip, int &port) const
    {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        ip.clear();
        port = 0;
        if ((remote ? getpeername(fd_, reinterpret_cast<sockaddr *>(&a), &len)
                    : getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len)) != 0 ||
            a.sin_family != AF_INET)
            return;
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        ip = text;
        port = ntohs(a.sin_port);
    }

    const int fd_;
    const int read_timeout_ms_, write_timeout_ms_;
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now();
    char buffer_[4096];
    size_t used_ = 0, filled_ = 0;
};

// The server, with a bound on the connections served at once for each
// client address, and the connection's time-outs.
class GuardedServer final : public httplib::Server {
private:
    bool process_and_close_socket(socket_t sock) override
    {
        ClientStream stream(sock, static_cast<int>(read_timeout_sec_), static_cast<int>(write_timeout_sec_));
        std::string client;
        int client_port = 0;
        stream.get_remote_ip_and_port(client, client_port);
        if (!admit(client)) {
            refuse(sock);
            shutdown(sock, SHUT_RDWR);
            close(sock);
            return false;
        }
        bool served = false;
        // The first request may take the read time-out to start, the next
        // ones the keep-alive time. A connection that has sent nothing after
        // a moment is idle: each client has at most kMostIdlePerClient of
        // those waiting at once, the others are turned away.
        int wait_ms = static_cast<int>(read_timeout_sec_) * 1000;
        for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
            bool started = stream.next_request(kIdleAfterMs);
            if (!started) {
                if (!idle(client, +1)) {
                    if (left == keep_alive_max_count_) refuse(sock);
                    break;
                }
                started = stream.next_request(wait_ms - kIdleAfterMs);
                idle(client, -1);
            }
            if (!started) break;
            bool closed = false;
            served = process_request(stream, left == 1, closed, nullptr);
            if (!served || closed) break;
            wait_ms = static_cast<int>(keep_alive_timeout_sec_) * 1000;
        }
        shutdown(sock, SHUT_RDWR);
        close(sock);
        release(client);
        return served;
    }

    static constexpr int kIdleAfterMs = 100;

    static void refuse(int sock)
    {
        static const char kBusy[] = "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\n"
                                    "Content-Length: 0\r\n\r\n";
        (void)!send(sock, kBusy, sizeof kBusy - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    }

    // Counts a connection of `client` in (+1) or out (-1) of the idle ones;
    // false when it would be one too many.
    bool idle(const std::string &client, int change)
    {
        std::lock_guard<std::mutex> hold(lock_);
        int &n = idle_[client];
        if (change > 0 && n >= HttpView::kMostIdlePerClient) {
            if (n == 0) idle_.erase(client);
            return false;
        }
        n += change;
        if (n <= 0) idle_.erase(client);
        return true;
    }

    bool admit(const std::string &client)
    {
        std::lock_guard<std::mutex> hold(lock_);
        int &open = open_[client];
        if (open >= HttpView::kMostPerClient) return false;
        ++open;
        return true;
    }

    void release(const std::string &client)
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (--open_[client] <= 0) open_.erase(client);
    }

    std::mutex lock_;
    std::map<std::string, int> open_, idle_;
};

// `value` (a Host header, or the host and port of an Origin) names this
// server: its address, localhost or a name it was given, with its port or none.
bool names_us(const std::string &value, const std::string &address, int port, const std::vector<std::string> &hosts)
{
    std::string host = value;
    const size_t colon = value.rfind(':');
    if (colon != std::string::npos) {
        if (value.substr(colon + 1) != std::to_string(port)) return false;
        host = value.substr(0, colon);
    }
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    if (host == "localhost" || host == address) return true;
    // A server on every address answers to each of them written out.
    in_addr any{};
    if (address == "0.0.0.0" && inet_pton(AF_INET, host.c_str(), &any) == 1) return true;
    return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
}

void send_json(httplib::Response &res, const json &j, int status = 200)
{
    res.status = status;
    res.set_content(j.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

} // namespace

HttpView::HttpView(JobStore &jobs, std::atomic<uint8_t> &status, std::vector<std::string> printers,
                   std::vector<std::string> hosts)
    : jobs_(jobs), status_(status), printers_(std::move(printers)), hosts_(std::move(hosts)),
      server_(std::make_unique<GuardedServer>())
{
    for (std::string &h : hosts_)
        std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return std::tolower(c); });
}

HttpView::~HttpView() { stop(); }

void HttpView::stop()
{
    jobs_.close();
    // A stop before the server runs would be lost: wait until it runs, or
    // has given up.
    while (thread_.joinable() && !finished_.load()) {
        if (server_->is_running()) {
            server_->stop();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (thread_.joinable()) thread_.join();
}

bool HttpView::start(const std::string &address, int port, std::string *error)
{
    server_->new_task_queue = [] { return new BoundedPool(kThreads, kMostConnections); };
    server_->set_payload_max_length(kMostRequestBytes);
    // A body larger than that is refused on its header, before a byte of it is read.
    server_->set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        // A page served from another name (a rebound DNS name) reads and
        // changes nothing here.
        if (!names_us(req.get_header_value("Host"), address_, port_, hosts_)) {
            res.set_header("Connection", "close");
            send_json(res, {{"error", "the Host header names no address of this printer"}}, 400);
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.method != "GET" && req.method != "HEAD" && req.has_header("Origin")) {
            const std::string origin = req.get_header_value("Origin");
            if (origin.compare(0, 7, "http://") != 0 || !names_us(origin.substr(7), address_, port_, hosts_)) {
                send_json(res, {{"error", "requests from the page " + origin + " are refused"}}, 403);
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        const std::string length = req.get_header_value("Content-Length");
        if (length.empty() || std::strtoull(length.c_str(), nullptr, 10) <= kMostRequestBytes)
            return httplib::Server::HandlerResponse::Unhandled;
        res.set_header("Connection", "close");
        send_json(res, {{"error", "the request body is larger than 64 KiB"}}, 413);
        return httplib::Server::HandlerResponse::Handled;
    });
    server_->set_keep_alive_timeout(2);
    server_->set_read_timeout(kReadTimeoutS, 0);
    server_->set_write_timeout(10, 0);
    // The port is this server's alone (no SO_REUSEPORT, which would let a
    // second printer answer on it); the listening socket is kept for its
    // backlog.
    int listening = -1;
    server_->set_socket_options([&listening](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listening = sock;
    });
    routes();
    address_ = address;
    errno = 0;
    port_ = port == 0 ? server_->bind_to_any_port(address) : (server_->bind_to_port(address, port) ? port : -1);
    if (port_ < 0) {
        *error = "cannot listen on " + address + ":" + std::to_string(port) +
                 (errno ? std::string(": ") + std::strerror(errno) : std::string());
        return false;
    }
    if (listening >= 0) listen(listening, kBacklog);
    // The server's threads take no SIGINT or SIGTERM: those stop the
    // printer, on the thread that runs it.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        finished_.store(true);
    });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return true;
}

void HttpView::routes()
{
    httplib::Server &s = *server_;
    s.Get("/", [](const httplib::Request &, httplib::Response &res) {
        res.set_header("Content-Security-Policy", "default-src 'self'; img-src 'self'; style-src 'unsafe-inline'; "
                                                  "script-src 'unsafe-inline'");
        res.set_content(kLivePage, "text/html; charset=utf-8");
    });
    s.Get("/api/printer", [this](const httplib::Request &, httplib::Response &res) {
        send_json(res, {{"printers", printers_}, {"status", status_.load()}, {"jobs", jobs_.count()},
                        {"bytes", jobs_.bytes()}, {"most_jobs", JobStore::kMostJobs},
                        {"most_bytes", JobStore::kMostBytes}, {"last_id", jobs_.last_id()}});
    });
    s.Put("/api/status", [this](const httplib::Request &req, httplib::Response &res) {
        const json body = json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.contains("status") || !body["status"].is_number_integer() ||
            body["status"].get<long long>() < 0 || body["status"].get<long long>() > 255)
            return send_json(res, {{"error", "the body must be {\"status\": 0..255}"}}, 400);
        status_ = static_cast<uint8_t>(body["status"].get<int>());
        send_json(res, {{"status", status_.load()}});
    });
    s.Get("/api/jobs", [this](const httplib::Request &req, httplib::Response &res) {
        json list = json::array();
        for (const auto &j : jobs_.after(static_cast<uint64_t>(param(req, "since", 0, 0, 1LL << 62))))
            list.push_back(job_json(*j, false));
        send_json(res, {{"jobs", std::move(list)}, {"last_id", jobs_.last_id()}});
    });
    s.Delete("/api/jobs", [this](const httplib::Request &, httplib::Response &res) {
        jobs_.clear();
        send_json(res, {{"cleared", true}});
    });
    s.Get(R"(/api/jobs/(\d{1,18}))", [this](const httplib::Request &req, httplib::Response &res) {
        const auto job = jobs_.get(std::stoull(req.matches[1].str()));
        if (!job) return send_json(res, {{"error", "no such job"}}, 404);
        send_json(res, job_json(*job, true));
    });
    s.Get(R"(/api/jobs/(\d{1,18})/pages/(\d{1,9})\.png)", [this](const httplib::Request &req, httplib::Response &res) {
        const auto job = jobs_.get(std::stoull(req.matches[1].str()));
        const size_t k = std::stoul(req.matches[2].str());
        if (!job || k >= job->pages.size()) return send_json(res, {{"error", "no such page"}}, 404);
        const std::vector<uint8_t> &png = job->pages[k].png;
        res.set_content(std::string(png.begin(), png.end()), "image/png");
    });
    // The first job after `since`, as soon as it ends; 204 after `timeout` ms.
    s.Get("/api/wait", [this](const httplib::Request &req, httplib::Response &res) {
        const auto since = static_cast<uint64_t>(param(req, "since", static_cast<long long>(jobs_.last_id()), 0, 1LL << 62));
        const auto timeout = std::chrono::milliseconds(param(req, "timeout", 10000, 0, kLongestWaitMs));
        const auto job = jobs_.wait_after(since, timeout);
        if (!job) {
            res.status = 204;
            return;
        }
        send_json(res, job_json(*job, true));
    });
    // Server-sent events: "job" with the new job's id, as each one ends.
    s.Get("/api/events", [this](const httplib::Request &, httplib::Response &res) {
        if (watchers_.fetch_add(1) >= kMostWatchers) {
            watchers_.fetch_sub(1);
            return send_json(res, {{"error", "too many pages follow the printer"}}, 503);
        }
        auto last = std::make_shared<uint64_t>(jobs_.last_id());
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, last](size_t, httplib::DataSink &sink) {
                const auto job = jobs_.wait_after(*last, std::chrono::seconds(15));
                std::string event = ": still here\n\n";
                if (job) {
                    *last = job->id;
                    event = "event: job\ndata: " + std::to_string(job->id) + "\n\n";
                }
                return sink.is_writable && sink.is_writable() && sink.write(event.data(), event.size());
            },
            [this](bool) { watchers_.fetch_sub(1); });
    });
    s.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        if (res.body.empty()) send_json(res, {{"error", res.status == 404 ? "not found" : "refused"}}, res.status);
    });
}

} // namespace zkvp
