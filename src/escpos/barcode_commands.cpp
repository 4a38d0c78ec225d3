// ESC/POS barcode and QR code builders. Both barcode printers frame their
// data as CODE128 code set B (a length byte, then "{B" and the data); the
// mixed numeric barcode uses code set C ("{C" and one value per digit pair).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../common/heap_block.h"
#include "command_append.h"
#include "gbk_text.h"
#include "zekora.h"

using namespace zekora;

namespace {

constexpr uint8_t GS = 0x1D;
constexpr uint8_t DC2 = 0x12;
constexpr uint8_t kCode128 = 0x49;

// The length byte counts the two code-set bytes and the data.
constexpr int kMaxBarcodeData = 255 - 2;
constexpr int kBarcodeHeader = 6; // GS k type L { B
constexpr uint16_t kMaxHorizontalPosition = 767;

// QR commands are assembled in a work area of 512 bytes: five leading bytes,
// the data, a final 00.
constexpr int kQrWorkArea = 512;
constexpr int kQrFraming = 6;
constexpr int kMaxQrData = kQrWorkArea - kQrFraming;

// A count of at most 255 digits gives at most 127 code values.
constexpr int kMaxMixedValues = 255 / 2;

uint8_t low_byte(unsigned value) { return static_cast<uint8_t>(value & 0xFF); }
uint8_t high_byte(unsigned value) { return static_cast<uint8_t>((value >> 8) & 0xFF); }

// Writes "GS k type L { B" and the data into `out`, which has room for
// kBarcodeHeader + count bytes; gives the command's length.
int frame_code128(uint8_t *out, uint8_t type, const uint8_t *data, int count)
{
    out[0] = GS;
    out[1] = 0x6B;
    out[2] = type;
    out[3] = static_cast<uint8_t>(count + 2);
    out[4] = '{';
    out[5] = 'B';
    if (count > 0) std::memcpy(out + kBarcodeHeader, data, static_cast<size_t>(count));
    return kBarcodeHeader + count;
}

// A QR command: three fixed bytes, the two options, the data, 00.
int append_qr_command(zk_command_buffer *buffer, uint8_t command, uint8_t option_a, uint8_t option_b,
                      const uint8_t *data, int count)
{
    uint8_t area[kQrWorkArea];
    area[0] = GS;
    area[1] = command;
    area[2] = 0x20;
    area[3] = option_a;
    area[4] = option_b;
    if (count > 0) std::memcpy(area + 5, data, static_cast<size_t>(count));
    area[5 + count] = 0x00;
    return zk_add_command_to_buffer(buffer, area, kQrFraming + count);
}

// Reads two characters as a decimal number the way atoi reads a string.
uint8_t digit_pair_value(char first, char second)
{
    const char pair[3] = {first, second, '\0'};
    return static_cast<uint8_t>(std::atoi(pair));
}

} // namespace

