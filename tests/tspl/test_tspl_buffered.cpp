// The buffered TSPL builders: the exact bytes each appends to a command
// buffer, or the refusal with the buffer left as it was.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "byte_text.h"
#include "command_buffers.h"
#include "full_command_buffer.h"
#include "loopback_printer.h"
#include "stdout_capture.h"
#include "zekora.h"

using zktest::FullCommandBuffer;
using zktest::text_in;

namespace {

using Buffer = zk_command_buffer *;

struct Case {
    const char *name;
    std::function<int(Buffer)> call;
    int result;         // expected result code
    std::string bytes;  // expected buffer contents afterwards
};

const std::string kLongText = std::string(2000, 't');
const std::string kLongContent = std::string(600, '7');
const std::string kLongHex = std::string(10000, 'A');

std::vector<Case> buffered_cases()
{
    constexpr int kNoLine = ZK_ERR_PARAM;
    return {
        {"page size", [](Buffer b) { return zk_cmd_tspl_set_page_size(b, 55, 80, 0, 0); }, ZK_OK,
         "SIZE 55 mm,80 mm\r\nGAP 0 mm,0 mm\r\n"},
        {"page size extremes",
         [](Buffer b) { return zk_cmd_tspl_set_page_size(b, INT_MAX, 1, INT_MAX, 3); }, ZK_OK,
         "SIZE 2147483647 mm,1 mm\r\nGAP 2147483647 mm,3 mm\r\n"},
        {"page width 0", [](Buffer b) { return zk_cmd_tspl_set_page_size(b, 0, 80, 0, 0); }, kNoLine, ""},
        {"page height -1", [](Buffer b) { return zk_cmd_tspl_set_page_size(b, 55, -1, 0, 0); }, kNoLine, ""},
        {"page gap -1", [](Buffer b) { return zk_cmd_tspl_set_page_size(b, 55, 80, -1, 0); }, kNoLine, ""},
        {"page gap offset -1", [](Buffer b) { return zk_cmd_tspl_set_page_size(b, 55, 80, 0, -1); }, kNoLine, ""},

        {"print param", [](Buffer b) { return zk_cmd_tspl_set_print_param(b, 4, 10, 0); }, ZK_OK,
         "SPEED 4\r\nDENSITY 10\r\nDIRECTION 0\r\n"},
        {"print param density 16", [](Buffer b) { return zk_cmd_tspl_set_print_param(b, 4, 16, 0); }, kNoLine, ""},
        {"print param speed 13", [](Buffer b) { return zk_cmd_tspl_set_print_param(b, 13, 1, 0); }, kNoLine, ""},
        {"print param direction 2", [](Buffer b) { return zk_cmd_tspl_set_print_param(b, 4, 1, 2); }, kNoLine,
         ""},

        {"clear", [](Buffer b) { return zk_cmd_tspl_clear(b); }, ZK_OK, "CLS\r\n"},
        {"reference", [](Buffer b) { return zk_cmd_tspl_set_reference(b, 8, 0); }, ZK_OK, "REFERENCE 8,0\r\n"},
        {"reference y -1", [](Buffer b) { return zk_cmd_tspl_set_reference(b, 8, -1); }, kNoLine, ""},
        {"shift 0", [](Buffer b) { return zk_cmd_tspl_set_shift(b, 0); }, ZK_OK, "SHIFT 0\r\n"},
        {"shift -5", [](Buffer b) { return zk_cmd_tspl_set_shift(b, -5); }, kNoLine, ""},

        // TEXT
        {"text in GBK", [](Buffer b) { return zk_cmd_tspl_draw_text(b, 10, 10, "TSS24.BF2", 0, 1, 1,
                                                                     "简洁API测试"); },
         ZK_OK, "TEXT 10,10,\"TSS24.BF2\",0,1,1,\"\xBC\xF2\xBD\xE0\x41PI\xB2\xE2\xCA\xD4\"\r\n"},
        {"text rotation 45", [](Buffer b) { return zk_cmd_tspl_draw_text(b, 0, 0, "1", 45, 10, 10, ""); }, ZK_OK,
         "TEXT 0,0,\"1\",45,10,10,\"\"\r\n"},
        {"text rotation 271", [](Buffer b) { return zk_cmd_tspl_draw_text(b, 0, 0, "1", 271, 1, 1, "a"); }, kNoLine,
         ""},
        {"text multiplier 11", [](Buffer b) { return zk_cmd_tspl_draw_text(b, 0, 0, "1", 0, 1, 11, "a"); }, kNoLine,
         ""},
        {"text font absent", [](Buffer b) { return zk_cmd_tspl_draw_text(b, 0, 0, nullptr, 0, 1, 1, "a"); },
         kNoLine, ""},
        {"text absent", [](Buffer b) { return zk_cmd_tspl_draw_text(b, 0, 0, "1", 0, 1, 1, nullptr); }, kNoLine, ""},
        {"text character GBK lacks",
         [](Buffer b) { return zk_cmd_tspl_draw_text(b, 0, 0, "1", 0, 1, 1, "a\xF0\x9F\x98\x80"); },
         ZK_ERR_RESOURCE, ""},
        {"text LF", [](Buffer b) { return zk_cmd_tspl_draw_text(b, 0, 0, "1", 0, 1, 1, "a\r\nPRINT 5"); }, kNoLine,
         ""},
        {"font CR", [](Buffer b) { return zk_cmd_tspl_draw_text(b, 0, 0, "1\r", 0, 1, 1, "a"); }, kNoLine, ""},
        {"text quote escaped", [](Buffer b) { return zk_cmd_tspl_draw_text(b, 0, 0, "1", 0, 1, 1, "\"中\""); },
         ZK_OK, "TEXT 0,0,\"1\",0,1,1,\"\\[\"]\xD6\xD0\\[\"]\"\r\n"},
        {"text longer than 1023 bytes appended whole",
         [](Buffer b) { return zk_cmd_tspl_draw_text(b, 0, 0, "1", 0, 1, 1, kLongText.c_str()); }, ZK_OK,
         "TEXT 0,0,\"1\",0,1,1,\"" + kLongText + "\"\r\n"},

        // BARCODE: readable up to 4, content unconverted
        {"barcode readable 4",
         [](Buffer b) { return zk_cmd_tspl_draw_barcode(b, 0, 20, "128", 60, 4, 0, 2, 2, "中"); }, ZK_OK,
         "BARCODE 0,20,\"128\",60,4,0,2,2,\"\xE4\xB8\xAD\"\r\n"},
        {"barcode readable 5", [](Buffer b) { return zk_cmd_tspl_draw_barcode(b, 0, 20, "128", 60, 5, 0, 2, 2, "1"); },
         kNoLine, ""},
        {"barcode wide 30, narrow 10",
         [](Buffer b) { return zk_cmd_tspl_draw_barcode(b, 0, 0, "EAN13", 1, 0, 270, 10, 30, "1"); }, ZK_OK,
         "BARCODE 0,0,\"EAN13\",1,0,270,10,30,\"1\"\r\n"},
        {"barcode wide 31", [](Buffer b) { return zk_cmd_tspl_draw_barcode(b, 0, 0, "128", 1, 0, 0, 1, 31, "1"); },
         kNoLine, ""},
        {"barcode height 0", [](Buffer b) { return zk_cmd_tspl_draw_barcode(b, 0, 0, "128", 0, 0, 0, 1, 1, "1"); },
         kNoLine, ""},
        {"barcode content LF", [](Buffer b) { return zk_cmd_tspl_draw_barcode(b, 0, 0, "128", 1, 0, 0, 1, 1, "\n"); },
         kNoLine, ""},
        {"barcode type quote escaped",
         [](Buffer b) { return zk_cmd_tspl_draw_barcode(b, 0, 0, "1\"2", 1, 0, 0, 1, 1, "x"); }, ZK_OK,
         "BARCODE 0,0,\"1\\[\"]2\",1,0,0,1,1,\"x\"\r\n"},
        {"barcode longer than 511 bytes appended whole",
         [](Buffer b) { return zk_cmd_tspl_draw_barcode(b, 0, 0, "128", 1, 0, 0, 1, 1, kLongContent.c_str()); },
         ZK_OK, "BARCODE 0,0,\"128\",1,0,0,1,1,\"" + kLongContent + "\"\r\n"},

        // QRCODE: model 2, mask 7, content in GBK
        {"qrcode in GBK", [](Buffer b) { return zk_cmd_tspl_draw_qrcode(b, 200, 10, "M", 4, "QR 测试"); }, ZK_OK,
         "QRCODE 200,10,M,4,A,0,M2,S7,\"QR \xB2\xE2\xCA\xD4\"\r\n"},
        {"qrcode character GBK lacks",
         [](Buffer b) { return zk_cmd_tspl_draw_qrcode(b, 0, 0, "M", 4, "\xF0\x9F\x98\x80"); }, ZK_ERR_RESOURCE, ""},
        {"qrcode ecc other than L M Q H", [](Buffer b) { return zk_cmd_tspl_draw_qrcode(b, 0, 0, "X", 4, "a"); },
         kNoLine, ""},
        {"qrcode ecc with a command", [](Buffer b) { return zk_cmd_tspl_draw_qrcode(b, 0, 0, "H\r\nCLS", 4, "a"); },
         kNoLine, ""},
        {"qrcode cell 11", [](Buffer b) { return zk_cmd_tspl_draw_qrcode(b, 0, 0, "H", 11, "a"); }, kNoLine, ""},
        {"qrcode content LF", [](Buffer b) { return zk_cmd_tspl_draw_qrcode(b, 0, 0, "H", 1, "a\n"); }, kNoLine, ""},
        {"qrcode quote escaped", [](Buffer b) { return zk_cmd_tspl_draw_qrcode(b, 0, 0, "L", 1, "\""); }, ZK_OK,
         "QRCODE 0,0,L,1,A,0,M2,S7,\"\\[\"]\"\r\n"},
        {"qrcode longer than 511 bytes appended whole",
         [](Buffer b) { return zk_cmd_tspl_draw_qrcode(b, 0, 0, "Q", 1, kLongContent.c_str()); }, ZK_OK,
         "QRCODE 0,0,Q,1,A,0,M2,S7,\"" + kLongContent + "\"\r\n"},

        // BAR and BOX
        {"bar", [](Buffer b) { return zk_cmd_tspl_draw_line(b, 0, 200, 190, 5); }, ZK_OK, "BAR 0,200,190,5\r\n"},
        {"bar width and height 0", [](Buffer b) { return zk_cmd_tspl_draw_line(b, 1, 2, 0, 0); }, ZK_OK,
         "BAR 1,2,0,0\r\n"},
        {"bar width -1", [](Buffer b) { return zk_cmd_tspl_draw_line(b, 1, 2, -1, 0); }, kNoLine, ""},
        {"bar height -1", [](Buffer b) { return zk_cmd_tspl_draw_line(b, 1, 2, 0, -1); }, kNoLine, ""},
        {"bar x -1", [](Buffer b) { return zk_cmd_tspl_draw_line(b, -1, 2, 0, 0); }, kNoLine, ""},
        {"box", [](Buffer b) { return zk_cmd_tspl_draw_box(b, 0, 260, 180, 320, 2); }, ZK_OK,
         "BOX 0,260,180,320,2\r\n"},
        {"box thickness not validated", [](Buffer b) { return zk_cmd_tspl_draw_box(b, 0, 0, 1, 1, INT_MIN); }, ZK_OK,
         "BOX 0,0,1,1,-2147483648\r\n"},
        {"box x_end 0", [](Buffer b) { return zk_cmd_tspl_draw_box(b, 0, 0, 0, 1, 2); }, kNoLine, ""},
        {"box y_end 0", [](Buffer b) { return zk_cmd_tspl_draw_box(b, 0, 0, 1, 0, 2); }, kNoLine, ""},
        {"box y -1", [](Buffer b) { return zk_cmd_tspl_draw_box(b, 0, -1, 1, 1, 2); }, kNoLine, ""},

        // BITMAP, hexadecimal and raw
        {"bitmap hex", [](Buffer b) { return zk_cmd_tspl_draw_bitmap(b, 0, 0, 1, 2, 0, "FF00"); }, ZK_OK,
         "BITMAP 0,0,1,2,0,FF00\r\n"},
        {"bitmap hex large", [](Buffer b) { return zk_cmd_tspl_draw_bitmap(b, 0, 0, 100, 50, 1, kLongHex.c_str()); },
         ZK_OK, "BITMAP 0,0,100,50,1," + kLongHex + "\r\n"},
        {"bitmap hex mode 3", [](Buffer b) { return zk_cmd_tspl_draw_bitmap(b, 0, 0, 1, 2, 3, "FF00"); }, kNoLine,
         ""},
        {"bitmap hex not hex", [](Buffer b) { return zk_cmd_tspl_draw_bitmap(b, 0, 0, 1, 2, 0, "FF 00"); }, kNoLine,
         ""},
        {"bitmap hex absent", [](Buffer b) { return zk_cmd_tspl_draw_bitmap(b, 0, 0, 1, 2, 0, nullptr); }, kNoLine,
         ""},
        {"bitmap raw then print",
         [](Buffer b) {
             const uint8_t bits[] = {0xFF, 0x7F};
             const int rc = zk_cmd_tspl_draw_bitmap_binary(b, 10, 10, 2, 1, 0, bits, 2);
             return rc != ZK_OK ? rc : zk_cmd_tspl_print(b, 1, 1);
         },
         ZK_OK, "BITMAP 10,10,2,1,0,\xFF\x7FPRINT 1,1\r\n"},
        {"bitmap raw bytes unchanged, CR LF and zero included",
         [](Buffer b) {
             const uint8_t bits[] = {0x0D, 0x0A, 0x00, 0x22};
             return zk_cmd_tspl_draw_bitmap_binary(b, 0, 0, 1, 4, 2, bits, 4);
         },
         ZK_OK, std::string("BITMAP 0,0,1,4,2,\r\n\0\"", 21)},
        {"bitmap raw data_len 0",
         [](Buffer b) {
             const uint8_t bits[] = {0xFF};
             return zk_cmd_tspl_draw_bitmap_binary(b, 0, 0, 1, 1, 0, bits, 0);
         },
         kNoLine, ""},
        {"bitmap raw data absent", [](Buffer b) { return zk_cmd_tspl_draw_bitmap_binary(b, 0, 0, 1, 1, 0, nullptr, 1); },
         kNoLine, ""},
        {"bitmap raw mode 3",
         [](Buffer b) {
             const uint8_t bits[] = {0xFF};
             return zk_cmd_tspl_draw_bitmap_binary(b, 0, 0, 1, 1, 3, bits, 1);
         },
         kNoLine, ""},
        {"bitmap raw height 0",
         [](Buffer b) {
             const uint8_t bits[] = {0xFF};
             return zk_cmd_tspl_draw_bitmap_binary(b, 0, 0, 1, 0, 0, bits, 1);
         },
         kNoLine, ""},

        {"print", [](Buffer b) { return zk_cmd_tspl_print(b, 2, 3); }, ZK_OK, "PRINT 2,3\r\n"},
        {"print copies 0", [](Buffer b) { return zk_cmd_tspl_print(b, 1, 0); }, kNoLine, ""},
    };
}

} // namespace

