/*
 * Turns a stream of ESC/POS printer bytes into receipt pictures, with a line of plain text about
 * what the bytes did. step looks at the first byte of the window and hands it to a handler, which
 * returns the bytes it consumed, or 0 to wait for more. Characters and picture rows queue up as
 * items of the current line; put_line draws them on the growing page, while barcodes, QR codes and
 * raster pictures go there directly through place_block. A cut, the end of the stream or a receipt
 * over the length limit closes the page and sends it to the output. Style, margins and barcode
 * settings are shared by the handlers and outlive a cut; ESC @ puts them back to their defaults.
 */
#include "escpos_decoder.h"

#include <zint.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "barcode.h"

namespace zkvp {

namespace {

constexpr int kDefaultPitch = 30;   // 1/6 inch at 203 dpi
constexpr int kTabColumns = 8;      // default tab stops every 8 characters
constexpr size_t kTextRun = 256;    // longest text run in one line
// Most data bytes accepted before the closing 00 in the barcode forms that end with one. The forms
// with a length byte cannot exceed 255 anyway.
constexpr size_t kBarcodeData = 255;
// 7089 digits is the most a QR symbol can hold. Data up to 16 bytes longer than that still reach
// the encoder, which then reports why they do not fit, instead of being skipped here.
constexpr size_t kQrData = 7089 + 16;

std::string hex2(uint8_t b)
{
    char h[8];
    std::snprintf(h, sizeof h, "%02X", b);
    return h;
}

std::string num(long v) { return std::to_string(v); }

const char *on_off(int v) { return v ? "on" : "off"; }

// Thickness of an underline or upper line: 0 or '0' off, 2 or '2' two dots,
// any other value one dot.
int line_thickness(uint8_t v)
{
    if (v == 0 || v == '0') return 0;
    return v == 2 || v == '2' ? 2 : 1;
}

// Read by char_cell at the moment a character is drawn, so a change applies to the characters that
// follow and leaves those already queued in the line as they are.
struct Style {
    bool bold = false;
    bool font_b = false;
    int underline = 0;
    int upperline = 0;
    bool reverse = false;
    // Whole-number enlargement factors from 1 to 8. The command handlers check or mask the range
    // before they store a value.
    int width = 1;
    int height = 1;
    int rotation = 0; // quarter turns clockwise
    int script = 0;   // 1 superscript, 2 subscript
    // Blank dots to the right of a character. They are multiplied by the width factor, so 3 at
    // double width adds 6 dots.
    int char_spacing = 0;
};

// Printing a barcode does not use these up: height, module width and position hold for later
// barcodes until they are changed or ESC @ resets them.
struct BarcodeSettings {
    int height = 162;
    int module = 3;
    int hri = 0;      // 0 none, 1 above, 2 below, 3 both
    bool hri_font_b = false;
    int position = -1; // dots from the left of the print area, -1: follow alignment
};

// The module size and x serve every QR form. The level and the stored data belong to GS ( k alone,
// because the 1D 6B 20 and 1D 6E 20 forms carry their own version and level bytes.
struct QrSettings {
    int module = 3;    // 1D 57 n, GS ( k fn 67
    int ecc = 1;       // zint level 1..4 = L, M, Q, H
    int x = -1;        // 1D 6C: dots from the left, -1: follow alignment
    std::vector<uint8_t> stored; // GS ( k fn 80
    bool has_stored = false;
};

class EscposDecoder final : public WindowDecoder {
public:
    // The page starts with the paper's width and no rows; make_room adds rows as lines land on it.
    EscposDecoder(const Settings &s, Output &out) : WindowDecoder(s, out), page_(s.receipt_width, 0)
    {
        reset();
    }

protected:
    // Returns the number of bytes used from the front of the window, or 0 if the command is not
    // complete yet. A handler that returns 0 must not have changed any state that matters, since
    // the same bytes are decoded again later. With final set no more input will come, so an
    // incomplete command is reported and consumed.
    size_t step(const uint8_t *p, size_t n, bool final) override;
    void end_of_stream() override;

private:
    // One character or picture row waiting in the current line. x counts from the left edge of the
    // print area, before put_line adds the shift for centred or right alignment.
    struct Item {
        int x;
        Bitmap bitmap;
    };

    // --- state
    void reset()
    {
        // The page, the feed position and the queued items are left alone, so an ESC @ in the
        // middle of a receipt does not lose what was already printed.
        style_ = Style{};
        barcode_ = BarcodeSettings{};
        qr_ = QrSettings{};
        align_ = 0;
        left_margin_ = right_margin_ = gs_left_ = 0;
        area_width_ = 0;
        pitch_ = kDefaultPitch;
        extra_ = 0;
        tabs_.clear();
    }

    // The margins of ESC l and GS L add up. The sum is capped at the paper width, so that the area
    // can shrink to nothing but not start beyond the paper.
    int area_left() const { return std::min(settings_.receipt_width, left_margin_ + gs_left_); }
    int area_right() const
    {
        // The right edge may not cross the left one, which keeps area() from going negative. On
        // paper 576 dots wide with a left edge at 500 and a right margin of 100, 476 is raised to
        // 500 and the area is 0.
        int right = std::max(area_left(), settings_.receipt_width - right_margin_);
        if (area_width_ > 0) right = std::min(right, area_left() + area_width_);
        return right;
    }
    int area() const { return area_right() - area_left(); }

    // --- page
    bool make_room(int bottom);
    void advance(int dots);
    void put_line(bool exact);
    void add_item(Bitmap b, bool picture);
    void place_block(const Bitmap &b, int fixed_x);
    void end_page(bool cut, const char *why);
    void finish_page(bool cut, const char *why);
    Bitmap char_cell(uint32_t cp, bool wide) const;
    Bitmap text_bitmap(const std::string &ascii, bool font_b) const;

    // --- commands
    size_t text_run(const uint8_t *p, size_t n, bool final);
    size_t esc(const uint8_t *p, size_t n, bool final);
    size_t gs(const uint8_t *p, size_t n, bool final);
    size_t fs(const uint8_t *p, size_t n, bool final);
    size_t dle(const uint8_t *p, size_t n, bool final);
    size_t dc2(const uint8_t *p, size_t n, bool final);
    size_t bit_image(const uint8_t *p, size_t n, bool final);
    size_t row_record_short(const uint8_t *p, size_t n, bool final);
    size_t barcode(const uint8_t *p, size_t n, bool final);
    size_t raster(const uint8_t *p, size_t n, bool final);
    size_t gs_paren(const uint8_t *p, size_t n, bool final);
    size_t terminated(const uint8_t *p, size_t n, bool final, size_t head, size_t limit, const char *what,
                      size_t *data_end);
    size_t truncated(const uint8_t *p, size_t n, size_t wanted, const std::string &what);

    void print_linear(int type, const std::vector<uint8_t> &data, std::string *meaning);
    void print_qr(const std::vector<uint8_t> &data, int version, int ecc, int module, std::string *meaning);
    void answer(uint8_t b) { out_.answer({b}); }

    Style style_;
    BarcodeSettings barcode_;
    QrSettings qr_;
    int align_ = 0;
    int left_margin_ = 0, right_margin_ = 0, gs_left_ = 0, area_width_ = 0;
    int pitch_ = kDefaultPitch;
    // Added below a line on top of the pitch (ESC 1). Lines printed with exact spacing do not get
    // it.
    int extra_ = 0;
    // An empty list means the default stops. HT takes the first entry beyond the current position,
    // so the list is expected in ascending order, as it was received.
    std::vector<int> tabs_; // in characters
    int reverse_print_ = 0;

