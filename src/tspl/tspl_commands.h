// The TSPL commands that exist both as immediate functions and as buffered
// builders. Each is written once here: the checks, the GBK step where the
// command has one, the lines in order. Only where the lines go differs, and
// the twin differences (QRCODE form, BARCODE `readable` range) are explicit
// arguments.
#ifndef ZEKORA_TSPL_TSPL_COMMANDS_H
#define ZEKORA_TSPL_TSPL_COMMANDS_H

#include <cstdint>

#include "tspl_line.h"
#include "zekora.h"

namespace zekora {

// Where the lines of one command go: an open connection (one zk_write per
// line, a byte count mapped to ZK_OK and a negative result passed on) or a
// command buffer (one append per line, its result passed on). A command
// stops at the first line that does not give ZK_OK.
class LineSink {
public:
    static LineSink connection(int handle) { return LineSink(false, handle, nullptr); }
    static LineSink buffer(zk_command_buffer *buffer) { return LineSink(true, 0, buffer); }

    int put(const uint8_t *bytes, int count) const;
    int put(const TsplLine &line) const { return put(line.bytes(), line.length()); }

private:
    LineSink(bool to_buffer, int handle, zk_command_buffer *buffer)
        : to_buffer_(to_buffer), handle_(handle), buffer_(buffer)
    {
    }

    bool to_buffer_;
    int handle_;
    zk_command_buffer *buffer_;
};

// Formats one line and puts it: ZK_ERR_RESOURCE when the line cannot be
// formatted, otherwise the result of the put.
int put_line(const LineSink &sink, TsplTemplate which, std::initializer_list<LineField> fields);

// The immediate QRCODE sends model 1, mask 1 and the content as given; the
// buffered one sends model 2, mask 7 and the content in GBK.
enum class QrcodeForm { m1_s1_unconverted, m2_s7_gbk };

int put_page_size(const LineSink &sink, int width_mm, int height_mm, int gap_mm, int gap_offset_mm);
int put_print_param(const LineSink &sink, int speed, int density, int direction);
int put_clear(const LineSink &sink);
int put_reference(const LineSink &sink, int x, int y);
int put_text(const LineSink &sink, int x, int y, const char *font, int rotation, int x_multiplier,
             int y_multiplier, const char *text);
int put_barcode(const LineSink &sink, int readable_max, int x, int y, const char *code_type, int height,
                int readable, int rotation, int narrow, int wide, const char *content);
int put_qrcode(const LineSink &sink, QrcodeForm form, int x, int y, const char *ecc_level, int cell_width,
               const char *content);
int put_bitmap_hex(const LineSink &sink, int x, int y, int width_bytes, int height, int mode,
                   const char *hex_data);
int put_print(const LineSink &sink, int sets, int copies);

// The numeric fields that both BITMAP forms share.
bool bitmap_fields_valid(int x, int y, int width_bytes, int height, int mode);

} // namespace zekora

#endif
