// Raw I/O on USB connections against the fake printer: each write is one
// bulk transfer with the exact bytes to the connection's OUT endpoint, reads
// get the printer's answer or time out, a pulled cable fails the write, and
// closing releases interface 0 and closes the device.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "elapsed_time.h"
#include "fake_usb_printer.h"
#include "quiet_open.h"
#include "zekora.h"

using zktest::Bytes;
using zktest::FakeUsbBus;
using zktest::FakeUsbPrinter;
using zktest::UsbDeviceDescription;
using zktest::open_usb_quietly;
using zktest::seconds_since;

namespace {

// A printer on its own bus, opened by the scan.
class UsbConnection : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, but GoogleTest still runs TearDown, which is why
    // that checks the handle.
    void SetUp() override
    {
        handle_ = open_usb_quietly();
        ASSERT_GT(handle_, 0);
    }
    // This runs before the fixture's members are destroyed, so the connection is closed while its
    // bus still exists.
    void TearDown() override
    {
        if (handle_ > 0) zk_close(handle_);
    }
    FakeUsbPrinter &printer() { return bus_.device(0); }

    // GoogleTest builds a new fixture for each test, so transfers and queued answers do not carry
    // over from one test to the next.
    FakeUsbBus bus_{{UsbDeviceDescription::printer()}};
    int handle_ = -1;
};

} // namespace

TEST_F(UsbConnection, EachWriteIsOneBulkTransferWithTheExactBytes)
{
    // The zero byte would cut the data short if it were handled as a C string, and 0x0d 0x0a would
    // show any line-end translation.
    const Bytes first = {0x1b, 0x40, 'A', 'B', 0x0d, 0x0a, 0x00, 0xff};
    const Bytes second = {0x1d, 0x56, 0x00};
    EXPECT_EQ(zk_write(handle_, first.data(), static_cast<int>(first.size())), static_cast<int>(first.size()));
    EXPECT_EQ(zk_write(handle_, second.data(), static_cast<int>(second.size())), static_cast<int>(second.size()));
    EXPECT_EQ(printer().transfers(), (std::vector<Bytes>{first, second}));
    EXPECT_EQ(printer().transfer_endpoints(), (std::vector<uint8_t>{0x01, 0x01}));
}

TEST_F(UsbConnection, LongWriteIsStillOneTransfer)
{
    Bytes job(300000);
    // i * 7 alone repeats every 256 bytes. Adding i / 251 breaks that period: byte 0 is 0, while
    // byte 256 is 1792 + 1, which is 1 in the low eight bits. A lost or swapped block therefore
    // changes the comparison.
    for (size_t i = 0; i < job.size(); ++i) job[i] = static_cast<uint8_t>(i * 7 + i / 251);
    EXPECT_EQ(zk_write(handle_, job.data(), static_cast<int>(job.size())), static_cast<int>(job.size()));
    EXPECT_EQ(printer().transfers(), std::vector<Bytes>{job});
}

TEST_F(UsbConnection, ReadGetsTheStatusAnswer)
{
    printer().set_status_answer({0x12});
    const uint8_t query[] = {0x1b, 0x76};
    ASSERT_EQ(zk_write(handle_, query, 2), 2);
    uint8_t answer[8] = {};
    // The result is the number of bytes received, not the eight asked for.
    EXPECT_EQ(zk_read(handle_, answer, sizeof answer), 1);
    EXPECT_EQ(answer[0], 0x12);
}

TEST_F(UsbConnection, TsplStatusQueryAndItsAnswer)
{
    // One answer is queued for two status calls. The first call uses it up, so the second finds
    // nothing and fails. 0x44 has two bits set, matching the two flags expected to be 1.
    printer().queue_answer({0x44});
    zk_tspl_status status;
    EXPECT_EQ(zk_get_tspl_printer_status(handle_, &status), ZK_OK);
    EXPECT_EQ(printer().transfers(), (std::vector<Bytes>{{0x1B, 0x21, 0x3F}}));
    EXPECT_EQ(status.paper_out, 1);
    EXPECT_EQ(status.cover_open, 1);
    EXPECT_EQ(status.head_open + status.paper_jam + status.ribbon_out + status.paused + status.printing, 0);
    EXPECT_EQ(status.raw, 0x44);
    // No answer: the USB read's time-out, as for the ESC/POS query.
    EXPECT_EQ(zk_get_tspl_printer_status(handle_, &status), ZK_ERR_READ);
}

