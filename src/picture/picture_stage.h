// The picture stage that every consumer of a picture file goes through:
// decoding, the grey value of a pixel (0 black .. 255 white, transparent is
// white), the grey plane, the dark rule and the row packing, plus the
// prologue and the initialisation shared by the two ESC/POS picture printers.
#ifndef ZEKORA_PICTURE_PICTURE_STAGE_H
#define ZEKORA_PICTURE_PICTURE_STAGE_H

#include <cstddef>
#include <cstdint>

#include "common/heap_block.h"

namespace zekora {

// Owns the pixels of one decoded picture: w x h pixels of c interleaved
// 8-bit channels, rows top to bottom. Released on destruction or release().
class DecodedPicture {
public:
    DecodedPicture() = default;
    ~DecodedPicture() { release(); }
    DecodedPicture(const DecodedPicture &) = delete;
    DecodedPicture &operator=(const DecodedPicture &) = delete;

    // Decodes the file with its own channel count; false when the decoder
    // gives no pixels (picture_failure_reason() tells why).
    bool decode(const char *path);
    void release();

    int width() const { return width_; }
    int height() const { return height_; }
    int channels() const { return channels_; }
    const uint8_t *pixels() const { return pixels_; }

    // Byte offset of pixel (x, y) in pixels().
    std::size_t offset(int x, int y) const
    {
        return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                static_cast<std::size_t>(x)) * static_cast<std::size_t>(channels_);
    }
    int grey_at(int x, int y) const;

private:
    uint8_t *pixels_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int channels_ = 0;
};

// Grey value of the pixel at byte `offset` of a picture with `channels`
// channels: grey as stored; alpha below 128 gives white; RGB by the
// single-precision luminance R * 0.299 + G * 0.587 + B * 0.114, truncated.
int get_pixel_grey(const uint8_t *pixels, int channels, std::size_t offset);

// A w x h plane of grey values, row-major; empty when it cannot be had.
HeapBlock<uint8_t> make_grey_plane(const DecodedPicture &picture);

// A dot is printed where the grey value is strictly below the threshold.
inline bool is_dark(int grey, int threshold)
{
    return grey < threshold;
}

// Packs one row of `width` pixels into (width + 7) / 8 bytes: bit 7 of byte
// k is pixel 8k, a set bit is a dark pixel, bits past the row's end stay 0.
// grey_of(x) gives the grey value of pixel x of the row.
template <typename GreyOf>
void pack_row(int width, int threshold, GreyOf grey_of, uint8_t *out)
{
    for (int x0 = 0, k = 0; x0 < width; x0 += 8, ++k) {
        uint8_t byte = 0;
        for (int bit = 0; bit < 8 && x0 + bit < width; ++bit)
            if (is_dark(grey_of(x0 + bit), threshold)) byte |= static_cast<uint8_t>(0x80 >> bit);
        out[k] = byte;
    }
}

// Prologue of the ESC/POS picture printers: checks the path and the
// threshold (0..255), decodes the file and prints its progress. ZK_OK with
// `picture` loaded, or ZK_ERR_PARAM with nothing sent.
int load_print_picture(const char *image_path, int threshold, DecodedPicture &picture);

// Sends 1B 40 ahead of a picture. ZK_OK, or ZK_ERR_WRITE (with its message)
// when the write fails.
int send_picture_init(int handle);

} // namespace zekora

#endif
