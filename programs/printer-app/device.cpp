#include "device.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "access.h"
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

// A printer's device. The connection is opened when PAPPL opens the device
// and ended at each job's end (finish_device_job), so that no connection is
// held between jobs (PAPPL keeps a device open while jobs are held); the
// next use opens it again.
struct ZekoraDevice {
    zkprograms::PrinterUri uri;
    std::string uri_text;
    zkprograms::PrinterConnection connection;

    // Opens the connection if it is not open; false (with the reason shown
    // on the device) when the printer cannot be reached.
    bool connect(pappl_device_t *device)
    {
        if (connection.is_open()) return true;
        int code = 0;
        zkprograms::OpenFailure failure = zkprograms::OpenFailure::none;
        std::string error;
        if (connection.open(uri, kNetworkTimeoutMs, code, failure, error)) return true;
        papplDeviceError(device, "Cannot open %s: %s", zkprograms::displayable_uri(uri_text).c_str(), error.c_str());
        return false;
    }
};

ZekoraDevice *device_data(pappl_device_t *device)
{
    return device ? static_cast<ZekoraDevice *>(papplDeviceGetData(device)) : nullptr;
}

bool open_device(pappl_device_t *device, const char *device_uri, const char *)
{
    auto *zd = new (std::nothrow) ZekoraDevice;
    if (!zd) {
        papplDeviceError(device, "Out of memory opening the printer.");
        return false;
    }
    zd->uri_text = device_uri ? device_uri : "";
    std::string error;
    if (!zkprograms::parse_printer_uri(zd->uri_text, zd->uri, error)) {
        papplDeviceError(device, "Bad printer URI: %s", error.c_str());
        delete zd;
        return false;
    }
    if (std::string reason; !device_uri_allowed(device_uri, reason)) {
        papplDeviceError(device, "Refused the device: %s", reason.c_str());
        delete zd;
        return false;
    }
    if (!zd->connect(device)) {
        delete zd;
        return false;
    }
    papplDeviceSetData(device, zd);
    return true;
}

// Outside a job (a status question) nothing is left to deliver; a job's
// bytes were delivered, or reported, at its end.
void close_device(pappl_device_t *device)
{
    ZekoraDevice *zd = device_data(device);
    if (!zd) return;
    papplDeviceSetData(device, nullptr);
    delete zd;
}

ssize_t read_device(pappl_device_t *device, void *buffer, size_t bytes)
{
    ZekoraDevice *zd = device_data(device);
    if (!zd || bytes == 0 || !zd->connect(device)) return -1;
    const int want = bytes > 65536 ? 65536 : static_cast<int>(bytes);
    const int got = zk_read(zd->connection.handle(), static_cast<uint8_t *>(buffer), want);
    return got < 0 ? -1 : got;
}

ssize_t write_device(pappl_device_t *device, const void *buffer, size_t bytes)
{
    ZekoraDevice *zd = device_data(device);
    if (!zd || !zd->connect(device)) return -1;
    const int rc = zkprograms::write_all(zd->connection.handle(), static_cast<const unsigned char *>(buffer), bytes);
    if (rc != ZK_OK) {
        papplDeviceError(device, "Sending to the printer failed (%d): %s.", rc, zk_last_error_message());
        return -1;
    }
    return static_cast<ssize_t>(bytes);
}

// The state reasons come from the drivers, which know the printer's
// language; the device itself reports none.
pappl_preason_t device_status(pappl_device_t *) { return PAPPL_PREASON_NONE; }

char *device_id(pappl_device_t *, char *buffer, size_t bufsize)
{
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
    papplDeviceFlush(device);
    ZekoraDevice *zd = device_data(device);
    if (!zd) return 0;
    return zd->connect(device) ? zd->connection.handle() : -1;
}

bool finish_device_job(pappl_device_t *device, std::string &error)
{
    if (!device) return true;
    papplDeviceFlush(device);
    ZekoraDevice *zd = device_data(device);
    if (!zd || !zd->connection.is_open()) return true;
    uint64_t delivered = 0;
    const int rc = zd->connection.finish(delivered);
    if (rc == ZK_OK) return true;
    error = "The printer did not take the whole job: it took " + std::to_string(delivered) + " bytes (" +
            zk_result_name(rc) + ").";
    return false;
}

} // namespace zkapp
