// ESC/POS control and text-format builders: each queues one command from
// the encoder, with its parameter bytes, in a command buffer.
#include <cstdint>

#include "common/command_sink.h"
#include "escpos/escpos_commands.h"
#include "zekora.h"

using namespace zekora;
using namespace zekora::escpos;

extern "C" {

// Each function encodes its arguments as one command and hands it to queue, whose result it
// returns. Nothing reaches a printer until the buffer is sent, so the order of calls is the order
// in which the commands take effect. Most parameter bytes go to the encoder unchecked; the cut
// mode and the tab list are the ones that can be refused here.
ZK_API int zk_cmd_init(zk_command_buffer *b) { return queue(b, initialize()); }
ZK_API int zk_cmd_form_feed(zk_command_buffer *b) { return queue(b, form_feed()); }
ZK_API int zk_cmd_line_feed(zk_command_buffer *b) { return queue(b, line_feed()); }
ZK_API int zk_cmd_carriage_return(zk_command_buffer *b) { return queue(b, carriage_return()); }
ZK_API int zk_cmd_feed_dots(zk_command_buffer *b, uint8_t dots) { return queue(b, feed_dots(dots)); }
ZK_API int zk_cmd_feed_lines(zk_command_buffer *b, uint8_t lines) { return queue(b, feed_lines(lines)); }
ZK_API int zk_cmd_set_mode(zk_command_buffer *b, uint8_t mode) { return queue(b, select_peripheral(mode)); }
ZK_API int zk_cmd_reverse_print(zk_command_buffer *b, uint8_t value) { return queue(b, reverse_print(value)); }
ZK_API int zk_cmd_horizontal_tab(zk_command_buffer *b) { return queue(b, horizontal_tab()); }
ZK_API int zk_cmd_set_upperline(zk_command_buffer *b, uint8_t value) { return queue(b, upper_line(value)); }
ZK_API int zk_cmd_set_underline(zk_command_buffer *b, uint8_t value) { return queue(b, underline(value)); }
ZK_API int zk_cmd_set_reverse(zk_command_buffer *b, uint8_t value) { return queue(b, white_on_black(value)); }
ZK_API int zk_cmd_set_rotation(zk_command_buffer *b, uint8_t value) { return queue(b, rotation(value)); }
ZK_API int zk_cmd_set_left_margin(zk_command_buffer *b, uint8_t margin) { return queue(b, left_margin(margin)); }
ZK_API int zk_cmd_set_right_margin(zk_command_buffer *b, uint8_t margin) { return queue(b, right_margin(margin)); }
ZK_API int zk_cmd_set_line_spacing(zk_command_buffer *b, uint8_t spacing) { return queue(b, line_spacing(spacing)); }
ZK_API int zk_cmd_set_character_spacing(zk_command_buffer *b, uint8_t spacing)
{
    return queue(b, character_spacing(spacing));
}
ZK_API int zk_cmd_set_alignment(zk_command_buffer *b, uint8_t value) { return queue(b, alignment(value)); }
ZK_API int zk_cmd_set_superscript_subscript(zk_command_buffer *b, uint8_t value)
{
    return queue(b, superscript_subscript(value));
}
ZK_API int zk_cmd_set_printer_image(zk_command_buffer *b) { return queue(b, printer_image()); }
// Joining the zero-dot feed and the full cut makes them one append, so the buffer cannot end up
// with the feed alone.
ZK_API int zk_cmd_feed_after_image(zk_command_buffer *b) { return queue(b, join(feed_dots(0), full_cut())); }

ZK_API int zk_cmd_set_absolute_position(zk_command_buffer *b, uint8_t low, uint8_t high)
{
    // The caller splits the position beforehand: 300 is passed as low 44 and high 1, since 1 * 256
    // + 44 = 300.
    return queue(b, absolute_position(low, high));
}

ZK_API int zk_cmd_set_font_size(zk_command_buffer *b, uint8_t width, uint8_t height)
{
    return queue(b, font_size(width, height));
}

// The header alone: the caller appends the row's bytes.
ZK_API int zk_cmd_image_command(zk_command_buffer *b, uint8_t low, uint8_t high)
{
    // The row's bytes must be the next thing appended, or the printer takes the following command
    // as image data.
    return queue(b, bit_image_row(low, high));
}

// ESC ! carries the whole print-mode byte: bold is the emphasis bit, every
// other bit is cleared.
ZK_API int zk_cmd_set_bold(zk_command_buffer *b, uint8_t flag)
{
    // Any non-zero flag turns bold on. Both on and off replace the whole byte, so other attributes
    // set through it must be selected again afterwards.
    return queue(b, print_mode(flag ? kModeEmphasis : 0));
}

ZK_API int zk_cmd_set_print_depth(zk_command_buffer *b, uint8_t direction, uint8_t amount)
{
    return queue(b, print_depth(direction != 0, amount));
}

ZK_API int zk_cmd_cut_paper(zk_command_buffer *b, int mode)
{
    Command<2> cut;
    // An unaccepted mode returns before the append, leaving the buffer as it was.
    if (!cut_paper(mode, &cut)) return ZK_ERR_PARAM;
    return queue(b, cut);
}

// ESC D, the non-zero stops among the first 20 positions in the caller's
// order, 00.
ZK_API int zk_cmd_set_horizontal_tabs(zk_command_buffer *b, const uint8_t *positions, uint8_t count)
{
    if (!positions && count > 0) return ZK_ERR_PARAM;
    // Sized for the start bytes, a full set of stops and the end byte, so the loop needs no bounds
    // check.
    uint8_t area[tab_stops_start().size() + kMaxTabStops + 1];
    uint8_t *out = place(area, tab_stops_start());
    // The limit counts positions read, not stops kept: with 25 positions and three zeros among the
    // first 20, 17 stops are queued and the last five are still ignored.
    const int stops = count > kMaxTabStops ? kMaxTabStops : count;
    for (int i = 0; i < stops; ++i) {
        // A zero would end the list early, so 8, 0, 16 is queued as 8, 16.
        if (positions[i] != 0) *out++ = positions[i];
    }
    *out++ = kTabStopsEnd;
    // The length comes from the write pointer because skipped zeros shorten the command. With a
    // count of 0, only the start and end bytes are queued, which clears the tab stops.
    return queue(b, Piece(area, static_cast<int>(out - area)));
}

} // extern "C"
