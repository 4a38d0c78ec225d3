// Write boundaries of the picture printers on a USB printer, where each
// zk_write is one bulk transfer: the band stream travels in one transfer,
// row batches in one transfer each, bit rows in three transfers a row; and a
// cable pulled in the middle of a picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_usb_printer.h"
#include "picture_fixtures.h"
#include "quiet_open.h"
#include "stdout_capture.h"
#include "zekora.h"

using zktest::Bytes;
using zktest::FakeUsbBus;
using zktest::FakeUsbPrinter;
using zktest::ScratchDir;
using zktest::UsbDeviceDescription;

namespace {

// Comparing sizes alone pins down where each write ends without spelling out the picture data.
std::vector<size_t> sizes_of(const std::vector<Bytes> &transfers)
{
    std::vector<size_t> sizes;
    for (const Bytes &t : transfers) sizes.push_back(t.size());
    return sizes;
}

// The two initialisation bytes go out as a transfer of their own ahead of the picture in both
// zk_print_image_1b2a and zk_print_image_universal, so a failure count has to include them.
const Bytes kInit = {0x1B, 0x40};

} // namespace

TEST(PictureUsb, BandStreamIsOneTransfer)
{
    ScratchDir dir;
    const std::string path = zktest::write_grey_tga(dir.file("b.tga"), 10, 30, [](int x, int y) { return (x * y) % 256; });
    FakeUsbBus bus({UsbDeviceDescription::printer()});
    FakeUsbPrinter &printer = bus.device(0);
    const int h = zktest::open_usb_quietly();
    ASSERT_GT(h, 0);
    // The print call reports its progress on standard output; capturing it keeps the test log
    // quiet, and the text is dropped here.
    zktest::StdoutCapture capture;
    EXPECT_EQ(zk_print_image_1b2a(h, path.c_str(), 128), ZK_OK);
    capture.finish();
    const std::vector<Bytes> transfers = printer.transfers();
    // 30 rows need two bands of 3 * 10 + 9 = 39 bytes. Both must arrive as one transfer of 78, not
    // as two of 39.
    ASSERT_EQ(sizes_of(transfers), (std::vector<size_t>{2, 2 * (3 * 10 + 9)}));
    EXPECT_EQ(transfers[0], kInit);
    EXPECT_TRUE(zk_close(h));
}

TEST(PictureUsb, EachBatchOfEightRowsIsOneTransfer)
{
    ScratchDir dir;
    const std::string path = zktest::write_grey_tga(dir.file("r.tga"), 20, 20, [](int x, int y) { return x * 13 + y; });
    FakeUsbBus bus({UsbDeviceDescription::printer()});
    FakeUsbPrinter &printer = bus.device(0);
    const int h = zktest::open_usb_quietly();
    ASSERT_GT(h, 0);
    zktest::StdoutCapture capture;
    EXPECT_EQ(zk_print_image_universal(h, path.c_str(), 128), ZK_OK);
    capture.finish();
    const std::vector<Bytes> transfers = printer.transfers();
    // A 20-dot row is 3 bytes of bits in a 10-byte record. The 20 rows split into 8 + 8 + 4, so
    // the last batch is short (40 bytes) and is not padded to 80.
    ASSERT_EQ(sizes_of(transfers), (std::vector<size_t>{2, 80, 80, 40}));
    EXPECT_EQ(transfers[0], kInit);
    EXPECT_TRUE(zk_close(h));
}

