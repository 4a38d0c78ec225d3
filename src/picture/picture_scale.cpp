// Scaling grey planes: a separable resampler with the bicubic kernel
// (a = -0.5) widened by the scale when shrinking, weights computed once per
// direction in double precision and applied in 22-bit fixed point, rows
// first and then columns, each pass rounded and clamped to a byte. This is
// the arithmetic of Pillow's Image.resize(..., BICUBIC) on an "L" picture,
// so the scaled planes are Pillow's own.
//
// The row pass runs on eight rows at a time, laid side by side (byte r of
// column c at 8 c + r), so that every weight multiplies eight pixels in one
// vector step (with AVX2 where the processor has it, found at run time);
// the column pass multiplies whole rows, a plain loop the compiler
// vectorises, built for the processor the library is built for and again
// for AVX2.
#include "picture/picture_fit.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "picture/picture_core.h"
#include "picture/picture_sizes.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZEKORA_SCALE_AVX2 1
#include <immintrin.h>
#endif

namespace zekora {
namespace {

constexpr int kPrecisionBits = 22;
constexpr int32_t kHalf = 1 << (kPrecisionBits - 1);
constexpr int kGroup = 8; // rows of one step of the row pass

double bicubic(double x)
{
    constexpr double a = -0.5;
    if (x < 0.0) x = -x;
    if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1;
    if (x < 2.0) return (((x - 5) * x + 8) * x - 4) * a;
    return 0.0;
}

inline uint8_t clip8(int32_t sum)
{
    const int32_t v = sum >> kPrecisionBits;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// --- the row pass -------------------------------------------------------------

inline uint64_t load64(const uint8_t *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void store64(uint8_t *p, uint64_t v)
{
    std::memcpy(p, &v, 8);
}

// Turns an 8 x 8 block of bytes: v[r] holds row r, its byte c (counted from
// the least significant) column c; afterwards v[c] holds column c, its byte
// r row r. Three rounds exchange bytes, pairs and quads of neighbouring
// rows. Byte order in memory does not matter: the same turn holds for
// either.
inline void turn_block(uint64_t (&v)[8])
{
    constexpr uint64_t bytes = 0x00FF00FF00FF00FFull, pairs = 0x0000FFFF0000FFFFull, quads = 0x00000000FFFFFFFFull;
    for (int r = 0; r < 8; r += 2) {
        const uint64_t a = v[r], b = v[r + 1];
        v[r] = (a & bytes) | ((b & bytes) << 8);
        v[r + 1] = ((a >> 8) & bytes) | (b & ~bytes);
    }
    for (int r = 0; r < 8; r += 4)
        for (int i = 0; i < 2; ++i) {
            const uint64_t a = v[r + i], b = v[r + i + 2];
            v[r + i] = (a & pairs) | ((b & pairs) << 16);
            v[r + i + 2] = ((a >> 16) & pairs) | (b & ~pairs);
        }
    for (int i = 0; i < 4; ++i) {
        const uint64_t a = v[i], b = v[i + 4];
        v[i] = (a & quads) | (b << 32);
        v[i + 4] = (a >> 32) | (b & ~quads);
    }
}

// Eight rows of `width` pixels side by side into `side` (8 x (width + taps)
// bytes: byte r of column c at 8 c + r; the columns past the end are zero,
// so every output reads `taps` columns).
inline __attribute__((always_inline)) void lay_side_by_side(const uint8_t *const *rows, int width, int taps,
                                                             uint8_t *side)
{
    int c = 0;
    for (; c + 8 <= width; c += 8) {
        uint64_t v[8];
        for (int r = 0; r < kGroup; ++r) v[r] = load64(rows[r] + c);
        turn_block(v);
        for (int k = 0; k < 8; ++k) store64(side + static_cast<std::size_t>(c + k) * kGroup, v[k]);
    }
    for (; c < width; ++c)
        for (int r = 0; r < kGroup; ++r) side[c * kGroup + r] = rows[r][c];
    std::memset(side + static_cast<std::size_t>(width) * kGroup, 0, static_cast<std::size_t>(taps) * kGroup);
}

// The eight scaled rows, side by side in `done` (8 bytes an output column),
// back into rows.
inline __attribute__((always_inline)) void lay_back(const uint8_t *done, int width, uint8_t *const *out)
{
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        uint64_t v[8];
        for (int k = 0; k < 8; ++k) v[k] = load64(done + static_cast<std::size_t>(x + k) * kGroup);
        turn_block(v);
        for (int k = 0; k < 8; ++k) store64(out[k] + x, v[k]);
    }
    for (; x < width; ++x)
        for (int r = 0; r < kGroup; ++r) out[r][x] = done[x * kGroup + r];
}

void rows_generic(const ScaleWeights &w, const uint8_t *const *in, int width, uint8_t *side, uint8_t *done,
                  uint8_t *const *out)
{
    lay_side_by_side(in, width, w.taps, side);
    const int taps = w.taps;
    for (int x = 0; x < w.out_size; ++x) {
        const int32_t *k = w.weights.get() + static_cast<std::size_t>(x) * taps;
        const uint8_t *p = side + static_cast<std::size_t>(w.first[x]) * kGroup;
        int32_t sum[kGroup];
        for (int r = 0; r < kGroup; ++r) sum[r] = kHalf;
        for (int t = 0; t < taps; ++t, p += kGroup)
            for (int r = 0; r < kGroup; ++r) sum[r] += static_cast<int32_t>(p[r]) * k[t];
        for (int r = 0; r < kGroup; ++r) done[static_cast<std::size_t>(x) * kGroup + r] = clip8(sum[r]);
    }
    lay_back(done, w.out_size, out);
}

#if defined(ZEKORA_SCALE_AVX2)
// The same with the eight sums of a column in one register.
__attribute__((target("avx2"))) void rows_avx2(const ScaleWeights &w, const uint8_t *const *in, int width,
                                               uint8_t *side, uint8_t *done, uint8_t *const *out)
{
    lay_side_by_side(in, width, w.taps, side);
    const int taps = w.taps;
    const __m256i half = _mm256_set1_epi32(kHalf);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i top = _mm256_set1_epi32(255);
    // The low byte of each 32-bit lane, in lane order, into the low 8 bytes
    // of each 128-bit half.
    const __m256i low_bytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8,
                                               12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    for (int x = 0; x < w.out_size; ++x) {
        const int32_t *k = w.weights.get() + static_cast<std::size_t>(x) * taps;
        const uint8_t *p = side + static_cast<std::size_t>(w.first[x]) * kGroup;
        __m256i sum = half;
        for (int t = 0; t < taps; ++t, p += kGroup) {
            const __m256i pixels = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
            sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(pixels, _mm256_set1_epi32(k[t])));
        }
        sum = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(sum, kPrecisionBits), zero), top);
        const __m256i bytes = _mm256_shuffle_epi8(sum, low_bytes);
        const uint32_t first_four = static_cast<uint32_t>(_mm256_cvtsi256_si32(bytes));
        const uint32_t last_four = static_cast<uint32_t>(_mm256_extract_epi32(bytes, 4));
        std::memcpy(done + static_cast<std::size_t>(x) * kGroup, &first_four, 4);
        std::memcpy(done + static_cast<std::size_t>(x) * kGroup + 4, &last_four, 4);
    }
    lay_back(done, w.out_size, out);
}
#endif

