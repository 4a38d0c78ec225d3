// The ESC/POS commands of the printers this library drives, each spelled
// once. The buffered builders append them, the direct functions write them
// and the picture layouts place them in their streams; all take the bytes
// from here. Several are the printers' own and differ from generic ESC/POS:
// line spacing 1B 31, upper line 1B 2D, underline 1B 2E, rotation 1C 49,
// size 1B 58 w h, margins 1B 6C and 1B 51, the buffered QR code 1D 6B 20.
//
// Two-byte counts and positions go low byte first (nL nH), formed by
// low_byte and high_byte below and nowhere else.
#ifndef ZEKORA_ESCPOS_ESCPOS_COMMANDS_H
#define ZEKORA_ESCPOS_ESCPOS_COMMANDS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zekora {
namespace escpos {

// Control codes.
constexpr uint8_t HT = 0x09;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t FF = 0x0C;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t DC2 = 0x12;
constexpr uint8_t ESC = 0x1B;
constexpr uint8_t FS = 0x1C;
constexpr uint8_t GS = 0x1D;

constexpr uint8_t low_byte(unsigned value) { return static_cast<uint8_t>(value & 0xFF); }
constexpr uint8_t high_byte(unsigned value) { return static_cast<uint8_t>((value >> 8) & 0xFF); }

// A command of N bytes, built as a value and put whole.
template <std::size_t N>
struct Command {
    uint8_t bytes[N];

