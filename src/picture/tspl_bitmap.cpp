// Picture files as TSPL bitmaps: packed rows top to bottom with the leftmost
// dot in bit 7, where a 0 bit is a dot and the bits past a row's last pixel
// are 1. Given raw or as uppercase hexadecimal text. Nothing is printed.
#include <cstddef>
#include <cstdint>

#include "common/heap_block.h"
#include "picture/picture_sizes.h"
#include "picture/picture_stage.h"
#include "zekora.h"

using namespace zekora;

extern "C" ZK_API uint8_t *zk_convert_image_to_tspl_bitmap_binary(const char *image_path,
                                                                  int threshold, int *width_bytes,
                                                                  int *height, int *data_len)
{
    if (!image_path || !width_bytes || !height || !data_len) return nullptr;
    if (threshold <= 0) threshold = 128;

    DecodedPicture picture;
    if (!picture.decode(image_path)) return nullptr;
    const int w = picture.width();
    const int h = picture.height();
    int row_bytes, size;
    if (!tspl_bitmap_size(w, h, &row_bytes, &size)) return nullptr;

    HeapBlock<uint8_t> plane = make_grey_plane(picture);
    if (!plane) return nullptr;
    picture.release();

    HeapBlock<uint8_t> bitmap = allocate_block<uint8_t>(static_cast<std::size_t>(size));
    if (!bitmap) return nullptr;
    for (int y = 0; y < h; ++y) {
        const uint8_t *grey_row = plane.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        pack_row(w, threshold, [grey_row](int x) { return static_cast<int>(grey_row[x]); },
                 bitmap.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(row_bytes));
    }
    // TSPL prints where a bit is 0: invert the dark-is-set packing, which
    // also turns the padding bits past each row's end into 1 (no dot).
    for (int i = 0; i < size; ++i) bitmap[i] = static_cast<uint8_t>(~bitmap[i]);
    plane.reset();

    *width_bytes = row_bytes;
    *height = h;
    *data_len = size;
    return bitmap.release();
}

extern "C" ZK_API char *zk_convert_image_to_tspl_bitmap(const char *image_path, int threshold,
                                                        int *width_bytes, int *height)
{
    if (!image_path || !width_bytes || !height) return nullptr;
    int data_len = 0;
    HeapBlock<uint8_t> bitmap(
        zk_convert_image_to_tspl_bitmap_binary(image_path, threshold, width_bytes, height, &data_len));
    if (!bitmap) return nullptr;

    int text_size;
    if (!hex_text_size(data_len, &text_size)) return nullptr;
    HeapBlock<char> text = allocate_block<char>(static_cast<std::size_t>(text_size));
    if (!text) return nullptr;
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < data_len; ++i) {
        text[2 * i] = digits[bitmap[i] >> 4];
        text[2 * i + 1] = digits[bitmap[i] & 0x0F];
    }
    text[2 * data_len] = '\0';
    return text.release();
}
