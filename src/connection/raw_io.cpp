// The raw I/O of every connection: look the slot up, take its lock, make
// sure it still serves the caller's handle, and hand over to its transport.
#include <cstring>

#include "../common/failure_reason.h"
#include "connection_state.h"
#include "device_table.h"
#include "transports.h"
#include "zekora.h"

using namespace zekora;

namespace {

// The slot lock, held while the slot serves `handle`. A caller that looked
// the slot up just before the handle was closed finds it shut down (or
// serving a newer connection) once it has the lock, and gets nothing.
class OpenSlot {
public:
    OpenSlot(zk_device *slot, int handle) : slot_(slot)
    {
        if (!slot_) return;
        pthread_mutex_lock(&slot_->lock);
        if (slot_->io_handle != handle) {
            pthread_mutex_unlock(&slot_->lock);
            slot_ = nullptr;
        }
    }
    ~OpenSlot()
    {
        if (slot_) pthread_mutex_unlock(&slot_->lock);
    }
    OpenSlot(const OpenSlot &) = delete;
    OpenSlot &operator=(const OpenSlot &) = delete;

    zk_device *get() const { return slot_; }

private:
    zk_device *slot_;
};

// Claims, shuts down and frees the slot carrying `handle`. False when no
// open connection carries it.
bool end_connection(int handle, long progress_wait_ms, long end_wait_ms, int *result, uint64_t *delivered)
{
    // The claim wakes a read, write or drain in progress before the slot
    // lock is waited for.
    zk_device *slot = claim_for_close(handle);
    if (!slot) return false;
    {
        SlotLock lock(*slot);
        *result = slot->transport->shutdown(*slot, progress_wait_ms, end_wait_ms, delivered);
        // A write that failed lost part of the job, whatever came after.
        if (slot->write_failed) *result = ZK_ERR_WRITE;
        slot->io_handle = 0;
    }
    // The slot lock is released before the table lock is taken.
    remove_device(handle);
    return true;
}

// The reason for a handle that names nothing open.
int no_connection(int handle)
{
    return fail_because(ZK_ERR_PARAM, "handle %d names no open connection", handle);
}

} // namespace

namespace zekora {

int connection_model(int handle, int *model)
{
    OpenSlot slot(get_device_info(handle), handle);
    if (!slot.get()) return no_connection(handle);
    *model = slot.get()->model;
    return ZK_OK;
}

int set_connection_model(int handle, int model)
{
    OpenSlot slot(get_device_info(handle), handle);
    if (!slot.get()) return no_connection(handle);
    slot.get()->model = static_cast<uint8_t>(model);
    return ZK_OK;
}

int read_within(int handle, uint8_t *buf, int size, int timeout_ms)
{
    if (!buf || size <= 0) return ZK_ERR_PARAM;
    OpenSlot slot(get_device_info(handle), handle);
    if (!slot.get()) return no_connection(handle);
    return slot.get()->transport->read_within(*slot.get(), buf, size, timeout_ms);
}

int hold_status_message(int handle, const uint8_t message[4])
{
    OpenSlot slot(get_device_info(handle), handle);
    if (!slot.get()) return no_connection(handle);
    zk_device &d = *slot.get();
    if (d.held_status_length == zk_device::kHeldStatusCount) {
        std::memmove(d.held_status[0], d.held_status[1], sizeof d.held_status - sizeof d.held_status[0]);
        --d.held_status_length;
    }
    std::memcpy(d.held_status[d.held_status_length++], message, 4);
    return ZK_OK;
}

int take_status_message(int handle, uint8_t message[4])
{
    OpenSlot slot(get_device_info(handle), handle);
    if (!slot.get()) return no_connection(handle);
    zk_device &d = *slot.get();
    if (d.held_status_length == 0) return 0;
    std::memcpy(message, d.held_status[0], 4);
    std::memmove(d.held_status[0], d.held_status[1], sizeof d.held_status - sizeof d.held_status[0]);
    --d.held_status_length;
    return 1;
}

} // namespace zekora

extern "C" {


ZK_API int zk_write(int handle, const uint8_t *data, int len)
{
    if (!data || len <= 0) return ZK_ERR_PARAM;
    OpenSlot slot(get_device_info(handle), handle);
    if (!slot.get()) return no_connection(handle);
    const int written = slot.get()->transport->write(*slot.get(), data, len);
    if (written > 0) slot.get()->bytes_written += static_cast<uint64_t>(written);
    if (written < 0) {
        slot.get()->write_failed = 1;
        fail_because(written, "sending %d bytes to the printer of handle %d failed", len, handle);
    }
    return written;
}

ZK_API int zk_drain(int handle, int timeout_ms, uint64_t *delivered)
{
    if (timeout_ms <= 0) return ZK_ERR_PARAM;
    OpenSlot slot(get_device_info(handle), handle);
    if (!slot.get()) return no_connection(handle);
    zk_device &device = *slot.get();
    if (!device.transport->drain) {
        if (delivered) *delivered = device.bytes_written;
        return ZK_OK;
    }
    return device.transport->drain(device, timeout_ms, delivered);
}

ZK_API int zk_read(int handle, uint8_t *buf, int size)
{
    if (!buf || size <= 0) return ZK_ERR_PARAM;
    OpenSlot slot(get_device_info(handle), handle);
    if (!slot.get()) return no_connection(handle);
    return slot.get()->transport->read(*slot.get(), buf, size);
}

ZK_API bool zk_close(int handle)
{
    int ignored = ZK_OK;
    return end_connection(handle, kCloseProgressWaitMs, kCloseEndWaitMs, &ignored, nullptr);
}

ZK_API int zk_close_job(int handle, int timeout_ms, uint64_t *delivered)
{
    if (timeout_ms <= 0) return ZK_ERR_PARAM;
    if (delivered) *delivered = 0;
    int result = ZK_OK;
    if (!end_connection(handle, timeout_ms, kJobEndWaitMs, &result, delivered)) return no_connection(handle);
    return result;
}

ZK_API int zk_get_usb_endpoints(int handle, uint8_t *out_ep, uint8_t *in_ep)
{
    if (!out_ep || !in_ep) return ZK_ERR_PARAM;
    OpenSlot slot(get_device_info(handle), handle);
    if (!slot.get()) return no_connection(handle);
    if (slot.get()->kind != ZK_DEVICE_USB) return fail_because(ZK_ERR_PARAM, "handle %d is no USB connection", handle);
    *out_ep = slot.get()->out_endpoint;
    *in_ep = slot.get()->in_endpoint;
    return ZK_OK;
}

} // extern "C"
