// Pictures on labels: a picture file converted to a TSPL bitmap and sent as
// one BITMAP command, hexadecimal text written at once or raw bytes appended
// to a buffer. Page set-up, clearing and printing stay the caller's calls.
#include <cstdint>

#include "common/heap_block.h"
#include "picture/picture_core.h"
#include "zekora.h"

using namespace zekora;

namespace {

int threshold_or_default(int threshold)
{
    return threshold <= 0 ? kDefaultThreshold : threshold;
}

} // namespace

extern "C" {

// x, y and mode are checked by zk_tspl_draw_bitmap, after the conversion.
ZK_API int zk_tspl_print_image_bitmap(int handle, const char *image_path, int x, int y, int threshold, int mode)
{
    if (!image_path) return ZK_ERR_PARAM;
    int width_bytes = 0;
    int height = 0;
    HeapBlock<char> text(
        zk_convert_image_to_tspl_bitmap(image_path, threshold_or_default(threshold), &width_bytes, &height));
    if (!text) return ZK_ERR_RESOURCE;
    return zk_tspl_draw_bitmap(handle, x, y, width_bytes, height, mode, text.get());
}

// x, y and mode are checked by zk_cmd_tspl_draw_bitmap_binary, after the
// conversion.
ZK_API int zk_cmd_tspl_print_image_bitmap(zk_command_buffer *buffer, const char *image_path, int x, int y,
                                          int threshold, int mode)
{
    if (!image_path || !buffer) return ZK_ERR_PARAM;
    int width_bytes = 0;
    int height = 0;
    int data_len = 0;
    HeapBlock<uint8_t> bitmap(zk_convert_image_to_tspl_bitmap_binary(image_path, threshold_or_default(threshold),
                                                                     &width_bytes, &height, &data_len));
    if (!bitmap) return ZK_ERR_RESOURCE;
    return zk_cmd_tspl_draw_bitmap_binary(buffer, x, y, width_bytes, height, mode, bitmap.get(), data_len);
}

} // extern "C"
