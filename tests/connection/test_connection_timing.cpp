// Waits that belong to one connection: they must not hold up the others,
// and a send time-out ends a send to a printer that stopped reading.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "elapsed_time.h"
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
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 4), 0); // the connection completes, nobody reads
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);

    int h = zk_connect_net_printer("127.0.0.1", ntohs(addr.sin_port), 300);
    ASSERT_GT(h, 0);
    std::vector<uint8_t> job(64 * 1024 * 1024, 0x20);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zk_write(h, job.data(), static_cast<int>(job.size())), ZK_ERR_WRITE);
    EXPECT_GE(seconds_since(start), 0.25);

    EXPECT_LT(seconds_since(start), 3.0);
    EXPECT_TRUE(zk_close(h));
    close(listener);
}
