// Library calls against a network printer on the loopback address, seen
// from the printer's side.
//
// PrinterSession keeps one connection open and tells which bytes each call
// sent: after the call a marker follows on the same connection, and
// everything before the marker is what the call wrote (so "nothing" can be
// told from "not yet").
//
// run_on_printer() runs one call against a printer of its own, with
// standard output captured, and closes the connection so that every byte
// has arrived when it returns.
#ifndef ZEKORA_TESTS_PRINTER_SESSION_H
#define ZEKORA_TESTS_PRINTER_SESSION_H

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

#include "byte_text.h"
#include "loopback_printer.h"
#include "stdout_capture.h"
#include "zekora.h"

namespace zktest {

class PrinterSession {
public:
    PrinterSession();
    ~PrinterSession();
    PrinterSession(const PrinterSession &) = delete;
    PrinterSession &operator=(const PrinterSession &) = delete;

    bool ok() const { return handle_ > 0; }
    int handle() const { return handle_; }

    // Everything the connection carried since the previous look (a failure
    // of the test, and nothing, when the marker does not arrive).
    Bytes sent();

    // Runs `call` with the handle, stores its result in *result and gives
    // the bytes it sent.
    Bytes capture(const std::function<int(int)> &call, int *result);

private:
    LoopbackPrinter printer_;
    int handle_ = -1;
    size_t seen_ = 0;
};

// What one call did on a printer of its own.
struct PrintRun {
    int result = 0;
    std::string console;
    Bytes sent;
};

// call(handle) runs with standard output captured; the connection is closed
// afterwards so that every byte has arrived when this returns.
template <typename Call>
PrintRun run_on_printer(Call call)
{
    PrintRun run;
    LoopbackPrinter printer;
    EXPECT_TRUE(printer.listening());
    const int handle = zk_connect_net_printer("127.0.0.1", printer.port(), 1000);
    EXPECT_GT(handle, 0);
    {
        StdoutCapture capture;
        run.result = call(handle);
        run.console = capture.finish();
    }
    EXPECT_TRUE(zk_close(handle));
    EXPECT_TRUE(printer.wait_for_disconnect());
    run.sent = printer.received();
    return run;
}

// Console output of a call that needs no printer.
template <typename Call>
std::string console_of(Call call)
{
    StdoutCapture capture;
    call();
    return capture.finish();
}

} // namespace zktest

#endif
