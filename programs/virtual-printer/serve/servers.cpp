#include "serve/servers.h"

#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>

namespace zkvp {

namespace {

// Set by SIGINT and SIGTERM. An atomic, not a volatile: with the live
// view's threads running, the signal may arrive on any thread (lock-free
// atomics are safe in a signal handler).
std::atomic<int> g_stop{0};
static_assert(std::atomic<int>::is_always_lock_free, "g_stop must be usable in a signal handler");

void on_signal(int) { g_stop.store(1); }

} // namespace

void stop_on_signals()
{
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

bool stop_requested() { return g_stop.load() != 0; }

bool done_jobs(const ServeOptions &o, long served) { return o.jobs > 0 && served >= o.jobs; }

void write_all(int fd, const std::vector<uint8_t> &bytes, bool socket)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = socket ? send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                                 : write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // the peer is gone; nothing to answer to
        done += static_cast<size_t>(n);
    }
}

} // namespace zkvp
