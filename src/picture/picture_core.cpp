#include "picture/picture_core.h"

#include <atomic>
#include <cfloat>
#include <climits>
#include <cstring>

// Grey rows eight pixels at a time where the processor has AVX2 (found at
// run time); one pixel at a time everywhere else.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZEKORA_GREY_AVX2 1
#include <cpuid.h>
#include <immintrin.h>
#endif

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

#if defined(ZEKORA_GREY_AVX2)
// Eight pixels at a time on processors with AVX2: the same single-precision
// products and sums as luminance() (the tables hold exactly these
// products), in the same order, with no fused multiply-add (the AVX2 target
// has none), truncated the same way. Each gives the number of pixels it
// did; the caller does the rest one by one.

// Whether the processor and the system run AVX2 code: 0 not known yet,
// 1 no, 2 yes. Found on first use; finding it twice does no harm.
std::atomic<int> g_avx2_state{0};

} // namespace

bool avx2_usable()
{
    int state = g_avx2_state.load(std::memory_order_relaxed);
    if (state == 0) {
        unsigned a = 0, b = 0, c = 0, d = 0;
        bool usable = false;
        if (__get_cpuid(1, &a, &b, &c, &d) && (c & bit_OSXSAVE) && (c & bit_AVX)) {
            unsigned xcr0_low, xcr0_high;
            __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
            // The system saves the SSE and AVX registers.
            usable = (xcr0_low & 6) == 6 && __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
        }
        state = usable ? 2 : 1;
        g_avx2_state.store(state, std::memory_order_relaxed);
    }
    return state == 2;
}

namespace {

__attribute__((target("avx2"))) inline __m256i luminance8(__m256i pixels, __m256i take_r, __m256i take_g,
                                                          __m256i take_b)
{
    const __m256 r = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(pixels, take_r));
    const __m256 g = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(pixels, take_g));
    const __m256 b = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(pixels, take_b));
    __m256 t = _mm256_add_ps(_mm256_mul_ps(r, _mm256_set1_ps(0.299f)), _mm256_mul_ps(g, _mm256_set1_ps(0.587f)));
    t = _mm256_add_ps(_mm256_mul_ps(b, _mm256_set1_ps(0.114f)), t);
    return _mm256_cvttps_epi32(t);
}

// Stores the low bytes of eight ints (each 0..255).
__attribute__((target("avx2"))) inline void store8(__m256i grey, uint8_t *out)
{
    __m256i bytes = _mm256_packus_epi32(grey, grey);
    bytes = _mm256_packus_epi16(bytes, bytes);
    const uint32_t low = static_cast<uint32_t>(_mm256_cvtsi256_si32(bytes));
    const uint32_t high = static_cast<uint32_t>(_mm256_extract_epi32(bytes, 4));
    std::memcpy(out, &low, 4);
    std::memcpy(out + 4, &high, 4);
}

// RGB: each half of the register takes 4 pixels (12 of its 16 bytes).
__attribute__((target("avx2"))) int grey_rgb_avx2(const uint8_t *p, int w, uint8_t *out)
{
    const __m256i take_r = _mm256_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1, 0, -1, -1, -1,
                                            3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1);
    const __m256i take_g = _mm256_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1, 1, -1, -1,
                                            -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1);
    const __m256i take_b = _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1, 2, -1, -1,
                                            -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
    int x = 0;
    // The second half reads 16 bytes from pixel x + 4: 10 pixels keep that
    // inside the row.
    for (; x + 10 <= w; x += 8, p += 24) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 12));
        const __m256i pixels = _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
        store8(luminance8(pixels, take_r, take_g, take_b), out + x);
    }
    return x;
}

