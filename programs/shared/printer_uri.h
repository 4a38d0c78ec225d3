// Printer URIs: the one way the zekora tool and the CUPS backend name a
// printer.
//
//   zekora://usb                      the first USB printer the scan finds
//   zekora://usb/VVVV:PPPP            the USB device with these IDs (hex)
//   zekora://usb?index=N              the N-th USB printer candidate (from 0)
//   zekora://serial/dev/ttyUSB0?baud=115200
//   zekora://net/HOST[:PORT][?timeout=MS&stall=MS]   PORT defaults to 9100
//
// timeout bounds each send and read on the network; stall is how long the
// printer may take nothing of a job before the job fails (a paper change
// fits in the default, see kStallTimeoutMs).
//
// The parser is strict: every byte of the text is accounted for, and a URI
// that does not parse gives an error naming the part that is wrong. Parts
// never turn into something else: a serial path is an absolute path below
// /dev made of plain characters, a host is an IPv4 address or a DNS name.
#ifndef ZEKORA_PROGRAMS_PRINTER_URI_H
#define ZEKORA_PROGRAMS_PRINTER_URI_H

#include <cstdint>
#include <string>
#include <string_view>

namespace zkprograms {

enum class PrinterKind {
    usb_first, // zekora://usb
    usb_ids,   // zekora://usb/VVVV:PPPP
    usb_index, // zekora://usb?index=N
    serial,    // zekora://serial/PATH
    net,       // zekora://net/HOST:PORT
};

struct PrinterUri {
    PrinterKind kind = PrinterKind::usb_first;
    uint16_t vendor = 0;  // usb_ids
    uint16_t product = 0; // usb_ids
    int index = 0;        // usb_index
    std::string path;     // serial: the device path
    int baud = 9600;      // serial
    std::string host;     // net: dotted IPv4 address or DNS name
    int port = 9100;      // net
    int timeout_ms = -1;  // net: -1 not given, 0 no limit, else milliseconds
    int stall_ms = 0;     // net: 0 not given, else milliseconds
};

// Parses `text`. On success fills `uri` and returns true; otherwise puts a
// one-line reason naming the wrong part into `error` (never the user name or
// password of a URI that carries one) and returns false.
bool parse_printer_uri(std::string_view text, PrinterUri &uri, std::string &error);

// The URI in its canonical written form (IDs as four lower-case hex digits,
// parameters only where they differ from the defaults).
std::string printer_uri_text(const PrinterUri &uri);

// `text` as it may be shown in a message: a "user:password@" part is
// dropped and bytes that are not printable ASCII are shown as '?'.
std::string displayable_uri(std::string_view text);

} // namespace zkprograms

#endif
