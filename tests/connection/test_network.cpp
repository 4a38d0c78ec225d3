// Network printers over a real loopback TCP connection.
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
#include "unaccepting_listener.h"
#include "zekora.h"

using zktest::Bytes;
using zktest::LoopbackPrinter;
using zktest::seconds_since;
using zktest::UnacceptingListener;

namespace {

// A port on loopback with nobody listening.
uint16_t closed_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 in the zeroed address makes the kernel pick a free port, which getsockname() then
    // reads back. The socket never calls listen(), and it is closed before returning, so a
    // connection to that port is refused.
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

} // namespace

TEST(Network, WriteSendsExactBytesAndReadGetsAnswer)
{
    LoopbackPrinter printer;
    ASSERT_TRUE(printer.listening());
    printer.set_status_answer({0x12});
    int h = zk_connect_net_printer("127.0.0.1", printer.port(), 1000);
    ASSERT_GT(h, 0);

    // The job ends with the status request 1B 76, so the read below has an answer to collect. That
    // read offers four bytes of room and returns 1, the count that arrived, without waiting to
    // fill the buffer.
    const uint8_t job[] = {0x1B, 0x40, 'A', 0x0A, 0x1B, 0x76};
    EXPECT_EQ(zk_write(h, job, sizeof job), static_cast<int>(sizeof job));
    uint8_t answer[4] = {};
    EXPECT_EQ(zk_read(h, answer, sizeof answer), 1);
    EXPECT_EQ(answer[0], 0x12);
    EXPECT_EQ(printer.received(), Bytes(job, job + sizeof job));

    EXPECT_TRUE(zk_close(h));
    EXPECT_TRUE(printer.wait_for_disconnect());
    EXPECT_FALSE(zk_close(h));
}

// Port 0 and negative ports mean 9100; only the low 16 bits of the port are
// used.
TEST(Network, DefaultAndWrappedPortReach9100)
{
    LoopbackPrinter printer(9100);
    // The port is fixed here, so another program may already hold it; the test is then skipped
    // rather than failed.
    if (!printer.listening()) GTEST_SKIP() << "port 9100 is in use on this machine";
    size_t sent = 0;
    // 65536 + 9100 is 74636, or 0x1238C; its low 16 bits are 0x238C, which is 9100 again.
    for (int port : {0, -5, 65536 + 9100}) {
        SCOPED_TRACE(port);
        int h = zk_connect_net_printer("127.0.0.1", port, 1000);
        ASSERT_GT(h, 0);
        // The low byte of the port marks each connection's write: 0x00, 0xFB for -5 and 0x8C for
        // 74636.
        const uint8_t byte = static_cast<uint8_t>(port & 0xFF);
        EXPECT_EQ(zk_write(h, &byte, 1), 1);
        // The count runs over all connections, so it goes 1, 2, 3. Waiting for the byte and then
        // for the disconnect keeps the rounds apart, so the bytes arrive in a known order.
        ASSERT_TRUE(printer.wait_for_bytes(++sent));
        EXPECT_TRUE(zk_close(h));
        ASSERT_TRUE(printer.wait_for_disconnect());
    }
    EXPECT_EQ(printer.connections(), 3);
    EXPECT_EQ(printer.received(), (Bytes{0x00, static_cast<uint8_t>(-5 & 0xFF), static_cast<uint8_t>((65536 + 9100) & 0xFF)}));
}

// Only dotted IPv4 text is accepted: no name lookup, no IPv6.
TEST(Network, AddressesThatAreNotDottedIpv4AreRefused)
{
    LoopbackPrinter printer;
    for (const char *address : {"localhost", "::1", "[::1]", "127.0.0.1.5", "", "printer.example"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(zk_connect_net_printer(address, printer.port(), 1000), ZK_ERR_PARAM);
    }
    EXPECT_EQ(zk_connect_net_printer(nullptr, printer.port(), 1000), ZK_ERR_PARAM);
    // Gives a connection made by mistake time to show up before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(printer.connections(), 0);
}

TEST(Network, RefusedPortGivesOpenError)
{
    EXPECT_EQ(zk_connect_net_printer("127.0.0.1", closed_port(), 1000), ZK_ERR_OPEN);
}

TEST(Network, PeerThatNeverAcceptsGivesOpenErrorAfterFiveSeconds)
{
    UnacceptingListener listener;
    const auto start = std::chrono::steady_clock::now();
    // The 100 ms passed here does not shorten the connect: the bounds below expect about five
    // seconds regardless.
    EXPECT_EQ(zk_connect_net_printer("127.0.0.1", listener.port(), 100), ZK_ERR_OPEN);
    const double waited = seconds_since(start);
    EXPECT_GE(waited, 4.8);
    EXPECT_LT(waited, 7.0);
}

// The receive time-out is whole seconds plus the remainder in microseconds.
TEST(Network, ReadTimesOutAfterTheConnectionTimeout)
{
    LoopbackPrinter printer;
    // 300 ms is 0 s plus 300000 µs, and 1250 ms is 1 s plus 250000 µs. Losing the remainder would
    // end the second wait after 1.0 s, below its lower bound of 1.2 s.
    for (int timeout_ms : {300, 1250}) {
        SCOPED_TRACE(timeout_ms);
        int h = zk_connect_net_printer("127.0.0.1", printer.port(), timeout_ms);
        ASSERT_GT(h, 0);
        uint8_t buf[4];
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(zk_read(h, buf, sizeof buf), ZK_ERR_READ);
        const double waited = seconds_since(start);
        EXPECT_GE(waited, timeout_ms / 1000.0 - 0.05);
        EXPECT_LT(waited, timeout_ms / 1000.0 + 0.5);
        EXPECT_TRUE(zk_close(h));
        ASSERT_TRUE(printer.wait_for_disconnect());
    }
}

// Without a time-out a read waits until the printer closes: then 0.
TEST(Network, ReadWithoutTimeoutGivesZeroWhenPrinterCloses)
{
    LoopbackPrinter printer;
    int h = zk_connect_net_printer("127.0.0.1", printer.port(), 0);
    ASSERT_GT(h, 0);
    std::thread closer([&] {
        // The delay lets the main thread get into zk_read() first, so that the close ends a read
        // already waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        printer.close_connection();
    });
    uint8_t buf[4];
    EXPECT_EQ(zk_read(h, buf, sizeof buf), 0);
    closer.join();
    EXPECT_TRUE(zk_close(h));
}

// A printer that closed or reset the connection makes writes fail with
// ZK_ERR_WRITE; the process is not ended by SIGPIPE.
TEST(Network, WriteToClosedOrResetConnectionFailsWithoutSignal)
{
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "closed");
        LoopbackPrinter printer;
        int h = zk_connect_net_printer("127.0.0.1", printer.port(), 1000);
        ASSERT_GT(h, 0);
        const uint8_t byte = 0x0A;
        // This byte, once received, proves that the printer's side has the connection before it is
        // closed or reset.
        ASSERT_EQ(zk_write(h, &byte, 1), 1);
        ASSERT_TRUE(printer.wait_for_bytes(1));
        if (reset)
            printer.reset_connection();
        else
            printer.close_connection();

        int result = 0;
        // A write can still succeed after the printer has closed, because the kernel only queues
        // the byte and learns of the reset later. So up to 50 writes, 10 ms apart, are tried until
        // one fails; if none does, result stays 1 and the check below fails.
        for (int i = 0; i < 50 && result >= 0; ++i) {
            result = zk_write(h, &byte, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(result, ZK_ERR_WRITE);
        EXPECT_TRUE(zk_close(h));
    }
}
