// Scaling grey planes: stb_image_resize, compiled here and nowhere else,
// with all of its functions static to this file.
#include "picture/picture_fit.h"

#include <cstddef>
#include <cstdlib>

#include "picture/picture_sizes.h"

#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STBIR_ASSERT(condition) ((void)0)
#define STBIR_MALLOC(size, context) ((void)(context), std::malloc(size))
#define STBIR_FREE(block, context) ((void)(context), std::free(block))

// The resampler is third-party code: its own warnings are not ours to fix.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#if defined(__clang__)
#pragma GCC diagnostic ignored "-Wunknown-warning-option"
#endif
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <stb_image_resize.h>
#pragma GCC diagnostic pop

namespace zekora {

bool fitted_size(int width, int height, int target, bool scale_up, int *fitted_width, int *fitted_height)
{
    if (target <= 0 || target == width || (target > width && !scale_up)) {
        *fitted_width = width;
        *fitted_height = height;
        return width > 0 && height > 0;
    }
    // height x target / width, rounded to the nearest row; the product of
    // two sides stays far inside 64 bits.
    const long long rows = (static_cast<long long>(height) * target * 2 + width) / (2LL * width);
    if (rows <= 0 || rows > 0x7FFFFFFF) return false;
    *fitted_width = target;
    *fitted_height = static_cast<int>(rows);
    return true;
}

HeapBlock<uint8_t> scale_grey_plane(const uint8_t *plane, int width, int height, int stride, int fitted_width,
                                    int fitted_height)
{
    int size;
    if (!grey_plane_size(fitted_width, fitted_height, &size)) return HeapBlock<uint8_t>();
    HeapBlock<uint8_t> out = allocate_block<uint8_t>(static_cast<std::size_t>(size));
    if (!out) return out;
    if (!stbir_resize_uint8(plane, width, height, stride, out.get(), fitted_width, fitted_height, fitted_width, 1))
        out.reset();
    return out;
}

} // namespace zekora
