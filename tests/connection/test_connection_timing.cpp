// Waits that belong to one connection: they must not hold up the others,
// and a send time-out ends a send to a printer that stopped reading.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "elapsed_time.h"
#include "loopback_listener.h"
#include "loopback_printer.h"
#include "pty_pair.h"
#include "quiet_open.h"
#include "zekora.h"

using zktest::seconds_since;

// While one thread waits up to 2 s for a serial answer, another connection
// keeps working at full speed.
TEST(ConnectionTiming, IoOnOneConnectionDoesNotWaitForAnother)
{
    zktest::PtyPair pty;
    int serial = zktest::open_serial_quietly(pty.slave_path(), 9600);
    ASSERT_GT(serial, 0);
    zktest::LoopbackPrinter printer;
    int net = zk_connect_net_printer("127.0.0.1", printer.port(), 1000);
    ASSERT_GT(net, 0);

    std::thread waiting([&] {
        uint8_t buf[4];
        EXPECT_EQ(zk_read(serial, buf, sizeof buf), 0); // nothing comes
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    const uint8_t byte = 0x0A;
    for (int i = 0; i < 20; ++i) EXPECT_EQ(zk_write(net, &byte, 1), 1);
    EXPECT_TRUE(printer.wait_for_bytes(20));
    EXPECT_LT(seconds_since(start), 1.0);
    waiting.join();
    EXPECT_TRUE(zk_close(net));
    EXPECT_TRUE(zk_close(serial));
}

// A printer that accepted the connection but reads nothing: the socket
// buffers fill, and the send time-out ends the write. What got out is only
// part of the job, so the write fails. Without the time-out it would never
// return.
TEST(ConnectionTiming, SendTimeoutEndsWritesToAPrinterThatStoppedReading)
{
    uint16_t port = 0;
    int listener = zktest::listen_on_loopback(4, port); // the connection completes, nobody reads
    ASSERT_GE(listener, 0);

    int h = zk_connect_net_printer("127.0.0.1", port, 300);
    ASSERT_GT(h, 0);
    std::vector<uint8_t> job(64 * 1024 * 1024, 0x20);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zk_write(h, job.data(), static_cast<int>(job.size())), ZK_ERR_WRITE);
    EXPECT_GE(seconds_since(start), 0.25);

    EXPECT_LT(seconds_since(start), 3.0);
    EXPECT_TRUE(zk_close(h));
    close(listener);
}