    // Its height is the number of rows allocated so far, not the length of the receipt; that
    // follows from y_ and the last row with dots.
    Bitmap page_;
    // Top of the next line, in dots from the start of the receipt. It may lie below the allocated
    // rows, because a feed alone allocates nothing.
    int y_ = 0;
    // Set once something with black dots is drawn. finish_page writes a picture only if it is set.
    bool ink_ = false;
    // Set by lines and feeds even when they leave no dots. It separates a blank receipt, which
    // earns a note, from a stream that simply ends right after a cut.
    bool page_started_ = false;
    std::vector<Item> items_;
    int x_ = 0;               // next position in the line, from the area's left edge
    bool positioned_ = false; // the line used an absolute position
    // The queued line holds picture data, which makes a CR print it instead of just returning to
    // the left.
    bool line_picture_ = false;
    bool cr_printed_ = false; // the last command was a CR that printed a picture line
    // Not cleared with the page, so the note about an overlong receipt appears once per decoder
    // however many times the paper is cut there.
    bool cap_reported_ = false;
};

// ---------------------------------------------------------------------------
// Paper

bool EscposDecoder::make_room(int bottom)
{
    // Makes sure the page has rows down to bottom. If that would pass the longest receipt, the
    // receipt is closed and the block moves to a new one: with a limit of 1000 and y_ at 900, a
    // block 150 tall gives bottom 1050, and the new receipt needs 150 rows. y_ may therefore be 0
    // afterwards, so callers must read it again after the call. Returns false if the block alone
    // is taller than a whole receipt.
    if (bottom > settings_.max_page_dots) {
        if (!cap_reported_)
            note("receipt longer than " + num(settings_.max_page_dots) +
                 " dots: the paper is cut there and a new receipt begins");
        cap_reported_ = true;
        // Must be taken before finish_page, which sets y_ back to 0.
        const int height = bottom - y_;
        finish_page(false, nullptr);
        if (height > settings_.max_page_dots) return false;
        bottom = height;
    }
    if (bottom > page_.height) {
        // Grows by at least 256 rows at a time, so that a long text does not resize the page at
        // every line: from 0 rows a bottom of 24 gives 256, and from 256 a bottom of 280 gives
        // 512. Rows are stored one after the other, so adding them at the end leaves the existing
        // dots in place.
        const int rows = std::min(settings_.max_page_dots, std::max(bottom, page_.height + 256));
        page_.ink.resize(static_cast<size_t>(rows) * page_.width, 0);
        page_.height = rows;
    }
    return true;
}

// Feeds the paper by moving y_ only. No rows are allocated here; finish_page adds them if the feed
// turns out to be part of the picture. A negative feed counts as 0, and landing exactly on the
// longest length keeps the receipt open.
void EscposDecoder::advance(int dots)
{
    page_started_ = true;
    y_ += std::max(dots, 0);
    if (y_ > settings_.max_page_dots) {
        // Called for its side effect: bottom equals y_, so the block height is 0 and the call just
        // closes the receipt.
        make_room(y_);
        y_ = 0; // the feed beyond the end of the last receipt is not kept
    }
}

void EscposDecoder::put_line(bool exact)
{
    page_started_ = true;
    std::vector<Item> items;
    // The queue and the line state are emptied before anything is drawn, so the next line starts
    // clean even if drawing this one closes the receipt.
    items.swap(items_);
    const bool positioned = positioned_;
    x_ = 0;
    positioned_ = false;
    line_picture_ = false;
    int h = 0, right = 0;
    for (const Item &it : items) {
        h = std::max(h, it.bitmap.height);
        right = std::max(right, it.x + it.bitmap.width);
    }
    if (items.empty()) {
        // With nothing queued this is a plain line feed, and an exact line has no height to feed.
        advance(exact ? 0 : pitch_ + extra_);
        return;
    }
    int shift = 0;
    if (!positioned) shift = std::max(0, area() - right) * std::min(align_, 2) / 2;
    if (make_room(y_ + h)) {
        for (const Item &it : items) {
            blit(page_, it.bitmap, area_left() + shift + it.x, y_ + h - it.bitmap.height);
            ink_ = ink_ || it.bitmap.has_ink();
        }
    }
    advance(exact ? h : std::max(h, pitch_) + extra_);
}

// Queues a bitmap at the current position. One that does not fit goes to the next line, but at
// position 0 it is queued however wide it is, since wrapping would only feed an empty line and not
// make room.
void EscposDecoder::add_item(Bitmap b, bool picture)
{
    if (x_ > 0 && x_ + b.width > area()) put_line(false); // the line is full: wrap
    items_.push_back(Item{x_, std::move(b)});
    // The width is read from the queued item because b has been moved from.
    x_ += items_.back().bitmap.width;
    // Has to follow the wrap above, as put_line clears the flag for the line it prints.
    line_picture_ = line_picture_ || picture;
}

// Puts a finished block, such as a barcode or a raster picture, on the page by itself. fixed_x
// counts from the left edge of the print area; a negative value follows the alignment instead.
void EscposDecoder::place_block(const Bitmap &b, int fixed_x)
{
    // Text still waiting comes before the block in the stream, so it is printed first to keep the
    // order on paper.
    if (!items_.empty()) put_line(false);
    page_started_ = true;
    int x = area_left();
    if (fixed_x >= 0)
        x += fixed_x;
    else
        x += std::max(0, area() - b.width) * std::min(align_, 2) / 2;
    if (make_room(y_ + b.height)) {
        blit(page_, b, x, y_);
        ink_ = ink_ || b.has_ink();
    }
    // Only the block's own height is fed, without pitch or extra spacing, so raster strips sent
    // one after the other join up.
    advance(b.height);
}

// The way out for cuts and for the end of the stream: whatever is still queued goes on the receipt
// before it closes.
void EscposDecoder::end_page(bool cut, const char *why)
{
    if (!items_.empty()) put_line(false);
    finish_page(cut, why);
}

// Closes the receipt and starts an empty one. A null why keeps a blank receipt silent, as when
// make_room splits an overlong one.
void EscposDecoder::finish_page(bool cut, const char *why)
{
    // The paper fed after the last dots belongs to the receipt too, up to
    // max_blank_dots of it: the rest is only counted.
    const int used = page_.used_height();
    int height = std::min(std::max(y_, used), settings_.max_page_dots);
    // With the last dots at row 500, y_ at 2000 and a limit of 300 blank dots, 1500 are blank and
    // the height becomes 800.
    if (ink_ && height - used > settings_.max_blank_dots) {
        note("receipt " + num(height) + " dots long, " + num(height - used) +
             " of them blank paper after the last dots: drawn with " + num(settings_.max_blank_dots) + " of them");
        height = used + settings_.max_blank_dots;
    }
    // For a height of 800 the mark sits at row 804 and the receipt grows to 809. Near the end of
    // the longest receipt the mark moves up instead: with a limit of 1000, a height of 998 puts it
    // at row 995.
    if (cut) {
        // A dashed cut mark under the last line, within the longest receipt.
        const int mark = std::min(height + 4, settings_.max_page_dots - 5);
        height = mark + 5;
    }
    // Feeds and the cut mark can reach below the allocated rows. The copy further down reads
    // height full rows, so they have to exist by then.
    if (height > page_.height) {
        page_.ink.resize(static_cast<size_t>(height) * page_.width, 0);
        page_.height = height;
    }
    // Dashes of 8 dots with 8 blank between them. They do not set ink_, so a cut across blank
    // paper still writes no picture.
    if (cut)
        for (int x = 0; x < page_.width; x += 16) page_.fill_rect(x, height - 5, 8, 1);
    if (ink_) {
        Page pg;
        pg.kind = Page::Kind::Receipt;
        // The picture gets exactly height rows; the working page may have spare ones from growing
        // in steps.
        pg.image = Bitmap(page_.width, height);
        std::copy(page_.ink.begin(), page_.ink.begin() + static_cast<long>(height) * page_.width, pg.image.ink.begin());
        out_.page(std::move(pg));
    } else if (page_started_ && why) {
        note(std::string("no dots on this receipt (") + why + "): no picture written");
    }
    // Only the page state starts afresh. Style, alignment and margins carry over to the next
    // receipt, as does a line that is still queued.
    page_ = Bitmap(settings_.receipt_width, 0);
    y_ = 0;
    ink_ = false;
    page_started_ = false;
}

// Builds one character in the current style. The order of the steps matters: script and bold work
// on the unscaled glyph, spacing is added after rotation so that it is always on the right, and
// the lines and the inversion come last so that they cover the spacing too. Font A at 2x2 with
// spacing 3 gives a cell of 30x48 dots.
Bitmap EscposDecoder::char_cell(uint32_t cp, bool wide) const
{
    Bitmap cell;
    const Font *font = settings_.font;
    // An empty font stands in when none is configured, so the code below needs no null checks.
    static const Font no_font;
    if (!font) font = &no_font;
    if (wide) {
        // Wide characters are 24x24 in either font; the font choice affects the narrow ones only.
        cell = font->cell(cp, 24, 24, true);
    } else if (style_.font_b) {
        cell = Bitmap(9, 17);
        const Bitmap g = font->glyph(cp);
        // A glyph 8 dots wide is copied as it is into the 9x17 cell, which keeps its shape and
        // leaves the last column blank. Other widths go through Font::cell.
        if (g.width == 8)
            blit(cell, g, 0, 0);
        else
            cell = font->cell(cp, 9, 17, false);
    } else {
        cell = font->cell(cp, 12, 24, false);
    }
    // Half the height at full width, placed at the top or the bottom: in a cell 24 tall a
    // superscript takes rows 0 to 11 and a subscript rows 12 to 23.
    if (style_.script) {
        const Bitmap small = resampled(cell, cell.width, cell.height / 2);
        Bitmap out(cell.width, cell.height);
        blit(out, small, 0, style_.script == 1 ? 0 : cell.height - small.height);
        cell = out;
    }
    // The cell is drawn over a copy of itself one dot to the right. Since this comes before
    // scaling, the offset grows with the width factor.
    if (style_.bold) {
        Bitmap bold = cell;
        blit(bold, cell, 1, 0);
        cell = bold;
    }
    cell = scaled(cell, style_.width, style_.height);
    cell = rotated(cell, style_.rotation * 90);
    if (style_.char_spacing > 0) {
        Bitmap spaced(cell.width + style_.char_spacing * style_.width, cell.height);
        blit(spaced, cell, 0, 0);
        cell = spaced;
    }
    // Drawn on the finished cell, so the line runs along its bottom whatever the rotation, and its
    // thickness is not scaled.
    if (style_.underline) cell.fill_rect(0, cell.height - style_.underline, cell.width, style_.underline);
    if (style_.upperline) cell.fill_rect(0, 0, cell.width, style_.upperline);
    if (style_.reverse) invert(cell);
    return cell;
}

// Draws the text under or over a barcode. It ignores style_, so bold or enlarged printing does not
// affect it. Each character takes a fixed cell: 13 characters of font A make 156x24 dots. In font
// B an 8x16 glyph sits in a 9x17 cell.
Bitmap EscposDecoder::text_bitmap(const std::string &ascii, bool font_b) const
{
    const Font *font = settings_.font;
    static const Font no_font;
    if (!font) font = &no_font;
    const int w = font_b ? 9 : 12, h = font_b ? 17 : 24;
    Bitmap out(static_cast<int>(ascii.size()) * w, h);
    for (size_t i = 0; i < ascii.size(); ++i)
        blit(out, font->cell(static_cast<uint8_t>(ascii[i]), font_b ? 8 : 12, font_b ? 16 : 24, false),
             static_cast<int>(i) * w, 0);
    return out;
}

// ---------------------------------------------------------------------------
// Commands

size_t EscposDecoder::truncated(const uint8_t *p, size_t n, size_t wanted, const std::string &what)
{
    // Used once the stream has ended in the middle of a command. Returning n consumes everything
    // that is left, so the fragment is not read again as text.
    line(p, n, what + ": truncated, the stream ends after " + num(static_cast<long>(n)) + " of " +
                   num(static_cast<long>(wanted)) + " bytes");
    return n;
}

// Chooses the handler by the first byte. Anything that is neither a known control byte nor a
// command prefix is treated as text, or as an unknown control byte if it is below 20 hex or equal
// to 7F.
size_t EscposDecoder::step(const uint8_t *p, size_t n, bool final)
{
    // The flag lives for one command only. It is copied and cleared here so that just an LF
    // directly after the CR is swallowed.
    const bool after_cr = cr_printed_;
    cr_printed_ = false;
    const uint8_t b = p[0];
    switch (b) {
    case 0x0A:
        // The CR has already printed the picture line. Feeding again for the LF would leave a
        // blank strip between the rows of a picture sent with CR LF.
        if (after_cr) {
            line(p, 1, "LF: ends the line the CR printed");
            return 1;
        }
        line(p, 1, items_.empty() ? "LF: feed one line" : "LF: print the line");
        put_line(false);
        return 1;
    case 0x0D:
        if (line_picture_) {
            line(p, 1, "CR: print the picture line");
            put_line(true);
            cr_printed_ = true;
        } else {
            line(p, 1, "CR: back to the start of the line");
            // The queued characters stay, so what follows is drawn over them. CAN is the command
            // that throws them away.
            x_ = 0;
        }
        return 1;
    case 0x09: {
        // Tab stops are counted in characters of the present font, width factor and spacing, so
        // the same stop lies further right in larger print.
        const int cw = (style_.font_b ? 9 : 12) * style_.width + style_.char_spacing * style_.width;
        int target = -1;
        if (tabs_.empty()) {
            const int step_dots = kTabColumns * cw;
            // The next multiple strictly beyond the position. In plain font A a step is 8 x 12 =
            // 96 dots, so both 96 and 100 lead to 192.
            target = (x_ / step_dots + 1) * step_dots;
        } else {
            for (int t : tabs_)
                if (t * cw > x_) {
                    target = t * cw;
                    break;
                }
        }
        // A stop exactly on the right edge is accepted; the next character then wraps to a new
        // line.
        if (target >= 0 && target <= area()) {
            line(p, 1, "HT: to the tab stop at " + num(target) + " dots");
            x_ = target;
        } else {
            line(p, 1, "HT: no tab stop further on, ignored");
        }
        return 1;
    }
    case 0x0C:
        line(p, 1, "FF: print the line");
        put_line(false);
        return 1;
    case 0x18:
        line(p, 1, "CAN: line buffer cleared");
        items_.clear();
        x_ = 0;
        return 1;
    case 0x1B: return esc(p, n, final);
    case 0x1D: return gs(p, n, final);
    case 0x1C: return fs(p, n, final);
    case 0x10: return dle(p, n, final);
    case 0x12: return dc2(p, n, final);
    default: break;
    }
    if (b < 0x20 || b == 0x7F) {
        // A run of the same byte is one line: a stream of a million NULs
        // makes a few lines, not a million.
        size_t run = 1;
        while (run < n && p[run] == b) ++run;
        line(p, run,
             "unknown control byte " + hex2(b) + (run > 1 ? ", " + num(static_cast<long>(run)) + " times" : "") +
                 ", ignored");
        return run;
    }
    return text_run(p, n, final);
}

// Decodes the characters first and queues them only when the run is known to be complete.
// Returning 0 to wait therefore leaves nothing behind, and the same bytes can be decoded again
// with more after them.
size_t EscposDecoder::text_run(const uint8_t *p, size_t n, bool final)
{
    struct Char {
        uint32_t cp;
        bool wide;
    };
    std::vector<Char> chars;
    size_t i = 0;
    bool bad = false;
    // The limit counts bytes, not characters. A pair that begins on the last allowed byte is still
    // taken whole, so a run can be 257 bytes long.
    while (i < n && i < kTextRun) {
        const uint8_t b = p[i];
        if (b < 0x20 || b == 0x7F) break;
        if (b < 0x80) {
            chars.push_back({b, false});
            // As in Windows code page 936, a lone 80 hex is the euro sign.
            ++i;
        } else if (b == 0x80) {
            chars.push_back({0x20AC, false});
            ++i;
        } else if (gbk::is_lead(b) && i + 1 < n && gbk::decode_pair(b, p[i + 1])) {
            // A result of 0 from decode_pair means that the pair is no character, so only pairs
            // with a code point get here.
            chars.push_back({gbk::decode_pair(b, p[i + 1]), true});
            i += 2;
        } else if (gbk::is_lead(b) && i + 1 >= n && !final) {
            break; // the second byte is still on its way
        } else {
            // Only the first byte is replaced. The next one is looked at by itself, so an ASCII
            // letter after a stray byte survives.
            chars.push_back({0xFFFD, true});
            bad = true;
            ++i;
        }
    }
    // A run ends at a byte that is not text, so that it reads the same
    // however the stream was cut into pieces; until then it waits.
    const bool waiting = i == n || (i + 1 == n && gbk::is_lead(p[i]));
    // If the window ends after "AB" the run waits, while "AB" followed by an LF is complete at
    // once. A run that has reached the length limit does not wait either.
    if (!final && i < kTextRun && waiting) return 0;
    if (i == 0) return 0;
    std::string text;
    for (const Char &c : chars) {
        add_item(char_cell(c.cp, c.wide), false);
        append_utf8(text, c.cp);
    }
    line(p, i, "text \"" + text + "\"" + (bad ? " (bytes that are no GBK character drawn as boxes)" : ""));
    return i;
}

// Works in two passes: the first switch finds the length of the command, the second carries it
// out. Nothing takes effect until all the bytes have arrived, so a new command needs an entry in
// both. ESC * and ESC D have no fixed length and are dealt with in the first pass.
size_t EscposDecoder::esc(const uint8_t *p, size_t n, bool final)
{
    if (n < 2) return final ? truncated(p, n, 2, "ESC") : 0;
    const uint8_t c = p[1];
    // Fixed-length commands: total length by the command byte.
    size_t len = 0;
    switch (c) {
    case 0x40: case 0x32: case 0x69: case 0x6D: case 0x76: case 0x19: case 0x3C: len = 2; break;
    case 0x21: case 0x2E: case 0x2D: case 0x31: case 0x33: case 0x20: case 0x61: case 0x6C: case 0x51:
    case 0x4A: case 0x64: case 0x3D: case 0x63: case 0x45: case 0x47: case 0x4D: case 0x56: case 0x7B:
    case 0x74: case 0x52: case 0x55: case 0x4B: case 0x65: case 0x72: case 0x25: case 0x3F: len = 3; break;
    case 0x24: case 0x58: case 0x73: case 0x5C: len = 4; break;
    case 0x70: len = 5; break;
    case 0x2A: return bit_image(p, n, final);
    case 0x44: {
        size_t end = 0;
        const size_t r = terminated(p, n, final, 2, 33, "ESC D tab stops", &end);
        // Either more input is needed, or terminated has already reported the bytes it consumed.
        // In both cases there is no complete list to apply.
        if (r == 0 || end == 0) return r;
        tabs_.clear();
        std::string list;
        // Stops before the closing 00. For 1B 44 08 10 00, end is 5 and the stops are 8 and 16. A
        // list with nothing before the 00 leaves tabs_ empty, which brings back the default stops.
        for (size_t k = 2; k + 1 < end; ++k) {
            tabs_.push_back(p[k]);
            list += (list.empty() ? "" : ", ") + num(p[k]);
        }
        line(p, end, "tab stops at characters " + (list.empty() ? std::string("(none)") : list));
        return end;
    }
    default:
        // The length of an unknown command cannot be known, so parameter bytes after these two
        // will be read as text or commands.
        line(p, 2, "unknown command ESC " + hex2(c) + ": both bytes ignored");
        return 2;
    }
    if (n < len) return final ? truncated(p, n, len, "ESC " + hex2(c)) : 0;
    const uint8_t v = len > 2 ? p[2] : 0;
    std::string m;
    switch (c) {
    case 0x40:
        // The queued line is printed while the old alignment and margins still hold; put_line
        // reads them when it draws, so the reset has to come second.
        if (!items_.empty()) put_line(false);
        reset();
        m = "initialise: styles, margins and spacing back to their defaults";
        break;
    case 0x32: pitch_ = kDefaultPitch; m = "default line feed (30 dots)"; break;
    // The line about the cut goes out before end_page, so that any note about the receipt follows
    // the command that caused it.
    case 0x69: line(p, len, "cut (full)"); end_page(true, "cut"); return len;
    case 0x6D: line(p, len, "cut (partial)"); end_page(true, "cut"); return len;
    case 0x76:
        answer(settings_.status);
        m = "status request: answered " + hex2(settings_.status);
        break;
    case 0x19: m = "printer picture setting (no effect on the page)"; break;
    case 0x3C: m = "return home (no effect on the page)"; break;
    case 0x21:
        // One byte replaces five settings at once, and bits that are clear switch things off. 38
        // hex means font A, bold, 2x2, no underline.
        style_.font_b = v & 0x01;
        style_.bold = v & 0x08;
        style_.height = v & 0x10 ? 2 : 1;
        style_.width = v & 0x20 ? 2 : 1;
        style_.underline = v & 0x80 ? 1 : 0;
        m = "print mode " + hex2(v) + ": font " + (style_.font_b ? "B" : "A") + ", bold " + on_off(style_.bold) +
            ", size " + num(style_.width) + "x" + num(style_.height) + ", underline " + on_off(style_.underline);
        break;
    case 0x2E: style_.underline = line_thickness(v);
        m = "underline " + (style_.underline ? num(style_.underline) + " dot" : std::string("off"));
        break;
    case 0x2D: style_.upperline = line_thickness(v);
        m = "upper line " + (style_.upperline ? num(style_.upperline) + " dot" : std::string("off"));
        break;
    case 0x31: extra_ = v; m = "line spacing: " + num(v) + " dots between lines"; break;
    case 0x33: pitch_ = v; m = "line feed " + num(v) + " dots"; break;
    case 0x20: style_.char_spacing = v; m = "character spacing " + num(v) + " dots"; break;
    case 0x61: {
        // Both the values 0 to 2 and the digits '0' to '2' are accepted, so 49 means centred just
        // as 1 does.
        const int a = v >= '0' && v <= '2' ? v - '0' : v;
        if (a <= 2) {
            align_ = a;
            m = std::string("alignment: ") + (a == 0 ? "left" : a == 1 ? "centred" : "right");
        } else {
            m = "alignment " + num(v) + ": not a valid value, ignored";
        }
        break;
    }
    case 0x6C: left_margin_ = v; m = "left margin " + num(v) + " dots"; break;
    case 0x51: right_margin_ = v; m = "right margin " + num(v) + " dots"; break;
    case 0x4A:
        line(p, len, "print and feed " + num(v) + " dots");
        if (!items_.empty()) put_line(true);
        advance(v);
        return len;
    case 0x64:
        line(p, len, "print and feed " + num(v) + " lines");
        if (!items_.empty()) put_line(false);
        advance(v * pitch_);
        return len;
    case 0x3D: m = "select device " + num(v) + " (no effect on the page)"; break;
    case 0x63:
        reverse_print_ = v;
        m = "reverse print " + num(v) + (v ? " (not drawn: the page is shown upright)" : " (off)");
        break;
    case 0x45: style_.bold = v & 1; m = std::string("bold ") + on_off(style_.bold); break;
    // Shares one flag with ESC E, so switching either of them off ends bold printing.
    case 0x47: style_.bold = v & 1; m = std::string("double strike ") + on_off(style_.bold) + " (drawn bold)"; break;
    case 0x4D: style_.font_b = (v & 1); m = std::string("font ") + (style_.font_b ? "B (9x17)" : "A (12x24)"); break;
    case 0x56: style_.rotation = (v & 1) ? 1 : 0; m = std::string("rotation 90 degrees ") + on_off(v & 1); break;
    case 0x7B: style_.rotation = (v & 1) ? 2 : 0; m = std::string("upside down ") + on_off(v & 1); break;
    case 0x74: m = "character table " + num(v) + " (text is read as GBK)"; break;
    case 0x52: m = "international character set " + num(v) + " (no effect)"; break;
    case 0x55: m = "unidirectional printing " + std::string(on_off(v & 1)) + " (no effect on the page)"; break;
    case 0x72: m = "print colour " + num(v) + " (drawn in black)"; break;
    case 0x25: case 0x3F: case 0x4B: case 0x65:
        m = "ESC " + hex2(c) + " " + hex2(v) + " (no effect on the page)";
        break;
    case 0x24: {
        // Low byte first: 2C 01 is 300 dots.
        const int pos = p[2] | p[3] << 8;
        if (pos <= area()) {
            x_ = pos;
            // Holds for the whole line, including what was queued before this command: put_line
            // will not apply the alignment to it.
            positioned_ = true;
            m = "absolute position " + num(pos) + " dots";
        } else {
            m = "absolute position " + num(pos) + " dots: beyond the print area, ignored";
        }
        break;
    }
    case 0x58: {
        const int w = p[2], h = p[3];
        if (w >= 1 && w <= 8 && h >= 1 && h <= 8) {
            style_.width = w;
            style_.height = h;
            m = "character size " + num(w) + "x" + num(h);
        } else {
            m = "character size " + num(w) + "x" + num(h) + ": factors must be 1 to 8, ignored";
        }
        break;
    }
    case 0x73: m = std::string("print depth ") + (p[2] == '+' ? "+" : p[2] == '-' ? "-" : "?") + num(p[3]) +
                   " (no effect on the page)";
        break;
    case 0x5C: {
        // The distance is signed, so the cast to 16 bits is needed: FE FF moves 2 dots to the left
        // rather than 65534 to the right. The result is held between 0 and the width of the area.
        const int d = static_cast<int16_t>(p[2] | p[3] << 8);
        x_ = std::max(0, std::min(area(), x_ + d));
        positioned_ = true;
        m = "relative position " + num(d) + " dots";
        break;
    }
    case 0x70: m = "cash drawer pulse (no effect on the page)"; break;
    default: m = "?"; break;
    }
    line(p, len, m);
    return len;
}

// Chooses the picture format by the mode byte. Every format queues its dots as an item of the
// line, so they are not on the page until an LF, a CR or another command prints the line.
size_t EscposDecoder::bit_image(const uint8_t *p, size_t n, bool final)
{
    if (n < 3) return final ? truncated(p, n, 3, "ESC *") : 0;
    const uint8_t mode = p[2];
    if (mode == 0x00) return row_record_short(p, n, final);
    if (n < 5) return final ? truncated(p, n, 5, "ESC * " + hex2(mode)) : 0;
    const size_t count = p[3] | p[4] << 8;
    if (mode == 0x01) {
        // A one-dot row: count bytes, eight dots across each, bit 7 leftmost.
        if (count > settings_.max_picture_bytes) {
            line(p, 5, "picture row of " + num(static_cast<long>(count)) + " bytes: larger than the picture limit");
            // Only the five header bytes are consumed here. The data are handed to skip, so they
            // need not fit in the window and are not mistaken for text.
            skip(count, "picture row data");
            return 5;
        }
        if (n < 5 + count) return final ? truncated(p, n, 5 + count, "picture row") : 0;
        Bitmap row(static_cast<int>(count * 8), 1);
        for (size_t k = 0; k < count * 8; ++k) row.set(static_cast<int>(k), 0, (p[5 + k / 8] >> (7 - k % 8)) & 1);
        line(p, 5 + count, "picture row, " + num(static_cast<long>(count)) + " bytes (" + num(static_cast<long>(count * 8)) +
                               " dots) across");
        add_item(std::move(row), true);
        return 5 + count;
    }
    if (mode == 0x20 || mode == 0x21) {
        // Each column is three bytes from top to bottom, bit 7 uppermost. Dot 10 of a column is
        // bit 5 of its second byte.
        const size_t bytes = count * 3;
        if (bytes > settings_.max_picture_bytes) {
            line(p, 5, "24-dot band of " + num(static_cast<long>(count)) + " columns: larger than the picture limit");
            skip(bytes, "band data");
            return 5;
        }
        if (n < 5 + bytes) return final ? truncated(p, n, 5 + bytes, "24-dot band") : 0;
        const int fx = mode == 0x20 ? 2 : 1;
        // Columns beyond the paper are not kept.
        const size_t shown = std::min(count, static_cast<size_t>(std::max(area(), 1) + fx - 1) / fx);
        Bitmap band(static_cast<int>(shown), 24);
        for (size_t x = 0; x < shown; ++x)
            for (int k = 0; k < 24; ++k)
                band.set(static_cast<int>(x), k, (p[5 + x * 3 + k / 8] >> (7 - k % 8)) & 1);
        band = scaled(band, fx, 1);
        std::string m = "24-dot band, " + num(static_cast<long>(count)) + " columns" +
                        (mode == 0x20 ? " at single density (two dots per column)" : "");
        if (shown < count || x_ + band.width > area()) m += "; wider than the print area, cut at its edge";
        line(p, 5 + bytes, m);
        add_item(std::move(band), true);
        return 5 + bytes;
    }
    line(p, 3, "bit image mode " + hex2(mode) + " is not one this printer knows: the three bytes are ignored");
    return 3;
}

// 1B 2A 00 n, the row's bytes, 0A. The count byte holds either the bytes of
// the row or the row's width in dots (possibly modulo 256); the row is taken
// at the length after which its line feed and the next row (or the end of
// the rows) follow.
size_t EscposDecoder::row_record_short(const uint8_t *p, size_t n, bool final)
{
    if (n < 4) return final ? truncated(p, n, 4, "ESC * 00") : 0;
    const size_t count = p[3];
    // The plain reading, count as bytes, comes first and wins if several fit. The others take
    // count as a width in dots that may have lost multiples of 256. A row 576 dots wide sends 576
    // modulo 256 = 64; the third pass gives (64 + 512 + 7) / 8 = 72 bytes.
    std::vector<size_t> candidates = {count};
    for (size_t wrap = 0; wrap < 8; ++wrap) {
        const size_t bytes = (count + 256 * wrap + 7) / 8;
        if (std::find(candidates.begin(), candidates.end(), bytes) == candidates.end()) candidates.push_back(bytes);
    }
    const size_t longest = *std::max_element(candidates.begin(), candidates.end());
    // Waits for the four header bytes, the longest candidate, its LF and the three bytes after
    // that. With fewer, the choice could depend on how the stream was cut into pieces.
    if (!final && n < 4 + longest + 4) return 0;
    // Tests one length: an LF must stand right after the row, followed by the end of the stream,
    // another 1B 2A 00, or ESC 2. The last test accepts an ESC with less than three bytes left,
    // which can only happen once the stream has ended.
    auto fits = [&](size_t bytes) {
        const size_t lf = 4 + bytes;
        if (lf >= n || p[lf] != 0x0A) return false;
        const size_t next = lf + 1;
        if (next >= n) return true;
        if (n - next >= 3 && p[next] == 0x1B && p[next + 1] == 0x2A && p[next + 2] == 0x00) return true;
        if (n - next >= 2 && p[next] == 0x1B && p[next + 1] == 0x32) return true;
        return n - next < 3 && p[next] == 0x1B;
    };
    size_t bytes = count;
    std::string how = "count byte " + num(static_cast<long>(count)) + " read as the bytes of the row";
    bool found = fits(count);
    for (size_t k = 1; !found && k < candidates.size(); ++k) {
        if (fits(candidates[k])) {
            found = true;
            bytes = candidates[k];
            how = "count byte " + num(static_cast<long>(count)) + " read as the width in dots" +
                  (bytes * 8 >= 256 ? " (modulo 256)" : "") + ": " + num(static_cast<long>(bytes)) + " bytes";
        }
    }
    // The count is then used as the number of bytes, the first reading tried.
    if (!found) how += " (no line feed after it: a real printer may misread this row)";
    // No check of final is needed: before the end of the stream the wait above guarantees more
    // bytes than any candidate takes.
    if (n < 4 + bytes) return truncated(p, n, 4 + bytes, "picture row");
    Bitmap row(static_cast<int>(bytes * 8), 1);
    for (size_t k = 0; k < bytes * 8; ++k) row.set(static_cast<int>(k), 0, (p[4 + k / 8] >> (7 - k % 8)) & 1);
    line(p, 4 + bytes, "picture row, " + how);
    // The LF is not consumed. step meets it next and prints the row.
    add_item(std::move(row), true);
    return 4 + bytes;
}

// A command whose data end with `terminator` 00 after `head` bytes; gives
// the bytes up to and including the 00 in *data_end, or skips oversize data.
size_t EscposDecoder::terminated(const uint8_t *p, size_t n, bool final, size_t head, size_t limit, const char *what,
                                 size_t *data_end)
{
    *data_end = 0;
    // There are three outcomes. With *data_end set, the command is complete. A return of 0 means
    // that more input is needed. A return above 0 with *data_end still 0 means that the bytes were
    // reported here, and the caller should just pass the value on.
    if (n < head) return final ? truncated(p, n, head, what) : 0;
    // The search starts after the head, so a 00 among the parameters, such as QR version 0, does
    // not end the data. With head 3 and limit 255 the last place for the 00 is index 258, after
    // 255 data bytes.
    for (size_t k = head; k < n && k < head + limit + 1; ++k)
        if (p[k] == 0x00) {
            *data_end = k + 1;
            return k + 1;
        }
    if (n >= head + limit + 1) {
        line(p, head, std::string(what) + ": no 00 within " + num(static_cast<long>(limit)) + " data bytes");
        skip_through(0x00, settings_.max_picture_bytes, std::string(what) + " data");
        return head;
    }
    if (!final) return 0;
    return truncated(p, n, n + 1, std::string(what) + " (no 00 at the end)");
}

// Built like esc: lengths first, effects second. Commands whose length depends on their content
// return from the first switch.
size_t EscposDecoder::gs(const uint8_t *p, size_t n, bool final)
{
    if (n < 2) return final ? truncated(p, n, 2, "GS") : 0;
    const uint8_t c = p[1];
    size_t len = 0;
    switch (c) {
    case 0x21: case 0x42: case 0x68: case 0x77: case 0x48: case 0x66: case 0x57: case 0x72: case 0x61:
    case 0x49: case 0x62: case 0x2F: len = 3; break;
    case 0x51: case 0x4C: case 0x50: len = 4; break;
    case 0x6C: len = 6; break;
    case 0x6B: return barcode(p, n, final);
    case 0x76: return raster(p, n, final);
    case 0x28: return gs_paren(p, n, final);
    case 0x6E: {
        // 1D 6E 20 a b, the data, 00: QR code of the mixed family.
        if (n < 3) return final ? truncated(p, n, 3, "GS n") : 0;
        if (p[2] != 0x20) {
            line(p, 3, "GS n " + hex2(p[2]) + ": unknown, the three bytes are ignored");
            return 3;
        }
        size_t end = 0;
        const size_t r = terminated(p, n, final, 5, kQrData, "QR code (1D 6E 20)", &end);
        if (r == 0 || end == 0) return r;
        std::string m;
        // The data start after the five header bytes, and end - 1 leaves out the closing 00.
        // Version and level come from the command; the module size is the one set by GS W or GS (
        // k.
        print_qr(std::vector<uint8_t>(p + 5, p + end - 1), p[3], p[4], qr_.module, &m);
        line(p, end, "QR code (1D 6E 20), " + m);
        return end;
    }
    case 0x56: {
        if (n < 3) return final ? truncated(p, n, 3, "GS V") : 0;
        const uint8_t m = p[2];
        if (m == 0 || m == 1 || m == 48 || m == 49) {
            // The lowest bit tells partial from full for the numbers 0 and 1 as well as for the
            // digits 48 and 49.
            line(p, 3, std::string("cut (") + (m & 1 ? "partial" : "full") + ")");
            end_page(true, "cut");
            return 3;
        }
        if (m == 65 || m == 66 || m == 97 || m == 98 || m == 103 || m == 104) {
            if (n < 4) return final ? truncated(p, n, 4, "GS V") : 0;
            line(p, 4, "feed " + num(p[3]) + " dots and cut");
            // The waiting line is printed before the feed, so that the extra paper lies below it
            // and not above.
            if (!items_.empty()) put_line(false);
            advance(p[3]);
            end_page(true, "cut");
            return 4;
        }
        line(p, 3, "cut mode " + num(m) + " unknown: the three bytes are ignored");
        return 3;
    }
    case 0x2A: {
        if (n < 4) return final ? truncated(p, n, 4, "GS *") : 0;
        const size_t bytes = static_cast<size_t>(p[2]) * p[3] * 8;
        line(p, 4, "define downloaded picture (" + num(static_cast<long>(bytes)) + " bytes; not printed)");
        skip(bytes, "downloaded picture");
        return 4;
    }
    default:
        line(p, 2, "unknown command GS " + hex2(c) + ": both bytes ignored");
        return 2;
    }
    if (n < len) return final ? truncated(p, n, len, "GS " + hex2(c)) : 0;
    const uint8_t v = p[2];
    std::string m;
    switch (c) {
    case 0x21:
        // Each factor is a three-bit field plus one, so the range of 1 to 8 needs no check: 11 hex
        // gives 2x2, and 73 hex gives width 8 and height 4.
        style_.width = (v >> 4 & 7) + 1;
        style_.height = (v & 7) + 1;
        m = "character size " + num(style_.width) + "x" + num(style_.height);
        break;
    case 0x42: style_.reverse = v & 1; m = std::string("reverse (white on black) ") + on_off(style_.reverse); break;
    // A height of 0 becomes 1, so a barcode has at least one row.
    case 0x68: barcode_.height = std::max<int>(v, 1); m = "barcode height " + num(v) + " dots"; break;
    case 0x77:
        if (v >= 1 && v <= 6) {
            barcode_.module = v;
            m = "barcode module width " + num(v) + " dots";
        } else {
            m = "barcode module width " + num(v) + ": must be 1 to 6, ignored";
        }
        break;
    case 0x48: {
        const int h = v >= '0' && v <= '3' ? v - '0' : v;
        barcode_.hri = h <= 3 ? h : 0;
        static const char *names[] = {"not printed", "above", "below", "above and below"};
        m = std::string("barcode text ") + (h <= 3 ? names[h] : "position unknown: not printed");
        break;
    }
    case 0x66: barcode_.hri_font_b = v & 1; m = std::string("barcode text font ") + (v & 1 ? "B" : "A"); break;
    case 0x57:
        if (v >= 1 && v <= 16) {
            qr_.module = v;
            m = "QR module size " + num(v) + " dots";
        } else {
            m = "QR module size " + num(v) + ": must be 1 to 16, ignored";
        }
        break;
    case 0x72: {
        const uint8_t a = (v == 1 || v == 49) ? ((settings_.status & 1) ? 0x0C : 0x00) : 0x00;
        answer(a);
        m = "status request " + num(v) + ": answered " + hex2(a);
        break;
    }
    case 0x61: m = "automatic status back " + hex2(v) + " (no answer sent)"; break;
    case 0x49: m = "printer ID request " + num(v) + " (not answered)"; break;
    case 0x62: m = "smoothing " + std::string(on_off(v & 1)) + " (no effect on the page)"; break;
    case 0x2F: m = "print downloaded picture: none is held, nothing printed"; break;
    case 0x51: {
        const int pos = std::min(p[2] | p[3] << 8, 767);
        // From here on barcodes ignore the alignment, even for position 0. Only ESC @ goes back to
        // following it.
        barcode_.position = pos;
        m = "barcode position " + num(pos) + " dots from the left";
        break;
    }
    // Kept apart from the margin of ESC l; area_left adds the two, so setting one does not replace
    // the other.
    case 0x4C: gs_left_ = p[2] | p[3] << 8; m = "left margin " + num(gs_left_) + " dots"; break;
    case 0x50: m = "motion units (no effect on the page)"; break;
    case 0x6C: {
        qr_.x = p[2] | p[3] << 8;
        m = "QR position x " + num(qr_.x) + ", y " + num(p[4] | p[5] << 8) + " (x used, y has no meaning on a receipt)";
        break;
    }
    default: m = "?"; break;
    }
    line(p, len, m);
    return len;
}

// The type byte decides the layout: 20 hex is a QR code, 0 to 6 are barcodes closed by a 00, and
// 65 to 79 carry a length byte before the data.
size_t EscposDecoder::barcode(const uint8_t *p, size_t n, bool final)
{
    if (n < 3) return final ? truncated(p, n, 3, "GS k") : 0;
    const uint8_t m = p[2];
    if (m == 0x20) {
        // 1D 6B 20 a b, the data, 00: the printer's QR code.
        size_t end = 0;
        const size_t r = terminated(p, n, final, 5, kQrData, "QR code (1D 6B 20)", &end);
        if (r == 0 || end == 0) return r;
        std::string meaning;
        print_qr(std::vector<uint8_t>(p + 5, p + end - 1), p[3], p[4], qr_.module, &meaning);
        line(p, end, "QR code, " + meaning);
        return end;
    }
    if (m <= 6) {
        size_t end = 0;
        const size_t r = terminated(p, n, final, 3, kBarcodeData, "barcode", &end);
        if (r == 0 || end == 0) return r;
        std::string meaning;
        // The old type numbers run in step with the new ones, 65 apart: 4 becomes 69, CODE39.
        print_linear(m + 65, std::vector<uint8_t>(p + 3, p + end - 1), &meaning);
        line(p, end, meaning);
        return end;
    }
    if (m >= 65 && m <= 79) {
        if (n < 4) return final ? truncated(p, n, 4, "GS k") : 0;
        const size_t len = p[3];
        // Data that follow the type byte directly have their first byte
        // taken as the length, as a real printer takes it.
        std::string meaning;
        // This changes the wording of the report only. The byte still counts as the length, so a
        // type byte followed directly by the digit '1' asks for 49 bytes.
        if (m == 73 && len >= 0x20 && (n < 5 || p[4] != '{'))
            meaning = "barcode type 73: the first data byte " + hex2(p[3]) + " is read as the length (" + num(p[3]) +
                      " bytes), as a real printer reads it; ";
        if (n < 4 + len) return final ? truncated(p, n, 4 + len, meaning + "barcode (type " + num(m) + ")") : 0;
        std::vector<uint8_t> data(p + 4, p + 4 + len);
        std::string rest;
        print_linear(m, data, &rest);
        line(p, 4 + len, meaning + rest);
        return 4 + len;
    }
    line(p, 3, "barcode type " + num(m) + " unknown: the three bytes are ignored");
    return 3;
}

// Encodes and places one barcode and describes the result in *meaning, which the caller puts into
// its own line. If the data cannot be printed, only the description is produced and the page stays
// as it was.
void EscposDecoder::print_linear(int type, const std::vector<uint8_t> &raw, std::string *meaning)
{
    struct Kind {
        int type;
        int symbology;
        const char *name;
    };
    // EAN-13 and EAN-8 use the same zint symbology; the two entries differ only in the name
    // reported.
    static const Kind kinds[] = {{65, BARCODE_UPCA, "UPC-A"},     {66, BARCODE_UPCE, "UPC-E"},
                                 {67, BARCODE_EANX, "EAN-13"},    {68, BARCODE_EANX, "EAN-8"},
                                 {69, BARCODE_CODE39, "CODE39"},  {70, BARCODE_C25INTER, "ITF"},
                                 {71, BARCODE_CODABAR, "CODABAR"}, {72, BARCODE_CODE93, "CODE93"},
                                 {73, BARCODE_CODE128, "CODE128"}};
    const Kind *kind = nullptr;
    for (const Kind &k : kinds)
        if (k.type == type) kind = &k;
    std::string shown = gbk::to_utf8(raw.data(), raw.size());
    if (!kind) {
        *meaning = "barcode type " + num(type) + " not supported: \"" + shown + "\" not printed";
        return;
    }
    std::vector<uint8_t> data;
    std::string extra;
    if (type == 73) {
        // {A, {B, {C select a code set; {{ is a brace; {1..{4 and {S are
        // functions and a shift that zint places itself.
        char set = 0;
        // Rewrites the printer's code set notation as plain text for zint. {B, A, B, {C and then
        // the values 12 and 34 become "AB1234", because in code set C each byte stands for two
        // digits.
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '{' && i + 1 < raw.size()) {
                const uint8_t k = raw[++i];
                if (k == 'A' || k == 'B' || k == 'C') set = static_cast<char>(k);
                else if (k == '{') data.push_back('{');
                continue;
            }
            if (set == 'C') {
                if (raw[i] > 99) {
                    *meaning = std::string(kind->name) + ": code set C value " + num(raw[i]) + " above 99, not printed";
                    return;
                }
                data.push_back(static_cast<uint8_t>('0' + raw[i] / 10));
                data.push_back(static_cast<uint8_t>('0' + raw[i] % 10));
            } else {
                data.push_back(raw[i]);
            }
            // A data byte came before any code set was chosen. The loop stops, and the check below
            // rejects the barcode.
            if (!set) break;
        }
        if (!set) {
            *meaning = std::string(kind->name) + " \"" + shown +
                       "\": no code set selection ({A, {B or {C) at the start, a real printer prints nothing";
            return;
        }
    } else if (type == 69) {
        // The asterisk is CODE39's start and stop character. The encoder adds it by itself, so
        // those in the data are dropped.
        for (uint8_t b : raw)
            if (b != '*') data.push_back(b);
    } else {
        data = raw;
    }
    SymbolRequest req;
    req.symbology = kind->symbology;
    req.data = data;
    const Symbol s = encode_symbol(req);
    if (!s.ok) {
        *meaning = std::string(kind->name) + " \"" + shown + "\" not printed: " + s.error;
        return;
    }
    Bitmap bars = draw_linear(s, barcode_.module, barcode_.height);
    Bitmap hri;
    if (barcode_.hri) {
        std::string text;
        // The text comes from the encoder, not from the command. Only printable ASCII is kept, as
        // text_bitmap treats each byte as one character.
        for (char ch : s.text)
            if (static_cast<unsigned char>(ch) >= 0x20 && static_cast<unsigned char>(ch) < 0x7F) text.push_back(ch);
        hri = text_bitmap(text, barcode_.hri_font_b);
    }
    // hri serves as two bits, so 3 sets both. With 0 the text bitmap stays empty and takes no
    // room.
    const bool above = barcode_.hri & 1, below = barcode_.hri & 2;
    const int gap = 2;
    // The block is as wide as its wider part, and the other is centred in it. Bars of 285x162 with
    // a text of 156x24 above and below give 285 x (162 + 26 + 26) = 285x214, with the bars at row
    // 26 and the lower text at row 190.
    const int width = std::max(bars.width, hri.width);
    const int height = bars.height + (above ? hri.height + gap : 0) + (below ? hri.height + gap : 0);
    Bitmap block(width, height);
    int y = 0;
    if (above) {
        blit(block, hri, (width - hri.width) / 2, 0);
        y = hri.height + gap;
    }
    blit(block, bars, (width - bars.width) / 2, y);
    if (below) blit(block, hri, (width - hri.width) / 2, y + bars.height + gap);
    if (width > area()) extra = "; wider than the print area (" + num(width) + " dots), cut at its edge";
    place_block(block, barcode_.position >= 0 ? barcode_.position : -1);
    *meaning = std::string(kind->name) + " \"" + gbk::to_utf8(data.data(), data.size()) + "\", " + num(s.columns) +
               " modules of " + num(barcode_.module) + " dots, " + num(barcode_.height) + " dots tall" + extra;
}

