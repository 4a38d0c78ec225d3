// The receipt printer's command table, and the handlers of its settings,
// paper motion and answers.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "escpos/escpos_printer.h"

namespace zkvp {

namespace {

// Bits of a mask, so kBoth is the union of the other two. Where a key means different things to
// the two profiles it has one row for each: ESC 2D is the upper line for one and the underline for
// the other.
constexpr unsigned kZekora = 1, kGeneric = 2, kBoth = 3;
constexpr int kDefaultPitch = 30;
constexpr size_t kBarcodeData = 255;
constexpr size_t kQrData = 7089 + 16;

const char *on_off(int v) { return v ? "on" : "off"; }

// Thickness of an underline or upper line: 0 or '0' off, 2 or '2' two dots,
// any other value one dot.
int line_thickness(uint8_t v)
{
    if (v == 0 || v == '0') return 0;
    return v == 2 || v == '2' ? 2 : 1;
}

// GS k 73 n: data that follow the type byte directly have their first byte
// taken as the length, as a real printer takes it.
std::string barcode_cut_short(const uint8_t *p, size_t n)
{
    // p[4] is looked at only when at least five bytes are there, while p[2] and p[3] are read
    // unchecked, so the caller must hold four bytes or more.
    std::string m;
    if (p[2] == 73 && p[3] >= 0x20 && (n < 5 || p[4] != '{'))
        m = "barcode type 73: the first data byte " + hex2(p[3]) + " is read as the length (" + num(p[3]) +
            " bytes), as a real printer reads it; ";
    return m + "barcode (type " + num(p[2]) + ")";
}

// GS k 73 n d1..dn: a printer takes the CODE128 data only when they start
// with a code set ({A, {B or {C); otherwise the command ends after n, and
// the n bytes are ordinary data (text).
size_t code128_length(const uint8_t *p, size_t n, bool final, const Settings &)
{
    // The length byte follows the type. 1D 6B 49 0A 7B 42 announces 10 data bytes that start with
    // "{B", so the whole command is 4 + 10 = 14 bytes.
    const size_t len = p[3];
    // Fewer than two bytes cannot hold a code set, so the command ends after the length byte.
    if (len < 2) return 4;
    // The code set sits in bytes 4 and 5. Until both are there no length can be told and the
    // result is 0, unless `final` is set: then the announced length is taken as it stands.
    if (n < 6) return final ? 4 + len : 0;
    if (p[4] != '{' || (p[5] != 'A' && p[5] != 'B' && p[5] != 'C')) return 4;
    return 4 + len;
}

// Three data bytes for each unit of the count at offset 3: a count of 100 means 300 bytes.
size_t band_bytes(const uint8_t *p) { return 3 * u16_at<3>(p); }
// The product of the two 16-bit values at offsets 4 and 6: 48 and 100 mean 4800 data bytes.
size_t raster_bytes(const uint8_t *p) { return u16_at<4>(p) * u16_at<6>(p); }
// The cast makes the whole product a size_t; its largest value is 255 * 255 * 8 = 520200.
size_t downloaded_bytes(const uint8_t *p) { return static_cast<size_t>(p[2]) * p[3] * 8; }

using P = EscposPrinter;

// Two-byte keys.
constexpr EscposRow k2(uint8_t a, uint8_t b, unsigned profiles, Length len, const char *name, Handler run)
{
    // The second key byte is also passed as `last`, so the range a three-byte key can have shrinks
    // to one value here.
    return EscposRow{{a, b, 0}, 2, b, profiles, len, name, run};
}
// Three-byte keys whose last byte ranges over c..last.
constexpr EscposRow k3(uint8_t a, uint8_t b, uint8_t c, uint8_t last, unsigned profiles, Length len, const char *name,
             Handler run)
{
    return EscposRow{{a, b, c}, 3, last, profiles, len, name, run};
}

constexpr Length f2 = fixed(2), f3 = fixed(3), f4 = fixed(4), f5 = fixed(5), f6 = fixed(6);

// Lengths count from the first key byte, and the handlers rely on them: feed_and_cut, for one,
// reads c.p[3] without looking at c.size, so its rows must be four bytes long. Some rows overlap,
// and the narrow one stands before the wide one: for 1D 6B, type 49 comes before 41 to 4F, and
// those before 00 to FF. Keep that order when adding a row, so that a search from the top meets
// the specific one first.
const EscposRow kRows[] = {
    // ESC
    k2(0x1B, 0x40, kBoth, f2, "initialise", &P::initialise),
    k2(0x1B, 0x32, kBoth, f2, "default line feed", &P::default_pitch),
    k2(0x1B, 0x69, kBoth, f2, "cut (full)", &P::cut),
    k2(0x1B, 0x6D, kBoth, f2, "cut (partial)", &P::cut),
    k2(0x1B, 0x76, kBoth, f2, "status request", &P::status),
    k2(0x1B, 0x19, kBoth, f2, "printer picture setting", &P::no_effect),
    k2(0x1B, 0x3C, kBoth, f2, "return home", &P::no_effect),
    k2(0x1B, 0x21, kBoth, f3, "print mode", &P::print_mode),
    k2(0x1B, 0x2E, kBoth, f3, "underline", &P::underline),
    k2(0x1B, 0x2D, kZekora, f3, "upper line", &P::upper_line),
    k2(0x1B, 0x2D, kGeneric, f3, "underline", &P::underline),
    k2(0x1B, 0x31, kBoth, f3, "line spacing", &P::line_spacing),
    k2(0x1B, 0x33, kBoth, f3, "line feed", &P::line_pitch),
    k2(0x1B, 0x20, kBoth, f3, "character spacing", &P::char_spacing),
    k2(0x1B, 0x61, kBoth, f3, "alignment", &P::alignment),
    k2(0x1B, 0x6C, kBoth, f3, "left margin", &P::left_margin),
    k2(0x1B, 0x51, kBoth, f3, "right margin", &P::right_margin),
    k2(0x1B, 0x4A, kBoth, f3, "print and feed dots", &P::feed_dots),
    k2(0x1B, 0x64, kBoth, f3, "print and feed lines", &P::feed_lines),
    k2(0x1B, 0x3D, kBoth, f3, "select device", &P::no_effect),
    k2(0x1B, 0x63, kBoth, f3, "reverse print", &P::reverse_print),
    k2(0x1B, 0x45, kBoth, f3, "bold", &P::bold),
    k2(0x1B, 0x47, kBoth, f3, "double strike", &P::double_strike),
    k2(0x1B, 0x4D, kBoth, f3, "font", &P::font),
    k2(0x1B, 0x56, kBoth, f3, "rotation 90 degrees", &P::rotation),
    k2(0x1B, 0x7B, kBoth, f3, "upside down", &P::upside_down),
    k2(0x1B, 0x74, kBoth, f3, "character table", &P::code_table),
    k2(0x1B, 0x52, kBoth, f3, "international character set", &P::international),
    k2(0x1B, 0x55, kBoth, f3, "unidirectional printing", &P::no_effect),
    k2(0x1B, 0x72, kBoth, f3, "print colour", &P::no_effect),
    k2(0x1B, 0x25, kBoth, f3, "user-defined characters", &P::no_effect),
    k2(0x1B, 0x3F, kBoth, f3, "cancel user-defined character", &P::no_effect),
    k2(0x1B, 0x4B, kBoth, f3, "ESC 4B", &P::no_effect),
    k2(0x1B, 0x65, kBoth, f3, "reverse feed", &P::no_effect),
    k2(0x1B, 0x34, kBoth, f2, "ESC 4", &P::italic),
    k2(0x1B, 0x35, kBoth, f2, "ESC 5", &P::italic),
    k2(0x1B, 0x42, kBoth, f4, "beep", &P::beep),
    k2(0x1B, 0x24, kBoth, f4, "absolute position", &P::absolute_position),
    k2(0x1B, 0x58, kBoth, f4, "character size", &P::char_size),
    k2(0x1B, 0x73, kBoth, f4, "print depth", &P::no_effect),
    k2(0x1B, 0x5C, kBoth, f4, "relative position", &P::relative_position),
    k2(0x1B, 0x70, kBoth, f5, "cash drawer pulse", &P::pulse),
    k3(0x1B, 0x2A, 0x00, 0x00, kZekora, measured(4, &P::measure_row_record), "picture row", &P::row_record),
    k3(0x1B, 0x2A, 0x01, 0x01, kZekora, counted(5, u16_at<3>), "picture row", &P::picture_row),
    k3(0x1B, 0x2A, 0x00, 0x01, kGeneric, counted(5, u16_at<3>), "8-dot band", &P::bit_columns),
    k3(0x1B, 0x2A, 0x20, 0x21, kBoth, counted(5, band_bytes), "24-dot band", &P::bit_columns),
    k3(0x1B, 0x2A, 0x00, 0xFF, kBoth, f3, "bit image", &P::bit_columns),
    k2(0x1B, 0x44, kBoth, up_to_nul(2, 33), "ESC D tab stops", &P::tab_stops),
    k2(0x1B, 0x5A, kBoth, counted(7, u16_at<5>), "2D code (ESC Z)", &P::two_d_print),
    // GS
    k2(0x1D, 0x21, kBoth, f3, "character size", &P::size_factors),
    k2(0x1D, 0x42, kBoth, f3, "reverse", &P::reverse),
    k2(0x1D, 0x68, kBoth, f3, "barcode height", &P::barcode_height),
    k2(0x1D, 0x77, kBoth, f3, "barcode module width", &P::barcode_module),
    k2(0x1D, 0x48, kBoth, f3, "barcode text position", &P::barcode_text),
    k2(0x1D, 0x66, kBoth, f3, "barcode text font", &P::barcode_font),
    k2(0x1D, 0x57, kZekora, f3, "QR module size", &P::qr_module),
    k2(0x1D, 0x57, kGeneric, f4, "print area width", &P::area_width),
    k2(0x1D, 0x72, kBoth, f3, "status request", &P::printer_status),
    k2(0x1D, 0x61, kBoth, f3, "automatic status back", &P::no_effect),
    k2(0x1D, 0x49, kBoth, f3, "printer ID request", &P::no_effect),
    k2(0x1D, 0x62, kBoth, f3, "smoothing", &P::no_effect),
    k2(0x1D, 0x2F, kBoth, f3, "print downloaded picture", &P::no_effect),
    k2(0x1D, 0x51, kBoth, f4, "barcode position", &P::barcode_position),
    k2(0x1D, 0x4C, kBoth, f4, "left margin", &P::area_left),
    k2(0x1D, 0x50, kBoth, f4, "motion units", &P::no_effect),
    k2(0x1D, 0x6C, kBoth, f6, "QR position", &P::qr_position),
    k2(0x1D, 0x5A, kBoth, f3, "2D code type", &P::two_d_type),
    k3(0x1D, 0x6B, 0x20, 0x20, kBoth, up_to_nul(5, kQrData), "QR code (1D 6B 20)", &P::qr_nul),
    k3(0x1D, 0x6B, 0x00, 0x06, kBoth, up_to_nul(3, kBarcodeData), "barcode", &P::barcode_nul),
    k3(0x1D, 0x6B, 0x49, 0x49, kBoth, measured(4, code128_length), "barcode", &P::barcode_counted),
    k3(0x1D, 0x6B, 0x41, 0x4F, kBoth, counted(4, u8_at<3>, barcode_cut_short), "barcode", &P::barcode_counted),
    k3(0x1D, 0x6B, 0x00, 0xFF, kBoth, f3, "barcode", &P::barcode_counted),
    k3(0x1D, 0x76, 0x30, 0x30, kBoth, counted(8, raster_bytes), "raster picture", &P::raster),
    k3(0x1D, 0x76, 0x00, 0xFF, kBoth, f3, "GS v", &P::unknown),
    k3(0x1D, 0x28, 0x6B, 0x6B, kBoth, counted(5, u16_at<3>), "symbol function (GS ( k)", &P::symbol_function),
    k3(0x1D, 0x28, 0x4C, 0x4C, kBoth, counted(5, u16_at<3>), "graphics (GS ( L)", &P::graphics),
    k3(0x1D, 0x28, 0x00, 0xFF, kBoth, counted(5, u16_at<3>), "GS ( function", &P::no_effect),
    k3(0x1D, 0x38, 0x4C, 0x4C, kBoth, counted(7, u32_at<3>), "graphics (GS 8 L)", &P::graphics),
    k3(0x1D, 0x6E, 0x20, 0x20, kBoth, up_to_nul(5, kQrData), "QR code (1D 6E 20)", &P::qr_nul),
    k3(0x1D, 0x6E, 0x00, 0xFF, kBoth, f3, "GS n", &P::unknown),
    k3(0x1D, 0x56, 0x00, 0x01, kBoth, f3, "cut", &P::cut),
    k3(0x1D, 0x56, 0x30, 0x31, kBoth, f3, "cut", &P::cut),
    k3(0x1D, 0x56, 0x41, 0x42, kBoth, f4, "feed and cut", &P::feed_and_cut),
    k3(0x1D, 0x56, 0x61, 0x62, kBoth, f4, "feed and cut", &P::feed_and_cut),
    k3(0x1D, 0x56, 0x67, 0x68, kBoth, f4, "feed and cut", &P::feed_and_cut),
    k3(0x1D, 0x56, 0x00, 0xFF, kBoth, f3, "cut mode", &P::unknown),
    k2(0x1D, 0x2A, kBoth, counted(4, downloaded_bytes), "downloaded picture", &P::downloaded),
    // FS
    k2(0x1C, 0x0C, kBoth, f2, "cut", &P::cut),
    k2(0x1C, 0x26, kBoth, f2, "Chinese character mode on", &P::chinese_on),
    k2(0x1C, 0x2E, kBoth, f2, "Chinese character mode off", &P::chinese_off),
    k2(0x1C, 0x49, kBoth, f3, "rotation", &P::turn),
    k2(0x1C, 0x72, kBoth, f3, "superscript/subscript", &P::script),
    k2(0x1C, 0x21, kBoth, f3, "Chinese print mode", &P::chinese_mode),
    k2(0x1C, 0x2D, kBoth, f3, "Chinese underline", &P::underline),
    k2(0x1C, 0x57, kBoth, f3, "Chinese quadruple size", &P::chinese_size),
    k2(0x1C, 0x43, kBoth, f3, "Chinese code system", &P::chinese_code),
    k2(0x1C, 0x53, kBoth, f4, "Chinese character spacing", &P::no_effect),
    k2(0x1C, 0x70, kBoth, f4, "print stored picture", &P::no_effect),
    k2(0x1C, 0x28, kBoth, counted(5, u16_at<3>), "FS ( function", &P::fs_function),
    // DLE, DC2
    k2(0x10, 0x04, kBoth, f3, "real-time status", &P::realtime_status),
    k2(0x10, 0x05, kBoth, f3, "real-time request", &P::no_effect),
    k2(0x10, 0x14, kBoth, f5, "real-time function", &P::no_effect),
    k2(0x12, 0x6B, kBoth, f6, "barcode position", &P::barcode_place),
    k2(0x12, 0x6A, kBoth, f3, "barcode direction", &P::no_effect),
    k3(0x12, 0x6E, 0x49, 0x49, kBoth, counted(4, u8_at<3>), "numeric barcode", &P::numeric_barcode),
    k3(0x12, 0x6E, 0x00, 0xFF, kBoth, f3, "DC2 n", &P::unknown),
};

} // namespace

const std::vector<EscposRow> &escpos_table()
{
    // Copied from the array once, on the first call; the reference handed out stays valid until
    // the program ends.
    static const std::vector<EscposRow> table(std::begin(kRows), std::end(kRows));
    return table;
}

// ---------------------------------------------------------------------------
// Settings and paper

void EscposPrinter::initialise(const Command &c)
{
    // Whatever is waiting on the line goes out first, while the settings it was sent with still
    // hold; reset() comes after.
    if (!items_.empty()) put_line(false);
    reset();
    say(c, "initialise: styles, margins and spacing back to their defaults");
}

void EscposPrinter::default_pitch(const Command &c)
{
    pitch_ = kDefaultPitch;
    say(c, "default line feed (30 dots)");
}

void EscposPrinter::cut(const Command &c)
{
    // GS V carries its mode in the third byte. The ESC and FS cuts are only two bytes long, so
    // c.p[2] must not be read for them. Bit 0 serves both forms of the GS V mode: 0x00 and '0' are
    // full, 0x01 and '1' are partial.
    const uint8_t b = c.p[0] == 0x1D ? c.p[2] : c.p[1];
    if (c.p[0] == 0x1C)
        say(c, "cut");
    else if (c.p[0] == 0x1D)
        say(c, std::string("cut (") + (b & 1 ? "partial" : "full") + ")");
    else
        say(c, b == 0x69 ? "cut (full)" : "cut (partial)");
    end_page(true, "cut");
}

void EscposPrinter::feed_and_cut(const Command &c)
{
    say(c, "feed " + num(c.p[3]) + " dots and cut");
    // The order makes the page: the waiting line first, then the feed below it, and the cut last,
    // so that the feed still belongs to the page being ended.
    if (!items_.empty()) put_line(false);
    paper_.roll_advance(c.p[3]);
    end_page(true, "cut");
}

void EscposPrinter::status(const Command &c)
{
    if (!settings_.answers_esc_v) return say(c, "status request: not answered by " + settings_.model);
    // Read once, so that the byte sent and the byte reported are the same.
    const uint8_t now = settings_.status_now();
    answer(now);
    say(c, "status request: answered " + hex2(now));
}

void EscposPrinter::realtime_status(const Command &c)
{
    if (!settings_.answers_dle_eot) return say(c, "real-time status: not answered by " + settings_.model);
    // --status bits: 01 paper out, 02 paper near its end, 04 cover open
    // (the printer is then offline, as printers are), 08 an error.
    const uint8_t k = c.p[2], status = settings_.status_now();
    uint8_t a = 0x12; // fixed bits 1 and 4
    // The request number chooses which status bits count. With the cover open (04), request 1
    // gives 0x12 | 0x08 = 0x1A and request 2 gives 0x16. With both paper bits set, request 4 gives
    // 0x12 | 0x60 | 0x0C = 0x7E. A number outside 1 to 4 is still answered, with the bare 0x12.
    if (k == 1 && (status & 0x0C)) a |= 0x08;
    if (k == 2 && (status & 0x04)) a |= 0x04;
    if (k == 3 && (status & 0x08)) a |= 0x40;
    if (k == 4 && (status & 0x01)) a |= 0x60;
    if (k == 4 && (status & 0x02)) a |= 0x0C;
    answer(a);
    say(c, "real-time status " + num(k) + ": answered " + hex2(a));
}

void EscposPrinter::printer_status(const Command &c)
{
    const uint8_t v = c.p[2];
    // Requests 1 and '1' (49) ask about paper: 0x0C when status bit 01 is set, else 0. Other
    // requests are answered 0, so a host that waits for a byte gets one.
    const uint8_t a = (v == 1 || v == 49) ? ((settings_.status_now() & 1) ? 0x0C : 0x00) : 0x00;
    answer(a);
    say(c, "status request " + num(v) + ": answered " + hex2(a));
}

void EscposPrinter::print_mode(const Command &c)
{
    // One byte replaces five settings at once, and a clear bit switches its setting off. 0x38
    // means font A, bold, double width, double height and no underline, whatever held before.
    // Rotation, reverse and character spacing are left alone.
    const uint8_t v = c.p[2];
    style_.font_b = v & 0x01;
    style_.bold = v & 0x08;
    style_.height = v & 0x10 ? 2 : 1;
    style_.width = v & 0x20 ? 2 : 1;
    style_.underline = v & 0x80 ? 1 : 0;
    say(c, "print mode " + hex2(v) + ": font " + (style_.font_b ? "B" : "A") + ", bold " + on_off(style_.bold) +
               ", size " + num(style_.width) + "x" + num(style_.height) + ", underline " + on_off(style_.underline));
}

void EscposPrinter::underline(const Command &c)
{
    // Reached from ESC 2E, from FS 2D and, in the generic profile, from ESC 2D. They share one
    // setting, so switching the Chinese underline off also ends an underline set by either of the
    // others.
    style_.underline = line_thickness(c.p[2]);
    if (c.p[0] == 0x1C)
        say(c, "Chinese underline " + num(c.p[2]));
    else
        say(c, "underline " + (style_.underline ? num(style_.underline) + " dot" : std::string("off")));
}

void EscposPrinter::upper_line(const Command &c)
{
    style_.upperline = line_thickness(c.p[2]);
    say(c, "upper line " + (style_.upperline ? num(style_.upperline) + " dot" : std::string("off")));
}

void EscposPrinter::line_spacing(const Command &c)
{
    // Kept apart from pitch_, so ESC 31 and ESC 33 do not overwrite each other. feed_lines
    // multiplies by pitch_ alone.
    extra_ = c.p[2];
    say(c, "line spacing: " + num(c.p[2]) + " dots between lines");
}

void EscposPrinter::line_pitch(const Command &c)
{
    pitch_ = c.p[2];
    say(c, "line feed " + num(c.p[2]) + " dots");
}

void EscposPrinter::char_spacing(const Command &c)
{
    style_.char_spacing = c.p[2];
    say(c, "character spacing " + num(c.p[2]) + " dots");
}

void EscposPrinter::alignment(const Command &c)
{
    const uint8_t v = c.p[2];
    // Takes the values 0 to 2 and the digits '0' to '2': 49 becomes 1, centred. Another value
    // stays as it is, fails the check below and leaves the alignment unchanged.
    const int a = v >= '0' && v <= '2' ? v - '0' : v;
    if (a > 2) return say(c, "alignment " + num(v) + ": not a valid value, ignored");
    align_ = a;
    say(c, std::string("alignment: ") + (a == 0 ? "left" : a == 1 ? "centred" : "right"));
}

void EscposPrinter::left_margin(const Command &c)
{
    // A field of its own, separate from the gs_left_ that GS 4C sets, so neither command erases
    // the other's margin. One byte limits it to 255 dots.
    left_margin_ = c.p[2];
    say(c, "left margin " + num(c.p[2]) + " dots");
}

void EscposPrinter::right_margin(const Command &c)
{
    right_margin_ = c.p[2];
    say(c, "right margin " + num(c.p[2]) + " dots");
}

void EscposPrinter::area_left(const Command &c)
{
    // Low byte first: 40 01 is 0x0140, 320 dots.
    gs_left_ = c.p[2] | c.p[3] << 8;
    say(c, "left margin " + num(gs_left_) + " dots");
}

void EscposPrinter::area_width(const Command &c)
{
    area_width_ = c.p[2] | c.p[3] << 8;
    say(c, "print area width " + num(area_width_) + " dots");
}

void EscposPrinter::feed_dots(const Command &c)
{
    say(c, "print and feed " + num(c.p[2]) + " dots");
    // The waiting line is put on the paper before the paper moves; the other way round the feed
    // would end up above the text. This call passes true, where feed_lines, feed_and_cut and
    // initialise pass false.
    if (!items_.empty()) put_line(true);
    paper_.roll_advance(c.p[2]);
}

void EscposPrinter::feed_lines(const Command &c)
{
    say(c, "print and feed " + num(c.p[2]) + " lines");
    if (!items_.empty()) put_line(false);
    // Counts in the current line feed: 3 lines at the default pitch of 30 move the paper 90 dots.
    paper_.roll_advance(c.p[2] * pitch_);
}

void EscposPrinter::reverse_print(const Command &c)
{
    const uint8_t v = c.p[2];
    say(c, "reverse print " + num(v) + (v ? " (not drawn: the page is shown upright)" : " (off)"));
}

void EscposPrinter::bold(const Command &c)
{
    // Only bit 0 counts, so the digits '0' and '1' work like 0 and 1, and a value of 2 means off.
    style_.bold = c.p[2] & 1;
    say(c, std::string("bold ") + on_off(style_.bold));
}

void EscposPrinter::double_strike(const Command &c)
{
    // Shares its field with bold, so the later command wins: bold on followed by double strike off
    // leaves the text light.
    style_.bold = c.p[2] & 1;
    say(c, std::string("double strike ") + on_off(style_.bold) + " (drawn bold)");
}

void EscposPrinter::font(const Command &c)
{
    style_.font_b = c.p[2] & 1;
    say(c, std::string("font ") + (style_.font_b ? "B (9x17)" : "A (12x24)"));
}

void EscposPrinter::rotation(const Command &c)
{
    // The field counts quarter turns and is shared with turn(), so switching this rotation off
    // also ends a turn of 180 or 270 degrees.
    style_.rotation = (c.p[2] & 1) ? 1 : 0;
    say(c, std::string("rotation 90 degrees ") + on_off(c.p[2] & 1));
}

void EscposPrinter::upside_down(const Command &c)
{
    // Held by the printer and not in style_, because it applies to a line as a whole and not to
    // single characters.
    upside_down_ = c.p[2] & 1;
    say(c, std::string("upside down ") + on_off(upside_down_) + (upside_down_ ? " (each line turned as a whole)" : ""));
}

void EscposPrinter::code_table(const Command &c)
{
    const uint8_t v = c.p[2];
    // Outside the generic profile the number is reported and nothing is switched, as text is read
    // as GBK there.
    if (!generic()) {
        say(c, "character table " + num(v) + " (text is read as GBK)");
        // Code page switches are written for other printers: one hint a job.
        if (!hinted_profile_) {
            hinted_profile_ = true;
            note("this job switches code pages, as jobs for other ESC/POS printers do: --profile generic, or "
                 "--model with the printer's model (zekora models lists them), reads it as such a printer does");
        }
        return;
    }
    // Null means there is no page for this number; code_page_ is then left alone, so it keeps
    // pointing at a page that exists. While Chinese mode is on the new page is stored all the
    // same, ready for when the mode ends.
    const Coding *page = model_code_page(v);
    if (!page) return say(c, "character table " + num(v) + ": not one this printer holds, " + code_page_->name + " kept");
    code_page_ = page;
    say(c, "character table " + num(v) + ": " + page->name + (chinese_ ? " (after the Chinese mode ends)" : ""));
}

void EscposPrinter::size_factors(const Command &c)
{
    const uint8_t v = c.p[2];
    // The high half gives the width and the low half the height, each stored as factor minus one:
    // 0x21 is 3 wide and 2 high. The mask of 7 drops bits 3 and 7, so the factors stay within 1 to
    // 8 without a check.
    style_.width = (v >> 4 & 7) + 1;
    style_.height = (v & 7) + 1;
    say(c, "character size " + num(style_.width) + "x" + num(style_.height));
}

void EscposPrinter::char_size(const Command &c)
{
    const int w = c.p[2], h = c.p[3];
    // The two bytes are plain factors here, not factor minus one. Either one out of range refuses
    // both: 2x9 changes neither width nor height.
    if (w < 1 || w > 8 || h < 1 || h > 8)
        return say(c, "character size " + num(w) + "x" + num(h) + ": factors must be 1 to 8, ignored");
    style_.width = w;
    style_.height = h;
    say(c, "character size " + num(w) + "x" + num(h));
}

void EscposPrinter::absolute_position(const Command &c)
{
    const int pos = c.p[2] | c.p[3] << 8;
    // A position past the print area is ignored, not moved to the edge as relative_position does.
    // A position exactly at area() is accepted.
    if (pos > area()) return say(c, "absolute position " + num(pos) + " dots: beyond the print area, ignored");
    x_ = pos;
    positioned_ = true;
    say(c, "absolute position " + num(pos) + " dots");
}

void EscposPrinter::relative_position(const Command &c)
{
    // The cast gives the 16-bit value its sign: F6 FF is 0xFFF6, which becomes -10. Without it a
    // step to the left would be a jump of 65526 dots to the right.
    const int d = static_cast<int16_t>(c.p[2] | c.p[3] << 8);
    // Held within 0 and area(): from x 4, a step of -10 ends at 0.
    x_ = std::max(0, std::min(area(), x_ + d));
    positioned_ = true;
    say(c, "relative position " + num(d) + " dots");
}

void EscposPrinter::tab_stops(const Command &c)
{
    tabs_.clear();
    std::string list;
    // Starts behind the two key bytes and stops one short of the end, which leaves out the closing
    // NUL. 1B 44 08 10 00 sets stops at 8 and 16, and 1B 44 00 just clears the old ones.
    for (size_t k = 2; k + 1 < c.size; ++k) {
        tabs_.push_back(c.p[k]);
        list += (list.empty() ? "" : ", ") + num(c.p[k]);
    }
    say(c, "tab stops at characters " + (list.empty() ? std::string("(none)") : list));
}

void EscposPrinter::reverse(const Command &c)
{
    style_.reverse = c.p[2] & 1;
    say(c, std::string("reverse (white on black) ") + on_off(style_.reverse));
}

void EscposPrinter::international(const Command &c)
{
    const int n = c.p[2];
    if (!generic()) return say(c, "international character set " + num(n) + " (no effect)");
    // Null means the set is not known; the number is stored only after this check, so
    // international_ keeps a set that has a name.
    const char *name = international_set_name(n);
    if (!name) return say(c, "international character set " + num(n) + ": not held, the current set stays");
    international_ = n;
    say(c, "international character set " + num(n) + " (" + name + ")");
}

// ESC 4 and ESC 5 switch an italic on and off in other printer languages,
// and some encoders send them: an ESC/POS printer has no italic and takes
// the two bytes as a command without effect (the text after them prints
// upright).
void EscposPrinter::italic(const Command &c)
{
    say(c, std::string(c.p[1] == 0x34 ? "italic on" : "italic off") +
               " in other printer languages: this printer has no italic, no effect");
}

void EscposPrinter::beep(const Command &c)
{
    mark_here(Mark::Kind::Beep, num(c.p[2]) + " times");
    say(c, "beep " + num(c.p[2]) + " times, " + num(c.p[3] * 100) + " ms each (no effect on the page)");
}

void EscposPrinter::pulse(const Command &c)
{
    // Bit 0 selects the pin: 0 and '0' give pin 2, 1 and '1' give pin 5.
    mark_here(Mark::Kind::Pulse, "pin " + num(c.p[2] & 1 ? 5 : 2));
    say(c, "cash drawer pulse (no effect on the page)");
}

// FS ( C function 48 chooses how text is read: m = 1 the code pages (and
// the Chinese mode), m = 2 UTF-8. Other FS ( functions change nothing on
// the page.
void EscposPrinter::fs_function(const Command &c)
{
    // The size check comes before the byte reads because the length is taken from the command
    // itself and may announce fewer than two data bytes, leaving no p[5] or p[6]. 1C 28 43 02 00
    // 30 02 is seven bytes long and selects UTF-8. An unknown m drops through to the no_effect
    // report.
    if (generic() && c.size >= 7 && c.p[2] == 0x43 && c.p[5] == 0x30) {
        const uint8_t m = c.p[6];
        if (m == 2 || m == 50) {
            utf8_ = true;
            return say(c, "character encoding: UTF-8");
        }
        if (m == 1 || m == 49) {
            // Only the UTF-8 switch changes; code_page_ and chinese_ keep what was set before or
            // during UTF-8.
            utf8_ = false;
            return say(c, std::string("character encoding: code pages (") + code_page_->name + ")");
        }
    }
    no_effect(c);
}

void EscposPrinter::chinese_on(const Command &c)
{
    // The flag belongs to the generic profile. Otherwise the command is only reported, since text
    // is read as GBK in either mode.
    if (!generic()) return say(c, "Chinese character mode on (text is read as GBK)");
    chinese_ = true;
    say(c, "Chinese character mode on: text is read as GB18030");
}

void EscposPrinter::chinese_off(const Command &c)
{
    if (!generic()) return say(c, "Chinese character mode off (text is still read as GBK)");
    // code_page_ is not touched by the Chinese mode, so text goes back to the page chosen last,
    // even one chosen while the mode was on.
    chinese_ = false;
    say(c, std::string("Chinese character mode off: text is read as ") + code_page_->name);
}

void EscposPrinter::chinese_mode(const Command &c)
{
    // Only bit 0x80 takes effect, on the underline shared with other text. The remaining bits
    // appear in the report alone.
    style_.underline = c.p[2] & 0x80 ? 1 : 0;
    say(c, "Chinese print mode " + hex2(c.p[2]));
}

void EscposPrinter::chinese_code(const Command &c)
{
    say(c, "Chinese code system " + num(c.p[2]) + (generic() ? " (text is read as GB18030)" : " (text is read as GBK)"));
}

void EscposPrinter::chinese_size(const Command &c)
{
    // Writes the same width and height as the other size commands, so a value with bit 0 clear
    // returns to 1x1 even after a larger size set by GS 21.
    style_.width = style_.height = (c.p[2] & 1) ? 2 : 1;
    say(c, std::string("Chinese quadruple size ") + on_off(c.p[2] & 1));
}

void EscposPrinter::turn(const Command &c)
{
    const uint8_t v = c.p[2];
    // Plain numbers only: 0 to 3 quarter turns, so 3 is 270 degrees. The digit '1' is 49 here and
    // is ignored, unlike in alignment().
    if (v > 3) return say(c, "rotation " + num(v) + " unknown, ignored");
    style_.rotation = v;
    say(c, "rotation " + num(v * 90) + " degrees");
}

void EscposPrinter::script(const Command &c)
{
    const uint8_t v = c.p[2];
    // An unknown value switches the setting off, where turn() would keep the old one.
    style_.script = v <= 2 ? v : 0;
    say(c, std::string("superscript/subscript: ") + (v == 1 ? "superscript" : v == 2 ? "subscript" : "off"));
}

// Commands with nothing to draw: their meaning is the row's name, with the
// value they carry.
void EscposPrinter::no_effect(const Command &c)
{
    const uint8_t *p = c.p;
    // Two-byte commands such as ESC 19 and ESC 3C also come here and have no third byte, so 0
    // stands in for it.
    const uint8_t v = c.size > 2 ? p[2] : 0;
    std::string m;
    // The two key bytes form one number, so ESC 72 is 0x1B72. The default text begins with "ESC";
    // a new row with another first byte that uses this handler therefore needs its own case.
    switch (p[0] << 8 | p[1]) {
    case 0x1B19: m = "printer picture setting (no effect on the page)"; break;
    case 0x1B3C: m = "return home (no effect on the page)"; break;
    case 0x1B3D: m = "select device " + num(v) + " (no effect on the page)"; break;
    case 0x1B55: m = "unidirectional printing " + std::string(on_off(v & 1)) + " (no effect on the page)"; break;
    case 0x1B72: m = "print colour " + num(v) + " (drawn in black)"; break;
    case 0x1B73:
        // p[3] may be read because the row for ESC 73 is four bytes long.
        m = std::string("print depth ") + (p[2] == '+' ? "+" : p[2] == '-' ? "-" : "?") + num(p[3]) +
            " (no effect on the page)";
        break;
    case 0x1D61: m = "automatic status back " + hex2(v) + " (no answer sent)"; break;
    case 0x1D49: m = "printer ID request " + num(v) + " (not answered)"; break;
    case 0x1D62: m = "smoothing " + std::string(on_off(v & 1)) + " (no effect on the page)"; break;
    case 0x1D2F: m = "print downloaded picture: none is held, nothing printed"; break;
    case 0x1D50: m = "motion units (no effect on the page)"; break;
    case 0x1D28: m = "GS ( " + hex2(v) + " function (no effect on the page)"; break;
    case 0x1C53: m = "Chinese character spacing (no effect here)"; break;
    case 0x1C28: m = "FS ( " + hex2(v) + " function (no effect on the page)"; break;
    case 0x1C70: m = "print stored picture " + num(v) + ": none is held, nothing printed"; break;
    case 0x1005: m = "real-time request " + num(v) + " (no effect)"; break;
    case 0x1014: m = "real-time function " + num(v) + " (no effect on the page)"; break;
    case 0x126A: m = "barcode direction " + num(v) + " (barcodes are drawn upright)"; break;
    default: m = "ESC " + hex2(p[1]) + " " + hex2(v) + " (no effect on the page)"; break;
    }
    say(c, m);
}

// A selector byte no row knows: the command's bytes so far are passed over.
void EscposPrinter::unknown(const Command &c)
{
    const uint8_t *p = c.p;
    // The rows that lead here have three-byte keys and a length of three, so p[2] is present and
    // the bytes after it are not part of this command. The default case serves 12 6E, the one
    // other key using this handler.
    switch (p[0] << 8 | p[1]) {
    case 0x1D76: return say(c, "GS v " + hex2(p[2]) + " unknown: the three bytes are ignored");
    case 0x1D6E: return say(c, "GS n " + hex2(p[2]) + ": unknown, the three bytes are ignored");
    case 0x1D56: return say(c, "cut mode " + num(p[2]) + " unknown: the three bytes are ignored");
    default: return say(c, "DC2 n " + hex2(p[2]) + " unknown: the three bytes are ignored");
    }
}

} // namespace zkvp
