// The process-wide table of open connections and its slots.
//
// Two kinds of lock guard the table. The table lock guards finding, filling
// and freeing slots and the handle counter. Each slot's own lock serialises
// the I/O on its connection. A thread never waits for the table lock while it
// holds a slot lock; registration, which holds the table lock, takes a free
// slot's lock for a moment to open the slot for I/O.
//
// A slot's lock is initialised with the table and never destroyed, so a
// thread that found a slot just before another closed it can still take the
// lock safely. Under the lock it then compares `io_handle` with the handle it
// was given: once the connection is shut down (or the slot serves a newer
// one) they differ and the late caller touches nothing.
#ifndef ZEKORA_CONNECTION_DEVICE_TABLE_H
#define ZEKORA_CONNECTION_DEVICE_TABLE_H

#include <libusb.h>
#include <pthread.h>
#include <termios.h>

#include <cstdint>

#include "../common/mutex_lock.h"

namespace zekora {

constexpr int kMaxDevices = 10;
constexpr int kDevicePathSize = 256;

struct Transport;

// One slot of the table. A free slot has handle 0.
struct zk_device {
    int handle = 0;                           // 0 marks a free slot
    int kind = 0;                             // ZK_DEVICE_USB, _SERIAL or _NET
    libusb_device_handle *usb_handle = nullptr; // USB only, interface 0 claimed
    int fd = 0;                               // serial port or socket; -1 for USB
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER; // serialises all I/O
    uint8_t out_endpoint = 0;                 // bulk OUT (USB); 0x02 at registration
    uint8_t in_endpoint = 0;                  // bulk IN (USB); 0x81 at registration
    uint8_t endpoints_detected = 0;           // 1 once a bulk OUT endpoint was found
    struct termios orig_termios = {};         // serial settings found at open
    uint8_t orig_termios_valid = 0;           // 1 when orig_termios is to be restored
    int baud_rate = 0;                        // the baud number the caller passed
    char device_path[kDevicePathSize] = {};   // serial device path, zero-terminated
    uint64_t bytes_written = 0;               // bytes zk_write() sent, under `lock`
    uint8_t write_failed = 0;                 // 1 once a zk_write() failed: part
                                              // of a job may be lost or sent
                                              // twice; under `lock`
    int wake_fd = -1;                         // the eventfd a close signals to
                                              // end a network wait in progress;
                                              // made with the slot's first
                                              // connection and kept for the
                                              // process (-1: none could be made)
    int io_timeout_ms = 0;                    // network: the send and read
                                              // time-out (0: none)
    uint8_t net_failed = 0;                   // network: what went wrong so far
                                              // (a reset, a send time-out);
                                              // under `lock`
    uint8_t model = 0;                        // the printer model's row (0:
                                              // the library's own printers);
                                              // under `lock`
    // Automatic status messages that a status read met before anyone asked
    // for them, oldest first; under `lock`.
    static constexpr int kHeldStatusCount = 8;
    uint8_t held_status[kHeldStatusCount][4] = {};
    uint8_t held_status_length = 0;

    // Bookkeeping of the table itself.
    const Transport *transport = nullptr;     // the I/O of `kind`
    int io_handle = 0;                        // the handle whose I/O the slot
                                              // serves, 0 once shut down;
                                              // read and written under `lock`
    bool closing = false;                     // a zk_close() has claimed the
                                              // slot; under the table lock
};

// Registers a connection and gives its new handle, or -1 when all slots are
// taken (no handle number is used up then) or the kind is unknown. The
// transport of the kind fills in its fields (for USB the fd is ignored and
// stored as -1).
int add_device(int kind, libusb_device_handle *usb_handle, int fd);

// The open slot carrying `handle`, or null (also while it is being closed).
// The table lock is not held once this returns.
zk_device *get_device_info(int handle);

// Claims the open slot carrying `handle` for closing: lookups no longer find
// it and a second close of the handle finds nothing. The transport is woken
// (a network read waiting without time-out returns) before the table lock is
// released. Null when no open slot carries the handle.
zk_device *claim_for_close(int handle);

// Frees the slot carrying `handle` (no effect if none does). Its transport
// must have been shut down and its io_handle cleared under the slot lock.
void remove_device(int handle);

// Holds a slot's lock for the lifetime of the guard.
class SlotLock : public MutexLock {
public:
    explicit SlotLock(zk_device &slot) : MutexLock(slot.lock) {}
};

} // namespace zekora

#endif
