// The number and order of writes, seen by a USB printer that takes each
// zk_write as one bulk transfer: the command buffer's single send, the
// format sequence, the barcode and the QR sequences, and a write that fails
// in the middle of a sequence.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "byte_text.h"
#include "fake_usb_printer.h"
#include "quiet_open.h"
#include "zekora.h"

using zktest::Bytes;
using zktest::FakeUsbBus;
using zktest::FakeUsbPrinter;
using zktest::UsbDeviceDescription;
using zktest::operator+;
using Transfers = std::vector<Bytes>;

namespace {

// One fake printer on its own bus, opened through the USB scan.
class UsbPrinterTest : public testing::Test {
protected:
    // The bus has to exist before the open, because the scan finds the printer on it. If the
    // assertion fails, GoogleTest skips the test body but still runs TearDown.
    void SetUp() override
    {
        bus_ = std::make_unique<FakeUsbBus>(std::vector<UsbDeviceDescription>{UsbDeviceDescription::printer()});
        handle_ = zktest::open_usb_quietly(); // the scan reports each device
        ASSERT_GT(handle_, 0);
    }
    // The handle is closed while its bus is still there, then the bus goes. The check on the
    // handle covers a SetUp whose open failed.
    void TearDown() override
    {
        if (handle_ > 0) zk_close(handle_);
        bus_.reset();
    }
    // The reference points into the bus and ends with it.
    FakeUsbPrinter &printer() { return bus_->device(0); }

    std::unique_ptr<FakeUsbBus> bus_;
    // Not positive until an open succeeds, which is what TearDown checks.
    int handle_ = -1;
};

} // namespace

// Five calls must give five transfers in call order. Format flags 1, 0, 1 make 0x08 + 0x20 = 0x28,
// and a feed of 50 is 0x32.
TEST_F(UsbPrinterTest, SingleCommandsAreOneTransferEach)
{
    ASSERT_EQ(zk_init_printer(handle_), ZK_OK);
    ASSERT_EQ(zk_set_text_format(handle_, 1, 0, 1), ZK_OK);
    ASSERT_EQ(zk_print_text_gbk(handle_, "测试报告\n"), ZK_OK);
    ASSERT_EQ(zk_print_with_feed(handle_, 50), ZK_OK);
    ASSERT_EQ(zk_cut_paper_v2(handle_, 1), ZK_OK);
    EXPECT_EQ(printer().transfers(),
              (Transfers{{0x1B, 0x40},
                         {0x1B, 0x21, 0x28},
                         {0xB2, 0xE2, 0xCA, 0xD4, 0xB1, 0xA8, 0xB8, 0xE6, 0x0A},
                         {0x1B, 0x4A, 0x32},
                         {0x1B, 0x6D}}));
}

TEST_F(UsbPrinterTest, CommandBufferGoesOutInOneTransfer)
{
    // Asks for room for 4 bytes although 11 are sent in the end, so the contents go well past the
    // size asked for.
    zk_command_buffer *b = zk_create_command_buffer(4);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(zk_cmd_init(b), ZK_OK);
    ASSERT_EQ(zk_cmd_add_text_gbk(b, "你好\n"), ZK_OK);
    ASSERT_EQ(zk_cmd_cut_paper(b, 0), ZK_OK);
    EXPECT_EQ(zk_send_command_buffer(handle_, b), ZK_OK);
    // Sending empties the buffer but does not free it; the caller still destroys it.
    EXPECT_EQ(b->length, 0);
    zk_destroy_command_buffer(b);
    // The buffered cut ends in 0D 0A, while zk_cut_paper_v2 with mode 0 sends 1B 69 alone.
    EXPECT_EQ(printer().transfers(),
              (Transfers{{0x1B, 0x40, 0xC4, 0xE3, 0xBA, 0xC3, 0x0A, 0x1B, 0x69, 0x0D, 0x0A}}));
}

// Any nonzero first flag counts: 5 gives the same 0x08 as 1 would.
TEST_F(UsbPrinterTest, FormatSequenceIsFourWrites)
{
    ASSERT_EQ(zk_print_formatted_text_gbk(handle_, "测试", 5, 1, 2, 3), ZK_OK);
    EXPECT_EQ(printer().transfers(),
              (Transfers{{0x1B, 0x21, 0x08}, {0x1B, 0x2D, 0x01}, {0x1B, 0x58, 0x02, 0x03}, {0xB2, 0xE2, 0xCA, 0xD4}}));
}