// Prints as much as it can: an unknown level or version is replaced rather than refused, and each
// replacement is noted in front of the description. ecc counts from 0 (L) to 3 (H), and version 0
// means the smallest that fits.
void EscposDecoder::print_qr(const std::vector<uint8_t> &data, int version, int ecc, int module, std::string *meaning)
{
    static const char levels[] = "LMQH";
    std::string m;
    if (ecc < 0 || ecc > 3) {
        m = "error-correction value " + num(ecc) + " unknown, L used; ";
        ecc = 0;
    }
    if (version < 0 || version > 40) {
        m += "version " + num(version) + " unknown, the smallest that fits used; ";
        version = 0;
    }
    SymbolRequest req;
    req.symbology = BARCODE_QRCODE;
    req.data = data;
    // zint counts the levels from 1, so H, which is 3 here, is passed as 4.
    req.option_1 = ecc + 1;
    req.option_2 = version;
    Symbol s = encode_symbol(req);
    // A fixed version that is too small gets a second try with the size left to the encoder. If
    // that fails too, nothing is printed.
    if (!s.ok && version != 0) {
        m += "the data do not fit version " + num(version) + ", the smallest that fits used; ";
        req.option_2 = 0;
        s = encode_symbol(req);
    }
    const std::string shown = "\"" + gbk::to_utf8(data.data(), data.size()) + "\"";
    if (!s.ok) {
        *meaning = m + shown + " not printed: " + s.error;
        return;
    }
    const Bitmap b = draw_matrix(s, module);
    place_block(b, qr_.x);
    *meaning = m + shown + " (" + num(static_cast<long>(data.size())) + " bytes), level " + levels[ecc] + ", " +
               num(s.columns) + "x" + num(s.rows) + " modules of " + num(module) + " dots";
}

