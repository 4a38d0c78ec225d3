// The network printer: a print server on one or more TCP ports.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "serve/connection.h"
#include "serve/servers.h"
#include "serve/worker_pool.h"

namespace zkvp {

namespace {

// A network client as a print server holds it: its own decoder, the bytes
// received and not decoded yet, answers queued when the client does not
// read them yet, and when it last sent. The server's thread receives and
// sends; the decoding runs on the worker pool, one task at a time for a
// client (`decoding`), so its bytes are decoded in the order they came.
// What both sides touch is under `mutex`.
struct NetClient {
    Fd fd;
    std::unique_ptr<Connection> connection;
    std::string title;
    std::string printer; // the listener's name
    bool ready = true;   // poll() saw input, an end or an error (or not asked yet)
    std::chrono::steady_clock::time_point last_input;

    std::mutex mutex;
    std::deque<std::vector<uint8_t>> received; // not decoded yet
    size_t received_bytes = 0;
    std::vector<uint8_t> unsent; // answers the socket did not take yet
    bool answers_dropped = false;
    bool decoding = false; // a task of the pool has it
    bool ending = false;   // no more input: decode what came, then finish
    std::string end_reason;
    long end_number = 0;   // the order of its end among the connections
    bool finished = false; // decoded to its end and committed; the server may drop it