TEST(PictureUsb, BatchFailingInTheMiddle)
{
    ScratchDir dir;
    const std::string path = zktest::write_grey_tga(dir.file("r.tga"), 20, 20, [](int, int) { return 0; });
    FakeUsbBus bus({UsbDeviceDescription::printer()});
    FakeUsbPrinter &printer = bus.device(0);
    const int h = zktest::open_usb_quietly();
    ASSERT_GT(h, 0);
    printer.unplug_after_transfers(2); // 1B 40 and the first batch
    zktest::StdoutCapture capture;
    EXPECT_EQ(zk_print_image_universal(h, path.c_str(), 128), ZK_ERR_WRITE);
    const std::string console = capture.finish();
    // The second batch is the third transfer and never reaches the printer. The call stops there,
    // so the last four rows are not attempted either.
    EXPECT_EQ(sizes_of(printer.transfers()), (std::vector<size_t>{2, 80}));
    // Each batch is announced before it is written, so rows 8-15 appear although their write
    // fails. The error line names the first row of the failed batch, 8. Only the end of the
    // console is compared, which leaves the earlier messages free to change.
    const std::string tail = "发送第 0-7 行数据，大小=80 bytes\n"
                             "发送第 8-15 行数据，大小=80 bytes\n"
                             "发送数据失败: ret=-4，在行 8\n";
    ASSERT_GE(console.size(), tail.size());
    EXPECT_EQ(console.substr(console.size() - tail.size()), tail);
    zk_close(h);
}

TEST(PictureUsb, BandStreamFailing)
{
    ScratchDir dir;
    const std::string path = zktest::write_grey_tga(dir.file("b.tga"), 4, 4, [](int, int) { return 0; });
    FakeUsbBus bus({UsbDeviceDescription::printer()});
    FakeUsbPrinter &printer = bus.device(0);
    const int h = zktest::open_usb_quietly();
    ASSERT_GT(h, 0);
    // Only the initialisation gets through; the band stream is the second transfer and fails
    // whole.
    printer.unplug_after_transfers(1);
    zktest::StdoutCapture capture;
    EXPECT_EQ(zk_print_image_1b2a(h, path.c_str(), 128), ZK_ERR_WRITE);
    const std::string console = capture.finish();
    EXPECT_EQ(printer.transfers(), std::vector<Bytes>{kInit});
    // Four rows fit in one band of 3 * 4 + 9 = 21 bytes, the total printed before the write.
    const std::string tail = "总命令大小=21 bytes\n发送数据失败: ret=-4\n";
    ASSERT_GE(console.size(), tail.size());
    EXPECT_EQ(console.substr(console.size() - tail.size()), tail);
    zk_close(h);
}

TEST(PictureUsb, BitRowsGoOutCommandByCommand)
{
    FakeUsbBus bus({UsbDeviceDescription::printer()});
    FakeUsbPrinter &printer = bus.device(0);
    const int h = zktest::open_usb_quietly();
    ASSERT_GT(h, 0);
    // 20 dots take 3 bytes a row, so these six bytes are exactly two rows.
    const uint8_t data[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    EXPECT_EQ(zk_print_image_data(h, 20, 2, data), ZK_OK);
    // Line spacing is set to 0 first so that rows join without gaps, and 1B 32 puts the default
    // back at the end. Each row is a command carrying the width (0x14 = 20 dots), its 3 data bytes
    // and a line feed, which makes 1 + 2 * 3 + 1 = 8 transfers.
    EXPECT_EQ(printer.transfers(),
              (std::vector<Bytes>{{0x1B, 0x33, 0x00},
                                  {0x1B, 0x2A, 0x00, 0x14}, {0x01, 0x02, 0x03}, {0x0A},
                                  {0x1B, 0x2A, 0x00, 0x14}, {0x04, 0x05, 0x06}, {0x0A},
                                  {0x1B, 0x32}}));

    // A failed write ends the picture with the write's own result and
    // leaves line spacing 0 in force (no 1B 32).
    ScratchDir dir;
    zktest::BmpContent content;
    content.width = 32;
    content.height = 3;
    content.rows = Bytes(12, 0xA5);
    const std::string path = dir.file("m.bmp");
    zktest::write_bytes(path, zktest::bmp_bytes(content));
    // Dropping the first picture's transfers leaves only the second picture in the list checked
    // below.
    printer.clear_transfers();
    printer.unplug_after_transfers(8);
    EXPECT_EQ(zk_print_image(h, path.c_str(), 0), ZK_ERR_WRITE);
    // 32 dots are 4 bytes a row. After the spacing command come two whole rows (4, 4, 1 each) and
    // the third row's command, eight transfers in all; the ninth, that row's data, is the one that
    // fails.
    EXPECT_EQ(sizes_of(printer.transfers()), (std::vector<size_t>{3, 4, 4, 1, 4, 4, 1, 4}));
    zk_close(h);
}
