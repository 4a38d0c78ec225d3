#include "device_table.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>

#include "transports.h"

namespace zekora {
namespace {

// Constant-initialised: every slot lock exists from load and lives as long
// as the process.
zk_device g_devices[kMaxDevices];
pthread_mutex_t g_devices_mutex = PTHREAD_MUTEX_INITIALIZER;
int g_next_handle = 1;

// Slot carrying `handle`, open or being closed; the table lock must be held.
zk_device *find_slot(int handle)
{
    if (handle <= 0) return nullptr;
    for (zk_device &slot : g_devices)
        if (slot.handle == handle) return &slot;
    return nullptr;
}

zk_device *find_free_slot()
{
    for (zk_device &slot : g_devices)
        if (slot.handle == 0) return &slot;
    return nullptr;
}

zk_device *find_open_slot(int handle)
{
    zk_device *slot = find_slot(handle);
    return slot && !slot->closing ? slot : nullptr;
}

// Zeroes the connection's fields. The lock and io_handle belong to the slot
// lock's side and are left alone.
void clear_connection_fields(zk_device &slot)
{
    slot.handle = 0;
    slot.kind = 0;
    slot.usb_handle = nullptr;
    slot.fd = 0;
    slot.out_endpoint = 0;
    slot.in_endpoint = 0;
    slot.endpoints_detected = 0;
    std::memset(&slot.orig_termios, 0, sizeof slot.orig_termios);
    slot.orig_termios_valid = 0;
    slot.baud_rate = 0;
    std::memset(slot.device_path, 0, sizeof slot.device_path);
    slot.bytes_written = 0;
    slot.write_failed = 0;
    slot.io_timeout_ms = 0;
    slot.net_failed = 0;
    slot.model = 0;
    slot.held_status_length = 0;
    slot.transport = nullptr;
    slot.closing = false;
}

} // namespace

int add_device(int kind, libusb_device_handle *usb_handle, int fd)
{
    const Transport *transport = find_transport(kind);
    if (!transport) return -1;

    MutexLock table(g_devices_mutex);
    zk_device *slot = find_free_slot();
    if (!slot) return -1;

    clear_connection_fields(*slot);
    // The slot's wake descriptor lives as long as the slot: made once, and
    // emptied of an earlier connection's wake.
    if (slot->wake_fd < 0) slot->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    uint64_t stale = 0;
    if (slot->wake_fd >= 0) {
        [[maybe_unused]] const ssize_t n = read(slot->wake_fd, &stale, sizeof stale);
    }
    slot->handle = g_next_handle++;
    slot->kind = kind;
    slot->transport = transport;
    transport->attach(*slot, usb_handle, fd);
    // Open for I/O. A late caller of an earlier connection may hold the lock
    // for the moment it takes to see that the slot is not its own.
    SlotLock lock(*slot);
    slot->io_handle = slot->handle;
    return slot->handle;
}

zk_device *get_device_info(int handle)
{
    MutexLock table(g_devices_mutex);
    return find_open_slot(handle);
}

zk_device *claim_for_close(int handle)
{
    MutexLock table(g_devices_mutex);
    zk_device *slot = find_open_slot(handle);
    if (!slot) return nullptr;
    slot->closing = true;
    // Under the table lock the transport is still the slot's own: only this
    // closer shuts it down, and only after this returns.
    if (slot->transport->wake) slot->transport->wake(*slot);
    return slot;
}

void remove_device(int handle)
{
    MutexLock table(g_devices_mutex);
    zk_device *slot = find_slot(handle);
    if (slot) clear_connection_fields(*slot);
}

} // namespace zekora
