// Direct text and paper control: each function encodes one ESC/POS command
// or one piece of text and writes it at once, without a command buffer.
#include <cstdint>
#include <cstring>

#include "cut_modes.h"
#include "direct_write.h"
#include "gbk_text.h"
#include "zekora.h"

namespace zekora {
namespace {

// One command of a fixed length, sent with a single zk_write().
int send_command(int handle, const uint8_t *command, int length)
{
    return pass_write_result(zk_write(handle, command, length));
}

} // namespace
} // namespace zekora

using namespace zekora;

extern "C" {

ZK_API int zk_init_printer(int handle)
{
    const uint8_t command[] = {0x1B, 0x40};
    return send_command(handle, command, sizeof command);
}

// Each flag counts as set when non-zero, and the byte replaces the printer's whole print mode, so
// a zero flag switches that attribute off. Emphasis with double width gives 0x08 | 0x20 = 0x28.
ZK_API int zk_set_text_format(int handle, uint8_t emphasis, uint8_t double_height, uint8_t double_width)
{
    uint8_t mode = 0;
    if (emphasis) mode |= 0x08;
    if (double_height) mode |= 0x10;
    if (double_width) mode |= 0x20;
    const uint8_t command[] = {0x1B, 0x21, mode};
    return send_command(handle, command, sizeof command);
}

ZK_API int zk_set_alignment(int handle, int alignment)
{
    // Refused before the narrowing cast, which would otherwise turn 256 into 0, a valid alignment.
    if (!in_range(alignment, 0, 2)) return ZK_ERR_PARAM;
    const uint8_t command[] = {0x1B, 0x61, static_cast<uint8_t>(alignment)};
    return send_command(handle, command, sizeof command);
}

ZK_API int zk_set_line_spacing(int handle, int spacing)
{
    // The spacing must fit the single parameter byte. This sends 1B 33, not the 1B 31 of the
    // buffered builder.
    if (!in_range(spacing, 0, 255)) return ZK_ERR_PARAM;
    const uint8_t command[] = {0x1B, 0x33, static_cast<uint8_t>(spacing)};
    return send_command(handle, command, sizeof command);
}

// The bytes go out exactly as given, with no conversion and no line feed added, so the caller must
// supply text in the encoding the printer expects.
ZK_API int zk_print_text(int handle, const char *text)
{
    if (!text) return ZK_ERR_PARAM;
    const std::size_t length = std::strlen(text);
    // zk_write takes an int count; a longer text cannot be sent in one call.
    if (length > static_cast<std::size_t>(INT32_MAX)) return ZK_ERR_PARAM;
    return pass_write_result(
        zk_write(handle, reinterpret_cast<const uint8_t *>(text), static_cast<int>(length)));
}

// The whole text is converted before anything is written, so one character that GBK lacks means
// nothing is printed. That case gives the same ZK_ERR_RESOURCE as a lack of memory.
ZK_API int zk_print_text_gbk(int handle, const char *text)
{
    if (!text) return ZK_ERR_PARAM;
    GbkText gbk;
    if (convert_utf8_to_gbk(text, gbk) != ZK_OK) return ZK_ERR_RESOURCE;
    return pass_write_result(
        zk_write(handle, reinterpret_cast<const uint8_t *>(gbk.bytes.get()), gbk.length));
}

ZK_API int zk_print_formatted_text_gbk(int handle, const char *text, int emphasis, int line_flag,
                                       int width, int height)
{
    if (!text || !in_range(width, 1, 8) || !in_range(height, 1, 8)) return ZK_ERR_PARAM;
    // This becomes the entire print-mode byte, so it also clears a double height or double width
    // set earlier through zk_set_text_format.
    const uint8_t emphasis_byte = emphasis ? 0x08 : 0x00;
    const uint8_t line_byte = line_flag ? 0x01 : 0x00;

    // Converted ahead of the writes so that a failure leaves the printer's settings untouched.
    GbkText gbk;
    if (convert_utf8_to_gbk(text, gbk) != ZK_OK) return ZK_ERR_RESOURCE;

    const uint8_t print_mode[] = {0x1B, 0x21, emphasis_byte};
    const uint8_t line[] = {0x1B, 0x2D, line_byte};
    // Width and height travel as two plain bytes, not packed into one: width 2 and height 3 give
    // 1B 58 02 03.
    const uint8_t size[] = {0x1B, 0x58, static_cast<uint8_t>(width), static_cast<uint8_t>(height)};
    // The text goes last so that the settings are in force when it arrives. No command afterwards
    // restores them, so they also apply to later text.
    const DirectWrite writes[] = {
        {print_mode, sizeof print_mode},
        {line, sizeof line},
        {size, sizeof size},
        {reinterpret_cast<const uint8_t *>(gbk.bytes.get()), gbk.length},
    };
    return send_writes(handle, writes);
}

ZK_API int zk_print_with_lf(int handle)
{
    const uint8_t command[] = {0x0A};
    return send_command(handle, command, sizeof command);
}

ZK_API int zk_print_with_cr(int handle)
{
    const uint8_t command[] = {0x0D};
    return send_command(handle, command, sizeof command);
}

ZK_API int zk_print_with_feed(int handle, int dots)
{
    // The command holds one byte for the distance, so a longer feed needs several calls.
    if (!in_range(dots, 0, 255)) return ZK_ERR_PARAM;
    const uint8_t command[] = {0x1B, 0x4A, static_cast<uint8_t>(dots)};
    return send_command(handle, command, sizeof command);
}

ZK_API int zk_cut_paper_v2(int handle, int mode)
{
    // The table lookup doubles as the range check on the mode. The pointer refers to static
    // storage, so there is nothing to free.
    const uint8_t *command = cut_command(mode);
    if (!command) return ZK_ERR_PARAM;
    return send_command(handle, command, kCutCommandLength);
}

} // extern "C"
