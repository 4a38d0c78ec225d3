// The model-aware text, print settings, paper and peripheral functions:
// each gathers its command for the model and puts it whole, to a buffer or
// a connection.
#include "../common/in_range.h"
#include "escpos_commands.h"
#include "model_binding.h"
#include "model_text.h"
#include "zekora.h"

using namespace zekora;

namespace {

// The builders below ask this to choose between two commands for the same setting; the checks of
// the public functions don't depend on it.
bool own_printers(const PrinterModel &m)
{
    return m.language == Language::zekora;
}

// The returned lambda holds copies of the pointers, not of the text, so text and replaced must
// stay valid until it has run. The build_for_ templates run it before they return, which keeps
// that within the caller's call.
auto text_builder(const char *text, int mode, int *replaced)
{
    return [=](const PrinterModel &m, ByteBuilder &out) {
        int count = 0;
        const int rc = encode_model_text(m, text, mode == ZK_TEXT_LOSSY, out, &count);
        // A failed encoding reports 0 even if characters were already replaced, since none of the
        // gathered bytes are then put.
        if (replaced) *replaced = rc == ZK_OK ? count : 0;
        return rc;
    };
}

bool text_arguments(const char *text, int mode, int *replaced)
{
    // Cleared before the checks, so a refused argument, a NULL buffer or an unknown handle, where
    // the builder doesn't run, still leaves 0.
    if (replaced) *replaced = 0;
    // Empty text is refused just like NULL.
    return text && *text && (mode == ZK_TEXT_STRICT || mode == ZK_TEXT_LOSSY);
}

auto size_builder(int width, int height)
{
    return [=](const PrinterModel &m, ByteBuilder &out) {
        // size_arguments has already limited both values to 1..8, so the casts lose nothing.
        if (own_printers(m)) out.command(escpos::font_size(static_cast<uint8_t>(width), static_cast<uint8_t>(height)));
        else out.command(escpos::character_size(static_cast<unsigned>(width), static_cast<unsigned>(height)));
        return ZK_OK;
    };
}

auto emphasis_builder(int on)
{
    return [=](const PrinterModel &m, ByteBuilder &out) {
        // The mode value is the emphasis bit or 0; no other mode bit is carried along.
        if (own_printers(m)) out.command(escpos::print_mode(on ? escpos::kModeEmphasis : 0));
        else out.command(escpos::emphasis(static_cast<uint8_t>(on)));
        return ZK_OK;
    };
}

auto underline_builder(int thickness)
{
    return [=](const PrinterModel &m, ByteBuilder &out) {
        // This command gets only on or off, so thicknesses 1 and 2 come out the same on these
        // printers.
        if (own_printers(m)) out.command(escpos::underline(thickness ? 1 : 0));
        else out.command(escpos::underline_thickness(static_cast<uint8_t>(thickness)));
        return ZK_OK;
    };
}

auto upside_down_builder(int on)
{
    return [=](const PrinterModel &m, ByteBuilder &out) {
        if (own_printers(m)) out.command(escpos::rotation(on ? 2 : 0));
        else out.command(escpos::upside_down(static_cast<uint8_t>(on)));
        return ZK_OK;
    };
}

auto line_height_builder(int dots)
{
    return [=](const PrinterModel &, ByteBuilder &out) {
        // The range check lets -1 through as the one negative value, and it selects the default
        // spacing; 0..255 fit the command's byte.
        if (dots < 0) out.command(escpos::default_line_spacing());
        else out.command(escpos::line_spacing_dots(static_cast<uint8_t>(dots)));
        return ZK_OK;
    };
}

auto cut_builder(int mode, int feed_dots)
{
    return [=](const PrinterModel &m, ByteBuilder &out) {
        // A full cut becomes a partial one when the model's cutter flags lack kCutFull. The cutter
        // has no say in the reverse direction: a request for a partial cut stays partial.
        const bool partial = mode == ZK_CUT_PARTIAL || !(m.cutter & kCutFull);
        if (own_printers(m)) {
            // Feed and cut are two commands here, and the feed must come first so that the paper
            // has moved before it is cut.
            if (feed_dots > 0) out.command(escpos::feed_dots(static_cast<uint8_t>(feed_dots)));
            if (partial) out.command(escpos::partial_cut());
            else out.command(escpos::full_cut());
        } else if (!m.cutter) {
            // Without a cutter only the feed remains. With feed_dots 0 nothing is gathered, and
            // put_built answers ZK_OK for that.
            if (feed_dots > 0) out.command(escpos::feed_dots(static_cast<uint8_t>(feed_dots)));
        } else if (feed_dots > 0) {
            out.command(escpos::feed_and_cut(partial ? 1 : 0, static_cast<uint8_t>(feed_dots)));
        } else {
            out.command(escpos::standard_cut(partial ? 1 : 0));
        }
        return ZK_OK;
    };
}

// A pulse time in the command's 2 ms steps, rounded up.
uint8_t pulse_steps(int ms)
{
    // 3 ms gives (3 + 1) / 2 = 2 steps. The range 2..510 that drawer_arguments enforces gives
    // 1..255, so the cast never wraps and no pulse becomes 0.
    return static_cast<uint8_t>((ms + 1) / 2);
}

auto drawer_builder(int pin, int on_ms, int off_ms)
{
    return [=](const PrinterModel &, ByteBuilder &out) {
        // Pin 2 goes out as 0 and pin 5 as 1; drawer_arguments lets no other pin through.
        out.command(escpos::drawer_pulse(pin == 5 ? 1 : 0, pulse_steps(on_ms), pulse_steps(off_ms)));
        return ZK_OK;
    };
}

auto beep_builder(int times, int duration)
{
    return [=](const PrinterModel &m, ByteBuilder &out) {
        // The model is known only once the builder runs, so this check can't sit with the range
        // checks. The error makes the template put nothing.
        if (!m.buzzer) return ZK_ERR_PARAM;
        out.command(escpos::buzzer(static_cast<uint8_t>(times), static_cast<uint8_t>(duration)));
        return ZK_OK;
    };
}

bool size_arguments(int width, int height)
{
    return in_range(width, 1, 8) && in_range(height, 1, 8);
}

// Other nonzero values are refused rather than read as on, because some builders send the number
// itself.
bool on_off(int on)
{
    return on == 0 || on == 1;
}

bool drawer_arguments(int pin, int on_ms, int off_ms)
{
    return (pin == 2 || pin == 5) && in_range(on_ms, 2, 510) && in_range(off_ms, 2, 510);
}

} // namespace

