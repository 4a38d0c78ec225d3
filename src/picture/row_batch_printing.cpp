// A picture file as one-dot row records, laid out by the picture core and
// sent in batches of 8 rows with a pause after each; and the automatic
// choice between this and band printing by the picture's height.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/console.h"
#include "common/heap_block.h"
#include "escpos/escpos_commands.h"
#include "picture/picture_core.h"
#include "picture/picture_print.h"
#include "zekora.h"

using namespace zekora;

namespace {

constexpr useconds_t kPauseAfterBatch = 100000;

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
        console_print(MessageLevel::error, "行缓冲区分配失败\n");
        return ZK_ERR_RESOURCE;
    }

    rc = send_picture_init(handle);
    if (rc != ZK_OK) return rc;

    // The batch buffer and one row of grey values: nothing grows with the
    // picture's height.
    HeapBlock<uint8_t> batch = allocate_block<uint8_t>(static_cast<std::size_t>(batch_size));
    HeapBlock<uint8_t> grey = allocate_block<uint8_t>(static_cast<std::size_t>(w));
    if (!batch || !grey) {
        console_print(MessageLevel::error, "行缓冲区分配失败\n");
        return ZK_ERR_RESOURCE;
    }

    console_print(MessageLevel::info, "开始分批发送数据: 每批%d行，每行%d字节\n", kBatchRows, record);
    for (int y0 = 0; y0 < h;) {
        const int rows = h - y0 < kBatchRows ? h - y0 : kBatchRows;
        const int length = encode_row_records(picture.view(), y0, rows, threshold, grey.get(), batch.get());
        console_print(MessageLevel::info, "发送第 %d-%d 行数据，大小=%d bytes\n", y0, y0 + rows - 1, length);
        const int written = zk_write(handle, batch.get(), length);
        if (written < 0) {
            console_print(MessageLevel::error, "发送数据失败: ret=%d，在行 %d\n", written, y0);
            return ZK_ERR_WRITE;
        }
        usleep(kPauseAfterBatch);
        y0 += rows;
    }

    batch.reset();
    picture.release();
    console_print(MessageLevel::info, "通用图片打印完成\n");
    return ZK_OK;
}

extern "C" ZK_API int zk_print_image_simple(int handle, const char *image_path)
{
    if (!image_path) return ZK_ERR_PARAM;
    int w, h;
    {
        // Only the size is needed here; the chosen printer decodes anew.
        DecodedPicture picture;
        if (!picture.decode_file(image_path)) {
            console_print(MessageLevel::error, "无法读取图片信息: %s\n", image_path);
            return decode_failure_result(picture.error(), image_path);
        }
        w = picture.width();
        h = picture.height();
    }
    console_print(MessageLevel::info, "图片尺寸: %dx%d\n", w, h);
    if (h <= escpos::kBandDots) {
        console_print(MessageLevel::info, "使用1B 2A命令打印小高度图片\n");
        return zk_print_image_1b2a(handle, image_path, kDefaultThreshold);
    }
    console_print(MessageLevel::info, "使用通用方式打印大高度图片\n");
    return zk_print_image_universal(handle, image_path, kDefaultThreshold);
}
