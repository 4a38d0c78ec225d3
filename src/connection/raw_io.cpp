// The transport switch: the only place that looks at a slot's kind.
#include "device_table.h"
#include "transports.h"
#include "zekora.h"

using namespace zekora;

extern "C" {

ZK_API int zk_write(int handle, const uint8_t *data, int len)
{
    if (!data || len <= 0) return ZK_ERR_PARAM;
    zk_device *slot = get_device_info(handle);
    if (!slot) return ZK_ERR_PARAM;

    SlotLock lock(*slot);
    switch (slot->kind) {
    case ZK_DEVICE_USB: return usb_write(*slot, data, len);
    case ZK_DEVICE_SERIAL: return serial_write(*slot, data, len);
    case ZK_DEVICE_NET: return net_write(*slot, data, len);
    default: return ZK_ERR_PARAM;
    }
}

ZK_API int zk_read(int handle, uint8_t *buf, int size)
{
    if (!buf || size <= 0) return ZK_ERR_PARAM;
    zk_device *slot = get_device_info(handle);
    if (!slot) return ZK_ERR_PARAM;

    SlotLock lock(*slot);
    switch (slot->kind) {
    case ZK_DEVICE_USB: return usb_read(*slot, buf, size);
    case ZK_DEVICE_SERIAL: return serial_read(*slot, buf, size);
    case ZK_DEVICE_NET: return net_read(*slot, buf, size);
    default: return ZK_ERR_PARAM;
    }
}

ZK_API bool zk_close(int handle)
{
    zk_device *slot = get_device_info(handle);
    if (!slot) return false;
    {
        SlotLock lock(*slot);
        switch (slot->kind) {
        case ZK_DEVICE_USB: usb_shutdown(*slot); break;
        case ZK_DEVICE_SERIAL: serial_shutdown(*slot); break;
        case ZK_DEVICE_NET: net_shutdown(*slot); break;
        default: break;
        }
    }
    // The slot lock is released before the table lock is taken.
    remove_device(handle);
    return true;
}

ZK_API int zk_get_usb_endpoints(int handle, uint8_t *out_ep, uint8_t *in_ep)
{
    if (!out_ep || !in_ep) return ZK_ERR_PARAM;
    zk_device *slot = get_device_info(handle);
    if (!slot || slot->kind != ZK_DEVICE_USB) return ZK_ERR_PARAM;

    SlotLock lock(*slot);
    *out_ep = slot->out_endpoint;
    *in_ep = slot->in_endpoint;
    return ZK_OK;
}

} // extern "C"
