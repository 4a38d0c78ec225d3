/*
 * Lists USB devices that are or may be printers, reading only what libusb reports without opening
 * a device. list_usb_candidates starts its own libusb context for each call and copies the wanted
 * values out before the context ends. usb_candidate_uri then writes a candidate as a URI by its
 * IDs, so two devices with equal IDs get the same URI.
 */
#include "usb_candidates.h"

#include <libusb.h>

#include <memory>

#include "printer_uri.h"

namespace zkprograms {
namespace {

constexpr uint8_t kPrinterClass = 7;

struct ContextCloser {
    void operator()(libusb_context *ctx) const { libusb_exit(ctx); }
};
struct ListFreer {
    // The 1 also drops the list's reference to each device, so no device pointer may be kept past
    // this.
    void operator()(libusb_device **list) const { libusb_free_device_list(list, 1); }
};
struct ConfigFreer {
    void operator()(libusb_config_descriptor *config) const { libusb_free_config_descriptor(config); }
};

// Looks through the alternate settings too, since class 7 may appear in only one of them. A device
// whose active configuration cannot be read counts as having no printer interface.
bool has_printer_interface(libusb_device *device)
{
    libusb_config_descriptor *raw = nullptr;
    if (libusb_get_active_config_descriptor(device, &raw) != 0 || !raw) return false;
    std::unique_ptr<libusb_config_descriptor, ConfigFreer> config(raw);
    for (uint8_t i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface &interface = config->interface[i];
        for (int a = 0; a < interface.num_altsetting; ++a) {
            if (interface.altsetting[a].bInterfaceClass == kPrinterClass) return true;
        }
    }
    return false;
}

} // namespace

bool list_usb_candidates(std::vector<UsbCandidate> &out, std::string &error)
{
    out.clear();
    libusb_context *raw_ctx = nullptr;
    const int rc = libusb_init(&raw_ctx);
    if (rc != 0) {
        error = std::string("cannot start the USB library: ") + libusb_error_name(rc);
        return false;
    }
    std::unique_ptr<libusb_context, ContextCloser> ctx(raw_ctx);
    libusb_device **raw_list = nullptr;
    const ssize_t count = libusb_get_device_list(ctx.get(), &raw_list);
    if (count < 0) {
        error = std::string("cannot list the USB devices: ") + libusb_error_name(static_cast<int>(count));
        return false;
    }
    // Declared after `ctx` and so destroyed before it: the list must be freed while the context
    // still exists.
    std::unique_ptr<libusb_device *, ListFreer> list(raw_list);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device *device = raw_list[i];
        libusb_device_descriptor desc{};
        if (libusb_get_device_descriptor(device, &desc) != 0) continue;
        const bool printer = desc.bDeviceClass == kPrinterClass || has_printer_interface(device);
        // Device class 0 leaves the class to the interfaces. Such a device is listed even when
        // none is of class 7, with printer_class false.
        const bool plain = desc.bDeviceClass == 0 && desc.idVendor != 0 && desc.idProduct != 0;
        if (!printer && !plain) continue;
        UsbCandidate c;
        c.vendor = desc.idVendor;
        c.product = desc.idProduct;
        c.bus = libusb_get_bus_number(device);
        c.address = libusb_get_device_address(device);
        c.printer_class = printer;
        out.push_back(c);
    }
    return true;
}

std::string usb_candidate_uri(const UsbCandidate &candidate)
{
    PrinterUri uri;
    uri.kind = PrinterKind::usb_ids;
    uri.vendor = candidate.vendor;
    uri.product = candidate.product;
    return printer_uri_text(uri);
}

} // namespace zkprograms
