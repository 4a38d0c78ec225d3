/*
 * Parses hex glyph lines into one byte buffer with an index by code point, then turns entries into
 * bitmaps and fits those into character cells. The file reader only gathers text for the parser,
 * and cell drawing takes its glyph through the same lookup as other callers. Width 0 in an index
 * entry stands for a missing glyph, so lookups test it before using the offset.
 */
#include "page/font.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <sstream>
#include <memory>

namespace zkvp {

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

Font Font::from_hex(const std::string &text)
{
    Font f;
    // Four hex digits reach at most FFFF, so this size keeps every parsed code point inside the
    // index.
    f.index_.assign(0x10000, Entry{});
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const char *line = text.data() + pos;
        size_t len = end - pos;
        if (len > 0 && line[len - 1] == '\r') --len;
        pos = end + 1;
        // Five characters for "XXXX:", then 32 digits (16 rows of one byte) or 64 (16 rows of
        // two).
        if (len != 5 + 32 && len != 5 + 64) continue;
        if (line[4] != ':') continue;
        uint32_t cp = 0;
        bool ok = true;
        for (int i = 0; i < 4; ++i) {
            const int v = hex_value(line[i]);
            ok = ok && v >= 0;
            cp = cp << 4 | static_cast<uint32_t>(v < 0 ? 0 : v);
        }
        const size_t digits = len - 5;
        std::array<uint8_t, 32> bytes{};
        for (size_t i = 0; ok && i < digits; i += 2) {
            const int hi = hex_value(line[5 + i]), lo = hex_value(line[6 + i]);
            ok = hi >= 0 && lo >= 0;
            bytes[i / 2] = static_cast<uint8_t>(hi << 4 | lo);
        }
        if (!ok) continue;
        Entry &e = f.index_[cp];
        // A repeated code point counts once and its last line wins; the earlier rows stay in the
        // buffer unreferenced.
        if (e.width == 0) ++f.glyphs_;
        e.offset = static_cast<uint32_t>(f.rows_.size());
        e.width = digits == 32 ? 8 : 16;
        f.rows_.insert(f.rows_.end(), bytes.begin(), bytes.begin() + static_cast<long>(digits / 2));
    }
    return f;
}

Font Font::from_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return from_hex(std::string());
    std::ostringstream text;
    text << in.rdbuf();
    return from_hex(text.str());
}

Bitmap Font::glyph(uint32_t cp) const
{
    // The size test must come first: a default-constructed font has an empty index.
    if (cp >= index_.size() || index_[cp].width == 0) return Bitmap();
    const Entry &e = index_[cp];
    Bitmap b(e.width, 16);
    const int bytes_per_row = e.width / 8;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < e.width; ++x) {
            // The leftmost dot is the highest bit: in a 16-wide glyph, x=10, y=3 reads byte
            // 3*2+1=7, bit 5.
            const uint8_t byte = rows_[e.offset + static_cast<uint32_t>(y * bytes_per_row + x / 8)];
            b.set(x, y, (byte >> (7 - x % 8)) & 1);
        }
    return b;
}

bool Font::is_wide(uint32_t cp) const { return cp < index_.size() && index_[cp].width == 16; }

Bitmap Font::cell(uint32_t cp, int w, int h, bool wide_cell) const
{
    Bitmap out(w, h);
    if (w <= 0 || h <= 0) return out;
    const Bitmap g = glyph(cp);
    if (g.empty()) {
        if (cp == ' ' || cp == 0x3000) return out;
        // A hollow box for a character the font lacks.
        const int bx = w / 6, by = h / 6;
        // A 12x24 cell gives bx=2, by=4: lines at rows 4 and 19, sides at columns 2 and 9.
        out.fill_rect(bx, by, w - 2 * bx, 1);
        out.fill_rect(bx, h - by - 1, w - 2 * bx, 1);
        out.fill_rect(bx, by, 1, h - 2 * by);
        out.fill_rect(w - bx - 1, by, 1, h - 2 * by);
        return out;
    }
    Bitmap src = g;
    if (h < 16) {
        // Cells lower than the glyph keep its middle rows whole instead of
        // dropping every few rows: strokes stay unbroken (a descender's last
        // row may go).
        const int top = std::min(16 - h, (16 - h + 1) / 2 + 1);
        // For h=12, top is min(4, 3)=3, so glyph rows 3 to 14 are kept.
        src = Bitmap(g.width, h);
        blit(src, g, 0, -top, Blend::Overwrite);
    }
    // In a 24x24 wide cell the glyph becomes 12 wide and starts at column 6.
    if (wide_cell && g.width == 8) {
        const Bitmap half = resampled(src, w / 2, h);
        blit(out, half, (w - half.width) / 2, 0);
        return out;
    }
    return resampled(src, w, h);
}

const Font &font_or_boxes(const Font *font)
{
    static const Font no_font;
    return font ? *font : no_font;
}

} // namespace zkvp