    explicit NetClient(int socket) : fd(socket), last_input(std::chrono::steady_clock::now()) {}
};

// Answers never block the printer: what the socket does not take now waits
// (up to kUnsentAnswers bytes) until it does; beyond that a client that
// never reads its answers loses them.
constexpr size_t kUnsentAnswers = 64 * 1024;
// Input waits for the decoder up to this much a client; beyond it the
// server reads no more from that client until the decoder has caught up.
constexpr size_t kMostUndecoded = 4u << 20;

void send_answers(NetClient &c)
{
    std::lock_guard<std::mutex> lock(c.mutex);
    while (!c.unsent.empty()) {
        const ssize_t n = send(c.fd.get(), c.unsent.data(), c.unsent.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        c.unsent.erase(c.unsent.begin(), c.unsent.begin() + n);
    }
}

// A socket listening on the listener's address and port, or -1 with the
// reason on stderr; *status is the exit status for that case.
Fd open_listener(const Listener &o, int *status)
{
    *status = 1;
    Fd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (listener.get() < 0) {
        std::cerr << "zekora-virtual-printer: socket: " << std::strerror(errno) << "\n";
        return Fd(-1);
    }
    const int yes = 1;
    setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(o.port));
    if (inet_pton(AF_INET, o.address.c_str(), &addr.sin_addr) != 1) {
        std::cerr << "zekora-virtual-printer: \"" << o.address << "\" is not an IPv4 address\n";
        *status = 2;
        return Fd(-1);
    }
    if (bind(listener.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(listener.get(), SOMAXCONN) != 0) {
        std::cerr << "zekora-virtual-printer: cannot listen on " << o.address << ":" << o.port << ": "
                  << std::strerror(errno) << "\n";
        return Fd(-1);
    }
    socklen_t len = sizeof addr;
    getsockname(listener.get(), reinterpret_cast<sockaddr *>(&addr), &len);
    // "listening on ADDR:PORT" as always; a printer given a name says it after.
    std::cout << "listening on " << o.address << ":" << ntohs(addr.sin_port) << (o.named ? " as " + o.name : "")
              << "\n" << std::flush;
    return listener;
}

// Listens like a print server: every connection the kernel queues is
// accepted, each one decoded as its bytes arrive (so one client's silence
// or unread answers hold no one else), and each connection's transcript and
// pictures added as one block when it ends. A client silent for the idle
// time-out is closed, as printers do. Connections are decoded side by side
// on a pool of threads, one per processor (at most WorkerPool::kMostThreads);
// connection numbers follow the order in which the first bytes came, and
// the blocks of the transcript and the jobs of the live view the order in
// which the connections ended, whichever was decoded first.
class TcpServer {
public:
    TcpServer(const ServeOptions &o, const Settings &s, RunOutput &out, std::vector<ListeningSocket> listeners)
        : o_(o), s_(s), out_(out), listeners_(std::move(listeners)), buf_(64 * 1024)
    {
    }

    void run()
    {
        int pipe_fds[2];
        if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            std::cerr << "zekora-virtual-printer: pipe: " << std::strerror(errno) << "\n";
            return;
        }
        wake_read_ = Fd(pipe_fds[0]);
        wake_write_ = Fd(pipe_fds[1]);
        WorkerPool pool(o_.threads ? o_.threads : WorkerPool::threads_for_this_machine());
        pool_ = &pool;
        while (!stop_requested() && !done_jobs(o_, served_)) {
            std::vector<pollfd> fds;
            fds.push_back({wake_read_.get(), POLLIN, 0});
            for (const ListeningSocket &l : listeners_) fds.push_back({l.fd.get(), POLLIN, 0});
            const size_t first_client = fds.size();
            for (const auto &c : clients_) {
                std::lock_guard<std::mutex> lock(c->mutex);
                short events = 0;
                if (!c->ending && c->received_bytes < kMostUndecoded) events |= POLLIN;
                if (!c->unsent.empty()) events |= POLLOUT;
                fds.push_back({c->fd.get(), events, 0});
            }
            if (poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR) break;
            drain_wakes();
            for (size_t k = 0; k < clients_.size(); ++k)
                clients_[k]->ready = (fds[k + first_client].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
            for (const ListeningSocket &l : listeners_) accept_all(l);
            const auto now = std::chrono::steady_clock::now();
            for (size_t k = 0; k < clients_.size() && !stop_requested();)
                if (serve(k, now)) ++k;
        }
        // Connections still open at the end are decoded as far as they came.
        for (auto &c : clients_) end_input(*c, stop_requested() ? "the printer was stopped" : "");
        while (!clients_.empty()) {
            pollfd wake{wake_read_.get(), POLLIN, 0};
            poll(&wake, 1, 200);
            drain_wakes();
            for (size_t k = 0; k < clients_.size();)
                if (!drop_if_finished(k)) ++k;
        }
        pool_ = nullptr;
    }

private:
    // Every queued connection is taken at once.
    void accept_all(const ListeningSocket &listener)
    {
        for (;;) {
            sockaddr_in peer{};
            socklen_t plen = sizeof peer;
            const int fd = accept4(listener.fd.get(), reinterpret_cast<sockaddr *>(&peer), &plen,
                                   SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) break;
            char who[INET_ADDRSTRLEN] = "?";
            inet_ntop(AF_INET, &peer.sin_addr, who, sizeof who);
            clients_.push_back(std::make_unique<NetClient>(fd));
            clients_.back()->title = std::string("tcp from ") + who + ":" + std::to_string(ntohs(peer.sin_port));
            clients_.back()->printer = listener.name;
        }
    }

    // Reads what client k sent, if anything, and drops it once it is
    // decoded to its end; false when it was dropped.
    bool serve(size_t k, std::chrono::steady_clock::time_point now)
    {
        NetClient &c = *clients_[k];
        send_answers(c);
        if (drop_if_finished(k)) return false;
        {
            std::lock_guard<std::mutex> lock(c.mutex);
            if (c.ending) return true;
            // A client whose input waits for the decoder is not idle.
            if (c.received_bytes > 0 || c.decoding) c.last_input = now;
        }
        if (!c.ready) {
            // Nothing came: only the idle time-out can end it.
            if (o_.idle_timeout_s <= 0 || now - c.last_input < std::chrono::seconds(o_.idle_timeout_s)) return true;
            end_input(c, "idle for " + std::to_string(o_.idle_timeout_s) + " s: the printer closed the connection");
            return true;
        }
        const ssize_t n = recv(c.fd.get(), buf_.data(), buf_.size(), MSG_DONTWAIT);
        if (n > 0) {
            c.last_input = now;
            if (!c.connection) start(c);
            std::lock_guard<std::mutex> lock(c.mutex);
            c.received.emplace_back(buf_.data(), buf_.data() + n);
            c.received_bytes += static_cast<size_t>(n);
            schedule(c);
            return true;
        }
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) end_input(c, "");
        return true;
    }

    // The connection's decoder, from its first byte; answers wait in the
    // client's queue, bounded, and wake the server to send them.
    void start(NetClient &c)
    {
        NetClient *self = &c;
        c.connection = std::make_unique<Connection>(
            s_, out_, true,
            [this, self](const std::vector<uint8_t> &b) {
                bool dropped_now = false;
                {
                    std::lock_guard<std::mutex> lock(self->mutex);
                    if (self->unsent.size() + b.size() > kUnsentAnswers) {
                        dropped_now = !self->answers_dropped;
                        self->answers_dropped = true;
                    } else {
                        self->unsent.insert(self->unsent.end(), b.begin(), b.end());
                    }
                }
                // Called from the decoding task, which owns the connection.
                if (dropped_now) self->connection->note("# answers not read by the client: dropped");
                wake();
            },
            c.title, ++numbered_, c.printer);
    }

    // No more input from c: what came is decoded, then the connection
    // ends. A client that never sent a byte has nothing to decode.
    void end_input(NetClient &c, const std::string &why)
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        if (c.ending) return;
        c.ending = true;
        c.end_reason = why;
        if (!c.connection) {
            c.finished = true;
            return;
        }
        c.end_number = ended_++;
        schedule(c);
    }