extern "C" {

ZK_API int zk_cmd_set_barcode_height(zk_command_buffer *b, uint8_t height)
{
    return append_command(b, GS, 0x68, height);
}

ZK_API int zk_cmd_set_barcode_width(zk_command_buffer *b, uint8_t width)
{
    return append_command(b, GS, 0x77, width);
}

ZK_API int zk_cmd_set_barcode_hri_position(zk_command_buffer *b, uint8_t position)
{
    return append_command(b, GS, 0x48, position);
}

ZK_API int zk_cmd_set_barcode_horizontal_position(zk_command_buffer *b, uint16_t position)
{
    if (position > kMaxHorizontalPosition) position = kMaxHorizontalPosition;
    return append_command(b, GS, 0x51, low_byte(position), high_byte(position));
}

ZK_API int zk_cmd_set_qrcode_size(zk_command_buffer *b, uint8_t size)
{
    return append_command(b, GS, 0x57, size);
}

ZK_API int zk_cmd_set_qrcode_position(zk_command_buffer *b, uint16_t x, uint16_t y)
{
    return append_command(b, GS, 0x6C, low_byte(x), high_byte(x), low_byte(y), high_byte(y));
}

ZK_API int zk_cmd_set_mixed_barcode_position(zk_command_buffer *b, uint16_t x, uint16_t y)
{
    return append_command(b, DC2, 0x6B, low_byte(x), high_byte(x), low_byte(y), high_byte(y));
}

ZK_API int zk_cmd_set_mixed_barcode_direction(zk_command_buffer *b, uint8_t direction)
{
    return append_command(b, DC2, 0x6A, direction);
}

ZK_API int zk_cmd_print_barcode(zk_command_buffer *b, const uint8_t *data, uint8_t count)
{
    if (!data && count > 0) return ZK_ERR_PARAM;
    if (count > kMaxBarcodeData) return ZK_ERR_PARAM;
    uint8_t area[kBarcodeHeader + kMaxBarcodeData];
    const int length = frame_code128(area, kCode128, data, count);
    return zk_add_command_to_buffer(b, area, length);
}

ZK_API int zk_cmd_print_barcode_all(zk_command_buffer *b, int type, int height, int width,
                                    int hri_position, const char *data)
{
    if (!data) return ZK_ERR_PARAM;
    if (height <= 0 || height > 255) return ZK_ERR_PARAM;
    if (width < 2 || width > 6) return ZK_ERR_PARAM;
    if (hri_position < 0 || hri_position > 3) return ZK_ERR_PARAM;
    const size_t length = std::strlen(data);
    if (length > static_cast<size_t>(kMaxBarcodeData)) return ZK_ERR_PARAM;
    const int count = static_cast<int>(length);

    int rc = zk_cmd_set_barcode_height(b, static_cast<uint8_t>(height));
    if (rc != ZK_OK) return rc;
    rc = zk_cmd_set_barcode_width(b, static_cast<uint8_t>(width));
    if (rc != ZK_OK) return rc;
    rc = zk_cmd_set_barcode_hri_position(b, static_cast<uint8_t>(hri_position));
    if (rc != ZK_OK) return rc;

    HeapBlock<uint8_t> command = allocate_block<uint8_t>(static_cast<size_t>(kBarcodeHeader + count));
    if (!command) return ZK_ERR_RESOURCE;
    const int command_length = frame_code128(command.get(), static_cast<uint8_t>(type),
                                             reinterpret_cast<const uint8_t *>(data), count);
    return zk_add_command_to_buffer(b, command.get(), command_length);
}

ZK_API int zk_cmd_print_qrcode(zk_command_buffer *b, uint8_t option_a, uint8_t option_b, const char *text)
{
    if (!text) return ZK_ERR_PARAM;
    GbkText gbk;
    if (convert_utf8_to_gbk(text, gbk) != ZK_OK) return ZK_ERR_RESOURCE;
    if (gbk.length > kMaxQrData) return ZK_ERR_PARAM;
    return append_qr_command(b, 0x6B, option_a, option_b,
                             reinterpret_cast<const uint8_t *>(gbk.bytes.get()), gbk.length);
}

ZK_API int zk_cmd_print_qrcode_all(zk_command_buffer *b, uint8_t size, uint8_t option_a,
                                   uint8_t option_b, const char *text)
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
    return append_qr_command(b, 0x6B, option_a, option_b,
                             reinterpret_cast<const uint8_t *>(gbk.bytes.get()), gbk.length);
}

ZK_API int zk_cmd_mixed_print_qrcode(zk_command_buffer *b, uint8_t option_a, uint8_t option_b,
                                     const uint8_t *data, uint16_t count)
{
    if (!data && count > 0) return ZK_ERR_PARAM;
    if (count > kMaxQrData) return ZK_ERR_PARAM;
    return append_qr_command(b, 0x6E, option_a, option_b, data, count);
}

ZK_API int zk_cmd_print_mixed_barcode(zk_command_buffer *b, const char *digits, uint8_t count)
{
    if (!digits && count > 0) return ZK_ERR_PARAM;
    uint8_t area[kBarcodeHeader + kMaxMixedValues] = {DC2, 0x6E, kCode128, 0, '{', 'C'};
    int values = 0;
    // A last digit left over by an odd count is ignored.
    for (int i = 0; i + 1 < count; i += 2)
        area[kBarcodeHeader + values++] = digit_pair_value(digits[i], digits[i + 1]);
    area[3] = static_cast<uint8_t>(values + 2);
    return zk_add_command_to_buffer(b, area, kBarcodeHeader + values);
}

} // extern "C"
