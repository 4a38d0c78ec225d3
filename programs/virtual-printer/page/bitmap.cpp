#include "page/bitmap.h"

#include <algorithm>
#include <cstring>

namespace zkvp {

void Bitmap::fill_rect(int x, int y, int w, int h, bool v)
{
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min<long>(static_cast<long>(x) + w, width), y1 = std::min<long>(static_cast<long>(y) + h, height);
    // A rectangle wholly outside the bitmap (or of no size) leaves x1 <= x0.
    if (x0 >= x1) return;
    for (int yy = y0; yy < y1; ++yy)
        std::fill(ink.begin() + static_cast<long>(yy) * width + x0, ink.begin() + static_cast<long>(yy) * width + x1, v);
}

bool Bitmap::has_ink() const { return std::find(ink.begin(), ink.end(), 1) != ink.end(); }

int Bitmap::used_height() const
{
    for (int y = height - 1; y >= 0; --y)
        if (std::memchr(ink.data() + static_cast<size_t>(y) * width, 1, static_cast<size_t>(width))) return y + 1;
    return 0;
}

void blit(Bitmap &dst, const Bitmap &src, int x, int y, Blend blend)
{
    // Every drawn element reaches a page through here, so this is where a
    // position from a stream is clipped: the part of `src` that lies inside
    // `dst` is found first, in 64-bit arithmetic, and only indexes inside
    // both bitmaps are ever formed.
    const long long sx0 = std::max(0LL, -static_cast<long long>(x));
    const long long sy0 = std::max(0LL, -static_cast<long long>(y));
    const long long sx1 = std::min<long long>(src.width, static_cast<long long>(dst.width) - x);
    const long long sy1 = std::min<long long>(src.height, static_cast<long long>(dst.height) - y);
    // Nothing to copy: an empty source, or one wholly outside the target.
    if (sx0 >= sx1 || sy0 >= sy1) return;
    const std::size_t columns = static_cast<std::size_t>(sx1 - sx0);
    for (long long sy = sy0; sy < sy1; ++sy) {
        const uint8_t *s = src.ink.data() + static_cast<std::size_t>(sy * src.width + sx0);
        uint8_t *d = dst.ink.data() + static_cast<std::size_t>((sy + y) * dst.width + (sx0 + x));
        switch (blend) {
        case Blend::Overwrite: std::copy(s, s + columns, d); break;
        case Blend::Or:
            for (std::size_t i = 0; i < columns; ++i) d[i] |= s[i];
            break;
        case Blend::Xor:
            for (std::size_t i = 0; i < columns; ++i) d[i] ^= s[i];
            break;
        }
    }
}

Bitmap rotated(const Bitmap &src, int degrees)
{
    if (degrees == 180) {
        Bitmap out(src.width, src.height);
        std::reverse_copy(src.ink.begin(), src.ink.end(), out.ink.begin());
        return out;
    }
    if (degrees != 90 && degrees != 270) return src;
    Bitmap out(src.height, src.width);
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            if (!src.ink[static_cast<size_t>(y) * src.width + x]) continue;
            if (degrees == 90)
                out.set(src.height - 1 - y, x);
            else
                out.set(y, src.width - 1 - x);
        }
    return out;
}

Bitmap scaled(const Bitmap &src, int fx, int fy)
{
    if (fx == 1 && fy == 1) return src;
    Bitmap out(src.width * fx, src.height * fy);
    const size_t row = static_cast<size_t>(out.width);
    for (int y = 0; y < src.height; ++y) {
        // The source row widened once, then repeated fy times.
        uint8_t *first = out.ink.data() + static_cast<size_t>(y) * fy * row;
        const uint8_t *s = src.ink.data() + static_cast<size_t>(y) * src.width;
        for (int x = 0; x < src.width; ++x) std::fill(first + static_cast<size_t>(x) * fx, first + static_cast<size_t>(x + 1) * fx, s[x]);
        for (int k = 1; k < fy; ++k) std::copy(first, first + row, first + static_cast<size_t>(k) * row);
    }
    return out;
}

Bitmap resampled(const Bitmap &src, int w, int h)
{
    Bitmap out(w, h);
    if (src.empty()) return out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out.ink[static_cast<size_t>(y) * w + x] =
                src.ink[static_cast<size_t>(y * src.height / h) * src.width + x * src.width / w];
    return out;
}

void invert(Bitmap &b)
{
    for (uint8_t &v : b.ink) v ^= 1;
}

} // namespace zkvp
