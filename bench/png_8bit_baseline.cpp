// The virtual printer's earlier PNG writer, kept here only as the
// benchmarks' baseline: 8-bit grey through stb_image_write (every row filter
// tried, zlib level 2).
#include "png_8bit_baseline.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace zkbench {

namespace {

void append(void *context, void *data, int size)
{
    auto *out = static_cast<std::vector<uint8_t> *>(context);
    const auto *bytes = static_cast<const uint8_t *>(data);
    out->insert(out->end(), bytes, bytes + size);
}

} // namespace

bool encode_png_8bit(const zkvp::Bitmap &page, std::vector<uint8_t> *out)
{
    stbi_write_png_compression_level = 2;
    out->clear();
    if (page.empty()) return false;
    std::vector<uint8_t> pixels(page.ink.size());
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = page.ink[i] ? 0 : 255;
    return stbi_write_png_to_func(append, out, page.width, page.height, 1, pixels.data(), page.width) != 0;
}

} // namespace zkbench
