// A picture file as 24-dot ESC * bands (mode 33, double density), the whole
// stream built in one block and sent in one write.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/heap_block.h"
#include "picture/picture_sizes.h"
#include "picture/picture_stage.h"
#include "zekora.h"

using namespace zekora;

namespace {

constexpr int kDefaultThreshold = 128;
constexpr useconds_t kPauseAfterStream = 50000;

// One band record: 1B 63 00, 1B 2A 21 nL nH, three bytes per column, 0D.
// The band's n rows lie on the lowest n of the 24 dots: the last row of the
// band is bit 0 of the column value, sent most significant byte first.
uint8_t *append_band(uint8_t *out, const uint8_t *plane, int w, int y0, int rows, int threshold)
{
    *out++ = 0x1B;
    *out++ = 0x63;
    *out++ = 0x00;
    *out++ = 0x1B;
    *out++ = 0x2A;
    *out++ = 0x21;
    *out++ = static_cast<uint8_t>(w & 0xFF);
    *out++ = static_cast<uint8_t>((w >> 8) & 0xFF);
    const std::size_t stride = static_cast<std::size_t>(w);
    for (int x = 0; x < w; ++x) {
        uint32_t column = 0;
        for (int m = 0; m < rows; ++m) {
            const std::size_t y = static_cast<std::size_t>(y0 + rows - 1 - m);
            if (is_dark(plane[y * stride + static_cast<std::size_t>(x)], threshold)) column |= 1u << m;
        }
        *out++ = static_cast<uint8_t>((column >> 16) & 0xFF);
        *out++ = static_cast<uint8_t>((column >> 8) & 0xFF);
        *out++ = static_cast<uint8_t>(column & 0xFF);
    }
    *out++ = 0x0D;
    return out;
}

} // namespace

extern "C" ZK_API int zk_print_image_1b2a(int handle, const char *image_path, int threshold)
{
    DecodedPicture picture;
    int rc = load_print_picture(image_path, threshold, picture);
    if (rc != ZK_OK) return rc;
    if (threshold == 0) threshold = kDefaultThreshold;

    const int w = picture.width();
    const int h = picture.height();
    // A picture too large for the plane or the stream is turned away before
    // anything is sent.
    int plane_size, bands, stream_size;
    if (!grey_plane_size(w, h, &plane_size)) {
        std::printf("灰度数据分配失败\n");
        return ZK_ERR_RESOURCE;
    }
    if (!band_stream_size(w, h, &bands, &stream_size)) {
        std::printf("总命令缓冲区分配失败\n");
        return ZK_ERR_RESOURCE;
    }

    rc = send_picture_init(handle);
    if (rc != ZK_OK) return rc;

    HeapBlock<uint8_t> plane = make_grey_plane(picture);
    if (!plane) {
        std::printf("灰度数据分配失败\n");
        return ZK_ERR_RESOURCE;
    }
    HeapBlock<uint8_t> stream = allocate_block<uint8_t>(static_cast<std::size_t>(stream_size));
    if (!stream) {
        std::printf("总命令缓冲区分配失败\n");
        return ZK_ERR_RESOURCE;
    }

    uint8_t *out = stream.get();
    for (int b = 0; b < bands; ++b) {
        const int y0 = b * kBandRows;
        const int y1 = y0 + kBandRows - 1 < h ? y0 + kBandRows : h;
        const int rows = y1 - y0;
        std::printf("处理第%d组: 行%d-%d (共%d行)\n", b + 1, y0, y1 - 1, rows);
        out = append_band(out, plane.get(), w, y0, rows, threshold);
    }

    std::printf("发送1B 2A 21数据，图片尺寸=%dx%d，分组数=%d，总命令大小=%d bytes\n", w, h, bands,
                stream_size);
    const int written = zk_write(handle, stream.get(), stream_size);
    stream.reset();
    plane.reset();
    picture.release();
    if (written < 0) {
        std::printf("发送数据失败: ret=%d\n", written);
        return ZK_ERR_WRITE;
    }
    usleep(kPauseAfterStream);
    std::printf("1B 2A 21打印完成\n");
    return ZK_OK;
}
