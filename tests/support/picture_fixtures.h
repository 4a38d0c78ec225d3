// Picture files written byte by byte by the tests themselves, and a scratch
// folder for them that is removed with everything in it: uncompressed TGA
// files (1 to 4 channels, stored top row first), BMP files (1-bit with a
// two-entry colour table, and 24-bit), and one-row grey PGM files.
#ifndef ZEKORA_TESTS_PICTURE_FIXTURES_H
#define ZEKORA_TESTS_PICTURE_FIXTURES_H

#include <cstdint>
#include <functional>
#include <string>

#include "byte_text.h"

namespace zktest {

// A fresh folder under /tmp, removed with its files on destruction.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    // The path of `name` in the folder, whether it exists or not.
    std::string file(const std::string &name) const;
    // Writes `bytes` as the file `name` and gives its path.
    std::string write(const std::string &name, const Bytes &bytes) const;

private:
    std::string path_;
};

// Writes `bytes` to `path`, replacing what was there.
void write_bytes(const std::string &path, const Bytes &bytes);

// An uncompressed TGA of w x h pixels. `pixels` holds `channels` bytes per
// pixel, rows top first, channels in the order grey[, alpha] or R, G, B[, A].
std::string write_tga(const std::string &path, int w, int h, int channels, const Bytes &pixels);

// A one-channel TGA whose pixel (x, y) has the grey value grey(x, y).
template <typename Grey>
std::string write_grey_tga(const std::string &path, int w, int h, Grey grey)
{
    Bytes pixels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels.push_back(static_cast<uint8_t>(grey(x, y)));
    return write_tga(path, w, h, 1, pixels);
}

// A BMP file: 54-byte header (file header and BITMAPINFOHEADER), a two-entry
// colour table (black, white), then the stored rows as given, each already
// padded to its stride. The header fields can be set freely to build invalid
// files.
struct BmpContent {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bits_per_pixel = 1;
    Bytes rows;               // stored rows, first stored row first
    bool bm_signature = true;
};
Bytes bmp_bytes(const BmpContent &content);

struct Rgb {
    uint8_t r, g, b;
};

// An uncompressed 24-bit BMP of w x h pixels (stored bottom row first,
// B G R, rows padded to four bytes), pixel (x, y) coloured colour(x, y) with
// y = 0 the top row.
Bytes bmp24_bytes(int w, int h, const std::function<Rgb(int, int)> &colour);

// A 24-bit BMP of w x h pixels, all of one colour.
Bytes solid_bmp(int w, int h, uint8_t r, uint8_t g, uint8_t b);

// A binary grey-scale PGM: one row of the given grey values.
Bytes grey_row_pgm(const Bytes &greys);

} // namespace zktest

#endif
