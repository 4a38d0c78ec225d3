// Network printers over TCP (IPv4, raw port 9100 by default).
//
// The socket stays non-blocking after the connect: every send and read waits
// in poll() on the socket together with the slot's wake descriptor, so that
// a close in another thread ends the wait without touching the connection.
// Shutting the socket down for reading would make the kernel answer the
// printer's next byte (a late status answer) with a reset, and a reset
// throws away everything still queued for the printer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "../common/failure_reason.h"
#include "descriptor_wait.h"
#include "device_table.h"
#include "transports.h"
#include "zekora.h"

namespace zekora {
namespace {

constexpr int kDefaultPrinterPort = 9100;
constexpr long kConnectWaitMs = 5000;
// How often the waits of a drain and an end look at the connection: the
// arrival of an acknowledgement wakes no poll().
constexpr long kLookEveryMs = 5;

// The kernel's TCP states, as TCP_INFO gives them (net/tcp_states.h).
constexpr int kTcpEstablished = 1;
constexpr int kTcpFinWait2 = 5;
constexpr int kTcpTimeWait = 6;
constexpr int kTcpClose = 7;
constexpr int kTcpCloseWait = 8;

// What went wrong on a connection (zk_device::net_failed): a reset or other
// error, or a send that timed out.
constexpr uint8_t kConnectionFailed = 1;
constexpr uint8_t kSendTimedOut = 2;

// What the connection has done with our bytes: how many of them the printer
// has acknowledged, how many are still queued (unsent or unacknowledged; our
// end counts as one until the printer has seen it), the TCP state, and
// whether the connection failed (a reset) at any time so far.
struct SendState {
    uint64_t acked = 0;
    int queued = 0;
    int state = 0;
    bool failed = false;
};

// The kernel reports a connection's error once, to whichever call looks
// first (a send, a read, SO_ERROR); the slot keeps it for the end of the job.
void note_error(zk_device &slot, int error)
{
    if (error != 0 && error != EAGAIN && error != EWOULDBLOCK && error != EINTR) slot.net_failed |= kConnectionFailed;
}

bool read_send_state(zk_device &slot, SendState *out)
{
    const int fd = slot.fd;
    tcp_info info = {};
    socklen_t length = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return false;
    if (ioctl(fd, SIOCOUTQ, &out->queued) != 0) return false;
    int error = 0;
    socklen_t error_length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &error_length) != 0) return false;
    note_error(slot, error);
    out->failed = (slot.net_failed & kConnectionFailed) != 0;
    // The kernel counts the connection's first sequence number (the SYN) as
    // acknowledged too, and our end (the FIN) once the printer has seen it.
    out->acked = info.tcpi_bytes_acked > 0 ? info.tcpi_bytes_acked - 1 : 0;
    out->state = info.tcpi_state;
    return true;
}

// The printer's side took our data: bytes it acknowledged, capped at what
// was written (the acknowledgement of our end counts one more).
uint64_t taken(const zk_device &slot, const SendState &now)
{
    return now.acked < slot.bytes_written ? now.acked : slot.bytes_written;
}

// Waits up to timeout_ms (negative: without limit) for `events` on the
// socket or for the wake of a close: wait_for_descriptor()'s results.
int wait_socket(const zk_device &slot, short events, long timeout_ms)
{
    return wait_for_descriptor(slot.fd, events, timeout_ms, slot.wake_fd);
}

// Reads and drops what the printer sent and nobody read (status answers).
// True once the printer has ended its side.
bool discard_input(zk_device &slot)
{
    uint8_t unread[4096];
    for (;;) {
        const ssize_t n = recv(slot.fd, unread, sizeof unread, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n == 0) return true;
        if (errno == EINTR) continue;
        note_error(slot, errno);
        return false;
    }
}

// Waits for a non-blocking connect to finish; true when it succeeded.
// True once connected; otherwise *error is the cause (ETIMEDOUT when the
// wait ran out).
bool finish_connect(int fd, int *error)
{
    const int ready = wait_for_descriptor(fd, POLLOUT, kConnectWaitMs);
    if (ready <= 0) {
        *error = ready == 0 ? ETIMEDOUT : errno;
        return false;
    }
    int pending = 0;
    socklen_t len = sizeof pending;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &len) != 0) {
        *error = errno;
        return false;
    }
    *error = pending;
    return pending == 0;
}

