// One-bit pictures as the virtual printer composes them: a glyph cell, a
// barcode, a received picture or a whole page. 1 is ink (a printed dot).
#ifndef ZEKORA_VP_BITMAP_H
#define ZEKORA_VP_BITMAP_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zkvp {

struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> ink; // width * height, row-major, 1 = dot

    Bitmap() = default;
    Bitmap(int w, int h) : width(w), height(h), ink(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0) {}

    bool empty() const { return width <= 0 || height <= 0; }
    bool at(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < width && y < height && ink[static_cast<std::size_t>(y) * width + x];
    }
    void set(int x, int y, bool v = true)
    {
        if (x >= 0 && y >= 0 && x < width && y < height) ink[static_cast<std::size_t>(y) * width + x] = v;
    }
    void fill_rect(int x, int y, int w, int h, bool v = true);
    bool has_ink() const;
    // Height without the blank rows at the bottom.
    int used_height() const;
};

enum class Blend { Overwrite, Or, Xor };

// Puts `src` with its top-left corner at (x, y) of `dst`; what falls outside
// is dropped. Overwrite copies blank dots as well.
void blit(Bitmap &dst, const Bitmap &src, int x, int y, Blend blend = Blend::Or);
// Rotated clockwise by 90, 180 or 270 degrees (other values: unchanged).
Bitmap rotated(const Bitmap &src, int degrees);
// Each dot repeated `fx` times across and `fy` times down.
Bitmap scaled(const Bitmap &src, int fx, int fy);
// Nearest-neighbour resampling to w x h: destination (x, y) takes source
// (x * sw / w, y * sh / h).
Bitmap resampled(const Bitmap &src, int w, int h);
// Every dot inverted.
void invert(Bitmap &b);

} // namespace zkvp

#endif
