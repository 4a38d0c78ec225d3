// Sizes derived from a picture refuse what does not fit an int, at the
// exact boundary, so that no layout buffer is ever allocated short.
#include <gtest/gtest.h>

#include <climits>

#include "picture/picture_sizes.h"

using namespace zekora;

TEST(PictureSizes, BandStream)
{
    int bands = -1, size = -1;
    // A band covers 24 rows and takes 3 * width + 9 bytes: 39 at width 10, and 78 once 30 rows
    // need a second band.
    ASSERT_TRUE(band_stream_size(10, 24, &bands, &size));
    EXPECT_EQ(bands, 1);
    EXPECT_EQ(size, 39);
    ASSERT_TRUE(band_stream_size(10, 30, &bands, &size));
    EXPECT_EQ(bands, 2);
    EXPECT_EQ(size, 78);
    // One band of this width takes 3 * 715827879 + 9 = 2147483646 bytes, so one more column or a
    // second band overflows.
    const int widest = (INT_MAX - 9) / 3;
    ASSERT_TRUE(band_stream_size(widest, 1, &bands, &size));
    EXPECT_EQ(size, 3 * widest + 9);
    EXPECT_FALSE(band_stream_size(widest + 1, 1, &bands, &size));
    EXPECT_FALSE(band_stream_size(widest, 25, &bands, &size));
    EXPECT_TRUE(band_stream_size(1, INT_MAX, &bands, &size)); // h + 23 is never formed
    EXPECT_EQ(bands, INT_MAX / 24 + 1);
    EXPECT_FALSE(band_stream_size(0, 24, &bands, &size));
}

TEST(PictureSizes, RowBatchTsplBitmapAndText)
{
    int row = -1, record = -1, batch = -1;
    // 20 dots pack into 3 bytes, 7 more make a record of 10, and eight records a batch of 80.
    ASSERT_TRUE(row_batch_size(20, &row, &record, &batch));
    EXPECT_EQ(row, 3);
    EXPECT_EQ(record, 10);
    EXPECT_EQ(batch, 80);
    // Eight records of 268435448 bytes make 2147483584, which still fits; at width INT_MAX they no
    // longer do.
    EXPECT_TRUE(row_batch_size(8 * ((INT_MAX / 8 - 7) - 7), &row, &record, &batch));
    EXPECT_FALSE(row_batch_size(INT_MAX, &row, &record, &batch));

    int width_bytes = -1, len = -1;
    ASSERT_TRUE(tspl_bitmap_size(9, 2, &width_bytes, &len));
    EXPECT_EQ(width_bytes, 2);
    EXPECT_EQ(len, 4);
    EXPECT_FALSE(tspl_bitmap_size(INT_MAX, 9, &width_bytes, &len));

    int text = -1;
    // The text takes 2 * n + 1 characters, here exactly INT_MAX.
    ASSERT_TRUE(hex_text_size(INT_MAX / 2, &text));
    EXPECT_EQ(text, INT_MAX);
    EXPECT_FALSE(hex_text_size(INT_MAX / 2 + 1, &text));

    int plane = -1;
    // 46340 squared is 2147395600; 46341 squared passes INT_MAX by 4634.
    EXPECT_TRUE(grey_plane_size(46340, 46340, &plane));
    EXPECT_FALSE(grey_plane_size(46341, 46341, &plane));
}