// The no-progress rule of a send, a drain and an end: the printer makes
// progress while it acknowledges more of our bytes.
class ProgressWatch {
public:
    explicit ProgressWatch(uint64_t acked) : acked_(acked), since_(monotonic_ms()) {}
    // False once the printer has taken nothing for limit_ms.
    bool moving(uint64_t acked, long limit_ms)
    {
        const long now = monotonic_ms();
        if (acked != acked_) {
            acked_ = acked;
            since_ = now;
            return true;
        }
        return now - since_ < limit_ms;
    }

private:
    uint64_t acked_;
    long since_;
};

} // namespace

int net_write(zk_device &slot, const uint8_t *data, int len)
{
    // A send takes what fits into the socket's queue; while the queue is
    // full the next waits for room, giving up when the printer takes
    // nothing for the connection's time-out (0: no limit) or a close
    // begins. MSG_NOSIGNAL: a printer that closed or reset the connection
    // gives an error result instead of ending the process with SIGPIPE.
    // A failed call drops the count of what went out; the slot still counts
    // it, so that the end of the job compares like with like.
    int total = 0;
    SendState now;
    ProgressWatch watch(read_send_state(slot, &now) ? now.acked : 0);
    auto fail = [&slot, &total] {
        slot.bytes_written += static_cast<uint64_t>(total);
        return ZK_ERR_WRITE;
    };
    while (total < len) {
        const ssize_t n =
            send(slot.fd, data + total, static_cast<size_t>(len - total), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            total += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            if (n < 0) note_error(slot, errno);
            return fail();
        }
        const int ready = wait_socket(slot, POLLOUT, slot.io_timeout_ms > 0 ? kLookEveryMs * 40 : -1);
        if (ready < 0) return fail();
        if (slot.io_timeout_ms > 0) {
            if (!read_send_state(slot, &now) || now.failed) return fail();
            if (ready == 0 && !watch.moving(now.acked, slot.io_timeout_ms)) {
                slot.net_failed |= kSendTimedOut;
                return fail();
            }
        }
    }
    return total;
}

int net_read(zk_device &slot, uint8_t *buf, int size)
{
    const int ready = wait_socket(slot, POLLIN, slot.io_timeout_ms > 0 ? slot.io_timeout_ms : -1);
    // A close began: the read ends as if the printer had closed.
    if (ready == kWaitWoken) return 0;
    if (ready <= 0) return ZK_ERR_READ;
    // Readable: data, the printer's end or an error, never nothing.
    const ssize_t n = recv(slot.fd, buf, static_cast<size_t>(size), MSG_DONTWAIT);
    if (n >= 0) return static_cast<int>(n);
    note_error(slot, errno);
    return ZK_ERR_READ;
}

int net_read_within(zk_device &slot, uint8_t *buf, int size, int timeout_ms)
{
    const int ready = wait_socket(slot, POLLIN, timeout_ms);
    if (ready == kWaitWoken || ready == 0) return 0;
    if (ready < 0) return ZK_ERR_READ;
    const ssize_t n = recv(slot.fd, buf, static_cast<size_t>(size), MSG_DONTWAIT);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    note_error(slot, errno);
    return ZK_ERR_READ;
}

void net_wake(zk_device &slot)
{
    // Without a wake descriptor only a shutdown ends a wait: the printer's
    // next byte may then reset the connection.
    if (slot.wake_fd < 0) {
        shutdown(slot.fd, SHUT_RDWR);
        return;
    }
    const uint64_t one = 1;
    // The counter cannot overflow from one close; a failure leaves the wait
    // to its time-out.
    [[maybe_unused]] const ssize_t n = write(slot.wake_fd, &one, sizeof one);
}

// Our bytes are taken when the printer has acknowledged every one of them.
// The wait ends early when the connection was reset or ended, or when a
// close has begun.
int net_drain(zk_device &slot, int timeout_ms, uint64_t *delivered)
{
    SendState now;
    if (!read_send_state(slot, &now)) return ZK_ERR_WRITE;
    ProgressWatch watch(now.acked);
    for (;;) {
        if (delivered) *delivered = taken(slot, now);
        if (now.failed) return ZK_ERR_WRITE;
        if (now.queued == 0 && (now.state == kTcpEstablished || now.state == kTcpCloseWait)) return ZK_OK;
        if (now.state != kTcpEstablished && now.state != kTcpCloseWait) return ZK_ERR_WRITE;
        if (!watch.moving(now.acked, timeout_ms)) return ZK_ERR_WRITE;
        // Input is left for the caller's reads (no POLLIN); a close, an
        // error or a hang-up ends the pause early.
        if (wait_socket(slot, 0, kLookEveryMs) == kWaitWoken) return ZK_ERR_WRITE;
        if (!read_send_state(slot, &now)) return ZK_ERR_WRITE;
    }
}

