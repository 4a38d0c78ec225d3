// Fitting a grey plane to the paper and reducing it to dots: the scaling
// (picture_scale.cpp) and the four reductions (picture_dither.cpp). Both
// work on grey rows as the picture core makes them (one byte a pixel,
// 0 black .. 255 white), a strip of rows at a time, and print nothing.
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

// The weights of one direction of a resampling from in_size to out_size
// pixels: output pixel i is the sum of `count[i]` input pixels from
// `first[i]`, with weights[i * taps ..] in 22-bit fixed point (the rest of
// its taps are 0).
struct ScaleWeights {
    int in_size = 0;
    int out_size = 0;
    int taps = 0;
    HeapBlock<int32_t> weights;
    HeapBlock<int> first;
    HeapBlock<int> count;

    // The bicubic kernel (a = -0.5) widened by in/out when shrinking,
    // normalised per output pixel. False when memory cannot be had.
    bool make(int in, int out);
};

// Gives row y of the input, either a pointer into the caller's own plane
// or `scratch` (the input's width in bytes) filled with it.
using RowSource = const uint8_t *(*)(void *context, int y, uint8_t *scratch);

// Resamples a width x height grey picture, read row by row from a source,
// to fitted_width x fitted_height, a strip of output rows at a time: rows
// across first, then down, as Pillow's Image.resize(..., BICUBIC) does,
// with the same dots. Input rows are read once each, in order.
class PlaneScaler {
public:
    // Prepares the weights and the buffers for strips of `strip_rows`
    // output rows. False when memory cannot be had.
    bool start(int width, int height, int fitted_width, int fitted_height, int strip_rows, RowSource source,
               void *context);
    // Output rows y0 .. y0 + count - 1 into `out` (fitted_width bytes a
    // row). Strips come in order, y0 a multiple of strip_rows and count at
    // most strip_rows.
    void rows(int y0, int count, uint8_t *out);

private:
    // Input rows first .. end - 1, scaled across, into the window.
    void fill_window(int first, int end);

    int in_w_ = 0, in_h_ = 0, out_w_ = 0, out_h_ = 0;
    bool across_ = false, down_ = false;
    RowSource source_ = nullptr;
    void *context_ = nullptr;
    ScaleWeights columns_; // across: input columns to output columns
    ScaleWeights rows_;    // down: input rows to output rows
    HeapBlock<uint8_t> window_;
    int window_rows_ = 0, window_first_ = 0, window_end_ = 0;
    HeapBlock<int32_t> sums_;
    HeapBlock<uint8_t> row_, side_, group_, done_;
};

// `plane` (height rows of width bytes, each `stride` bytes after the last)
// resampled to fitted_width x fitted_height by PlaneScaler, whole. Empty
// when memory cannot be had.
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

// Reduces a picture to dots a strip of rows at a time, the rows in order:
// the errors one strip passes on are kept for the next, so the dots are
// those of the whole plane reduced at once. Every value becomes
// kDitheredDot or kDitheredBlank (Reduction::threshold leaves the rows as
// they are: the layouts apply the caller's threshold).
class Ditherer {
public:
    // False when the error rows cannot be had.
    bool start(int width, Reduction method);
    // Rows y0 .. y0 + count - 1 of the picture, in place, `width` bytes a row.
    void rows(uint8_t *rows, int y0, int count);

private:
    int width_ = 0;
    Reduction method_ = Reduction::threshold;
    HeapBlock<int> errors_;
    int *atkinson_[3] = {nullptr, nullptr, nullptr};
};

// Dithers a whole plane in place with a Ditherer. False when the error
// rows cannot be had; the plane is then unchanged.
bool dither_plane(uint8_t *plane, int width, int height, Reduction method);

} // namespace zekora

#endif
