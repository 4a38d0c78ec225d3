// The label printer's drawing: text and text blocks, bars, boxes, circles,
// ellipses, diagonal lines, inverted and erased areas, and bitmaps.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "tspl/tspl_printer.h"

namespace zkvp {

namespace {

// Points (1/72 inch) in dots at 203 dpi.
int points(long pt) { return static_cast<int>(std::lround(static_cast<double>(pt) * 25.4 * kDotsPerMm / 72.0)); }

// A ring (or a filled shape when `thickness` covers it) inside a w x h box.
Bitmap ring(long w, long h, long thickness)
{
    Bitmap b(static_cast<int>(w), static_cast<int>(h));
    // Width and height must be above zero, as both callers check, since the radii are divisors
    // below.
    const double rx = w / 2.0, ry = h / 2.0, t = static_cast<double>(thickness);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            // Measures from the middle of each dot, which keeps the shape symmetrical: a width of
            // 4 gives -1.5, -0.5, 0.5 and 1.5.
            const double dx = (x + 0.5 - rx), dy = (y + 0.5 - ry);
            const double outer = (dx * dx) / (rx * rx) + (dy * dy) / (ry * ry);
            // The hole is a smaller ellipse with both radii reduced by the thickness. When either
            // reaches zero there is no hole: a 10x10 shape with thickness 5 comes out filled.
            const double irx = rx - t, iry = ry - t;
            const bool inside_inner =
                irx > 0 && iry > 0 && (dx * dx) / (irx * irx) + (dy * dy) / (iry * iry) < 1.0;
            b.set(x, y, outer <= 1.0 && !inside_inner);
        }
    return b;
}

} // namespace

// Draws one line of text, unrotated, into a bitmap of its own; the callers place it. For a
// scalable font xm and ym are sizes in points, for the others whole multipliers.
Bitmap TsplPrinter::text(const std::string &s, const FontShape &f, int xm, int ym) const
{
    const Font &font = font_or_boxes(settings_.font);
    // At 12 points a scalable font is 34 dots tall (12 * 25.4 * 8 / 72 = 33.87), a narrow cell is
    // 17 dots wide and a wide one 34.
    const int h = f.scalable ? points(ym) : f.h;
    const int half = f.scalable ? std::max(1, points(xm) / 2) : f.w;
    std::vector<Bitmap> cells;
    int width = 0;
    const auto *b = reinterpret_cast<const uint8_t *>(s.data());
    for (size_t i = 0; i < s.size();) {
        const TextChar c = read_char(*coding_, b + i, s.size() - i, true);
        // A character that reports no bytes still moves the index by one, otherwise the loop would
        // not end.
        i += c.bytes ? c.bytes : 1;
        // In a double-byte code page the byte count decides the width. UTF-8 has no such sign, so
        // there the font is asked.
        const bool wide = c.double_byte || (coding_->kind == Coding::Kind::Utf8 && font.is_wide(c.cp));
        // Text beyond twice the longest label side cannot be on the label.
        if ((width + h) * (f.scalable ? 1 : xm) > 2 * settings_.max_label_dots) break;
        cells.push_back(font.cell(c.cp, wide ? (f.scalable ? 2 * half : h) : half, h, wide));
        width += cells.back().width;
    }
    Bitmap line(width, h);
    int x = 0;
    for (const Bitmap &c : cells) {
        blit(line, c, x, 0);
        x += c.width;
    }
    // Fixed fonts are drawn at their native cell size and enlarged afterwards; a scalable one was
    // already drawn at its final size.
    return f.scalable ? line : scaled(line, xm, ym);
}

// Font 2 is in the font table, so the pointer is not null here.
Bitmap TsplPrinter::small_text(const std::string &ascii) const { return text(ascii, *find_font("2"), 1, 1); }

