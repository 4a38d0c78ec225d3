// The buffered ESC/POS builders: one table for every single-command builder
// (builder, arguments, exact bytes), then the builders with logic of their
// own.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "byte_text.h"
#include "command_buffers.h"
#include "full_command_buffer.h"
#include "zekora.h"

using zktest::Bytes;
using zktest::FullCommandBuffer;
using zktest::bytes_in;
using zktest::bytes_of;
using zktest::operator+;

namespace {

using Builder = std::function<int(zk_command_buffer *)>;
using Buffer = zktest::UniqueCommandBuffer;

// Runs the builder on a fresh buffer and gives what it queued.
Bytes queued(const Builder &build, int *result)
{
    Buffer b(zk_create_command_buffer(0));
    *result = build(b.get());
    return bytes_in(b.get());
}

Bytes queued_ok(const Builder &build)
{
    int rc = 1;
    Bytes out = queued(build, &rc);
    EXPECT_EQ(rc, ZK_OK);
    return out;
}

struct Case {
    const char *name;
    Builder build;
    Bytes bytes;
};

const std::vector<Case> &single_command_cases()
{
    using B = zk_command_buffer *;
    static const std::vector<Case> cases = {
        {"init", [](B b) { return zk_cmd_init(b); }, {0x1B, 0x40}},
        {"form_feed", [](B b) { return zk_cmd_form_feed(b); }, {0x0C}},
        {"line_feed", [](B b) { return zk_cmd_line_feed(b); }, {0x0A}},
        {"carriage_return", [](B b) { return zk_cmd_carriage_return(b); }, {0x0D}},
        {"feed_dots", [](B b) { return zk_cmd_feed_dots(b, 50); }, {0x1B, 0x4A, 0x32}},
        {"feed_lines", [](B b) { return zk_cmd_feed_lines(b, 3); }, {0x1B, 0x64, 0x03}},
        {"set_mode", [](B b) { return zk_cmd_set_mode(b, 0xFE); }, {0x1B, 0x3D, 0xFE}},
        {"reverse_print", [](B b) { return zk_cmd_reverse_print(b, 1); }, {0x1B, 0x63, 0x01}},
        {"horizontal_tab", [](B b) { return zk_cmd_horizontal_tab(b); }, {0x09}},
        {"set_upperline", [](B b) { return zk_cmd_set_upperline(b, 1); }, {0x1B, 0x2D, 0x01}},
        {"set_underline", [](B b) { return zk_cmd_set_underline(b, 2); }, {0x1B, 0x2E, 0x02}},
        {"set_bold on", [](B b) { return zk_cmd_set_bold(b, 2); }, {0x1B, 0x21, 0x08}},
        {"set_bold 0xFF", [](B b) { return zk_cmd_set_bold(b, 0xFF); }, {0x1B, 0x21, 0x08}},
        {"set_bold off", [](B b) { return zk_cmd_set_bold(b, 0); }, {0x1B, 0x21, 0x00}},
        {"set_reverse", [](B b) { return zk_cmd_set_reverse(b, 1); }, {0x1D, 0x42, 0x01}},
        {"set_rotation", [](B b) { return zk_cmd_set_rotation(b, 3); }, {0x1C, 0x49, 0x03}},
        {"set_absolute_position", [](B b) { return zk_cmd_set_absolute_position(b, 100, 0); },
         {0x1B, 0x24, 0x64, 0x00}},
        {"set_absolute_position high", [](B b) { return zk_cmd_set_absolute_position(b, 0x2C, 0x01); },
         {0x1B, 0x24, 0x2C, 0x01}},
        {"set_left_margin", [](B b) { return zk_cmd_set_left_margin(b, 16); }, {0x1B, 0x6C, 0x10}},
        {"set_right_margin", [](B b) { return zk_cmd_set_right_margin(b, 16); }, {0x1B, 0x51, 0x10}},
        {"set_line_spacing", [](B b) { return zk_cmd_set_line_spacing(b, 50); }, {0x1B, 0x31, 0x32}},
        {"set_character_spacing", [](B b) { return zk_cmd_set_character_spacing(b, 10); }, {0x1B, 0x20, 0x0A}},
        {"set_alignment unchecked", [](B b) { return zk_cmd_set_alignment(b, 5); }, {0x1B, 0x61, 0x05}},
        {"set_superscript_subscript", [](B b) { return zk_cmd_set_superscript_subscript(b, 1); },
         {0x1C, 0x72, 0x01}},
        {"set_font_size", [](B b) { return zk_cmd_set_font_size(b, 2, 1); }, {0x1B, 0x58, 0x02, 0x01}},
        {"set_print_depth +", [](B b) { return zk_cmd_set_print_depth(b, 1, 3); }, {0x1B, 0x73, 0x2B, 0x03}},
        {"set_print_depth -", [](B b) { return zk_cmd_set_print_depth(b, 0, 3); }, {0x1B, 0x73, 0x2D, 0x03}},
        {"set_printer_image", [](B b) { return zk_cmd_set_printer_image(b); }, {0x1B, 0x19}},
        {"image_command", [](B b) { return zk_cmd_image_command(b, 0x30, 0x01); }, {0x1B, 0x2A, 0x01, 0x30, 0x01}},
        {"feed_after_image", [](B b) { return zk_cmd_feed_after_image(b); }, {0x1B, 0x4A, 0x00, 0x1B, 0x69}},
        {"cut_paper 0", [](B b) { return zk_cmd_cut_paper(b, 0); }, {0x1B, 0x69}},
        {"cut_paper 1", [](B b) { return zk_cmd_cut_paper(b, 1); }, {0x1B, 0x6D}},
        {"cut_paper 2", [](B b) { return zk_cmd_cut_paper(b, 2); }, {0x1C, 0x0C}},
        {"set_barcode_height", [](B b) { return zk_cmd_set_barcode_height(b, 80); }, {0x1D, 0x68, 0x50}},
        {"set_barcode_width", [](B b) { return zk_cmd_set_barcode_width(b, 3); }, {0x1D, 0x77, 0x03}},
        {"set_barcode_hri_position", [](B b) { return zk_cmd_set_barcode_hri_position(b, 2); }, {0x1D, 0x48, 0x02}},
        {"set_qrcode_size", [](B b) { return zk_cmd_set_qrcode_size(b, 8); }, {0x1D, 0x57, 0x08}},
        {"set_qrcode_position", [](B b) { return zk_cmd_set_qrcode_position(b, 300, 2); },
         {0x1D, 0x6C, 0x2C, 0x01, 0x02, 0x00}},
        {"set_mixed_barcode_position", [](B b) { return zk_cmd_set_mixed_barcode_position(b, 0x1234, 0xABCD); },
         {0x12, 0x6B, 0x34, 0x12, 0xCD, 0xAB}},
        {"set_mixed_barcode_direction", [](B b) { return zk_cmd_set_mixed_barcode_direction(b, 1); },
         {0x12, 0x6A, 0x01}},
    };
    return cases;
}

} // namespace