TEST_F(UsbConnection, ReadTakesAtMostTheBufferSize)
{
    // A short read must not drop the rest of an answer: the first call takes 1, 2, 3 and the
    // second gets 4, 5, although it has room for eight.
    printer().queue_answer({1, 2, 3, 4, 5});
    uint8_t buf[8] = {};
    EXPECT_EQ(zk_read(handle_, buf, 3), 3);
    EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{1, 2, 3}));
    EXPECT_EQ(zk_read(handle_, buf, 8), 2);
    EXPECT_EQ(Bytes(buf, buf + 2), (Bytes{4, 5}));
}

TEST_F(UsbConnection, ReadWithoutAnswerTimesOutAfterOneSecond)
{
    uint8_t buf[4];
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zk_read(handle_, buf, sizeof buf), ZK_ERR_READ);
    double waited = seconds_since(start);
    // The limits leave room for a timer that fires slightly early and for a slow machine.
    EXPECT_GE(waited, 0.9);
    EXPECT_LT(waited, 3.0);
    // The connection is still usable afterwards.
    const uint8_t byte = 0x0a;
    EXPECT_EQ(zk_write(handle_, &byte, 1), 1);
}

TEST_F(UsbConnection, StalledPrinterFailsTheWriteAfterTheTimeOut)
{
    printer().set_out_stalled(true);
    const uint8_t bytes[] = {0x1b, 0x40};
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zk_write(handle_, bytes, 2), ZK_ERR_WRITE);
    EXPECT_GE(seconds_since(start), 0.9);
    // A write that timed out leaves no entry in the transfer list.
    EXPECT_TRUE(printer().transfers().empty());
}

TEST_F(UsbConnection, UnpluggedPrinterFailsWritesAndReads)
{
    const uint8_t bytes[] = {0x1b, 0x40};
    // This write succeeds while the cable is in, so the count of 1 at the end shows that the later
    // failed write added nothing.
    ASSERT_EQ(zk_write(handle_, bytes, 2), 2);
    printer().unplug();
    EXPECT_EQ(zk_write(handle_, bytes, 2), ZK_ERR_WRITE);
    uint8_t buf[1];
    // The code is the same as for a read that timed out, so a caller cannot tell the two apart by
    // it.
    EXPECT_EQ(zk_read(handle_, buf, 1), ZK_ERR_READ);
    EXPECT_EQ(printer().transfers().size(), 1u);
}

TEST_F(UsbConnection, UnplugAfterSomeTransfers)
{
    printer().unplug_after_transfers(2);
    const uint8_t bytes[] = {0x0a};
    EXPECT_EQ(zk_write(handle_, bytes, 1), 1);
    EXPECT_EQ(zk_write(handle_, bytes, 1), 1);
    EXPECT_EQ(zk_write(handle_, bytes, 1), ZK_ERR_WRITE);
    EXPECT_EQ(printer().transfers().size(), 2u);
}

TEST_F(UsbConnection, CloseReleasesInterfaceZeroAndClosesTheDevice)
{
    // These two checks fix the starting state; without them the release and close checks below
    // would prove less.
    EXPECT_TRUE(printer().interface_claimed(0));
    EXPECT_EQ(printer().open_count(), 1);
    EXPECT_TRUE(zk_close(handle_));
    EXPECT_EQ(printer().release_count(), 1);
    EXPECT_FALSE(printer().interface_claimed(0));
    EXPECT_TRUE(printer().wait_until_closed());

    // The handle is gone.
    const uint8_t byte = 0x0a;
    uint8_t out = 0, in = 0;
    // A closed handle gives ZK_ERR_PARAM rather than a read or write error, and a second close
    // reports false.
    EXPECT_FALSE(zk_close(handle_));
    EXPECT_EQ(zk_write(handle_, &byte, 1), ZK_ERR_PARAM);
    EXPECT_EQ(zk_read(handle_, &out, 1), ZK_ERR_PARAM);
    EXPECT_EQ(zk_get_usb_endpoints(handle_, &out, &in), ZK_ERR_PARAM);
    EXPECT_TRUE(printer().transfers().empty());
    // TearDown would otherwise call zk_close again with the number closed above.
    handle_ = -1;
}

