// The ESC/POS picture printers over a loopback network printer: exact band
// streams and row batches, their console messages, the threshold and alpha
// rules, the automatic choice, and the failure paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "byte_text.h"
#include "picture_fixtures.h"
#include "printer_session.h"
#include "zekora.h"

using zktest::Bytes;
using zktest::PrintRun;
using zktest::ScratchDir;
using zktest::run_on_printer;

namespace {

using DotMatrix = std::vector<std::vector<bool>>; // [y][x], true = dot

template <typename Dark>
DotMatrix dots_of(int w, int h, Dark dark)
{
    DotMatrix m(static_cast<size_t>(h), std::vector<bool>(static_cast<size_t>(w)));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m[y][x] = dark(x, y);
    return m;
}

// ESC * 33 bands as a printer reads them: 24 dots a column, dot 0 at the top
// in bit 7 of the first byte; a last band of n rows uses the top n dots.
Bytes band_stream(const DotMatrix &dots)
{
    const int h = static_cast<int>(dots.size());
    const int w = static_cast<int>(dots[0].size());
    Bytes out;
    for (int y0 = 0; y0 < h; y0 += 24) {
        const int n = std::min(24, h - y0);
        const uint8_t head[] = {0x1B, 0x63, 0x00, 0x1B, 0x2A, 0x21, static_cast<uint8_t>(w & 0xFF),
                                static_cast<uint8_t>(w >> 8)};
        out.insert(out.end(), head, head + sizeof head);
        for (int x = 0; x < w; ++x) {
            uint8_t column[3] = {0, 0, 0};
            for (int j = 0; j < n; ++j) {
                if (!dots[y0 + j][x]) continue;
                const int dot = j;
                column[dot / 8] |= static_cast<uint8_t>(0x80 >> (dot % 8));
            }
            out.insert(out.end(), column, column + 3);
        }
        out.push_back(0x0D);
    }
    return out;
}

// One record per row: 1B 2A 01 nL nH, the row with its leftmost dot in bit 7,
// then 0D 0A.
Bytes row_records(const DotMatrix &dots)
{
    Bytes out;
    for (const auto &row : dots) {
        const int bytes = (static_cast<int>(row.size()) + 7) / 8;
        const uint8_t head[] = {0x1B, 0x2A, 0x01, static_cast<uint8_t>(bytes & 0xFF),
                                static_cast<uint8_t>(bytes >> 8)};
        out.insert(out.end(), head, head + sizeof head);
        for (int k = 0; k < bytes; ++k) {
            uint8_t b = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const size_t x = static_cast<size_t>(8 * k + bit);
                if (x < row.size() && row[x]) b |= static_cast<uint8_t>(0x80 >> bit);
            }
            out.push_back(b);
        }
        out.push_back(0x0D);
        out.push_back(0x0A);
    }
    return out;
}

Bytes with_init(const Bytes &body)
{
    Bytes out(body.size() + 2);
    out[0] = 0x1B;
    out[1] = 0x40;
    std::copy(body.begin(), body.end(), out.begin() + 2);
    return out;
}

// Grey 127 where pattern() holds and 128 elsewhere: at threshold 128 only
// the 127s print, so a rule off by one shows at once.
template <typename Pattern>
std::string write_boundary_picture(const std::string &path, int w, int h, Pattern pattern)
{
    return zktest::write_grey_tga(path, w, h, [&](int x, int y) { return pattern(x, y) ? 127 : 128; });
}

const int kUnknownHandle = 987654;

} // namespace

TEST(BandPrinting, OneBandTenByTwentyFour)
{
    ScratchDir dir;
    auto pattern = [](int x, int y) { return (x + 2 * y) % 3 == 0 || (x == 9 && y == 23); };
    const std::string path = write_boundary_picture(dir.file("band.tga"), 10, 24, pattern);
    PrintRun s = run_on_printer([&](int h) { return zk_print_image_1b2a(h, path.c_str(), 128); });

    EXPECT_EQ(s.result, ZK_OK);
    const Bytes body = band_stream(dots_of(10, 24, pattern));
    ASSERT_EQ(body.size(), 39u);
    EXPECT_EQ(Bytes(body.begin(), body.begin() + 8),
              (Bytes{0x1B, 0x63, 0x00, 0x1B, 0x2A, 0x21, 0x0A, 0x00}));
    EXPECT_EQ(s.sent, with_init(body));
    EXPECT_EQ(s.console, "开始加载图片: " + path + "\n"
                         "图片信息: 宽度=10, 高度=24, 通道数=1\n"
                         "处理第1组: 行0-23 (共24行)\n"
                         "发送1B 2A 21数据，图片尺寸=10x24，分组数=1，总命令大小=39 bytes\n"
                         "1B 2A 21打印完成\n");
}