// One row on its own (the last rows of a strip, fewer than eight).
void one_row(const ScaleWeights &w, const uint8_t *in, int width, uint8_t *out)
{
    for (int x = 0; x < w.out_size; ++x) {
        const int32_t *k = w.weights.get() + static_cast<std::size_t>(x) * w.taps;
        const int first = w.first[x];
        const int count = w.count[x];
        int32_t sum = kHalf;
        for (int t = 0; t < count && first + t < width; ++t) sum += static_cast<int32_t>(in[first + t]) * k[t];
        out[x] = clip8(sum);
    }
}

// --- the column pass ----------------------------------------------------------

inline __attribute__((always_inline)) void column_kernel(const uint8_t *rows, std::size_t stride, const int32_t *k,
                                                          int count, int width, int32_t *sums, uint8_t *out)
{
    for (int x = 0; x < width; ++x) sums[x] = kHalf;
    for (int t = 0; t < count; ++t, rows += stride) {
        const int32_t weight = k[t];
        for (int x = 0; x < width; ++x) sums[x] += static_cast<int32_t>(rows[x]) * weight;
    }
    for (int x = 0; x < width; ++x) out[x] = clip8(sums[x]);
}

void column_generic(const uint8_t *rows, std::size_t stride, const int32_t *k, int count, int width, int32_t *sums,
                    uint8_t *out)
{
    column_kernel(rows, stride, k, count, width, sums, out);
}

