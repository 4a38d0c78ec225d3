// sample_picture against the fake USB printer with a small BMP made here:
// the printer receives the initialisation, the ESC * bands in one transfer
// and the paper feed; the threshold shown and the threshold used follow the
// command line (atoi included); a missing file, a failed initialisation, a
// failed picture send and a failed feed each end as they should.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_usb_printer.h"
#include "sample_runs.h"

using namespace samplestest;
using zktest::FakeUsbBus;
using zktest::FakeUsbPrinter;
using zktest::UsbDeviceDescription;

namespace {

// A 3 x 26 grey picture: two bands, the second holding 2 rows. The grey
// levels straddle the thresholds used below (each level is its own
// luminance: no single-precision rounding moves it).
constexpr int kWidth = 3;
constexpr int kHeight = 26;
const uint8_t kLevels[] = {0, 90, 100, 127, 128, 200, 255};

uint8_t grey_at(int x, int y) { return kLevels[(x + 2 * y) % 7]; }

// The ESC * stream for the picture, laid out here from the grey levels: per
// band 1B 63 00, 1B 2A 21 nL nH, three bytes per column (the band's top row
// in the highest bit, a short band's rows on its top dots), 0D.
Bytes expected_bands(int threshold)
{
    Bytes out;
    for (int y0 = 0; y0 < kHeight; y0 += 24) {
        const int n = std::min(24, kHeight - y0);
        out.insert(out.end(), {0x1B, 0x63, 0x00, 0x1B, 0x2A, 0x21, kWidth, 0});
        for (int x = 0; x < kWidth; ++x) {
            uint32_t column = 0;
            for (int row = 0; row < n; ++row)
                if (grey_at(x, y0 + row) < threshold) column |= 1u << (23 - row);
            out.push_back(static_cast<uint8_t>(column >> 16));
            out.push_back(static_cast<uint8_t>(column >> 8));
            out.push_back(static_cast<uint8_t>(column));
        }
        out.push_back(0x0D);
    }
    return out;
}

const Bytes kInit = {0x1B, 0x40};
const Bytes kFeed50 = {0x1B, 0x4A, 50};

std::string opening() { return "正在连接打印机...\n" + scan_opening_printer() + "打印机连接成功，句柄: 1\n正在初始化打印机...\n"; }

// The library's own lines while it prints the picture at `path`.
std::string band_progress(const std::string &path)
{
    return "开始加载图片: " + path + "\n"
           "图片信息: 宽度=3, 高度=26, 通道数=3\n"
           "处理第1组: 行0-23 (共24行)\n"
           "处理第2组: 行24-25 (共2行)\n"
           "发送1B 2A 21数据，图片尺寸=3x26，分组数=2，总命令大小=36 bytes\n";
}

class SamplePicture : public ::testing::Test {
protected:
    SamplePicture()
        : path_(pictures_.write("grey.bmp", bmp24_bytes(kWidth, kHeight, [](int x, int y) {
              const uint8_t v = grey_at(x, y);
              return Rgb{v, v, v};
          })))
    {
    }

    ScratchDir pictures_;
    const std::string path_;
    FakeUsbBus bus_{{UsbDeviceDescription::printer()}};
    FakeUsbPrinter &printer_ = bus_.device(0);
};

} // namespace

TEST_F(SamplePicture, TheThresholdShownAndUsedFollowsTheCommandLine)
{
    struct Case {
        std::vector<std::string> extra_args;
        std::string shown;
        int used;
    };
    const Case cases[] = {
        {{}, "(默认阈值: 128)", 128},
        {{"100"}, "(阈值: 100)", 100},
        {{"100x"}, "(阈值: 100)", 100},
        {{"255"}, "(阈值: 255)", 255},
        {{"0"}, "(阈值: 0)", 128},   // 0 means 128 to the library
        {{"abc"}, "(阈值: 0)", 128}, // not a number: atoi gives 0
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown + " used " + std::to_string(c.used));
        printer_.clear_transfers();
        std::vector<std::string> args{path_};
        args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());

        const SampleRun r = run_sample("picture", args);

        EXPECT_EQ(r.out, opening() + "正在打印图片: " + path_ + " " + c.shown + "\n" + band_progress(path_) +
                             "1B 2A 21打印完成\n"
                             "图片打印成功！\n"
                             "正在走纸...\n"
                             "正在关闭打印机...\n"
                             "操作完成！\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(printer_.transfers(), (std::vector<Bytes>{kInit, kInit, expected_bands(c.used), kFeed50}));
        EXPECT_TRUE(printer_.wait_until_closed());
    }
    EXPECT_EQ(printer_.release_count(), 6);
}

TEST_F(SamplePicture, AMissingFileIsExplainedAsAParameterOrFormatError)
{
    const std::string missing = pictures_.file("no-such-picture.png");
    const SampleRun r = run_sample("picture", {missing});

    EXPECT_EQ(r.out, opening() + "正在打印图片: " + missing + " (默认阈值: 128)\n" +
                         "开始加载图片: " + missing + "\n"
                         "加载图片失败: can't fopen\n"
                         "打印图片失败，错误码: -1\n"
                         "错误: 参数错误或不支持的图片格式\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(printer_.transfers(), std::vector<Bytes>{kInit});
    EXPECT_TRUE(printer_.wait_until_closed());
    EXPECT_EQ(printer_.release_count(), 1);
}

TEST_F(SamplePicture, AFailedPictureSendIsAnUnknownError)
{
    printer_.unplug_after_transfers(2); // both initialisations, not the bands
    const SampleRun r = run_sample("picture", {path_, "100"});

    EXPECT_EQ(r.out, opening() + "正在打印图片: " + path_ + " (阈值: 100)\n" + band_progress(path_) +
                         "发送数据失败: ret=-4\n"
                         "打印图片失败，错误码: -4\n"
                         "错误: 未知错误\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(printer_.transfers(), (std::vector<Bytes>{kInit, kInit}));
    EXPECT_TRUE(printer_.wait_until_closed());
}

TEST_F(SamplePicture, AFailedInitialisationStopsBeforeThePicture)
{
    printer_.unplug_after_transfers(0);
    const SampleRun r = run_sample("picture", {path_});

    EXPECT_EQ(r.out, opening() + "初始化打印机失败，错误码: -4\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(printer_.transfers().empty());
    EXPECT_TRUE(printer_.wait_until_closed());
}

TEST_F(SamplePicture, AFailedFeedAfterThePictureStillEndsWithSuccess)
{
    printer_.unplug_after_transfers(3); // everything but the feed
    const SampleRun r = run_sample("picture", {path_});

    EXPECT_EQ(r.out, opening() + "正在打印图片: " + path_ + " (默认阈值: 128)\n" + band_progress(path_) +
                         "1B 2A 21打印完成\n"
                         "图片打印成功！\n"
                         "正在走纸...\n"
                         "走纸失败，错误码: -4\n"
                         "正在关闭打印机...\n"
                         "操作完成！\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(printer_.transfers(), (std::vector<Bytes>{kInit, kInit, expected_bands(128)}));
}
