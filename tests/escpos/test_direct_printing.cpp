// The direct ESC/POS functions: exact bytes over the loopback printer, the
// range errors that send nothing, and unknown handles.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "byte_text.h"
#include "printer_session.h"
#include "zekora.h"

using zktest::Bytes;
using zktest::PrinterSession;
using zktest::bytes_of;
using zktest::operator+;

namespace {

using Call = std::function<int(int)>;

// One accepted call: `call` takes the handle to print on, and `bytes` is all the printer may
// receive from it. The handle stays a parameter so that the same table also runs against handles
// that are not open.
struct Case {
    const char *name;
    Call call;
    Bytes bytes;
};

// The fourth and fifth bytes count what follows them, low byte first: 04 00 stands for the four
// bytes 31 41 32 00. A change to the tail must change the count too.
const Bytes kQrModel = {0x1D, 0x28, 0x6B, 0x04, 0x00, 0x31, 0x41, 0x32, 0x00};
// Counted the same way: 03 00 for 31 51 30.
const Bytes kQrPrint = {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30};

// Builds the stream expected for one QR code: model, module size, level, store, print. `level` is
// the byte as sent (0x30 to 0x33 in these tests), not the argument of zk_print_qrcode, and `data`
// must already be GBK, since nothing is converted here.
Bytes qr_sequence(uint8_t size, uint8_t level, const Bytes &data)
{
    // The count covers the three bytes 31 50 30 ahead of the data as well: "AB" gives 2 + 3 = 5,
    // sent as 05 00. Two bytes hold at most 65535, so data may be at most 65532 bytes long.
    const int counted = static_cast<int>(data.size()) + 3;
    // The parts are 9, 8 and 8 bytes long, so the store command starts at offset 25 and its data
    // at 33. The length tests below index by these offsets.
    return kQrModel + Bytes{0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, size} +
           Bytes{0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x45, level} +
           Bytes{0x1D, 0x28, 0x6B, static_cast<uint8_t>(counted & 0xFF), static_cast<uint8_t>(counted >> 8), 0x31, 0x50, 0x30} +
           data + kQrPrint;
}

// Every direct function with accepted arguments, and what it sends.
std::vector<Case> sending_cases()
{
    // Several rows pin down how arguments are reduced. Format flags count as set for any nonzero
    // value: 7 still gives 0x20 and 0xFF gives 0x10, and all three together give 0x08 + 0x10 +
    // 0x20 = 0x38. Barcode type 300 is 0x12C, of which only 0x2C is sent. QR levels 7 and -1 fall
    // back to 0x30, and the QR version (0, 1, 5 or 40 here) leaves no trace in the bytes. Empty
    // barcode or QR data is accepted and sends the commands without data.
    return {
        {"init_printer", [](int h) { return zk_init_printer(h); }, {0x1B, 0x40}},
        {"text_format all", [](int h) { return zk_set_text_format(h, 1, 1, 1); }, {0x1B, 0x21, 0x38}},
        {"text_format width", [](int h) { return zk_set_text_format(h, 0, 0, 7); }, {0x1B, 0x21, 0x20}},
        {"text_format height", [](int h) { return zk_set_text_format(h, 0, 0xFF, 0); }, {0x1B, 0x21, 0x10}},
        {"text_format none", [](int h) { return zk_set_text_format(h, 0, 0, 0); }, {0x1B, 0x21, 0x00}},
        {"alignment 0", [](int h) { return zk_set_alignment(h, 0); }, {0x1B, 0x61, 0x00}},
        {"alignment 2", [](int h) { return zk_set_alignment(h, 2); }, {0x1B, 0x61, 0x02}},
        {"line_spacing 0", [](int h) { return zk_set_line_spacing(h, 0); }, {0x1B, 0x33, 0x00}},
        {"line_spacing 255", [](int h) { return zk_set_line_spacing(h, 255); }, {0x1B, 0x33, 0xFF}},
        {"print_text unconverted", [](int h) { return zk_print_text(h, "Total \xE6\xB5\x8B\n"); },
         bytes_of("Total \xE6\xB5\x8B\n")},
        {"print_text_gbk", [](int h) { return zk_print_text_gbk(h, "测试报告\n"); },
         {0xB2, 0xE2, 0xCA, 0xD4, 0xB1, 0xA8, 0xB8, 0xE6, 0x0A}},
        {"formatted_text_gbk", [](int h) { return zk_print_formatted_text_gbk(h, "测试", 5, 1, 2, 3); },
         {0x1B, 0x21, 0x08, 0x1B, 0x2D, 0x01, 0x1B, 0x58, 0x02, 0x03, 0xB2, 0xE2, 0xCA, 0xD4}},
        {"formatted_text_gbk plain", [](int h) { return zk_print_formatted_text_gbk(h, "A", 0, 0, 8, 1); },
         {0x1B, 0x21, 0x00, 0x1B, 0x2D, 0x00, 0x1B, 0x58, 0x08, 0x01, 'A'}},
        {"print_with_lf", [](int h) { return zk_print_with_lf(h); }, {0x0A}},
        {"print_with_cr", [](int h) { return zk_print_with_cr(h); }, {0x0D}},
        {"print_with_feed 0", [](int h) { return zk_print_with_feed(h, 0); }, {0x1B, 0x4A, 0x00}},
        {"print_with_feed 255", [](int h) { return zk_print_with_feed(h, 255); }, {0x1B, 0x4A, 0xFF}},
        {"cut 0", [](int h) { return zk_cut_paper_v2(h, 0); }, {0x1B, 0x69}},
        {"cut 1", [](int h) { return zk_cut_paper_v2(h, 1); }, {0x1B, 0x6D}},
        {"cut 2", [](int h) { return zk_cut_paper_v2(h, 2); }, {0x1C, 0x0C}},
        {"barcode", [](int h) { return zk_print_barcode(h, 73, 80, 3, 2, "123456789012"); },
         Bytes{0x1D, 0x68, 0x50, 0x1D, 0x77, 0x03, 0x1D, 0x48, 0x02, 0x1D, 0x6B, 0x49} + bytes_of("123456789012")},
        {"barcode type low byte", [](int h) { return zk_print_barcode(h, 300, 255, 6, 3, "A"); },
         {0x1D, 0x68, 0xFF, 0x1D, 0x77, 0x06, 0x1D, 0x48, 0x03, 0x1D, 0x6B, 0x2C, 'A'}},
        {"barcode empty data", [](int h) { return zk_print_barcode(h, 73, 1, 2, 0, ""); },
         {0x1D, 0x68, 0x01, 0x1D, 0x77, 0x02, 0x1D, 0x48, 0x00, 0x1D, 0x6B, 0x49}},
        {"qrcode AB", [](int h) { return zk_print_qrcode(h, 0, 1, 4, "AB"); }, qr_sequence(4, 0x31, {0x41, 0x42})},
        {"qrcode Chinese", [](int h) { return zk_print_qrcode(h, 40, 3, 16, "测试"); },
         qr_sequence(16, 0x33, {0xB2, 0xE2, 0xCA, 0xD4})},
        {"qrcode level 7 counts as L", [](int h) { return zk_print_qrcode(h, 5, 7, 1, "X"); }, qr_sequence(1, 0x30, {'X'})},
        {"qrcode level -1 counts as L", [](int h) { return zk_print_qrcode(h, 5, -1, 1, "X"); }, qr_sequence(1, 0x30, {'X'})},
        {"qrcode level Q", [](int h) { return zk_print_qrcode(h, 5, 2, 1, "X"); }, qr_sequence(1, 0x32, {'X'})},
        {"qrcode empty", [](int h) { return zk_print_qrcode(h, 1, 0, 3, ""); }, qr_sequence(3, 0x30, {})},
    };
}

} // namespace