size_t EscposDecoder::raster(const uint8_t *p, size_t n, bool final)
{
    if (n < 3) return final ? truncated(p, n, 3, "GS v") : 0;
    if (p[2] != 0x30) {
        line(p, 3, "GS v " + hex2(p[2]) + " unknown: the three bytes are ignored");
        return 3;
    }
    if (n < 8) return final ? truncated(p, n, 8, "GS v 0") : 0;
    const int mode = p[3];
    const size_t row_bytes = p[4] | p[5] << 8, rows = p[6] | p[7] << 8;
    const size_t bytes = row_bytes * rows;
    // Bit 0 doubles the width and bit 1 the height. The digits '0' to '3' have the same low bits
    // as 0 to 3, so both notations work.
    const int fx = (mode & 1) ? 2 : 1, fy = (mode & 2) ? 2 : 1;
    // The limits apply to the picture after scaling, so doubling both ways counts four times the
    // bytes. A picture taller than the longest receipt is turned away here, because make_room
    // could not place it.
    if (bytes * fx * fy > settings_.max_picture_bytes || rows * fy > static_cast<size_t>(settings_.max_page_dots)) {
        line(p, 8, "raster picture of " + num(static_cast<long>(row_bytes)) + "x" + num(static_cast<long>(rows)) +
                       " bytes: larger than the picture limit");
        skip(bytes, "raster picture data");
        return 8;
    }
    if (n < 8 + bytes) return final ? truncated(p, n, 8 + bytes, "raster picture") : 0;
    Bitmap pic(static_cast<int>(row_bytes * 8), static_cast<int>(rows));
    // Each row starts on a new byte. With 72 bytes to a row, dot 10 of row 1 is bit 5 of byte 8 +
    // 72 + 1 = 81.
    for (size_t y = 0; y < rows; ++y)
        for (size_t x = 0; x < row_bytes * 8; ++x)
            pic.set(static_cast<int>(x), static_cast<int>(y), (p[8 + y * row_bytes + x / 8] >> (7 - x % 8)) & 1);
    pic = scaled(pic, fx, fy);
    std::string m = "raster picture " + num(static_cast<long>(row_bytes * 8)) + "x" + num(static_cast<long>(rows)) + " dots";
    if (fx > 1 || fy > 1) m += ", scaled " + num(fx) + "x" + num(fy);
    if (pic.width > area()) m += "; wider than the print area, cut at its edge";
    line(p, 8 + bytes, m);
    place_block(pic, -1);
    return 8 + bytes;
}

