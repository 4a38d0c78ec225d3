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

// Waits up to timeout_ms for `events` (POLLIN, POLLOUT) on fd. Gives 1 when
// the descriptor is ready (an error or hang-up counts as ready: the next call
// on it reports it), 0 when the time passed, -1 with errno set when the wait
// itself failed. A signal does not cut the wait short.
inline int wait_for_descriptor(int fd, short events, long timeout_ms)
{
    const long deadline = monotonic_ms() + timeout_ms;
    for (;;) {
        long left = deadline - monotonic_ms();
        if (left < 0) left = 0;
        pollfd entry = {fd, events, 0};
        int ready = poll(&entry, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return -1;
        if (ready == 0) return 0;
        if (entry.revents & POLLNVAL) {
            errno = EBADF;
            return -1;
        }
        return 1;
    }
}

} // namespace zekora

#endif