extern "C" {

// As in the functions below, arguments are checked before the target is looked up. The count is
// stored before the bytes are put, so it is meaningful only together with ZK_OK.
ZK_API int zk_cmd_add_text(zk_command_buffer *buffer, const char *text, int mode, int *replaced)
{
    if (!text_arguments(text, mode, replaced)) return ZK_ERR_PARAM;
    return build_for_buffer(buffer, text_builder(text, mode, replaced));
}

ZK_API int zk_write_text(int handle, const char *text, int mode, int *replaced)
{
    if (!text_arguments(text, mode, replaced)) return ZK_ERR_PARAM;
    return build_for_connection(handle, text_builder(text, mode, replaced));
}

ZK_API int zk_cmd_set_char_size(zk_command_buffer *buffer, int width, int height)
{
    if (!size_arguments(width, height)) return ZK_ERR_PARAM;
    return build_for_buffer(buffer, size_builder(width, height));
}

ZK_API int zk_set_char_size(int handle, int width, int height)
{
    if (!size_arguments(width, height)) return ZK_ERR_PARAM;
    return build_for_connection(handle, size_builder(width, height));
}

ZK_API int zk_cmd_set_emphasis(zk_command_buffer *buffer, int on)
{
    if (!on_off(on)) return ZK_ERR_PARAM;
    return build_for_buffer(buffer, emphasis_builder(on));
}

ZK_API int zk_set_emphasis(int handle, int on)
{
    if (!on_off(on)) return ZK_ERR_PARAM;
    return build_for_connection(handle, emphasis_builder(on));
}

ZK_API int zk_cmd_set_underline_mode(zk_command_buffer *buffer, int thickness)
{
    if (!in_range(thickness, 0, 2)) return ZK_ERR_PARAM;
    return build_for_buffer(buffer, underline_builder(thickness));
}

ZK_API int zk_set_underline_mode(int handle, int thickness)
{
    if (!in_range(thickness, 0, 2)) return ZK_ERR_PARAM;
    return build_for_connection(handle, underline_builder(thickness));
}

ZK_API int zk_cmd_set_upside_down(zk_command_buffer *buffer, int on)
{
    if (!on_off(on)) return ZK_ERR_PARAM;
    return build_for_buffer(buffer, upside_down_builder(on));
}

ZK_API int zk_set_upside_down(int handle, int on)
{
    if (!on_off(on)) return ZK_ERR_PARAM;
    return build_for_connection(handle, upside_down_builder(on));
}

ZK_API int zk_cmd_set_line_height(zk_command_buffer *buffer, int dots)
{
    if (!in_range(dots, -1, 255)) return ZK_ERR_PARAM;
    return build_for_buffer(buffer, line_height_builder(dots));
}

ZK_API int zk_set_line_height(int handle, int dots)
{
    if (!in_range(dots, -1, 255)) return ZK_ERR_PARAM;
    return build_for_connection(handle, line_height_builder(dots));
}

ZK_API int zk_cmd_cut(zk_command_buffer *buffer, int mode, int feed_dots)
{
    // The feed must fit one byte, hence 255 as its limit.
    if ((mode != ZK_CUT_FULL && mode != ZK_CUT_PARTIAL) || !in_range(feed_dots, 0, 255)) return ZK_ERR_PARAM;
    return build_for_buffer(buffer, cut_builder(mode, feed_dots));
}

ZK_API int zk_cut(int handle, int mode, int feed_dots)
{
    if ((mode != ZK_CUT_FULL && mode != ZK_CUT_PARTIAL) || !in_range(feed_dots, 0, 255)) return ZK_ERR_PARAM;
    return build_for_connection(handle, cut_builder(mode, feed_dots));
}

ZK_API int zk_cmd_open_drawer(zk_command_buffer *buffer, int pin, int on_ms, int off_ms)
{
    if (!drawer_arguments(pin, on_ms, off_ms)) return ZK_ERR_PARAM;
    return build_for_buffer(buffer, drawer_builder(pin, on_ms, off_ms));
}

ZK_API int zk_open_drawer(int handle, int pin, int on_ms, int off_ms)
{
    if (!drawer_arguments(pin, on_ms, off_ms)) return ZK_ERR_PARAM;
    return build_for_connection(handle, drawer_builder(pin, on_ms, off_ms));
}

ZK_API int zk_cmd_beep(zk_command_buffer *buffer, int times, int duration)
{
    if (!in_range(times, 1, 9) || !in_range(duration, 1, 9)) return ZK_ERR_PARAM;
    return build_for_buffer(buffer, beep_builder(times, duration));
}

// ZK_ERR_PARAM can mean a value out of range, an unknown handle or a model without a buzzer.
ZK_API int zk_beep(int handle, int times, int duration)
{
    if (!in_range(times, 1, 9) || !in_range(duration, 1, 9)) return ZK_ERR_PARAM;
    return build_for_connection(handle, beep_builder(times, duration));
}

} // extern "C"
