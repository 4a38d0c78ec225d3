// Sizes derived from a picture's width and height. Each is refused (false)
// when it does not fit an int, so a consumer can turn away a picture too
// large for its layout before it allocates or sends anything.
#ifndef ZEKORA_PICTURE_PICTURE_SIZES_H
#define ZEKORA_PICTURE_PICTURE_SIZES_H

#include "common/checked_size.h"
#include "escpos/escpos_commands.h"

namespace zekora {

// Bytes of one packed row of `width` dots: (width + 7) / 8, without
// forming width + 7.
inline int packed_row_bytes(int width)
{
    return width / 8 + (width % 8 != 0 ? 1 : 0);
}

// One grey byte per pixel.
inline bool grey_plane_size(int width, int height, int *size)
{
    return width > 0 && height > 0 && checked_mul(width, height, size);
}

// 24-row bands of 3 x width + 9 bytes each (prefix, ESC * header, columns, CR).
constexpr int kBandFraming =
    escpos::reverse_print(0).size() + escpos::band_image(0u).size() + escpos::carriage_return().size();
inline bool band_stream_size(int width, int height, int *bands, int *size)
{
    if (width <= 0 || height <= 0) return false;
    constexpr int rows = escpos::kBandDots;
    int band_count = height / rows + (height % rows != 0 ? 1 : 0);
    int band_bytes;
    if (!checked_mul(width, 3, &band_bytes) || !checked_add(band_bytes, kBandFraming, &band_bytes)) return false;
    if (!checked_mul(band_count, band_bytes, size)) return false;
    *bands = band_count;
    return true;
}

// Row records (1B 2A 01 nL nH, the row, 0D 0A) in batches of 8.
constexpr int kBatchRows = 8;
constexpr int kRowRecordFraming = escpos::bit_image_row(0u).size() + escpos::line_end().size();
inline bool row_batch_size(int width, int *row_bytes, int *record, int *batch)
{
    if (width <= 0) return false;
    int bytes = packed_row_bytes(width);
    int record_bytes;
    if (!checked_add(bytes, kRowRecordFraming, &record_bytes) || !checked_mul(record_bytes, kBatchRows, batch)) return false;
    *row_bytes = bytes;
    *record = record_bytes;
    return true;
}

// A TSPL bitmap of `height` packed rows.
inline bool tspl_bitmap_size(int width, int height, int *width_bytes, int *size)
{
    if (width <= 0 || height <= 0) return false;
    int bytes = packed_row_bytes(width);
    if (!checked_mul(bytes, height, size)) return false;
    *width_bytes = bytes;
    return true;
}

// Two hexadecimal digits per bitmap byte and a terminating zero.
inline bool hex_text_size(int data_len, int *size)
{
    return checked_mul(data_len, 2, size) && checked_add(*size, 1, size);
}

} // namespace zekora

#endif