TEST(TsplBuffered, EachBuilderAppendsItsTemplateOrNothing)
{
    zktest::StdoutCapture console;
    for (const Case &c : buffered_cases()) {
        SCOPED_TRACE(c.name);
        zk_command_buffer *buffer = zk_create_command_buffer(16);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(c.call(buffer), c.result);
        EXPECT_EQ(text_in(buffer), c.bytes);
        zk_destroy_command_buffer(buffer);
    }
    EXPECT_EQ(console.finish(), "");
}

// Refused arguments leave earlier contents alone, and a label built from
// several builders is the concatenation of their lines.
TEST(TsplBuffered, BuildersAppendAfterEarlierContents)
{
    zk_command_buffer *buffer = zk_create_command_buffer(8);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(zk_cmd_tspl_set_page_size(buffer, 40, 30, 2, 0), ZK_OK);
    ASSERT_EQ(zk_cmd_tspl_clear(buffer), ZK_OK);
    EXPECT_EQ(zk_cmd_tspl_set_print_param(buffer, 4, 16, 0), ZK_ERR_PARAM);
    EXPECT_EQ(zk_cmd_tspl_draw_text(buffer, 0, 0, "1", 0, 1, 1, "\xF0\x9F\x98\x80"), ZK_ERR_RESOURCE);
    ASSERT_EQ(zk_cmd_tspl_print(buffer, 1, 1), ZK_OK);
    EXPECT_EQ(text_in(buffer), "SIZE 40 mm,30 mm\r\nGAP 2 mm,0 mm\r\nCLS\r\nPRINT 1,1\r\n");
    zk_destroy_command_buffer(buffer);
}

