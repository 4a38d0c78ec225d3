// A TCP listener on 127.0.0.1 at a free port, for tests that play the
// printer's side of a connection themselves.
#ifndef ZEKORA_TESTS_LOOPBACK_LISTENER_H
#define ZEKORA_TESTS_LOOPBACK_LISTENER_H

#include <cstdint>

namespace zktest {

// A listening socket with the given accept-queue length, its port stored
// in `port`; -1 when it cannot be had.
int listen_on_loopback(int backlog, uint16_t &port);

} // namespace zktest

#endif
