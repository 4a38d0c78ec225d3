// ESC/POS control and text-format builders: each queues one command with its
// parameter bytes in a command buffer. Several of these commands are the
// printers' own and differ from generic ESC/POS (line spacing 1B 31, upper
// line 1B 2D, underline 1B 2E, rotation 1C 49, size 1B 58 w h, margins
// 1B 6C and 1B 51).
#include <cstdint>

#include "command_append.h"
#include "cut_modes.h"
#include "zekora.h"

using namespace zekora;

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t FS = 0x1C;
constexpr uint8_t GS = 0x1D;

// ESC D takes at most 20 tab stops.
constexpr int kMaxTabStops = 20;

} // namespace

extern "C" {

ZK_API int zk_cmd_init(zk_command_buffer *b) { return append_command(b, ESC, 0x40); }
ZK_API int zk_cmd_form_feed(zk_command_buffer *b) { return append_command(b, 0x0C); }
ZK_API int zk_cmd_line_feed(zk_command_buffer *b) { return append_command(b, 0x0A); }
ZK_API int zk_cmd_carriage_return(zk_command_buffer *b) { return append_command(b, 0x0D); }
ZK_API int zk_cmd_feed_dots(zk_command_buffer *b, uint8_t dots) { return append_command(b, ESC, 0x4A, dots); }
ZK_API int zk_cmd_feed_lines(zk_command_buffer *b, uint8_t lines) { return append_command(b, ESC, 0x64, lines); }
ZK_API int zk_cmd_set_mode(zk_command_buffer *b, uint8_t mode) { return append_command(b, ESC, 0x3D, mode); }
ZK_API int zk_cmd_reverse_print(zk_command_buffer *b, uint8_t value) { return append_command(b, ESC, 0x63, value); }
ZK_API int zk_cmd_horizontal_tab(zk_command_buffer *b) { return append_command(b, 0x09); }
ZK_API int zk_cmd_set_upperline(zk_command_buffer *b, uint8_t value) { return append_command(b, ESC, 0x2D, value); }
ZK_API int zk_cmd_set_underline(zk_command_buffer *b, uint8_t value) { return append_command(b, ESC, 0x2E, value); }
ZK_API int zk_cmd_set_reverse(zk_command_buffer *b, uint8_t value) { return append_command(b, GS, 0x42, value); }
ZK_API int zk_cmd_set_rotation(zk_command_buffer *b, uint8_t value) { return append_command(b, FS, 0x49, value); }
ZK_API int zk_cmd_set_left_margin(zk_command_buffer *b, uint8_t margin) { return append_command(b, ESC, 0x6C, margin); }
ZK_API int zk_cmd_set_right_margin(zk_command_buffer *b, uint8_t margin) { return append_command(b, ESC, 0x51, margin); }
ZK_API int zk_cmd_set_line_spacing(zk_command_buffer *b, uint8_t spacing) { return append_command(b, ESC, 0x31, spacing); }
ZK_API int zk_cmd_set_character_spacing(zk_command_buffer *b, uint8_t spacing) { return append_command(b, ESC, 0x20, spacing); }
ZK_API int zk_cmd_set_alignment(zk_command_buffer *b, uint8_t alignment) { return append_command(b, ESC, 0x61, alignment); }
ZK_API int zk_cmd_set_superscript_subscript(zk_command_buffer *b, uint8_t value) { return append_command(b, FS, 0x72, value); }
ZK_API int zk_cmd_set_printer_image(zk_command_buffer *b) { return append_command(b, ESC, 0x19); }
ZK_API int zk_cmd_feed_after_image(zk_command_buffer *b) { return append_command(b, ESC, 0x4A, 0x00, ESC, 0x69); }

ZK_API int zk_cmd_set_absolute_position(zk_command_buffer *b, uint8_t low, uint8_t high)
{
    return append_command(b, ESC, 0x24, low, high);
}

ZK_API int zk_cmd_set_font_size(zk_command_buffer *b, uint8_t width, uint8_t height)
{
    return append_command(b, ESC, 0x58, width, height);
}

ZK_API int zk_cmd_image_command(zk_command_buffer *b, uint8_t low, uint8_t high)
{
    return append_command(b, ESC, 0x2A, 0x01, low, high);
}

// ESC ! carries the whole print-mode byte: bold is bit 3, every other bit
// is cleared.
ZK_API int zk_cmd_set_bold(zk_command_buffer *b, uint8_t flag)
{
    return append_command(b, ESC, 0x21, flag ? 0x08 : 0x00);
}

ZK_API int zk_cmd_set_print_depth(zk_command_buffer *b, uint8_t direction, uint8_t amount)
{
    return append_command(b, ESC, 0x73, direction ? '+' : '-', amount);
}

ZK_API int zk_cmd_cut_paper(zk_command_buffer *b, int mode)
{
    const uint8_t *command = cut_command(mode);
    if (!command) return ZK_ERR_PARAM;
    return zk_add_command_to_buffer(b, command, kCutCommandLength);
}

// ESC D, the non-zero stops among the first 20 positions in the caller's
// order, 00.
ZK_API int zk_cmd_set_horizontal_tabs(zk_command_buffer *b, const uint8_t *positions, uint8_t count)
{
    if (!positions && count > 0) return ZK_ERR_PARAM;
    uint8_t command[2 + kMaxTabStops + 1] = {ESC, 0x44};
    int length = 2;
    const int stops = count > kMaxTabStops ? kMaxTabStops : count;
    for (int i = 0; i < stops; ++i) {
        if (positions[i] != 0) command[length++] = positions[i];
    }
    command[length++] = 0x00;
    return zk_add_command_to_buffer(b, command, length);
}

} // extern "C"
