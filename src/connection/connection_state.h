// What the library keeps of an open connection beyond its transport: the
// printer model chosen for it, the automatic status messages read ahead,
// and a read with a time-out of the caller's. Each runs under the slot's
// lock, as zk_read() does; an unknown or closing handle is ZK_ERR_PARAM.
#ifndef ZEKORA_CONNECTION_CONNECTION_STATE_H
#define ZEKORA_CONNECTION_CONNECTION_STATE_H

#include <cstdint>

namespace zekora {

// The model row index of the connection (0 unless one was chosen).
int connection_model(int handle, int *model);
int set_connection_model(int handle, int model);

// As zk_read(), but waits at most timeout_ms for the first byte: gives the
// count, 0 when nothing came, or ZK_ERR_READ / ZK_ERR_PARAM.
int read_within(int handle, uint8_t *buf, int size, int timeout_ms);

// Keeps an automatic status message met by a status read (the oldest is
// dropped when eight are kept), and hands out the oldest kept: 1 when one
// was taken, 0 when none is kept.
int hold_status_message(int handle, const uint8_t message[4]);
int take_status_message(int handle, uint8_t message[4]);

} // namespace zekora

#endif
