// Fitting a grey plane to the paper and reducing it to dots: the scaling
// (stb_image_resize, compiled in picture_scale.cpp) and the four reductions
// (picture_dither.cpp). Both work on grey planes as the picture core makes
// them (one byte a pixel, 0 black .. 255 white, rows back to back) and
// print nothing.
#ifndef ZEKORA_PICTURE_PICTURE_FIT_H
#define ZEKORA_PICTURE_PICTURE_FIT_H

#include <cstdint>

#include "common/heap_block.h"

namespace zekora {

// The size of a width x height picture fitted to `target` dots (0: its own
// width): a wider picture is scaled down to target, a narrower one up only
// when `scale_up` is set; the height follows in proportion, rounded to the
// nearest row. False when the fitted picture has no row.
bool fitted_size(int width, int height, int target, bool scale_up, int *fitted_width, int *fitted_height);

// `plane` (height rows of width bytes, each `stride` bytes after the last)
// resampled to fitted_width x fitted_height with stb_image_resize's default
// filters (Mitchell when shrinking, Catmull-Rom when enlarging), edges
// clamped. Empty when memory cannot be had.
HeapBlock<uint8_t> scale_grey_plane(const uint8_t *plane, int width, int height, int stride, int fitted_width,
                                    int fitted_height);

// The ways a grey plane becomes dots, in the order of the public
// ZK_DITHER_ values.
enum class Reduction { threshold, floyd_steinberg, atkinson, ordered };

// The grey values the dithers leave: a dot (dark by the rule with
// kDitheredThreshold) or no dot.
constexpr uint8_t kDitheredDot = 0;
constexpr uint8_t kDitheredBlank = 255;
constexpr int kDitheredThreshold = 128;

// Dithers the plane in place, every value becoming kDitheredDot or
// kDitheredBlank (Reduction::threshold leaves it as it is: the layouts apply
// the caller's threshold). False when the error rows cannot be had; the
// plane is then unchanged.
bool dither_plane(uint8_t *plane, int width, int height, Reduction method);

} // namespace zekora

#endif
