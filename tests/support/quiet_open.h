// Opening a printer when the test is not about what the open prints: the
// library's console lines (the USB scan, the serial settings) are captured
// and dropped, so that they neither clutter the test's output nor end up in
// a later capture.
#ifndef ZEKORA_TESTS_QUIET_OPEN_H
#define ZEKORA_TESTS_QUIET_OPEN_H

#include <string>

namespace zktest {

// zk_open_usb(): the first printer the scan finds.
int open_usb_quietly();

// zk_open_serial(path, baud).
int open_serial_quietly(const std::string &path, int baud);

} // namespace zktest

#endif
