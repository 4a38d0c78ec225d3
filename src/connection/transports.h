// The I/O of each connection kind, behind one table of functions. Only the
// table (transport_table.cpp) knows the kinds; the raw I/O and the device
// table reach a connection's transport through its slot.
#ifndef ZEKORA_CONNECTION_TRANSPORTS_H
#define ZEKORA_CONNECTION_TRANSPORTS_H

#include <libusb.h>

#include <cstdint>

#include "device_table.h"

namespace zekora {

struct Transport {
    int kind; // ZK_DEVICE_USB, _SERIAL or _NET
    // Fills the kind's fields of a slot being registered.
    void (*attach)(zk_device &slot, libusb_device_handle *usb_handle, int fd);
    // Sends all len bytes: gives len or ZK_ERR_WRITE, never a short count.
    int (*write)(zk_device &slot, const uint8_t *data, int len);
    // Gives the byte count (0: nothing came, or the peer closed) or ZK_ERR_READ.
    int (*read)(zk_device &slot, uint8_t *buf, int size);
    // As read, but waits at most timeout_ms for the first byte (0: nothing
    // came in that time or the peer closed).
    int (*read_within)(zk_device &slot, uint8_t *buf, int size, int timeout_ms);
    // Null, or ends any wait of a read or write in progress so that a close
    // does not wait for it. Runs without the slot lock, under the table lock.
    void (*wake)(zk_device &slot);
    // Waits until the printer has taken everything written (see zk_drain);
    // with the slot lock held. Null: a write has finished when it returns.
    int (*drain)(zk_device &slot, int timeout_ms, uint64_t *delivered);
    // Ends the connection and releases the transport; with the slot lock
    // held. Gives ZK_OK when the printer took every byte written (on the
    // network: acknowledged them all and no reset came before its end),
    // else ZK_ERR_WRITE, with the bytes it took in *delivered (may be null).
    // progress_wait_ms: how long the printer may take nothing meanwhile.
    int (*shutdown)(zk_device &slot, long progress_wait_ms, long end_wait_ms, uint64_t *delivered);
};

// The transport of a connection kind, or null for an unknown kind.
const Transport *find_transport(int kind);

// USB: the interface the library claims, and the bulk endpoints used until
// detection finds the device's own.
constexpr int kUsbInterface = 0;
constexpr uint8_t kDefaultOutEndpoint = 0x02;
constexpr uint8_t kDefaultInEndpoint = 0x81;

void usb_attach(zk_device &slot, libusb_device_handle *usb_handle, int fd);
int usb_write(zk_device &slot, const uint8_t *data, int len);
int usb_read(zk_device &slot, uint8_t *buf, int size);
int usb_read_within(zk_device &slot, uint8_t *buf, int size, int timeout_ms);
int usb_shutdown(zk_device &slot, long progress_wait_ms, long end_wait_ms, uint64_t *delivered);

int serial_write(zk_device &slot, const uint8_t *data, int len);
int serial_read(zk_device &slot, uint8_t *buf, int size);
int serial_read_within(zk_device &slot, uint8_t *buf, int size, int timeout_ms);
int serial_shutdown(zk_device &slot, long progress_wait_ms, long end_wait_ms, uint64_t *delivered);

int net_write(zk_device &slot, const uint8_t *data, int len);
int net_read(zk_device &slot, uint8_t *buf, int size);
int net_read_within(zk_device &slot, uint8_t *buf, int size, int timeout_ms);
void net_wake(zk_device &slot);
int net_drain(zk_device &slot, int timeout_ms, uint64_t *delivered);
int net_shutdown(zk_device &slot, long progress_wait_ms, long end_wait_ms, uint64_t *delivered);

// How long zk_close() lets a network printer take nothing of what is still
// queued before it gives up: long enough for a paper change. With
// everything taken, the printer's end of the connection is waited for
// kCloseEndWaitMs at most.
constexpr long kCloseProgressWaitMs = 120000;
constexpr long kCloseEndWaitMs = 1000;
// zk_close_job() gives the printer longer to end its side, the sign that
// it kept what it acknowledged: a reset in that time fails the job.
constexpr long kJobEndWaitMs = 5000;

} // namespace zekora

#endif
