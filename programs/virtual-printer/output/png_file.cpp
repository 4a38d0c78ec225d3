#include "output/png_file.h"

#include <spng.h>

#include <cstdlib>
#include <memory>

namespace zkvp {

namespace {

struct ContextFree {
    void operator()(spng_ctx *ctx) const { spng_ctx_free(ctx); }
};

struct BufferFree {
    void operator()(void *p) const { std::free(p); }
};

// Rows packed eight dots a byte, the leftmost in bit 7, 1 white (PNG's
// grey at bit depth 1); the bits past a row's end are white.
std::vector<uint8_t> packed_rows(const Bitmap &page)
{
    const std::size_t row_bytes = (static_cast<std::size_t>(page.width) + 7) / 8;
    std::vector<uint8_t> rows(row_bytes * static_cast<std::size_t>(page.height), 0xFF);
    for (int y = 0; y < page.height; ++y) {
        const uint8_t *ink = page.ink.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(page.width);
        uint8_t *out = rows.data() + static_cast<std::size_t>(y) * row_bytes;
        for (int x = 0; x < page.width; ++x)
            if (ink[x]) out[x >> 3] = static_cast<uint8_t>(out[x >> 3] & ~(0x80u >> (x & 7)));
    }
    return rows;
}

} // namespace

bool encode_png(const Bitmap &page, std::vector<uint8_t> *out)
{
    out->clear();
    if (page.empty()) return false;
    std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return false;
    spng_ihdr header{};
    header.width = static_cast<uint32_t>(page.width);
    header.height = static_cast<uint32_t>(page.height);
    header.bit_depth = 1;
    header.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
    // Pages are mostly white and black in long runs: the fastest deflate
    // level and no row filter keep them small and quick to write.
    if (spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1) != 0 || spng_set_ihdr(ctx.get(), &header) != 0 ||
        spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1) != 0 ||
        spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_NONE) != 0)
        return false;
    std::vector<uint8_t> rows = packed_rows(page);
    if (spng_encode_image(ctx.get(), rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0) return false;
    std::size_t size = 0;
    int error = 0;
    std::unique_ptr<void, BufferFree> png(spng_get_png_buffer(ctx.get(), &size, &error));
    if (!png || error != 0) return false;
    const auto *bytes = static_cast<const uint8_t *>(png.get());
    out->assign(bytes, bytes + size);
    return true;
}

} // namespace zkvp
