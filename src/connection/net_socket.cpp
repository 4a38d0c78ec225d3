// Network printers over TCP (IPv4, raw port 9100 by default).
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "descriptor_wait.h"
#include "device_table.h"
#include "transports.h"
#include "zekora.h"

namespace zekora {
namespace {

constexpr int kDefaultPrinterPort = 9100;
constexpr long kConnectWaitMs = 5000;
// How often the waits of a drain and a close look at the connection.
constexpr long kLookEveryMs = 5;

// The kernel's TCP states, as TCP_INFO gives them (net/tcp_states.h).
constexpr int kTcpEstablished = 1;
constexpr int kTcpFinWait2 = 5;
constexpr int kTcpTimeWait = 6;
constexpr int kTcpClose = 7;
constexpr int kTcpCloseWait = 8;

// What the connection has done with our bytes: how many of them the printer
// has acknowledged, how many are still queued (unsent or unacknowledged), the
// TCP state, and a pending error (a reset).
struct SendState {
    uint64_t acked = 0;
    int queued = 0;
    int state = 0;
    int error = 0;
};

bool read_send_state(int fd, SendState *out)
{
    tcp_info info = {};
    socklen_t length = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return false;
    if (ioctl(fd, SIOCOUTQ, &out->queued) != 0) return false;
    socklen_t error_length = sizeof out->error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &out->error, &error_length) != 0) return false;
    // The kernel counts the connection's first sequence number (the SYN) as
    // acknowledged too.
    out->acked = info.tcpi_bytes_acked > 0 ? info.tcpi_bytes_acked - 1 : 0;
    out->state = info.tcpi_state;
    return true;
}

// Reads and drops what the printer sent and nobody read (status answers),
// so that closing the socket ends the connection instead of resetting it.
void discard_input(int fd)
{
    uint8_t unread[4096];
    while (recv(fd, unread, sizeof unread, MSG_DONTWAIT) > 0) {
    }
}

void pause_a_moment()
{
    timespec step = {0, kLookEveryMs * 1000000L};
    nanosleep(&step, nullptr);
}

// Waits for a non-blocking connect to finish; true when it succeeded.
bool finish_connect(int fd)
{
    if (wait_for_descriptor(fd, POLLOUT, kConnectWaitMs) <= 0) return false;
    int pending = 0;
    socklen_t len = sizeof pending;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &len) != 0) return false;
    return pending == 0;
}

} // namespace

int net_write(zk_device &slot, const uint8_t *data, int len)
{
    // A send accepts what fits before the send time-out or a reset by the
    // peer; the rest goes in further sends, until all is accepted or one
    // fails. MSG_NOSIGNAL: a printer that closed or reset the connection
    // gives an error result instead of ending the process with SIGPIPE.
    int total = 0;
    while (total < len) {
        ssize_t n = send(slot.fd, data + total, static_cast<size_t>(len - total), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return ZK_ERR_WRITE;
        total += static_cast<int>(n);
    }
    return total;
}

int net_read(zk_device &slot, uint8_t *buf, int size)
{
    ssize_t n = read(slot.fd, buf, static_cast<size_t>(size));
    return n < 0 ? ZK_ERR_READ : static_cast<int>(n);
}

void net_wake(zk_device &slot)
{
    shutdown(slot.fd, SHUT_RDWR);
}

// Our bytes are taken when the printer has acknowledged every one of them.
// The wait ends early when the connection was reset or ended, or when a
// close has begun (the socket is shut down for sending).
int net_drain(zk_device &slot, int timeout_ms, uint64_t *delivered)
{
    SendState now;
    if (!read_send_state(slot.fd, &now)) return ZK_ERR_WRITE;
    uint64_t progress = now.acked;
    long last_progress = monotonic_ms();
    for (;;) {
        if (delivered) *delivered = now.acked;
        if (now.error != 0) return ZK_ERR_WRITE;
        if (now.queued == 0 && (now.state == kTcpEstablished || now.state == kTcpCloseWait)) return ZK_OK;
        if (now.state != kTcpEstablished && now.state != kTcpCloseWait) return ZK_ERR_WRITE;
        if (now.acked != progress) {
            progress = now.acked;
            last_progress = monotonic_ms();
        } else if (monotonic_ms() - last_progress >= timeout_ms) {
            return ZK_ERR_WRITE;
        }
        pause_a_moment();
        if (!read_send_state(slot.fd, &now)) return ZK_ERR_WRITE;
    }
}

// The orderly end of a connection. The wake of the close shut the socket
// down, so the end follows our data; while the printer still takes it, what
// it sends back is read and dropped (closing a socket with unread input
// would reset the connection and throw away what was still queued), and the
// socket is closed once the printer has taken everything and ended its side
// too, or when it takes nothing for kCloseProgressWaitMs, or, with all
// taken, after kCloseEndWaitMs without its end.
void net_shutdown(zk_device &slot)
{
    shutdown(slot.fd, SHUT_RDWR);
    SendState now;
    uint64_t progress = 0;
    long last_progress = monotonic_ms();
    long all_taken_at = -1;
    while (read_send_state(slot.fd, &now) && now.error == 0) {
        discard_input(slot.fd);
        // Both ends closed (or the socket is gone): nothing can be lost.
        if (now.state == kTcpTimeWait || now.state == kTcpClose) break;
        const long at = monotonic_ms();
        if (now.acked != progress) {
            progress = now.acked;
            last_progress = at;
        }
        // Everything taken, the printer's end still to come.
        if (now.state == kTcpFinWait2) {
            if (all_taken_at < 0) all_taken_at = at;
            if (at - all_taken_at >= kCloseEndWaitMs) break;
        } else if (at - last_progress >= kCloseProgressWaitMs) {
            break;
        }
        pause_a_moment();
    }
    discard_input(slot.fd);
    close(slot.fd);
}

} // namespace zekora

using namespace zekora;

extern "C" ZK_API int zk_connect_net_printer(const char *address, int port, int timeout_ms)
{
    if (!address) return ZK_ERR_PARAM;
    if (port <= 0) port = kDefaultPrinterPort;

    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return ZK_ERR_OPEN;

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
        return ZK_ERR_PARAM;
    }

    if (connect(fd, reinterpret_cast<sockaddr *>(&peer), sizeof peer) != 0) {
        if (errno != EINPROGRESS || !finish_connect(fd)) {
            close(fd);
            return ZK_ERR_OPEN;
        }
    }
    fcntl(fd, F_SETFL, flags);

    int handle = add_device(ZK_DEVICE_NET, nullptr, fd);
    if (handle < 0) close(fd);
    return handle < 0 ? ZK_ERR_PARAM : handle;
}
