// The sample programs without a printer: usage errors and threshold range
// errors stop them before any USB scan, and a bus without a printer (empty,
// or only a hub) makes every USB program report the open failure and stop
// with exit status 1.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_usb_printer.h"
#include "sample_runs.h"

using namespace samplestest;
using zktest::FakeUsbBus;
using zktest::UsbDeviceDescription;

namespace {

// One run of a sample: the short program name that run_sample takes, its arguments, and the full
// text expected on standard output.
struct Case {
    const char *program;
    std::vector<std::string> args;
    std::string expected_out;
};

// Runs every case of a table that shares one exit status. Standard error must stay empty, so the
// error messages are expected on standard output.
void expect_runs(const std::vector<Case> &cases, int expected_exit)
{
    for (const Case &c : cases) {
        // Names the failing call in the trace, for example picture 'a.png' '300'. The quotes show
        // where each argument begins and ends.
        std::string call = c.program;
        for (const std::string &a : c.args) call += " '" + a + "'";
        SCOPED_TRACE(call);
        const SampleRun r = run_sample(c.program, c.args);
        // Checked first, so that a program that hangs is reported as such and not only as a
        // difference in its output.
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.out, c.expected_out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exit_code, expected_exit);
    }
}

std::string picture_usage()
{
    // The usage text repeats the path the program was started with, so the expected text is built
    // from sample_path and not from a fixed name.
    const std::string p = sample_path("picture");
    return "用法: " + p + " <图片文件路径> [阈值]\n"
           "支持格式: .jpg, .jpeg, .png, .bmp\n"
           "阈值: 可选参数，范围0-255，默认128\n"
           "高度: 支持任意高度，自动分段打印\n"
           "示例:\n"
           "  " + p + " image.jpg        # 使用默认阈值128\n"
           "  " + p + " image.jpg 100    # 使用自定义阈值100\n"
           "  " + p + " tall_image.png   # 支持任意高度图片\n";
}

std::string tspl_picture_usage()
{
    const std::string p = sample_path("tspl_picture");
    return "用法: " + p + " <图片文件> <阈值>\n"
           "示例: " + p + " logo.png 128\n";
}

std::string serial_usage()
{
    const std::string p = sample_path("serial");
    return "用法: " + p + " <串口设备路径> [波特率]\n"
           "示例: " + p + " /dev/ttyUSB0 115200\n";
}

// What each USB program prints when zk_open_usb finds no printer, around the
// scan lines of the library.
std::vector<Case> open_failures(const std::string &scan)
{
    // The scan lines are passed in because an empty bus and a lone hub produce different ones,
    // while the error is -3 for both. The thresholds 0 and 255 are the two ends of the range:
    // reaching the scan shows that they are accepted. The failure also comes before any message
    // about loading logo.bmp.
    return {
        {"escpos_api", {}, scan + "打开打印机失败: -3\n"},
        {"status", {}, "=== 打印机状态查询测试 ===\n" + scan + "打开打印机失败: -3\n"},
        {"picture", {"logo.bmp"}, "正在连接打印机...\n" + scan + "打开打印机失败，错误码: -3\n"},
        {"picture", {"logo.bmp", "0"}, "正在连接打印机...\n" + scan + "打开打印机失败，错误码: -3\n"},
        {"picture", {"logo.bmp", "255"}, "正在连接打印机...\n" + scan + "打开打印机失败，错误码: -3\n"},
        {"tspl_buffer", {}, "TSPL 缓冲区命令测试程序\n正在连接打印机...\n" + scan + "打开打印机失败，错误码: -3\n"},
        {"tspl_picture", {"logo.bmp", "0"}, "正在连接USB打印机...\n" + scan + "连接USB打印机失败: -3\n"},
        {"tspl_picture", {"logo.bmp", "255"}, "正在连接USB打印机...\n" + scan + "连接USB打印机失败: -3\n"},
    };
}

} // namespace

// tspl_picture needs exactly two arguments, while picture takes one or two, so one argument too
// few and one too many are tried for both. The expected text holds no scan lines, which shows that
// the count is checked before the bus is touched.
TEST(SamplesWithoutPrinter, WrongArgumentCountsPrintTheUsageOnly)
{
    FakeUsbBus empty;
    expect_runs({
                    {"serial", {}, serial_usage()},
                    {"picture", {}, picture_usage()},
                    {"picture", {"a.png", "128", "extra"}, picture_usage()},
                    {"tspl_picture", {}, tspl_picture_usage()},
                    {"tspl_picture", {"a.png"}, tspl_picture_usage()},
                    {"tspl_picture", {"a.png", "128", "extra"}, tspl_picture_usage()},
                },
                1);
}

// 256 and -1 lie directly outside the range and pin down its limits; 300 and -5 lie further out.
// No scan lines and no file error may appear.
TEST(SamplesWithoutPrinter, ThresholdsOutside0To255AreRefusedBeforeAnyScan)
{
    FakeUsbBus empty;
    const std::string picture_error = "错误: 阈值必须在0-255范围内\n";
    const std::string tspl_error = "阈值必须在0-255之间\n";
    expect_runs({
                    {"picture", {"a.png", "300"}, picture_error},
                    {"picture", {"a.png", "-5"}, picture_error},
                    {"picture", {"a.png", "256"}, picture_error},
                    {"picture", {"a.png", "-1"}, picture_error},
                    {"tspl_picture", {"a.png", "300"}, tspl_error},
                    {"tspl_picture", {"a.png", "-5"}, tspl_error},
                    {"tspl_picture", {"a.png", "256"}, tspl_error},
                    {"tspl_picture", {"a.png", "-1"}, tspl_error},
                },
                1);
}

TEST(SamplesWithoutPrinter, AnEmptyBusEndsEveryUsbProgramWithTheOpenFailure)
{
    FakeUsbBus empty;
    expect_runs(open_failures(scan_without_devices()), 1);
}

// The hub shows up in the scan text, but must be passed over without being claimed or sent
// anything.
TEST(SamplesWithoutPrinter, AHubAloneIsSkippedAndEndsEveryUsbProgramWithTheOpenFailure)
{
    FakeUsbBus bus({UsbDeviceDescription::hub()});
    expect_runs(open_failures(scan_of_hub_only()), 1);
    EXPECT_TRUE(bus.device(0).transfers().empty());
    EXPECT_EQ(bus.device(0).claim_count(), 0);
}