// RGBA: 8 pixels fill the register; alpha below 128 gives white.
__attribute__((target("avx2"))) int grey_rgba_avx2(const uint8_t *p, int w, uint8_t *out)
{
    const __m256i take_r = _mm256_setr_epi8(0, -1, -1, -1, 4, -1, -1, -1, 8, -1, -1, -1, 12, -1, -1, -1, 0, -1, -1, -1,
                                            4, -1, -1, -1, 8, -1, -1, -1, 12, -1, -1, -1);
    const __m256i take_g = _mm256_add_epi8(take_r, _mm256_set1_epi32(1));
    const __m256i take_b = _mm256_add_epi8(take_r, _mm256_set1_epi32(2));
    const __m256i opaque = _mm256_set1_epi32(kOpaque);
    const __m256i white = _mm256_set1_epi32(kWhite);
    int x = 0;
    for (; x + 8 <= w; x += 8, p += 32) {
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        const __m256i grey = luminance8(pixels, take_r, take_g, take_b);
        const __m256i alpha = _mm256_srli_epi32(pixels, 24);
        const __m256i clear = _mm256_cmpgt_epi32(opaque, alpha);
        store8(_mm256_blendv_epi8(grey, white, clear), out + x);
    }
    return x;
}

// 32 grey values at a time into 4 packed bytes: each group of 8 is turned
// end to end so that the byte mask puts the first of them in bit 7. Dark is
// grey <= last_dark (threshold - 1). Gives the number of values packed.
__attribute__((target("avx2"))) int pack_row_avx2(const uint8_t *grey, int width, uint8_t last_dark, uint8_t *out)
{
    const __m256i limit = _mm256_set1_epi8(static_cast<char>(last_dark));
    const __m256i turn = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                          15, 14, 13, 12, 11, 10, 9, 8);
    int x = 0;
    for (; x + 32 <= width; x += 32, out += 4) {
        const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(grey + x));
        const __m256i dark = _mm256_cmpeq_epi8(_mm256_min_epu8(g, limit), g);
        const uint32_t bits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_shuffle_epi8(dark, turn)));
        // Byte k of the mask is packed byte k (this target is little-endian).
        std::memcpy(out, &bits, 4);
    }
    return x;
}
#endif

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
    case 3: {
        int x = 0;
#if defined(ZEKORA_GREY_AVX2)
        if (avx2_usable()) x = grey_rgb_avx2(p, w, out);
#endif
        for (p += 3 * static_cast<std::size_t>(x); x < w; ++x, p += 3) out[x] = luminance(p);
        break;
    }
    case 4: {
        int x = 0;
#if defined(ZEKORA_GREY_AVX2)
        if (avx2_usable()) x = grey_rgba_avx2(p, w, out);
#endif
        for (p += 4 * static_cast<std::size_t>(x); x < w; ++x, p += 4) out[x] = p[3] < kOpaque ? kWhite : luminance(p);
        break;
    }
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
#if defined(ZEKORA_GREY_AVX2)
    if (threshold >= 1 && threshold <= 255 && avx2_usable()) {
        x = pack_row_avx2(grey, width, static_cast<uint8_t>(threshold - 1), out);
        out += x / 8;
    }
#endif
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

namespace {

// The dark dots of 8 grey values as one byte: bit 7 for the first value.
inline unsigned dark_byte(const uint8_t *grey, int threshold)
{
    unsigned byte = 0;
    for (int bit = 0; bit < 8; ++bit) byte = byte << 1 | (is_dark(grey[bit], threshold) ? 1u : 0u);
    return byte;
}

// Transposes an 8 x 8 matrix of bits held in a 64-bit value, row r being
// byte 7 - r (the most significant byte first) and column c bit 7 - c of
// each byte: afterwards byte 7 - c holds what column c held, first row in
// bit 7.
inline uint64_t transpose_bits(uint64_t x)
{
    uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x = x ^ t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x = x ^ t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    return x ^ t ^ (t << 28);
}

// Rows of the band in its byte `group` (0..2): 8, fewer in a short last band.
inline int band_group_rows(BandSpan span, int group)
{
    const int rows = span.rows - 8 * group;
    return rows < 0 ? 0 : rows > 8 ? 8 : rows;
}

#if defined(ZEKORA_GREY_AVX2)
// 32 columns at a time: for each 8 rows, every column's byte is built in
// its own lane, shifted left once a row with the row's dot added. Dark is
// grey <= threshold - 1 (`last_dark` below is that value). Gives the
// number of columns laid out.
__attribute__((target("avx2"))) int band_columns_avx2(const uint8_t *plane, int width, BandSpan span,
                                                      uint8_t last_dark, uint8_t *out)
{
    const std::size_t stride = static_cast<std::size_t>(width);
    const __m256i limit = _mm256_set1_epi8(static_cast<char>(last_dark));
    alignas(32) uint8_t bytes[3][32];
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        for (int group = 0; group < 3; ++group) {
            const int rows = band_group_rows(span, group);
            __m256i column = _mm256_setzero_si256();
            for (int r = 0; r < 8; ++r) {
                column = _mm256_add_epi8(column, column);
                if (r < rows) {
                    const uint8_t *grey = plane + static_cast<std::size_t>(span.y0 + 8 * group + r) * stride + x;
                    const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(grey));
                    // 0xFF (-1) where grey <= last_dark: subtracting it adds the dot.
                    column = _mm256_sub_epi8(column, _mm256_cmpeq_epi8(_mm256_min_epu8(g, limit), g));
                }
            }
            _mm256_store_si256(reinterpret_cast<__m256i *>(bytes[group]), column);
        }
        uint8_t *o = out + 3 * static_cast<std::size_t>(x);
        for (int c = 0; c < 32; ++c, o += 3) {
            o[0] = bytes[0][c];
            o[1] = bytes[1][c];
            o[2] = bytes[2][c];
        }
    }
    return x;
}
#endif

} // namespace

