// The buffered TSPL builders: the exact bytes that the builders without an
// immediate twin (SHIFT, BAR, BOX, the raw BITMAP) append, or the refusal
// with the buffer left as it was; and what only the buffered family does
// (appends after earlier contents, an absent or full buffer, the send).
// The twins' lines are in the table shared with the immediate functions.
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

std::vector<Case> buffered_cases()
{
    constexpr int kNoLine = ZK_ERR_PARAM;
    return {
        // SHIFT, BAR and BOX
        {"shift 0", [](Buffer b) { return zk_cmd_tspl_set_shift(b, 0); }, ZK_OK, "SHIFT 0\r\n"},
        {"shift -5", [](Buffer b) { return zk_cmd_tspl_set_shift(b, -5); }, kNoLine, ""},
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
    };
}

} // namespace

TEST(TsplBuffered, BufferOnlyBuildersAppendTheirTemplateOrNothing)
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
