// sample_escpos_api against the fake USB printer: the whole demonstration
// receipt arrives in one bulk transfer, byte for byte, ending with the cut
// and CR LF, without the five status rows (GBK has no check mark); the
// console shows the sections, the result, the close and the summary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fake_usb_printer.h"
#include "sample_runs.h"

using namespace samplestest;
using zktest::FakeUsbBus;
using zktest::FakeUsbPrinter;
using zktest::UsbDeviceDescription;

namespace {

// The GBK form of each text of the receipt, as Python's gbk codec encodes
// it, stored as hexadecimal digits.
const std::map<std::string, std::string> kGbkOf = {
    {"=== 简化API测试报告 ===\n\n", "3D3D3D20BCF2BBAF415049B2E2CAD4B1A8B8E6203D3D3D0A0A"},
    {"对齐方式测试：\n", "B6D4C6EBB7BDCABDB2E2CAD4A3BA0A"},
    {"左对齐文本\n", "D7F3B6D4C6EBCEC4B1BE0A"},
    {"居中对齐文本\n", "BED3D6D0B6D4C6EBCEC4B1BE0A"},
    {"右对齐文本\n", "D3D2B6D4C6EBCEC4B1BE0A"},
    {"\n", "0A"},
    {"字体样式测试：\n", "D7D6CCE5D1F9CABDB2E2CAD4A3BA0A"},
    {"加粗文本\n", "BCD3B4D6CEC4B1BE0A"},
    {"下划线文本\n", "CFC2BBAECFDFCEC4B1BE0A"},
    {"上划线文本\n", "C9CFBBAECFDFCEC4B1BE0A"},
    {"反白文本\n", "B7B4B0D7CEC4B1BE0A"},
    {"字体大小测试：\n", "D7D6CCE5B4F3D0A1B2E2CAD4A3BA0A"},
    {"正常大小\n", "D5FDB3A3B4F3D0A10A"},
    {"2倍宽度\n", "32B1B6BFEDB6C80A"},
    {"2倍高度\n", "32B1B6B8DFB6C80A"},
    {"2倍宽高\n", "32B1B6BFEDB8DF0A"},
    {"间距测试：\n", "BCE4BEE0B2E2CAD4A3BA0A"},
    {"大行间距\n", "B4F3D0D0BCE4BEE00A"},
    {"第二行\n", "B5DAB6FED0D00A"},
    {"大字符间距\n", "B4F3D7D6B7FBBCE4BEE00A"},
    {"旋转测试：\n", "D0FDD7AAB2E2CAD4A3BA0A"},
    {"旋转90度\n", "D0FDD7AA3930B6C80A"},
    {"旋转180度\n", "D0FDD7AA313830B6C80A"},
    {"旋转270度\n", "D0FDD7AA323730B6C80A"},
    {"位置和边距测试：\n", "CEBBD6C3BACDB1DFBEE0B2E2CAD4A3BA0A"},
    {"设置左边距16点：\n", "C9E8D6C3D7F3B1DFBEE03136B5E3A3BA0A"},
    {"左边距16点的文本\n", "D7F3B1DFBEE03136B5E3B5C4CEC4B1BE0A"},
    {"恢复正常左边距的文本\n", "BBD6B8B4D5FDB3A3D7F3B1DFBEE0B5C4CEC4B1BE0A"},
    {"设置右边距16点：\n", "C9E8D6C3D3D2B1DFBEE03136B5E3A3BA0A"},
    {"右边距16点，这是一行比较长的文本用来测试右边距的效果\n", "D3D2B1DFBEE03136B5E3A3ACD5E2CAC7D2BBD0D0B1C8BDCFB3A4B5C4CEC4B1BED3C3C0B4B2E2CAD4D3D2B1DFBEE0B5C4D0A7B9FB0A"},
    {"恢复正常右边距的文本\n", "BBD6B8B4D5FDB3A3D3D2B1DFBEE0B5C4CEC4B1BE0A"},
    {"绝对位置测试：\n", "BEF8B6D4CEBBD6C3B2E2CAD4A3BA0A"},
    {"绝对位置100点\n", "BEF8B6D4CEBBD6C3313030B5E30A"},
    {"条码测试：\n\n", "CCF5C2EBB2E2CAD4A3BA0A0A"},
    {"标准条码：\n", "B1EAD7BCCCF5C2EBA3BA0A"},
    {"\n\n", "0A0A"},
    {"高条码：\n", "B8DFCCF5C2EBA3BA0A"},
    {"QR码测试：\n\n", "5152C2EBB2E2CAD4A3BA0A0A"},
    {"小QR码 (size=3)：\n", "D0A15152C2EB202873697A653D3329A3BA0A"},
    {"中QR码 (size=5)：\n", "D6D05152C2EB202873697A653D3529A3BA0A"},
    {"大QR码 (size=8)：\n", "B4F35152C2EB202873697A653D3829A3BA0A"},
    {"中文QR码：\n", "D6D0CEC45152C2EBA3BA0A"},
    {"综合格式测试：\n\n", "D7DBBACFB8F1CABDB2E2CAD4A3BA0A0A"},
    {"项目          状态    备注\n", "CFEEC4BF20202020202020202020D7B4CCAC20202020B1B8D7A20A"},
    {" 重要提示：所有API测试完成 ", "20D6D8D2AACCE1CABEA3BACBF9D3D0415049B2E2CAD4CDEAB3C920"},
    {"基础控制测试：\n", "BBF9B4A1BFD8D6C6B2E2CAD4A3BA0A"},
    {"换行测试：", "BBBBD0D0B2E2CAD4A3BA"},
    {"这是新的一行\n", "D5E2CAC7D0C2B5C4D2BBD0D00A"},
    {"回车测试：", "BBD8B3B5B2E2CAD4A3BA"},
    {"覆盖前面的文本\n", "B8B2B8C7C7B0C3E6B5C4CEC4B1BE0A"},
    {"走纸测试（50点）：\n", "D7DFD6BDB2E2CAD4A3A83530B5E3A3A9A3BA0A"},
    {"走纸后的文本\n", "D7DFD6BDBAF3B5C4CEC4B1BE0A"},
    {"走行测试（3行）：\n", "D7DFD0D0B2E2CAD4A3A833D0D0A3A9A3BA0A"},
    {"走行后的文本\n\n", "D7DFD0D0BAF3B5C4CEC4B1BE0A0A"},
    {"简化API测试完成！\n", "BCF2BBAF415049B2E2CAD4CDEAB3C9A3A10A"},
    {"\n测试时间：2025年\n", "0AB2E2CAD4CAB1BCE4A3BA32303235C4EA0A"},
    {"测试状态：全部通过\n\n", "B2E2CAD4D7B4CCACA3BAC8ABB2BFCDA8B9FD0A0A"},
};

// Gives the expected bytes from the table above instead of calling a converter, so the expectation
// does not depend on the conversion under test. The whole string is the key, trailing newlines
// included: "\n" and "\n\n" are separate entries. A text without an entry records a failure and
// adds no bytes, so the receipt comparison that follows will normally differ as well.
Bytes stored_gbk(const std::string &utf8)
{
    const auto found = kGbkOf.find(utf8);
    if (found == kGbkOf.end()) {
        // ADD_FAILURE lets the function go on and return a value; the ASSERT macros can only be
        // used in functions that return void.
        ADD_FAILURE() << "no stored GBK form for: " << utf8;
        return {};
    }
    Bytes out;
    const std::string &hex = found->second;
    // Takes two digits for each byte: "0A0A" gives 0x0A at i = 0 and 0x0A at i = 2. Testing i + 1
    // keeps substr on whole pairs, and for an empty string the loop does not run at all.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    return out;
}

// The receipt as the printer must see it, written command by command.
class Receipt {
public:
    // Appends the bytes exactly as given, with no length and no terminator, so a command that
    // needs either must contain it. Like text() and format_reset() it returns the receipt itself,
    // and the order of a chain is the order of the bytes.
    Receipt &cmd(const Bytes &command) { return add(command); }
    // Every text passed here needs its own entry in kGbkOf; a text without one goes in as
    // ready-made bytes through cmd().
    Receipt &text(const std::string &utf8) { return add(stored_gbk(utf8)); }
    // The block of defaults that appears twice in the receipt, after the initialisation and before
    // the cut. It is 34 bytes long: ten commands of three bytes and the size command of four. The
    // transfer is compared byte for byte, so the order of the commands counts as much as their
    // values.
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
    // A reference into this object, valid only while the receipt lives; expected_receipt() returns
    // a copy of it.
    const Bytes &bytes() const { return bytes_; }

private:
    // The one place where bytes_ grows. The argument must not be bytes_ itself, because insert
    // does not allow a range taken from the vector it is filling.
    Receipt &add(const Bytes &b)
    {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    Bytes bytes_;
};

// Builds the receipt in the order in which the sample prints its sections. A setting that a
// section changes is put back before the next one starts, and those closing commands are part of
// the expected bytes too.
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
    // Bold is switched on with 0x08, a single bit in the argument of this command, while
    // underline, upper line and reverse below take a plain 1. All four are switched off with 0.
    r.cmd({0x1B, 0x21, 0x08}).text("加粗文本\n").cmd({0x1B, 0x21, 0});
    r.cmd({0x1B, 0x2E, 1}).text("下划线文本\n").cmd({0x1B, 0x2E, 0});
    r.cmd({0x1B, 0x2D, 1}).text("上划线文本\n").cmd({0x1B, 0x2D, 0});
    r.cmd({0x1D, 0x42, 1}).text("反白文本\n").cmd({0x1D, 0x42, 0});
    r.text("\n");

