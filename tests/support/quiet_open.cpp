/*
 * Runs each open call inside a StdoutCapture and discards the text, so the caller gets only the
 * handle, whatever its value.
 */
#include "quiet_open.h"

#include "stdout_capture.h"
#include "zekora.h"

namespace zktest {

int open_usb_quietly()
{
    StdoutCapture quiet;
    const int handle = zk_open_usb();
    quiet.finish();
    return handle;
}

int open_serial_quietly(const std::string &path, int baud)
{
    StdoutCapture quiet;
    const int handle = zk_open_serial(path.c_str(), baud);
    quiet.finish();
    return handle;
}

} // namespace zktest
