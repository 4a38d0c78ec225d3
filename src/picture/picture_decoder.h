// The three calls the picture stage makes into the stb_image decoder, which
// is compiled into the library once (stb_image_impl.cpp) with all of its own
// functions static, so nothing of it is visible outside the library.
#ifndef ZEKORA_PICTURE_PICTURE_DECODER_H
#define ZEKORA_PICTURE_PICTURE_DECODER_H

#include <cstddef>
#include <cstdint>

namespace zekora {

// The largest width or height the decoder accepts; larger files fail to
// decode ("Very large image"). Together with the decoder's own rule that
// width x height x channels fits an int, this keeps every size derived from
// a picture (grey plane, band stream, batch buffer, TSPL bitmap and its
// text) inside an int; those sizes are still formed with checked arithmetic.
constexpr int kMaxPictureSide = 1 << 24;

// Decodes a picture file into 8-bit pixels with the file's own channel
// count (1 grey, 2 grey + alpha, 3 RGB, 4 RGBA); null when it cannot.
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
// not a picture it can read, or one it refused for want of memory or for its
// size. Callers report the first as ZK_ERR_PARAM and the others as
// ZK_ERR_RESOURCE.
enum class DecodeFailure { undecodable, out_of_memory, too_large };
DecodeFailure picture_failure_kind();

} // namespace zekora

#endif