    // Gives c to the pool unless a task has it already (which then sees the
    // new input or the end). Under c.mutex.
    void schedule(NetClient &c)
    {
        if (c.decoding) return;
        c.decoding = true;
        NetClient *self = &c;
        pool_->post([this, self] { decode(*self); });
    }

    // The pool's task: decodes what c received, in order, and finishes the
    // connection after its last byte when its input has ended.
    void decode(NetClient &c)
    {
        for (;;) {
            std::vector<uint8_t> piece;
            bool finish = false;
            {
                std::lock_guard<std::mutex> lock(c.mutex);
                if (!c.received.empty()) {
                    piece = std::move(c.received.front());
                    c.received.pop_front();
                    c.received_bytes -= piece.size();
                } else if (c.ending) {
                    finish = true;
                } else {
                    c.decoding = false;
                    break;
                }
            }
            if (finish) {
                if (!c.end_reason.empty()) c.connection->note("# " + c.end_reason);
                c.connection->decode_rest();
                commit_in_order(c);
                break;
            }
            c.connection->feed(piece.data(), piece.size());
        }
        wake();
    }

    // Commits c (decoded to its end) and every connection decoded after it
    // whose turn has come, in the order the connections ended. A client
    // stays `decoding` until it is committed.
    void commit_in_order(NetClient &c)
    {
        std::lock_guard<std::mutex> lock(commit_mutex_);
        waiting_[c.end_number] = &c;
        for (auto next = waiting_.find(committed_); next != waiting_.end(); next = waiting_.find(committed_)) {
            NetClient &d = *next->second;
            waiting_.erase(next);
            ++committed_;
            d.connection->commit();
            std::lock_guard<std::mutex> client_lock(d.mutex);
            d.decoding = false;
            d.finished = true;
        }
    }

    // Drops client k when its connection is committed; true then.
    bool drop_if_finished(size_t k)
    {
        NetClient &c = *clients_[k];
        {
            std::lock_guard<std::mutex> lock(c.mutex);
            if (!c.finished || c.decoding) return false;
        }
        if (c.connection) ++served_;
        clients_.erase(clients_.begin() + static_cast<long>(k));
        return true;
    }

    // Tells the server's thread that a client has answers, room for input
    // or an end.
    void wake()
    {
        const char byte = 1;
        while (write(wake_write_.get(), &byte, 1) < 0 && errno == EINTR) {
        }
    }

    void drain_wakes()
    {
        char bytes[256];
        while (read(wake_read_.get(), bytes, sizeof bytes) > 0) {
        }
    }

    const ServeOptions &o_;
    const Settings &s_;
    RunOutput &out_;
    std::vector<ListeningSocket> listeners_;
    std::vector<uint8_t> buf_;
    std::vector<std::unique_ptr<NetClient>> clients_;
    long served_ = 0; // connections that sent bytes and ended
    long numbered_ = 0;
    long ended_ = 0; // connections whose input ended, numbered from 0
    std::mutex commit_mutex_;
    std::map<long, NetClient *> waiting_; // decoded, by end number, not committed
    long committed_ = 0;
    Fd wake_read_, wake_write_;
    WorkerPool *pool_ = nullptr;
};

} // namespace

bool open_tcp_listeners(const ServeOptions &o, std::vector<ListeningSocket> &listeners, int *status)
{
    for (const Listener &l : o.listeners) {
        Fd fd = open_listener(l, status);
        if (fd.get() < 0) return false;
        listeners.push_back(ListeningSocket{std::move(fd), l.name});
    }
    return true;
}

int serve_tcp(const ServeOptions &o, const Settings &s, RunOutput &out, std::vector<ListeningSocket> listeners)
{
    TcpServer(o, s, out, std::move(listeners)).run();
    return 0;
}

} // namespace zkvp