// One session serves the whole table, so a surplus byte from one call is not hidden: each capture
// must equal its own row exactly.
TEST(DirectPrinting, SendsExactBytes)
{
    PrinterSession session;
    ASSERT_TRUE(session.ok());
    for (const Case &c : sending_cases()) {
        SCOPED_TRACE(c.name);
        // Starts at 1 so that a call whose result is never stored cannot pass for ZK_OK.
        int rc = 1;
        EXPECT_EQ(session.capture(c.call, &rc), c.bytes);
        EXPECT_EQ(rc, ZK_OK);
    }
}

// The store command's pL pH carry the converted length plus 3, low byte
// first, also past 255.
TEST(DirectPrinting, QrStoreLengthTwoBytes)
{
    PrinterSession session;
    ASSERT_TRUE(session.ok());
    std::string text;
    // Each character is three bytes in UTF-8 and two in GBK, so 600 bytes go in and 400 come out.
    // A count taken before the conversion would be 603 (0x025B) and fail the checks below.
    for (int i = 0; i < 200; ++i) text += "码"; // 400 GBK bytes
    Bytes gbk;
    for (int i = 0; i < 200; ++i) gbk = gbk + Bytes{0xC2, 0xEB};
    int rc = 1;
    const Bytes sent = session.capture([&](int h) { return zk_print_qrcode(h, 0, 0, 8, text.c_str()); }, &rc);
    EXPECT_EQ(rc, ZK_OK);
    EXPECT_EQ(sent, qr_sequence(8, 0x30, gbk));
    // Stops here if the stream is too short, because the next lines read offsets 28 and 29.
    ASSERT_GT(sent.size(), 30u);
    // 25 skips the model, size and level commands (9 + 8 + 8); 3 and 4 are the places of pL and pH
    // inside the store command.
    EXPECT_EQ(sent[25 + 3], 0x93); // 403 = 0x0193
    EXPECT_EQ(sent[25 + 4], 0x01);
}