TEST_F(UsbPrinterTest, BarcodeIsFourWrites)
{
    ASSERT_EQ(zk_print_barcode(handle_, 73, 80, 3, 2, "123456789012"), ZK_OK);
    const Bytes digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2'};
    const Transfers expected = {{0x1D, 0x68, 0x50}, {0x1D, 0x77, 0x03}, {0x1D, 0x48, 0x02}, Bytes{0x1D, 0x6B, 0x49} + digits};
    EXPECT_EQ(printer().transfers(), expected);
    // The three command bytes and the 12 digits travel together in the last write.
    EXPECT_EQ(printer().transfers().back().size(), 15u);
}

// Two calls in a row give ten transfers, five each. Versions 0 and 10 lead to the same model
// command, and the store counts are 2 + 3 = 5 and 4 + 3 = 7.
TEST_F(UsbPrinterTest, QrcodeIsFiveWritesWithCountedStore)
{
    ASSERT_EQ(zk_print_qrcode(handle_, 0, 2, 6, "AB"), ZK_OK);
    ASSERT_EQ(zk_print_qrcode(handle_, 10, 1, 3, "你好"), ZK_OK);
    const Transfers expected = {
        {0x1D, 0x28, 0x6B, 0x04, 0x00, 0x31, 0x41, 0x32, 0x00},
        {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, 0x06},
        {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x45, 0x32},
        {0x1D, 0x28, 0x6B, 0x05, 0x00, 0x31, 0x50, 0x30, 0x41, 0x42},
        {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30},
        {0x1D, 0x28, 0x6B, 0x04, 0x00, 0x31, 0x41, 0x32, 0x00},
        {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, 0x03},
        {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x45, 0x31},
        // Two Chinese characters: six UTF-8 bytes stored as four GBK bytes.
        {0x1D, 0x28, 0x6B, 0x07, 0x00, 0x31, 0x50, 0x30, 0xC4, 0xE3, 0xBA, 0xC3},
        {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30},
    };
    EXPECT_EQ(printer().transfers(), expected);
}

// A write that fails stops the sequence: what went out stays out, nothing
// follows, and the failure is given back as it came from zk_write.
TEST_F(UsbPrinterTest, FailedWriteStopsSequence)
{
    struct Case {
        const char *name;
        std::function<int(int)> call;
        // How many writes the printer takes before it is gone. With 3, a QR code gets its model,
        // size and level out and fails at the store command; with 0 the very first write fails.
        size_t accepted;
    };
    const Case cases[] = {
        {"format after print mode", [](int h) { return zk_print_formatted_text_gbk(h, "A", 1, 0, 1, 1); }, 1},
        {"format before text", [](int h) { return zk_print_formatted_text_gbk(h, "A", 1, 0, 1, 1); }, 3},
        {"barcode after height", [](int h) { return zk_print_barcode(h, 73, 80, 3, 2, "12"); }, 1},
        {"barcode before data", [](int h) { return zk_print_barcode(h, 73, 80, 3, 2, "12"); }, 3},
        {"qrcode before store", [](int h) { return zk_print_qrcode(h, 0, 0, 4, "AB"); }, 3},
        {"qrcode before print", [](int h) { return zk_print_qrcode(h, 0, 0, 4, "AB"); }, 4},
        {"qrcode at once", [](int h) { return zk_print_qrcode(h, 0, 0, 4, "AB"); }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh bus and handle, since its printer stays unplugged afterwards.
        // The fixture's own printer is not used here.
        FakeUsbBus bus({UsbDeviceDescription::printer(0x1234, 0x6000)});
        const int h = zktest::open_usb_quietly();
        ASSERT_GT(h, 0);
        FakeUsbPrinter &device = bus.device(0);
        // Set only after the open has succeeded, so that the failure falls into the call under
        // test.
        device.unplug_after_transfers(c.accepted);
        EXPECT_EQ(c.call(h), ZK_ERR_WRITE);
        // Equality rules out both a lost earlier write and any further one after the failure.
        EXPECT_EQ(device.transfers().size(), c.accepted);
        zk_close(h);
    }
}

// A failed send drops the queued commands just as a successful one does, so calling send again
// would not repeat them; the caller has to queue them anew.
TEST_F(UsbPrinterTest, FailedSendEmptiesBuffer)
{
    zk_command_buffer *b = zk_create_command_buffer(0);
    ASSERT_EQ(zk_cmd_init(b), ZK_OK);
    printer().unplug();
    EXPECT_EQ(zk_send_command_buffer(handle_, b), ZK_ERR_WRITE);
    EXPECT_EQ(b->length, 0);
    // A buffer created with size 0 has a capacity of 1024, and the failed send leaves that as it
    // is.
    EXPECT_EQ(b->capacity, 1024);
    zk_destroy_command_buffer(b);
    EXPECT_TRUE(printer().transfers().empty());
}
