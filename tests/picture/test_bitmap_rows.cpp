// Packed bit rows and 1-bit BMP files: line spacing 0, then per row
// 1B 2A 00 n, the row's bytes and 0A, then 1B 32. BMP fixtures are built
// byte by byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture_fixtures.h"
#include "printer_session.h"
#include "zekora.h"

using zktest::BmpContent;
using zktest::Bytes;
using zktest::PrintRun;
using zktest::ScratchDir;
using zktest::run_on_printer;

namespace {

Bytes pseudo_random_bytes(size_t count, uint32_t seed)
{
    Bytes out(count);
    for (auto &b : out) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return out;
}

// What a printer must receive for rows given in print order, `count` being
// the header's count byte and `bytes` the data bytes taken from each row.
Bytes bit_row_stream(const std::vector<Bytes> &rows, uint8_t count, size_t bytes)
{
    Bytes out = {0x1B, 0x33, 0x00};
    for (const Bytes &row : rows) {
        const uint8_t head[] = {0x1B, 0x2A, 0x00, count};
        out.insert(out.end(), head, head + 4);
        out.insert(out.end(), row.begin(), row.begin() + static_cast<long>(bytes));
        out.push_back(0x0A);
    }
    out.push_back(0x1B);
    out.push_back(0x32);
    return out;
}

const int kUnknownHandle = 987654;

} // namespace

TEST(BitRows, TwentyDotsTwoRows)
{
    const Bytes data = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};
    PrintRun s = run_on_printer([&](int h) { return zk_print_image_data(h, 20, 2, data.data()); });
    EXPECT_EQ(s.result, ZK_OK);
    EXPECT_EQ(s.sent, (Bytes{0x1B, 0x33, 0x00, 0x1B, 0x2A, 0x00, 0x14, 0xA1, 0xB2, 0xC3, 0x0A,
                             0x1B, 0x2A, 0x00, 0x14, 0xD4, 0xE5, 0xF6, 0x0A, 0x1B, 0x32}));
    EXPECT_EQ(s.console, "");
}

TEST(BitRows, CountByteIsTheLowByteOfTheWidth)
{
    const Bytes data = pseudo_random_bytes(38 * 2, 7);
    PrintRun s = run_on_printer([&](int h) { return zk_print_image_data(h, 300, 2, data.data()); });
    EXPECT_EQ(s.result, ZK_OK);
    const std::vector<Bytes> rows = {Bytes(data.begin(), data.begin() + 38), Bytes(data.begin() + 38, data.end())};
    EXPECT_EQ(s.sent, bit_row_stream(rows, 0x2C, 38));
}

TEST(BitRows, RefusedArgumentsSendNothing)
{
    const uint8_t data[4] = {};
    struct Case {
        int width, height;
        const uint8_t *data;
    };
    for (const Case c : {Case{8, 1, nullptr}, Case{0, 1, data}, Case{-3, 1, data}, Case{8, 0, data},
                         Case{8, -1, data}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        PrintRun s = run_on_printer([&](int h) { return zk_print_image_data(h, c.width, c.height, c.data); });
        EXPECT_EQ(s.result, ZK_ERR_PARAM);
        EXPECT_TRUE(s.sent.empty());
    }
    EXPECT_EQ(zk_print_image_data(kUnknownHandle, 8, 1, data), ZK_ERR_PARAM);
}

// A BMP case: the file, the width argument, and what must come out.
struct BmpCase {
    const char *name;
    int32_t width;
    int32_t height;
    int width_argument;
    std::vector<int> print_order; // stored row indices, in the order printed
    uint8_t count;
    size_t bytes;
};

TEST(BmpFile, RowsComeOutAsStored)
{
    const std::vector<BmpCase> cases = {
        // stride 16; dots 96..99 are not sent
        {"100 dots", 100, 3, 0, {2, 1, 0}, 0x0C, 12},
        {"384 dots", 384, 4, 0, {3, 2, 1, 0}, 0x30, 48},
        {"width argument 64", 384, 4, 64, {3, 2, 1, 0}, 0x08, 8},
        {"width argument -5 means the picture's", 384, 2, -5, {1, 0}, 0x30, 48},
        // beyond the stored row: limited to one stride
        {"width argument past the stride", 100, 2, 1000, {1, 0}, 0x10, 16},
        // a negative height stores the top row first
        {"top-down", 100, -3, 0, {0, 1, 2}, 0x0C, 12},
        {"height 0", 100, 0, 0, {}, 0x0C, 12},
    };
    ScratchDir dir;
    for (const BmpCase &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t stride = static_cast<size_t>((c.width + 31) / 32 * 4);
        const int rows = c.height < 0 ? -c.height : c.height;
        BmpContent content;
        content.width = c.width;
        content.height = c.height;
        content.rows = pseudo_random_bytes(stride * static_cast<size_t>(rows), static_cast<uint32_t>(c.width));
        const std::string path = dir.file("picture.bmp");
        zktest::write_bytes(path, zktest::bmp_bytes(content));

        std::vector<Bytes> printed;
        for (int stored : c.print_order) {
            auto begin = content.rows.begin() + static_cast<long>(stride * static_cast<size_t>(stored));
            printed.emplace_back(begin, begin + static_cast<long>(stride));
        }
        PrintRun s = run_on_printer([&](int h) { return zk_print_image(h, path.c_str(), c.width_argument); });
        EXPECT_EQ(s.result, ZK_OK);
        EXPECT_EQ(s.sent, bit_row_stream(printed, c.count, c.bytes));
        EXPECT_EQ(s.console, "");
    }
}

// Pixel data that end early: the first row that cannot be read in full
// stops the picture with ZK_ERR_RESOURCE, after the rows before it.
TEST(BmpFile, TruncatedPixelData)
{
    struct Case {
        const char *name;
        int32_t height;
        std::vector<int> printed_before;
    };
    const std::vector<Case> cases = {
        // the top row is stored last and read first
        {"bottom-up", 4, {}},
        {"top-down", -4, {0, 1, 2}},
    };
    ScratchDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BmpContent content;
        content.width = 384;
        content.height = c.height;
        content.rows = pseudo_random_bytes(48 * 4 - 1, 99);
        const std::string path = dir.file("cut.bmp");
        zktest::write_bytes(path, zktest::bmp_bytes(content));
        PrintRun s = run_on_printer([&](int h) { return zk_print_image(h, path.c_str(), 0); });
        EXPECT_EQ(s.result, ZK_ERR_RESOURCE);
        std::vector<Bytes> printed;
        for (int stored : c.printed_before)
            printed.emplace_back(content.rows.begin() + 48 * stored, content.rows.begin() + 48 * (stored + 1));
        Bytes expected = bit_row_stream(printed, 0x30, 48);
        expected.resize(expected.size() - 2); // no 1B 32 after a failure
        EXPECT_EQ(s.sent, expected);
    }
}

