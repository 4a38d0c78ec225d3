// Pictures that already have one bit per dot: caller-supplied packed rows,
// and the rows of a 1-bit BMP file read directly. Both go out as line
// spacing 0, then per row 1B 2A 00 n, the row's bytes and a line feed, each
// its own write, then the default line spacing. Nothing is printed to the
// console.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "common/command_sink.h"
#include "common/file_handle.h"
#include "common/heap_block.h"
#include "escpos/escpos_commands.h"
#include "picture/picture_core.h"
#include "zekora.h"

using namespace zekora;

namespace {

// Header 1B 2A 00 n, the row's bytes, then 0A; the first negative write
// result, or ZK_OK.
int send_bit_row(const CommandSink &printer, uint8_t count, const uint8_t *row, int length)
{
    return printer.put_series({escpos::bit_image_row_short(count), Piece(row, length), escpos::line_feed()});
}

} // namespace

extern "C" ZK_API int zk_print_image_data(int handle, int width, int height, const uint8_t *data)
{
    if (!data || width < 1 || height < 1) return ZK_ERR_PARAM;
    const CommandSink printer = CommandSink::connection(handle);
    const int row_bytes = packed_row_bytes(width);
    const uint8_t count = static_cast<uint8_t>(width & 0xFF);

    int rc = printer.put(escpos::line_spacing_dots(0));
    if (rc != ZK_OK) return rc;
    for (int r = 0; r < height; ++r) {
        const uint8_t *row = data + static_cast<std::size_t>(r) * static_cast<std::size_t>(row_bytes);
        rc = send_bit_row(printer, count, row, row_bytes);
        if (rc != ZK_OK) return rc;
    }
    return printer.put(escpos::default_line_spacing());
}

extern "C" ZK_API int zk_print_image(int handle, const char *path, int width)
{
    if (!path) return ZK_ERR_PARAM;
    File file(std::fopen(path, "rb"));
    if (!file) return ZK_ERR_PARAM;
    uint8_t header[kBmpHeaderSize];
    if (std::fread(header, 1, sizeof header, file.get()) != sizeof header) return ZK_ERR_PARAM;
    BmpRows rows;
    switch (read_bmp_rows(header, width, &rows)) {
    case BmpCheck::ok: break;
    case BmpCheck::not_1bit_bmp: return ZK_ERR_PARAM;
    case BmpCheck::too_large: return ZK_ERR_RESOURCE;
    }
    HeapBlock<uint8_t> row = allocate_block<uint8_t>(static_cast<std::size_t>(rows.stride));
    if (!row) return ZK_ERR_RESOURCE;

    const CommandSink printer = CommandSink::connection(handle);
    int rc = printer.put(escpos::line_spacing_dots(0));
    if (rc != ZK_OK) return rc;
    for (long long i = 0; i < rows.rows; ++i) {
        if (std::fseek(file.get(), rows.position(i), SEEK_SET) != 0) return ZK_ERR_RESOURCE;
        if (std::fread(row.get(), 1, static_cast<std::size_t>(rows.stride), file.get()) !=
            static_cast<std::size_t>(rows.stride))
            return ZK_ERR_RESOURCE;
        rc = send_bit_row(printer, rows.count, row.get(), rows.row_bytes);
        if (rc != ZK_OK) return rc;
    }
    return printer.put(escpos::default_line_spacing());
}
