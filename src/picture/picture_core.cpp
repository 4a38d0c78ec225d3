#include "picture/picture_core.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "common/file_handle.h"
#include "escpos/escpos_commands.h"

namespace zekora {
namespace {

// --- reading a picture file -----------------------------------------------------

// The decoder's own words for the failures found before it runs, so that a
// file read here is reported as the decoder reports a file it read itself.
constexpr char kCannotOpen[] = "can't fopen";
constexpr char kNotAPicture[] = "unknown image type";
constexpr char kOutOfMemory[] = "outofmem";
constexpr char kTooLarge[] = "too large";

// A file's whole contents: for a regular file, pages mapped for this read
// alone; otherwise (a pipe, or a file that grew while it was read) a heap
// block. A heap block as large as the file, freed while the larger block of
// decoded pixels stays, leaves the allocator a free region at the top of its
// heap that it hands back to the system and has to take again (page by
// page) for the next picture; pages of their own are simply unmapped.
class FileBytes {
public:
    FileBytes() = default;
    ~FileBytes() { release_mapping(); }
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;

    const uint8_t *data() const { return mapped_ ? mapped_ : heap_.get(); }
    std::size_t size() const { return size_; }

    // Room of `length` bytes in pages of its own; false when there are none.
    bool map(std::size_t length)
    {
        void *pages = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) return false;
        madvise(pages, length, MADV_HUGEPAGE);
        mapped_ = static_cast<uint8_t *>(pages);
        mapped_length_ = length;
        return true;
    }
    uint8_t *mapped() { return mapped_; }
    void release_mapping()
    {
        if (mapped_) munmap(mapped_, mapped_length_);
        mapped_ = nullptr;
        mapped_length_ = 0;
    }
    void keep(std::size_t size) { size_ = size; }
    void keep(HeapBlock<uint8_t> block, std::size_t size)
    {
        heap_ = std::move(block);
        size_ = size;
    }

private:
    uint8_t *mapped_ = nullptr;
    std::size_t mapped_length_ = 0;
    HeapBlock<uint8_t> heap_;
    std::size_t size_ = 0;
};

// Reads the rest of the file into a heap block that grows as needed,
// starting with room for `capacity` bytes.
bool read_into_heap(std::FILE *file, std::size_t capacity, FileBytes &out, DecodeError &error)
{
    HeapBlock<uint8_t> block = allocate_block<uint8_t>(capacity);
    std::size_t size = 0;
    for (;;) {
        if (!block) {
            error = {DecodeFailure::out_of_memory, kOutOfMemory};
            return false;
        }
        size += std::fread(block.get() + size, 1, capacity - size, file);
        if (size < capacity) break;
        if (capacity > static_cast<std::size_t>(INT_MAX)) {
            error = {DecodeFailure::too_large, kTooLarge};
            return false;
        }
        // Full: grow and read on. realloc keeps the block on failure.
        void *grown = std::realloc(block.get(), 2 * capacity);
        if (!grown) {
            block.reset();
            continue;
        }
        block.release();
        block.reset(static_cast<uint8_t *>(grown));
        capacity *= 2;
    }
    out.keep(std::move(block), size);
    return true;
}

// Reads the whole file. The decoder takes at most INT_MAX bytes, so a larger
// file is refused as too large without reading it.
bool read_whole_file(const char *path, FileBytes &out, DecodeError &error)
{
    File file(std::fopen(path, "rb"));
    if (!file) {
        error = {DecodeFailure::undecodable, kCannotOpen};
        return false;
    }
    struct stat info;
    std::size_t capacity = 64 * 1024;
    bool read = false;
    if (fstat(fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode)) {
        if (info.st_size > INT_MAX) {
            error = {DecodeFailure::too_large, kTooLarge};
            return false;
        }
        // One byte more than the size, so that the read sees the end.
        capacity = static_cast<std::size_t>(info.st_size) + 1;
        if (out.map(capacity)) {
            const std::size_t size = std::fread(out.mapped(), 1, capacity, file.get());
            if (size < capacity) {
                out.keep(size);
                read = true;
            } else {
                // The file grew while it was read: read it anew.
                out.release_mapping();
                std::rewind(file.get());
                capacity *= 2;
            }
        }
    }
    if (!read && !read_into_heap(file.get(), capacity, out, error)) return false;
    // A read error (a directory) or an empty file holds no picture.
    if (std::ferror(file.get()) || out.size() == 0) {
        error = {DecodeFailure::undecodable, kNotAPicture};
        return false;
    }
    return true;
}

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
    if (!pixels) {
        error_ = {picture_failure_kind(), picture_failure_reason()};
        return false;
    }
    pixels_ = pixels;
    width_ = w;
    height_ = h;
    channels_ = c;
    return true;
}

bool DecodedPicture::decode_file(const char *path)
{
    release();
    FileBytes file;
    if (!read_whole_file(path, file, error_)) return false;
    return decode_memory(file.data(), file.size());
}

void DecodedPicture::release()
{
    free_picture_pixels(pixels_);
    pixels_ = nullptr;
    width_ = height_ = channels_ = 0;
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

} // namespace

uint8_t *encode_band(const uint8_t *plane, int width, BandSpan span, int threshold, uint8_t *out)
{
    out = escpos::place(out, escpos::reverse_print(0));
    out = escpos::place(out, escpos::band_image(static_cast<unsigned>(width)));
    const std::size_t stride = static_cast<std::size_t>(width);
    const int full_blocks = width / 8;
    const int tail = width % 8;
    // Each of the three bytes of a column carries 8 rows of the band: the
    // rows are packed 8 columns at a time and the 8 x 8 block of dots is
    // turned so that each column's 8 dots form its byte. Rows past a short
    // last band are blank.
    for (int group = 0; group < 3; ++group) {
        const int first = group * 8;
        const int rows = span.rows - first < 0 ? 0 : span.rows - first > 8 ? 8 : span.rows - first;
        const uint8_t *row[8];
        for (int r = 0; r < rows; ++r) row[r] = plane + static_cast<std::size_t>(span.y0 + first + r) * stride;
        uint8_t *column = out + group;
        for (int k = 0; k <= full_blocks; ++k) {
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