    r.text("字体大小测试：\n");
    r.cmd({0x1B, 0x58, 1, 1}).text("正常大小\n");
    // Width comes first and height second: 2, 1 is double width and 1, 2 is double height.
    r.cmd({0x1B, 0x58, 2, 1}).text("2倍宽度\n");
    r.cmd({0x1B, 0x58, 1, 2}).text("2倍高度\n");
    r.cmd({0x1B, 0x58, 2, 2}).text("2倍宽高\n");
    r.cmd({0x1B, 0x58, 1, 1}).text("\n");

    r.text("间距测试：\n");
    r.cmd({0x1B, 0x31, 50}).text("大行间距\n").text("第二行\n").cmd({0x1B, 0x31, 0});
    r.cmd({0x1B, 0x20, 10}).text("大字符间距\n").cmd({0x1B, 0x20, 0});
    r.text("\n");

    r.text("旋转测试：\n");
    // The argument counts quarter turns: 1 is 90 degrees, 2 is 180 and 3 is 270. Each turn goes
    // back to 0 before the next one is set.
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
    // The position takes two bytes, low byte first, so 100 is sent as 100, 0; a position of 300
    // would be 44, 1.
    r.cmd({0x1B, 0x24, 100, 0}).text("绝对位置100点\n").cmd({0x1B, 0x24, 0, 0});
    r.text("\n");

