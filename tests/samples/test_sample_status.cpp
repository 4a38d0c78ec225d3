// sample_status against the fake USB printer: the status command goes out
// once, the answer's four flags are shown in words, and a printer that does
// not answer (or a failed send) is explained without changing the exit
// status.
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

// Shared start of the expected output in all three tests below. It ends where the printer has been
// opened, so each test spells out only what follows the open.
const std::string kOpening = "=== 打印机状态查询测试 ===\n" + scan_opening_printer() + "打印机连接成功，句柄: 1\n";

} // namespace

// The two answers are bitwise complements, 00000001 and 11111110, so each of the four flags is
// seen in both of its states. Bit 0 alone gives "no paper" with the other three flags at rest;
// with bit 0 clear and the rest set, paper is present and the other three flags are raised.
TEST(SampleStatus, TheAnswerIsShownFlagByFlag)
{
    struct Case {
        uint8_t answer;
        const char *debug_lines;
        const char *flag_lines;
    };
    const Case cases[] = {
        {0x01,
         "[DEBUG] zk_read返回值: 1\n"
         "[DEBUG] 打印机状态原始字节: 0x01 (二进制: 00000001)\n",
         "  纸张状态: 无纸\n"
         "  工作状态: 空闲\n"
         "  缓存状态: 未满\n"
         "  错误状态: 正常\n"},
        {0xFE,
         "[DEBUG] zk_read返回值: 1\n"
         "[DEBUG] 打印机状态原始字节: 0xFE (二进制: 11111110)\n",
         "  纸张状态: 有纸\n"
         "  工作状态: 打印中\n"
         "  缓存状态: 已满\n"
         "  错误状态: 错误\n"},
    };
    for (const Case &c : cases) {
        // A uint8_t would be streamed as a character; the cast makes the trace show 1 or 254.
        SCOPED_TRACE(static_cast<int>(c.answer));
        UsbDeviceDescription d = UsbDeviceDescription::printer();
        d.status_answer = {c.answer};
        // The answer is part of the device description, so each case builds its own bus. The
        // transfer record and the release count therefore start afresh, and the count below is 1
        // per case instead of a running total.
        FakeUsbBus bus({d});

        const SampleRun r = run_sample("status", {"ignored"});

        EXPECT_EQ(r.out, kOpening + c.debug_lines + "状态查询成功：\n" + c.flag_lines + "测试结束\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(bus.device(0).transfers(), (std::vector<Bytes>{{0x1B, 0x76}}));
        EXPECT_TRUE(bus.device(0).wait_until_closed());
        EXPECT_EQ(bus.device(0).release_count(), 1);
    }
}

// The read itself returns -5, so the status byte is still shown as 0x00 in the debug lines, but no
// flag is put into words from it. The command must have gone out all the same.
TEST(SampleStatus, APrinterThatDoesNotAnswerIsExplainedAndTheRunEndsNormally)
{
    FakeUsbBus bus({UsbDeviceDescription::printer()}); // no status answer
    const SampleRun r = run_sample("status");

    EXPECT_EQ(r.out, kOpening +
                         "[DEBUG] zk_read返回值: -5\n"
                         "[DEBUG] 打印机状态原始字节: 0x00 (二进制: 00000000)\n"
                         "状态查询失败，错误码: -5\n"
                         "  读取数据失败（打印机无响应或不支持状态查询）\n"
                         "测试结束\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(bus.device(0).transfers(), (std::vector<Bytes>{{0x1B, 0x76}}));
    EXPECT_TRUE(bus.device(0).wait_until_closed());
    EXPECT_EQ(bus.device(0).release_count(), 1);
}

TEST(SampleStatus, AFailedStatusCommandIsExplainedAsAWriteFailure)
{
    FakeUsbBus bus({UsbDeviceDescription::printer()});
    // With no transfer allowed, the status command itself fails with -4. The read is not reached,
    // which is why the expected text has no debug lines.
    bus.device(0).unplug_after_transfers(0);
    const SampleRun r = run_sample("status");

    EXPECT_EQ(r.out, kOpening +
                         "状态查询失败，错误码: -4\n"
                         "  写入命令失败\n"
                         "测试结束\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(bus.device(0).transfers().empty());
}