    const uint8_t *data() const { return bytes; }
    static constexpr int size() { return static_cast<int>(N); }
};

template <typename... Values>
constexpr Command<sizeof...(Values)> command(Values... values)
{
    return Command<sizeof...(Values)>{{static_cast<uint8_t>(values)...}};
}

// Copies the command to `out`; gives the position after it.
template <std::size_t N>
uint8_t *place(uint8_t *out, const Command<N> &c)
{
    std::memcpy(out, c.bytes, N);
    return out + N;
}

inline uint8_t *place(uint8_t *out, const uint8_t *bytes, std::size_t count)
{
    if (count > 0) std::memcpy(out, bytes, count);
    return out + count;
}

// Two commands as one, to be put with a single write or append.
template <std::size_t N, std::size_t M>
constexpr Command<N + M> join(const Command<N> &a, const Command<M> &b)
{
    Command<N + M> out{};
    for (std::size_t i = 0; i < N; ++i) out.bytes[i] = a.bytes[i];
    for (std::size_t i = 0; i < M; ++i) out.bytes[N + i] = b.bytes[i];
    return out;
}

// --- paper, lines and print modes -----------------------------------------
constexpr auto initialize() { return command(ESC, 0x40); }
constexpr auto horizontal_tab() { return command(HT); }
constexpr auto line_feed() { return command(LF); }
constexpr auto form_feed() { return command(FF); }
constexpr auto carriage_return() { return command(CR); }
constexpr auto line_end() { return command(CR, LF); }
constexpr auto feed_dots(uint8_t dots) { return command(ESC, 0x4A, dots); }
constexpr auto feed_lines(uint8_t lines) { return command(ESC, 0x64, lines); }
constexpr auto select_peripheral(uint8_t mode) { return command(ESC, 0x3D, mode); }
constexpr auto reverse_print(uint8_t value) { return command(ESC, 0x63, value); }
// The whole print-mode byte: emphasis 08, double height 10, double width 20.
constexpr uint8_t kModeEmphasis = 0x08;
constexpr uint8_t kModeDoubleHeight = 0x10;
constexpr uint8_t kModeDoubleWidth = 0x20;
constexpr auto print_mode(uint8_t mode) { return command(ESC, 0x21, mode); }
constexpr auto upper_line(uint8_t value) { return command(ESC, 0x2D, value); }
constexpr auto underline(uint8_t value) { return command(ESC, 0x2E, value); }
constexpr auto white_on_black(uint8_t value) { return command(GS, 0x42, value); }
constexpr auto rotation(uint8_t value) { return command(FS, 0x49, value); }
constexpr auto superscript_subscript(uint8_t value) { return command(FS, 0x72, value); }
constexpr auto font_size(uint8_t width, uint8_t height) { return command(ESC, 0x58, width, height); }
constexpr auto print_depth(bool darker, uint8_t amount) { return command(ESC, 0x73, darker ? '+' : '-', amount); }
constexpr auto absolute_position(uint8_t low, uint8_t high) { return command(ESC, 0x24, low, high); }
constexpr auto left_margin(uint8_t dots) { return command(ESC, 0x6C, dots); }
constexpr auto right_margin(uint8_t dots) { return command(ESC, 0x51, dots); }
constexpr auto character_spacing(uint8_t dots) { return command(ESC, 0x20, dots); }
constexpr auto alignment(uint8_t value) { return command(ESC, 0x61, value); }
// The printers' own line spacing (the buffered builder's).
constexpr auto line_spacing(uint8_t value) { return command(ESC, 0x31, value); }
// Line spacing in dots and back to the default (the direct functions' and
// the bit-row printers').
constexpr auto line_spacing_dots(uint8_t dots) { return command(ESC, 0x33, dots); }
constexpr auto default_line_spacing() { return command(ESC, 0x32); }
constexpr auto printer_image() { return command(ESC, 0x19); }
// ESC v: the printer answers with one status byte.
constexpr auto status_query() { return command(ESC, 0x76); }

// Paper cut by mode: 0 1B 69, 1 1B 6D, 2 1C 0C. False for any other mode.
constexpr auto full_cut() { return command(ESC, 0x69); }
constexpr auto partial_cut() { return command(ESC, 0x6D); }
constexpr auto cut_and_feed() { return command(FS, 0x0C); }
inline bool cut_paper(int mode, Command<2> *out)
{
    switch (mode) {
    case 0: *out = full_cut(); return true;
    case 1: *out = partial_cut(); return true;
    case 2: *out = cut_and_feed(); return true;
    default: return false;
    }
}

// ESC D, the tab stops, 00: at most this many stops.
constexpr int kMaxTabStops = 20;
constexpr auto tab_stops_start() { return command(ESC, 0x44); }
constexpr uint8_t kTabStopsEnd = 0x00;

// --- bit images -------------------------------------------------------------
// ESC * mode 1 with a two-byte count: one packed row of `count` bytes follows.
constexpr auto bit_image_row(uint8_t low, uint8_t high) { return command(ESC, 0x2A, 0x01, low, high); }
constexpr auto bit_image_row(unsigned count) { return bit_image_row(low_byte(count), high_byte(count)); }
// ESC * mode 0 with a one-byte count, as the 1-bit row printers send it.
constexpr auto bit_image_row_short(uint8_t count) { return command(ESC, 0x2A, 0x00, count); }
// ESC * mode 33 (24-dot double density) for `columns` columns of 3 bytes.
constexpr int kBandDots = 24;
constexpr auto band_image(unsigned columns) { return command(ESC, 0x2A, 0x21, low_byte(columns), high_byte(columns)); }
// GS v 0, normal density: a raster block of `rows` packed rows of
// `row_bytes` bytes each follows (the generic ESC/POS picture command).
constexpr auto raster_image(unsigned row_bytes, unsigned rows)
{
    return command(GS, 0x76, 0x30, 0x00, low_byte(row_bytes), high_byte(row_bytes), low_byte(rows), high_byte(rows));
}

// --- barcodes -----------------------------------------------------------------
constexpr auto barcode_height(uint8_t dots) { return command(GS, 0x68, dots); }
constexpr auto barcode_width(uint8_t module) { return command(GS, 0x77, module); }
constexpr auto barcode_hri_position(uint8_t position) { return command(GS, 0x48, position); }
constexpr auto barcode_horizontal_position(unsigned dots) { return command(GS, 0x51, low_byte(dots), high_byte(dots)); }
// GS k type, then the data as they are (the direct barcode).
constexpr auto barcode_symbol(uint8_t type) { return command(GS, 0x6B, type); }
// GS k type L { B: CODE128 code set B; L counts "{B" and the data.
constexpr uint8_t kCode128 = 0x49;
constexpr int kMaxCode128Data = 255 - 2;
constexpr auto code128_symbol(uint8_t type, unsigned count)
{
    return command(GS, 0x6B, type, static_cast<uint8_t>(count + 2), '{', 'B');
}

// The mixed numeric barcode: DC2 n CODE128 L { C, one value per digit pair.
constexpr auto mixed_barcode(unsigned values) { return command(DC2, 0x6E, kCode128, static_cast<uint8_t>(values + 2), '{', 'C'); }
constexpr auto mixed_barcode_position(unsigned x, unsigned y)
{
    return command(DC2, 0x6B, low_byte(x), high_byte(x), low_byte(y), high_byte(y));
}
constexpr auto mixed_barcode_direction(uint8_t direction) { return command(DC2, 0x6A, direction); }

// --- QR codes: the buffered forms -------------------------------------------
constexpr auto qr_size(uint8_t size) { return command(GS, 0x57, size); }
constexpr auto qr_position(unsigned x, unsigned y)
{
    return command(GS, 0x6C, low_byte(x), high_byte(x), low_byte(y), high_byte(y));
}
// GS k 20 a b, the text, 00; the mixed form GS n 20 a b, the data, 00.
constexpr auto qr_symbol(uint8_t option_a, uint8_t option_b) { return command(GS, 0x6B, 0x20, option_a, option_b); }
constexpr auto mixed_qr_symbol(uint8_t option_a, uint8_t option_b) { return command(GS, 0x6E, 0x20, option_a, option_b); }
constexpr uint8_t kQrSymbolEnd = 0x00;

// --- QR codes: the direct form (GS ( k pL pH cn fn ...) ---------------------
// pL pH count the bytes after themselves.
constexpr auto qr_model_2() { return command(GS, 0x28, 0x6B, 0x04, 0x00, 0x31, 0x41, 0x32, 0x00); }
constexpr auto qr_module_size(uint8_t size) { return command(GS, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, size); }
// Level 0 L, 1 M, 2 Q, 3 H; any other value counts as L.
constexpr auto qr_error_correction(int level)
{
    return command(GS, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x45, 0x30 + (level >= 0 && level <= 3 ? level : 0));
}
// The store header for `count` data bytes that follow it.
constexpr int kMaxQrStoreData = 0xFFFF - 3;
constexpr auto qr_store(unsigned count)
{
    return command(GS, 0x28, 0x6B, low_byte(count + 3), high_byte(count + 3), 0x31, 0x50, 0x30);
}
constexpr auto qr_print() { return command(GS, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30); }

// --- generic ESC/POS: the standard commands the printer models read -------
// Text encoding: the character table (ESC t n), the Chinese two-byte mode
// on and off (FS &, FS .) and the UTF-8 mode (FS ( C, function 48, m = 2).
constexpr auto select_code_page(uint8_t number) { return command(ESC, 0x74, number); }
constexpr auto chinese_mode_on() { return command(FS, 0x26); }
constexpr auto chinese_mode_off() { return command(FS, 0x2E); }
constexpr auto utf8_mode_on() { return command(FS, 0x28, 0x43, 0x02, 0x00, 0x30, 0x02); }
// GS ! n: width factor - 1 in bits 4-6, height factor - 1 in bits 0-2.
constexpr auto character_size(unsigned width, unsigned height)
{
    return command(GS, 0x21, ((width - 1) << 4) | (height - 1));
}
constexpr auto emphasis(uint8_t on) { return command(ESC, 0x45, on); }
// ESC - n: 0 off, 1 one dot, 2 two dots (the library's printers read 1B 2D
// as their upper line).
constexpr auto underline_thickness(uint8_t thickness) { return command(ESC, 0x2D, thickness); }
constexpr auto upside_down(uint8_t on) { return command(ESC, 0x7B, on); }
// GS V m: 0 full, 1 partial; GS V 65 n / 66 n: feed n dots, then cut.
constexpr auto standard_cut(uint8_t partial) { return command(GS, 0x56, partial); }
constexpr auto feed_and_cut(uint8_t partial, uint8_t dots) { return command(GS, 0x56, 0x41 + partial, dots); }
// ESC p m t1 t2: pin 2 (m = 0) or 5 (m = 1), on t1 x 2 ms, off t2 x 2 ms.
constexpr auto drawer_pulse(uint8_t pin5, uint8_t on_steps, uint8_t off_steps)
{
    return command(ESC, 0x70, pin5, on_steps, off_steps);
}
// ESC B n t: n beeps of t x 50 ms (the Chinese-market printers' buzzer).
constexpr auto buzzer(uint8_t times, uint8_t duration) { return command(ESC, 0x42, times, duration); }
// DLE EOT n: real-time status, n = 1 printer, 2 offline cause, 3 error
// cause, 4 paper sensors.
constexpr uint8_t DLE = 0x10;
constexpr auto realtime_status(uint8_t which) { return command(DLE, 0x04, which); }
// GS a n: automatic status back for the bits of n.
constexpr auto automatic_status(uint8_t what) { return command(GS, 0x61, what); }
// GS k m n d1..dn: a barcode with its length byte (m 65 and up).
constexpr auto counted_barcode(uint8_t system, uint8_t count) { return command(GS, 0x6B, system, count); }
// The GS k system numbers of the symbologies.
constexpr uint8_t kSystemUpcA = 65, kSystemUpcE = 66, kSystemEan13 = 67, kSystemEan8 = 68, kSystemCode39 = 69,
                  kSystemItf = 70, kSystemCodabar = 71, kSystemCode93 = 72, kSystemCode128 = 73, kSystemGs1_128 = 74;

// --- PDF417 (GS ( k, cn = 48) ---------------------------------------------
constexpr auto pdf417_columns(uint8_t columns) { return command(GS, 0x28, 0x6B, 0x03, 0x00, 0x30, 0x41, columns); }
constexpr auto pdf417_module_width(uint8_t dots) { return command(GS, 0x28, 0x6B, 0x03, 0x00, 0x30, 0x43, dots); }
constexpr auto pdf417_row_height(uint8_t modules) { return command(GS, 0x28, 0x6B, 0x03, 0x00, 0x30, 0x44, modules); }
// m = 48: the level itself, 48 + level (0..8).
constexpr auto pdf417_error_level(uint8_t level)
{
    return command(GS, 0x28, 0x6B, 0x04, 0x00, 0x30, 0x45, 0x30, 0x30 + level);
}
constexpr auto pdf417_store(unsigned count)
{
    return command(GS, 0x28, 0x6B, low_byte(count + 3), high_byte(count + 3), 0x30, 0x50, 0x30);
}
constexpr auto pdf417_print() { return command(GS, 0x28, 0x6B, 0x03, 0x00, 0x30, 0x51, 0x30); }

} // namespace escpos
} // namespace zekora

#endif
