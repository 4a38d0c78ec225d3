/*
 * Opens a printer from a parsed PrinterUri, over USB, a serial port or the network, and holds the
 * library's handle until the connection ends. open() turns a failure into a code, a kind
 * (transient or permanent) and a message. A connection ends either with finish(), which passes on
 * the count zk_close_job gives, or with close(), which the destructor also calls. write_all sends
 * a whole buffer through a handle, and the last two functions deal with plain file descriptors and
 * need no printer.
 */
#include "printer_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "zekora.h"

namespace zkprograms {
namespace {

// The host as a dotted IPv4 address: the library takes nothing else.
bool resolve_ipv4(const std::string &host, std::string &address, std::string &error)
{
    in_addr numeric{};
    if (inet_pton(AF_INET, host.c_str(), &numeric) == 1) {
        address = host;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    // Only IPv4 results are asked for, and the first one is used; the others are not tried.
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || !found) {
        error = "cannot resolve host \"" + host + "\" to an IPv4 address: " + gai_strerror(rc);
        return false;
    }
    char text[INET_ADDRSTRLEN] = {};
    const auto *in = reinterpret_cast<const sockaddr_in *>(found->ai_addr);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    freeaddrinfo(found);
    address = text;
    return true;
}

} // namespace

PrinterConnection::~PrinterConnection() { close(); }

void PrinterConnection::close()
{
    // Open handles are above 0, so 0 stands for no connection and a second close() does nothing.
    if (handle_ > 0) zk_close(handle_);
    handle_ = 0;
}

int PrinterConnection::finish(uint64_t &delivered)
{
    delivered = 0;
    if (handle_ <= 0) return ZK_ERR_PARAM;
    // stall_ms_ was set by open() from the URI. The handle is given up whatever the result, so the
    // destructor does not close it again.
    const int rc = zk_close_job(handle_, stall_ms_, &delivered);
    handle_ = 0;
    return rc;
}

bool PrinterConnection::open(const PrinterUri &uri, int default_timeout_ms, int &code, OpenFailure &failure,
                             std::string &error)
{
    // The object can be opened again: the former connection goes first, and handle_ stays 0 if
    // this open fails.
    close();
    stall_ms_ = stall_limit_ms(uri);
    failure = OpenFailure::none;
    code = ZK_OK;
    // The library's reason for this open, if it gives one.
    const std::string reason_before = zk_last_error_message();
    int rc = ZK_ERR_OPEN;
    switch (uri.kind) {
    case PrinterKind::usb_first: rc = zk_open_usb(); break;
    case PrinterKind::usb_ids: rc = zk_open_usb_by_vid_pid(uri.vendor, uri.product); break;
    case PrinterKind::usb_index: rc = zk_open_usb_ex(uri.index); break;
    case PrinterKind::serial: {
        struct stat st {};
        if (stat(uri.path.c_str(), &st) != 0) {
            const int e = errno;
            error = "cannot open serial port " + uri.path + ": " + std::strerror(e);
            code = ZK_ERR_OPEN;
            // A missing path may still appear, as when an adapter is plugged in; other stat errors
            // count as permanent.
            failure = e == ENOENT ? OpenFailure::transient : OpenFailure::permanent;
            return false;
        }
        if (!S_ISCHR(st.st_mode)) {
            error = "cannot open serial port " + uri.path + ": not a character device";
            code = ZK_ERR_OPEN;
            failure = OpenFailure::permanent;
            return false;
        }
        // A character device that is no terminal (/dev/null, /dev/zero) is
        // no serial port, and never becomes one.
        const int probe = ::open(uri.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        // A probe that cannot open the port decides nothing: zk_open_serial still tries, and its
        // result counts.
        if (probe >= 0) {
            const bool terminal = isatty(probe) != 0;
            ::close(probe);
            if (!terminal) {
                error = "cannot open serial port " + uri.path + ": not a serial port (not a terminal device)";
                code = ZK_ERR_OPEN;
                failure = OpenFailure::permanent;
                return false;
            }
        }
        rc = zk_open_serial(uri.path.c_str(), uri.baud);
        break;
    }
    case PrinterKind::net: {
        std::string address;
        if (!resolve_ipv4(uri.host, address, error)) {
            code = ZK_ERR_OPEN;
            failure = OpenFailure::transient;
            return false;
        }
        // A timeout of 0 in the URI is used as given; only a negative one falls back to the
        // default.
        const int timeout = uri.timeout_ms >= 0 ? uri.timeout_ms : default_timeout_ms;
        rc = zk_connect_net_printer(address.c_str(), uri.port, timeout);
        break;
    }
    }
    if (rc > 0) {
        handle_ = rc;
        return true;
    }
    code = rc;
    failure = OpenFailure::transient;
    switch (uri.kind) {
    case PrinterKind::usb_first: error = "cannot open a USB printer"; break;
    case PrinterKind::usb_ids: error = "cannot open the USB printer " + printer_uri_text(uri).substr(13); break;
    case PrinterKind::usb_index: error = "cannot open USB printer number " + std::to_string(uri.index); break;
    case PrinterKind::serial: error = "cannot open serial port " + uri.path; break;
    case PrinterKind::net: error = "cannot connect to " + uri.host + ":" + std::to_string(uri.port); break;
    }
    const std::string reason = zk_last_error_message();
    // A message that has not changed since before the open may belong to an earlier failure, so it
    // is not added.
    if (!reason.empty() && reason != reason_before) {
        // The reason says the same and more, or adds the cause.
        if (reason.rfind(error, 0) == 0) error = reason;
        else if (error.find(reason) == std::string::npos) error += ": " + reason;
    }
    return false;
}

int write_all(int handle, const unsigned char *data, size_t len)
{
    while (len > 0) {
        // zk_write takes an int length, so a larger buffer goes in pieces: of 3,000,000,000 bytes
        // the first call is offered 2,147,483,647.
        const int piece = len > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(len);
        const int n = zk_write(handle, data, piece);
        if (n < 0) return n;
        // Taking no bytes counts as a failure; otherwise this loop could go round forever.
        if (n == 0) return ZK_ERR_WRITE;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return ZK_OK;
}

uint64_t count_rest(int fd)
{
    unsigned char piece[65536];
    uint64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        // End of file and a read error both end the count with what was read so far.
        if (n <= 0) return total;
        total += static_cast<uint64_t>(n);
    }
}

void make_standard_descriptors_safe()
{
    // If descriptor 1 stayed closed, a file or socket opened later could get that number and
    // receive what is printed to standard output. The order matters: with 0 and 1 both closed, 0
    // must be filled before open can return 1.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is the closed one.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) ::close(opened);
    }
}

} // namespace zkprograms