// TEXT x,y,"font",rotation,x-multiplication,y-multiplication,[alignment,]"content"
std::string TsplPrinter::text_command(const Line &l)
{
    // The content is taken from the last field, so the optional alignment may stand before it
    // without moving it. That field must be quoted.
    if (l.f.size() < 7 || !l.ints(2) || !l.f.back().quoted) return kMalformed;
    long rot = 0, xm = 1, ym = 1;
    if (!to_int(l.f[3].text, &rot) || !to_int(l.f[4].text, &xm) || !to_int(l.f[5].text, &ym)) return kMalformed;
    const FontShape *shape = find_font(l.f[2].text);
    std::string m;
    if (!shape) {
        // An unknown font still prints its text, in 16x24 cells, and the transcript says so. The
        // limits below are then those of font 3.
        shape = find_font("3");
        m = " (font \"" + l.f[2].text + "\" drawn as font 3)";
    }
    if (shape->scalable) {
        if (xm < 1 || xm > 400 || ym < 1 || ym > 400) return std::string("sizes must be 1 to 400 points: ") + kMalformed;
    } else if (xm < 1 || xm > 10 || ym < 1 || ym > 10) {
        return std::string("multipliers must be 1 to 10: ") + kMalformed;
    }
    const std::string &content = l.f.back().text;
    // The zeros are the mark's position and size, which place() fills in once the rotated bitmap
    // is known.
    const Mark what{Mark::Kind::Text, 0, 0, 0, 0, shown(content), "", std::string("font ") + shape->name};
    const std::string turned =
        place(text(content, *shape, static_cast<int>(xm), static_cast<int>(ym)), l.v[0], l.v[1], rot, Blend::Or, &what);
    const std::string size = shape->scalable ? std::string("scalable font ") + shape->name + " at " + num(xm) + "x" +
                                                   num(ym) + " points (" + num(points(ym)) + " dots tall)"
                                             : std::string("font ") + shape->name + " (" + num(shape->w) + "x" +
                                                   num(shape->h) + ") times " + num(xm) + "x" + num(ym);
    // turned holds a complaint about the rotation, if any. The angle is reported when that is
    // empty, that is, when it was really applied.
    return "text \"" + shown(content) + "\" in " + size + (rot && turned.empty() ? ", turned " + num(rot) : "") + m +
           turned;
}

// BLOCK x,y,width,height,"font",rotation,x-mul,y-mul,[space,][align,][fit,]"content":
// the text wrapped at blanks to the block's width, lines beyond its height
// left out.
std::string TsplPrinter::block(const Line &l)
{
    if (l.f.size() < 9 || !l.ints(4) || !l.f.back().quoted) return kMalformed;
    long rot = 0, xm = 1, ym = 1, space = 0, align = 0;
    if (!to_int(l.f[5].text, &rot) || !to_int(l.f[6].text, &xm) || !to_int(l.f[7].text, &ym)) return kMalformed;
    // Optional fields are recognised by count, because the content is last: with nine fields the
    // ninth is the content, with ten it is the spacing, with eleven the alignment follows it.
    // Clamping the spacing keeps the line position from running backwards.
    if (l.f.size() >= 10 && l.ok[8]) space = std::clamp(l.v[8], 0L, 1000L);
    if (l.f.size() >= 11 && l.ok[9]) align = l.v[9];
    const FontShape *shape = find_font(l.f[4].text);
    if (!shape) shape = find_font("3");
    if (xm < 1 || ym < 1 || xm > (shape->scalable ? 400 : 10) || ym > (shape->scalable ? 400 : 10)) return kMalformed;
    // Both sides are held between 1 and the label limit before the bitmap is allocated, whatever
    // the command asks for.
    const long bw = std::clamp(l.v[2], 1L, static_cast<long>(settings_.max_label_dots));
    const long bh = std::clamp(l.v[3], 1L, static_cast<long>(settings_.max_label_dots));
    Bitmap area(static_cast<int>(bw), static_cast<int>(bh));
    const std::string &content = l.f.back().text;
    std::vector<std::string> lines(1);
    // Measures by drawing the text, so wrapping agrees with the widths that the lines get below.
    auto width_of = [&](const std::string &t) { return text(t, *shape, static_cast<int>(xm), static_cast<int>(ym)).width; };
    // Runs one step past the last character so that the final word is closed like one followed by
    // a blank.
    for (size_t i = 0; i <= content.size(); ++i) {
        const bool end = i == content.size();
        if (!end && content[i] != ' ') continue;
        // Finds the blank before the word. In "AB CD" the blank at 2 gives "AB"; at the end, 5,
        // the search finds 2 and gives "CD". For a blank at position 0 the search finds that same
        // blank, and the word is empty.
        size_t start = content.rfind(' ', i == 0 ? 0 : i - 1);
        start = start == std::string::npos || start >= i ? 0 : start + 1;
        const std::string word = content.substr(start, i - start);
        std::string &cur = lines.back();
        const std::string joined = cur.empty() ? word : cur + " " + word;
        // A word too wide for the block is not split: it gets a line of its own. cur refers to an
        // element of lines, and push_back may move the elements, so it must not be used after that
        // call.
        if (!cur.empty() && width_of(joined) > bw) lines.push_back(word);
        else cur = joined;
    }
    int y = 0, shown_lines = 0;
    for (const std::string &t : lines) {
        const Bitmap b = text(t, *shape, static_cast<int>(xm), static_cast<int>(ym));
        // A line is drawn if its full height fits, so no line is cut through the middle. The
        // spacing after the last line does not count.
        if (y + b.height > bh) break;
        // 2 centres and 3 aligns right; other values align left. A line of 120 dots in a block of
        // 200 starts at 40, 80 or 0.
        const int x = align == 2 ? (static_cast<int>(bw) - b.width) / 2 : align == 3 ? static_cast<int>(bw) - b.width : 0;
        blit(area, b, x, y);
        y += b.height + static_cast<int>(space);
        ++shown_lines;
    }
    std::string joined;
    // The mark holds just the lines that were drawn, whereas the transcript below quotes the full
    // content.
    for (size_t k = 0; k < static_cast<size_t>(shown_lines); ++k) joined += (k ? "\n" : "") + shown(lines[k]);
    const Mark what{Mark::Kind::Text, 0, 0, 0, 0, joined, "", std::string("block, font ") + shape->name};
    // The block is turned as one piece, so lines keep their places relative to each other.
    const std::string turned = place(area, l.v[0], l.v[1], rot, Blend::Or, &what);
    return "text block " + num(bw) + "x" + num(bh) + " dots, \"" + shown(content) + "\" in " + num(shown_lines) +
           " line" + (shown_lines == 1 ? "" : "s") +
           (shown_lines < static_cast<int>(lines.size()) ? " (" + num(static_cast<long>(lines.size())) + " needed: the rest is cut off)" : "") +
           turned;
}

