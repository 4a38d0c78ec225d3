// The gate every IPP request passes before PAPPL handles it.
//
// A request is refused before it is processed when its attributes take more
// than kMostRequestBytes, when one attribute has more than kMostValues
// values, or when a Create-Printer names a device the application must not
// open (see device_uri_allowed). Repeated values of requested-attributes
// are dropped (a set means the same with them or without); libcups expands
// every "all" or group name it is given again, and its cost grows with the
// square of the repeats.
//
// The gate reads the request itself (libcups parses it, through a reader
// that counts the bytes and stops at the bound), so an oversized request
// is not even held in memory: the rest of its bytes are discarded.
#ifndef ZEKORA_PRINTER_APP_REQUEST_GATE_H
#define ZEKORA_PRINTER_APP_REQUEST_GATE_H

#include <pappl/pappl.h>

#include <cstddef>

namespace zkapp {

constexpr size_t kMostRequestBytes = 64 * 1024;
constexpr int kMostValues = 256;

// Puts the gate in front of `system`'s IPP service (in this process).
void open_request_gate(pappl_system_t *system);

} // namespace zkapp

#endif
