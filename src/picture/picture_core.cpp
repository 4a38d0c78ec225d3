#include "picture/picture_core.h"

#include <cfloat>
#include <climits>
#include <cstring>

#include "escpos/escpos_commands.h"

namespace zekora {
namespace {

// --- grey values -------------------------------------------------------------------

// The three weighted channel values, R * 0.299f, G * 0.587f and B * 0.114f
// for every byte value, each one single-precision product as the luminance
// would form it. Built by the compiler, so no code runs to fill them.
struct WeightTables {
    float red[256];
    float green[256];
    float blue[256];
};

constexpr WeightTables make_weight_tables()
{
    WeightTables t{};
    for (int v = 0; v < 256; ++v) {
        t.red[v] = static_cast<float>(v) * 0.299f;
        t.green[v] = static_cast<float>(v) * 0.587f;
        t.blue[v] = static_cast<float>(v) * 0.114f;
    }
    return t;
}

constexpr WeightTables kWeights = make_weight_tables();

// Where the compiler evaluates float expressions in a wider format (x87
// maths), each sum goes through a volatile float so that it is rounded to
// single precision as it would be on any other machine.
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD != 0
using SingleStep = volatile float;
#else
using SingleStep = float;
#endif

// (R * 0.299 + G * 0.587), then B * 0.114 added to it, truncated. The
// sums never pass 255.
inline uint8_t luminance(const uint8_t *rgb)
{
    SingleStep t = kWeights.red[rgb[0]] + kWeights.green[rgb[1]];
    t = kWeights.blue[rgb[2]] + t;
    return static_cast<uint8_t>(static_cast<int>(t));
}

constexpr uint8_t kWhite = 255;
constexpr uint8_t kOpaque = 128; // alpha below this is transparent

std::size_t row_offset(const PixelView &picture, int y)
{
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) *
           static_cast<std::size_t>(picture.channels);
}

} // namespace

// --- decoding -------------------------------------------------------------------------

bool DecodedPicture::decode_memory(const uint8_t *data, std::size_t size)
{
    release();
    int w = 0, h = 0, c = 0;
    uint8_t *pixels = decode_picture_memory(data, size, &w, &h, &c);
    return take(pixels, w, h, c);
}

bool DecodedPicture::take(uint8_t *pixels, int width, int height, int channels)
{
    if (!pixels) {
        error_ = {picture_failure_kind(), picture_failure_reason()};
        return false;
    }
    pixels_ = pixels;
    width_ = width;
    height_ = height;
    channels_ = channels;
    return true;
}

bool DecodedPicture::decode_file(const char *path)
{
    release();
    int w = 0, h = 0, c = 0;
    uint8_t *pixels = decode_picture_file(path, &w, &h, &c);
    return take(pixels, w, h, c);
}

void DecodedPicture::release()
{
    free_picture_pixels(pixels_);
    pixels_ = nullptr;
    width_ = height_ = channels_ = 0;
    error_ = DecodeError{};
}

// --- grey plane and row packing --------------------------------------------------------

void grey_row(const PixelView &picture, int y, uint8_t *out)
{
    const uint8_t *p = picture.pixels + row_offset(picture, y);
    const int w = picture.width;
    switch (picture.channels) {
    case 1:
        std::memcpy(out, p, static_cast<std::size_t>(w));
        break;
    case 2:
        for (int x = 0; x < w; ++x, p += 2) out[x] = p[1] < kOpaque ? kWhite : p[0];
        break;
    case 3:
        for (int x = 0; x < w; ++x, p += 3) out[x] = luminance(p);
        break;
    case 4:
        for (int x = 0; x < w; ++x, p += 4) out[x] = p[3] < kOpaque ? kWhite : luminance(p);
        break;
    default:
        std::memset(out, kWhite, static_cast<std::size_t>(w));
        break;
    }
}

void write_grey_plane(const PixelView &picture, uint8_t *plane)
{
    const std::size_t w = static_cast<std::size_t>(picture.width);
    for (int y = 0; y < picture.height; ++y) grey_row(picture, y, plane + static_cast<std::size_t>(y) * w);
}

HeapBlock<uint8_t> make_grey_plane(const PixelView &picture)
{
    int size;
    if (!grey_plane_size(picture.width, picture.height, &size)) return HeapBlock<uint8_t>();
    HeapBlock<uint8_t> plane = allocate_block<uint8_t>(static_cast<std::size_t>(size));
    if (plane) write_grey_plane(picture, plane.get());
    return plane;
}

void pack_row(const uint8_t *grey, int width, int threshold, uint8_t *out)
{
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        unsigned byte = 0;
        for (int bit = 0; bit < 8; ++bit) byte = byte << 1 | (is_dark(grey[x + bit], threshold) ? 1u : 0u);
        *out++ = static_cast<uint8_t>(byte);
    }
    if (x < width) {
        unsigned byte = 0;
        for (int bit = 0; x + bit < width; ++bit)
            if (is_dark(grey[x + bit], threshold)) byte |= 0x80u >> bit;
        *out = static_cast<uint8_t>(byte);
    }
}

// --- bands ---------------------------------------------------------------------------------

