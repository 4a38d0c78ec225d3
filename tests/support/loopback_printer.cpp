/*
 * A server thread running serve() polls a wake pipe, the listening socket and the open clients,
 * while the test's threads read the results through the getters and waits. mutex_ guards the
 * bytes, answers, clients and counters they share, and changed_ wakes the waiters after a pass. To
 * end connections, a caller sets request_, writes a byte to the pipe and waits until serve() has
 * set request_ back to none. The thread starts last in the constructor, once the socket and the
 * pipe exist.
 */
#include "loopback_printer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace zktest {

LoopbackPrinter::LoopbackPrinter(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    // Lets a fixed port be bound again while connections of an earlier listener are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
        close(fd);
        return;
    }
    socklen_t len = sizeof addr;
    // With port 0 the kernel chooses the port in bind(), so the real number has to be read back
    // for port().
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen_fd_ = fd;
    if (pipe(wake_pipe_) != 0) return;
    thread_ = std::thread([this] { serve(); });
}

LoopbackPrinter::~LoopbackPrinter()
{
    // Set before the wake byte, so that the thread leaving poll() finds it at the loop test;
    // without the byte it could sleep out its 200 ms first.
    stop_ = true;
    if (wake_pipe_[1] >= 0) {
        char c = 0;
        ssize_t ignored = write(wake_pipe_[1], &c, 1);
        (void)ignored;
    }
    // Joined before anything is closed: serve() must not poll a closed descriptor, and clients_
    // can then be read without the lock.
    if (thread_.joinable()) thread_.join();
    for (int fd : clients_) close(fd);
    if (listen_fd_ >= 0) close(listen_fd_);
    for (int fd : wake_pipe_)
        if (fd >= 0) close(fd);
}

void LoopbackPrinter::set_status_answer(const Bytes &answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    status_answer_ = answer;
}

void LoopbackPrinter::set_tspl_status_answer(const Bytes &answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    tspl_status_answer_ = answer;
}

Bytes LoopbackPrinter::received() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

bool LoopbackPrinter::wait_for_bytes(size_t count, int timeout_ms) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return received_.size() >= count; });
}

bool LoopbackPrinter::wait_for_disconnect(int timeout_ms) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The count keeps this from succeeding before the first client has been accepted, when
    // clients_ is empty too.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return connections_ > 0 && clients_.empty(); });
}

int LoopbackPrinter::connections() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

int LoopbackPrinter::open_connections() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(clients_.size());
}

bool LoopbackPrinter::wait_for_connections(int accepted, int open, int timeout_ms) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        return connections_ == accepted && static_cast<int>(clients_.size()) == open;
    });
}

void LoopbackPrinter::close_connection()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Must come before the wake byte: serve() looks at request_ only when the pipe is
        // readable, and could otherwise drain the byte while the request is still none.
        request_ = Request::close;
    }
    char c = 0;
    ssize_t ignored = write(wake_pipe_[1], &c, 1);
    (void)ignored;
    // The lock was released above so that serve() can take it; this wait ends when the clients are
    // dropped, or after three seconds.
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(3), [&] { return request_ == Request::none; });
}

void LoopbackPrinter::reset_connection()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        request_ = Request::reset;
    }
    char c = 0;
    ssize_t ignored = write(wake_pipe_[1], &c, 1);
    (void)ignored;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(3), [&] { return request_ == Request::none; });
}

// Called on the server thread with the mutex held.
void LoopbackPrinter::drop_client(size_t index, bool reset)
{
    if (reset) {
        // Lingering switched on with a time of zero makes close() send a reset instead of an
        // orderly end.
        linger hard = {1, 0};
        setsockopt(clients_[index], SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    close(clients_[index]);
    clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(index));
}

void LoopbackPrinter::serve()
{
    while (!stop_) {
        // Entries 0 and 1 are fixed, so the clients start at index 2, where the read loop below
        // begins.
        std::vector<pollfd> fds = {{wake_pipe_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (int fd : clients_) fds.push_back({fd, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), 200) < 0) continue;
        // Held for the rest of the pass, so waiters see its effects as a whole; poll() itself runs
        // unlocked.
        std::lock_guard<std::mutex> lock(mutex_);
        if (fds[0].revents & POLLIN) {
            char drain[16];
            ssize_t ignored = read(wake_pipe_[0], drain, sizeof drain);
            (void)ignored;
            if (request_ != Request::none) {
                while (!clients_.empty()) drop_client(clients_.size() - 1, request_ == Request::reset);
                request_ = Request::none;
                changed_.notify_all();
            }
            // fds may still name clients closed just now, so the list is built afresh. Other ready
            // descriptors are simply reported again by the next poll().
            continue;
        }
        if (fds[1].revents & POLLIN) {
            int fd = accept(listen_fd_, nullptr, nullptr);
            if (fd >= 0) {
                // The new client is not in fds yet; its first bytes are read in a later pass.
                clients_.push_back(fd);
                ++connections_;
            }
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const int client = fds[i].fd;
            // An earlier drop in this pass shifts the positions in clients_, so the index comes
            // from a search and not from i.
            auto it = std::find(clients_.begin(), clients_.end(), client);
            if (it == clients_.end()) continue;
            uint8_t chunk[65536];
            ssize_t n = read(client, chunk, sizeof chunk);
            // Zero is the peer's orderly close and a negative value an error such as a reset; both
            // end the connection.
            if (n <= 0) {
                drop_client(static_cast<size_t>(it - clients_.begin()), false);
                continue;
            }
            received_.insert(received_.end(), chunk, chunk + n);
            // Answer every complete status command seen since the last scan.
            const auto answer = [&](const Bytes &bytes) {
                // An answer left empty means the printer stays silent to that command.
                if (bytes.empty()) return;
                ssize_t ignored = send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                (void)ignored;
            };
            // scan_from_ outlives the read, so a command split over reads is still found. If 1B 21
            // arrives alone, the scan stops at its start; once 3F follows, the three bytes match
            // and are answered once.
            while (scan_from_ + 1 < received_.size()) {
                if (received_[scan_from_] == 0x1B && received_[scan_from_ + 1] == 0x76) {
                    answer(status_answer_);
                    scan_from_ += 2;
                } else if (received_[scan_from_] == 0x1B && received_[scan_from_ + 1] == 0x21) {
                    if (scan_from_ + 2 >= received_.size()) break; // the third byte is still to come
                    if (received_[scan_from_ + 2] == 0x3F) {
                        answer(tspl_status_answer_);
                        scan_from_ += 3;
                    } else {
                        // Moves by one byte only, so a command starting at the third byte is kept:
                        // in 1B 21 1B 76 the scan steps to index 2 and matches there.
                        ++scan_from_;
                    }
                } else {
                    ++scan_from_;
                }
            }
        }
        changed_.notify_all();
    }
}

} // namespace zktest
