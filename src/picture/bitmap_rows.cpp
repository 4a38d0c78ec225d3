// Pictures that already have one bit per dot: caller-supplied packed rows,
// and the rows of a 1-bit BMP file read directly. Both go out as line
// spacing 0, then per row 1B 2A 00 n, the row's bytes and a line feed, then
// the default line spacing. Nothing is printed to the console.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "common/heap_block.h"
#include "common/write_result.h"
#include "picture/picture_sizes.h"
#include "zekora.h"

using namespace zekora;

namespace {

const uint8_t kLineSpacingZero[] = {0x1B, 0x33, 0x00};
const uint8_t kDefaultLineSpacing[] = {0x1B, 0x32};

// Header 1B 2A 00 n, the row's bytes, then 0A; the first negative write
// result, or ZK_OK.
int send_bit_row(int handle, uint8_t count, const uint8_t *row, int length)
{
    const uint8_t header[] = {0x1B, 0x2A, 0x00, count};
    int written = zk_write(handle, header, sizeof header);
    if (written < 0) return written;
    written = zk_write(handle, row, length);
    if (written < 0) return written;
    return zk_print_with_lf(handle);
}

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The fields of a BMP header this printer uses.
constexpr std::size_t kBmpHeaderSize = 54;

uint32_t read_le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

int32_t read_le32_signed(const uint8_t *p)
{
    const uint32_t u = read_le32(p);
    return u <= static_cast<uint32_t>(INT32_MAX) ? static_cast<int32_t>(u)
                                                 : -static_cast<int32_t>(~u) - 1;
}

struct BmpLayout {
    long pixel_offset;   // file position of the first stored row
    int stride;          // bytes per stored row, a multiple of 4
    long long rows;      // number of stored rows
    bool top_down;       // a negative height: the first stored row is the top
};

// Stride and row positions as file offsets; false when the last row's
// position does not fit a file offset.
bool bmp_layout(const uint8_t *header, int width, BmpLayout *layout)
{
    const int32_t height = read_le32_signed(header + 22);
    const int words = width / 32 + (width % 32 != 0 ? 1 : 0);
    layout->stride = words * 4;
    layout->top_down = height < 0;
    layout->rows = height < 0 ? -static_cast<long long>(height) : height;
    const long long offset = read_le32(header + 10);
    // stride < 2^28 and rows <= 2^31: the product cannot overflow here.
    const long long last_row_end = offset + layout->rows * layout->stride;
    if (last_row_end > LONG_MAX) return false;
    layout->pixel_offset = static_cast<long>(offset);
    return true;
}

} // namespace

extern "C" ZK_API int zk_print_image_data(int handle, int width, int height, const uint8_t *data)
{
    if (!data || width < 1 || height < 1) return ZK_ERR_PARAM;
    const int row_bytes = packed_row_bytes(width);
    const uint8_t count = static_cast<uint8_t>(width & 0xFF);

    int written = zk_write(handle, kLineSpacingZero, sizeof kLineSpacingZero);
    if (written < 0) return written;
    for (int r = 0; r < height; ++r) {
        const uint8_t *row = data + static_cast<std::size_t>(r) * static_cast<std::size_t>(row_bytes);
        const int rc = send_bit_row(handle, count, row, row_bytes);
        if (rc < 0) return rc;
    }
    return pass_write_result(zk_write(handle, kDefaultLineSpacing, sizeof kDefaultLineSpacing));
}

extern "C" ZK_API int zk_print_image(int handle, const char *path, int width)
{
    if (!path) return ZK_ERR_PARAM;
    File file(std::fopen(path, "rb"));
    if (!file) return ZK_ERR_PARAM;
    uint8_t header[kBmpHeaderSize];
    if (std::fread(header, 1, sizeof header, file.get()) != sizeof header) return ZK_ERR_PARAM;
    const int bits_per_pixel = header[28] | header[29] << 8;
    if (header[0] != 0x42 || header[1] != 0x4D || bits_per_pixel != 1) return ZK_ERR_PARAM;
    // A picture without width has no rows to print.
    const int32_t header_width = read_le32_signed(header + 18);
    if (header_width <= 0) return ZK_ERR_PARAM;

    BmpLayout layout;
    if (!bmp_layout(header, header_width, &layout)) return ZK_ERR_RESOURCE;
    HeapBlock<uint8_t> row = allocate_block<uint8_t>(static_cast<std::size_t>(layout.stride));
    if (!row) return ZK_ERR_RESOURCE;

    // Bytes per row from the print width, never more than one stored row.
    const int print_width = width > 0 ? width : header_width;
    int row_bytes = print_width / 8;
    if (row_bytes > layout.stride) row_bytes = layout.stride;
    const uint8_t count = static_cast<uint8_t>(row_bytes & 0xFF);

    int written = zk_write(handle, kLineSpacingZero, sizeof kLineSpacingZero);
    if (written < 0) return written;
    // Bottom-up files store the picture's top row last; top-down files first.
    for (long long i = 0; i < layout.rows; ++i) {
        const long long stored = layout.top_down ? i : layout.rows - 1 - i;
        const long position = layout.pixel_offset + static_cast<long>(stored * layout.stride);
        if (std::fseek(file.get(), position, SEEK_SET) != 0) return ZK_ERR_RESOURCE;
        if (std::fread(row.get(), 1, static_cast<std::size_t>(layout.stride), file.get()) !=
            static_cast<std::size_t>(layout.stride))
            return ZK_ERR_RESOURCE;
        const int rc = send_bit_row(handle, count, row.get(), row_bytes);
        if (rc < 0) return rc;
    }
    return pass_write_result(zk_write(handle, kDefaultLineSpacing, sizeof kDefaultLineSpacing));
}
