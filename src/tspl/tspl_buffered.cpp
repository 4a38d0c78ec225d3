// The buffered TSPL builders: each appends its line(s) to a caller's command
// buffer. SHIFT, BAR, BOX and the raw-bytes BITMAP exist only here.
#include "tspl/tspl_twins.h"
#include "zekora.h"

using namespace zekora;

namespace {

// The buffered BARCODE accepts `readable` 0 to 4.
constexpr int kReadableMax = 4;

} // namespace

extern "C" {

ZK_API int zk_cmd_tspl_set_page_size(zk_command_buffer *buffer, int width_mm, int height_mm, int gap_mm,
                                     int gap_offset_mm)
{
    // SIZE and GAP are two separate appends, made in that order; the result is that of the first
    // one that fails, or of GAP.
    return put_page_size(CommandSink::buffer(buffer), width_mm, height_mm, gap_mm, gap_offset_mm);
}

ZK_API int zk_cmd_tspl_set_print_param(zk_command_buffer *buffer, int speed, int density, int direction)
{
    return put_print_param(CommandSink::buffer(buffer), speed, density, direction);
}

ZK_API int zk_cmd_tspl_clear(zk_command_buffer *buffer)
{
    return put_clear(CommandSink::buffer(buffer));
}

ZK_API int zk_cmd_tspl_set_reference(zk_command_buffer *buffer, int x, int y)
{
    return put_reference(CommandSink::buffer(buffer), x, y);
}

ZK_API int zk_cmd_tspl_set_shift(zk_command_buffer *buffer, int shift)
{
    // Zero is accepted and gives the line SHIFT 0; a negative shift is refused before anything is
    // appended.
    if (shift < 0) return ZK_ERR_PARAM;
    // The braces build a list of LineField values from plain ints. Their number and kinds must
    // match the template's % marks, or the line cannot be formatted and put_line gives
    // ZK_ERR_RESOURCE.
    return put_line(CommandSink::buffer(buffer), TsplTemplate::shift, {shift});
}

ZK_API int zk_cmd_tspl_draw_text(zk_command_buffer *buffer, int x, int y, const char *font, int rotation,
                                 int x_multiplier, int y_multiplier, const char *text)
{
    // The text is taken as UTF-8 and reaches the buffer in GBK; the font name is appended as
    // given.
    return put_text(CommandSink::buffer(buffer), x, y, font, rotation, x_multiplier, y_multiplier, text);
}

ZK_API int zk_cmd_tspl_draw_barcode(zk_command_buffer *buffer, int x, int y, const char *code_type, int height,
                                    int readable, int rotation, int narrow, int wide, const char *content)
{
    // The limit is passed in because the check itself is shared: with 4 here, a `readable` of 3 is
    // accepted, while the immediate function refuses it.
    return put_barcode(CommandSink::buffer(buffer), kReadableMax, x, y, code_type, height, readable, rotation, narrow,
                       wide, content);
}

ZK_API int zk_cmd_tspl_draw_qrcode(zk_command_buffer *buffer, int x, int y, const char *ecc_level, int cell_width,
                                   const char *content)
{
    // The form selects both the template and the conversion of the content from UTF-8 to GBK, so
    // the two cannot be chosen apart.
    return put_qrcode(CommandSink::buffer(buffer), QrcodeForm::m2_s7_gbk, x, y, ecc_level, cell_width, content);
}

ZK_API int zk_cmd_tspl_draw_line(zk_command_buffer *buffer, int x, int y, int width, int height)
{
    // Only negative values are refused; a width or height of zero still gives a BAR line.
    if (x < 0 || y < 0 || width < 0 || height < 0) return ZK_ERR_PARAM;
    return put_line(CommandSink::buffer(buffer), TsplTemplate::bar, {x, y, width, height});
}

ZK_API int zk_cmd_tspl_draw_box(zk_command_buffer *buffer, int x, int y, int x_end, int y_end, int thickness)
{
    // The last pair is the opposite corner, not a size, so zero is allowed for the start but not
    // for the end. For example, 0, 0, 100, 50 with thickness 2 gives BOX 0,0,100,50,2.
    if (x < 0 || y < 0 || x_end <= 0 || y_end <= 0) return ZK_ERR_PARAM;
    return put_line(CommandSink::buffer(buffer), TsplTemplate::box, {x, y, x_end, y_end, thickness});
}

ZK_API int zk_cmd_tspl_draw_bitmap(zk_command_buffer *buffer, int x, int y, int width_bytes, int height, int mode,
                                   const char *hex_data)
{
    // Here the bitmap travels as text inside the line itself, so the line end closes the command,
    // unlike in the raw form below.
    return put_bitmap_hex(CommandSink::buffer(buffer), x, y, width_bytes, height, mode, hex_data);
}

// The header, then the bitmap bytes unchanged and no line end: the next
// command starts right after the last data byte.
ZK_API int zk_cmd_tspl_draw_bitmap_binary(zk_command_buffer *buffer, int x, int y, int width_bytes, int height,
                                          int mode, const uint8_t *bitmap, int data_len)
{
    if (!buffer || !bitmap || data_len <= 0 || !bitmap_fields_valid(x, y, width_bytes, height, mode))
        return ZK_ERR_PARAM;
    const CommandSink sink = CommandSink::buffer(buffer);
    // The header ends in a comma, with the data directly behind it: 0, 0, 2, 3 and mode 0 give
    // BITMAP 0,0,2,3,0, and then the bytes. Nothing may be appended between these two puts, or it
    // would be taken as bitmap data.
    const int rc = put_line(sink, TsplTemplate::bitmap_header, {x, y, width_bytes, height, mode});
    if (rc != ZK_OK) return rc;
    return sink.put(bitmap, data_len);
}

ZK_API int zk_cmd_tspl_print(zk_command_buffer *buffer, int sets, int copies)
{
    return put_print(CommandSink::buffer(buffer), sets, copies);
}

} // extern "C"
