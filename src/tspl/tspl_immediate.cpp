// The immediate TSPL functions: each writes its line(s) at once to an open
// connection, one zk_write per line.
#include "tspl/tspl_twins.h"
#include "zekora.h"

using namespace zekora;

namespace {

// The immediate BARCODE accepts `readable` 0 or 1.
constexpr int kReadableMax = 1;

} // namespace

extern "C" {

ZK_API int zk_tspl_set_page_size(int handle, int width_mm, int height_mm, int gap_mm, int gap_offset_mm)
{
    // The check of all four values comes before the first write, so a bad gap does not leave a
    // SIZE line already sent.
    return put_page_size(CommandSink::connection(handle), width_mm, height_mm, gap_mm, gap_offset_mm);
}

ZK_API int zk_tspl_set_print_param(int handle, int speed, int density, int direction)
{
    // Up to three writes follow, SPEED, DENSITY and DIRECTION; a failed one ends the call, and
    // those before it have already gone out.
    return put_print_param(CommandSink::connection(handle), speed, density, direction);
}

ZK_API int zk_tspl_clear(int handle)
{
    return put_clear(CommandSink::connection(handle));
}

ZK_API int zk_tspl_set_reference(int handle, int x, int y)
{
    return put_reference(CommandSink::connection(handle), x, y);
}

ZK_API int zk_tspl_draw_text(int handle, int x, int y, const char *font, int rotation, int x_multiplier,
                             int y_multiplier, const char *text)
{
    // The conversion to GBK happens before the write, so text that cannot be converted sends
    // nothing.
    return put_text(CommandSink::connection(handle), x, y, font, rotation, x_multiplier, y_multiplier, text);
}

ZK_API int zk_tspl_draw_barcode(int handle, int x, int y, const char *code_type, int height, int readable,
                                int rotation, int narrow, int wide, const char *content)
{
    // With the limit at 1, a `readable` of 2 gives ZK_ERR_PARAM here although the buffered builder
    // takes it.
    return put_barcode(CommandSink::connection(handle), kReadableMax, x, y, code_type, height, readable, rotation,
                       narrow, wide, content);
}

ZK_API int zk_tspl_draw_qrcode(int handle, int x, int y, const char *ecc_level, int cell_width,
                               const char *content)
{
    // The content's bytes are sent in the caller's own encoding; only double quotes are changed,
    // into the TSPL escape.
    return put_qrcode(CommandSink::connection(handle), QrcodeForm::m1_s1_unconverted, x, y, ecc_level, cell_width,
                      content);
}

ZK_API int zk_tspl_draw_bitmap(int handle, int x, int y, int width_bytes, int height, int mode,
                               const char *hex_data)
{
    // The whole command, digits included, is formatted in memory and then written as one line.
    // Above 1023 characters the line moves to a heap area, so a large bitmap can fail with
    // ZK_ERR_RESOURCE before anything is sent.
    return put_bitmap_hex(CommandSink::connection(handle), x, y, width_bytes, height, mode, hex_data);
}

ZK_API int zk_tspl_print(int handle, int sets, int copies)
{
    return put_print(CommandSink::connection(handle), sets, copies);
}

} // extern "C"
