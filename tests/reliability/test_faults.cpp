// Printers that fail while a job is under way: a network peer that resets
// the connection in the middle of a large job, a serial port nobody reads,
// a USB printer unplugged mid-job and one that never answers the status
// query. A job that did not get out whole is never reported as success,
// and the connection can still be closed (and, where the printer is still
// there, used) afterwards.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <thread>
#include <vector>

#include "elapsed_time.h"
#include "fake_usb_printer.h"
#include "loopback_listener.h"
#include "loopback_printer.h"
#include "pty_pair.h"
#include "quiet_open.h"
#include "stdout_capture.h"
#include "zekora.h"

using zktest::Bytes;
using zktest::seconds_since;
using zktest::StdoutCapture;

namespace {

// A peer that reads the first `limit` bytes of a connection and then resets
// it (an abortive close), while the sender is still in the middle of its job.
class ResettingPeer {
public:
    explicit ResettingPeer(size_t limit) : limit_(limit)
    {
        listen_fd_ = zktest::listen_on_loopback(4, port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~ResettingPeer()
    {
        shutdown(listen_fd_, SHUT_RDWR);
        thread_.join();
        close(listen_fd_);
    }
    uint16_t port() const { return port_; }
    size_t received() const { return received_; }

private:
    void serve()
    {
        int fd = accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) return;
        std::vector<uint8_t> chunk(65536);
        size_t got = 0;
        while (got < limit_) {
            ssize_t n = read(fd, chunk.data(), std::min(chunk.size(), limit_ - got));
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        received_ = got;
        linger hard = {1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        close(fd);
    }

    size_t limit_;
    int listen_fd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<size_t> received_{0};
};

struct ResetCase {
    const char *name;
    // Sends `job` on the handle and gives the function's result.
    std::function<int(int handle, const Bytes &job)> send;
    int expected;
};

const ResetCase kResetCases[] = {
    {"RawWrite", [](int h, const Bytes &job) { return zk_write(h, job.data(), static_cast<int>(job.size())); },
     ZK_ERR_WRITE},
    {"CommandBufferJob",
     [](int h, const Bytes &job) {
         zk_command_buffer *buffer = zk_create_command_buffer(64);
         zk_add_command_to_buffer(buffer, job.data(), static_cast<int>(job.size()));
         const int result = zk_send_command_buffer(h, buffer);
         zk_destroy_command_buffer(buffer);
         return result;
     },
     ZK_ERR_WRITE},
};

std::ostream &operator<<(std::ostream &os, const ResetCase &c) { return os << c.name; }

class PeerResetsMidJob : public ::testing::TestWithParam<ResetCase> {};

} // namespace

// The peer takes 256 KiB of a 32 MiB job and resets: the send in progress
// comes back with the part it had handed to the kernel, which is not the job.
TEST_P(PeerResetsMidJob, JobIsReportedAsFailed)
{
    const ResetCase &c = GetParam();
    ResettingPeer peer(256 * 1024);
    int h = zk_connect_net_printer("127.0.0.1", peer.port(), 5000);
    ASSERT_GT(h, 0);
    const Bytes job(32 * 1024 * 1024, 0x20);
    EXPECT_EQ(c.send(h, job), c.expected);
    EXPECT_TRUE(zk_close(h));
}

INSTANTIATE_TEST_SUITE_P(Cases, PeerResetsMidJob, ::testing::ValuesIn(kResetCases),
                         [](const ::testing::TestParamInfo<ResetCase> &info) { return std::string(info.param.name); });

// Nobody reads the port: it buffers what it can and then refuses more. The
// job fails after 10 seconds without progress, with the system's text, and
// the buffer is emptied. Meanwhile a network connection used by another
// thread keeps working, and once someone reads the port again it takes the
// next job whole.
TEST(SerialPortNobodyReads, JobFailsAfterTheStallLimitAndOthersKeepWorking)
{
    zktest::PtyPair pty;
    int serial = zktest::open_serial_quietly(pty.slave_path(), 115200);
    ASSERT_GT(serial, 0);
    zktest::LoopbackPrinter printer;
    int net = zk_connect_net_printer("127.0.0.1", printer.port(), 2000);
    ASSERT_GT(net, 0);

    zk_command_buffer *buffer = zk_create_command_buffer(64);
    const Bytes job(256 * 1024, 0x55);
    ASSERT_EQ(zk_add_command_to_buffer(buffer, job.data(), static_cast<int>(job.size())), ZK_OK);

    std::atomic<bool> stalled{true};
    std::atomic<int> net_writes{0};
    std::thread other([&] {
        const uint8_t byte = 0x0A;
        while (stalled) {
            if (zk_write(net, &byte, 1) == 1) ++net_writes;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    StdoutCapture capture;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zk_send_command_buffer(serial, buffer), ZK_ERR_WRITE);
    const double waited = seconds_since(start);
    const std::string messages = capture.finish();
    stalled = false;
    other.join();
    EXPECT_EQ(messages, "串口写入失败: Resource temporarily unavailable\n");
    EXPECT_GE(waited, 9.9);
    EXPECT_LT(waited, 13.0);
    EXPECT_GE(net_writes.load(), 100);
    EXPECT_EQ(buffer->length, 0);

    // Someone reads again: the port takes a job whole.
    pty.read_master(job.size(), 1000);
    const Bytes next = {0x1B, 0x40, 'O', 'K'};
    ASSERT_EQ(zk_add_command_to_buffer(buffer, next.data(), static_cast<int>(next.size())), ZK_OK);
    EXPECT_EQ(zk_send_command_buffer(serial, buffer), ZK_OK);
    EXPECT_EQ(pty.read_master(6, 2000), (Bytes{0x1B, 0x40, 'O', 'K', 0x0D, 0x0A}));
    zk_destroy_command_buffer(buffer);
    EXPECT_TRUE(zk_close(net));
    StdoutCapture close_quiet;
    EXPECT_TRUE(zk_close(serial));
}

// ---------------------------------------------------------------------------
// USB printers, on the fake printer under the real libusb.

namespace {

class UsbFault : public ::testing::Test {
protected:
    void SetUp() override
    {
        handle_ = zktest::open_usb_quietly();
        ASSERT_GT(handle_, 0);
    }
    void TearDown() override
    {
        if (handle_ > 0) {
            EXPECT_TRUE(zk_close(handle_));
        }
    }
    zktest::FakeUsbPrinter &printer() { return bus_.device(0); }

    zktest::FakeUsbBus bus_{{zktest::UsbDeviceDescription::printer()}};
    int handle_ = -1;
};

} // namespace

// The bit-row printer makes one write per row; the printer goes away after
// the third transfer. The job stops at the first failed write and reports
// it; nothing more is sent, and the connection still closes cleanly.
TEST_F(UsbFault, PrinterUnpluggedMidJobStopsTheJob)
{
    const int width = 16, height = 20;
    const Bytes rows(static_cast<size_t>((width + 7) / 8 * height), 0xA5);
    printer().unplug_after_transfers(3);
    EXPECT_EQ(zk_print_image_data(handle_, width, height, rows.data()), ZK_ERR_WRITE);
    EXPECT_EQ(printer().transfers().size(), 3u);
    const uint8_t byte = 0x0A;
    EXPECT_EQ(zk_write(handle_, &byte, 1), ZK_ERR_WRITE);
    EXPECT_TRUE(zk_close(handle_));
    EXPECT_EQ(printer().release_count(), 1);
    EXPECT_TRUE(printer().wait_until_closed());
    handle_ = -1;
}

// The printer takes the query but never answers: the read gives up after
// the transfer time-out, the record stays zero, and the connection still
// works.
TEST_F(UsbFault, PrinterThatNeverAnswersTheStatusQuery)
{
    zk_printer_status status = {1, 1, 1, 1};
    StdoutCapture capture;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zk_get_printer_status(handle_, &status), ZK_ERR_READ);
    const double waited = seconds_since(start);
    EXPECT_EQ(capture.finish(), "[DEBUG] zk_read返回值: -5\n[DEBUG] 打印机状态原始字节: 0x00 (二进制: 00000000)\n");
    EXPECT_GE(waited, 0.9);
    EXPECT_LT(waited, 3.0);
    EXPECT_EQ(status.paper_status, 0);
    EXPECT_EQ(status.work_status, 0);
    EXPECT_EQ(status.buffer_status, 0);
    EXPECT_EQ(status.error_status, 0);
    EXPECT_EQ(printer().transfers(), (std::vector<Bytes>{{0x1B, 0x76}}));

    const uint8_t job[] = {0x1B, 0x40};
    EXPECT_EQ(zk_write(handle_, job, 2), 2);
}
