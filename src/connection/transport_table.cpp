// The one table of connection kinds and their transports.
#include "transports.h"
#include "zekora.h"

namespace zekora {
namespace {

// Serial ports and sockets: a descriptor, no USB fields.
void descriptor_attach(zk_device &slot, libusb_device_handle *, int fd)
{
    slot.usb_handle = nullptr;
    slot.fd = fd;
}

constexpr Transport kTransports[] = {
    {ZK_DEVICE_USB, usb_attach, usb_write, usb_read, usb_read_within, nullptr, nullptr, usb_shutdown},
    {ZK_DEVICE_SERIAL, descriptor_attach, serial_write, serial_read, serial_read_within, nullptr, nullptr, serial_shutdown},
    {ZK_DEVICE_NET, descriptor_attach, net_write, net_read, net_read_within, net_wake, net_drain, net_shutdown},
};

} // namespace

const Transport *find_transport(int kind)
{
    for (const Transport &transport : kTransports)
        if (transport.kind == kind) return &transport;
    return nullptr;
}

} // namespace zekora
