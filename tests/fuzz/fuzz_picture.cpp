// Picture files from memory through the decoder and the grey plane: every
// format the decoder reads, and the formats it refuses by name. A decoded
// picture must lie within the picture limits, have 1 to 4 channels and be
// readable in full; a refusal must say why.
#include <cstring>

#include "fuzz_support.h"
#include "picture/picture_decoder.h"
#include "picture/picture_stage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int w = 0, h = 0, c = 0;
    uint8_t *pixels = zekora::decode_picture_memory(data, size, &w, &h, &c);
    if (!pixels) {
        const char *reason = zekora::picture_failure_reason();
        fuzz::require(reason && reason[0] != '\0', "a refused picture has a reason");
        return 0;
    }
    fuzz::require(w >= 1 && w <= zekora::kMaxPictureWidth, "width within the limit");
    fuzz::require(h >= 1 && h <= zekora::kMaxPictureHeight, "height within the limit");
    fuzz::require(static_cast<long long>(w) * h <= zekora::kMaxPicturePixels, "pixel count within the limit");
    fuzz::require(c >= 1 && c <= 4, "1 to 4 channels");
    // Every pixel is read once, as the grey plane reads it, so the
    // sanitizers see any pixel outside the block the decoder gave. Above
    // 4 Mi pixels (which small inputs reach only with blank pictures) the
    // first and last rows stand for the rest, to keep runs fast.
    const std::size_t row = static_cast<std::size_t>(w);
    const std::size_t count = row * static_cast<std::size_t>(h);
    const bool sampled = count > (std::size_t{1} << 22);
    unsigned long long sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (sampled && i == row && count > 2 * row) i = count - row;
        sum += static_cast<unsigned>(zekora::get_pixel_grey(pixels, c, i * static_cast<std::size_t>(c)));
    }
    fuzz::require(sum <= 255ull * count, "grey values within 0..255");
    zekora::free_picture_pixels(pixels);
    return 0;
}