TEST(SingleCommandBuilders, QueueExactBytes)
{
    for (const Case &c : single_command_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(queued_ok(c.build), c.bytes);
    }
}

// Commands follow each other in the order they were queued, each whole.
TEST(SingleCommandBuilders, AppendBehindEarlierCommands)
{
    Buffer b(zk_create_command_buffer(1));
    Bytes expected;
    for (const Case &c : single_command_cases()) {
        ASSERT_EQ(c.build(b.get()), ZK_OK) << c.name;
        expected = expected + c.bytes;
    }
    EXPECT_EQ(bytes_in(b.get()), expected);
}

namespace {

// Builders that queue their command with one append, beside the table
// above: each is queued whole or not at all.
const std::vector<std::pair<const char *, Builder>> &one_append_builders()
{
    static const uint8_t stops[] = {8, 16, 24};
    static const uint8_t data[] = {'A', 'B', 'C'};
    using B = zk_command_buffer *;
    static const std::vector<std::pair<const char *, Builder>> builders = {
        {"set_horizontal_tabs", [](B b) { return zk_cmd_set_horizontal_tabs(b, stops, 3); }},
        {"set_barcode_horizontal_position", [](B b) { return zk_cmd_set_barcode_horizontal_position(b, 300); }},
        {"print_barcode", [](B b) { return zk_cmd_print_barcode(b, data, 3); }},
        {"print_qrcode", [](B b) { return zk_cmd_print_qrcode(b, 0, 0, "QR 码"); }},
        {"mixed_print_qrcode", [](B b) { return zk_cmd_mixed_print_qrcode(b, 0, 0, data, 3); }},
        {"print_mixed_barcode", [](B b) { return zk_cmd_print_mixed_barcode(b, "123456", 6); }},
        {"add_text_gbk", [](B b) { return zk_cmd_add_text_gbk(b, "测试\n"); }},
    };
    return builders;
}

} // namespace