// The orderly end of a connection. Only our sending side is shut down, so
// the end follows our data; what the printer still sends is read and
// dropped, and the socket is closed once the printer has taken everything
// and ended its side too. A reset at any time before that is a failure; so
// is a printer that takes nothing for progress_wait_ms. With everything
// taken, the printer's end is waited for end_wait_ms at most. After a
// send timed out the printer has already taken nothing for the
// connection's time-out, and the wait is no longer than that.
int net_shutdown(zk_device &slot, long progress_wait_ms, long end_wait_ms, uint64_t *delivered)
{
    if ((slot.net_failed & kSendTimedOut) && slot.io_timeout_ms < progress_wait_ms)
        progress_wait_ms = slot.io_timeout_ms;
    shutdown(slot.fd, SHUT_WR);
    SendState now;
    bool failed = !read_send_state(slot, &now);
    ProgressWatch watch(now.acked);
    bool printer_ended = false;
    long all_taken_at = -1;
    uint64_t took = taken(slot, now);
    while (!failed) {
        if (discard_input(slot)) printer_ended = true;
        if (!read_send_state(slot, &now) || now.failed) {
            failed = true;
            break;
        }
        took = taken(slot, now);
        // Our end acknowledged: the printer has every byte.
        const bool all_taken =
            now.state == kTcpFinWait2 || now.state == kTcpTimeWait || (now.state == kTcpClose && now.queued == 0);
        if (all_taken) {
            took = slot.bytes_written;
            if (printer_ended || now.state != kTcpFinWait2) break;
            const long at = monotonic_ms();
            if (all_taken_at < 0) all_taken_at = at;
            if (at - all_taken_at >= end_wait_ms) break;
        } else if (now.state == kTcpClose || !watch.moving(now.acked, progress_wait_ms)) {
            failed = true;
            break;
        }
        // Input, the printer's end or a reset end the wait at once; the
        // close's own wake does not.
        wait_for_descriptor(slot.fd, POLLIN, kLookEveryMs);
    }
    discard_input(slot);
    if (slot.net_failed & kConnectionFailed) failed = true;
    close(slot.fd);
    if (delivered) *delivered = took;
    return failed ? ZK_ERR_WRITE : ZK_OK;
}

} // namespace zekora

using namespace zekora;

extern "C" ZK_API int zk_connect_net_printer(const char *address, int port, int timeout_ms)
{
    if (!address) return ZK_ERR_PARAM;
    if (port <= 0) port = kDefaultPrinterPort;

    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail_because(ZK_ERR_OPEN, "cannot make a socket: %s", errno_words(errno, nullptr));

    // The time-outs are kept on the socket for anyone who looks; the waits
    // of the library's sends and reads use the slot's copy.
    timeval io_timeout;
    io_timeout.tv_sec = timeout_ms / 1000;
    io_timeout.tv_usec = (timeout_ms % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &io_timeout, sizeof io_timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &io_timeout, sizeof io_timeout);

    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);

    sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
    if (inet_pton(AF_INET, address, &peer.sin_addr) != 1) {
        close(fd);
        return fail_because(ZK_ERR_PARAM, "\"%.64s\" is no dotted IPv4 address", address);
    }

    if (connect(fd, reinterpret_cast<sockaddr *>(&peer), sizeof peer) != 0) {
        int error = errno;
        if (error != EINPROGRESS || !finish_connect(fd, &error)) {
            close(fd);
            return fail_because(ZK_ERR_OPEN, "cannot connect to %s:%d: %s", address, port,
                                error == ETIMEDOUT ? "no answer within 5 s" : errno_words(error, nullptr));
        }
    }
    int handle = add_device(ZK_DEVICE_NET, nullptr, fd);
    if (handle < 0) {
        close(fd);
        return fail_because(ZK_ERR_PARAM, "all %d connections are open; close one first", kMaxDevices);
    }
    if (zk_device *slot = get_device_info(handle)) {
        SlotLock lock(*slot);
        slot->io_timeout_ms = timeout_ms > 0 ? timeout_ms : 0;
    }
    return handle;
}
