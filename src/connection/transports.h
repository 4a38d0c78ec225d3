// The I/O of each connection kind. Only the transport switch (raw_io.cpp)
// calls these, with the slot's lock held.
#ifndef ZEKORA_CONNECTION_TRANSPORTS_H
#define ZEKORA_CONNECTION_TRANSPORTS_H

#include <cstdint>

#include "device_table.h"

namespace zekora {

// Each write gives the byte count or ZK_ERR_WRITE; each read the byte count
// or ZK_ERR_READ; shutdown ignores failures.
int usb_write(zk_device &slot, const uint8_t *data, int len);
int usb_read(zk_device &slot, uint8_t *buf, int size);
void usb_shutdown(zk_device &slot);

int serial_write(zk_device &slot, const uint8_t *data, int len);
int serial_read(zk_device &slot, uint8_t *buf, int size);
void serial_shutdown(zk_device &slot);

int net_write(zk_device &slot, const uint8_t *data, int len);
int net_read(zk_device &slot, uint8_t *buf, int size);
void net_shutdown(zk_device &slot);

} // namespace zekora

#endif