// Without a buffer every builder gives ZK_ERR_PARAM from the append, after
// its own checks and conversion: a text that cannot be converted gives
// ZK_ERR_RESOURCE instead. The raw BITMAP checks the buffer itself.
TEST(TsplBuffered, AbsentBufferIsRefusedByTheAppend)
{
    EXPECT_EQ(zk_cmd_tspl_set_page_size(nullptr, 55, 80, 0, 0), ZK_ERR_PARAM);
    EXPECT_EQ(zk_cmd_tspl_set_print_param(nullptr, 4, 10, 0), ZK_ERR_PARAM);
    EXPECT_EQ(zk_cmd_tspl_clear(nullptr), ZK_ERR_PARAM);
    EXPECT_EQ(zk_cmd_tspl_set_reference(nullptr, 0, 0), ZK_ERR_PARAM);
    EXPECT_EQ(zk_cmd_tspl_set_shift(nullptr, 0), ZK_ERR_PARAM);
    EXPECT_EQ(zk_cmd_tspl_draw_text(nullptr, 0, 0, "1", 0, 1, 1, "中"), ZK_ERR_PARAM);
    EXPECT_EQ(zk_cmd_tspl_draw_text(nullptr, 0, 0, "1", 0, 1, 1, "\xF0\x9F\x98\x80"), ZK_ERR_RESOURCE);
    EXPECT_EQ(zk_cmd_tspl_draw_qrcode(nullptr, 0, 0, "H", 1, "测试"), ZK_ERR_PARAM);
    EXPECT_EQ(zk_cmd_tspl_draw_qrcode(nullptr, 0, 0, "H", 1, "\xF0\x9F\x98\x80"), ZK_ERR_RESOURCE);
    EXPECT_EQ(zk_cmd_tspl_draw_barcode(nullptr, 0, 0, "128", 1, 0, 0, 1, 1, "1"), ZK_ERR_PARAM);
    EXPECT_EQ(zk_cmd_tspl_draw_line(nullptr, 0, 0, 1, 1), ZK_ERR_PARAM);
    EXPECT_EQ(zk_cmd_tspl_draw_box(nullptr, 0, 0, 1, 1, 1), ZK_ERR_PARAM);
    EXPECT_EQ(zk_cmd_tspl_draw_bitmap(nullptr, 0, 0, 1, 1, 0, "00"), ZK_ERR_PARAM);
    const uint8_t bits[] = {0xFF};
    EXPECT_EQ(zk_cmd_tspl_draw_bitmap_binary(nullptr, 0, 0, 1, 1, 0, bits, 1), ZK_ERR_PARAM);
    EXPECT_EQ(zk_cmd_tspl_print(nullptr, 1, 1), ZK_ERR_PARAM);
}

