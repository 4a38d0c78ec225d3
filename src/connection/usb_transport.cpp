// Bulk transfers on an open USB printer.
#include "transports.h"
#include "zekora.h"

namespace zekora {
namespace {

constexpr unsigned kUsbTimeoutMs = 1000;

} // namespace

void usb_attach(zk_device &slot, libusb_device_handle *usb_handle, int)
{
    slot.usb_handle = usb_handle;
    slot.fd = -1;
    slot.out_endpoint = kDefaultOutEndpoint;
    slot.in_endpoint = kDefaultInEndpoint;
    slot.endpoints_detected = 0;
}

int usb_write(zk_device &slot, const uint8_t *data, int len)
{
    const uint8_t endpoint = slot.endpoints_detected ? slot.out_endpoint : kDefaultOutEndpoint;
    int transferred = 0;
    // libusb takes a non-const buffer for both directions; it only reads an
    // OUT transfer's bytes.
    int rc = libusb_bulk_transfer(slot.usb_handle, endpoint, const_cast<uint8_t *>(data), len,
                                  &transferred, kUsbTimeoutMs);
    // A transfer that ended short lost the rest of the job.
    return rc == 0 && transferred == len ? len : ZK_ERR_WRITE;
}

int usb_read(zk_device &slot, uint8_t *buf, int size)
{
    const uint8_t endpoint = slot.endpoints_detected ? slot.in_endpoint : kDefaultInEndpoint;
    int transferred = 0;
    int rc = libusb_bulk_transfer(slot.usb_handle, endpoint, buf, size, &transferred, kUsbTimeoutMs);
    return rc == 0 ? transferred : ZK_ERR_READ;
}

int usb_read_within(zk_device &slot, uint8_t *buf, int size, int timeout_ms)
{
    const uint8_t endpoint = slot.endpoints_detected ? slot.in_endpoint : kDefaultInEndpoint;
    int transferred = 0;
    const int rc = libusb_bulk_transfer(slot.usb_handle, endpoint, buf, size, &transferred,
                                        static_cast<unsigned>(timeout_ms > 0 ? timeout_ms : 1));
    if (rc == LIBUSB_ERROR_TIMEOUT) return transferred;
    return rc == 0 ? transferred : ZK_ERR_READ;
}

// A transfer has finished when zk_write() returns: the printer has taken
// everything written.
int usb_shutdown(zk_device &slot, long, long, uint64_t *delivered)
{
    libusb_release_interface(slot.usb_handle, kUsbInterface);
    libusb_close(slot.usb_handle);
    if (delivered) *delivered = slot.bytes_written;
    return ZK_OK;
}

} // namespace zekora