#if defined(ZEKORA_SCALE_AVX2)
__attribute__((target("avx2"))) void column_avx2(const uint8_t *rows, std::size_t stride, const int32_t *k, int count,
                                                 int width, int32_t *sums, uint8_t *out)
{
    column_kernel(rows, stride, k, count, width, sums, out);
}
#endif

} // namespace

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

bool ScaleWeights::make(int in, int out)
{
    in_size = in;
    out_size = out;
    const double scale = static_cast<double>(in) / out;
    const double widen = scale < 1.0 ? 1.0 : scale;
    const double support = 2.0 * widen;
    // Sides are at most 2^25 pixels, so the taps and the weights' count
    // stay far inside an int and a size_t.
    taps = static_cast<int>(std::ceil(support)) * 2 + 1;
    weights = allocate_block<int32_t>(static_cast<std::size_t>(out) * static_cast<std::size_t>(taps));
    first = allocate_block<int>(static_cast<std::size_t>(out));
    count = allocate_block<int>(static_cast<std::size_t>(out));
    HeapBlock<double> exact = allocate_block<double>(static_cast<std::size_t>(taps));
    if (!weights || !first || !count || !exact) return false;
    for (int i = 0; i < out; ++i) {
        const double center = (i + 0.5) * scale;
        int lo = static_cast<int>(center - support + 0.5);
        if (lo < 0) lo = 0;
        int hi = static_cast<int>(center + support + 0.5);
        if (hi > in) hi = in;
        const int n = hi - lo;
        double total = 0.0;
        for (int t = 0; t < n; ++t) {
            exact[t] = bicubic((t + lo - center + 0.5) / widen);
            total += exact[t];
        }
        int32_t *k = weights.get() + static_cast<std::size_t>(i) * taps;
        for (int t = 0; t < taps; ++t) {
            const double v = t < n && total != 0.0 ? exact[t] / total : 0.0;
            k[t] = static_cast<int32_t>(v < 0 ? -0.5 + v * (1 << kPrecisionBits) : 0.5 + v * (1 << kPrecisionBits));
        }
        first[i] = lo;
        count[i] = n;
    }
    return true;
}

bool PlaneScaler::start(int width, int height, int fitted_width, int fitted_height, int strip_rows, RowSource source,
                        void *context)
{
    in_w_ = width;
    in_h_ = height;
    out_w_ = fitted_width;
    out_h_ = fitted_height;
    source_ = source;
    context_ = context;
    across_ = fitted_width != width;
    down_ = fitted_height != height;
    window_first_ = window_end_ = 0;
    if (across_ && !columns_.make(width, fitted_width)) return false;
    if (!rows_.make(height, fitted_height)) return false;
    if (!down_) {
        // Every output row is one input row.
        for (int y = 0; y < fitted_height; ++y) {
            rows_.first[y] = y;
            rows_.count[y] = 1;
        }
    }
    // The window holds the input rows (scaled across) that one strip of
    // output rows reads.
    window_rows_ = 0;
    for (int y0 = 0; y0 < fitted_height; y0 += strip_rows) {
        const int last = y0 + strip_rows < fitted_height ? y0 + strip_rows - 1 : fitted_height - 1;
        const int need = rows_.first[last] + rows_.count[last] - rows_.first[y0];
        if (need > window_rows_) window_rows_ = need;
    }
    const std::size_t ow = static_cast<std::size_t>(fitted_width);
    window_ = allocate_block<uint8_t>(static_cast<std::size_t>(window_rows_) * ow);
    sums_ = allocate_block<int32_t>(ow);
    row_ = allocate_block<uint8_t>(static_cast<std::size_t>(width));
    const int taps = across_ ? columns_.taps : 0;
    side_ = allocate_block<uint8_t>((static_cast<std::size_t>(width) + static_cast<std::size_t>(taps)) * kGroup);
    group_ = allocate_block<uint8_t>(static_cast<std::size_t>(kGroup) * static_cast<std::size_t>(width));
    done_ = allocate_block<uint8_t>(static_cast<std::size_t>(kGroup) * ow);
    return window_ && sums_ && row_ && side_ && group_ && done_;
}

