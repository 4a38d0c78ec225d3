// The receipt printer: framing by the command table, text and lines.
#include "escpos/escpos_decoder.h"

#include <algorithm>
#include <cstdio>

#include "escpos/escpos_printer.h"
#include "stream/stream_decoder.h"

namespace zkvp {

namespace {

constexpr int kDefaultPitch = 30; // 1/6 inch at 203 dpi
constexpr int kTabColumns = 8;    // default tab stops every 8 characters
constexpr size_t kTextRun = 256;  // longest text run in one line

// The command bytes a row is named by in a transcript: "1B 2D".
std::string key_text(const uint8_t *p, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i) s += (i ? " " : "") + hex2(p[i]);
    return s;
}

} // namespace

// The callback handed to paper_ captures this, so it is tied to this object's address.
EscposPrinter::EscposPrinter(const Settings &s, Output &out)
    : WindowDecoder(s, out), paper_(settings_, out, [this](const std::string &t) { note(t); }), pitch_(kDefaultPitch)
{
    reset();
}

// Restores settings only. The line being built (items_, x_, line_text_) is not touched, and noted_
// is kept so that the profile notes stay once per job.
void EscposPrinter::reset()
{
    style_ = Style{};
    barcode_ = BarcodeSettings{};
    symbols_ = SymbolSettings{};
    align_ = 0;
    left_margin_ = right_margin_ = gs_left_ = 0;
    area_width_ = 0;
    pitch_ = kDefaultPitch;
    extra_ = 0;
    tabs_.clear();
    // Power-on and ESC @: the model's first table, and its Chinese mode.
    code_page_ = model_code_page(0);
    // A model's own list may lack page 0, so the general table is asked next. If that also gives
    // null, coding() falls back to GB18030.
    if (!code_page_) code_page_ = escpos_code_page(0);
    chinese_ = settings_.starts_chinese;
    utf8_ = false;
    international_ = 0;
    upside_down_ = false;
}

// An empty list in the settings means the general table. Otherwise only listed numbers exist, the
// first entry with the number wins, and null means the model has no such page.
const Coding *EscposPrinter::model_code_page(int n) const
{
    if (settings_.code_pages.empty()) return escpos_code_page(n);
    for (const auto &page : settings_.code_pages)
        if (page.first == n) return page.second;
    return nullptr;
}

// The order of the tests is the precedence: outside the generic profile it is GBK whatever the
// flags say, then UTF-8 beats the Chinese mode, which beats the code page.
const Coding &EscposPrinter::coding() const
{
    if (!generic()) return gbk_coding();
    if (utf8_) return utf8_coding();
    if (chinese_ || !code_page_) return gb18030_coding();
    return *code_page_;
}

// ---------------------------------------------------------------------------
// Framing

const EscposRow *EscposPrinter::find_row(const uint8_t *p, size_t n, bool *wait) const
{
    const unsigned mine = generic() ? 2u : 1u;
    *wait = false;
    // Table order counts: the first row that matches, or that could still match with more bytes,
    // ends the search. Null therefore has two meanings, and the caller must look at wait first.
    for (const EscposRow &row : escpos_table()) {
        if (!(row.profiles & mine) || row.key[0] != p[0]) continue;
        if (n < row.key_size) {
            // The bytes so far agree with the row: more are needed to tell.
            bool agrees = true;
            for (size_t i = 0; i < n && agrees; ++i)
                agrees = i + 1 < row.key_size ? p[i] == row.key[i] : p[i] >= row.key[i] && p[i] <= row.last;
            if (agrees) {
                *wait = true;
                return nullptr;
            }
            continue;
        }
        if (row.matches(p)) return &row;
    }
    return nullptr;
}

// Where the other profile reads the same bytes as another command, the
// transcript says so once per job.
void EscposPrinter::note_other_profile(const EscposRow &row, const uint8_t *p, size_t n)
{
    const unsigned other = generic() ? 1u : 2u;
    // A row that serves both profiles means the same in each, so there is nothing to tell.
    if (row.profiles & other) return;
    for (const EscposRow &alt : escpos_table()) {
        if (!(alt.profiles & other) || n < alt.key_size || !alt.matches(p)) continue;
        // Rows are remembered by address, so one row gives one note even when its key covers a
        // range of last bytes.
        if (std::find(noted_.begin(), noted_.end(), &row) != noted_.end()) return;
        noted_.push_back(&row);
        note(key_text(p, row.key_size) + " is " + row.name + " in the " + profile_name(settings_.profile) +
             " profile; in the " + profile_name(generic() ? Profile::Zekora : Profile::Generic) + " profile it is " +
             alt.name);
        return;
    }
}

