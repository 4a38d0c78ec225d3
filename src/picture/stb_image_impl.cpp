// The stb_image decoder, compiled here and nowhere else. STB_IMAGE_STATIC
// makes every stbi_ function static to this file; the picture stage reaches
// the decoder only through the three wrappers at the end.
#include "picture/picture_decoder.h"

#include <climits>
#include <cstring>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_MAX_DIMENSIONS (zekora::kMaxPictureSide)

// The decoder is third-party code: its own warnings are not ours to fix.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wtype-limits"
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace zekora {

uint8_t *decode_picture_file(const char *path, int *width, int *height, int *channels)
{
    return stbi_load(path, width, height, channels, 0);
}

uint8_t *decode_picture_memory(const uint8_t *data, std::size_t size, int *width, int *height,
                               int *channels)
{
    if (!data || size == 0 || size > static_cast<std::size_t>(INT_MAX)) return nullptr;
    return stbi_load_from_memory(data, static_cast<int>(size), width, height, channels, 0);
}

void free_picture_pixels(uint8_t *pixels)
{
    stbi_image_free(pixels);
}

const char *picture_failure_reason()
{
    const char *reason = stbi_failure_reason();
    return reason ? reason : "unknown";
}

DecodeFailure picture_failure_kind()
{
    const char *reason = stbi_failure_reason();
    if (reason && std::strcmp(reason, "outofmem") == 0) return DecodeFailure::out_of_memory;
    return DecodeFailure::undecodable;
}

} // namespace zekora