TEST(BandPrinting, PartialLastBandStartsOnTheTopDot)
{
    ScratchDir dir;
    // Rows 24 to 29 all dark in column 0, a diagonal elsewhere.
    auto pattern = [](int x, int y) { return (y >= 24 && x == 0) || (x > 0 && y % 4 == x); };
    const std::string path = write_boundary_picture(dir.file("two.tga"), 4, 30, pattern);
    PrintRun s = run_on_printer([&](int h) { return zk_print_image_1b2a(h, path.c_str(), 0); });

    EXPECT_EQ(s.result, ZK_OK);
    ASSERT_EQ(s.sent, with_init(band_stream(dots_of(4, 30, pattern))));
    ASSERT_EQ(s.sent.size(), 2u + 2 * (3 * 4 + 9));
    // Second band: the six rows sit on the top dots of each column, right
    // after the first band's last row; the blank dots come after them.
    const size_t second = 2 + (3 * 4 + 9) + 8;
    EXPECT_EQ(s.sent[second + 0], 0xFC); // column 0: rows 24..29 in bits 7..2
    EXPECT_EQ(s.sent[second + 1], 0x00);
    EXPECT_EQ(s.sent[second + 2], 0x00);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(s.sent[second + 3 * x] & 0x03, 0x00);
        EXPECT_EQ(s.sent[second + 3 * x + 1], 0x00);
        EXPECT_EQ(s.sent[second + 3 * x + 2], 0x00);
    }
    EXPECT_NE(s.console.find("处理第1组: 行0-23 (共24行)\n处理第2组: 行24-29 (共6行)\n"), std::string::npos);
    EXPECT_NE(s.console.find("分组数=2，总命令大小=42 bytes\n"), std::string::npos);
}

// Pictures of 256 dots and more need the high count byte, and a last band of
// 20 rows fills dots 0 to 19 of each column: rows 24 to 31 fill its first
// byte, row 24 in bit 7.
TEST(BandPrinting, WidePictureWithATwentyRowLastBand)
{
    struct Case {
        int width;
        uint8_t nl, nh;
    };
    ScratchDir dir;
    auto pattern = [](int x, int y) { return (3 * x + 5 * y) % 7 == 0 || (y >= 24 && y < 28 && x % 11 == y % 4); };
    for (const Case c : {Case{256, 0x00, 0x01}, Case{300, 0x2C, 0x01}}) {
        SCOPED_TRACE(c.width);
        const std::string path = write_boundary_picture(dir.file("wide.tga"), c.width, 44, pattern);
        PrintRun s = run_on_printer([&](int h) { return zk_print_image_1b2a(h, path.c_str(), 128); });
        EXPECT_EQ(s.result, ZK_OK);

        const DotMatrix dots = dots_of(c.width, 44, pattern);
        const size_t band = 3 * static_cast<size_t>(c.width) + 9;
        ASSERT_EQ(s.sent, with_init(band_stream(dots)));
        ASSERT_EQ(s.sent.size(), 2 + 2 * band);
        for (const size_t start : {size_t{2}, 2 + band}) {
            EXPECT_EQ(Bytes(s.sent.begin() + start, s.sent.begin() + start + 8),
                      (Bytes{0x1B, 0x63, 0x00, 0x1B, 0x2A, 0x21, c.nl, c.nh}));
            EXPECT_EQ(s.sent[start + band - 1], 0x0D);
        }
        // The first byte of each column of the second band, from the dots.
        int first_bytes_with_dots = 0;
        for (int x = 0; x < c.width; ++x) {
            uint8_t expected = 0;
            for (int y = 24; y < 32; ++y)
                if (dots[y][x]) expected |= static_cast<uint8_t>(0x80 >> (y - 24));
            EXPECT_EQ(s.sent[2 + band + 8 + 3 * static_cast<size_t>(x)], expected) << "column " << x;
            if (expected) ++first_bytes_with_dots;
        }
        EXPECT_GT(first_bytes_with_dots, 0);

        const std::string size = std::to_string(c.width) + "x44";
        EXPECT_EQ(s.console, "开始加载图片: " + path + "\n"
                             "图片信息: 宽度=" + std::to_string(c.width) + ", 高度=44, 通道数=1\n"
                             "处理第1组: 行0-23 (共24行)\n"
                             "处理第2组: 行24-43 (共20行)\n"
                             "发送1B 2A 21数据，图片尺寸=" + size + "，分组数=2，总命令大小=" +
                             std::to_string(2 * band) + " bytes\n"
                             "1B 2A 21打印完成\n");
    }
}