// A buffer that cannot grow: with one byte too few free the builder gives
// the growth's ZK_ERR_RESOURCE and the buffer stays as it was; with exactly
// enough room the whole command goes in.
TEST(Builders, BufferThatCannotGrow)
{
    std::vector<std::pair<const char *, Builder>> builders;
    for (const Case &c : single_command_cases()) builders.emplace_back(c.name, c.build);
    for (const auto &o : one_append_builders()) builders.push_back(o);
    for (const auto &builder : builders) {
        SCOPED_TRACE(builder.first);
        const Bytes command = queued_ok(builder.second);
        ASSERT_FALSE(command.empty());
        const int size = static_cast<int>(command.size());
        {
            FullCommandBuffer full(size - 1);
            ASSERT_TRUE(full.ok());
            EXPECT_EQ(builder.second(full.get()), ZK_ERR_RESOURCE);
            EXPECT_TRUE(full.untouched());
        }
        {
            FullCommandBuffer full(size);
            ASSERT_TRUE(full.ok());
            EXPECT_EQ(builder.second(full.get()), ZK_OK);
            EXPECT_EQ(full.appended(), command);
        }
    }
}

// Every builder of the three families refuses a null buffer.
TEST(Builders, NullBufferIsRefused)
{
    for (const Case &c : single_command_cases()) EXPECT_EQ(c.build(nullptr), ZK_ERR_PARAM) << c.name;

    const uint8_t stops[] = {8, 16};
    const uint8_t data[] = {'A', 'B'};
    const std::vector<std::pair<const char *, Builder>> others = {
        {"set_horizontal_tabs", [&](zk_command_buffer *b) { return zk_cmd_set_horizontal_tabs(b, stops, 2); }},
        {"set_barcode_horizontal_position", [](zk_command_buffer *b) { return zk_cmd_set_barcode_horizontal_position(b, 5); }},
        {"print_barcode", [&](zk_command_buffer *b) { return zk_cmd_print_barcode(b, data, 2); }},
        {"print_barcode_all", [](zk_command_buffer *b) { return zk_cmd_print_barcode_all(b, 73, 80, 3, 2, "1"); }},
        {"print_qrcode", [](zk_command_buffer *b) { return zk_cmd_print_qrcode(b, 0, 0, "AB"); }},
        {"print_qrcode_all", [](zk_command_buffer *b) { return zk_cmd_print_qrcode_all(b, 3, 0, 0, "AB"); }},
        {"mixed_print_qrcode", [&](zk_command_buffer *b) { return zk_cmd_mixed_print_qrcode(b, 0, 0, data, 2); }},
        {"print_mixed_barcode", [](zk_command_buffer *b) { return zk_cmd_print_mixed_barcode(b, "1234", 4); }},
        {"add_text_gbk", [](zk_command_buffer *b) { return zk_cmd_add_text_gbk(b, "AB"); }},
    };
    for (const auto &o : others) EXPECT_EQ(o.second(nullptr), ZK_ERR_PARAM) << o.first;
}

// The text builders convert before they append, so the null buffer is found
// only by the append: a text that cannot be converted gives
// ZK_ERR_RESOURCE even without a buffer. The one-call QR builder queues its
// size command first, and that append finds the null buffer.
TEST(Builders, ConversionComesBeforeTheBuffer)
{
    struct Case {
        const char *name;
        Builder build;
        int result;
    };
    const Case cases[] = {
        {"add_text_gbk, no GBK code", [](zk_command_buffer *b) { return zk_cmd_add_text_gbk(b, "✓"); }, ZK_ERR_RESOURCE},
        {"add_text_gbk, not UTF-8", [](zk_command_buffer *b) { return zk_cmd_add_text_gbk(b, "A\xFF"); }, ZK_ERR_RESOURCE},
        {"add_text_gbk, convertible", [](zk_command_buffer *b) { return zk_cmd_add_text_gbk(b, "中"); }, ZK_ERR_PARAM},
        {"print_qrcode, no GBK code", [](zk_command_buffer *b) { return zk_cmd_print_qrcode(b, 0, 0, "✓"); }, ZK_ERR_RESOURCE},
        {"print_qrcode, cut off", [](zk_command_buffer *b) { return zk_cmd_print_qrcode(b, 0, 0, "\xE4\xB8"); }, ZK_ERR_RESOURCE},
        {"print_qrcode, convertible", [](zk_command_buffer *b) { return zk_cmd_print_qrcode(b, 0, 0, "中"); }, ZK_ERR_PARAM},
        {"print_qrcode, empty", [](zk_command_buffer *b) { return zk_cmd_print_qrcode(b, 0, 0, ""); }, ZK_ERR_PARAM},
        {"print_qrcode_all, no GBK code", [](zk_command_buffer *b) { return zk_cmd_print_qrcode_all(b, 3, 0, 0, "✓"); }, ZK_ERR_PARAM},
    };
    for (const Case &c : cases) EXPECT_EQ(c.build(nullptr), c.result) << c.name;
}

