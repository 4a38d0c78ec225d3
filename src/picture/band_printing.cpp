// A picture file as 24-dot ESC * bands (mode 33, double density), the whole
// stream built in one block by the picture core and sent in one write.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/console.h"
#include "common/heap_block.h"
#include "picture/picture_core.h"
#include "picture/picture_print.h"
#include "zekora.h"

using namespace zekora;

namespace {

// In microseconds, so 50 ms; the wait happens only after a write that did not fail.
constexpr useconds_t kPauseAfterStream = 50000;

} // namespace

extern "C" ZK_API int zk_print_image_1b2a(int handle, const char *image_path, int threshold)
{
    DecodedPicture picture;
    int rc = load_print_picture(image_path, threshold, picture);
    if (rc != ZK_OK) return rc;
    // load_print_picture has already had the caller's raw value. Dots are dark when grey is below
    // the threshold, so a 0 left here would print a blank picture.
    if (threshold == 0) threshold = kDefaultThreshold;

    const int w = picture.width();
    const int h = picture.height();
    // A picture too large for the plane or the stream is turned away before
    // anything is sent.
    int plane_size, bands, stream_size;
    if (!grey_plane_size(w, h, &plane_size)) {
        console_print(MessageLevel::error, "灰度数据分配失败\n");
        return ZK_ERR_RESOURCE;
    }
    if (!band_stream_size(w, h, &bands, &stream_size)) {
        console_print(MessageLevel::error, "总命令缓冲区分配失败\n");
        return ZK_ERR_RESOURCE;
    }

    // From here on the printer has been sent data, so a failed allocation below returns with the
    // init sent but no picture.
    rc = send_picture_init(handle);
    if (rc != ZK_OK) return rc;

    HeapBlock<uint8_t> plane = make_grey_plane(picture.view());
    if (!plane) {
        console_print(MessageLevel::error, "灰度数据分配失败\n");
        return ZK_ERR_RESOURCE;
    }
    // encode_band writes without a bounds check, so stream_size must cover every band with its
    // commands.
    HeapBlock<uint8_t> stream = allocate_block<uint8_t>(static_cast<std::size_t>(stream_size));
    if (!stream) {
        console_print(MessageLevel::error, "总命令缓冲区分配失败\n");
        return ZK_ERR_RESOURCE;
    }

    uint8_t *out = stream.get();
    for (int b = 0; b < bands; ++b) {
        // A height of 50 gives rows 0-23, 24-47 and a short last band of rows 48-49, whose missing
        // rows encode_band leaves blank.
        const BandSpan span = band_span(h, b);
        console_print(MessageLevel::info, "处理第%d组: 行%d-%d (共%d行)\n", b + 1, span.y0, span.y0 + span.rows - 1, span.rows);
        // The returned pointer is just past this band's carriage return, where the next band
        // starts.
        out = encode_band(plane.get(), w, span, threshold, out);
    }

    console_print(MessageLevel::info, "发送1B 2A 21数据，图片尺寸=%dx%d，分组数=%d，总命令大小=%d bytes\n", w, h, bands, stream_size);
    const int written = zk_write(handle, stream.get(), stream_size);
    // Freed before the result is checked, so neither the error return nor the pause holds the
    // buffers.
    stream.reset();
    plane.reset();
    picture.release();
    if (written < 0) {
        console_print(MessageLevel::error, "发送数据失败: ret=%d\n", written);
        return ZK_ERR_WRITE;
    }
    usleep(kPauseAfterStream);
    console_print(MessageLevel::info, "1B 2A 21打印完成\n");
    return ZK_OK;
}