std::string TsplPrinter::bar(const Line &l)
{
    if (!l.ints(4)) return kMalformed;
    // Fills the paper directly instead of going through place(), so the origin and the shift have
    // to be added here. The sizes are capped to keep the casts to int in range.
    paper_.fill(static_cast<int>(l.v[0] + ref_x_), static_cast<int>(l.v[1] + ref_y_ + shift_),
                static_cast<int>(std::min(l.v[2], 100000L)), static_cast<int>(std::min(l.v[3], 100000L)));
    return "bar " + num(l.v[2]) + "x" + num(l.v[3]) + " at " + num(l.v[0]) + "," + num(l.v[1]);
}

std::string TsplPrinter::box(const Line &l)
{
    if (!l.ints(5)) return kMalformed;
    const long t = l.v[4];
    if (t <= 0) return "box with line thickness " + num(t) + ": nothing drawn";
    // The second point is the opposite corner, not a size. Origin and shift are added to both
    // corners, so they cancel out in the width and height.
    const long x0 = l.v[0] + ref_x_, y0 = l.v[1] + ref_y_ + shift_, x1 = l.v[2] + ref_x_, y1 = l.v[3] + ref_y_ + shift_;
    const int w = static_cast<int>(std::min(x1 - x0, 100000L)), h = static_cast<int>(std::min(y1 - y0, 100000L));
    const int th = static_cast<int>(std::min(t, 10000L));
    // For corners 10,10 and 110,60 with thickness 4, the sides are filled from y = 10 and y = 56
    // across 100 dots, and from x = 10 and x = 106 down 50 dots. The lines therefore lie inside
    // the corners.
    paper_.fill(static_cast<int>(x0), static_cast<int>(y0), w, th);
    paper_.fill(static_cast<int>(x0), static_cast<int>(y1 - th), w, th);
    paper_.fill(static_cast<int>(x0), static_cast<int>(y0), th, h);
    paper_.fill(static_cast<int>(x1 - th), static_cast<int>(y0), th, h);
    return "box from " + num(l.v[0]) + "," + num(l.v[1]) + " to " + num(l.v[2]) + "," + num(l.v[3]) + ", lines " +
           num(t) + " dots";
}