TEST(CutPaper, ModeOutsideRangeAppendsNothing)
{
    for (int mode : {-1, 3, 100}) {
        SCOPED_TRACE(mode);
        int rc = 0;
        EXPECT_TRUE(queued([&](zk_command_buffer *b) { return zk_cmd_cut_paper(b, mode); }, &rc).empty());
        EXPECT_EQ(rc, ZK_ERR_PARAM);
    }
}

TEST(HorizontalTabs, StopsAreFilteredAndCapped)
{
    const uint8_t mixed[] = {8, 0, 16, 24};
    uint8_t many[25];
    for (int i = 0; i < 25; ++i) many[i] = static_cast<uint8_t>(i + 1);
    const uint8_t unsorted[] = {30, 10, 10, 0, 0};

    struct TabCase {
        const char *name;
        const uint8_t *positions;
        uint8_t count;
        Bytes bytes;
    };
    Bytes first20 = {0x1B, 0x44};
    for (int i = 1; i <= 20; ++i) first20.push_back(static_cast<uint8_t>(i));
    first20.push_back(0x00);
    const TabCase cases[] = {
        {"zero entries left out", mixed, 4, {0x1B, 0x44, 0x08, 0x10, 0x18, 0x00}},
        {"count 0 reads nothing", nullptr, 0, {0x1B, 0x44, 0x00}},
        {"capped at 20", many, 25, first20},
        {"order and duplicates kept", unsorted, 5, {0x1B, 0x44, 30, 10, 10, 0x00}},
        {"count below the list", many, 2, {0x1B, 0x44, 0x01, 0x02, 0x00}},
    };
    for (const TabCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(queued_ok([&](zk_command_buffer *b) { return zk_cmd_set_horizontal_tabs(b, c.positions, c.count); }),
                  c.bytes);
    }
    EXPECT_EQ(first20.size(), 23u);

    int rc = 0;
    EXPECT_TRUE(queued([](zk_command_buffer *b) { return zk_cmd_set_horizontal_tabs(b, nullptr, 3); }, &rc).empty());
    EXPECT_EQ(rc, ZK_ERR_PARAM);
}

TEST(BarcodeHorizontalPosition, ClampedTo767)
{
    struct PosCase {
        uint16_t position;
        Bytes bytes;
    };
    const PosCase cases[] = {
        {0, {0x1D, 0x51, 0x00, 0x00}},     {300, {0x1D, 0x51, 0x2C, 0x01}},
        {767, {0x1D, 0x51, 0xFF, 0x02}},   {768, {0x1D, 0x51, 0xFF, 0x02}},
        {5000, {0x1D, 0x51, 0xFF, 0x02}},  {65535, {0x1D, 0x51, 0xFF, 0x02}},
    };
    for (const PosCase &c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(queued_ok([&](zk_command_buffer *b) { return zk_cmd_set_barcode_horizontal_position(b, c.position); }),
                  c.bytes);
    }
}

TEST(PrintBarcode, FramesCode128SetB)
{
    const uint8_t data[] = {'H', 'I', 0x00, 0xFF};
    EXPECT_EQ(queued_ok([&](zk_command_buffer *b) { return zk_cmd_print_barcode(b, data, 4); }),
              (Bytes{0x1D, 0x6B, 0x49, 0x06, 0x7B, 0x42, 'H', 'I', 0x00, 0xFF}));
    EXPECT_EQ(queued_ok([](zk_command_buffer *b) { return zk_cmd_print_barcode(b, nullptr, 0); }),
              (Bytes{0x1D, 0x6B, 0x49, 0x02, 0x7B, 0x42}));

    // 253 data bytes are the most the length byte can count (L = FF).
    Bytes long_data(255, '7');
    const Bytes at_limit = queued_ok([&](zk_command_buffer *b) { return zk_cmd_print_barcode(b, long_data.data(), 253); });
    ASSERT_EQ(at_limit.size(), 259u);
    EXPECT_EQ(at_limit[3], 0xFF);

    for (uint8_t count : {uint8_t{254}, uint8_t{255}}) {
        int rc = 0;
        EXPECT_TRUE(queued([&](zk_command_buffer *b) { return zk_cmd_print_barcode(b, long_data.data(), count); }, &rc)
                        .empty());
        EXPECT_EQ(rc, ZK_ERR_PARAM) << int(count);
    }
    int rc = 0;
    EXPECT_TRUE(queued([](zk_command_buffer *b) { return zk_cmd_print_barcode(b, nullptr, 3); }, &rc).empty());
    EXPECT_EQ(rc, ZK_ERR_PARAM);
}

