// The library's resampler on a raw grey plane, for the tests that hold it
// against Pillow: scale_plane IN_W IN_H OUT_W OUT_H < plane > scaled.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "picture/picture_fit.h"

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: scale_plane IN_W IN_H OUT_W OUT_H < plane > scaled\n");
        return 2;
    }
    const int iw = std::atoi(argv[1]), ih = std::atoi(argv[2]), ow = std::atoi(argv[3]), oh = std::atoi(argv[4]);
    if (iw <= 0 || ih <= 0 || ow <= 0 || oh <= 0) return 2;
    std::vector<uint8_t> plane(static_cast<std::size_t>(iw) * static_cast<std::size_t>(ih));
    if (std::fread(plane.data(), 1, plane.size(), stdin) != plane.size()) return 2;
    zekora::HeapBlock<uint8_t> scaled = zekora::scale_grey_plane(plane.data(), iw, ih, iw, ow, oh);
    if (!scaled) return 1;
    const std::size_t size = static_cast<std::size_t>(ow) * static_cast<std::size_t>(oh);
    return std::fwrite(scaled.get(), 1, size, stdout) == size ? 0 : 1;
}
