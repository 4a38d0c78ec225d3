// The reductions of a grey plane to dots: Floyd-Steinberg and Atkinson
// error diffusion, and the ordered dither with the 8 x 8 Bayer matrix.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "picture/picture_fit.h"

namespace zekora {
namespace {

inline int clamp_grey(int v)
{
    return std::min(std::max(v, 0), 255);
}

// a / 16 truncated toward zero, as C's division does, without a branch.
inline int sixteenth(int a)
{
    return (a + ((a >> 31) & 15)) >> 4;
}

// Floyd-Steinberg, left to right on every row: 7/16 of a pixel's error to
// the next pixel, 3/16, 5/16 and 1/16 to the pixels below left, below and
// below right. The error a pixel receives is summed first and divided by
// 16 once (truncated), its value clamped to 0..255, and a value of 128 or
// less is a dot: the arithmetic of Pillow's Image.convert("1"), so that the
// dots are the same as Pillow's.
//
// `below` holds what one row passes to the next: below[x + 1] is the sum for
// pixel x (three sixteenths of the pixel above right, five of the one above
// and one of the one above left), read before it is overwritten, so one
// array of w + 2 sums serves the whole plane.
struct DiffusionRow {
    uint8_t *pixels;
    int right = 0;   // 7 x the error of the pixel before
    int pending = 0; // 5 x the error of the pixel before + that of the one before it
    int before = 0;  // the error of the pixel before
};

inline void diffuse(DiffusionRow &r, int x, int *below)
{
    const int value = clamp_grey(r.pixels[x] + sixteenth(r.right + below[x + 1]));
    const int out = -(value > 128) & kDitheredBlank;
    r.pixels[x] = static_cast<uint8_t>(out);
    const int error = value - out;
    below[x] = 3 * error + r.pending;
    r.pending = 5 * error + r.before;
    r.before = error;
    r.right = 7 * error;
}

// Two rows at a time, the second two pixels behind the first: pixel x of
// the lower row needs the upper row's errors up to pixel x + 1, and reads
// below[x + 1] after the upper row wrote it and before the upper row's next
// write lands two places on. The two rows' steps do not wait for each
// other, so the processor overlaps them; the dots are those of one row after
// the other.
void floyd_steinberg(uint8_t *plane, int width, int height, int *below)
{
    const std::size_t stride = static_cast<std::size_t>(width);
    int y = 0;
    if (width >= 2) {
        for (; y + 2 <= height; y += 2) {
            DiffusionRow upper{plane + static_cast<std::size_t>(y) * stride};
            DiffusionRow lower{upper.pixels + stride};
            diffuse(upper, 0, below);
            diffuse(upper, 1, below);
            for (int x = 2; x < width; ++x) {
                diffuse(upper, x, below);
                diffuse(lower, x - 2, below);
            }
            below[width] = upper.pending;
            diffuse(lower, width - 2, below);
            diffuse(lower, width - 1, below);
            below[width] = lower.pending;
        }
    }
    for (; y < height; ++y) {
        DiffusionRow row{plane + static_cast<std::size_t>(y) * stride};
        for (int x = 0; x < width; ++x) diffuse(row, x, below);
        below[width] = row.pending;
    }
}

// Atkinson: an eighth of a pixel's error (truncated) to each of the next two
// pixels, the three below (left, under, right) and the one two rows below;
// the other quarter is dropped. Values are not clamped; a value below 128
// is a dot. Three rows of error sums (this row and the two below it), each
// with one place before the row and two after it; `rows` turns with every
// row done.
void atkinson(uint8_t *plane, int width, int height, int **rows)
{
    const std::size_t span = static_cast<std::size_t>(width) + 3;
    for (int y = 0; y < height; ++y) {
        uint8_t *row = plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        int *here = rows[0] + 1;
        int *next = rows[1] + 1;
        int *after = rows[2] + 1;
        for (int x = 0; x < width; ++x) {
            const int value = row[x] + here[x];
            const int out = -(value >= 128) & kDitheredBlank;
            row[x] = static_cast<uint8_t>(out);
            const int share = (value - out) / 8;
            here[x + 1] += share;
            here[x + 2] += share;
            next[x - 1] += share;
            next[x] += share;
            next[x + 1] += share;
            after[x] += share;
        }
        int *done = rows[0];
        std::memset(done, 0, span * sizeof *done);
        rows[0] = rows[1];
        rows[1] = rows[2];
        rows[2] = done;
    }
}

// The 8 x 8 Bayer matrix, built by the compiler from the 2 x 2 one: each
// step puts 4M, 4M + 2, 4M + 3 and 4M + 1 in the four quarters.
struct BayerMatrix {
    int value[8][8];
};

constexpr BayerMatrix make_bayer()
{
    BayerMatrix m{};
    m.value[0][0] = 0;
    for (int size = 1; size < 8; size *= 2) {
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const int v = 4 * m.value[y][x];
                m.value[y][x] = v;
                m.value[y][x + size] = v + 2;
                m.value[y + size][x] = v + 3;
                m.value[y + size][x + size] = v + 1;
            }
        }
    }
    return m;
}

// The smallest grey value that is no dot against each matrix entry M: a
// value g is a dot where 128 g < 255 (2 M + 1), i.e. below
// 255 (2 M + 1) / 128 (never a whole number), so the limit is its floor + 1.
struct OrderedLimits {
    uint8_t limit[8][8];
};

constexpr OrderedLimits make_ordered_limits()
{
    const BayerMatrix m = make_bayer();
    OrderedLimits t{};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) t.limit[y][x] = static_cast<uint8_t>(255 * (2 * m.value[y][x] + 1) / 128 + 1);
    return t;
}

constexpr OrderedLimits kOrderedLimits = make_ordered_limits();

// Rows y0 .. y0 + height - 1 of the picture.
void ordered(uint8_t *plane, int width, int y0, int height)
{
    for (int y = 0; y < height; ++y) {
        uint8_t *row = plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        const uint8_t *limits = kOrderedLimits.limit[(y0 + y) & 7];
        for (int x = 0; x < width; ++x) row[x] = row[x] < limits[x & 7] ? kDitheredDot : kDitheredBlank;
    }
}

} // namespace

bool Ditherer::start(int width, Reduction method)
{
    width_ = width;
    method_ = method;
    std::size_t count = 0;
    if (method == Reduction::floyd_steinberg) count = static_cast<std::size_t>(width) + 2;
    if (method == Reduction::atkinson) count = 3 * (static_cast<std::size_t>(width) + 3);
    if (count == 0) return true;
    errors_ = allocate_block<int>(count);
    if (!errors_) return false;
    std::memset(errors_.get(), 0, count * sizeof(int));
    const std::size_t span = static_cast<std::size_t>(width) + 3;
    for (int r = 0; r < 3; ++r) atkinson_[r] = errors_.get() + r * span;
    return true;
}

void Ditherer::rows(uint8_t *rows, int y0, int count)
{
    switch (method_) {
    case Reduction::threshold:
        return;
    case Reduction::ordered:
        ordered(rows, width_, y0, count);
        return;
    case Reduction::floyd_steinberg:
        floyd_steinberg(rows, width_, count, errors_.get());
        return;
    case Reduction::atkinson:
        atkinson(rows, width_, count, atkinson_);
        return;
    }
}

bool dither_plane(uint8_t *plane, int width, int height, Reduction method)
{
    Ditherer ditherer;
    if (!ditherer.start(width, method)) return false;
    ditherer.rows(plane, 0, height);
    return true;
}

} // namespace zekora