TEST(PrintBarcodeAll, QueuesSettingsThenBarcode)
{
    EXPECT_EQ(queued_ok([](zk_command_buffer *b) { return zk_cmd_print_barcode_all(b, 73, 80, 3, 2, "123456789012"); }),
              (Bytes{0x1D, 0x68, 0x50, 0x1D, 0x77, 0x03, 0x1D, 0x48, 0x02, 0x1D, 0x6B, 0x49, 0x0E, 0x7B, 0x42} +
               bytes_of("123456789012")));
    EXPECT_EQ(queued_ok([](zk_command_buffer *b) { return zk_cmd_print_barcode_all(b, 73, 120, 2, 1, "HIGH_BARCODE"); }),
              (Bytes{0x1D, 0x68, 0x78, 0x1D, 0x77, 0x02, 0x1D, 0x48, 0x01, 0x1D, 0x6B, 0x49, 0x0E, 0x7B, 0x42} +
               bytes_of("HIGH_BARCODE")));
    // The type is not checked; its low byte goes out, with the set B prefix.
    EXPECT_EQ(queued_ok([](zk_command_buffer *b) { return zk_cmd_print_barcode_all(b, 300, 255, 6, 0, ""); }),
              (Bytes{0x1D, 0x68, 0xFF, 0x1D, 0x77, 0x06, 0x1D, 0x48, 0x00, 0x1D, 0x6B, 0x2C, 0x02, 0x7B, 0x42}));
    EXPECT_EQ(queued_ok([](zk_command_buffer *b) { return zk_cmd_print_barcode_all(b, 73, 1, 2, 3, "A"); }).size(), 16u);

    const std::string at_limit(253, '9');
    const Bytes full = queued_ok([&](zk_command_buffer *b) { return zk_cmd_print_barcode_all(b, 73, 80, 3, 2, at_limit.c_str()); });
    ASSERT_EQ(full.size(), 9u + 6u + 253u);
    EXPECT_EQ(full[12], 0xFF);
}

TEST(PrintBarcodeAll, RefusedArgumentsAppendNothing)
{
    const std::string too_long(254, '9');
    struct Refused {
        const char *name;
        int height, width, hri;
        const char *data;
    };
    const Refused cases[] = {
        {"null data", 80, 3, 2, nullptr}, {"height 0", 0, 3, 2, "1"},   {"height 256", 256, 3, 2, "1"},
        {"height -1", -1, 3, 2, "1"},     {"width 1", 80, 1, 2, "1"},   {"width 7", 80, 7, 2, "1"},
        {"hri -1", 80, 3, -1, "1"},       {"hri 4", 80, 3, 4, "1"},     {"254 data bytes", 80, 3, 2, too_long.c_str()},
    };
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.name);
        int rc = 0;
        EXPECT_TRUE(queued([&](zk_command_buffer *b) { return zk_cmd_print_barcode_all(b, 73, c.height, c.width, c.hri, c.data); },
                           &rc)
                        .empty());
        EXPECT_EQ(rc, ZK_ERR_PARAM);
    }
}