std::string TsplPrinter::reverse_or_erase(const Line &l)
{
    if (!l.ints(4)) return kMalformed;
    // Both commands share this handler, and the first letter of the line tells REVERSE from ERASE.
    const bool reverse = l.p[0] == 'R';
    // An area larger than the label is cut to its size before it is allocated, and a negative size
    // becomes 0.
    Bitmap area(static_cast<int>(std::clamp(l.v[2], 0L, static_cast<long>(paper_.label_width()))),
                static_cast<int>(std::clamp(l.v[3], 0L, static_cast<long>(paper_.label_height()))));
    if (reverse) {
        // The new area is blank. Inverted, it is full of dots, and Xor then flips whatever lies
        // under it; left blank, it wipes the area through Overwrite.
        invert(area);
        place(area, l.v[0], l.v[1], 0, Blend::Xor);
        return "area inverted";
    }
    place(area, l.v[0], l.v[1], 0, Blend::Overwrite);
    return "area erased";
}

// CIRCLE x,y,diameter,thickness: (x, y) is the top-left of its square.
std::string TsplPrinter::circle(const Line &l)
{
    if (!l.ints(4) || l.v[2] <= 0 || l.v[3] <= 0) return kMalformed;
    // The diameter is limited before ring() allocates its square. A thickness of half the diameter
    // or more gives a filled disc.
    const long d = std::min(l.v[2], static_cast<long>(settings_.max_label_dots));
    const Mark what{Mark::Kind::Shape, 0, 0, 0, 0, "", "circle", ""};
    place(ring(d, d, std::min(l.v[3], d)), l.v[0], l.v[1], 0, Blend::Or, &what);
    return "circle " + num(d) + " dots across at " + num(l.v[0]) + "," + num(l.v[1]) + ", line " + num(l.v[3]) + " dots";
}

// ELLIPSE x,y,width,height,thickness.
std::string TsplPrinter::ellipse(const Line &l)
{
    if (!l.ints(5) || l.v[2] <= 0 || l.v[3] <= 0 || l.v[4] <= 0) return kMalformed;
    const long cap = settings_.max_label_dots;
    const long w = std::min(l.v[2], cap), h = std::min(l.v[3], cap);
    const Mark what{Mark::Kind::Shape, 0, 0, 0, 0, "", "ellipse", ""};
    // The thickness is cut to the shorter side, which is already enough to close the hole.
    place(ring(w, h, std::min(l.v[4], std::min(w, h))), l.v[0], l.v[1], 0, Blend::Or, &what);
    return "ellipse " + num(w) + "x" + num(h) + " at " + num(l.v[0]) + "," + num(l.v[1]) + ", line " + num(l.v[4]) +
           " dots";
}

// DIAGONAL x1,y1,x2,y2,thickness: a line of square dots of that size.
std::string TsplPrinter::diagonal(const Line &l)
{
    if (!l.ints(5) || l.v[4] <= 0) return kMalformed;
    const long cap = settings_.max_label_dots;
    // The end points may lie off the label, but within bounds, so the bitmap's side stays within
    // three times the label limit plus the thickness.
    const long x1 = std::clamp(l.v[0], -cap, 2 * cap), y1 = std::clamp(l.v[1], -cap, 2 * cap);
    const long x2 = std::clamp(l.v[2], -cap, 2 * cap), y2 = std::clamp(l.v[3], -cap, 2 * cap);
    const long t = std::min(l.v[4], 100L);
    const long left = std::min(x1, x2), top = std::min(y1, y2);
    // The squares grow right and down from their point, so the bitmap needs the thickness added to
    // the distance between the points.
    Bitmap b(static_cast<int>(std::labs(x2 - x1) + t), static_cast<int>(std::labs(y2 - y1) + t));
    // Stepping along the longer side moves by at most one dot in either direction, which leaves no
    // gaps. When both points are equal steps is 0, one square is drawn, and the division below is
    // avoided.
    const long steps = std::max(std::labs(x2 - x1), std::labs(y2 - y1));
    for (long k = 0; k <= steps; ++k) {
        // From 0,0 to 4,2 there are four steps, and y takes the values 0, 0, 1, 1, 2.
        const long x = steps ? x1 + (x2 - x1) * k / steps : x1, y = steps ? y1 + (y2 - y1) * k / steps : y1;
        b.fill_rect(static_cast<int>(x - left), static_cast<int>(y - top), static_cast<int>(t), static_cast<int>(t));
    }
    const Mark what{Mark::Kind::Shape, 0, 0, 0, 0, "", "diagonal", ""};
    place(b, left, top, 0, Blend::Or, &what);
    return "line from " + num(l.v[0]) + "," + num(l.v[1]) + " to " + num(l.v[2]) + "," + num(l.v[3]) + ", " +
           num(t) + " dots thick";
}