// A buffer with room for SIZE but unable to grow for GAP: the builder gives
// the append's ZK_ERR_RESOURCE and SIZE stays. Likewise SPEED stays when
// DENSITY does not fit, and the raw BITMAP header stays when its bytes do
// not fit.
TEST(TsplBuffered, MultiLineBuilderStopsAtTheFirstRefusedAppend)
{
    const std::string size_line = "SIZE 55 mm,80 mm\r\n";
    {
        FullCommandBuffer full(static_cast<int>(size_line.size()));
        ASSERT_TRUE(full.ok());
        EXPECT_EQ(zk_cmd_tspl_set_page_size(full.get(), 55, 80, 0, 0), ZK_ERR_RESOURCE);
        EXPECT_EQ(full.appended_text(), size_line);
        EXPECT_EQ(full.get()->capacity, FullCommandBuffer::kCapacity);
    }
    {
        const int room = 12;  // "SPEED 4\r\n" and three bytes
        FullCommandBuffer full(room);
        ASSERT_TRUE(full.ok());
        EXPECT_EQ(zk_cmd_tspl_set_print_param(full.get(), 4, 10, 0), ZK_ERR_RESOURCE);
        EXPECT_EQ(full.appended_text(), "SPEED 4\r\n");
    }
    {
        const std::string header = "BITMAP 10,10,2,1,0,";
        FullCommandBuffer full(static_cast<int>(header.size()) + 1);
        ASSERT_TRUE(full.ok());
        const uint8_t bits[] = {0xFF, 0x7F};
        EXPECT_EQ(zk_cmd_tspl_draw_bitmap_binary(full.get(), 10, 10, 2, 1, 0, bits, 2), ZK_ERR_RESOURCE);
        EXPECT_EQ(full.appended_text(), header);
    }
    {
        FullCommandBuffer full(4);
        ASSERT_TRUE(full.ok());
        EXPECT_EQ(zk_cmd_tspl_clear(full.get()), ZK_ERR_RESOURCE);
        EXPECT_EQ(full.appended_text(), "");
    }
}