// ---------------------------------------------------------------------------
// Which endpoints a connection uses, by device and open function

namespace {

// scan goes through open_usb_quietly, ex through zk_open_usb_ex(0).
enum class Opener { scan, ex };

struct EndpointCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char *name;
    UsbDeviceDescription device;
    Opener opener;
    uint8_t reported_out, reported_in; // zk_get_usb_endpoints
    int write_result;                  // of a 3-byte write
    // Not read when write_result is an error; such a row holds 0 here.
    uint8_t written_to;                // endpoint of the accepted transfer
    int read_result;                   // of a read with one answer byte queued
};

// GoogleTest uses this to print a parameter; without it a failure would show the raw bytes of the
// struct.
std::ostream &operator<<(std::ostream &os, const EndpointCase &c) { return os << c.name; }

// The reported endpoints and the ones used can differ, so each row states both. In the last row
// the connection uses 0x02 and 0x81 while the printer has 0x01 and 0x82, so both directions fail.
const EndpointCase kEndpointCases[] = {
    {"DetectedOutAndIn", UsbDeviceDescription::printer(), Opener::scan, 0x01, 0x82, 3, 0x01, 1},
    {"DetectedOutWithoutIn", UsbDeviceDescription::printer_out_only(), Opener::scan, 0x01, 0x00, 3, 0x01,
     ZK_ERR_READ},
    // Nothing detected: the fields read 0, the transfers use 0x02 and 0x81.
    {"NothingDetected", UsbDeviceDescription::vendor_specific(), Opener::scan, 0x00, 0x00, 3, 0x02, 1},
    // zk_open_usb_ex detects nothing and keeps 0x02 and 0x81.
    {"ExKeepsTheDefaults", UsbDeviceDescription::vendor_specific(), Opener::ex, 0x02, 0x81, 3, 0x02, 1},
    {"ExOnAPrinterWithOtherEndpoints", UsbDeviceDescription::printer(), Opener::ex, 0x02, 0x81, ZK_ERR_WRITE, 0,
     ZK_ERR_READ},
};

class UsbEndpoints : public ::testing::TestWithParam<EndpointCase> {};

} // namespace

TEST_P(UsbEndpoints, TransfersGoToTheConnectionsEndpoints)
{
    const EndpointCase &c = GetParam();
    FakeUsbBus bus({c.device});
    FakeUsbPrinter &p = bus.device(0);
    int h = c.opener == Opener::scan ? open_usb_quietly() : zk_open_usb_ex(0);
    ASSERT_GT(h, 0);

    // 0xee is in no row, so an expected 0x00 cannot be confused with a variable the call left
    // alone.
    uint8_t out = 0xee, in = 0xee;
    ASSERT_EQ(zk_get_usb_endpoints(h, &out, &in), ZK_OK);
    EXPECT_EQ(out, c.reported_out);
    EXPECT_EQ(in, c.reported_in);

    const uint8_t bytes[] = {0x1b, 0x64, 0x03};
    EXPECT_EQ(zk_write(h, bytes, 3), c.write_result);
    if (c.write_result > 0) {
        EXPECT_EQ(p.transfers(), std::vector<Bytes>{Bytes(bytes, bytes + 3)});
        EXPECT_EQ(p.transfer_endpoints(), std::vector<uint8_t>{c.written_to});
    } else {
        EXPECT_TRUE(p.transfers().empty());
    }

    // The answer is queued even for rows whose read must fail, so ZK_ERR_READ there comes from the
    // endpoint and not from a silent printer.
    p.queue_answer({0x5a});
    uint8_t buf[4] = {};
    EXPECT_EQ(zk_read(h, buf, sizeof buf), c.read_result);
    if (c.read_result == 1) {
        EXPECT_EQ(buf[0], 0x5a);
    }
    EXPECT_TRUE(zk_close(h));
}

INSTANTIATE_TEST_SUITE_P(Cases, UsbEndpoints, ::testing::ValuesIn(kEndpointCases),
                         [](const ::testing::TestParamInfo<EndpointCase> &info) { return std::string(info.param.name); });
