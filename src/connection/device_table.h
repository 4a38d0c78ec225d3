// The process-wide table of open connections and its slots.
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

// One slot of the table. A free slot has handle 0.
struct zk_device {
    int handle;                        // 0 marks a free slot
    int kind;                          // ZK_DEVICE_USB, _SERIAL or _NET
    libusb_device_handle *usb_handle;  // USB only, interface 0 claimed
    int fd;                            // serial port or socket; -1 for USB
    pthread_mutex_t lock;              // serialises all I/O on the connection
    uint8_t out_endpoint;              // bulk OUT (USB); 0x02 at registration
    uint8_t in_endpoint;               // bulk IN (USB); 0x81 at registration
    uint8_t endpoints_detected;        // 1 once a bulk OUT endpoint was found
    struct termios orig_termios;       // serial settings found at open
    uint8_t orig_termios_valid;        // 1 when orig_termios is to be restored
    int baud_rate;                     // the baud number the caller passed
    char device_path[kDevicePathSize]; // serial device path, zero-terminated
};

// Registers a connection and gives its new handle, or -1 when all slots are
// taken (no handle number is used up then). For USB the fd is ignored and
// stored as -1.
int add_device(int kind, libusb_device_handle *usb_handle, int fd);

// The occupied slot carrying `handle`, or null. The table lock is not held
// once this returns.
zk_device *get_device_info(int handle);

// Frees the slot carrying `handle` (its lock is destroyed); no effect if none.
void remove_device(int handle);

// Holds a slot's lock for the lifetime of the guard.
class SlotLock : public MutexLock {
public:
    explicit SlotLock(zk_device &slot) : MutexLock(slot.lock) {}
};

} // namespace zekora

#endif