// BITMAP x,y,width_bytes,height,mode, then width_bytes * height raw bytes
// with no line end, or (on the library's printers) hexadecimal digits to the
// line end. A 0 bit is a dot; bit 7 is the leftmost dot of each byte.
namespace {

// What the text part of a BITMAP command says. bytes stays 0 when a field is no number or the size
// is out of range, and callers use that to stop before the data.
struct BitmapHead {
    size_t head = 0;     // bytes up to the data; 0: no five fields
    bool numbers = false;
    long v[5] = {};
    size_t bytes = 0;
};

BitmapHead bitmap_head(const uint8_t *p, size_t n)
{
    BitmapHead h;
    size_t commas = 0;
    // The data may contain commas and line feeds as ordinary bytes, so the search ends at the
    // fifth comma and goes no further than 96 bytes.
    for (size_t k = 0; k < n && k < 96; ++k) {
        if (p[k] == ',' && ++commas == 5) {
            h.head = k + 1;
            break;
        }
        if (p[k] == '\n') break;
    }
    if (h.head == 0 || h.head < 8) return BitmapHead{};
    // 7 is the length of "BITMAP" and its blank, and the eighth byte taken off is the last comma.
    // "BITMAP 0,0,2,8,0," has head 17, so 9 characters are split, and bytes becomes 2 * 8 = 16.
    const std::vector<Field> f = split_fields(std::string(reinterpret_cast<const char *>(p) + 7, h.head - 8));
    h.numbers = f.size() >= 5;
    for (size_t i = 0; i < 5 && h.numbers; ++i) h.numbers = to_int(f[i].text, &h.v[i]);
    // The sides are checked before they are multiplied, so negative or enormous values do not
    // reach the product.
    if (h.numbers && h.v[2] > 0 && h.v[3] > 0 && h.v[2] <= 100000 && h.v[3] <= 100000)
        h.bytes = static_cast<size_t>(h.v[2]) * static_cast<size_t>(h.v[3]);
    return h;
}

bool hex_data(const uint8_t *p, size_t n, const BitmapHead &h)
{
    // Looks at up to 64 characters, fewer for a small picture or when less has arrived. With
    // nothing to look at, the answer is no.
    const size_t probe = std::min<size_t>(std::min<size_t>(h.bytes * 2, 64), n - h.head);
    bool hex = probe > 0;
    for (size_t k = 0; k < probe; ++k) hex = hex && std::isxdigit(p[h.head + k]);
    return hex;
}

// The library's label printers take the data as hexadecimal digits too;
// other TSPL printers take raw bytes only, whatever they look like.
bool takes_hex(const Settings &s) { return s.profile == Profile::Zekora; }

// Returns the position of the line feed, or where the search gave up: at n or just beyond the
// limit. Callers must compare the result with n before stepping over the line feed.
size_t to_line_end(const uint8_t *p, size_t n, size_t from, size_t limit)
{
    size_t end = from;
    while (end < n && p[end] != '\n' && end - from <= limit) ++end;
    return end;
}

} // namespace

// Tells how many bytes the command takes, or 0 to wait. Data too large to hold are left out of the
// count and skipped by the handler.
size_t TsplPrinter::measure_bitmap(const uint8_t *p, size_t n, bool final, const Settings &settings)
{
    const size_t data_cap = settings.max_picture_bytes;
    const BitmapHead h = bitmap_head(p, n);
    if (h.head == 0) {
        // Without its five fields the line is passed over to its end.
        if (!final && n < 96 && std::find(p, p + n, '\n') == p + n) return 0;
        const size_t end = to_line_end(p, n, 0, 64 * 1024);
        return end < n ? end + 1 : end;
    }
    if (h.bytes == 0) return h.head; // the header alone
    const size_t probe = std::min<size_t>(h.bytes * 2, 64);
    // Waits for enough data to tell digits from raw bytes. This comes before the size test because
    // the handler also needs those bytes to choose how to skip large data.
    if (n - h.head < probe && !final) return 0;
    if (h.bytes > data_cap) return h.head; // the handler passes the data over
    if (takes_hex(settings) && hex_data(p, n, h)) {
        // Two digits per byte, and two more for a carriage return and line feed.
        const size_t end = to_line_end(p, n, h.head, h.bytes * 2 + 2);
        if (end == n && !final) return 0;
        return end < n ? end + 1 : end;
    }
    // At the end of the stream a picture cut short is taken with what there is, and the handler
    // fills up the rest.
    if (n < h.head + h.bytes) return final ? n : 0;
    return h.head + h.bytes;
}