// Which pixels print, by channel layout, alpha and threshold.
struct DotCase {
    const char *name;
    int channels;
    Bytes pixels; // one row
    int threshold;
    std::vector<bool> dark;
};

TEST(BandPrinting, ThresholdAndAlphaDecideEachDot)
{
    const std::vector<DotCase> cases = {
        {"grey at 128", 1, {0, 1, 127, 128, 254, 255}, 128, {1, 1, 1, 0, 0, 0}},
        {"threshold 0 means 128", 1, {0, 1, 127, 128, 254, 255}, 0, {1, 1, 1, 0, 0, 0}},
        {"threshold 1", 1, {0, 1, 127, 128, 254, 255}, 1, {1, 0, 0, 0, 0, 0}},
        {"threshold 255", 1, {0, 1, 127, 128, 254, 255}, 255, {1, 1, 1, 1, 1, 0}},
        {"grey alpha 127 and 128", 2, {0, 127, 0, 128, 200, 255, 200, 0}, 201, {0, 1, 1, 0}},
        {"rgb luminance", 3, {255, 0, 0, 0, 255, 0, 0, 0, 255, 200, 150, 100}, 77, {1, 0, 1, 0}},
        {"rgb grey 37 is 36", 3, {37, 37, 37, 38, 38, 38}, 37, {1, 0}},
        {"rgba alpha 127 and 128", 4, {0, 0, 0, 127, 0, 0, 0, 128, 255, 255, 255, 255}, 255, {0, 1, 0}},
    };
    ScratchDir dir;
    for (const DotCase &c : cases) {
        SCOPED_TRACE(c.name);
        const int w = static_cast<int>(c.pixels.size()) / c.channels;
        const std::string path = zktest::write_tga(dir.file("dots.tga"), w, 1, c.channels, c.pixels);
        PrintRun s = run_on_printer([&](int h) { return zk_print_image_1b2a(h, path.c_str(), c.threshold); });
        EXPECT_EQ(s.result, ZK_OK);
        DotMatrix dots(1, c.dark);
        EXPECT_EQ(s.sent, with_init(band_stream(dots)));
    }
}

TEST(RowBatches, TwentyByTwentyInBatchesOfEight)
{
    ScratchDir dir;
    auto pattern = [](int x, int y) { return (x * x + y) % 3 == 0 || x == 19; };
    const std::string path = write_boundary_picture(dir.file("rows.tga"), 20, 20, pattern);
    const auto start = std::chrono::steady_clock::now();
    PrintRun s = run_on_printer([&](int h) { return zk_print_image_universal(h, path.c_str(), 128); });
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(s.result, ZK_OK);
    const Bytes body = row_records(dots_of(20, 20, pattern));
    EXPECT_EQ(s.sent, with_init(body));
    // 3 bytes a row; the third holds dots 16..19 in bits 7..4, bits 3..0 clear.
    for (int y = 0; y < 20; ++y) {
        const size_t record = 2 + 10 * static_cast<size_t>(y);
        EXPECT_EQ(Bytes(s.sent.begin() + record, s.sent.begin() + record + 5),
                  (Bytes{0x1B, 0x2A, 0x01, 0x03, 0x00}));
        EXPECT_EQ(s.sent[record + 7] & 0x0F, 0);
        EXPECT_EQ(s.sent[record + 7] & 0x10, 0x10); // dot 19
    }
    EXPECT_EQ(s.console, "开始加载图片: " + path + "\n"
                         "图片信息: 宽度=20, 高度=20, 通道数=1\n"
                         "开始分批发送数据: 每批8行，每行10字节\n"
                         "发送第 0-7 行数据，大小=80 bytes\n"
                         "发送第 8-15 行数据，大小=80 bytes\n"
                         "发送第 16-19 行数据，大小=40 bytes\n"
                         "通用图片打印完成\n");
    // A pause of 100 ms follows every batch, the last one included.
    EXPECT_GE(elapsed, std::chrono::milliseconds(300));
}