    r.text("条码测试：\n\n").text("标准条码：\n");
    // Height 80, width 3 and text position 2 come before the barcode itself. The length 14 covers
    // the two bytes 0x7B 0x42 as well as the 12 digits, so it must change whenever the data does.
    r.cmd({0x1D, 0x68, 80, 0x1D, 0x77, 3, 0x1D, 0x48, 2, 0x1D, 0x6B, 73, 14, 0x7B, 0x42})
        .cmd(bytes_of("123456789012"));
    r.text("\n\n").text("高条码：\n");
    // HIGH_BARCODE also has 12 characters, so the length is again 2 + 12 = 14; only height, width
    // and text position differ from the first barcode.
    r.cmd({0x1D, 0x68, 120, 0x1D, 0x77, 2, 0x1D, 0x48, 1, 0x1D, 0x6B, 73, 14, 0x7B, 0x42})
        .cmd(bytes_of("HIGH_BARCODE"));
    r.text("\n\n");

    r.text("QR码测试：\n\n");
    // The third byte is the size named in the heading. Unlike the barcode, the data has no length
    // in front of it and is ended by a zero byte, added here by a separate cmd().
    r.text("小QR码 (size=3)：\n").cmd({0x1D, 0x57, 3, 0x1D, 0x6B, 0x20, 0, 0}).cmd(bytes_of("Small QR")).cmd({0});
    r.text("\n\n");
    r.text("中QR码 (size=5)：\n").cmd({0x1D, 0x57, 5, 0x1D, 0x6B, 0x20, 0, 1}).cmd(bytes_of("Medium QR Code")).cmd({0});
    r.text("\n\n");
    r.text("大QR码 (size=8)：\n").cmd({0x1D, 0x57, 8, 0x1D, 0x6B, 0x20, 0, 3}).cmd(bytes_of("Large QR Code")).cmd({0});
    r.text("\n\n");
    r.text("中文QR码：\n").cmd({0x1D, 0x57, 6, 0x1D, 0x6B, 0x20, 0, 2});
    // This text has no entry in kGbkOf, so its bytes are written out here, with the closing zero
    // as the last of them.
    r.cmd({0xD5, 0xE2, 0xCA, 0xC7, 0xD6, 0xD0, 0xCE, 0xC4, 0x51, 0x52, 0xC2, 0xEB,
           0xA3, 0xBA, 0xC4, 0xE3, 0xBA, 0xC3, 0xCA, 0xC0, 0xBD, 0xE7, 0xA3, 0xA1, 0x00});
    r.text("\n\n");

