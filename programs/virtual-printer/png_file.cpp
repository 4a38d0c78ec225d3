#include "png_file.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace zkvp {

namespace {

void append(void *context, void *data, int size)
{
    auto *out = static_cast<std::vector<uint8_t> *>(context);
    const auto *bytes = static_cast<const uint8_t *>(data);
    out->insert(out->end(), bytes, bytes + size);
}

} // namespace

bool encode_png(const Bitmap &page, std::vector<uint8_t> *out)
{
    // Pages are mostly white: a light compression keeps them small and
    // several times faster to write than the default.
    stbi_write_png_compression_level = 2;
    out->clear();
    if (page.empty()) return false;
    const std::vector<uint8_t> pixels = grey_pixels(page);
    return stbi_write_png_to_func(append, out, page.width, page.height, 1, pixels.data(), page.width) != 0;
}

} // namespace zkvp
