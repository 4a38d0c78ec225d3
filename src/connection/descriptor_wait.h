// Bounded waits on one descriptor. poll() takes any descriptor number, so a
// process holding more than FD_SETSIZE descriptors waits as any other.
#ifndef ZEKORA_CONNECTION_DESCRIPTOR_WAIT_H
#define ZEKORA_CONNECTION_DESCRIPTOR_WAIT_H

#include <poll.h>
#include <time.h>

#include <cerrno>

namespace zekora {

inline long monotonic_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// What wait_for_descriptor() gives when the wake descriptor ended the wait.
constexpr int kWaitWoken = 2;

// Waits up to timeout_ms (negative: without limit) for `events` (POLLIN,
// POLLOUT) on fd, or for wake_fd (when not -1) to become readable. Gives 1
// when fd is ready (an error or hang-up counts as ready: the next call on it
// reports it), kWaitWoken when wake_fd is, 0 when the time passed, -1 with
// errno set when the wait itself failed. A signal does not cut the wait
// short.
inline int wait_for_descriptor(int fd, short events, long timeout_ms, int wake_fd = -1)
{
    const long deadline = monotonic_ms() + timeout_ms;
    for (;;) {
        long left = -1;
        if (timeout_ms >= 0) {
            left = deadline - monotonic_ms();
            if (left < 0) left = 0;
        }
        pollfd entries[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
        int ready = poll(entries, wake_fd >= 0 ? 2 : 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return -1;
        if (ready == 0) return 0;
        if (wake_fd >= 0 && entries[1].revents) return kWaitWoken;
        if (entries[0].revents & POLLNVAL) {
            errno = EBADF;
            return -1;
        }
        return 1;
    }
}

} // namespace zekora

#endif