// All GS ( commands share a 16-bit length after the function byte, so unknown ones can be stepped
// over whole. The length covers everything after it: 1D 28 6B 03 00 31 43 05 has length 3 and 8
// bytes in total, and sets the module size to 5.
size_t EscposDecoder::gs_paren(const uint8_t *p, size_t n, bool final)
{
    if (n < 5) return final ? truncated(p, n, 5, "GS (") : 0;
    const uint8_t fn = p[2];
    const size_t len = p[3] | p[4] << 8;
    if (len > settings_.max_picture_bytes) {
        line(p, 5, "GS ( " + hex2(fn) + " with " + num(static_cast<long>(len)) + " bytes: larger than the limit");
        skip(len, "GS ( data");
        return 5;
    }
    if (n < 5 + len) return final ? truncated(p, n, 5 + len, "GS ( " + hex2(fn)) : 0;
    const size_t total = 5 + len;
    // Asking for at least two bytes also makes sure that p[5] and p[6] belong to this command. The
    // cases below check for a third before they use p[7].
    if (fn != 0x6B || len < 2 || p[5] != 0x31) {
        line(p, total, "GS ( " + hex2(fn) + " function (no effect on the page)");
        return total;
    }
    const uint8_t f = p[6];
    std::string m;
    switch (f) {
    case 65: m = "QR model " + std::string(len >= 3 && p[7] == 49 ? "1 (drawn as model 2)" : "2"); break;
    case 67:
        if (len >= 3 && p[7] >= 1 && p[7] <= 16) {
            qr_.module = p[7];
            m = "QR module size " + num(p[7]) + " dots";
        } else {
            m = "QR module size out of range, ignored";
        }
        break;
    case 69:
        if (len >= 3 && p[7] >= 48 && p[7] <= 51) {
            // Stored as zint's level 1 to 4; function 81 takes one off again, since print_qr
            // counts from 0.
            qr_.ecc = p[7] - 48 + 1;
            m = std::string("QR error correction ") + "LMQH"[p[7] - 48];
        } else {
            m = "QR error correction out of range, ignored";
        }
        break;
    case 80:
        // 31 50 30 and the data.
        qr_.stored.assign(p + std::min<size_t>(8, total), p + total);
        qr_.has_stored = true;
        m = "QR data stored: \"" + gbk::to_utf8(qr_.stored.data(), qr_.stored.size()) + "\"";
        break;
    case 81:
        if (!qr_.has_stored || qr_.stored.empty()) {
            m = "QR print: no data stored, nothing printed";
        } else {
            std::string r;
            // The stored data are kept, so repeating function 81 prints the same code again.
            print_qr(qr_.stored, 0, qr_.ecc - 1, qr_.module, &r);
            m = "QR print: " + r;
        }
        break;
    case 82: m = "QR size information request (not answered)"; break;
    default: m = "QR function " + num(f) + " (no effect on the page)"; break;
    }
    line(p, total, m);
    return total;
}

