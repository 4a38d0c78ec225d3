#include "device.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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

// The printer a device URI names, read and allowed; false with why.
bool printer_of(const std::string &uri_text, zkprograms::PrinterUri &uri, std::string &error)
{
    if (!zkprograms::parse_printer_uri(uri_text, uri, error)) {
        error = "Bad printer URI: " + error;
        return false;
    }
    if (std::string reason; !device_uri_allowed(uri_text.c_str(), reason)) {
        error = "Refused the device: " + reason;
        return false;
    }
    return true;
}

// Opens a connection to the printer, with the scheme's network time-out.
bool open_connection(const zkprograms::PrinterUri &uri, zkprograms::PrinterConnection &connection,
                     std::string &error)
{
    int code = 0;
    zkprograms::OpenFailure failure = zkprograms::OpenFailure::none;
    return connection.open(uri, kNetworkTimeoutMs, code, failure, error);
}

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
        std::string error;
        if (open_connection(uri, connection, error)) return true;
        papplDeviceError(device, "Cannot open %s: %s", zkprograms::displayable_uri(uri_text).c_str(), error.c_str());
        return false;
    }
};

ZekoraDevice *device_data(pappl_device_t *device)
{
    return device ? static_cast<ZekoraDevice *>(papplDeviceGetData(device)) : nullptr;
}

// Status questions between jobs go over one connection kept a little
// while after each, so that a client asking every second or two (CUPS, the
// web page) opens one connection, not one a question. It is closed
// kKeptStatusFor after the last question, and at once when the device is
// opened (for a job, or to identify): many network printers take one
// connection at a time, and a USB printer one user.
constexpr auto kKeptStatusFor = std::chrono::seconds(5);

struct KeptStatus {
    zkprograms::PrinterConnection connection;
    std::chrono::steady_clock::time_point last;
};

// By device URI. Never destroyed: PAPPL's timer and client threads may use
// it while the program ends.
std::mutex &g_kept_mutex = *new std::mutex();
std::map<std::string, std::unique_ptr<KeptStatus>> &g_kept = *new std::map<std::string, std::unique_ptr<KeptStatus>>();

void close_kept(const std::string &uri_text)
{
    std::lock_guard<std::mutex> lock(g_kept_mutex);
    g_kept.erase(uri_text);
}

// PAPPL's timer: kept connections idle for kKeptStatusFor are closed. A
// question under way (it holds the lock) is not waited for.
bool close_idle_status_connections(pappl_system_t *, void *)
{
    std::unique_lock<std::mutex> lock(g_kept_mutex, std::try_to_lock);
    if (!lock.owns_lock()) return true;
    const auto now = std::chrono::steady_clock::now();
    for (auto it = g_kept.begin(); it != g_kept.end();) {
        if (now - it->second->last >= kKeptStatusFor) it = g_kept.erase(it);
        else ++it;
    }
    return true;
}

bool open_device(pappl_device_t *device, const char *device_uri, const char *)
{
    // The device's user has the printer to itself.
    if (device_uri) close_kept(device_uri);
    auto *zd = new (std::nothrow) ZekoraDevice;
    if (!zd) {
        papplDeviceError(device, "Out of memory opening the printer.");
        return false;
    }
    zd->uri_text = device_uri ? device_uri : "";
    std::string error;
    if (!printer_of(zd->uri_text, zd->uri, error)) {
        papplDeviceError(device, "%s", error.c_str());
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

void start_closing_idle_status_connections(pappl_system_t *system)
{
    papplSystemAddTimerCallback(system, 0, 1, close_idle_status_connections, nullptr);
}

int ask_over_status_connection(const char *device_uri, const std::function<int(int handle)> &ask)
{
    if (!device_uri) return ZK_ERR_OPEN;
    const std::string uri_text = device_uri;
    std::lock_guard<std::mutex> lock(g_kept_mutex);
    std::unique_ptr<KeptStatus> &kept = g_kept[uri_text];
    // A kept connection the printer has since ended fails its question:
    // it is asked once more over a new one. A connection whose question
    // failed is not kept.
    for (;;) {
        const bool reused = kept && kept->connection.is_open();
        if (!reused) {
            zkprograms::PrinterUri uri;
            std::string error;
            kept.reset(new (std::nothrow) KeptStatus);
            if (!kept || !printer_of(uri_text, uri, error) || !open_connection(uri, kept->connection, error)) {
                g_kept.erase(uri_text);
                return ZK_ERR_OPEN;
            }
        }
        kept->last = std::chrono::steady_clock::now();
        const int rc = ask(kept->connection.handle());
        if (rc == ZK_OK) return rc;
        kept.reset();
        if (!reused) {
            g_kept.erase(uri_text);
            return rc;
        }
    }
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