// Returns how many bytes were used, or 0 when more must arrive first. It reads p[0] at once, so n
// must be at least 1.
size_t EscposPrinter::step(const uint8_t *p, size_t n, bool final)
{
    // The flag lives for one step only: just the LF that directly follows a printing CR may be
    // swallowed. Clearing it before a wait loses nothing, since LF itself never waits.
    const bool after_cr = cr_printed_;
    cr_printed_ = false;
    const uint8_t b = p[0];
    if (b != 0x1B && b != 0x1D && b != 0x1C && b != 0x10 && b != 0x12) {
        if (b < 0x20 || b == 0x7F) return control(p, n, final, after_cr);
        return text_run(p, n, final);
    }
    bool wait = false;
    const EscposRow *row = find_row(p, n, &wait);
    if (wait) return final ? truncated(p, n, n + 1, key_text(p, n)) : 0;
    if (!row) {
        // DLE and DC2 before an unknown byte are one byte of their own.
        if (b == 0x10 || b == 0x12) {
            // Only the prefix is dropped, so the next byte is read afresh: 10 41 with no matching
            // row ignores the 10 and then prints "A".
            line(p, 1, std::string(b == 0x10 ? "DLE" : "DC2") + " not followed by a known command, the byte is ignored");
            return 1;
        }
        // With one byte there is nothing to name yet. Waiting for the second lets both be dropped
        // together, so it is not printed as text.
        if (n < 2) return final ? truncated(p, n, 2, b == 0x1B ? "ESC" : b == 0x1D ? "GS" : "FS") : 0;
        const char *prefix = b == 0x1B ? "ESC " : b == 0x1D ? "GS " : "FS ";
        line(p, 2, std::string("unknown command ") + prefix + hex2(p[1]) + ": both bytes ignored");
        return 2;
    }
    size_t size = 0, taken = 0;
    // The handler runs only once the whole command has been framed; otherwise taken is passed on
    // as this step's result.
    if (!framed(row->length, row->name, p, n, final, &size, &taken)) return taken;
    (this->*row->run)(Command{p, size, n});
    note_other_profile(*row, p, size);
    return size;
}

size_t EscposPrinter::control(const uint8_t *p, size_t n, bool, bool after_cr)
{
    const uint8_t b = p[0];
    switch (b) {
    case 0x0A:
        // CR has already advanced the paper for a picture line, so a second put_line() here would
        // add a blank feed. A CR on a text line leaves after_cr false, and its LF prints as usual.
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
            // Exact advance makes picture strips join: a strip 24 dots high moves the paper 24,
            // where put_line(false) would move it 30 at the default pitch and leave a white gap.
            put_line(true);
            cr_printed_ = true;
        } else {
            line(p, 1, "CR: back to the start of the line");
            // The items stay in the line, so what follows is placed over them from the left edge.
            x_ = 0;
        }
        return 1;
    case 0x09: return tab(p);
    case 0x0C:
        line(p, 1, "FF: print the line");
        put_line(false);
        return 1;
    case 0x18:
        line(p, 1, "CAN: line buffer cleared");
        items_.clear();
        line_text_.clear();
        x_ = 0;
        return 1;
    default: break;
    }
    // A run of the same byte is one line: a stream of a million NULs makes
    // a few lines, not a million.
    size_t run = 1;
    while (run < n && p[run] == b) ++run;
    line(p, run,
         "unknown control byte " + hex2(b) + (run > 1 ? ", " + num(static_cast<long>(run)) + " times" : "") +
             ", ignored");
    return run;
}