// Same scheme as esc. The settings for Chinese characters go into the same style_ as the ESC ones,
// so they affect Latin text too.
size_t EscposDecoder::fs(const uint8_t *p, size_t n, bool final)
{
    if (n < 2) return final ? truncated(p, n, 2, "FS") : 0;
    const uint8_t c = p[1];
    size_t len = 0;
    switch (c) {
    case 0x0C: case 0x26: case 0x2E: len = 2; break;
    case 0x49: case 0x72: case 0x21: case 0x2D: case 0x57: case 0x43: len = 3; break;
    case 0x53: case 0x70: len = 4; break;
    default: line(p, 2, "unknown command FS " + hex2(c) + ": both bytes ignored"); return 2;
    }
    if (n < len) return final ? truncated(p, n, len, "FS " + hex2(c)) : 0;
    const uint8_t v = len > 2 ? p[2] : 0;
    std::string m;
    switch (c) {
    case 0x0C: line(p, len, "cut"); end_page(true, "cut"); return len;
    case 0x26: m = "Chinese character mode on (text is read as GBK)"; break;
    case 0x2E: m = "Chinese character mode off (text is still read as GBK)"; break;
    case 0x49:
        if (v <= 3) {
            style_.rotation = v;
            m = "rotation " + num(v * 90) + " degrees";
        } else {
            m = "rotation " + num(v) + " unknown, ignored";
        }
        break;
    case 0x72:
        style_.script = v <= 2 ? v : 0;
        m = std::string("superscript/subscript: ") + (v == 1 ? "superscript" : v == 2 ? "subscript" : "off");
        break;
    case 0x21:
        style_.underline = v & 0x80 ? 1 : 0;
        m = "Chinese print mode " + hex2(v);
        break;
    case 0x2D: style_.underline = line_thickness(v); m = "Chinese underline " + num(v); break;
    // Sets both factors outright, so switching it off also ends an enlargement made by ESC ! or GS
    // !.
    case 0x57: style_.width = style_.height = (v & 1) ? 2 : 1; m = std::string("Chinese quadruple size ") + on_off(v & 1); break;
    case 0x43: m = "Chinese code system " + num(v) + " (text is read as GBK)"; break;
    case 0x53: m = "Chinese character spacing (no effect here)"; break;
    case 0x70: m = "print stored picture " + num(p[2]) + ": none is held, nothing printed"; break;
    default: m = "?"; break;
    }
    line(p, len, m);
    return len;
}

