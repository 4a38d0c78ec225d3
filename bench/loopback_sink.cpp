/*
 * Runs a TCP listener on the loopback address in a thread of its own, which reads one connection
 * at a time to its end. connect sets the keep choice and empties the buffer before the library
 * connects, so serve finds both ready at accept. close waits on serve's count of finished
 * connections, then takes the bytes. One mutex guards the flags, the count and the buffer.
 */
#include "loopback_sink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "zekora.h"

namespace zkbench {

LoopbackSink::LoopbackSink()
{
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The port stays zero, so bind picks a free one and getsockname tells which.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(listen_fd_, 4) != 0 || getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        std::perror("loopback sink");
        std::exit(2);
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
}

LoopbackSink::~LoopbackSink()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    // Wakes the accept that serve blocks in; it then fails and the thread can be joined.
    shutdown(listen_fd_, SHUT_RDWR);
    thread_.join();
    ::close(listen_fd_);
}

void LoopbackSink::serve()
{
    static uint8_t chunk[1 << 16];
    for (;;) {
        const int fd = accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) return;
        bool keep;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            keep = keep_;
        }
        for (;;) {
            const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            if (keep) {
                std::lock_guard<std::mutex> lock(mutex_);
                kept_.insert(kept_.end(), chunk, chunk + n);
            }
        }
        ::close(fd);
        std::lock_guard<std::mutex> lock(mutex_);
        ++finished_;
        changed_.notify_all();
        if (stopping_) return;
    }
}

int LoopbackSink::connect(bool keep_bytes)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        keep_ = keep_bytes;
        kept_.clear();
    }
    return zk_connect_net_printer("127.0.0.1", port_, 2000);
}

std::vector<uint8_t> LoopbackSink::close(int handle)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Read before the handle closes: if serve finishes first, the count is already higher and the
    // wait ends at once.
    const int before = finished_;
    lock.unlock();
    zk_close(handle);
    lock.lock();
    changed_.wait(lock, [&] { return finished_ > before; });
    std::vector<uint8_t> bytes;
    bytes.swap(kept_);
    return bytes;
}

} // namespace zkbench
