// The three settings that precede a barcode in both the buffered and the
// direct barcode functions: height, module width and HRI position, each its
// own command, in this order.
#ifndef ZEKORA_ESCPOS_BARCODE_SETTINGS_H
#define ZEKORA_ESCPOS_BARCODE_SETTINGS_H

#include <cstdint>

#include "common/command_sink.h"
#include "common/in_range.h"
#include "escpos/escpos_commands.h"

namespace zekora {

// Height 1 to 255 dots, module width 2 to 6, HRI position 0 to 3.
inline bool barcode_settings_valid(int height, int width, int hri_position)
{
    return in_range(height, 1, 255) && in_range(width, 2, 6) && in_range(hri_position, 0, 3);
}

// Puts 1D 68 height, 1D 77 width, 1D 48 position; stops at the first that
// fails, leaving the ones before it sent or queued.
inline int put_barcode_settings(const CommandSink &sink, int height, int width, int hri_position)
{
    return sink.put_series({escpos::barcode_height(static_cast<uint8_t>(height)),
                            escpos::barcode_width(static_cast<uint8_t>(width)),
                            escpos::barcode_hri_position(static_cast<uint8_t>(hri_position))});
}

} // namespace zekora

#endif