// HT: to the next tab stop, set (ESC D) or every eight characters.
size_t EscposPrinter::tab(const uint8_t *p)
{
    // Width of one character in dots, gap included: font A at double width with spacing 1 gives 12
    // * 2 + 1 * 2 = 26.
    const int cw = (style_.font_b ? 9 : 12) * style_.width + style_.char_spacing * style_.width;
    int target = -1;
    if (tabs_.empty()) {
        const int step_dots = kTabColumns * cw;
        // The stop is strictly beyond x_: with 12-dot characters the stops are 96 apart, so both
        // x_ = 96 and x_ = 100 go to 192.
        target = (x_ / step_dots + 1) * step_dots;
    } else {
        // Stops are kept in characters and scaled here by the current character width. The first
        // one beyond x_ is taken, so the list has to be in ascending order.
        for (int t : tabs_)
            if (t * cw > x_) {
                target = t * cw;
                break;
            }
    }
    if (target >= 0 && target <= area()) {
        line(p, 1, "HT: to the tab stop at " + num(target) + " dots");
        x_ = target;
    } else {
        line(p, 1, "HT: no tab stop further on, ignored");
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Text

size_t EscposPrinter::text_run(const uint8_t *p, size_t n, bool final)
{
    const Coding &cs = coding();
    // Characters are collected first and placed only when the run is known to be complete. A
    // return of 0 uses no bytes, so nothing may have been added to the line by then.
    std::vector<TextChar> chars;
    size_t i = 0;
    bool bad = false, waiting = false;
    // The limit is tested before a character is read, so a two-byte character starting at offset
    // 255 makes a run of 257 bytes. A run that reaches the limit no longer waits for its end.
    while (i < n && i < kTextRun) {
        if (p[i] < 0x20 || p[i] == 0x7F) break;
        TextChar c = read_char(cs, p + i, n - i, final);
        if (c.bytes == 0) {
            waiting = true; // the character's other bytes are on their way
            break;
        }
        // ESC R: the set's characters at its 12 ASCII places, in a
        // single-byte code page (not in the Chinese or the UTF-8 mode).
        if (international_ && c.bytes == 1 && cs.kind == Coding::Kind::Single) {
            // A result of 0 means the set leaves this character as it is.
            if (const uint32_t other = international_character(international_, p[i])) c.cp = other;
        }
        chars.push_back(c);
        bad = bad || !c.valid;
        i += c.bytes;
    }
    // A run ends at a byte that is not text, so that it reads the same
    // however the stream was cut into pieces; until then it waits.
    if (!final && i < kTextRun && (waiting || i >= n)) return 0;
    if (i == 0) return 0;
    std::string text;
    // In the UTF-8 mode a wide character (Chinese, Japanese, Korean) takes
    // two cells, as in the two-byte modes.
    const bool utf8 = coding().kind == Coding::Kind::Utf8;
    for (const TextChar &c : chars) {
        const bool wide = c.double_byte || (utf8 && settings_.font && settings_.font->is_wide(c.cp));
        // This must come before line_text_ is looked at: add_item() may wrap, and put_line() then
        // takes the old line's text away, so an empty line_text_ marks the first character of a
        // new line.
        add_item(char_cell(c.cp, wide), false);
        const Item &cell = items_.back();
        if (line_text_.empty()) {
            line_text_x_ = cell.x;
            // The style of the first character stands for the whole line.
            line_style_ = style_text();
        } else if (cell.x > line_text_end_) {
            line_text_.push_back(' '); // text placed further on (ESC $, HT) is a word of its own
        }
        // The cell includes its character spacing, so spaced letters do not count as separate
        // words.
        line_text_end_ = cell.x + cell.bitmap.width;
        append_utf8(line_text_, c.cp);
        append_utf8(text, c.cp);
    }
    line(p, i,
         "text \"" + text + "\"" +
             (bad ? std::string(" (bytes that are no ") + cs.name + " character drawn as boxes)" : ""));
    return i;
}

// The order of the effects matters. Script and bold work on the unscaled cell, spacing comes after
// rotation so the gap is on the right, the lines are drawn after that so they cross the gap, and
// reverse is last so it turns all of it.
Bitmap EscposPrinter::char_cell(uint32_t cp, bool wide) const
{
    Bitmap cell;
    const Font &font = font_or_boxes(settings_.font);
    if (wide) {
        cell = font.cell(cp, 24, 24, true);
    } else if (style_.font_b) {
        cell = Bitmap(9, 17);
        // An 8-dot glyph is placed unscaled at the top left of the 9 x 17 cell.
        const Bitmap g = font.glyph(cp);
        if (g.width == 8)
            blit(cell, g, 0, 0);
        else
            cell = font.cell(cp, 9, 17, false);
    } else {
        cell = font.cell(cp, 12, 24, false);
    }
    if (style_.script) {
        // Half-height character in a full-height cell: of 24 rows, superscript uses the upper 12
        // and subscript the lower 12.
        const Bitmap small = resampled(cell, cell.width, cell.height / 2);
        Bitmap out(cell.width, cell.height);
        blit(out, small, 0, style_.script == 1 ? 0 : cell.height - small.height);
        cell = out;
    }
    if (style_.bold) {
        // The second drawing, one dot to the right, goes into a copy so that the source stays
        // unchanged. The cell keeps its width, so bold text takes no more room.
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
    if (style_.underline) cell.fill_rect(0, cell.height - style_.underline, cell.width, style_.underline);
    if (style_.upperline) cell.fill_rect(0, 0, cell.width, style_.upperline);
    if (style_.reverse) invert(cell);
    return cell;
}

// Takes one byte per character and ignores style_. Three characters in font B make a bitmap 27 x
// 17.
Bitmap EscposPrinter::text_bitmap(const std::string &ascii, bool font_b) const
{
    const Font &font = font_or_boxes(settings_.font);
    const int w = font_b ? 9 : 12, h = font_b ? 17 : 24;
    Bitmap out(static_cast<int>(ascii.size()) * w, h);
    for (size_t i = 0; i < ascii.size(); ++i)
        blit(out, font.cell(static_cast<uint8_t>(ascii[i]), font_b ? 8 : 12, font_b ? 16 : 24, false),
             static_cast<int>(i) * w, 0);
    return out;
}

// ---------------------------------------------------------------------------
// Lines

int EscposPrinter::area_left() const { return std::min(settings_.receipt_width, left_margin_ + gs_left_); }

int EscposPrinter::area_right() const
{
    // The right edge is never left of the left one, however large the margins are.
    int right = std::max(area_left(), settings_.receipt_width - right_margin_);
    // Zero means no set width. With a 576-dot receipt, a left edge at 24 and a width of 400, the
    // right edge is 424.
    if (area_width_ > 0) right = std::min(right, area_left() + area_width_);
    return right;
}

// An upside-down line: its items as they would stand in the print area,
// turned as a whole.
Bitmap EscposPrinter::compose_line(const std::vector<Item> &items, int h, int shift) const
{
    Bitmap line(std::max(area(), 1), h);
    // Items stand on a common bottom edge, as in put_line(), so small and tall characters share a
    // line before it is turned.
    for (const Item &it : items) blit(line, it.bitmap, shift + it.x, h - it.bitmap.height);
    return rotated(line, 180);
}

// Prints the collected line and starts a new one. With exact set the paper moves by the line's
// height alone; otherwise by at least the pitch, plus extra_.
void EscposPrinter::put_line(bool exact)
{
    paper_.roll_touch();
    std::vector<Item> items;
    // The line state is taken over and cleared first, so each way out leaves an empty line behind.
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
        paper_.roll_advance(exact ? 0 : pitch_ + extra_);
        return;
    }
    int shift = 0;
    // Alignment is 0, 1 or 2 halves of the free space: with 200 dots free the shift is 0, 100 or
    // 200. Larger values count as 2, and a positioned line stays where it was put.
    if (!positioned) shift = std::max(0, area() - right) * std::min(align_, 2) / 2;
    std::string text;
    // Taken even if the paper has no room, or the text would run into the next line's.
    text.swap(line_text_);
    if (paper_.roll_room(paper_.roll_y() + h)) {
        record_line(items, text, h, shift);
        if (upside_down_) {
            paper_.draw(compose_line(items, h, shift), area_left(), paper_.roll_y());
        } else {
            for (const Item &it : items)
                paper_.draw(it.bitmap, area_left() + shift + it.x, paper_.roll_y() + h - it.bitmap.height);
        }
    }
    paper_.roll_advance(exact ? h : std::max(h, pitch_) + extra_);
}

// The line's text and pictures as marks, where they land.
void EscposPrinter::record_line(const std::vector<Item> &items, const std::string &text, int h, int shift)
{
    const int y = paper_.roll_y();
    int right = 0, pic_left = -1, pic_right = 0;
    for (const Item &it : items) {
        right = std::max(right, it.x + it.bitmap.width);
        if (!it.picture) continue;
        pic_left = pic_left < 0 ? it.x : std::min(pic_left, it.x);
        pic_right = std::max(pic_right, it.x + it.bitmap.width);
    }
    // Gives the left edge of a span w wide. Upside down it is mirrored within the area: x 24 and
    // width 100 in an area of 384 land at 260 from the area's left edge.
    const auto at = [&](int x, int w) { return upside_down_ ? area_left() + area() - (shift + x) - w : area_left() + shift + x; };
    if (!text.empty())
        paper_.mark(Mark{Mark::Kind::Text, at(line_text_x_, right - line_text_x_), y, right - line_text_x_, h, text, "",
                         line_style_ + (upside_down_ ? (line_style_.empty() ? "" : " ") + std::string("upside down") : "")});
    if (pic_left >= 0)
        paper_.mark(Mark{Mark::Kind::Picture, at(pic_left, pic_right - pic_left), y, pic_right - pic_left, h, "", "", ""});
}

std::string EscposPrinter::style_text() const
{
    std::string s;
    const auto add = [&](const std::string &w) { s += (s.empty() ? "" : " ") + w; };
    if (style_.bold) add("bold");
    if (style_.underline) add("underline");
    if (style_.upperline) add("upper line");
    if (style_.reverse) add("reverse");
    if (style_.font_b) add("font B");
    if (style_.width != 1 || style_.height != 1) add(std::to_string(style_.width) + "x" + std::to_string(style_.height));
    if (style_.rotation) add("rotated " + std::to_string(style_.rotation * 90));
    if (style_.script) add(style_.script == 1 ? "superscript" : "subscript");
    return s;
}

// The mark has no size and does not print the pending line, so it sits at the height where that
// line will start.
void EscposPrinter::mark_here(Mark::Kind kind, const std::string &text)
{
    paper_.mark(Mark{kind, area_left(), paper_.roll_y(), 0, 0, text, "", ""});
}

void EscposPrinter::add_item(Bitmap b, bool picture)
{
    // At x_ 0 there is no wrap, so an item wider than the area is still placed and not preceded by
    // an empty feed.
    if (x_ > 0 && x_ + b.width > area()) put_line(false); // the line is full: wrap
    items_.push_back(Item{x_, std::move(b), picture});
    // The bitmap has been moved from b, so its width is read from the stored item.
    x_ += items_.back().bitmap.width;
    line_picture_ = line_picture_ || picture;
}

// Puts a block on the paper at once, outside the line buffer, after printing any pending line to
// keep the order. A negative fixed_x means use the alignment. The position and size in the mark
// are overwritten here.
void EscposPrinter::place_block(const Bitmap &b, int fixed_x, Mark what)
{
    if (!items_.empty()) put_line(false);
    paper_.roll_touch();
    int x = area_left();
    if (fixed_x >= 0)
        x += fixed_x;
    else
        x += std::max(0, area() - b.width) * std::min(align_, 2) / 2;
    if (paper_.roll_room(paper_.roll_y() + b.height)) {
        paper_.draw(b, x, paper_.roll_y());
        what.x = x;
        what.y = paper_.roll_y();
        what.width = b.width;
        what.height = b.height;
        paper_.mark(std::move(what));
    }
    paper_.roll_advance(b.height);
}

void EscposPrinter::end_page(bool cut, const char *why)
{
    // The pending line belongs to the page being ended, so it is printed before roll_end().
    if (!items_.empty()) put_line(false);
    paper_.roll_end(cut, why);
}

void EscposPrinter::end_of_stream()
{
    // The note has to come first, as end_page() empties items_.
    if (!items_.empty()) note("the stream ended with a line not yet printed: it is printed");
    end_page(false, "end of the stream");
}

std::unique_ptr<Decoder> make_escpos_decoder(const Settings &settings, Output &out)
{
    return std::make_unique<EscposPrinter>(settings, out);
}

} // namespace zkvp
