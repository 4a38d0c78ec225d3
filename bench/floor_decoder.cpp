#include "floor_decoder.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
// Third-party code, built with its warnings off (bench/CMakeLists.txt).
#include <stb_image.h>

namespace zkbench {

uint8_t *floor_decode(const uint8_t *data, std::size_t size, int *width, int *height, int *channels)
{
    return stbi_load_from_memory(data, static_cast<int>(size), width, height, channels, 0);
}

void floor_free(uint8_t *pixels)
{
    stbi_image_free(pixels);
}

} // namespace zkbench