void PlaneScaler::fill_window(int first, int end)
{
    const std::size_t ow = static_cast<std::size_t>(out_w_);
    // Rows the window already holds move to its front.
    int kept_first = first, kept_end = first;
    if (window_first_ <= first && first < window_end_) {
        kept_end = end < window_end_ ? end : window_end_;
        std::memmove(window_.get(), window_.get() + static_cast<std::size_t>(first - window_first_) * ow,
                     static_cast<std::size_t>(kept_end - kept_first) * ow);
    }
    int y = kept_end;
    if (across_) {
#if defined(ZEKORA_SCALE_AVX2)
        const bool wide = avx2_usable();
#endif
        for (; y + kGroup <= end; y += kGroup) {
            const uint8_t *in[kGroup];
            uint8_t *out[kGroup];
            for (int r = 0; r < kGroup; ++r) {
                in[r] = source_(context_, y + r, group_.get() + static_cast<std::size_t>(r) * in_w_);
                out[r] = window_.get() + static_cast<std::size_t>(y + r - first) * ow;
            }
#if defined(ZEKORA_SCALE_AVX2)
            if (wide) {
                rows_avx2(columns_, in, in_w_, side_.get(), done_.get(), out);
                continue;
            }
#endif
            rows_generic(columns_, in, in_w_, side_.get(), done_.get(), out);
        }
        for (; y < end; ++y)
            one_row(columns_, source_(context_, y, row_.get()), in_w_,
                    window_.get() + static_cast<std::size_t>(y - first) * ow);
    } else {
        for (; y < end; ++y) {
            uint8_t *out = window_.get() + static_cast<std::size_t>(y - first) * ow;
            const uint8_t *in = source_(context_, y, out);
            if (in != out) std::memcpy(out, in, ow);
        }
    }
    window_first_ = first;
    window_end_ = end;
}

void PlaneScaler::rows(int y0, int count, uint8_t *out)
{
    const int last = y0 + count - 1;
    fill_window(rows_.first[y0], rows_.first[last] + rows_.count[last]);
    const std::size_t ow = static_cast<std::size_t>(out_w_);
#if defined(ZEKORA_SCALE_AVX2)
    const bool wide = avx2_usable();
#endif
    for (int y = y0; y <= last; ++y) {
        uint8_t *dest = out + static_cast<std::size_t>(y - y0) * ow;
        const uint8_t *first_row = window_.get() + static_cast<std::size_t>(rows_.first[y] - window_first_) * ow;
        if (!down_) {
            std::memcpy(dest, first_row, ow);
            continue;
        }
        const int32_t *k = rows_.weights.get() + static_cast<std::size_t>(y) * rows_.taps;
#if defined(ZEKORA_SCALE_AVX2)
        if (wide) {
            column_avx2(first_row, ow, k, rows_.count[y], out_w_, sums_.get(), dest);
            continue;
        }
#endif
        column_generic(first_row, ow, k, rows_.count[y], out_w_, sums_.get(), dest);
    }
}

namespace {

struct PlaneRows {
    const uint8_t *plane;
    std::size_t stride;
};

const uint8_t *plane_row(void *context, int y, uint8_t *)
{
    const auto *p = static_cast<const PlaneRows *>(context);
    return p->plane + static_cast<std::size_t>(y) * p->stride;
}

} // namespace

HeapBlock<uint8_t> scale_grey_plane(const uint8_t *plane, int width, int height, int stride, int fitted_width,
                                    int fitted_height)
{
    int size;
    if (!grey_plane_size(fitted_width, fitted_height, &size)) return HeapBlock<uint8_t>();
    HeapBlock<uint8_t> out = allocate_block<uint8_t>(static_cast<std::size_t>(size));
    if (!out) return out;
    PlaneRows rows{plane, static_cast<std::size_t>(stride)};
    PlaneScaler scaler;
    constexpr int kStrip = 256;
    if (!scaler.start(width, height, fitted_width, fitted_height, kStrip, plane_row, &rows)) return HeapBlock<uint8_t>();
    for (int y = 0; y < fitted_height; y += kStrip) {
        const int n = fitted_height - y < kStrip ? fitted_height - y : kStrip;
        scaler.rows(y, n, out.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(fitted_width));
    }
    return out;
}

} // namespace zekora
