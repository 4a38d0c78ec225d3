// Who may do what to the application, and which devices it may print to.
//
// Printing, and reading the state of printers and jobs, is open to every
// client that reaches the server (IPP Everywhere clients send no
// credentials). Everything that changes the system or a printer (creating,
// changing, pausing, deleting printers, the system's settings, other users'
// jobs) needs a user authenticated through PAM (HTTP Basic) who is a member
// of the admin group, with one exception: the control socket, which only the
// server's own user and root can open.
#ifndef ZEKORA_PRINTER_APP_ACCESS_H
#define ZEKORA_PRINTER_APP_ACCESS_H

#include <pappl/pappl.h>

#include <string>

namespace zkapp {

// The admin group when none is configured.
constexpr const char *kDefaultAdminGroup = "lpadmin";
// The PAM service when none is configured (installed in /etc/pam.d).
constexpr const char *kDefaultPamService = "zekora-printer-app";

// Installs the rules above on `system`: `admin_group` (a group name; empty
// for the default) and the PAM service `pam_service` (empty for the
// default). A group that does not exist admits nobody over the network.
void set_up_access(pappl_system_t *system, const std::string &pam_service, const std::string &admin_group);

// Whether the printer named by `device_uri` may be opened: a USB printer, a
// network printer, or a serial device that is a character device and no
// console or login session's terminal (the terminal of a session is a
// pseudo-terminal some process has as its controlling terminal; a
// pseudo-terminal made for printing, such as the virtual printer's, has
// none). A serial path where nothing is now is taken (an unplugged
// adapter keeps its queue; the device is checked again at each open). On
// refusal `reason` says why, in a sentence.
bool device_uri_allowed(const char *device_uri, std::string &reason);

} // namespace zkapp

#endif
