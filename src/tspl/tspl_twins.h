// The TSPL commands that exist both as immediate functions and as buffered
// builders. Each is written once here: the checks, the GBK step where the
// command has one, the lines in order. Only where the lines go differs (a
// connection or a command buffer, the CommandSink), and the twin differences
// (QRCODE form, BARCODE `readable` range) are explicit arguments. A command
// stops at the first line that does not give ZK_OK.
#ifndef ZEKORA_TSPL_TSPL_TWINS_H
#define ZEKORA_TSPL_TSPL_TWINS_H

#include <cstdint>

#include "common/command_sink.h"
#include "escpos/escpos_commands.h"
#include "tspl/tspl_line.h"
#include "zekora.h"

namespace zekora {

// ESC ! ?: the status query, which a TSPL printer answers with one byte at
// once, outside the command lines.
constexpr auto tspl_status_query() { return escpos::command(escpos::ESC, 0x21, 0x3F); }

// Formats one line and puts it: ZK_ERR_RESOURCE when the line cannot be
// formatted, otherwise the result of the put.
int put_line(const CommandSink &sink, TsplTemplate which, std::initializer_list<LineField> fields);

// The immediate QRCODE sends model 1, mask 1 and the content as given; the
// buffered one sends model 2, mask 7 and the content in GBK.
enum class QrcodeForm { m1_s1_unconverted, m2_s7_gbk };

int put_page_size(const CommandSink &sink, int width_mm, int height_mm, int gap_mm, int gap_offset_mm);
int put_print_param(const CommandSink &sink, int speed, int density, int direction);
int put_clear(const CommandSink &sink);
int put_reference(const CommandSink &sink, int x, int y);
int put_text(const CommandSink &sink, int x, int y, const char *font, int rotation, int x_multiplier,
             int y_multiplier, const char *text);
int put_barcode(const CommandSink &sink, int readable_max, int x, int y, const char *code_type, int height,
                int readable, int rotation, int narrow, int wide, const char *content);
int put_qrcode(const CommandSink &sink, QrcodeForm form, int x, int y, const char *ecc_level, int cell_width,
               const char *content);
int put_bitmap_hex(const CommandSink &sink, int x, int y, int width_bytes, int height, int mode,
                   const char *hex_data);
int put_print(const CommandSink &sink, int sets, int copies);

// The numeric fields that both BITMAP forms share.
bool bitmap_fields_valid(int x, int y, int width_bytes, int height, int mode);

} // namespace zekora

#endif
