// ESC/POS barcode and QR code builders. Both barcode builders frame their
// data as CODE128 code set B (a length byte, then "{B" and the data); the
// mixed numeric barcode uses code set C ("{C" and one value per digit pair).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/command_sink.h"
#include "common/heap_block.h"
#include "escpos/barcode_settings.h"
#include "escpos/escpos_commands.h"
#include "escpos/gbk_text.h"
#include "zekora.h"

using namespace zekora;
using namespace zekora::escpos;

namespace {

constexpr uint16_t kMaxHorizontalPosition = 767;

// QR commands are assembled in a work area of 512 bytes: the five-byte
// header, the data, a final 00.
constexpr int kQrWorkArea = 512;
constexpr int kQrFraming = qr_symbol(0, 0).size() + 1;
constexpr int kMaxQrData = kQrWorkArea - kQrFraming;

// A count of at most 255 digits gives at most 127 code values.
constexpr int kMaxMixedValues = 255 / 2;

// Writes "GS k type L { B" and the data into `out`, which has room for
// both; gives the command's length.
int frame_code128(uint8_t *out, uint8_t type, const uint8_t *data, int count)
{
    const uint8_t *end = place(place(out, code128_symbol(type, static_cast<unsigned>(count))), data,
                               static_cast<std::size_t>(count));
    return static_cast<int>(end - out);
}

// A QR command, header, data and 00, queued with one append.
int append_qr_command(zk_command_buffer *buffer, const Command<5> &header, const uint8_t *data, int count)
{
    uint8_t area[kQrWorkArea];
    uint8_t *out = place(place(area, header), data, static_cast<std::size_t>(count));
    *out++ = kQrSymbolEnd;
    return queue(buffer, Piece(area, static_cast<int>(out - area)));
}

// Reads two characters as a decimal number the way atoi reads a string.
uint8_t digit_pair_value(char first, char second)
{
    const char pair[3] = {first, second, '\0'};
    return static_cast<uint8_t>(std::atoi(pair));
}

} // namespace

extern "C" {

ZK_API int zk_cmd_set_barcode_height(zk_command_buffer *b, uint8_t height) { return queue(b, barcode_height(height)); }
ZK_API int zk_cmd_set_barcode_width(zk_command_buffer *b, uint8_t width) { return queue(b, barcode_width(width)); }
ZK_API int zk_cmd_set_barcode_hri_position(zk_command_buffer *b, uint8_t position)
{
    return queue(b, barcode_hri_position(position));
}

ZK_API int zk_cmd_set_barcode_horizontal_position(zk_command_buffer *b, uint16_t position)
{
    if (position > kMaxHorizontalPosition) position = kMaxHorizontalPosition;
    return queue(b, barcode_horizontal_position(position));
}

ZK_API int zk_cmd_set_qrcode_size(zk_command_buffer *b, uint8_t size) { return queue(b, qr_size(size)); }
ZK_API int zk_cmd_set_qrcode_position(zk_command_buffer *b, uint16_t x, uint16_t y) { return queue(b, qr_position(x, y)); }
ZK_API int zk_cmd_set_mixed_barcode_position(zk_command_buffer *b, uint16_t x, uint16_t y)
{
    return queue(b, mixed_barcode_position(x, y));
}
ZK_API int zk_cmd_set_mixed_barcode_direction(zk_command_buffer *b, uint8_t direction)
{
    return queue(b, mixed_barcode_direction(direction));
}

ZK_API int zk_cmd_print_barcode(zk_command_buffer *b, const uint8_t *data, uint8_t count)
{
    if (!data && count > 0) return ZK_ERR_PARAM;
    if (count > kMaxCode128Data) return ZK_ERR_PARAM;
    uint8_t area[code128_symbol(0, 0).size() + kMaxCode128Data];
    const int length = frame_code128(area, kCode128, data, count);
    return queue(b, Piece(area, length));
}

ZK_API int zk_cmd_print_barcode_all(zk_command_buffer *b, int type, int height, int width, int hri_position,
                                    const char *data)
{
    if (!data || !barcode_settings_valid(height, width, hri_position)) return ZK_ERR_PARAM;
    const size_t length = std::strlen(data);
    if (length > static_cast<size_t>(kMaxCode128Data)) return ZK_ERR_PARAM;
    const int count = static_cast<int>(length);

    const int rc = put_barcode_settings(CommandSink::buffer(b), height, width, hri_position);
    if (rc != ZK_OK) return rc;

    HeapBlock<uint8_t> command = allocate_block<uint8_t>(static_cast<size_t>(code128_symbol(0, 0).size() + count));
    if (!command) return ZK_ERR_RESOURCE;
    const int command_length =
        frame_code128(command.get(), static_cast<uint8_t>(type), reinterpret_cast<const uint8_t *>(data), count);
    return queue(b, Piece(command.get(), command_length));
}

ZK_API int zk_cmd_print_qrcode(zk_command_buffer *b, uint8_t option_a, uint8_t option_b, const char *text)
{
    if (!text) return ZK_ERR_PARAM;
    GbkText gbk;
    if (convert_utf8_to_gbk(text, gbk) != ZK_OK) return ZK_ERR_RESOURCE;
    if (gbk.length > kMaxQrData) return ZK_ERR_PARAM;
    return append_qr_command(b, qr_symbol(option_a, option_b), reinterpret_cast<const uint8_t *>(gbk.bytes.get()),
                             gbk.length);
}

ZK_API int zk_cmd_print_qrcode_all(zk_command_buffer *b, uint8_t size, uint8_t option_a, uint8_t option_b,
                                   const char *text)
{
    if (!text || size == 0 || size > 16) return ZK_ERR_PARAM;
    // The text is converted first so that one too long for the QR command
    // is refused before the size command is queued. A text that cannot be
    // converted still leaves the size command queued, as when the size comes
    // first.
    GbkText gbk;
    const bool converted = convert_utf8_to_gbk(text, gbk) == ZK_OK;
    if (converted && gbk.length > kMaxQrData) return ZK_ERR_PARAM;
    const int rc = zk_cmd_set_qrcode_size(b, size);
    if (rc != ZK_OK) return rc;
    if (!converted) return ZK_ERR_RESOURCE;
    return append_qr_command(b, qr_symbol(option_a, option_b), reinterpret_cast<const uint8_t *>(gbk.bytes.get()),
                             gbk.length);
}

ZK_API int zk_cmd_mixed_print_qrcode(zk_command_buffer *b, uint8_t option_a, uint8_t option_b, const uint8_t *data,
                                     uint16_t count)
{
    if (!data && count > 0) return ZK_ERR_PARAM;
    if (count > kMaxQrData) return ZK_ERR_PARAM;
    return append_qr_command(b, mixed_qr_symbol(option_a, option_b), data, count);
}

ZK_API int zk_cmd_print_mixed_barcode(zk_command_buffer *b, const char *digits, uint8_t count)
{
    if (!digits && count > 0) return ZK_ERR_PARAM;
    // A last digit left over by an odd count is ignored.
    const int values = count / 2;
    uint8_t area[mixed_barcode(0).size() + kMaxMixedValues];
    uint8_t *out = place(area, mixed_barcode(static_cast<unsigned>(values)));
    for (int i = 0; i < 2 * values; i += 2) *out++ = digit_pair_value(digits[i], digits[i + 1]);
    return queue(b, Piece(area, static_cast<int>(out - area)));
}

} // extern "C"