// On a buffer that cannot grow the settings go in one by one until the
// first one that does not fit; that failure is the result and nothing after
// it is queued.
TEST(PrintBarcodeAll, StopsAtTheFirstFailedAppend)
{
    const Bytes height = {0x1D, 0x68, 0x50};
    const Bytes width = {0x1D, 0x77, 0x03};
    const Bytes hri = {0x1D, 0x48, 0x02};
    const Bytes barcode = Bytes{0x1D, 0x6B, 0x49, 0x0E, 0x7B, 0x42} + bytes_of("123456789012");
    struct Room {
        int room;
        int result;
        Bytes queued;
    };
    const Room cases[] = {
        {0, ZK_ERR_RESOURCE, {}},
        {2, ZK_ERR_RESOURCE, {}},
        {3, ZK_ERR_RESOURCE, height},
        {5, ZK_ERR_RESOURCE, height},
        {6, ZK_ERR_RESOURCE, height + width},
        {8, ZK_ERR_RESOURCE, height + width},
        {9, ZK_ERR_RESOURCE, height + width + hri},
        {9 + 17, ZK_ERR_RESOURCE, height + width + hri},
        {9 + 18, ZK_OK, height + width + hri + barcode},
    };
    for (const Room &c : cases) {
        SCOPED_TRACE(c.room);
        FullCommandBuffer full(c.room);
        ASSERT_TRUE(full.ok());
        EXPECT_EQ(zk_cmd_print_barcode_all(full.get(), 73, 80, 3, 2, "123456789012"), c.result);
        EXPECT_EQ(full.appended(), c.queued);
    }
}

TEST(PrintQrcode, ConvertsTextToGbk)
{
    const Bytes chinese_gbk = {0xD5, 0xE2, 0xCA, 0xC7, 0xD6, 0xD0, 0xCE, 0xC4, 0x51, 0x52, 0xC2, 0xEB,
                               0xA3, 0xBA, 0xC4, 0xE3, 0xBA, 0xC3, 0xCA, 0xC0, 0xBD, 0xE7, 0xA3, 0xA1};
    const Bytes qr = queued_ok([](zk_command_buffer *b) { return zk_cmd_print_qrcode(b, 1, 2, "这是中文QR码：你好世界！"); });
    EXPECT_EQ(qr, Bytes({0x1D, 0x6B, 0x20, 0x01, 0x02}) + chinese_gbk + Bytes{0x00});
    EXPECT_EQ(qr.size(), 30u);
    EXPECT_EQ(queued_ok([](zk_command_buffer *b) { return zk_cmd_print_qrcode(b, 7, 9, ""); }),
              (Bytes{0x1D, 0x6B, 0x20, 0x07, 0x09, 0x00}));

    int rc = 0;
    EXPECT_TRUE(queued([](zk_command_buffer *b) { return zk_cmd_print_qrcode(b, 0, 0, nullptr); }, &rc).empty());
    EXPECT_EQ(rc, ZK_ERR_PARAM);
    EXPECT_TRUE(queued([](zk_command_buffer *b) { return zk_cmd_print_qrcode(b, 0, 0, "ok ✓"); }, &rc).empty());
    EXPECT_EQ(rc, ZK_ERR_RESOURCE);
}

// The work area holds 506 data bytes, counted after the conversion: 253
// Chinese characters (759 UTF-8 bytes) fit, 254 do not; 504 ASCII bytes and
// one Chinese character fit, 505 and one do not. Both QR builders refuse a
// longer text with ZK_ERR_PARAM before queuing anything, the one-call form
// not even its size command.
TEST(PrintQrcode, DataLimitCountsConvertedBytes)
{
    std::string chinese;
    Bytes chinese_gbk;
    for (int i = 0; i < 253; ++i) {
        chinese += "码";
        chinese_gbk = chinese_gbk + Bytes{0xC2, 0xEB};
    }
    struct LimitCase {
        const char *name;
        std::string text;
        Bytes data; // the converted data, when accepted
        bool accepted;
    };
    const LimitCase cases[] = {
        {"506 ASCII", std::string(506, 'A'), Bytes(506, 'A'), true},
        {"507 ASCII", std::string(507, 'A'), {}, false},
        {"253 Chinese", chinese, chinese_gbk, true},
        {"254 Chinese", chinese + "码", {}, false},
        {"504 ASCII and one Chinese", std::string(504, 'A') + "码", Bytes(504, 'A') + Bytes{0xC2, 0xEB}, true},
        {"505 ASCII and one Chinese", std::string(505, 'A') + "码", {}, false},
    };
    for (const LimitCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes qr = Bytes{0x1D, 0x6B, 0x20, 0x04, 0x05} + c.data + Bytes{0x00};
        int rc = 1;
        Bytes out = queued([&](zk_command_buffer *b) { return zk_cmd_print_qrcode(b, 4, 5, c.text.c_str()); }, &rc);
        EXPECT_EQ(rc, c.accepted ? ZK_OK : ZK_ERR_PARAM);
        EXPECT_EQ(out, c.accepted ? qr : Bytes());
        if (c.accepted) {
            EXPECT_EQ(out.size(), 512u);
        }

        rc = 1;
        out = queued([&](zk_command_buffer *b) { return zk_cmd_print_qrcode_all(b, 8, 4, 5, c.text.c_str()); }, &rc);
        EXPECT_EQ(rc, c.accepted ? ZK_OK : ZK_ERR_PARAM);
        EXPECT_EQ(out, c.accepted ? (Bytes{0x1D, 0x57, 0x08} + qr) : Bytes());
    }
}

