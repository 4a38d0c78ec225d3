// The control socket: how the sub-commands (add, status, shutdown, ...)
// reach a running server. Each instance has its own, named after the
// program and the server's port:
//
//   DIR/zekora-printer-app-PORT.sock
//
// DIR is /run/zekora-printer-app for root and for the system service (whose
// unit makes it, owned by the service's user); for anyone else
// $XDG_RUNTIME_DIR/zekora-printer-app or, without one, TMPDIR's
// zekora-printer-app-UID. The directory is 0700 and its owner's: only the
// server's user and root can open the socket, and PAPPL lets whoever opens
// it administer the server.
//
// A sub-command names the instance with -o server-port=PORT (8632 when
// not given), looks in the caller's directory, then in the system's, and
// says which server it reached when a port was named. A server removes its
// socket when it stops (and the directory, if it made it and it is empty).
#ifndef ZEKORA_PRINTER_APP_CONTROL_SOCKET_H
#define ZEKORA_PRINTER_APP_CONTROL_SOCKET_H

#include <string>

namespace zkapp {

// Reads the sub-command and the instance from the command line, before
// PAPPL sees it, and takes -o server-port=PORT out of a client
// sub-command's arguments (the server keeps it). Returns false with a
// message in `error` when the command line cannot reach its instance: a
// bad port, or no server running for a port that was named.
bool choose_instance(int &argc, char **argv, int default_port, std::string &error);

// The server's socket has been made: remove it when the server stops.
void control_socket_in_use();

// Removes the socket of a server that made one, and its directory when
// this server made that and no other server's socket is in it.
void remove_control_socket();

// Whether an option of PAPPL's command line (-d, -o, ...) takes a value.
bool takes_value(char letter);

} // namespace zkapp

#endif