// More than 2040 dots make more than 255 bytes a row: the count goes out as
// nL nH. The last byte of a 2050-dot row holds dots 2048 and 2049 in bits 7
// and 6.
TEST(RowBatches, RowsOfMoreThan255Bytes)
{
    struct Case {
        int width;
        uint8_t nl, nh;
    };
    ScratchDir dir;
    auto pattern = [](int x, int y) { return (x * 13 + y * 7) % 5 == 0 || x >= 2040; };
    for (const Case c : {Case{2040, 0xFF, 0x00}, Case{2041, 0x00, 0x01}, Case{2050, 0x01, 0x01}}) {
        SCOPED_TRACE(c.width);
        const std::string path = write_boundary_picture(dir.file("long_rows.tga"), c.width, 3, pattern);
        PrintRun s = run_on_printer([&](int h) { return zk_print_image_universal(h, path.c_str(), 128); });
        EXPECT_EQ(s.result, ZK_OK);

        const size_t row_bytes = (static_cast<size_t>(c.width) + 7) / 8;
        const size_t record = row_bytes + 7;
        ASSERT_EQ(s.sent, with_init(row_records(dots_of(c.width, 3, pattern))));
        ASSERT_EQ(s.sent.size(), 2 + 3 * record);
        for (int y = 0; y < 3; ++y) {
            const size_t start = 2 + record * static_cast<size_t>(y);
            EXPECT_EQ(Bytes(s.sent.begin() + start, s.sent.begin() + start + 5),
                      (Bytes{0x1B, 0x2A, 0x01, c.nl, c.nh}));
            EXPECT_EQ(Bytes(s.sent.begin() + start + record - 2, s.sent.begin() + start + record),
                      (Bytes{0x0D, 0x0A}));
        }
        if (c.width == 2050) {
            // Dots 2040 to 2049 are all dark: byte 255 is FF, byte 256 is C0.
            EXPECT_EQ(s.sent[2 + 5 + 255], 0xFF);
            EXPECT_EQ(s.sent[2 + 5 + 256], 0xC0);
        }
        const std::string sizes = std::to_string(record);
        EXPECT_EQ(s.console, "开始加载图片: " + path + "\n"
                             "图片信息: 宽度=" + std::to_string(c.width) + ", 高度=3, 通道数=1\n"
                             "开始分批发送数据: 每批8行，每行" + sizes + "字节\n"
                             "发送第 0-2 行数据，大小=" + std::to_string(3 * record) + " bytes\n"
                             "通用图片打印完成\n");
    }
}

TEST(RowBatches, ThresholdZeroPrintsNothing)
{
    ScratchDir dir;
    const std::string path = zktest::write_grey_tga(dir.file("black.tga"), 9, 3, [](int, int) { return 0; });
    PrintRun s = run_on_printer([&](int h) { return zk_print_image_universal(h, path.c_str(), 0); });
    EXPECT_EQ(s.result, ZK_OK);
    EXPECT_EQ(s.sent, with_init(row_records(dots_of(9, 3, [](int, int) { return false; }))));
}

TEST(SimplePrinting, ChoosesBandsUpToTwentyFourRows)
{
    struct Case {
        int height;
        bool bands;
    };
    ScratchDir dir;
    auto pattern = [](int x, int y) { return (x + y) % 2 == 0; };
    for (const Case c : {Case{24, true}, Case{25, false}}) {
        SCOPED_TRACE(c.height);
        const std::string path = write_boundary_picture(dir.file("simple.tga"), 10, c.height, pattern);
        PrintRun s = run_on_printer([&](int h) { return zk_print_image_simple(h, path.c_str()); });
        EXPECT_EQ(s.result, ZK_OK);
        const DotMatrix dots = dots_of(10, c.height, pattern);
        const std::string size_line = "图片尺寸: 10x" + std::to_string(c.height) + "\n";
        if (c.bands) {
            EXPECT_EQ(s.sent, with_init(band_stream(dots)));
            EXPECT_EQ(s.console.rfind(size_line + "使用1B 2A命令打印小高度图片\n开始加载图片: ", 0), 0u);
        } else {
            EXPECT_EQ(s.sent, with_init(row_records(dots)));
            EXPECT_EQ(s.console.rfind(size_line + "使用通用方式打印大高度图片\n开始加载图片: ", 0), 0u);
        }
    }
}

TEST(SimplePrinting, MissingOrAbsentPicture)
{
    ScratchDir dir;
    const std::string missing = dir.file("missing.png");
    PrintRun s = run_on_printer([&](int h) { return zk_print_image_simple(h, missing.c_str()); });
    EXPECT_EQ(s.result, ZK_ERR_PARAM);
    EXPECT_EQ(s.console, "无法读取图片信息: " + missing + "\n");
    EXPECT_TRUE(s.sent.empty());

    s = run_on_printer([&](int h) { return zk_print_image_simple(h, nullptr); });
    EXPECT_EQ(s.result, ZK_ERR_PARAM);
    EXPECT_EQ(s.console, "");
    EXPECT_TRUE(s.sent.empty());
}