// A text longer than the store command's two length bytes can count is
// refused before anything goes out.
TEST(DirectPrinting, QrTooLongForStoreCommand)
{
    PrinterSession session;
    ASSERT_TRUE(session.ok());
    // 65532 + 3 = 65535 is the largest count two bytes hold; one more character makes 65536. ASCII
    // keeps one byte per character in GBK, so the string length is also the converted length.
    const std::string at_limit(65532, 'A');
    const std::string too_long(65533, 'A');
    int rc = 1;
    Bytes sent = session.capture([&](int h) { return zk_print_qrcode(h, 0, 0, 8, at_limit.c_str()); }, &rc);
    EXPECT_EQ(rc, ZK_OK);
    // Model, size, level, store header, data and print, 65573 bytes in all. The check must stop
    // the test on failure, since the two count bytes are read by index next.
    ASSERT_EQ(sent.size(), 9u + 8u + 8u + 8u + 65532u + 8u);
    EXPECT_EQ(sent[28], 0xFF);
    EXPECT_EQ(sent[29], 0xFF);
    // Nothing at all may arrive: had the length been checked only at the store command, the 25
    // bytes of the first three commands would already be out.
    sent = session.capture([&](int h) { return zk_print_qrcode(h, 0, 0, 8, too_long.c_str()); }, &rc);
    EXPECT_EQ(rc, ZK_ERR_PARAM);
    EXPECT_TRUE(sent.empty());
}

