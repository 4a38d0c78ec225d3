// sample_escpos_api against the fake USB printer: the whole demonstration
// receipt arrives in one bulk transfer, byte for byte, ending with the cut
// and CR LF, without the five status rows (GBK has no check mark); the
// console shows the sections, the result, the close and the summary.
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

// The receipt as the printer must see it, written command by command.
class Receipt {
public:
    Receipt &cmd(const Bytes &command) { return add(command); }
    Receipt &text(const std::string &utf8) { return add(gbk(utf8)); }
    Receipt &format_reset()
    {
        return cmd({0x1B, 0x61, 0})        // alignment left
            .cmd({0x1B, 0x21, 0})          // bold off
            .cmd({0x1B, 0x2E, 0})          // underline off
            .cmd({0x1B, 0x2D, 0})          // upper line off
            .cmd({0x1D, 0x42, 0})          // reverse off
            .cmd({0x1B, 0x58, 1, 1})       // normal size
            .cmd({0x1B, 0x31, 0})          // line spacing 0
            .cmd({0x1B, 0x20, 0})          // character spacing 0
            .cmd({0x1C, 0x49, 0})          // no rotation
            .cmd({0x1B, 0x6C, 0})          // left margin 0
            .cmd({0x1B, 0x51, 0});         // right margin 0
    }
    const Bytes &bytes() const { return bytes_; }

private:
    Receipt &add(const Bytes &b)
    {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    Bytes bytes_;
};

Bytes expected_receipt()
{
    Receipt r;
    r.cmd({0x1B, 0x40}).format_reset().cmd({0x1B, 0x63, 0});
    r.text("=== 简化API测试报告 ===\n\n");

    r.text("对齐方式测试：\n");
    r.cmd({0x1B, 0x61, 0}).text("左对齐文本\n");
    r.cmd({0x1B, 0x61, 1}).text("居中对齐文本\n");
    r.cmd({0x1B, 0x61, 2}).text("右对齐文本\n");
    r.cmd({0x1B, 0x61, 0}).text("\n");

    r.text("字体样式测试：\n");
    r.cmd({0x1B, 0x21, 0x08}).text("加粗文本\n").cmd({0x1B, 0x21, 0});
    r.cmd({0x1B, 0x2E, 1}).text("下划线文本\n").cmd({0x1B, 0x2E, 0});
    r.cmd({0x1B, 0x2D, 1}).text("上划线文本\n").cmd({0x1B, 0x2D, 0});
    r.cmd({0x1D, 0x42, 1}).text("反白文本\n").cmd({0x1D, 0x42, 0});
    r.text("\n");

    r.text("字体大小测试：\n");
    r.cmd({0x1B, 0x58, 1, 1}).text("正常大小\n");
    r.cmd({0x1B, 0x58, 2, 1}).text("2倍宽度\n");
    r.cmd({0x1B, 0x58, 1, 2}).text("2倍高度\n");
    r.cmd({0x1B, 0x58, 2, 2}).text("2倍宽高\n");
    r.cmd({0x1B, 0x58, 1, 1}).text("\n");

    r.text("间距测试：\n");
    r.cmd({0x1B, 0x31, 50}).text("大行间距\n").text("第二行\n").cmd({0x1B, 0x31, 0});
    r.cmd({0x1B, 0x20, 10}).text("大字符间距\n").cmd({0x1B, 0x20, 0});
    r.text("\n");

    r.text("旋转测试：\n");
    r.cmd({0x1C, 0x49, 1}).text("旋转90度\n").cmd({0x1C, 0x49, 0});
    r.cmd({0x1C, 0x49, 2}).text("旋转180度\n").cmd({0x1C, 0x49, 0});
    r.cmd({0x1C, 0x49, 3}).text("旋转270度\n").cmd({0x1C, 0x49, 0});
    r.text("\n");

    r.text("位置和边距测试：\n").text("设置左边距16点：\n");
    r.cmd({0x1B, 0x6C, 16}).text("左边距16点的文本\n").cmd({0x1B, 0x6C, 0}).text("恢复正常左边距的文本\n");
    r.text("设置右边距16点：\n");
    r.cmd({0x1B, 0x51, 16}).text("右边距16点，这是一行比较长的文本用来测试右边距的效果\n");
    r.cmd({0x1B, 0x51, 0}).text("恢复正常右边距的文本\n");
    r.text("绝对位置测试：\n");
    r.cmd({0x1B, 0x24, 100, 0}).text("绝对位置100点\n").cmd({0x1B, 0x24, 0, 0});
    r.text("\n");

    r.text("条码测试：\n\n").text("标准条码：\n");
    r.cmd({0x1D, 0x68, 80, 0x1D, 0x77, 3, 0x1D, 0x48, 2, 0x1D, 0x6B, 73, 14, 0x7B, 0x42})
        .cmd(bytes_of("123456789012"));
    r.text("\n\n").text("高条码：\n");
    r.cmd({0x1D, 0x68, 120, 0x1D, 0x77, 2, 0x1D, 0x48, 1, 0x1D, 0x6B, 73, 14, 0x7B, 0x42})
        .cmd(bytes_of("HIGH_BARCODE"));
    r.text("\n\n");

    r.text("QR码测试：\n\n");
    r.text("小QR码 (size=3)：\n").cmd({0x1D, 0x57, 3, 0x1D, 0x6B, 0x20, 0, 0}).cmd(bytes_of("Small QR")).cmd({0});
    r.text("\n\n");
    r.text("中QR码 (size=5)：\n").cmd({0x1D, 0x57, 5, 0x1D, 0x6B, 0x20, 0, 1}).cmd(bytes_of("Medium QR Code")).cmd({0});
    r.text("\n\n");
    r.text("大QR码 (size=8)：\n").cmd({0x1D, 0x57, 8, 0x1D, 0x6B, 0x20, 0, 3}).cmd(bytes_of("Large QR Code")).cmd({0});
    r.text("\n\n");
    r.text("中文QR码：\n").cmd({0x1D, 0x57, 6, 0x1D, 0x6B, 0x20, 0, 2});
    r.cmd({0xD5, 0xE2, 0xCA, 0xC7, 0xD6, 0xD0, 0xCE, 0xC4, 0x51, 0x52, 0xC2, 0xEB,
           0xA3, 0xBA, 0xC4, 0xE3, 0xBA, 0xC3, 0xCA, 0xC0, 0xBD, 0xE7, 0xA3, 0xA1, 0x00});
    r.text("\n\n");

    r.text("综合格式测试：\n\n");
    r.cmd({0x1B, 0x61, 1}).cmd({0x1B, 0x21, 0x08}).cmd({0x1B, 0x58, 2, 2});
    r.cmd({0xB2, 0xE2, 0xCA, 0xD4, 0xB1, 0xA8, 0xB8, 0xE6, 0x0A}); // 测试报告\n
    r.cmd({0x1B, 0x58, 1, 1}).cmd({0x1B, 0x21, 0}).cmd({0x1B, 0x61, 0});
    r.text("\n");
    r.cmd({0x1B, 0x2E, 1}).text("项目          状态    备注\n").cmd({0x1B, 0x2E, 0});
    // The five rows with a check mark cannot be converted: nothing of them.
    r.text("\n");
    r.cmd({0x1D, 0x42, 1}).text(" 重要提示：所有API测试完成 ").cmd({0x1D, 0x42, 0});
    r.text("\n\n");

    r.text("基础控制测试：\n");
    r.text("换行测试：").cmd({0x0A}).text("这是新的一行\n");
    r.text("回车测试：").cmd({0x0D}).text("覆盖前面的文本\n");
    r.text("走纸测试（50点）：\n").cmd({0x1B, 0x4A, 50}).text("走纸后的文本\n");
    r.text("走行测试（3行）：\n").cmd({0x1B, 0x64, 3}).text("走行后的文本\n\n");
    r.cmd({0x1B, 0x61, 1}).cmd({0x1B, 0x21, 0x08}).text("简化API测试完成！\n");
    r.cmd({0x1B, 0x21, 0}).cmd({0x1B, 0x61, 0});
    r.text("\n测试时间：2025年\n").text("测试状态：全部通过\n\n");

    r.format_reset().cmd({0x1B, 0x69}); // cut, mode 0
    r.cmd({0x0D, 0x0A});                // added by the send
    return r.bytes();
}

const char *const kSections = "=== 测试简化API功能 ===\n"
                              "\n--- 测试基础控制API ---\n"
                              "\n--- 测试文本格式API ---\n"
                              "\n--- 测试位置和边距API ---\n"
                              "\n--- 测试条码API ---\n"
                              "\n--- 测试QR码API ---\n"
                              "\n--- 测试综合格式API ---\n"
                              "\n--- 测试基础控制API ---\n"
                              "\n发送命令到打印机...\n";

const char *const kSummary = "\n=== 简化API测试总结 ===\n"
                             "测试的API包括：\n"
                             "基础控制：\n"
                             "  - zk_init()         初始化\n"
                             "  - zk_lf()           换行\n"
                             "  - zk_cr()           回车\n"
                             "  - zk_ff()           换页\n"
                             "  - zk_feed()         走纸\n"
                             "  - zk_feed_lines()   走行\n"
                             "  - zk_cut_paper()    切纸\n"
                             "\n文本格式：\n"
                             "  - zk_align()        对齐\n"
                             "  - zk_bold()         加粗\n"
                             "  - zk_underline()    下划线\n"
                             "  - zk_upperline()    上划线\n"
                             "  - zk_font_size()    字体大小\n"
                             "  - zk_line_space()   行间距\n"
                             "  - zk_char_space()   字符间距\n"
                             "  - zk_reverse()      反白\n"
                             "  - zk_rotate()       旋转\n"
                             "\n文本输出：\n"
                             "  - zk_text_gbk()     中文文本\n"
                             "\n条码和QR码：\n"
                             "  - zk_barcode_all()  条码打印\n"
                             "  - zk_qr_all()       QR码打印\n"
                             "\n位置控制：\n"
                             "  - zk_pos()          绝对位置\n"
                             "  - zk_left_margin()  左边距\n"
                             "  - zk_right_margin() 右边距\n"
                             "\n所有API均测试通过！\n";

} // namespace

