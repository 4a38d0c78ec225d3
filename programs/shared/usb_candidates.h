// The USB printer candidates on the buses, found from descriptors alone:
// no device is opened and no interface claimed, so a printer in use by
// another program is listed too.
#ifndef ZEKORA_PROGRAMS_USB_CANDIDATES_H
#define ZEKORA_PROGRAMS_USB_CANDIDATES_H

#include <cstdint>
#include <string>
#include <vector>

namespace zkprograms {

struct UsbCandidate {
    uint16_t vendor = 0;
    uint16_t product = 0;
    uint8_t bus = 0;
    uint8_t address = 0;
    bool printer_class = false; // device or one of its interfaces of class 7
};

// The candidates in enumeration order, by the rule of the library's USB
// scan: a device of class 7, a device with an interface of class 7, or a
// device of class 0 with non-zero vendor and product IDs. Returns false and
// fills `error` when the USB library cannot be started or the device list
// cannot be had.
bool list_usb_candidates(std::vector<UsbCandidate> &out, std::string &error);

// "zekora://usb/vvvv:pppp"
std::string usb_candidate_uri(const UsbCandidate &candidate);

} // namespace zkprograms

#endif