// The automatic choice passes the chosen printer's failure on unchanged: an
// unknown handle fails at 1B 40 with ZK_ERR_WRITE through bands and rows
// alike, after the choice and the prologue have been printed.
TEST(SimplePrinting, ChosenPrintersFailureIsPassedOn)
{
    struct Case {
        int height;
        const char *choice;
    };
    ScratchDir dir;
    for (const Case c : {Case{24, "使用1B 2A命令打印小高度图片\n"}, Case{25, "使用通用方式打印大高度图片\n"}}) {
        SCOPED_TRACE(c.height);
        const std::string path = zktest::write_grey_tga(dir.file("simple.tga"), 3, c.height, [](int, int) { return 0; });
        const std::string rows = std::to_string(c.height);
        int result = 0;
        EXPECT_EQ(zktest::console_of([&] { result = zk_print_image_simple(kUnknownHandle, path.c_str()); }),
                  "图片尺寸: 3x" + rows + "\n" + c.choice +
                      "开始加载图片: " + path + "\n"
                      "图片信息: 宽度=3, 高度=" + rows + ", 通道数=1\n"
                      "发送初始化命令失败: ret=-1\n");
        EXPECT_EQ(result, ZK_ERR_WRITE);
    }
}

// The prologue shared by the two printers: argument checks and decoding,
// with nothing sent on failure.
TEST(PicturePrologue, FailuresSendNothing)
{
    ScratchDir dir;
    const std::string good = zktest::write_grey_tga(dir.file("good.tga"), 2, 2, [](int, int) { return 0; });
    const std::string missing = dir.file("missing.png");
    const std::string garbage = dir.file("garbage.png");
    zktest::write_bytes(garbage, Bytes(64, 0x5A));
    // Wider than the decoder's dimension limit.
    const std::string huge = dir.file("huge.pgm");
    const std::string pgm = "P5\n16777217 1\n255\n";
    zktest::write_bytes(huge, zktest::bytes_of(pgm));

    struct Case {
        const char *name;
        const char *path;
        int threshold;
        std::string console;
        int result;
    };
    const std::vector<Case> cases = {
        {"absent path", nullptr, 300, "参数错误: image_path=NULL, threshold=300\n", ZK_ERR_PARAM},
        {"threshold -1", good.c_str(), -1, "参数错误: image_path=" + good + ", threshold=-1\n", ZK_ERR_PARAM},
        {"threshold 256", good.c_str(), 256, "参数错误: image_path=" + good + ", threshold=256\n", ZK_ERR_PARAM},
        {"missing file", missing.c_str(), 128, "开始加载图片: " + missing + "\n加载图片失败: can't fopen\n", ZK_ERR_PARAM},
        {"undecodable", garbage.c_str(), 128, "开始加载图片: " + garbage + "\n加载图片失败: unknown image type\n",
         ZK_ERR_PARAM},
        // Refused for its size before any pixel is allocated.
        {"too large", huge.c_str(), 128, "开始加载图片: " + huge + "\n加载图片失败: too large\n", ZK_ERR_RESOURCE},
    };
    const std::vector<std::pair<const char *, std::function<int(int, const char *, int)>>> printers = {
        {"bands", zk_print_image_1b2a}, {"rows", zk_print_image_universal}};
    for (const auto &printer : printers) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(printer.first) + ": " + c.name);
            PrintRun s = run_on_printer([&](int h) { return printer.second(h, c.path, c.threshold); });
            EXPECT_EQ(s.result, c.result);
            EXPECT_EQ(s.console, c.console);
            EXPECT_TRUE(s.sent.empty());
        }
    }
}

// An unknown handle shows only when 1B 40 is sent, after the picture was
// decoded, and is reported as a write failure.
TEST(PicturePrologue, UnknownHandleFoundAtInit)
{
    ScratchDir dir;
    const std::string path = zktest::write_grey_tga(dir.file("p.tga"), 3, 2, [](int, int) { return 0; });
    const std::string expected = "开始加载图片: " + path + "\n"
                                 "图片信息: 宽度=3, 高度=2, 通道数=1\n"
                                 "发送初始化命令失败: ret=-1\n";
    int result = 0;
    EXPECT_EQ(zktest::console_of([&] { result = zk_print_image_1b2a(kUnknownHandle, path.c_str(), 128); }),
              expected);
    EXPECT_EQ(result, ZK_ERR_WRITE);
    EXPECT_EQ(zktest::console_of([&] { result = zk_print_image_universal(kUnknownHandle, path.c_str(), 9); }),
              expected);
    EXPECT_EQ(result, ZK_ERR_WRITE);
}
