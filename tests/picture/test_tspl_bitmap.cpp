// The TSPL bitmap converters: raw bytes (0 bit = dot, padding bits 1) and
// their uppercase hexadecimal text, on fixtures of every channel layout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "byte_text.h"
#include "picture_fixtures.h"
#include "printer_session.h"
#include "zekora.h"

using zktest::Bytes;
using zktest::ScratchDir;
using zktest::hex_of;

namespace {

// One picture and the bitmap it must give. The pixels are interleaved by channel, row after row;
// the bitmap holds width_bytes bytes for each row, with the leftmost pixel in the top bit.
struct Case {
    const char *name;
    int channels;
    int width, height;
    Bytes pixels;
    int threshold;
    int width_bytes;
    Bytes bitmap;
};

} // namespace

TEST(TsplBitmap, DotsThresholdsAndPadding)
{
    const Bytes alternating = {0, 255, 0, 255, 0, 255, 0, 255};
    // 0x0A then 0xFF after inversion: dots where 0xF5 has its bits.
    const Bytes hex_pattern = {0, 0, 0, 0, 255, 0, 255, 0, 255, 255, 255, 255, 255, 255, 255, 255};
    // A pixel is a dot when its grey is below the threshold and its alpha, if it has one, is at
    // least 128. Nine black pixels clear all of the first byte and the top bit of the second,
    // whose seven padding bits stay 1: 00 7F. A threshold of 0 or less acts as 128, while one
    // above 255 is used as given, so at 300 even white prints: three dots, 0x1F. In the luminance
    // case pure green is about 149.7 with the usual 0.587 weight, so rounding it up to 150 would
    // lose its dot.
    const std::vector<Case> cases = {
        {"1x1 black", 1, 1, 1, {0}, 128, 1, {0x7F}},
        {"1x1 white", 1, 1, 1, {255}, 128, 1, {0xFF}},
        {"9 wide black", 1, 9, 1, Bytes(9, 0), 128, 2, {0x00, 0x7F}},
        {"alternating", 1, 8, 1, alternating, 128, 1, {0x55}},
        {"two rows", 1, 8, 2, Bytes{0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 0}, 128, 1,
         {0x00, 0xFE}},
        {"0A FF", 1, 16, 1, hex_pattern, 128, 2, {0x0A, 0xFF}},
        {"transparent rgba", 4, 2, 2, Bytes{0, 0, 0, 0, 255, 0, 0, 127, 0, 0, 255, 1, 0, 0, 0, 100}, 128, 1,
         {0xFF, 0xFF}},
        {"transparent grey alpha", 2, 3, 1, Bytes{0, 0, 0, 127, 10, 64}, 255, 1, {0xFF}},
        {"alpha 128 decides by colour", 4, 2, 1, Bytes{0, 0, 0, 128, 0, 0, 0, 127}, 128, 1, {0x7F}},
        {"grey equal to threshold is no dot", 1, 2, 1, {127, 128}, 128, 1, {0x7F}},
        {"threshold 0 means 128", 1, 2, 1, {127, 128}, 0, 1, {0x7F}},
        {"threshold -5 means 128", 1, 2, 1, {127, 128}, -5, 1, {0x7F}},
        {"threshold 300 darkens white", 1, 3, 1, {255, 255, 255}, 300, 1, {0x1F}},
        {"rgb luminance", 3, 4, 1, Bytes{255, 0, 0, 0, 255, 0, 0, 0, 255, 200, 150, 100}, 150, 1, {0x1F}},
    };
    ScratchDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = zktest::write_tga(dir.file("t.tga"), c.width, c.height, c.channels, c.pixels);
        // No case expects -7, so an output the converter failed to set shows up.
        int width_bytes = -7, height = -7, data_len = -7;
        uint8_t *raw = nullptr;
        const std::string console = zktest::console_of([&] {
            raw = zk_convert_image_to_tspl_bitmap_binary(path.c_str(), c.threshold, &width_bytes, &height, &data_len);
        });
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(console, "");
        EXPECT_EQ(width_bytes, c.width_bytes);
        EXPECT_EQ(height, c.height);
        // This has to stop the test on a mismatch, because the next line reads data_len bytes from
        // raw.
        ASSERT_EQ(data_len, static_cast<int>(c.bitmap.size()));
        EXPECT_EQ(Bytes(raw, raw + data_len), c.bitmap);
        // Both converters hand over a block that the caller releases with free.
        std::free(raw);

        // Reset, or the values left by the binary converter would hide a text converter that sets
        // nothing.
        width_bytes = height = -7;
        char *text = zk_convert_image_to_tspl_bitmap(path.c_str(), c.threshold, &width_bytes, &height);
        ASSERT_NE(text, nullptr);
        // The text must keep leading zeros: 0A FF is "0AFF", two digits for each byte.
        EXPECT_EQ(std::string(text), hex_of(c.bitmap));
        EXPECT_EQ(width_bytes, c.width_bytes);
        EXPECT_EQ(height, c.height);
        std::free(text);
    }
}

TEST(TsplBitmap, FailuresGiveNothingAndLeaveOutputsAlone)
{
    ScratchDir dir;
    const std::string good = zktest::write_grey_tga(dir.file("g.tga"), 3, 3, [](int, int) { return 0; });
    const std::string missing = dir.file("missing.png");
    const std::string garbage = dir.file("garbage.jpg");
    zktest::write_bytes(garbage, Bytes(100, 0xFF));

    // The paths point into the strings above, which outlive the loop. With out_pointers false,
    // each out-parameter in turn is passed as null.
    struct Failure {
        const char *name;
        const char *path;
        bool out_pointers;
    };
    for (const Failure f : {Failure{"missing file", missing.c_str(), true},
                            Failure{"undecodable file", garbage.c_str(), true},
                            Failure{"absent path", nullptr, true},
                            Failure{"absent out-parameters", good.c_str(), false}}) {
        SCOPED_TRACE(f.name);
        int width_bytes = -7, height = -7, data_len = -7;
        std::string console = zktest::console_of([&] {
            if (f.out_pointers) {
                EXPECT_EQ(zk_convert_image_to_tspl_bitmap_binary(f.path, 128, &width_bytes, &height, &data_len),
                          nullptr);
                EXPECT_EQ(zk_convert_image_to_tspl_bitmap(f.path, 128, &width_bytes, &height), nullptr);
            } else {
                // The pointers that are present must stay untouched too: a converter that filled
                // in the height before noticing the null width would fail the -7 checks below.
                EXPECT_EQ(zk_convert_image_to_tspl_bitmap_binary(f.path, 128, nullptr, &height, &data_len), nullptr);
                EXPECT_EQ(zk_convert_image_to_tspl_bitmap_binary(f.path, 128, &width_bytes, nullptr, &data_len), nullptr);
                EXPECT_EQ(zk_convert_image_to_tspl_bitmap_binary(f.path, 128, &width_bytes, &height, nullptr), nullptr);
                EXPECT_EQ(zk_convert_image_to_tspl_bitmap(f.path, 128, nullptr, &height), nullptr);
                EXPECT_EQ(zk_convert_image_to_tspl_bitmap(f.path, 128, &width_bytes, nullptr), nullptr);
            }
        });
        // Unlike the print functions, the converters report failure by the null result alone and
        // print nothing.
        EXPECT_EQ(console, "");
        EXPECT_EQ(width_bytes, -7);
        EXPECT_EQ(height, -7);
        EXPECT_EQ(data_len, -7);
    }
}
