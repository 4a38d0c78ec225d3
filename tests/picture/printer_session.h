// Runs one library call against a network printer on the loopback address
// and hands back its result, its console output and every byte it sent.
#ifndef ZEKORA_TESTS_PRINTER_SESSION_H
#define ZEKORA_TESTS_PRINTER_SESSION_H

#include <gtest/gtest.h>

#include <string>

#include "loopback_printer.h"
#include "stdout_capture.h"
#include "zekora.h"

namespace pictest {

struct Session {
    int result = 0;
    std::string console;
    zktest::Bytes sent;
};

// call(handle) runs with standard output captured; the connection is closed
// afterwards so that every byte has arrived when this returns.
template <typename Call>
Session run_on_printer(Call call)
{
    Session session;
    zktest::LoopbackPrinter printer;
    EXPECT_TRUE(printer.listening());
    const int handle = zk_connect_net_printer("127.0.0.1", printer.port(), 1000);
    EXPECT_GT(handle, 0);
    {
        zktest::StdoutCapture capture;
        session.result = call(handle);
        session.console = capture.finish();
    }
    EXPECT_TRUE(zk_close(handle));
    EXPECT_TRUE(printer.wait_for_disconnect());
    session.sent = printer.received();
    return session;
}

// Console output of a call that needs no printer.
template <typename Call>
std::string console_of(Call call)
{
    zktest::StdoutCapture capture;
    call();
    return capture.finish();
}

} // namespace pictest

#endif
