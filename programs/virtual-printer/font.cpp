/*
 * Turns bytes into characters and characters into dots. GBK text goes through a table that iconv
 * fills once, and comes out as UTF-8 by way of append_utf8. Glyphs are loaded from hex text into
 * one shared array of rows plus an index by code point; glyph() unpacks an entry into a bitmap,
 * and cell() fits that bitmap to the printer's character cell. Lookups that find nothing give 0 or
 * an empty bitmap, which the callers turn into a replacement character, a blank or a box.
 */
#include "font.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace zkvp {

namespace gbk {

namespace {

// Every two-byte code converted once through the system's converter.
class PairTable {
public:
    // 126 lead bytes (0x81 to 0xFE) by 191 trail bytes (0x40 to 0xFE). An entry left at 0 means
    // "no character", so when the converter cannot be opened every pair decodes to 0.
    PairTable() : codes_(126 * 191, 0)
    {
        iconv_t cd = iconv_open("UTF-32LE", "GBK");
        if (cd == reinterpret_cast<iconv_t>(-1)) return;
        for (int lead = 0x81; lead <= 0xFE; ++lead)
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail == 0x7F) continue;
                char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                unsigned char out[8] = {};
                char *ip = in, *op = reinterpret_cast<char *>(out);
                size_t il = 2, ol = sizeof out;
                // 4 of the 8 output bytes must be left over, so only pairs that give exactly one
                // code point are stored.
                if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && ol == 4) {
                    codes_[index(lead, trail)] = static_cast<uint32_t>(out[0]) | out[1] << 8 | out[2] << 16 |
                                                 static_cast<uint32_t>(out[3]) << 24;
                }
                // Resets the converter, so a rejected pair cannot influence the next one.
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
            }
        iconv_close(cd);
    }
    uint32_t at(uint8_t lead, uint8_t trail) const { return codes_[index(lead, trail)]; }

private:
    // Has no range check of its own; decode_pair tests both bytes first. For B0 A1 it gives 47 *
    // 191 + 97 = 9074.
    static size_t index(int lead, int trail) { return static_cast<size_t>((lead - 0x81) * 191 + (trail - 0x40)); }
    std::vector<uint32_t> codes_;
};

} // namespace

uint32_t decode_pair(uint8_t lead, uint8_t trail)
{
    if (!is_lead(lead) || !is_trail(trail)) return 0;
    // Built on the first valid pair and shared from then on; C++ makes this initialization
    // thread-safe.
    static const PairTable table;
    return table.at(lead, trail);
}

std::string to_utf8(const uint8_t *data, size_t size)
{
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else if (b == 0x80) {
            append_utf8(out, 0x20AC);
        } else if (i + 1 < size && is_lead(b) && decode_pair(b, data[i + 1])) {
            append_utf8(out, decode_pair(b, data[i + 1]));
            ++i;
        } else {
            append_utf8(out, 0xFFFD);
        }
    }
    return out;
}

} // namespace gbk

// The length follows from the size of the code point, six bits to each trailing byte: 0x20AC takes
// the third branch and becomes E2 82 AC.
void append_utf8(std::string &out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | cp >> 6));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | cp >> 12));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | cp >> 18));
        out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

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
    // Four hex digits reach at most 0xFFFF, so no parsed code point can fall outside the index.
    f.index_.assign(0x10000, Entry{});
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const char *line = text.data() + pos;
        size_t len = end - pos;
        if (len > 0 && line[len - 1] == '\r') --len;
        pos = end + 1;
        // Four digits, a colon, then 32 digits for an 8x16 glyph or 64 for a 16x16 one. Lines of
        // other lengths are skipped without an error.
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
        // A repeated code point is counted once; its later line wins, because the offset then
        // points to the newer rows.
        if (e.width == 0) ++f.glyphs_;
        e.offset = static_cast<uint32_t>(f.rows_.size());
        e.width = digits == 32 ? 8 : 16;
        f.rows_.insert(f.rows_.end(), bytes.begin(), bytes.begin() + static_cast<long>(digits / 2));
    }
    return f;
}

Bitmap Font::glyph(uint32_t cp) const
{
    if (cp >= index_.size() || index_[cp].width == 0) return Bitmap();
    const Entry &e = index_[cp];
    Bitmap b(e.width, 16);
    const int bytes_per_row = e.width / 8;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < e.width; ++x) {
            // In a 16-dot glyph, x = 9 reads the second byte of the row, bit 6, as bit 7 is the
            // leftmost dot.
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
        // The ordinary and the ideographic space stay blank even when the font has no glyph for
        // them.
        if (cp == ' ' || cp == 0x3000) return out;
        // A hollow box for a character the font lacks.
        const int bx = w / 6, by = h / 6;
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
        src = Bitmap(g.width, h);
        blit(src, g, 0, -top, Blend::Overwrite);
    }
    // A narrow glyph in a wide cell is drawn at half the cell's width and centred, not stretched:
    // in 24 dots it takes 12, starting at x = 6.
    if (wide_cell && g.width == 8) {
        const Bitmap half = resampled(src, w / 2, h);
        blit(out, half, (w - half.width) / 2, 0);
        return out;
    }
    return resampled(src, w, h);
}

} // namespace zkvp