TEST(PrintQrcodeAll, QueuesSizeThenQrcode)
{
    EXPECT_EQ(queued_ok([](zk_command_buffer *b) { return zk_cmd_print_qrcode_all(b, 3, 0, 0, "Small QR"); }),
              (Bytes{0x1D, 0x57, 0x03, 0x1D, 0x6B, 0x20, 0x00, 0x00} + bytes_of("Small QR") + Bytes{0x00}));
    EXPECT_EQ(queued_ok([](zk_command_buffer *b) { return zk_cmd_print_qrcode_all(b, 16, 0, 2, "A"); }),
              (Bytes{0x1D, 0x57, 0x10, 0x1D, 0x6B, 0x20, 0x00, 0x02, 'A', 0x00}));

    for (uint8_t size : {uint8_t{0}, uint8_t{17}, uint8_t{255}}) {
        int rc = 0;
        EXPECT_TRUE(queued([&](zk_command_buffer *b) { return zk_cmd_print_qrcode_all(b, size, 0, 0, "A"); }, &rc).empty());
        EXPECT_EQ(rc, ZK_ERR_PARAM) << int(size);
    }
    int rc = 0;
    EXPECT_TRUE(queued([](zk_command_buffer *b) { return zk_cmd_print_qrcode_all(b, 3, 0, 0, nullptr); }, &rc).empty());
    EXPECT_EQ(rc, ZK_ERR_PARAM);

    // A failed conversion comes after the size command, which stays queued.
    EXPECT_EQ(queued([](zk_command_buffer *b) { return zk_cmd_print_qrcode_all(b, 5, 0, 0, "✓"); }, &rc),
              (Bytes{0x1D, 0x57, 0x05}));
    EXPECT_EQ(rc, ZK_ERR_RESOURCE);
}

// The size command and the QR command are two appends: with room for the
// size only, the size stays queued and the growth's ZK_ERR_RESOURCE is the
// result; a text GBK lacks leaves exactly the size command as well.
TEST(PrintQrcodeAll, StopsAtTheFirstFailedAppend)
{
    struct Room {
        int room;
        const char *text;
        int result;
        Bytes queued;
    };
    const Room cases[] = {
        {2, "QR", ZK_ERR_RESOURCE, {}},
        {3, "QR", ZK_ERR_RESOURCE, {0x1D, 0x57, 0x05}},
        {10, "QR", ZK_ERR_RESOURCE, {0x1D, 0x57, 0x05}},
        {11, "QR", ZK_OK, {0x1D, 0x57, 0x05, 0x1D, 0x6B, 0x20, 0x00, 0x01, 'Q', 'R', 0x00}},
        {11, "Q✓", ZK_ERR_RESOURCE, {0x1D, 0x57, 0x05}},
        {2, "Q✓", ZK_ERR_RESOURCE, {}},
    };
    for (const Room &c : cases) {
        SCOPED_TRACE(testing::Message() << c.room << " / " << c.text);
        FullCommandBuffer full(c.room);
        ASSERT_TRUE(full.ok());
        EXPECT_EQ(zk_cmd_print_qrcode_all(full.get(), 5, 0, 1, c.text), c.result);
        EXPECT_EQ(full.appended(), c.queued);
    }
}

