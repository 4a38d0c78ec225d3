#include "picture/picture_stage.h"

#include <cfloat>
#include <cstdio>

#include "picture/picture_decoder.h"
#include "picture/picture_sizes.h"
#include "zekora.h"

namespace zekora {

bool DecodedPicture::decode(const char *path)
{
    release();
    int w = 0, h = 0, c = 0;
    uint8_t *pixels = decode_picture_file(path, &w, &h, &c);
    if (!pixels) return false;
    pixels_ = pixels;
    width_ = w;
    height_ = h;
    channels_ = c;
    return true;
}

void DecodedPicture::release()
{
    free_picture_pixels(pixels_);
    pixels_ = nullptr;
    width_ = height_ = channels_ = 0;
}

int DecodedPicture::grey_at(int x, int y) const
{
    return get_pixel_grey(pixels_, channels_, offset(x, y));
}

namespace {

// Where the compiler evaluates float expressions in a wider format (x87
// maths), every step goes through a volatile float so that it is rounded to
// single precision as it would be on any other machine.
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD != 0
using SingleStep = volatile float;
#else
using SingleStep = float;
#endif

// Each product and each sum is one single-precision operation, in this
// order; the picture sources are built without contraction into fused
// multiply-adds, so the truncated result is the same on every machine.
int luminance(const uint8_t *rgb)
{
    SingleStep red = static_cast<float>(rgb[0]) * 0.299f;
    SingleStep green = static_cast<float>(rgb[1]) * 0.587f;
    SingleStep t = red + green;
    SingleStep blue = static_cast<float>(rgb[2]) * 0.114f;
    t = blue + t;
    return static_cast<int>(t);
}

} // namespace

int get_pixel_grey(const uint8_t *pixels, int channels, std::size_t offset)
{
    const uint8_t *p = pixels + offset;
    int grey;
    switch (channels) {
    case 1: grey = p[0]; break;
    case 2: grey = p[1] < 128 ? 255 : p[0]; break;
    case 3: grey = luminance(p); break;
    case 4: grey = p[3] < 128 ? 255 : luminance(p); break;
    default: grey = 255; break;
    }
    if (grey < 0) return 0;
    if (grey > 255) return 255;
    return grey;
}

HeapBlock<uint8_t> make_grey_plane(const DecodedPicture &picture)
{
    const int w = picture.width();
    const int h = picture.height();
    int size;
    if (!grey_plane_size(w, h, &size)) return HeapBlock<uint8_t>();
    HeapBlock<uint8_t> plane = allocate_block<uint8_t>(static_cast<std::size_t>(size));
    if (!plane) return plane;
    uint8_t *out = plane.get();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) *out++ = static_cast<uint8_t>(picture.grey_at(x, y));
    return plane;
}

int load_print_picture(const char *image_path, int threshold, DecodedPicture &picture)
{
    if (!image_path || threshold < 0 || threshold > 255) {
        std::printf("参数错误: image_path=%s, threshold=%d\n", image_path ? image_path : "NULL",
                    threshold);
        return ZK_ERR_PARAM;
    }
    std::printf("开始加载图片: %s\n", image_path);
    if (!picture.decode(image_path)) {
        std::printf("加载图片失败: %s\n", picture_failure_reason());
        return ZK_ERR_PARAM;
    }
    std::printf("图片信息: 宽度=%d, 高度=%d, 通道数=%d\n", picture.width(), picture.height(),
                picture.channels());
    return ZK_OK;
}

int send_picture_init(int handle)
{
    static const uint8_t init[] = {0x1B, 0x40};
    int written = zk_write(handle, init, sizeof init);
    if (written < 0) {
        std::printf("发送初始化命令失败: ret=%d\n", written);
        return ZK_ERR_WRITE;
    }
    return ZK_OK;
}

} // namespace zekora
