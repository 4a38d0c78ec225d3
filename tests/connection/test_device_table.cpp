// Handles, the 10-slot table and the argument rules of the raw I/O, over
// real loopback and pty connections.
#include <dirent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "loopback_printer.h"
#include "pty_pair.h"
#include "quiet_open.h"
#include "stdout_capture.h"
#include "zekora.h"

using zktest::Bytes;
using zktest::LoopbackPrinter;
using zktest::StdoutCapture;

namespace {

int open_descriptors()
{
    int count = 0;
    DIR *dir = opendir("/proc/self/fd");
    while (readdir(dir)) ++count;
    closedir(dir);
    return count;
}

} // namespace

// Numbers are never handed out twice, whatever ran before in this process
// (the first handles of a fresh process are checked in a process of their
// own).
TEST(DeviceTable, HandlesAreNeverReused)
{
    LoopbackPrinter printer;
    int first = zk_connect_net_printer("127.0.0.1", printer.port(), 500);
    ASSERT_GT(first, 0);
    EXPECT_TRUE(zk_close(first));
    int second = zk_connect_net_printer("127.0.0.1", printer.port(), 500);
    EXPECT_EQ(second, first + 1);
    EXPECT_TRUE(zk_close(second));
    EXPECT_FALSE(zk_close(second));
}

TEST(DeviceTable, FullTableRefusesAndClosesWhatWasOpened)
{
    LoopbackPrinter printer;
    std::vector<int> handles;
    for (int i = 0; i < 10; ++i) {
        int h = zk_connect_net_printer("127.0.0.1", printer.port(), 500);
        ASSERT_GT(h, 0);
        handles.push_back(h);
    }
    ASSERT_TRUE(printer.wait_for_connections(10, 10));
    const int descriptors = open_descriptors(); // the printer's ends included

    // Network: the socket was connected, and is closed again.
    EXPECT_EQ(zk_connect_net_printer("127.0.0.1", printer.port(), 500), ZK_ERR_PARAM);
    EXPECT_TRUE(printer.wait_for_connections(11, 10));
    EXPECT_EQ(open_descriptors(), descriptors);

    // Serial: the port is put back as found and closed, with no success line.
    zktest::PtyPair pty;
    const termios before = pty.slave_settings();
    const int with_pty = open_descriptors();
    StdoutCapture capture;
    EXPECT_EQ(zk_open_serial(pty.slave_path().c_str(), 115200), ZK_ERR_PARAM);
    EXPECT_EQ(capture.finish(), "");
    EXPECT_EQ(open_descriptors(), with_pty);
    const termios after = pty.slave_settings();
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);

    // The refusals used up no handle number.
    const int last = handles.back();
    EXPECT_TRUE(zk_close(handles[3]));
    int next = zk_connect_net_printer("127.0.0.1", printer.port(), 500);
    EXPECT_EQ(next, last + 1);
    handles[3] = next;
    for (int h : handles) EXPECT_TRUE(zk_close(h));
}

TEST(DeviceTable, RawIoRefusesBadArgumentsAndUnknownHandles)
{
    LoopbackPrinter printer;
    int h = zk_connect_net_printer("127.0.0.1", printer.port(), 500);
    ASSERT_GT(h, 0);
    int closed = zk_connect_net_printer("127.0.0.1", printer.port(), 500);
    ASSERT_TRUE(zk_close(closed));

    uint8_t data[4] = {1, 2, 3, 4};
    struct Case {
        const char *what;
        int result;
    };
    const Case cases[] = {
        {"write len 0", zk_write(h, data, 0)},
        {"write len -1", zk_write(h, data, -1)},
        {"write null", zk_write(h, nullptr, 4)},
        {"write handle 0", zk_write(0, data, 4)},
        {"write handle -1", zk_write(-1, data, 4)},
        {"write closed", zk_write(closed, data, 4)},
        {"read size 0", zk_read(h, data, 0)},
        {"read null", zk_read(h, nullptr, 4)},
        {"read handle 0", zk_read(0, data, 4)},
        {"read closed", zk_read(closed, data, 4)},
    };
    for (const Case &c : cases) EXPECT_EQ(c.result, ZK_ERR_PARAM) << c.what;
    EXPECT_FALSE(zk_close(0));
    EXPECT_FALSE(zk_close(-1));
    EXPECT_FALSE(zk_close(closed));

    // Endpoints are for USB connections only; the outputs stay untouched.
    uint8_t out_ep = 0xAA, in_ep = 0xBB;
    EXPECT_EQ(zk_get_usb_endpoints(h, &out_ep, &in_ep), ZK_ERR_PARAM);
    EXPECT_EQ(zk_get_usb_endpoints(0, &out_ep, &in_ep), ZK_ERR_PARAM);
    EXPECT_EQ(zk_get_usb_endpoints(closed, &out_ep, &in_ep), ZK_ERR_PARAM);
    EXPECT_EQ(zk_get_usb_endpoints(h, nullptr, &in_ep), ZK_ERR_PARAM);
    EXPECT_EQ(out_ep, 0xAA);
    EXPECT_EQ(in_ep, 0xBB);

    EXPECT_TRUE(zk_close(h));
    ASSERT_TRUE(printer.wait_for_disconnect());
    EXPECT_TRUE(printer.received().empty());
}

// The serial writer pauses between its 256-byte pieces; two threads writing
// to one connection must still never interleave the bytes of one write.
TEST(DeviceTable, ConcurrentWritesOnOneConnectionDoNotInterleave)
{
    zktest::PtyPair pty;
    int h = zktest::open_serial_quietly(pty.slave_path(), 115200);
    ASSERT_GT(h, 0);
    const std::vector<uint8_t> a(1024, 'A'), b(1024, 'B');
    int ra = 0, rb = 0;
    std::thread ta([&] { ra = zk_write(h, a.data(), static_cast<int>(a.size())); });
    std::thread tb([&] { rb = zk_write(h, b.data(), static_cast<int>(b.size())); });
    Bytes got = pty.read_master(2048, 5000);
    ta.join();
    tb.join();
    EXPECT_EQ(ra, 1024);
    EXPECT_EQ(rb, 1024);
    ASSERT_EQ(got.size(), 2048u);
    // One run of each letter: AAAA...BBBB or BBBB...AAAA.
    const auto changes = std::count_if(got.begin() + 1, got.end(),
                                       [&, prev = got.begin()](uint8_t) mutable { return *prev++ != *prev; });
    EXPECT_EQ(changes, 1);
    StdoutCapture close_quiet;
    EXPECT_TRUE(zk_close(h));
}

// Several threads opening and closing connections at once get distinct
// handles.
TEST(DeviceTable, ConcurrentOpensGetDistinctHandles)
{
    LoopbackPrinter printer;
    std::vector<int> got(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { got[i] = zk_connect_net_printer("127.0.0.1", printer.port(), 500); });
    for (auto &t : threads) t.join();
    std::vector<int> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (int h : got) {
        EXPECT_GT(h, 0);
        EXPECT_TRUE(zk_close(h));
    }
}