size_t EscposDecoder::dle(const uint8_t *p, size_t n, bool final)
{
    if (n < 2) return final ? truncated(p, n, 2, "DLE") : 0;
    const uint8_t c = p[1];
    if (c == 0x04 || c == 0x05) {
        if (n < 3) return final ? truncated(p, n, 3, "DLE " + hex2(c)) : 0;
        if (c == 0x05) {
            line(p, 3, "real-time request " + num(p[2]) + " (no effect)");
            return 3;
        }
        const uint8_t k = p[2];
        uint8_t a = 0x12; // fixed bits 1 and 4
        // With 08 set in the configured status, request 1 is answered 1A and request 3 is answered
        // 52. With 01 set, request 4 is answered 72. Any other combination gets the bare 12.
        if (k == 1 && (settings_.status & 0x08)) a |= 0x08;
        if (k == 3 && (settings_.status & 0x08)) a |= 0x40;
        if (k == 4 && (settings_.status & 0x01)) a |= 0x60;
        answer(a);
        line(p, 3, "real-time status " + num(k) + ": answered " + hex2(a));
        return 3;
    }
    if (c == 0x14) {
        if (n < 5) return final ? truncated(p, n, 5, "DLE DC4") : 0;
        line(p, 5, "real-time function " + num(p[2]) + " (no effect on the page)");
        return 5;
    }
    // Only the DLE is consumed, so the byte after it is decoded by itself and may start a command.
    line(p, 1, "DLE not followed by a known command, the byte is ignored");
    return 1;
}

