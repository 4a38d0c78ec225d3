#include "png_file.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace zkvp {

bool write_png(const std::string &path, const Bitmap &page)
{
    if (page.empty()) return false;
    const std::vector<uint8_t> pixels = grey_pixels(page);
    return stbi_write_png(path.c_str(), page.width, page.height, 1, pixels.data(), page.width) != 0;
}

} // namespace zkvp
