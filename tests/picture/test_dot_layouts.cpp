// The dot layouts of the picture core against dot-by-dot rules written out
// here. Bands: in band b, row 24b + j lies on dot j of every column, dot d
// being bit 7 - d % 8 of the column's byte d / 8. Packed rows (row records
// and TSPL bitmaps): pixel x in bit 7 - x % 8 of byte x / 8. A dot is set
// where the grey value is below the threshold. Random planes of every width
// up to 41 (all column tails) and beyond 64, wide ones, heights with every
// short last band, and thresholds at the edges.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "picture/picture_core.h"

using namespace zekora;

namespace {

using Bytes = std::vector<uint8_t>;

// Builds the expected stream from the rule alone, calling none of the encoders. A band takes 8
// head bytes, 3 bytes per column and a closing 0x0D, so 3w + 9 bytes: 57 for a width of 16.
Bytes reference_stream(const Bytes &plane, int w, int h, int threshold)
{
    Bytes out;
    for (int y0 = 0; y0 < h; y0 += 24) {
        // The last two head bytes are the width in dots, low byte first: 576 goes out as 0x40,
        // 0x02.
        const Bytes head = {0x1B, 0x63, 0x00, 0x1B, 0x2A, 0x21, static_cast<uint8_t>(w & 0xFF),
                            static_cast<uint8_t>((w >> 8) & 0xFF)};
        out.insert(out.end(), head.begin(), head.end());
        for (int x = 0; x < w; ++x) {
            uint8_t column[3] = {0, 0, 0};
            // The test on y0 + d keeps the last band inside the plane; dots below the picture stay
            // 0. Dot 10, for example, is bit 0x80 >> 2 = 0x20 of column[1].
            for (int d = 0; d < 24 && y0 + d < h; ++d)
                if (plane[static_cast<size_t>((y0 + d) * w + x)] < threshold) column[d / 8] |= 0x80 >> (d % 8);
            out.insert(out.end(), column, column + 3);
        }
        out.push_back(0x0D);
    }
    return out;
}

// Encodes into a buffer with 16 spare bytes of 0xEE, which must survive. A failed ASSERT leaves
// only this helper, so the caller's loops go on with the next size.
void expect_same_stream(const Bytes &plane, int w, int h, int threshold)
{
    int bands = 0, size = 0;
    ASSERT_TRUE(band_stream_size(w, h, &bands, &size));
    Bytes stream(static_cast<size_t>(size) + 16, 0xEE);
    encode_band_stream(plane.data(), w, h, threshold, stream.data());
    // Nothing is written past the stream.
    for (size_t i = static_cast<size_t>(size); i < stream.size(); ++i) ASSERT_EQ(stream[i], 0xEE);
    // With the spare bytes cut off, the vector comparison also checks the length that
    // band_stream_size reported.
    stream.resize(static_cast<size_t>(size));
    EXPECT_EQ(stream, reference_stream(plane, w, h, threshold)) << w << " x " << h << ", threshold " << threshold;
}

// The generator is taken by reference, so successive calls give different planes while the fixed
// seeds keep a run repeatable. The distribution works on int because the standard does not allow
// it for byte types.
Bytes random_plane(std::mt19937 &rng, int w, int h)
{
    Bytes plane(static_cast<size_t>(w * h));
    std::uniform_int_distribution<int> grey(0, 255);
    for (auto &v : plane) v = static_cast<uint8_t>(grey(rng));
    return plane;
}

TEST(BandLayout, EveryWidthAndShortLastBand)
{
    std::mt19937 rng(2401);
    for (int w = 1; w <= 41; ++w)
        for (int h : {1, 7, 8, 9, 15, 16, 17, 23, 24, 25, 47, 48, 50})
            expect_same_stream(random_plane(rng, w, h), w, h, 128);
}

// Widths 255 to 257 carry into the high byte of the width field. Threshold 0 sets no dot and 256
// sets every one, even for grey 255. Height 53 leaves 5 rows for the third band.
TEST(BandLayout, WidePicturesAndThresholdEdges)
{
    std::mt19937 rng(576);
    for (int w : {255, 256, 257, 576, 1000})
        for (int threshold : {0, 1, 128, 255, 256})
            expect_same_stream(random_plane(rng, w, 53), w, 53, threshold);
}

TEST(BandLayout, GreyEqualToTheThresholdIsNoDot)
{
    const int w = 16, h = 24;
    Bytes plane(static_cast<size_t>(w * h), 100);
    // Only row 5 has values below the threshold, at even x. Row 5 is dot 5, bit 7 - 5 = 2 of the
    // first column byte, hence the 0x04 expected below.
    for (int x = 0; x < w; x += 2) plane[static_cast<size_t>(5 * w + x)] = 99;
    expect_same_stream(plane, w, h, 100);
    int bands = 0, size = 0;
    ASSERT_TRUE(band_stream_size(w, h, &bands, &size));
    Bytes stream(static_cast<size_t>(size));
    encode_band_stream(plane.data(), w, h, 100, stream.data());
    for (int x = 0; x < w; ++x) {
        EXPECT_EQ(stream[8 + 3 * x], x % 2 == 0 ? 0x04 : 0x00);
        EXPECT_EQ(stream[8 + 3 * x + 1], 0x00);
        EXPECT_EQ(stream[8 + 3 * x + 2], 0x00);
    }
}

// The width is rounded up to whole bytes, and the unused low bits of the last byte stay 0: 9 dark
// pixels give FF 80.
Bytes reference_packed(const uint8_t *grey, int w, int threshold)
{
    Bytes out(static_cast<size_t>((w + 7) / 8), 0);
    for (int x = 0; x < w; ++x)
        if (grey[x] < threshold) out[static_cast<size_t>(x / 8)] |= 0x80 >> (x % 8);
    return out;
}

TEST(PackedRows, RowRecordsAndTsplBitmaps)
{
    std::mt19937 rng(8);
    for (int w : {1, 7, 8, 9, 31, 32, 33, 63, 64, 65, 95, 96, 97, 100, 576, 577}) {
        // 300 does not fit in a byte: cut down to 8 bits it would become 44 and lose dots, whereas
        // here it must set every dot, as 256 does.
        for (int threshold : {0, 1, 2, 127, 128, 254, 255, 256, 300}) {
            const int h = 3;
            const Bytes plane = random_plane(rng, w, h);
            const int row_bytes = (w + 7) / 8;
            SCOPED_TRACE("width " + std::to_string(w) + ", threshold " + std::to_string(threshold));

            Bytes packed(static_cast<size_t>(row_bytes) + 8, 0xEE);
            pack_row(plane.data(), w, threshold, packed.data());
            const Bytes expected = reference_packed(plane.data(), w, threshold);
            EXPECT_EQ(Bytes(packed.begin(), packed.begin() + row_bytes), expected);
            for (size_t i = static_cast<size_t>(row_bytes); i < packed.size(); ++i) ASSERT_EQ(packed[i], 0xEE);

            // The 7 extra bytes are the five before the row data, whose last two hold the byte
            // count low byte first, and the closing 0D 0A.
            Bytes record(static_cast<size_t>(row_bytes) + 7);
            encode_row_record(plane.data(), w, threshold, record.data());
            Bytes expected_record = {0x1B, 0x2A, 0x01, static_cast<uint8_t>(row_bytes & 0xFF),
                                     static_cast<uint8_t>(row_bytes >> 8)};
            expected_record.insert(expected_record.end(), expected.begin(), expected.end());
            expected_record.push_back(0x0D);
            expected_record.push_back(0x0A);
            EXPECT_EQ(record, expected_record);

            Bytes bitmap(static_cast<size_t>(row_bytes * h));
            encode_tspl_bitmap(plane.data(), w, h, threshold, bitmap.data());
            Bytes expected_bitmap;
            for (int y = 0; y < h; ++y) {
                const Bytes row = reference_packed(plane.data() + y * w, w, threshold);
                // TSPL bitmaps are the inverse of the packed rows, a dot being a 0 bit. The
                // padding is inverted too, so 9 dark pixels give 00 7F.
                for (uint8_t b : row) expected_bitmap.push_back(static_cast<uint8_t>(~b));
            }
            EXPECT_EQ(bitmap, expected_bitmap);
        }
    }
}

// Every byte value as two uppercase digits, as printf's %02X writes them.
TEST(HexText, EveryByteValue)
{
    Bytes bytes(256);
    for (int v = 0; v < 256; ++v) bytes[static_cast<size_t>(v)] = static_cast<uint8_t>(v);
    std::string expected;
    for (int v = 0; v < 256; ++v) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", v);
        expected += two;
    }
    // Filled with '?' so that the final '\0' can only come from the encoder; the extra byte is its
    // place.
    std::string text(2 * 256 + 1, '?');
    encode_hex_text(bytes.data(), 256, &text[0]);
    EXPECT_EQ(text.substr(0, 512), expected);
    EXPECT_EQ(text[512], '\0');
    // A count of 0 must still write the terminator, so one byte of room is needed even then.
    std::string empty(1, '?');
    encode_hex_text(bytes.data(), 0, &empty[0]);
    EXPECT_EQ(empty[0], '\0');
}

} // namespace
