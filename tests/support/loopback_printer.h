// A network printer on 127.0.0.1 for tests: it accepts any number of
// connections, records every byte it receives, can answer the status
// commands (1B 76 of ESC/POS, 1B 21 3F of TSPL) with bytes of the test's
// choice, and can close or reset the connection on request.
#ifndef ZEKORA_TESTS_LOOPBACK_PRINTER_H
#define ZEKORA_TESTS_LOOPBACK_PRINTER_H

#include <atomic>
#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "byte_text.h"

namespace zktest {

class LoopbackPrinter {
public:
    // Listens on 127.0.0.1:port; port 0 picks a free port.
    explicit LoopbackPrinter(uint16_t port = 0);
    ~LoopbackPrinter();
    LoopbackPrinter(const LoopbackPrinter &) = delete;
    LoopbackPrinter &operator=(const LoopbackPrinter &) = delete;

    // False when the port could not be bound (for instance already in use).
    bool listening() const { return listen_fd_ >= 0; }
    uint16_t port() const { return port_; }

    // Bytes sent back each time the command 1B 76 has been received.
    void set_status_answer(const Bytes &answer);
    // Bytes sent back each time the TSPL status command 1B 21 3F has been
    // received.
    void set_tspl_status_answer(const Bytes &answer);

    // Everything received so far, over all connections, in order.
    Bytes received() const;
    // Waits until at least `count` bytes have arrived; false on time-out.
    bool wait_for_bytes(size_t count, int timeout_ms = 3000) const;
    // Waits until no connection is open any more (the clients closed them).
    bool wait_for_disconnect(int timeout_ms = 3000) const;
    // Number of connections accepted so far, and of those still open.
    int connections() const;
    int open_connections() const;
    // Waits until `accepted` connections were accepted and `open` of them
    // are still open; false on time-out.
    bool wait_for_connections(int accepted, int open, int timeout_ms = 3000) const;

    // Ends every open connection with an orderly close, or with a reset.
    void close_connection();
    void reset_connection();

private:
    void serve();
    void drop_client(size_t index, bool reset);

    int listen_fd_ = -1;
    uint16_t port_ = 0;
    int wake_pipe_[2] = {-1, -1};
    std::thread thread_;
    std::atomic<bool> stop_{false};

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Bytes received_;
    Bytes status_answer_;
    Bytes tspl_status_answer_;
    size_t scan_from_ = 0;
    std::vector<int> clients_;
    int connections_ = 0;
    enum class Request { none, close, reset } request_ = Request::none;
};

} // namespace zktest

#endif