// The buffered label reaches the printer in one write with the buffer's
// own CR LF after it.
TEST(TsplBuffered, SentLabelArrivesWhole)
{
    zktest::LoopbackPrinter printer;
    ASSERT_TRUE(printer.listening());
    const int h = zk_connect_net_printer("127.0.0.1", printer.port(), 1000);
    ASSERT_GT(h, 0);
    zk_command_buffer *buffer = zk_create_command_buffer(0);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(zk_cmd_tspl_set_page_size(buffer, 40, 30, 2, 0), ZK_OK);
    ASSERT_EQ(zk_cmd_tspl_clear(buffer), ZK_OK);
    ASSERT_EQ(zk_cmd_tspl_draw_qrcode(buffer, 10, 10, "H", 5, "中"), ZK_OK);
    ASSERT_EQ(zk_cmd_tspl_print(buffer, 1, 1), ZK_OK);
    ASSERT_EQ(zk_send_command_buffer(h, buffer), ZK_OK);

    const std::string expected =
        "SIZE 40 mm,30 mm\r\nGAP 2 mm,0 mm\r\nCLS\r\nQRCODE 10,10,H,5,A,0,M2,S7,\"\xD6\xD0\"\r\nPRINT 1,1\r\n\r\n";
    ASSERT_TRUE(printer.wait_for_bytes(expected.size()));
    EXPECT_EQ(zktest::text_of(printer.received()), expected);
    zk_destroy_command_buffer(buffer);
    EXPECT_TRUE(zk_close(h));
}
