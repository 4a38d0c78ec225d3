#include "device_table.h"

#include <cstring>

#include "zekora.h"

namespace zekora {
namespace {

zk_device g_devices[kMaxDevices];
pthread_mutex_t g_devices_mutex = PTHREAD_MUTEX_INITIALIZER;
int g_next_handle = 1;

// Slot carrying `handle`; the table lock must be held.
zk_device *find_slot(int handle)
{
    if (handle <= 0) return nullptr;
    for (zk_device &slot : g_devices)
        if (slot.handle == handle) return &slot;
    return nullptr;
}

} // namespace

int add_device(int kind, libusb_device_handle *usb_handle, int fd)
{
    MutexLock table(g_devices_mutex);
    zk_device *slot = nullptr;
    for (zk_device &candidate : g_devices) {
        if (candidate.handle == 0) {
            slot = &candidate;
            break;
        }
    }
    if (!slot) return -1;

    slot->handle = g_next_handle++;
    slot->kind = kind;
    pthread_mutex_init(&slot->lock, nullptr);
    if (kind == ZK_DEVICE_USB) {
        slot->usb_handle = usb_handle;
        slot->fd = -1;
        slot->out_endpoint = 0x02;
        slot->in_endpoint = 0x81;
        slot->endpoints_detected = 0;
    } else {
        slot->usb_handle = nullptr;
        slot->fd = fd;
        slot->out_endpoint = 0;
        slot->in_endpoint = 0;
        slot->endpoints_detected = 0;
        slot->orig_termios_valid = 0;
        slot->baud_rate = 0;
        std::memset(slot->device_path, 0, sizeof slot->device_path);
    }
    return slot->handle;
}

zk_device *get_device_info(int handle)
{
    MutexLock table(g_devices_mutex);
    return find_slot(handle);
}

void remove_device(int handle)
{
    MutexLock table(g_devices_mutex);
    zk_device *slot = find_slot(handle);
    if (!slot) return;
    pthread_mutex_destroy(&slot->lock);
    std::memset(static_cast<void *>(slot), 0, sizeof *slot);
}

} // namespace zekora
