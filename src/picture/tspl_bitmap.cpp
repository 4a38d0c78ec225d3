// Picture files as TSPL bitmaps, given raw or as uppercase hexadecimal text;
// the layout is the picture core's. Nothing is printed.
#include <cstddef>
#include <cstdint>

#include "common/heap_block.h"
#include "picture/picture_core.h"
#include "zekora.h"

using namespace zekora;

// On success the returned block belongs to the caller and the three outputs describe it. On
// failure the result is null and none of the outputs has been written, since they are set only
// after the last step that can fail.
extern "C" ZK_API uint8_t *zk_convert_image_to_tspl_bitmap_binary(const char *image_path, int threshold,
                                                                  int *width_bytes, int *height, int *data_len)
{
    if (!image_path || !width_bytes || !height || !data_len) return nullptr;
    if (threshold <= 0) threshold = kDefaultThreshold;

    DecodedPicture picture;
    if (!picture.decode_file(image_path)) return nullptr;
    const int w = picture.width();
    const int h = picture.height();
    int row_bytes, size;
    // The bitmap's size is settled before the grey plane and the bitmap are allocated, so a
    // picture it refuses costs only the decoding.
    if (!tspl_bitmap_size(w, h, &row_bytes, &size)) return nullptr;

    // The plane is all the encoder reads, so the decoded picture is released before the bitmap is
    // allocated. This keeps the peak memory down for large pictures.
    HeapBlock<uint8_t> plane = make_grey_plane(picture.view());
    if (!plane) return nullptr;
    picture.release();

    HeapBlock<uint8_t> bitmap = allocate_block<uint8_t>(static_cast<std::size_t>(size));
    if (!bitmap) return nullptr;
    encode_tspl_bitmap(plane.get(), w, h, threshold, bitmap.get());
    plane.reset();

    *width_bytes = row_bytes;
    *height = h;
    *data_len = size;
    return bitmap.release();
}

extern "C" ZK_API char *zk_convert_image_to_tspl_bitmap(const char *image_path, int threshold, int *width_bytes,
                                                        int *height)
{
    if (!image_path || !width_bytes || !height) return nullptr;
    int data_len = 0;
    // Taking the raw bitmap into a HeapBlock frees it on every path below, including success,
    // where only the text leaves.
    HeapBlock<uint8_t> bitmap(
        zk_convert_image_to_tspl_bitmap_binary(image_path, threshold, width_bytes, height, &data_len));
    if (!bitmap) return nullptr;

    int text_size;
    // The width and height are already written by now, so after a failure here only the null
    // result tells the caller that there is no text.
    if (!hex_text_size(data_len, &text_size)) return nullptr;
    HeapBlock<char> text = allocate_block<char>(static_cast<std::size_t>(text_size));
    if (!text) return nullptr;
    encode_hex_text(bitmap.get(), data_len, text.get());
    return text.release();
}
