// Network printers over TCP (IPv4, raw port 9100 by default).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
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

void net_shutdown(zk_device &slot)
{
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