TEST(SampleEscposApi, TheWholeReceiptArrivesInOneTransferAndTheConsoleShowsEachSection)
{
    FakeUsbBus bus({UsbDeviceDescription::printer()});
    FakeUsbPrinter &printer = bus.device(0);

    const SampleRun r = run_sample("escpos_api", {"ignored", "arguments"});

    EXPECT_EQ(r.out, scan_opening_printer() + kSections +
                         "✅ 打印成功！\n"
                         "正在关闭打印机连接...\n"
                         "✅ 打印机连接已正确关闭\n" +
                         kSummary);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);

    const std::vector<Bytes> transfers = printer.transfers();
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0], expected_receipt());
    const Bytes ending = {0x1B, 0x69, 0x0D, 0x0A};
    ASSERT_GE(transfers[0].size(), ending.size());
    EXPECT_TRUE(std::equal(ending.begin(), ending.end(), transfers[0].end() - 4));
    EXPECT_TRUE(printer.wait_until_closed());
    EXPECT_EQ(printer.release_count(), 1);
}

TEST(SampleEscposApi, AFailedSendIsReportedAndTheRunStillClosesAndSummarises)
{
    FakeUsbBus bus({UsbDeviceDescription::printer()});
    FakeUsbPrinter &printer = bus.device(0);
    printer.unplug_after_transfers(0);

    const SampleRun r = run_sample("escpos_api");

    EXPECT_EQ(r.out, scan_opening_printer() + kSections +
                         "❌ 打印失败，错误码: -4\n"
                         "正在关闭打印机连接...\n"
                         "✅ 打印机连接已正确关闭\n" +
                         kSummary);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(printer.transfers().empty());
}
