#include "device.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "printer_connection.h"
#include "printer_uri.h"
#include "usb_candidates.h"
#include "zekora.h"

namespace zkapp {
namespace {

// Network sends and reads give up after this long when the URI names no
// time-out, so a printer that stops answering ends the job instead of
// holding it for good.
constexpr int kNetworkTimeoutMs = 30000;

struct ZekoraDevice {
    zkprograms::PrinterConnection connection;
};

// The connection is attached only once it is open, so after a failure the device carries no data
// and the reason has gone to papplDeviceError.
bool open_device(pappl_device_t *device, const char *device_uri, const char *)
{
    zkprograms::PrinterUri uri;
    std::string error;
    if (!zkprograms::parse_printer_uri(device_uri ? device_uri : "", uri, error)) {
        papplDeviceError(device, "Bad printer URI: %s", error.c_str());
        return false;
    }
    auto *zd = new (std::nothrow) ZekoraDevice;
    if (!zd) {
        papplDeviceError(device, "Out of memory opening the printer.");
        return false;
    }
    int code = 0;
    zkprograms::OpenFailure failure = zkprograms::OpenFailure::none;
    if (!zd->connection.open(uri, kNetworkTimeoutMs, code, failure, error)) {
        papplDeviceError(device, "Cannot open %s: %s", zkprograms::displayable_uri(device_uri).c_str(),
                         error.c_str());
        delete zd;
        return false;
    }
    papplDeviceSetData(device, zd);
    return true;
}

void close_device(pappl_device_t *device)
{
    auto *zd = static_cast<ZekoraDevice *>(papplDeviceGetData(device));
    if (!zd) return;
    uint64_t delivered = 0;
    // Must come before the delete, since it needs the live handle. Bytes that write_device
    // reported as sent may still be undelivered, and this is where that shows.
    if (zkprograms::finish_job(zd->connection.handle(), delivered) != ZK_OK)
        papplDeviceError(device, "The printer did not take everything sent (%llu bytes taken).",
                         static_cast<unsigned long long>(delivered));
    papplDeviceSetData(device, nullptr);
    delete zd;
}

ssize_t read_device(pappl_device_t *device, void *buffer, size_t bytes)
{
    auto *zd = static_cast<ZekoraDevice *>(papplDeviceGetData(device));
    if (!zd || bytes == 0) return -1;
    // The cap keeps the size_t within int: a request for 100000 bytes asks for 65536, and the
    // caller gets a short count.
    const int want = bytes > 65536 ? 65536 : static_cast<int>(bytes);
    const int got = zk_read(zd->connection.handle(), static_cast<uint8_t *>(buffer), want);
    return got < 0 ? -1 : got;
}

ssize_t write_device(pappl_device_t *device, const void *buffer, size_t bytes)
{
    auto *zd = static_cast<ZekoraDevice *>(papplDeviceGetData(device));
    if (!zd) return -1;
    const int rc = zkprograms::write_all(zd->connection.handle(), static_cast<const unsigned char *>(buffer), bytes);
    if (rc != ZK_OK) {
        papplDeviceError(device, "Sending to the printer failed (%d).", rc);
        return -1;
    }
    // There are no partial counts: write_all either succeeds for the whole buffer or the call
    // returns -1.
    return static_cast<ssize_t>(bytes);
}

// The state reasons come from the drivers, which know the printer's
// language; the device itself reports none.
pappl_preason_t device_status(pappl_device_t *) { return PAPPL_PREASON_NONE; }

char *device_id(pappl_device_t *, char *buffer, size_t bufsize)
{
    // The ID is an empty string; a null or zero-sized buffer is left untouched.
    if (buffer && bufsize) buffer[0] = '\0';
    return buffer;
}

} // namespace

bool list_devices(pappl_device_cb_t cb, void *data, pappl_deverror_cb_t err_cb, void *err_data)
{
    std::vector<zkprograms::UsbCandidate> found;
    std::string error;
    if (!zkprograms::list_usb_candidates(found, error)) {
        if (err_cb) err_cb(error.c_str(), err_data);
        return false;
    }
    for (const zkprograms::UsbCandidate &c : found) {
        const std::string uri = zkprograms::usb_candidate_uri(c);
        char info[128];
        std::snprintf(info, sizeof info, "USB printer %04x:%04x (bus %03u device %03u)", c.vendor, c.product, c.bus,
                      c.address);
        // A true from the callback ends the listing and becomes the result. False therefore means
        // either that no printer was picked or that the scan failed.
        if (cb(info, uri.c_str(), "", data)) return true;
    }
    return false;
}

void register_device_scheme()
{
    papplDeviceAddScheme("zekora", PAPPL_DEVTYPE_CUSTOM_LOCAL, list_devices, open_device, close_device, read_device,
                         write_device, device_status, device_id);
}

int device_handle(pappl_device_t *device)
{
    if (!device) return 0;
    // Flushing first keeps the order: bytes sent straight through the handle would otherwise
    // overtake those still in PAPPL's buffer.
    papplDeviceFlush(device);
    auto *zd = static_cast<ZekoraDevice *>(papplDeviceGetData(device));
    return zd ? zd->connection.handle() : 0;
}

} // namespace zkapp