TEST(MixedQrcode, RawDataFramedWithoutConversion)
{
    const uint8_t raw[] = {0xE4, 0xBD, 0xA0, 0x00, 0x41};
    EXPECT_EQ(queued_ok([&](zk_command_buffer *b) { return zk_cmd_mixed_print_qrcode(b, 3, 4, raw, 5); }),
              (Bytes{0x1D, 0x6E, 0x20, 0x03, 0x04, 0xE4, 0xBD, 0xA0, 0x00, 0x41, 0x00}));
    EXPECT_EQ(queued_ok([](zk_command_buffer *b) { return zk_cmd_mixed_print_qrcode(b, 0, 0, nullptr, 0); }),
              (Bytes{0x1D, 0x6E, 0x20, 0x00, 0x00, 0x00}));

    Bytes big(600, 'Q');
    EXPECT_EQ(queued_ok([&](zk_command_buffer *b) { return zk_cmd_mixed_print_qrcode(b, 0, 0, big.data(), 506); }).size(), 512u);
    struct Refused {
        const uint8_t *data;
        uint16_t count;
    };
    for (const Refused c : {Refused{big.data(), 507}, Refused{big.data(), 65535}, Refused{nullptr, 1}}) {
        SCOPED_TRACE(c.count);
        int rc = 0;
        EXPECT_TRUE(queued([&](zk_command_buffer *b) { return zk_cmd_mixed_print_qrcode(b, 0, 0, c.data, c.count); }, &rc).empty());
        EXPECT_EQ(rc, ZK_ERR_PARAM);
    }
}

TEST(MixedBarcode, DigitPairsBecomeCodeValues)
{
    struct PairCase {
        const char *digits;
        uint8_t count;
        Bytes values;
    };
    const PairCase cases[] = {
        {"123456789012", 12, {0x0C, 0x22, 0x38, 0x4E, 0x5A, 0x0C}},
        {"123456789012", 11, {0x0C, 0x22, 0x38, 0x4E, 0x5A}},
        {"123456789012", 1, {}},
        {"123456789012", 0, {}},
        {"1a", 2, {0x01}},  // digits up to the first non-digit
        {"ab", 2, {0x00}},  // no digits
        {" 7", 2, {0x07}},  // leading white space skipped
        {"-1", 2, {0xFF}},  // a sign is read; the low 8 bits are kept
        {"+9", 2, {0x09}},
        {"0099", 4, {0x00, 0x63}},
    };
    for (const PairCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.digits << " / " << int(c.count));
        const Bytes expected =
            Bytes{0x12, 0x6E, 0x49, static_cast<uint8_t>(c.values.size() + 2), 0x7B, 0x43} + c.values;
        EXPECT_EQ(queued_ok([&](zk_command_buffer *b) { return zk_cmd_print_mixed_barcode(b, c.digits, c.count); }),
                  expected);
    }

    // The largest count gives 127 values.
    const std::string digits(255, '5');
    const Bytes full = queued_ok([&](zk_command_buffer *b) { return zk_cmd_print_mixed_barcode(b, digits.c_str(), 255); });
    ASSERT_EQ(full.size(), 6u + 127u);
    EXPECT_EQ(full[3], 129);
    EXPECT_EQ(full.back(), 55);

    int rc = 0;
    EXPECT_TRUE(queued([](zk_command_buffer *b) { return zk_cmd_print_mixed_barcode(b, nullptr, 2); }, &rc).empty());
    EXPECT_EQ(rc, ZK_ERR_PARAM);
    EXPECT_EQ(queued_ok([](zk_command_buffer *b) { return zk_cmd_print_mixed_barcode(b, nullptr, 0); }),
              (Bytes{0x12, 0x6E, 0x49, 0x02, 0x7B, 0x43}));
}

TEST(AddTextGbk, QueuesConvertedBytesOnly)
{
    EXPECT_EQ(queued_ok([](zk_command_buffer *b) { return zk_cmd_add_text_gbk(b, "测试报告\n"); }),
              (Bytes{0xB2, 0xE2, 0xCA, 0xD4, 0xB1, 0xA8, 0xB8, 0xE6, 0x0A}));
    EXPECT_EQ(queued_ok([](zk_command_buffer *b) { return zk_cmd_add_text_gbk(b, "\n"); }), (Bytes{0x0A}));

    struct Refused {
        const char *name;
        const char *text;
        int result;
    };
    const Refused cases[] = {
        {"null text", nullptr, ZK_ERR_PARAM},
        {"empty text", "", ZK_ERR_PARAM},
        {"character GBK lacks", "AB✓", ZK_ERR_RESOURCE},
        {"cut off inside a character", "测\xE8\xAF", ZK_ERR_RESOURCE},
        {"not UTF-8", "A\xFF" "B", ZK_ERR_RESOURCE},
    };
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.name);
        Buffer b(zk_create_command_buffer(4));
        ASSERT_EQ(zk_cmd_init(b.get()), ZK_OK);
        EXPECT_EQ(zk_cmd_add_text_gbk(b.get(), c.text), c.result);
        EXPECT_EQ(bytes_in(b.get()), (Bytes{0x1B, 0x40}));
    }
}
