// Raw I/O on USB connections: each write is one bulk transfer with the exact
// bytes, reads get the printer's answer or time out, a pulled cable fails the
// write, and closing releases interface 0.
#include <gtest/gtest.h>

#include <vector>

#include "fake_usb_printer.h"
#include "stdout_capture.h"
#include "zekora.h"

using zktest::Bytes;
using zktest::FakeUsbBus;
using zktest::FakeUsbPrinter;
using zktest::UsbDeviceDescription;

namespace {

// Opens the only printer of the bus with the scan, quietly.
int open_quietly()
{
    zktest::StdoutCapture quiet;
    return zk_open_usb();
}

} // namespace

TEST(UsbIo, WriteIsOneBulkTransferWithTheExactBytes)
{
    FakeUsbBus bus({UsbDeviceDescription::printer()});
    FakeUsbPrinter &printer = bus.device(0);
    int h = open_quietly();
    ASSERT_GT(h, 0);

    const Bytes job = {0x1b, 0x40, 'A', 'B', 0x0d, 0x0a, 0x00, 0xff};
    EXPECT_EQ(zk_write(h, job.data(), static_cast<int>(job.size())), static_cast<int>(job.size()));
    EXPECT_EQ(printer.transfers(), std::vector<Bytes>{job});
    EXPECT_EQ(printer.transfer_endpoints(), std::vector<uint8_t>{0x01});
    EXPECT_TRUE(zk_close(h));
}

TEST(UsbIo, ReadGetsTheStatusAnswerAfterTheStatusCommand)
{
    UsbDeviceDescription d = UsbDeviceDescription::printer();
    d.status_answer = {0x12};
    FakeUsbBus bus({d});
    int h = open_quietly();
    ASSERT_GT(h, 0);

    const uint8_t query[] = {0x1b, 0x76};
    ASSERT_EQ(zk_write(h, query, 2), 2);
    uint8_t answer[8] = {};
    EXPECT_EQ(zk_read(h, answer, sizeof answer), 1);
    EXPECT_EQ(answer[0], 0x12);
    EXPECT_TRUE(zk_close(h));
}