size_t EscposDecoder::dc2(const uint8_t *p, size_t n, bool final)
{
    if (n < 2) return final ? truncated(p, n, 2, "DC2") : 0;
    const uint8_t c = p[1];
    if (c == 0x6B) {
        if (n < 6) return final ? truncated(p, n, 6, "DC2 k") : 0;
        line(p, 6, "barcode position x " + num(p[2] | p[3] << 8) + ", y " + num(p[4] | p[5] << 8) +
                       " (x used for the next barcode)");
        // The same field as GS Q sets, so the later of the two commands decides where barcodes go.
        barcode_.position = p[2] | p[3] << 8;
        return 6;
    }
    if (c == 0x6A) {
        if (n < 3) return final ? truncated(p, n, 3, "DC2 j") : 0;
        line(p, 3, "barcode direction " + num(p[2]) + " (barcodes are drawn upright)");
        return 3;
    }
    if (c == 0x6E) {
        if (n < 4) return final ? truncated(p, n, 4, "DC2 n") : 0;
        // Four bytes are awaited first, but an unknown form consumes three, leaving the fourth to
        // be decoded as usual.
        if (p[2] != 0x49) {
            line(p, 3, "DC2 n " + hex2(p[2]) + " unknown: the three bytes are ignored");
            return 3;
        }
        const size_t len = p[3];
        if (n < 4 + len) return final ? truncated(p, n, 4 + len, "numeric barcode") : 0;
        std::string m;
        // Handled as CODE128 data of type 73, so the same code set rules apply.
        print_linear(73, std::vector<uint8_t>(p + 4, p + 4 + len), &m);
        line(p, 4 + len, "numeric barcode: " + m);
        return 4 + len;
    }
    line(p, 1, "DC2 not followed by a known command, the byte is ignored");
    return 1;
}

void EscposDecoder::end_of_stream()
{
    if (!items_.empty()) note("the stream ended with a line not yet printed: it is printed");
    // A last receipt without a cut command is still written, just without the cut mark. If the
    // stream ended right after a cut, nothing has been started and no note appears.
    end_page(false, "end of the stream");
}

} // namespace

// The class is local to this source, so this function is how the rest of the program gets a
// decoder.
std::unique_ptr<Decoder> make_escpos_decoder(const Settings &settings, Output &out)
{
    return std::make_unique<EscposDecoder>(settings, out);
}

} // namespace zkvp