// A print width of 1 to 7 dots gives 0 bytes a row: the header goes out
// with the count byte 00, then the empty row is refused by zk_write, and
// its ZK_ERR_PARAM is the result. The line feed and 1B 32 never follow.
TEST(BmpFile, PrintWidthBelowEightDots)
{
    struct Case {
        const char *name;
        int32_t header_width;
        int width_argument;
    };
    const Case cases[] = {
        {"header width 1", 1, 0},
        {"header width 7", 7, 0},
        {"width argument 1", 384, 1},
        {"width argument 7", 384, 7},
    };
    ScratchDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BmpContent content;
        content.width = c.header_width;
        content.height = 2;
        content.rows = pseudo_random_bytes(static_cast<size_t>((c.header_width + 31) / 32 * 4 * 2), 5);
        const std::string path = dir.write("narrow.bmp", zktest::bmp_bytes(content));
        PrintRun s = run_on_printer([&](int h) { return zk_print_image(h, path.c_str(), c.width_argument); });
        EXPECT_EQ(s.result, ZK_ERR_PARAM);
        EXPECT_EQ(s.sent, (Bytes{0x1B, 0x33, 0x00, 0x1B, 0x2A, 0x00, 0x00}));
        EXPECT_EQ(s.console, "");
    }
}

TEST(BmpFile, RefusedFilesSendNothing)
{
    ScratchDir dir;
    auto bmp = [](int32_t width, int32_t height, uint16_t bits, bool signature) {
        BmpContent content;
        content.width = width;
        content.height = height;
        content.bits_per_pixel = bits;
        content.bm_signature = signature;
        content.rows = Bytes(static_cast<size_t>(((width > 0 ? width : 8) * bits + 31) / 32 * 4 * 2), 0x55);
        return zktest::bmp_bytes(content);
    };
    struct Case {
        const char *name;
        Bytes file;
        int result;
    };
    const Bytes valid = bmp(16, 2, 1, true);
    const std::vector<Case> cases = {
        {"8-bit", bmp(16, 2, 8, true), ZK_ERR_PARAM},
        {"24-bit", bmp(16, 2, 24, true), ZK_ERR_PARAM},
        {"not BM", bmp(16, 2, 1, false), ZK_ERR_PARAM},
        {"shorter than 54 bytes", Bytes(valid.begin(), valid.begin() + 53), ZK_ERR_PARAM},
        {"empty file", Bytes(), ZK_ERR_PARAM},
        {"header width 0", bmp(0, 2, 1, true), ZK_ERR_PARAM},
        {"header width negative", bmp(-16, 2, 1, true), ZK_ERR_PARAM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("refused.bmp");
        zktest::write_bytes(path, c.file);
        PrintRun s = run_on_printer([&](int h) { return zk_print_image(h, path.c_str(), 0); });
        EXPECT_EQ(s.result, c.result);
        EXPECT_TRUE(s.sent.empty());
    }
    const std::string missing = dir.file("missing.bmp");
    PrintRun s = run_on_printer([&](int h) { return zk_print_image(h, missing.c_str(), 0); });
    EXPECT_EQ(s.result, ZK_ERR_PARAM);
    s = run_on_printer([&](int h) { return zk_print_image(h, nullptr, 0); });
    EXPECT_EQ(s.result, ZK_ERR_PARAM);
    EXPECT_TRUE(s.sent.empty());
}

TEST(BmpFile, UnknownHandleIsPassedOn)
{
    ScratchDir dir;
    BmpContent content;
    content.width = 16;
    content.height = 1;
    content.rows = Bytes(4, 0xF0);
    const std::string path = dir.file("one.bmp");
    zktest::write_bytes(path, zktest::bmp_bytes(content));
    EXPECT_EQ(zk_print_image(kUnknownHandle, path.c_str(), 0), ZK_ERR_PARAM);
}
