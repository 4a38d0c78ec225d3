// The "zekora" device scheme: PAPPL opens, writes to and reads from a
// printer through the library's own connections, named by the URIs the
// zekora tool and the CUPS backend take (zekora://usb/VVVV:PPPP,
// zekora://serial/dev/ttyUSB0?baud=115200, zekora://net/HOST:PORT).
#ifndef ZEKORA_PRINTER_APP_DEVICE_H
#define ZEKORA_PRINTER_APP_DEVICE_H

#include <pappl/pappl.h>

#include <functional>
#include <string>

namespace zkapp {

// Registers the scheme with PAPPL; called once before the system starts.
void register_device_scheme();

// The library's connection handle behind an open zekora device, after
// PAPPL's write buffer has gone out (the connection opened again if a job's
// end closed it); 0 for a device of another scheme, -1 when the printer
// cannot be reached.
int device_handle(pappl_device_t *device);

// The end of a job on the device: PAPPL's buffer flushed, the connection
// ended (zk_close_job) and closed until the next use. False, with the
// reason, when the printer did not take every byte.
bool finish_device_job(pappl_device_t *device, std::string &error);

// Asks the printer at `device_uri` over a connection kept for status
// questions between jobs (opened when none is kept, closed 5 s after the
// last question and whenever the device is opened): `ask` gets its
// handle and returns the library's result. ZK_ERR_OPEN when the printer
// cannot be reached. Not during a job: the job asks over its own.
int ask_over_status_connection(const char *device_uri, const std::function<int(int handle)> &ask);
// Closes kept status connections once they are idle (a timer of `system`).
void start_closing_idle_status_connections(pappl_system_t *system);

// Lists the printers the library's USB scan finds as zekora:// URIs, the way
// PAPPL's device list callbacks report them. Opens nothing.
bool list_devices(pappl_device_cb_t cb, void *data, pappl_deverror_cb_t err_cb, void *err_data);

} // namespace zkapp

#endif
