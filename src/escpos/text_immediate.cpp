// Direct text and paper control: each function writes one command from the
// encoder, or one piece of text, at once, without a command buffer.
#include <cstdint>
#include <cstring>

#include "common/command_sink.h"
#include "common/in_range.h"
#include "escpos/escpos_commands.h"
#include "escpos/gbk_text.h"
#include "zekora.h"

using namespace zekora;
using namespace zekora::escpos;

namespace {

Piece gbk_piece(const GbkText &gbk)
{
    return Piece(reinterpret_cast<const uint8_t *>(gbk.bytes.get()), gbk.length);
}

} // namespace

extern "C" {

ZK_API int zk_init_printer(int handle) { return send(handle, initialize()); }

// Any nonzero argument switches its attribute on. The mode byte starts from 0 on each call, so the
// three are set together: (1, 0, 1) sends kModeEmphasis | kModeDoubleWidth and does not carry over
// an earlier double height.
ZK_API int zk_set_text_format(int handle, uint8_t emphasis, uint8_t double_height, uint8_t double_width)
{
    uint8_t mode = 0;
    if (emphasis) mode |= kModeEmphasis;
    if (double_height) mode |= kModeDoubleHeight;
    if (double_width) mode |= kModeDoubleWidth;
    return send(handle, print_mode(mode));
}

ZK_API int zk_set_alignment(int handle, int value)
{
    if (!in_range(value, 0, 2)) return ZK_ERR_PARAM;
    return send(handle, alignment(static_cast<uint8_t>(value)));
}

ZK_API int zk_set_line_spacing(int handle, int spacing)
{
    // Checked while still an int: the cast to uint8_t would turn 256 into 0 and -1 into 255.
    if (!in_range(spacing, 0, 255)) return ZK_ERR_PARAM;
    return send(handle, line_spacing_dots(static_cast<uint8_t>(spacing)));
}

// Sends the bytes as given, up to the terminator, with no conversion to GBK.
ZK_API int zk_print_text(int handle, const char *text)
{
    if (!text) return ZK_ERR_PARAM;
    const std::size_t length = std::strlen(text);
    // zk_write takes an int count; a longer text cannot be sent in one call.
    if (length > static_cast<std::size_t>(INT32_MAX)) return ZK_ERR_PARAM;
    return send(handle, Piece(reinterpret_cast<const uint8_t *>(text), static_cast<int>(length)));
}

ZK_API int zk_print_text_gbk(int handle, const char *text)
{
    if (!text) return ZK_ERR_PARAM;
    GbkText gbk;
    if (convert_utf8_to_gbk(text, gbk) != ZK_OK) return ZK_ERR_RESOURCE;
    return send(handle, gbk_piece(gbk));
}

ZK_API int zk_print_text_gbk_lossy(int handle, const char *text, int *replaced)
{
    if (replaced) *replaced = 0;
    // An empty text is refused here, whereas zk_print_text_gbk passes one on to the conversion.
    if (!text || !*text) return ZK_ERR_PARAM;
    GbkText gbk;
    int count = 0;
    if (convert_utf8_to_gbk_lossy(text, gbk, &count) != ZK_OK) return ZK_ERR_RESOURCE;
    if (replaced) *replaced = count;
    return send(handle, gbk_piece(gbk));
}

ZK_API int zk_print_formatted_text_gbk(int handle, const char *text, int emphasis, int line_flag, int width,
                                       int height)
{
    // The checks and the conversion come before the first write, so a bad size or a failed
    // conversion leaves the printer's settings as they were.
    if (!text || !in_range(width, 1, 8) || !in_range(height, 1, 8)) return ZK_ERR_PARAM;
    GbkText gbk;
    if (convert_utf8_to_gbk(text, gbk) != ZK_OK) return ZK_ERR_RESOURCE;
    // Settings go out ahead of the text they apply to. The mode byte also has double-height and
    // double-width bits, so font_size follows it to have the last word on size. Nothing after the
    // text restores the settings.
    return CommandSink::connection(handle).put_series({
        print_mode(emphasis ? kModeEmphasis : 0),
        upper_line(line_flag ? 1 : 0),
        font_size(static_cast<uint8_t>(width), static_cast<uint8_t>(height)),
        gbk_piece(gbk),
    });
}

ZK_API int zk_print_with_lf(int handle) { return send(handle, line_feed()); }
ZK_API int zk_print_with_cr(int handle) { return send(handle, carriage_return()); }

ZK_API int zk_print_with_feed(int handle, int dots)
{
    if (!in_range(dots, 0, 255)) return ZK_ERR_PARAM;
    return send(handle, feed_dots(static_cast<uint8_t>(dots)));
}

ZK_API int zk_cut_paper_v2(int handle, int mode)
{
    Command<2> cut;
    // cut_paper both judges the mode and fills in the command; when it returns false, nothing is
    // sent.
    if (!cut_paper(mode, &cut)) return ZK_ERR_PARAM;
    return send(handle, cut);
}

} // extern "C"
