// Write boundaries of the immediate TSPL functions, seen by a USB printer
// (each zk_write is one bulk transfer): one write per line, and a call that
// stops at the first failed write with the earlier lines delivered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_text.h"
#include "fake_usb_printer.h"
#include "picture_fixtures.h"
#include "quiet_open.h"
#include "zekora.h"

using zktest::Bytes;
using zktest::FakeUsbBus;
using zktest::FakeUsbPrinter;
using zktest::UsbDeviceDescription;
using zktest::bytes_of;
using zktest::open_usb_quietly;

namespace {

std::vector<Bytes> lines(std::initializer_list<const char *> texts)
{
    std::vector<Bytes> out;
    for (const char *t : texts) out.push_back(bytes_of(t));
    return out;
}

} // namespace

TEST(TsplUsb, EachLineIsOneWrite)
{
    FakeUsbBus bus({UsbDeviceDescription::printer()});
    FakeUsbPrinter &printer = bus.device(0);
    const int h = open_usb_quietly();
    ASSERT_GT(h, 0);

    EXPECT_EQ(zk_tspl_set_page_size(h, 40, 30, 2, 0), ZK_OK);
    EXPECT_EQ(zk_tspl_set_print_param(h, 4, 10, 1), ZK_OK);
    EXPECT_EQ(zk_tspl_clear(h), ZK_OK);
    EXPECT_EQ(zk_tspl_draw_text(h, 5, 6, "TSS24.BF2", 0, 1, 1, "中"), ZK_OK);
    EXPECT_EQ(zk_tspl_print(h, 1, 1), ZK_OK);
    EXPECT_EQ(printer.transfers(),
              lines({"SIZE 40 mm,30 mm\r\n", "GAP 2 mm,0 mm\r\n", "SPEED 4\r\n", "DENSITY 10\r\n",
                     "DIRECTION 1\r\n", "CLS\r\n", "TEXT 5,6,\"TSS24.BF2\",0,1,1,\"\xD6\xD0\"\r\n", "PRINT 1,1\r\n"}));
    EXPECT_TRUE(zk_close(h));
}

// SIZE is delivered, GAP fails: the function gives the write's -4 and the
// SIZE line stays with the printer. The same for each cut of the three
// lines of SPEED, DENSITY, DIRECTION.
TEST(TsplUsb, MultiLineFunctionStopsAtTheFirstFailedWrite)
{
    {
        FakeUsbBus bus({UsbDeviceDescription::printer()});
        FakeUsbPrinter &printer = bus.device(0);
        const int h = open_usb_quietly();
        ASSERT_GT(h, 0);
        printer.unplug_after_transfers(1);
        EXPECT_EQ(zk_tspl_set_page_size(h, 40, 30, 2, 0), ZK_ERR_WRITE);
        EXPECT_EQ(printer.transfers(), lines({"SIZE 40 mm,30 mm\r\n"}));
        EXPECT_TRUE(zk_close(h));
    }
    const std::vector<Bytes> all = lines({"SPEED 4\r\n", "DENSITY 10\r\n", "DIRECTION 1\r\n"});
    for (size_t delivered = 0; delivered < all.size(); ++delivered) {
        SCOPED_TRACE(delivered);
        FakeUsbBus bus({UsbDeviceDescription::printer()});
        FakeUsbPrinter &printer = bus.device(0);
        const int h = open_usb_quietly();
        ASSERT_GT(h, 0);
        printer.unplug_after_transfers(delivered);
        EXPECT_EQ(zk_tspl_set_print_param(h, 4, 10, 1), ZK_ERR_WRITE);
        EXPECT_EQ(printer.transfers(), std::vector<Bytes>(all.begin(), all.begin() + delivered));
        EXPECT_TRUE(zk_close(h));
    }
}

// The whole picture goes out as one hexadecimal BITMAP line in one write.
TEST(TsplUsb, PictureIsOneWrite)
{
    zktest::ScratchDir files;
    const std::string white = files.write("white.bmp", zktest::solid_bmp(40, 3, 255, 255, 255));
    FakeUsbBus bus({UsbDeviceDescription::printer()});
    FakeUsbPrinter &printer = bus.device(0);
    const int h = open_usb_quietly();
    ASSERT_GT(h, 0);

    EXPECT_EQ(zk_tspl_print_image_bitmap(h, white.c_str(), 1, 2, 0, 0), ZK_OK);
    EXPECT_EQ(printer.transfers(), std::vector<Bytes>{bytes_of("BITMAP 1,2,5,3,0," + std::string(30, 'F') + "\r\n")});
    EXPECT_TRUE(zk_close(h));
}
