// sample_tspl_buffer and sample_tspl_picture against the fake USB printer:
// each label arrives in one bulk transfer, line for line (the demonstration
// label's fifteen lines and the empty line; the picture label's set-up, the
// raw BITMAP laid out here from the picture, PRINT), and a missing picture
// or a failed send ends as it should.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_usb_printer.h"
#include "sample_runs.h"

using namespace samplestest;
using zktest::FakeUsbBus;
using zktest::FakeUsbPrinter;
using zktest::UsbDeviceDescription;

namespace {

// ---------------------------------------------------------------------------
// sample_tspl_buffer

Bytes demonstration_label()
{
    // The text is joined from pieces because the Chinese parts go out as GBK bytes, which the
    // string literals around them do not hold. The quotes that enclose each GBK run belong to the
    // neighbouring literals, so a piece cannot be moved on its own.
    return bytes_of("SIZE 55 mm,80 mm\r\n"
                    "GAP 0 mm,0 mm\r\n"
                    "SPEED 4\r\n"
                    "DENSITY 10\r\n"
                    "DIRECTION 0\r\n"
                    "CLS\r\n"
                    "REFERENCE 0,0\r\n"
                    "TEXT 0,0,\"3\",0,1,1,\"") +
           Bytes{0xBC, 0xF2, 0xBD, 0xE0, 0x41, 0x50, 0x49, 0xB2, 0xE2, 0xCA, 0xD4} + // 简洁API测试
           bytes_of("\"\r\n"
                    "TEXT 0,30,\"1\",0,2,2,\"Large Text\"\r\n"
                    "BARCODE 20,60,\"128M\",80,1,0,2,2,\"!104DEFGH\"\r\n"
                    "QRCODE 220,0,H,5,A,0,M2,S7,\"Macro API Test\"\r\n"
                    "QRCODE 220,180,H,5,A,0,M2,S7,\"") +
           Bytes{0x51, 0x52, 0x20, 0xB2, 0xE2, 0xCA, 0xD4} + // QR 测试
           bytes_of("\"\r\n"
                    "BAR 0,200,190,5\r\n"
                    "BOX 0,260,180,320,2\r\n"
                    "PRINT 1,1\r\n"
                    "\r\n");
}

// Everything printed up to the send. Both tspl_buffer tests share it, since success and failure
// differ only in the lines after it.
std::string tspl_buffer_opening()
{
    return "TSPL 缓冲区命令测试程序\n正在连接打印机...\n" + scan_opening_printer() +
           "打印机连接成功，句柄: 1\n"
           "正在构建TSPL命令...\n"
           "使用简洁宏构建命令...\n"
           "正在发送TSPL命令到打印机...\n";
}

// ---------------------------------------------------------------------------
// sample_tspl_picture

// A 10 x 2 picture of pure colours: luminance black 0, red 76, blue 29,
// green 149, white 255.
constexpr int kWidth = 10;
// Together with the width of 10 this gives 2 bytes per row and 4 bytes in all. The BITMAP line in
// picture_label has these sizes written out as 2,2 and must be changed along with them.
constexpr int kHeight = 2;
const Rgb kBlack{0, 0, 0}, kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};
// The same array feeds the BMP file written for the sample and the bitmap expected from it, so the
// two cannot drift apart.
const Rgb kRows[kHeight][kWidth] = {
    {kBlack, kRed, kGreen, kBlue, kWhite, kBlack, kRed, kGreen, kBlue, kWhite},
    {kWhite, kWhite, kGreen, kGreen, kRed, kBlue, kBlack, kWhite, kGreen, kBlack},
};

// A lookup that holds only for the five pure colours above. White has to be tested first, because
// its red part is also 255 and it would otherwise come out as 76. A mixed colour added to kRows
// would need its own value here.
int luminance_of(const Rgb &c)
{
    if (c.r == 255 && c.g == 255) return 255;
    if (c.r == 255) return 76;
    if (c.g == 255) return 149;
    if (c.b == 255) return 29;
    return 0;
}

// The raw TSPL bitmap: rows of (w + 7) / 8 bytes, leftmost dot in bit 7, a
// 0 bit for a dot, 1 bits past the row's end.
Bytes tspl_bitmap(int threshold)
{
    Bytes out;
    for (int y = 0; y < kHeight; ++y) {
        for (int k = 0; k < (kWidth + 7) / 8; ++k) {
            // Starting from all ones means only dots have to be cleared, and the 6 bits past
            // column 9 keep their 1 without further work.
            uint8_t byte = 0xFF;
            for (int m = 0; m < 8; ++m) {
                const int x = 8 * k + m;
                // The width test comes first so that columns 10 to 15 never index past the row.
                // Row 0 at threshold 128: black, red and blue are below it, green and white are
                // not, which gives 00101001 and 01111111, or 29 7F. At 200 green becomes a dot as
                // well, and the first byte turns into 08.
                if (x < kWidth && luminance_of(kRows[y][x]) < threshold) byte &= static_cast<uint8_t>(~(0x80 >> m));
            }
            out.push_back(byte);
        }
    }
    return out;
}