std::string TsplPrinter::bitmap(const Line &l)
{
    const uint8_t *p = l.p;
    const size_t total = l.size;
    const BitmapHead h = bitmap_head(p, total);
    if (h.head == 0) return line(p, total, "BITMAP without its five fields: ignored"), "";
    if (!h.numbers) return line(p, total, "BITMAP with a field that is not a number: the header is ignored"), "";
    const long wb = h.v[2], ht = h.v[3], mode = h.v[4];
    if (h.bytes == 0)
        return line(p, total, "BITMAP of " + num(wb) + "x" + num(ht) + " bytes: nonsense size, the header is ignored"), "";
    // Probes l.available bytes and not l.size: for an oversized picture the framed command ends
    // with the header, and the data lie beyond it.
    const bool looks_hex = hex_data(p, l.available, h);
    const bool hex = takes_hex(settings_) && looks_hex;
    if (h.bytes > settings_.max_picture_bytes) {
        line(p, total, "BITMAP of " + num(static_cast<long>(h.bytes)) + " bytes: larger than the picture limit");
        // Digits end with their line, while raw data have no end mark and are skipped by count.
        if (hex) skip_through('\n', h.bytes * 2 + 2, "hexadecimal bitmap data");
        else skip(h.bytes, "bitmap data");
        return "";
    }
    std::vector<uint8_t> data;
    std::string m;
    if (hex) {
        size_t digits = h.head;
        while (digits < total && std::isxdigit(p[digits])) ++digits;
        // Takes digits in pairs, so "A5" becomes 165. An odd last digit is dropped, and digits
        // beyond the declared size are ignored.
        for (size_t k = h.head; k + 1 < digits && data.size() < h.bytes; k += 2) {
            const char pair[3] = {static_cast<char>(p[k]), static_cast<char>(p[k + 1]), 0};
            data.push_back(static_cast<uint8_t>(std::strtol(pair, nullptr, 16)));
        }
        if (data.size() < h.bytes)
            m = ", " + num(static_cast<long>(data.size())) + " of " + num(static_cast<long>(h.bytes)) + " bytes given (the rest blank)";
    } else {
        data.assign(p + h.head, p + total);
        if (data.size() < h.bytes)
            m = ", the stream ends after " + num(static_cast<long>(data.size())) + " of " + num(static_cast<long>(h.bytes)) + " bytes";
    }
    // Missing bytes are filled with ones, because a 1 bit means no dot; zeros would print the rest
    // black.
    data.resize(h.bytes, 0xFF);
    Bitmap b(static_cast<int>(wb * 8), static_cast<int>(ht));
    for (long y = 0; y < ht; ++y)
        for (long x = 0; x < wb * 8; ++x)
            b.set(static_cast<int>(x), static_cast<int>(y), !((data[static_cast<size_t>(y * wb + x / 8)] >> (7 - x % 8)) & 1));
    // Mode 0 and unknown modes replace what is under the picture, blank dots included; 1 adds its
    // dots and 2 flips.
    Blend blend = Blend::Overwrite;
    if (mode == 1) blend = Blend::Or;
    else if (mode == 2) blend = Blend::Xor;
    else if (mode != 0) m += ", mode " + num(mode) + " unknown (drawn over)";
    const Mark what{Mark::Kind::Picture, 0, 0, 0, 0, "", "", ""};
    place(b, h.v[0], h.v[1], 0, blend, &what);
    if (looks_hex && !hex)
        m += " (the data are hexadecimal digits: this printer takes raw bytes and draws the digits' bytes; the "
             "library's printers, --profile zekora, read the digits)";
    // Written last, once m has collected the remarks on short data, mode and digits. The empty
    // return fits the table row, which marks BITMAP as writing its own line.
    line(p, total, std::string("BITMAP ") + (hex ? "hexadecimal" : "raw") + ", " + num(wb * 8) + "x" + num(ht) +
                       " dots at " + num(h.v[0]) + "," + num(h.v[1]) + m);
    return "";
}

} // namespace zkvp
