// A picture file as one-dot rows (1B 2A 01 nL nH, the packed row, 0D 0A),
// sent in batches of 8 rows with a pause after each; and the automatic
// choice between this and band printing by the picture's height.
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

constexpr useconds_t kPauseAfterBatch = 100000;
constexpr int kSimpleThreshold = 128;

uint8_t *append_row_record(uint8_t *out, const DecodedPicture &picture, int y, int row_bytes,
                           int threshold)
{
    *out++ = 0x1B;
    *out++ = 0x2A;
    *out++ = 0x01;
    *out++ = static_cast<uint8_t>(row_bytes & 0xFF);
    *out++ = static_cast<uint8_t>((row_bytes >> 8) & 0xFF);
    pack_row(picture.width(), threshold, [&picture, y](int x) { return picture.grey_at(x, y); }, out);
    out += row_bytes;
    *out++ = 0x0D;
    *out++ = 0x0A;
    return out;
}

} // namespace

extern "C" ZK_API int zk_print_image_universal(int handle, const char *image_path, int threshold)
{
    DecodedPicture picture;
    int rc = load_print_picture(image_path, threshold, picture);
    if (rc != ZK_OK) return rc;

    const int w = picture.width();
    const int h = picture.height();
    int row_bytes, record, batch_size;
    if (!row_batch_size(w, &row_bytes, &record, &batch_size)) {
        // Too wide for a batch buffer: turned away before anything is sent.
        std::printf("行缓冲区分配失败\n");
        return ZK_ERR_RESOURCE;
    }

    rc = send_picture_init(handle);
    if (rc != ZK_OK) return rc;

    HeapBlock<uint8_t> batch = allocate_block<uint8_t>(static_cast<std::size_t>(batch_size));
    if (!batch) {
        std::printf("行缓冲区分配失败\n");
        return ZK_ERR_RESOURCE;
    }

    std::printf("开始分批发送数据: 每批%d行，每行%d字节\n", kBatchRows, record);
    for (int y0 = 0; y0 < h;) {
        const int rows = h - y0 < kBatchRows ? h - y0 : kBatchRows;
        uint8_t *out = batch.get();
        for (int y = y0; y < y0 + rows; ++y) out = append_row_record(out, picture, y, row_bytes, threshold);
        const int length = rows * record;
        std::printf("发送第 %d-%d 行数据，大小=%d bytes\n", y0, y0 + rows - 1, length);
        const int written = zk_write(handle, batch.get(), length);
        if (written < 0) {
            std::printf("发送数据失败: ret=%d，在行 %d\n", written, y0);
            return ZK_ERR_WRITE;
        }
        usleep(kPauseAfterBatch);
        y0 += rows;
    }

    batch.reset();
    picture.release();
    std::printf("通用图片打印完成\n");
    return ZK_OK;
}

extern "C" ZK_API int zk_print_image_simple(int handle, const char *image_path)
{
    if (!image_path) return ZK_ERR_PARAM;
    int w, h;
    {
        // Only the size is needed here; the chosen printer decodes anew.
        DecodedPicture picture;
        if (!picture.decode(image_path)) {
            std::printf("无法读取图片信息: %s\n", image_path);
            return ZK_ERR_PARAM;
        }
        w = picture.width();
        h = picture.height();
    }
    std::printf("图片尺寸: %dx%d\n", w, h);
    if (h <= kBandRows) {
        std::printf("使用1B 2A命令打印小高度图片\n");
        return zk_print_image_1b2a(handle, image_path, kSimpleThreshold);
    }
    std::printf("使用通用方式打印大高度图片\n");
    return zk_print_image_universal(handle, image_path, kSimpleThreshold);
}