// Two kinds of refusal are told apart: ZK_ERR_PARAM for a null pointer, a number out of range or
// an empty plain text, and ZK_ERR_RESOURCE for a text that does not convert to GBK. For the
// functions that send several commands, the empty capture also shows that checks and conversion
// come before the first write.
TEST(DirectPrinting, RefusedArgumentsSendNothing)
{
    PrinterSession session;
    ASSERT_TRUE(session.ok());
    struct Refused {
        const char *name;
        Call call;
        int result;
    };
    // The numbers lie just outside the accepted ranges, for instance line spacing -1 and 256
    // against the accepted 0 and 255 in sending_cases. One bad character refuses the whole text,
    // so the AB ahead of ✓ is not sent either. Empty text is refused by the two plain text
    // functions only; the barcode, QR and formatted calls let it past their checks.
    const Refused cases[] = {
        {"alignment 3", [](int h) { return zk_set_alignment(h, 3); }, ZK_ERR_PARAM},
        {"alignment -1", [](int h) { return zk_set_alignment(h, -1); }, ZK_ERR_PARAM},
        {"line_spacing 256", [](int h) { return zk_set_line_spacing(h, 256); }, ZK_ERR_PARAM},
        {"line_spacing -1", [](int h) { return zk_set_line_spacing(h, -1); }, ZK_ERR_PARAM},
        {"feed -1", [](int h) { return zk_print_with_feed(h, -1); }, ZK_ERR_PARAM},
        {"feed 256", [](int h) { return zk_print_with_feed(h, 256); }, ZK_ERR_PARAM},
        {"cut 3", [](int h) { return zk_cut_paper_v2(h, 3); }, ZK_ERR_PARAM},
        {"cut -1", [](int h) { return zk_cut_paper_v2(h, -1); }, ZK_ERR_PARAM},
        {"print_text null", [](int h) { return zk_print_text(h, nullptr); }, ZK_ERR_PARAM},
        {"print_text empty", [](int h) { return zk_print_text(h, ""); }, ZK_ERR_PARAM},
        {"text_gbk null", [](int h) { return zk_print_text_gbk(h, nullptr); }, ZK_ERR_PARAM},
        {"text_gbk empty", [](int h) { return zk_print_text_gbk(h, ""); }, ZK_ERR_PARAM},
        {"text_gbk lacks character", [](int h) { return zk_print_text_gbk(h, "AB✓"); }, ZK_ERR_RESOURCE},
        {"formatted null", [](int h) { return zk_print_formatted_text_gbk(h, nullptr, 1, 1, 1, 1); }, ZK_ERR_PARAM},
        {"formatted width 0", [](int h) { return zk_print_formatted_text_gbk(h, "A", 1, 1, 0, 1); }, ZK_ERR_PARAM},
        {"formatted width 9", [](int h) { return zk_print_formatted_text_gbk(h, "A", 1, 1, 9, 1); }, ZK_ERR_PARAM},
        {"formatted height 0", [](int h) { return zk_print_formatted_text_gbk(h, "A", 1, 1, 1, 0); }, ZK_ERR_PARAM},
        {"formatted height 9", [](int h) { return zk_print_formatted_text_gbk(h, "A", 1, 1, 1, 9); }, ZK_ERR_PARAM},
        {"formatted lacks character", [](int h) { return zk_print_formatted_text_gbk(h, "✓", 1, 1, 1, 1); },
         ZK_ERR_RESOURCE},
        {"formatted cut off", [](int h) { return zk_print_formatted_text_gbk(h, "测\xE8\xAF", 1, 1, 1, 1); },
         ZK_ERR_RESOURCE},
        {"barcode null", [](int h) { return zk_print_barcode(h, 73, 80, 3, 2, nullptr); }, ZK_ERR_PARAM},
        {"barcode width 1", [](int h) { return zk_print_barcode(h, 73, 80, 1, 2, "1"); }, ZK_ERR_PARAM},
        {"barcode width 7", [](int h) { return zk_print_barcode(h, 73, 80, 7, 2, "1"); }, ZK_ERR_PARAM},
        {"barcode height 0", [](int h) { return zk_print_barcode(h, 73, 0, 3, 2, "1"); }, ZK_ERR_PARAM},
        {"barcode height 256", [](int h) { return zk_print_barcode(h, 73, 256, 3, 2, "1"); }, ZK_ERR_PARAM},
        {"barcode hri 4", [](int h) { return zk_print_barcode(h, 73, 80, 3, 4, "1"); }, ZK_ERR_PARAM},
        {"barcode hri -1", [](int h) { return zk_print_barcode(h, 73, 80, 3, -1, "1"); }, ZK_ERR_PARAM},
        {"qrcode null", [](int h) { return zk_print_qrcode(h, 0, 0, 4, nullptr); }, ZK_ERR_PARAM},
        {"qrcode version 41", [](int h) { return zk_print_qrcode(h, 41, 0, 4, "A"); }, ZK_ERR_PARAM},
        {"qrcode version -1", [](int h) { return zk_print_qrcode(h, -1, 0, 4, "A"); }, ZK_ERR_PARAM},
        {"qrcode module 0", [](int h) { return zk_print_qrcode(h, 0, 0, 0, "A"); }, ZK_ERR_PARAM},
        {"qrcode module 17", [](int h) { return zk_print_qrcode(h, 0, 0, 17, "A"); }, ZK_ERR_PARAM},
        {"qrcode lacks character", [](int h) { return zk_print_qrcode(h, 0, 0, 4, "二维码✓"); }, ZK_ERR_RESOURCE},
    };
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at 0, not at 1 as above, because here an error code is expected.
        int rc = 0;
        EXPECT_TRUE(session.capture(c.call, &rc).empty());
        EXPECT_EQ(rc, c.result);
    }
}

// An empty text passes the checks: the format commands go out and the empty
// text write is refused.
TEST(DirectPrinting, FormattedEmptyTextSendsFormatOnly)
{
    PrinterSession session;
    ASSERT_TRUE(session.ok());
    int rc = 0;
    // Ten bytes arrive, the three format commands, and the result is that of the fourth write. A
    // null text differs: it is refused up front and sends nothing. The parentheses around the
    // expected value keep the macro from splitting it at its commas.
    EXPECT_EQ(session.capture([](int h) { return zk_print_formatted_text_gbk(h, "", 1, 1, 2, 2); }, &rc),
              (Bytes{0x1B, 0x21, 0x08, 0x1B, 0x2D, 0x01, 0x1B, 0x58, 0x02, 0x02}));
    EXPECT_EQ(rc, ZK_ERR_PARAM);
}

// Reuses the accepted calls, so ZK_ERR_PARAM can only stem from the handle and not from an
// argument check.
TEST(DirectPrinting, UnknownHandleGivesWriteResult)
{
    for (const Case &c : sending_cases()) {
        // Zero, a negative number, and a positive one that nothing in this test has opened.
        for (int handle : {0, -3, 9999}) {
            SCOPED_TRACE(testing::Message() << c.name << " on " << handle);
            EXPECT_EQ(c.call(handle), ZK_ERR_PARAM);
        }
    }
}