Bytes picture_label(int threshold)
{
    // The bitmap bytes follow the last comma directly and PRINT follows the last bitmap byte, with
    // no line break between them. The fields 2,2 are the bytes per row, (10 + 7) / 8, and the
    // number of rows.
    return bytes_of("SIZE 58 mm,70 mm\r\n"
                    "GAP 2 mm,0 mm\r\n"
                    "SPEED 4\r\n"
                    "DENSITY 8\r\n"
                    "DIRECTION 0\r\n"
                    "CLS\r\n"
                    "REFERENCE 0,0\r\n"
                    "BITMAP 10,10,2,2,0,") +
           tspl_bitmap(threshold) + bytes_of("PRINT 1,1\r\n\r\n");
}

std::string tspl_picture_opening()
{
    return "正在连接USB打印机...\n" + scan_opening_printer() +
           "USB打印机连接成功，句柄: 1\n"
           "\n"
           "设置TSPL页面参数...\n"
           "处理图片并添加到命令缓冲区...\n";
}

// Each test gets a new fixture, so transfer records and release counts start from zero. printer_
// refers into bus_ and must stay declared after it, as members are initialised in declaration
// order.
class SampleTspl : public ::testing::Test {
protected:
    FakeUsbBus bus_{{UsbDeviceDescription::printer()}};
    FakeUsbPrinter &printer_ = bus_.device(0);
};

} // namespace

TEST_F(SampleTspl, TheDemonstrationLabelArrivesInOneTransfer)
{
    const SampleRun r = run_sample("tspl_buffer", {"ignored"});

    EXPECT_EQ(r.out, tspl_buffer_opening() + "TSPL命令发送成功！\n测试完成！\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    // Comparing the whole list checks the number of transfers as well as the bytes: the same label
    // split over two transfers would fail here.
    EXPECT_EQ(printer_.transfers(), std::vector<Bytes>{demonstration_label()});
    EXPECT_TRUE(printer_.wait_until_closed());
    EXPECT_EQ(printer_.release_count(), 1);
}

TEST_F(SampleTspl, AFailedLabelSendIsReportedAndTheRunEndsNormally)
{
    // The printer still opens, but its first transfer fails. The sample reports -4 and is still
    // expected to exit with 0.
    printer_.unplug_after_transfers(0);
    const SampleRun r = run_sample("tspl_buffer");

    EXPECT_EQ(r.out, tspl_buffer_opening() + "发送命令失败，错误码: -4\n测试完成！\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(printer_.transfers().empty());
    EXPECT_TRUE(printer_.wait_until_closed());
}

// The five runs share one printer. Green at 149 is the only colour that changes sides between 128
// and 200. 255 gives the same bitmap as 200, because white is not below 255.
TEST_F(SampleTspl, ThePictureLabelCarriesTheBitmapForTheThresholdGiven)
{
    ScratchDir pictures;
    const std::string path =
        pictures.write("colours.bmp", bmp24_bytes(kWidth, kHeight, [](int x, int y) { return kRows[y][x]; }));
    struct Case {
        const char *threshold_arg;
        int used;
    };
    // Both "0" and "abc" are expected to give the bitmap of threshold 128.
    const Case cases[] = {
        {"128", 128}, {"200", 200}, {"255", 255}, {"0", 128}, {"abc", 128},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.threshold_arg);
        // Drops the label of the run before, so that the comparison below sees this run's transfer
        // only.
        printer_.clear_transfers();

        const SampleRun r = run_sample("tspl_picture", {path, c.threshold_arg});

        EXPECT_EQ(r.out, tspl_picture_opening() +
                             "图片处理成功，已添加到命令缓冲区\n"
                             "发送命令到打印机...\n"
                             "命令发送成功！\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(printer_.transfers(), std::vector<Bytes>{picture_label(c.used)});
        EXPECT_TRUE(printer_.wait_until_closed());
    }
    // One release for each of the five cases; this number has to follow the length of the table.
    EXPECT_EQ(printer_.release_count(), 5);
}

// The printer is opened before the picture is processed, so the failure with -6 comes with a
// device already claimed. The run must therefore release it once, send nothing and exit with 1.
TEST_F(SampleTspl, AMissingPictureSendsNothing)
{
    ScratchDir pictures;
    const SampleRun r = run_sample("tspl_picture", {pictures.file("no-such-picture.png"), "128"});

    EXPECT_EQ(r.out, tspl_picture_opening() + "图片处理失败: -6\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(printer_.transfers().empty());
    EXPECT_TRUE(printer_.wait_until_closed());
    EXPECT_EQ(printer_.release_count(), 1);
}

TEST_F(SampleTspl, AFailedPictureLabelSendIsReportedAndTheRunEndsNormally)
{
    ScratchDir pictures;
    const std::string path =
        pictures.write("colours.bmp", bmp24_bytes(kWidth, kHeight, [](int x, int y) { return kRows[y][x]; }));
    // Unlike the missing picture, this failure comes after the label is complete. The picture is
    // reported as processed, then the send fails with -4 and the exit status stays 0.
    printer_.unplug_after_transfers(0);

    const SampleRun r = run_sample("tspl_picture", {path, "128"});

    EXPECT_EQ(r.out, tspl_picture_opening() +
                         "图片处理成功，已添加到命令缓冲区\n"
                         "发送命令到打印机...\n"
                         "发送命令失败: -4\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(printer_.transfers().empty());
    EXPECT_TRUE(printer_.wait_until_closed());
}