    r.text("综合格式测试：\n\n");
    // Alignment, bold and size are switched on in this order and off in the reverse order after
    // the title.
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
    // The text before the line feed has no newline of its own, so the 0x0A comes from a separate
    // command. The next line does the same with 0x0D alone, which returns the carriage without
    // feeding the paper.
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

// Console output up to the moment of sending; the result line follows directly after it. The
// heading for basic control stands here twice because the sample has two such sections, one at the
// start and one at the end.
const char *const kSections = "=== 测试简化API功能 ===\n"
                              "\n--- 测试基础控制API ---\n"
                              "\n--- 测试文本格式API ---\n"
                              "\n--- 测试位置和边距API ---\n"
                              "\n--- 测试条码API ---\n"
                              "\n--- 测试QR码API ---\n"
                              "\n--- 测试综合格式API ---\n"
                              "\n--- 测试基础控制API ---\n"
                              "\n发送命令到打印机...\n";

// Both tests expect this same text at the very end, whatever the send returned.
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
    // The bus has to exist before the sample is started, since the child process sees only the
    // devices plugged in by the test.
    FakeUsbBus bus({UsbDeviceDescription::printer()});
    FakeUsbPrinter &printer = bus.device(0);

    // The two arguments must leave no trace: output, exit code and receipt are compared as for a
    // run without any.
    const SampleRun r = run_sample("escpos_api", {"ignored", "arguments"});

    EXPECT_EQ(r.out, scan_opening_printer() + kSections +
                         "✅ 打印成功！\n"
                         "正在关闭打印机连接...\n"
                         "✅ 打印机连接已正确关闭\n" +
                         kSummary);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);

    const std::vector<Bytes> transfers = printer.transfers();
    // Must stop the test on failure, because transfers[0] is read next.
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0], expected_receipt());
    const Bytes ending = {0x1B, 0x69, 0x0D, 0x0A};
    // Guards the iterator below: with fewer than four bytes, end() - 4 would point before the
    // start of the transfer.
    ASSERT_GE(transfers[0].size(), ending.size());
    EXPECT_TRUE(std::equal(ending.begin(), ending.end(), transfers[0].end() - 4));
    // The release count is read only after the close has been waited for, so that it is final;
    // exactly one release is expected.
    EXPECT_TRUE(printer.wait_until_closed());
    EXPECT_EQ(printer.release_count(), 1);
}

TEST(SampleEscposApi, AFailedSendIsReportedAndTheRunStillClosesAndSummarises)
{
    FakeUsbBus bus({UsbDeviceDescription::printer()});
    FakeUsbPrinter &printer = bus.device(0);
    // Has to be set before the run starts. With 0 the printer is gone before its first transfer,
    // yet it can still be found and opened, so the scan lines stay the same.
    printer.unplug_after_transfers(0);

    const SampleRun r = run_sample("escpos_api");

    // Differs from the successful run only in the result line; the close and the summary still
    // follow, and the exit code remains 0.
    EXPECT_EQ(r.out, scan_opening_printer() + kSections +
                         "❌ 打印失败，错误码: -4\n"
                         "正在关闭打印机连接...\n"
                         "✅ 打印机连接已正确关闭\n" +
                         kSummary);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    // Not even a part of the receipt may have reached the printer.
    EXPECT_TRUE(printer.transfers().empty());
}