uint8_t *encode_band(const uint8_t *plane, int width, BandSpan span, int threshold, uint8_t *out)
{
    out = escpos::place(out, escpos::reverse_print(0));
    out = escpos::place(out, escpos::band_image(static_cast<unsigned>(width)));
    const std::size_t stride = static_cast<std::size_t>(width);
    int done = 0; // columns already laid out, a multiple of 8
#if defined(ZEKORA_GREY_AVX2)
    if (threshold >= 1 && threshold <= 255 && avx2_usable())
        done = band_columns_avx2(plane, width, span, static_cast<uint8_t>(threshold - 1), out);
#endif
    const int full_blocks = width / 8;
    const int tail = width % 8;
    // Each of the three bytes of a column carries 8 rows of the band: the
    // rows are packed 8 columns at a time and the 8 x 8 block of dots is
    // turned so that each column's 8 dots form its byte. Rows past a short
    // last band are blank.
    for (int group = 0; group < 3; ++group) {
        const int first = group * 8;
        const int rows = band_group_rows(span, group);
        const uint8_t *row[8];
        for (int r = 0; r < rows; ++r) row[r] = plane + static_cast<std::size_t>(span.y0 + first + r) * stride;
        uint8_t *column = out + 3 * static_cast<std::size_t>(done) + group;
        for (int k = done / 8; k <= full_blocks; ++k) {
            const int columns = k < full_blocks ? 8 : tail;
            if (columns == 0) break;
            uint64_t block = 0;
            for (int r = 0; r < rows; ++r) {
                unsigned byte;
                if (columns == 8) {
                    byte = dark_byte(row[r] + 8 * k, threshold);
                } else {
                    byte = 0;
                    for (int c = 0; c < columns; ++c)
                        if (is_dark(row[r][8 * k + c], threshold)) byte |= 0x80u >> c;
                }
                block |= static_cast<uint64_t>(byte) << (56 - 8 * r);
            }
            block = transpose_bits(block);
            for (int c = 0; c < columns; ++c, column += 3) *column = static_cast<uint8_t>(block >> (56 - 8 * c));
        }
    }
    out += 3 * stride;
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

namespace {

// The two uppercase hexadecimal digits of every byte value, built by the
// compiler.
struct HexPairs {
    char digits[256][2];
};

constexpr HexPairs make_hex_pairs()
{
    HexPairs t{};
    const char digits[] = "0123456789ABCDEF";
    for (int v = 0; v < 256; ++v) {
        t.digits[v][0] = digits[v >> 4];
        t.digits[v][1] = digits[v & 0x0F];
    }
    return t;
}

constexpr HexPairs kHexPairs = make_hex_pairs();

} // namespace

void encode_hex_text(const uint8_t *bytes, int count, char *out)
{
    for (int i = 0; i < count; ++i, out += 2) std::memcpy(out, kHexPairs.digits[bytes[i]], 2);
    *out = '\0';
}

} // namespace zekora
