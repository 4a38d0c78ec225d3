// The receipt printer's pictures: bit-image columns (ESC *), the library's
// picture rows, raster pictures (GS v 0) and the graphics buffer (GS ( L,
// GS 8 L).
#include <algorithm>
#include <cstdio>

#include "escpos/escpos_printer.h"

namespace zkvp {

namespace {

// A row of `bytes` bytes, eight dots across each, bit 7 leftmost.
Bitmap bit_row(const uint8_t *data, size_t bytes)
{
    Bitmap row(static_cast<int>(bytes * 8), 1);
    for (size_t k = 0; k < bytes * 8; ++k) row.set(static_cast<int>(k), 0, (data[k / 8] >> (7 - k % 8)) & 1);
    return row;
}

// `rows` rows of `row_bytes` bytes each, as GS v 0 and the graphics buffer hold them.
Bitmap bit_rows(const uint8_t *data, size_t row_bytes, size_t rows)
{
    Bitmap pic(static_cast<int>(row_bytes * 8), static_cast<int>(rows));
    for (size_t y = 0; y < rows; ++y)
        for (size_t x = 0; x < row_bytes * 8; ++x)
            pic.set(static_cast<int>(x), static_cast<int>(y), (data[y * row_bytes + x / 8] >> (7 - x % 8)) & 1);
    return pic;
}

// 1B 2A 00 n, the row's bytes, 0A: whether a row of `bytes` bytes is
// followed by its line feed and the next row (or the end of the rows).
bool row_fits(const uint8_t *p, size_t n, size_t bytes)
{
    const size_t lf = 4 + bytes;
    if (lf >= n || p[lf] != 0x0A) return false;
    const size_t next = lf + 1;
    if (next >= n) return true;
    if (n - next >= 3 && p[next] == 0x1B && p[next + 1] == 0x2A && p[next + 2] == 0x00) return true;
    if (n - next >= 2 && p[next] == 0x1B && p[next + 1] == 0x32) return true;
    return n - next < 3 && p[next] == 0x1B;
}

// The byte counts the count byte n may stand for: the bytes of the row, or
// the row's width in dots (possibly modulo 256).
std::vector<size_t> row_candidates(size_t count)
{
    std::vector<size_t> candidates = {count};
    for (size_t wrap = 0; wrap < 8; ++wrap) {
        const size_t bytes = (count + 256 * wrap + 7) / 8;
        if (std::find(candidates.begin(), candidates.end(), bytes) == candidates.end()) candidates.push_back(bytes);
    }
    return candidates;
}

} // namespace

// The row is taken at the length after which its line feed and the next
// row (or the end of the rows) follow.
size_t EscposPrinter::measure_row_record(const uint8_t *p, size_t n, bool final, const Settings &)
{
    const std::vector<size_t> candidates = row_candidates(p[3]);
    const size_t longest = *std::max_element(candidates.begin(), candidates.end());
    if (!final && n < 4 + longest + 4) return 0;
    for (size_t bytes : candidates)
        if (row_fits(p, n, bytes)) return 4 + bytes;
    return 4 + candidates[0];
}

void EscposPrinter::row_record(const Command &c)
{
    const size_t count = c.p[3], bytes = c.size - 4;
    std::string how = "count byte " + num(static_cast<long>(count)) + " read as the bytes of the row";
    if (bytes != count)
        how = "count byte " + num(static_cast<long>(count)) + " read as the width in dots" +
              (bytes * 8 >= 256 ? " (modulo 256)" : "") + ": " + num(static_cast<long>(bytes)) + " bytes";
    else if (!row_fits(c.p, c.available, bytes))
        how += " (no line feed after it: a real printer may misread this row)";
    say(c, "picture row, " + how);
    add_item(bit_row(c.p + 4, bytes), true);
}

void EscposPrinter::picture_row(const Command &c)
{
    const size_t count = c.size - 5;
    say(c, "picture row, " + num(static_cast<long>(count)) + " bytes (" + num(static_cast<long>(count * 8)) +
               " dots) across");
    add_item(bit_row(c.p + 5, count), true);
}

// ESC * m nL nH: columns of 24 dots (m = 32, 33) or of 8 (m = 0, 1 in the
// generic profile), each column's dots in 3 or 1 bytes, bit 7 at the top.
void EscposPrinter::bit_columns(const Command &c)
{
    const uint8_t mode = c.p[2];
    if (c.size == 3)
        return say(c, "bit image mode " + hex2(mode) + " is not one this printer knows: the three bytes are ignored");
    const size_t count = c.p[3] | c.p[4] << 8;
    const bool tall = mode >= 0x20;
    const int fx = (mode & 1) ? 1 : 2;
    std::string m = tall ? "24-dot band, " + num(static_cast<long>(count)) + " columns" +
                               (mode == 0x20 ? " at single density (two dots per column)" : "")
                         : "8-dot band, " + num(static_cast<long>(count)) + " columns at " +
                               (mode == 0 ? "single density (two dots across" : "double density (one dot across") +
                               ", three down per dot)";
    put_column_band(c.p + 5, count, tall ? 24 : 8, fx, tall ? 1 : 3, m, c);
}

void EscposPrinter::put_column_band(const uint8_t *data, size_t count, int dots, int fx, int fy, std::string m,
                                    const Command &c)
{
    const size_t per_column = static_cast<size_t>(dots / 8);
    // Columns beyond the paper are not kept.
    const size_t shown = std::min(count, static_cast<size_t>(std::max(area(), 1) + fx - 1) / fx);
    Bitmap band(static_cast<int>(shown), dots);
    for (size_t x = 0; x < shown; ++x)
        for (int k = 0; k < dots; ++k)
            band.set(static_cast<int>(x), k, (data[x * per_column + k / 8] >> (7 - k % 8)) & 1);
    band = scaled(band, fx, fy);
    if (shown < count || x_ + band.width > area()) m += "; wider than the print area, cut at its edge";
    say(c, m);
    add_item(std::move(band), true);
}

void EscposPrinter::raster(const Command &c)
{
    const int mode = c.p[3];
    const size_t row_bytes = c.p[4] | c.p[5] << 8, rows = c.p[6] | c.p[7] << 8;
    const int fx = (mode & 1) ? 2 : 1, fy = (mode & 2) ? 2 : 1;
    if (row_bytes * rows * fx * fy > settings_.max_picture_bytes ||
        rows * fy > static_cast<size_t>(settings_.max_page_dots))
        return say(c, "raster picture of " + num(static_cast<long>(row_bytes)) + "x" + num(static_cast<long>(rows)) +
                          " bytes: larger than the picture limit");
    const Bitmap pic = scaled(bit_rows(c.p + 8, row_bytes, rows), fx, fy);
    std::string m = "raster picture " + num(static_cast<long>(row_bytes * 8)) + "x" + num(static_cast<long>(rows)) + " dots";
    if (fx > 1 || fy > 1) m += ", scaled " + num(fx) + "x" + num(fy);
    if (pic.width > area()) m += "; wider than the print area, cut at its edge";
    say(c, m);
    place_block(pic, -1, Mark{Mark::Kind::Picture, 0, 0, 0, 0, "", "", ""});
}

// GS ( L pL pH m fn ... and GS 8 L p1 p2 p3 p4 m fn ...: function 112 puts
// a picture in the graphics buffer, function 50 prints it.
void EscposPrinter::graphics(const Command &c)
{
    const size_t head = c.p[1] == 0x28 ? 5 : 7;
    const uint8_t *d = c.p + head;
    const size_t size = c.size - head;
    if (size < 2) return say(c, "graphics function without its function byte: ignored");
    const int fn = d[1];
    if (fn == 50 || fn == 2) {
        if (graphics_.empty()) return say(c, "print the graphics buffer: it is empty, nothing printed");
        const Bitmap pic = graphics_;
        graphics_ = Bitmap();
        say(c, "print the graphics buffer: " + num(pic.width) + "x" + num(pic.height) + " dots" +
                   (pic.width > area() ? "; wider than the print area, cut at its edge" : ""));
        return place_block(pic, -1, Mark{Mark::Kind::Picture, 0, 0, 0, 0, "", "", ""});
    }
    if (fn != 112) return say(c, "graphics function " + num(fn) + " (no effect on the page)");
    if (size < 10) return say(c, "graphics data without their header: ignored");
    const int tone = d[2], bx = d[3] == 2 ? 2 : 1, by = d[4] == 2 ? 2 : 1, colour = d[5];
    const size_t w = d[6] | d[7] << 8, h = d[8] | d[9] << 8, row_bytes = (w + 7) / 8;
    if (row_bytes * h > size - 10)
        return say(c, "graphics of " + num(static_cast<long>(w)) + "x" + num(static_cast<long>(h)) + " dots with only " +
                          num(static_cast<long>(size - 10)) + " data bytes: ignored");
    if (row_bytes * h * bx * by > settings_.max_picture_bytes || h * by > static_cast<size_t>(settings_.max_page_dots))
        return say(c, "graphics of " + num(static_cast<long>(w)) + "x" + num(static_cast<long>(h)) +
                          " dots: larger than the picture limit");
    Bitmap pic = bit_rows(d + 10, row_bytes, h);
    Bitmap cropped(static_cast<int>(w), static_cast<int>(h));
    blit(cropped, pic, 0, 0);
    graphics_ = scaled(cropped, bx, by);
    say(c, "graphics buffer: " + num(static_cast<long>(w)) + "x" + num(static_cast<long>(h)) + " dots" +
               (bx > 1 || by > 1 ? ", scaled " + num(bx) + "x" + num(by) : "") +
               (tone != 48 || colour != 49 ? " (drawn in black)" : ""));
}

void EscposPrinter::downloaded(const Command &c)
{
    say(c, "define downloaded picture (" + num(static_cast<long>(c.size - 4)) + " bytes; not printed)");
}

} // namespace zkvp
