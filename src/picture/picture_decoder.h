// The calls the picture stage makes into the stb_image decoder, which
// is compiled into the library once (stb_image_impl.cpp) with all of its own
// functions static, so nothing of it is visible outside the library.
#ifndef ZEKORA_PICTURE_PICTURE_DECODER_H
#define ZEKORA_PICTURE_PICTURE_DECODER_H

#include <cstddef>
#include <cstdint>

namespace zekora {

// The largest picture the decoder accepts. The widest print heads (4 inches
// at 600 dpi, 8 inches at 300 dpi) are about 2,400 dots wide and the longest
// labels a few metres at 8 to 12 dots/mm, so these leave a wide margin while
// keeping every size derived from a picture (grey plane, band stream, batch
// buffer, TSPL bitmap and its text) inside an int. A file whose header
// claims more is refused before any pixel is allocated (too_large).
constexpr int kMaxPictureWidth = 16384;
constexpr int kMaxPictureHeight = 65536;
constexpr int kMaxPicturePixels = 1 << 25; // 33,554,432 pixels
// Whether a picture of width x height lies within the limits above (both
// sides at least 1 are the caller's to check).
inline bool within_picture_limits(long long width, long long height)
{
    return width <= kMaxPictureWidth && height <= kMaxPictureHeight && width * height <= kMaxPicturePixels;
}

// The decoder's own side limit: no side can be longer than the height limit.
constexpr int kMaxPictureSide = kMaxPictureHeight;

// The largest single block the decoder may take: the pixels of the largest
// picture at 16 bits per channel in four channels (8 bytes a pixel), which
// is the largest working buffer any format needs, plus 1 MiB for per-row
// filter bytes and tables. Larger requests fail as out_of_memory.
constexpr std::size_t kMaxDecoderBlock =
    static_cast<std::size_t>(kMaxPicturePixels) * 8 + (std::size_t{1} << 20);

// Decodes a picture file into 8-bit pixels with the file's own channel
// count (1 grey, 2 grey + alpha, 3 RGB, 4 RGBA); null when it cannot. The
// file (at most kMaxDecoderBlock bytes) is read once and decoded from
// memory.
uint8_t *decode_picture_file(const char *path, int *width, int *height, int *channels);

// Decodes a picture held in memory (the whole file's bytes), as
// decode_picture_file does; null when it cannot.
uint8_t *decode_picture_memory(const uint8_t *data, std::size_t size, int *width, int *height,
                               int *channels);

// Releases pixels from decode_picture_file or decode_picture_memory (null is allowed).
void free_picture_pixels(uint8_t *pixels);

// The decoder's reason for the last failure on this thread.
const char *picture_failure_reason();

// What kind of failure the last decode on this thread gave: a file that is
// not a picture it can read (also a format it does not support), one whose
// decoding ran out of memory or hit kMaxDecoderBlock, or one larger than the
// picture limits above. Callers report the first as ZK_ERR_PARAM and the
// others as ZK_ERR_RESOURCE.
enum class DecodeFailure { undecodable, out_of_memory, too_large };
DecodeFailure picture_failure_kind();

} // namespace zekora

#endif