BandSpan band_span(int height, int band)
{
    const int y0 = band * escpos::kBandDots;
    const int rows = height - y0 < escpos::kBandDots ? height - y0 : escpos::kBandDots;
    return BandSpan{y0, rows};
}

uint8_t *encode_band(const uint8_t *plane, int width, BandSpan span, int threshold, uint8_t *out)
{
    out = escpos::place(out, escpos::reverse_print(0));
    out = escpos::place(out, escpos::band_image(static_cast<unsigned>(width)));
    const std::size_t columns_size = 3 * static_cast<std::size_t>(width);
    std::memset(out, 0, columns_size);
    // Row by row through the plane, each row setting its dot in every column.
    for (int j = 0; j < span.rows; ++j) {
        const uint8_t *row = plane + static_cast<std::size_t>(span.y0 + j) * static_cast<std::size_t>(width);
        uint8_t *column_byte = out + j / 8;
        const uint8_t dot = static_cast<uint8_t>(0x80 >> (j % 8));
        for (int x = 0; x < width; ++x, column_byte += 3)
            if (is_dark(row[x], threshold)) *column_byte |= dot;
    }
    out += columns_size;
    return escpos::place(out, escpos::carriage_return());
}

void encode_band_stream(const uint8_t *plane, int width, int height, int threshold, uint8_t *out)
{
    for (int b = 0; b * escpos::kBandDots < height; ++b)
        out = encode_band(plane, width, band_span(height, b), threshold, out);
}

// --- row records -----------------------------------------------------------------------------

uint8_t *encode_row_record(const uint8_t *grey, int width, int threshold, uint8_t *out)
{
    const int row_bytes = packed_row_bytes(width);
    out = escpos::place(out, escpos::bit_image_row(static_cast<unsigned>(row_bytes)));
    pack_row(grey, width, threshold, out);
    out += row_bytes;
    return escpos::place(out, escpos::line_end());
}

int encode_row_records(const PixelView &picture, int y0, int rows, int threshold, uint8_t *grey, uint8_t *out)
{
    uint8_t *start = out;
    for (int y = y0; y < y0 + rows; ++y) {
        grey_row(picture, y, grey);
        out = encode_row_record(grey, picture.width, threshold, out);
    }
    return static_cast<int>(out - start);
}

// --- 1-bit BMP rows ------------------------------------------------------------------------------

namespace {

uint32_t read_le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

int32_t read_le32_signed(const uint8_t *p)
{
    const uint32_t u = read_le32(p);
    return u <= static_cast<uint32_t>(INT32_MAX) ? static_cast<int32_t>(u) : -static_cast<int32_t>(~u) - 1;
}

} // namespace

long BmpRows::position(long long i) const
{
    const long long stored = top_down ? i : rows - 1 - i;
    return pixel_offset + static_cast<long>(stored * stride);
}

BmpCheck read_bmp_rows(const uint8_t (&header)[kBmpHeaderSize], int print_width, BmpRows *rows)
{
    const int bits_per_pixel = header[28] | header[29] << 8;
    if (header[0] != 0x42 || header[1] != 0x4D || bits_per_pixel != 1) return BmpCheck::not_1bit_bmp;
    // A picture without width has no rows to print.
    const int32_t width = read_le32_signed(header + 18);
    if (width <= 0) return BmpCheck::not_1bit_bmp;

    const int32_t height = read_le32_signed(header + 22);
    const int words = width / 32 + (width % 32 != 0 ? 1 : 0);
    rows->stride = words * 4;
    rows->top_down = height < 0;
    rows->rows = height < 0 ? -static_cast<long long>(height) : height;
    const long long offset = read_le32(header + 10);
    // stride < 2^28 and rows <= 2^31: the product cannot overflow here.
    if (offset + rows->rows * rows->stride > LONG_MAX) return BmpCheck::too_large;
    rows->pixel_offset = static_cast<long>(offset);

    // Bytes per row from the print width, never more than one stored row.
    const int dots = print_width > 0 ? print_width : width;
    rows->row_bytes = dots / 8 < rows->stride ? dots / 8 : rows->stride;
    rows->count = static_cast<uint8_t>(rows->row_bytes & 0xFF);
    return BmpCheck::ok;
}

// --- TSPL bitmaps ---------------------------------------------------------------------------------

void encode_tspl_bitmap(const uint8_t *plane, int width, int height, int threshold, uint8_t *out)
{
    const std::size_t row_bytes = static_cast<std::size_t>(packed_row_bytes(width));
    for (int y = 0; y < height; ++y) {
        uint8_t *row = out + static_cast<std::size_t>(y) * row_bytes;
        pack_row(plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(width), width, threshold, row);
        // TSPL prints where a bit is 0: invert the dark-is-set packing, which
        // also turns the padding bits past the row's end into 1 (no dot).
        for (std::size_t k = 0; k < row_bytes; ++k) row[k] = static_cast<uint8_t>(~row[k]);
    }
}

void encode_hex_text(const uint8_t *bytes, int count, char *out)
{
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < count; ++i) {
        *out++ = digits[bytes[i] >> 4];
        *out++ = digits[bytes[i] & 0x0F];
    }
    *out = '\0';
}

} // namespace zekora
