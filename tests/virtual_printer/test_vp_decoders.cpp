// The virtual printer's decoders driven with byte blocks: pictures through
// every picture path come back dot for dot, text lands at the cell sizes
// and places its commands ask for, and hostile streams are decoded in
// bounded memory with every byte accounted for in the transcript.
#include <gtest/gtest.h>
#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "byte_text.h"
#include "stream/stream_decoder.h"

using zkvp::Bitmap;
using zkvp::DecodedBlock;
using Bytes = std::vector<uint8_t>;
using zktest::operator+;

namespace {

// The font is read from kUnifontPath on the first call and kept for the rest of the process, so
// the many decodes below share one copy. Returning a reference to a static also lets settings()
// hand out a pointer that stays valid.
const zkvp::Font &unifont()
{
    static const zkvp::Font font = zkvp::Font::from_file(zkvp::Font::kUnifontPath);
    return font;
}

// Gives each caller its own Settings with defaults plus the shared font. Tests change their copy
// (status, limits, profile) without affecting another test; only the font behind the pointer is
// shared.
zkvp::Settings settings()
{
    zkvp::Settings s;
    s.font = &unifont();
    return s;
}

// Copies the characters unchanged as bytes. A literal passed here becomes a std::string that ends
// at its first NUL, so streams with zero bytes write that part as Bytes{...} and join it with
// operator+.
Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }

// A picture of random dots, the same in every run.
Bitmap pattern(int w, int h, unsigned seed = 7)
{
    // The standard fixes the output sequence of mt19937, and the plain % 3 avoids the library
    // distributions, whose results differ between implementations. About one dot in three is ink.
    std::mt19937 rng(seed);
    Bitmap b(w, h);
    for (auto &v : b.ink) v = rng() % 3 == 0;
    return b;
}

// Whether `page` holds `pic` at (x, y) and no other dot.
::testing::AssertionResult holds_only(const Bitmap &page, const Bitmap &pic, int x, int y)
{
    // Walks the page, not the picture, so stray ink anywhere fails too. Left of or above (x, y)
    // the picture coordinates go negative, and past its far edge they exceed its size; the check
    // rests on at() giving no ink there. Picture dots that would fall outside the page are not
    // looked at.
    for (int py = 0; py < page.height; ++py)
        for (int px = 0; px < page.width; ++px) {
            const bool want = pic.at(px - x, py - y);
            if (page.at(px, py) != want)
                return ::testing::AssertionFailure() << "dot (" << px << "," << py << ") is " << page.at(px, py);
        }
    return ::testing::AssertionSuccess();
}

// Packs one picture row, leftmost dot in the top bit. For x = 10 the dot goes to byte 10 / 8 = 1
// with mask 0x80 >> 2 = 0x20. With zero_is_dot the row starts as all ones and the XOR clears a bit
// for each dot, so one loop serves both polarities.
Bytes row_bytes(const Bitmap &pic, int y, bool zero_is_dot = false)
{
    // The width is rounded up to whole bytes: 30 dots take 4 bytes and leave 2 spare bits. Those
    // keep the fill value, which means "no dot" in either polarity.
    Bytes out(static_cast<size_t>((pic.width + 7) / 8), zero_is_dot ? 0xFF : 0x00);
    for (int x = 0; x < pic.width; ++x)
        if (pic.at(x, y)) out[static_cast<size_t>(x / 8)] ^= static_cast<uint8_t>(0x80 >> (x % 8));
    return out;
}

// 24-dot bands as the library sends them; the last band's rows on its top dots.
Bytes bands(const Bitmap &pic)
{
    Bytes out;
    // A height that is no multiple of 24 still gives a full last band: 30 rows make bands at y0 =
    // 0 and 24, and the second reads rows 24 to 47. Rows past the picture must come back from at()
    // without ink.
    for (int y0 = 0; y0 < pic.height; y0 += 24) {
        // The width follows as a column count, low byte first: 40 becomes 28 00. Each column then
        // takes three data bytes, so the band carries 3 * width bytes.
        out = out + Bytes{0x1B, 0x63, 0x00, 0x1B, 0x2A, 0x21, static_cast<uint8_t>(pic.width & 0xFF),
                          static_cast<uint8_t>(pic.width >> 8)};
        for (int x = 0; x < pic.width; ++x) {
            // One column from top to bottom, eight dots to a byte with the top dot in the high
            // bit. Dot k = 10 lands in col[1] as 0x80 >> 2 = 0x20.
            uint8_t col[3] = {};
            for (int k = 0; k < 24; ++k)
                if (pic.at(x, y0 + k)) col[k / 8] |= static_cast<uint8_t>(0x80 >> (k % 8));
            out.insert(out.end(), col, col + 3);
        }
        out.push_back(0x0D);
    }
    return out;
}

// The stretch of input that one transcript line claims: its first byte's offset in the stream and
// how many bytes it covers.
struct Span {
    uint64_t offset, size;
};

// Offsets and byte counts of the transcript lines that cover bytes.
std::vector<Span> spans(const std::vector<std::string> &lines)
{
    // Matches a line that starts with an eight-digit offset, spaces, a byte count and two more
    // spaces. Lines of another shape are passed over, so a change to the transcript's column
    // layout must be made here as well, or accounts_for() finds nothing to add up.
    static const std::regex re("^(\\d{8}) +(\\d+)  ");
    std::vector<Span> out;
    for (const std::string &l : lines) {
        std::smatch m;
        // stoull reads base 10 by default, so the leading zeros of the offset do not turn it into
        // octal.
        if (std::regex_search(l, m, re)) out.push_back({std::stoull(m[1]), std::stoull(m[2])});
    }
    return out;
}

::testing::AssertionResult accounts_for(const std::vector<std::string> &lines, size_t size)
{
    // Each span must begin exactly where the one before ended, which rules out gaps, overlaps and
    // lines out of order. Spans (0, 2) and (2, 5) account for 7 bytes; (0, 2) and (3, 4) fail at
    // offset 3. No spans at all is right only for an empty stream.
    uint64_t next = 0;
    for (const Span &s : spans(lines)) {
        if (s.offset != next) return ::testing::AssertionFailure() << "line at " << s.offset << ", expected " << next;
        next += s.size;
    }
    if (next != size) return ::testing::AssertionFailure() << "lines cover " << next << " of " << size << " bytes";
    return ::testing::AssertionSuccess();
}

DecodedBlock decode(const Bytes &b) { return zkvp::decode_block(b.data(), b.size(), settings()); }

// Ink bounding box of a page: x0, y0, x1, y1 (exclusive), or all 0.
std::vector<int> ink_box(const Bitmap &b)
{
    // The box starts inside out, minimum at the far edge and maximum at 0, so the first ink dot
    // sets all four sides.
    int x0 = b.width, y0 = b.height, x1 = 0, y1 = 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (b.at(x, y)) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x + 1);
                y1 = std::max(y1, y + 1);
            }
    // Any ink dot makes x1 at least 1, so 0 here can only mean a blank page.
    if (x1 == 0) return {0, 0, 0, 0};
    return {x0, y0, x1, y1};
}

} // namespace

// Encodes one picture in each of the supported wire forms and compares the decoded page with the
// source. The expected result is the same for all, so a failure in a single case points to that
// command's decoding.
TEST(VirtualPrinterPictures, EveryPathRendersTheSourceDotForDot)
{
    // 40 dots are exactly 5 bytes per row, and 30 rows are one full 24-dot band plus a partial
    // one, so the band path is also tested on its short last band.
    const Bitmap pic = pattern(40, 30);
    Bytes rows01, rows00_bytes, rows00_dots, raster = {0x1D, 0x76, 0x30, 0x00, 5, 0, 30, 0};
    // The three record forms carry the same five data bytes per row and differ in the count: 1B 2A
    // 01 has a two-byte count of 5, while 1B 2A 00 has a single byte that is either 5 (bytes) or
    // 40 (dots). The decoder has to tell the last two apart.
    for (int y = 0; y < pic.height; ++y) {
        const Bytes r = row_bytes(pic, y);
        rows01 = rows01 + Bytes{0x1B, 0x2A, 0x01, 5, 0} + r + Bytes{0x0D, 0x0A};
        rows00_bytes = rows00_bytes + Bytes{0x1B, 0x2A, 0x00, 5} + r + Bytes{0x0A};
        rows00_dots = rows00_dots + Bytes{0x1B, 0x2A, 0x00, 40} + r + Bytes{0x0A};
        raster = raster + r;
    }
    struct Case {
        const char *name;
        Bytes stream;
    } cases[] = {
        {"24-dot bands", Bytes{0x1B, 0x40} + bands(pic)},
        {"row records 1B 2A 01", Bytes{0x1B, 0x40} + rows01},
        {"BMP rows, count in bytes", Bytes{0x1B, 0x33, 0x00} + rows00_bytes + Bytes{0x1B, 0x32}},
        {"caller rows, count in dots", Bytes{0x1B, 0x33, 0x00} + rows00_dots + Bytes{0x1B, 0x32}},
        {"GS v 0 raster", raster},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedBlock d = decode(c.stream);
        ASSERT_EQ(d.pages.size(), 1u);
        EXPECT_EQ(d.pages[0].image.width, 576);
        // The page may run on below the picture, as the last band is 24 dots high whatever it
        // holds. Only the top 30 rows are cut out and compared; ink below them would go unnoticed
        // here.
        Bitmap top(576, 30);
        zkvp::blit(top, d.pages[0].image, 0, 0);
        EXPECT_TRUE(holds_only(top, pic, 0, 0));
        EXPECT_TRUE(accounts_for(d.transcript, c.stream.size()));
    }

    // TSPL: a 0 bit is a dot; raw bytes and hexadecimal text, at (x, y).
    Bytes raw, hex;
    // TSPL pictures use the opposite polarity to the ESC/POS forms above, hence zero_is_dot.
    for (int y = 0; y < pic.height; ++y) raw = raw + row_bytes(pic, y, true);
    for (uint8_t b : raw) {
        // Two digits and the terminating NUL that snprintf writes; only the digits go into the
        // stream.
        char h[3];
        std::snprintf(h, sizeof h, "%02X", b);
        hex.push_back(static_cast<uint8_t>(h[0]));
        hex.push_back(static_cast<uint8_t>(h[1]));
    }
    // The header announces 5 bytes by 30 rows, so 150 raw bytes or 300 hexadecimal digits follow.
    const Bytes head = text("SIZE 20 mm,10 mm\r\nCLS\r\nBITMAP 12,17,5,30,0,");
    // In the raw form PRINT comes straight after the last picture byte with no line end between,
    // so the decoder must stop by the announced size. The hexadecimal form ends its line first.
    for (const Bytes &stream : {head + raw + text("PRINT 1,1\r\n"), head + hex + text("\r\nPRINT 1,1\r\n")}) {
        const DecodedBlock d = decode(stream);
        ASSERT_EQ(d.pages.size(), 1u);
        // 20 mm by 10 mm at 8 dots per mm gives 160 by 80. The picture spans x 12 to 51 and y 17
        // to 46, wholly on the label, so the full page can be compared.
        EXPECT_EQ(d.pages[0].image.width, 160);
        EXPECT_EQ(d.pages[0].image.height, 80);
        EXPECT_TRUE(holds_only(d.pages[0].image, pic, 12, 17));
        EXPECT_TRUE(accounts_for(d.transcript, stream.size()));
    }
}

// The boxes are limits taken from the character cells, not exact glyph outlines, so the font's
// shapes do not matter. Centred "HH" is 24 dots on a 576-dot line: (576 - 24) / 2 = 276. With a
// right margin of 16 a single "H" ends at 560 and starts at 548. Page heights add up the same way:
// a 24-dot cell plus a 50-dot feed puts the next line at 74, and its 30 dots end the page at 104.
TEST(VirtualPrinterText, CellsSizesAndAlignment)
{
    struct Case {
        const char *name;
        Bytes stream;
        std::vector<int> box_min; // x0, y0 at least
        std::vector<int> box_max; // x1, y1 at most
        int page_height;          // -1: not checked
    } cases[] = {
        // "H" in font A sits in its 12x24 cell; a line is 30 dots.
        {"font A", text("H\n"), {0, 0}, {12, 24}, 30},
        {"double width", Bytes{0x1B, 0x58, 2, 1} + text("H\n"), {1, 0}, {24, 24}, 30},
        {"double height", Bytes{0x1B, 0x58, 1, 2} + text("H\n"), {0, 2}, {12, 48}, 48},
        {"GS ! 3x2", Bytes{0x1D, 0x21, 0x21} + text("H\n"), {2, 0}, {36, 48}, 48},
        {"centred", Bytes{0x1B, 0x61, 1} + text("HH\n"), {276, 0}, {300, 24}, 30},
        {"right", Bytes{0x1B, 0x61, 2} + text("HH\n"), {552, 0}, {576, 24}, 30},
        {"left margin 16", Bytes{0x1B, 0x6C, 16} + text("H\n"), {16, 0}, {28, 24}, 30},
        {"right margin 16, right aligned", Bytes{0x1B, 0x51, 16, 0x1B, 0x61, 2} + text("H\n"), {548, 0}, {560, 24}, 30},
        {"absolute position 100", Bytes{0x1B, 0x24, 100, 0} + text("H\n"), {100, 0}, {112, 24}, 30},
        {"line spacing 50", Bytes{0x1B, 0x31, 50} + text("H\nH\n"), {0, 0}, {12, 104}, 160},
        {"line feed 0 (ESC 3)", Bytes{0x1B, 0x33, 0} + text("H\nH\n"), {0, 0}, {12, 48}, 48},
        {"character spacing 10", Bytes{0x1B, 0x20, 10} + text("HH\n"), {0, 0}, {34, 24}, 30},
        {"feed 50 dots", text("H") + Bytes{0x1B, 0x4A, 50} + text("H\n"), {0, 0}, {12, 98}, 104},
        {"paper fed after the last line", text("H") + Bytes{0x1B, 0x4A, 255, 0x1B, 0x4A, 255}, {0, 0}, {12, 24}, 534},
        {"Chinese cell 24x24", text("\xD6\xD0\n"), {0, 0}, {24, 24}, 30},
        {"rotation 90", Bytes{0x1C, 0x49, 1} + text("HH\n"), {0, 0}, {48, 12}, 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedBlock d = decode(c.stream);
        ASSERT_EQ(d.pages.size(), 1u);
        const std::vector<int> box = ink_box(d.pages[0].image);
        EXPECT_GE(box[0], c.box_min[0]);
        EXPECT_GE(box[1], c.box_min[1]);
        EXPECT_LE(box[2], c.box_max[0]);
        EXPECT_LE(box[3], c.box_max[1]);
        // The limits alone would accept a blank page wherever box_min is 0, since ink_box() then
        // returns zeros. Asking for more than half of the allowed width catches that, and also a
        // widening command that was ignored: double width needs over 11 dots of ink.
        EXPECT_GT(box[2] - box[0], (c.box_max[0] - c.box_min[0]) / 2) << "ink narrower than the cells";
        if (c.page_height >= 0) {
            EXPECT_EQ(d.pages[0].image.height, c.page_height);
        }
    }
}

TEST(VirtualPrinterText, StylesChangeTheCell)
{
    // Counts the ink dots of the first page. The added line feed ends the line so that it is
    // printed, and at(0) throws, failing the test, if no page came out.
    const auto ink = [](const Bytes &b) {
        const DecodedBlock d = decode(b + text("\n"));
        return static_cast<long>(std::count(d.pages.at(0).image.ink.begin(), d.pages.at(0).image.ink.end(), 1));
    };
    // The plain "H" is the yardstick. Lines add 12 dots, one full row of a 12-dot cell that the
    // glyph leaves free, and reverse swaps ink and blank within the 12 * 24 = 288 dots of the
    // cell.
    const long plain = ink(text("H"));
    EXPECT_GT(ink(Bytes{0x1B, 0x21, 0x08} + text("H")), plain) << "bold";
    EXPECT_EQ(ink(Bytes{0x1B, 0x2E, 0x01} + text("H")), plain + 12) << "underline: one row under the cell";
    EXPECT_EQ(ink(Bytes{0x1B, 0x2D, 0x01} + text("H")), plain + 12) << "upper line: one row over the cell";
    EXPECT_EQ(ink(Bytes{0x1D, 0x42, 0x01} + text("H")), 12 * 24 - plain) << "reverse";

    // The count alone does not say where the added dots are: this pins the underline to row 23,
    // the last row of the 24-dot cell, across its full width.
    const DecodedBlock u = decode(Bytes{0x1B, 0x2E, 0x01} + text("H\n"));
    for (int x = 0; x < 12; ++x) EXPECT_TRUE(u.pages[0].image.at(x, 23));
}

TEST(VirtualPrinterText, GbkTextComesOutAsTheCharactersSent)
{
    // 中文 测试 in GBK; each cell must be the font's own glyph, scaled 3/2.
    const Bytes gbk = {0xD6, 0xD0, 0xCE, 0xC4, 0xB2, 0xE2, 0xCA, 0xD4};
    // The Unicode code points of the same four characters in the same order: D6 D0 in GBK is
    // U+4E2D, and so on. A wrong conversion table entry shows up as a different glyph.
    const uint32_t cps[] = {0x4E2D, 0x6587, 0x6D4B, 0x8BD5};
    const DecodedBlock d = decode(gbk + text("\n"));
    ASSERT_EQ(d.pages.size(), 1u);
    for (int i = 0; i < 4; ++i) {
        Bitmap cell(24, 24);
        // The negative x moves the page left so that character i starts at column 0 of the small
        // bitmap; for i = 2 the shift is -48. The rest falls outside the 24x24 cell.
        zkvp::blit(cell, d.pages[0].image, -24 * i, 0, zkvp::Blend::Overwrite);
        const Bitmap want = unifont().cell(cps[i], 24, 24, true);
        EXPECT_EQ(cell.ink, want.ink) << "character " << i;
    }
    // The transcript shows the text converted to UTF-8, so it is searched for the characters
    // themselves and not for the GBK bytes.
    EXPECT_NE(d.transcript.end(), std::find_if(d.transcript.begin(), d.transcript.end(), [](const std::string &l) {
                  return l.find("text \"中文测试\"") != std::string::npos;
              }));
}

TEST(VirtualPrinterAnswers, StatusOverEveryDialect)
{
    zkvp::Settings s = settings();
    s.status = 0x05;
    // Two queries after the reset: ESC v is answered with the status byte as set, DLE EOT 4 with a
    // byte of its own format. The order of the answers follows the order of the queries.
    const Bytes esc = {0x1B, 0x40, 0x1B, 0x76, 0x10, 0x04, 0x04};
    const DecodedBlock a = zkvp::decode_block(esc.data(), esc.size(), s);
    EXPECT_EQ(a.answers, (Bytes{0x05, 0x72}));
    // After SIZE the stream is in the TSPL dialect. ESC ! ? and ESC v are both answered there with
    // the plain status byte, and neither needs a line end.
    const Bytes tspl = text("SIZE 10 mm,10 mm\r\n\x1b!?\x1bv");
    const DecodedBlock b = zkvp::decode_block(tspl.data(), tspl.size(), s);
    EXPECT_EQ(b.answers, (Bytes{0x05, 0x05}));
}

TEST(VirtualPrinterMisreads, ShownAsARealPrinterReadsThem)
{
    // The direct barcode form: the first data byte is taken as the length.
    const Bytes direct = Bytes{0x1D, 0x6B, 0x49} + text("123456789012");
    const DecodedBlock d = decode(direct);
    const std::string all = [&] {
        std::string s;
        for (const std::string &l : d.transcript) s += l + "\n";
        return s;
    }();
    EXPECT_NE(all.find("read as the length (49 bytes)"), std::string::npos) << all;
    EXPECT_TRUE(accounts_for(d.transcript, direct.size()));

    // A code set B barcode with its prefix is printed.
    const Bytes good = Bytes{0x1D, 0x6B, 0x49, 7, '{', 'B'} + text("ZEKORA");
    const DecodedBlock g = decode(good);
    ASSERT_EQ(g.pages.size(), 1u);
}

// Random, cut short and oversized streams in both dialects, fed in random
// pieces: the same transcript as in one piece, every byte accounted for,
// pages within the limits.
TEST(VirtualPrinterHostileInput, BoundedAndAccountedFor)
{
    // Limits small enough for the streams below to run into them, which keeps the test quick and
    // makes the checks on page size meaningful.
    zkvp::Settings s = settings();
    s.max_page_dots = 3000;
    s.max_picture_bytes = 64 * 1024;
    s.max_label_dots = 1000;

    // Well-formed streams that between them reach many commands. They are used whole, cut short
    // and with bytes changed, since damage to a valid stream gets further into the decoder than
    // pure noise. A new command is covered by adding it to a seed.
    std::vector<Bytes> seeds = {
        Bytes{0x1B, 0x40} + bands(pattern(30, 50)) + text("\xD6\xD0 text\n") + Bytes{0x1D, 0x56, 0x00},
        Bytes{0x1D, 0x57, 0x03, 0x1D, 0x6B, 0x20, 0x00, 0x01} + text("QR") + Bytes{0x00, 0x1D, 0x68, 0x50} +
            Bytes{0x1D, 0x6B, 0x49, 0x06, '{', 'B', '1', '2', '3', '4'},
        Bytes{0x1D, 0x28, 0x6B, 0x05, 0x00, 0x31, 0x50, 0x30, 'A', 'B', 0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30,
              0x1D, 0x28, 0x6B, 0x02, 0x00, 0x31, 0x50, 0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30},
        text("SIZE 40 mm,30 mm\r\nCLS\r\nTEXT 0,0,\"3\",0,2,2,\"\xD6\xD0\"\r\nBARCODE 10,40,\"128\",40,1,0,2,2,\"AB\"\r\n"
             "QRCODE 10,100,M,3,A,0,M2,S3,\"Q\"\r\nBOX 0,0,100,100,3\r\nBITMAP 5,5,2,2,1,FF00FF00\r\nPRINT 1,1\r\n"),
        // The generic profile's commands: 8-dot columns, code pages, the
        // graphics buffer, PDF417 and ESC Z; and the label shapes.
        Bytes{0x1B, 0x2A, 0x00, 0x02, 0x00, 0x81, 0x7E, 0x1B, 0x74, 0x10, 0x80, 0xE9, 0x1C, 0x26, 0x81, 0x30, 0x81,
              0x30, 0x1C, 0x2E, 0x1B, 0x7B, 0x01, 'u', 0x0A, 0x1D, 0x28, 0x4C, 0x0E, 0x00, 48, 112, 48, 1, 1, 49, 16, 0,
              2, 0, 0xAA, 0x55, 0xAA, 0x55, 0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x32, 0x1D, 0x28, 0x6B, 0x06, 0x00,
              0x30, 0x50, 0x30, 'p', 'd', 'f', 0x1D, 0x28, 0x6B, 0x03, 0x00, 0x30, 0x51, 0x30, 0x1D, 0x5A, 0x02, 0x1B,
              0x5A, 0x00, 'M', 0x04, 0x02, 0x00, 'q', 'r'},
        text("SIZE 40 mm,30 mm\r\nCODEPAGE UTF-8\r\nCLS\r\nTEXT 0,0,\"0\",0,12,12,\"\xC3\xA9\"\r\n"
             "BLOCK 0,30,200,60,\"3\",0,1,1,\"some wrapped words\"\r\nCIRCLE 10,10,80,3\r\nDIAGONAL 0,0,300,200,3\r\n"
             "ELLIPSE 5,5,100,50,2\r\nQRCODE 10,100,M,3,M,0,\"A0123!B0002xy\"\r\nPRINT 1,1\r\n"),
    };
    // Oversized declarations and endless data.
    const std::vector<Bytes> oversized = {
        Bytes{0x1D, 0x76, 0x30, 0x00, 0xFF, 0xFF, 0xFF, 0xFF} + Bytes(5000, 0xAA),
        Bytes{0x1B, 0x2A, 0x21, 0xFF, 0xFF} + Bytes(3000, 0x55),
        Bytes{0x1D, 0x6B, 0x20, 0x00, 0x00} + Bytes(20000, 'x'),
        Bytes{0x1B, 0x4A, 0xFF} + Bytes(4000, 0x0A) + text("after the cap\n"),
        text("SIZE 4000 mm,4000 mm\r\nCLS\r\nBITMAP 0,0,60000,60000,0,") + Bytes(3000, 0x00),
        text("TEXT ") + Bytes(70000, 'A'),
        text("SIZE 10 mm,10 mm\r\nTEXT 0,0,\"5\",90,10,10,\"") + Bytes(20000, 'W') + text("\"\r\nPRINT 1\r\n"),
        text("BARCODE 0,0,\"128\",9000,1,0,10,10,\"") + Bytes(150, 'A') + text("\"\r\nREVERSE 0,0,99999,99999\r\n"),
        Bytes{0x1D, 0x76, 0x30, 0x03, 0x00, 0x10, 0x00, 0x01} + Bytes(4096, 0xFF),
        Bytes(8000, 0xD6),
    };

    // A fixed seed gives the same streams and the same piece sizes on a repeated run, so a stream
    // number in a failure message can be found again. Adding a seed or a draw shifts what comes
    // after it.
    std::mt19937 rng(20261222);
    std::vector<Bytes> streams = oversized;
    for (const Bytes &seed : seeds) {
        streams.push_back(seed);
        // Prefixes at steps of 1 + size / 16 keep the number of cuts to 16 or fewer for any seed
        // length: 100 bytes give a step of 7 and 15 cuts, from 1 to 99.
        for (size_t cut = 1; cut < seed.size(); cut += 1 + seed.size() / 16)
            streams.emplace_back(seed.begin(), seed.begin() + static_cast<long>(cut));
        for (int k = 0; k < 12; ++k) {
            Bytes m = seed;
            // Up to four bytes change, as the same position may be drawn twice.
            for (int j = 0; j < 4; ++j) m[rng() % m.size()] = static_cast<uint8_t>(rng());
            streams.push_back(m);
        }
    }
    for (int k = 0; k < 40; ++k) {
        // Lengths run from 0 to 599, so an empty stream is possible; it has to give a transcript
        // that covers 0 bytes.
        Bytes r(rng() % 600);
        // Odd k gives uniform bytes. Even k draws from ten bytes that begin or continue commands,
        // such as ESC, GS, FS and DLE, so that commands start far more often than in noise. The
        // index stops at 9 and leaves out the literal's NUL.
        for (uint8_t &b : r) b = static_cast<uint8_t>(k % 2 ? rng() : "\x1b\x1d\x1c\x10\x12\x0a\x0d\x2a\x6b\x76"[rng() % 10]);
        streams.push_back(r);
    }

    // Receives the output of the piecewise decoder in the form decode_block() returns it, for
    // comparison. Answers are dropped, so this test does not compare them.
    class Collect final : public zkvp::Output {
    public:
        std::vector<std::string> lines;
        std::vector<zkvp::Page> pages;
        void page(zkvp::Page p) override { pages.push_back(std::move(p)); }
        void answer(const std::vector<uint8_t> &) override {}
        void transcript(const std::string &l) override { lines.push_back(l); }
    };
    // Two passes over the same streams: the first half of the range uses the Zekora profile, the
    // second half Generic. The remainder picks the stream, so index size + 3 is stream 3 again.
    for (size_t i = 0; i < 2 * streams.size(); ++i) {
        s.profile = i < streams.size() ? zkvp::Profile::Zekora : zkvp::Profile::Generic;
        SCOPED_TRACE("stream " + std::to_string(i % streams.size()) + " in the " + zkvp::profile_name(s.profile) +
                     " profile");
        const Bytes &st = streams[i % streams.size()];
        const DecodedBlock whole = zkvp::decode_block(st.data(), st.size(), s);
        EXPECT_TRUE(accounts_for(whole.transcript, st.size()));
        for (const zkvp::Page &p : whole.pages) {
            // Receipts are bounded by the paper width and the page height limit, labels by
            // max_label_dots on both sides.
            EXPECT_LE(p.image.height, p.kind == zkvp::Page::Kind::Receipt ? s.max_page_dots : s.max_label_dots);
            EXPECT_LE(p.image.width, p.kind == zkvp::Page::Kind::Receipt ? s.receipt_width : s.max_label_dots);
        }
        Collect c;
        zkvp::StreamDecoder pieces(s, c);
        for (size_t at = 0; at < st.size();) {
            // Pieces of 1 to 97 bytes, clipped at the end of the stream, split commands, their
            // parameters and two-byte characters at arbitrary places. The decoder has to carry its
            // state across feed() calls, and n is never 0, so the loop ends.
            const size_t n = std::min<size_t>(st.size() - at, 1 + rng() % 97);
            pieces.feed(st.data() + at, n);
            at += n;
        }
        // Must come before the comparison: until finish() the decoder cannot know that an
        // incomplete command or an open page will get no more bytes.
        pieces.finish();
        EXPECT_EQ(c.lines, whole.transcript);
        // Stops the test on a mismatch, because the loop after it indexes both page lists with the
        // same k.
        ASSERT_EQ(c.pages.size(), whole.pages.size());
        for (size_t k = 0; k < c.pages.size(); ++k) EXPECT_EQ(c.pages[k].image.ink, whole.pages[k].image.ink);
    }
}

// Elements placed partly off the page, in every rotation, keep only their
// dots that fall on it; a rotation TSPL does not know is drawn unrotated and
// said so.
TEST(VirtualPrinterHostileInput, PlacementsAreClippedToThePage)
{
    // The four rotations TSPL defines and two it does not: 901, which begins like a valid one, and
    // a negative angle.
    for (const char *rotation : {"0", "90", "180", "270", "901", "-90"}) {
        SCOPED_TRACE(rotation);
        // The label is 80 by 80 dots. The text starts at -5, the barcode at 70 with a height of 40
        // runs past the edge, and turning the QR code near the corner can carry it off the page.
        const std::string stream = std::string("SIZE 10 mm,10 mm\r\nCLS\r\n") + "QRCODE 2,2,H,4,A," + rotation +
                                   ",\"corner\"\r\nTEXT -5,-5,\"3\"," + rotation + ",2,2,\"AB\"\r\nBARCODE 70,70,\"128\",40,1," +
                                   rotation + ",2,4,\"12345\"\r\nPRINT 1,1\r\n";
        const DecodedBlock d = zkvp::decode_block(reinterpret_cast<const uint8_t *>(stream.data()), stream.size(),
                                                       settings());
        ASSERT_EQ(d.pages.size(), 1u);
        EXPECT_EQ(d.pages[0].image.width, 80);
        EXPECT_TRUE(d.pages[0].image.has_ink());
        const bool known = std::string(rotation) == "0" || std::string(rotation) == "90" ||
                           std::string(rotation) == "180" || std::string(rotation) == "270";
        int notes = 0;
        for (const std::string &line : d.transcript)
            if (line.find("is not 0, 90, 180 or 270: drawn unrotated") != std::string::npos) ++notes;
        // Three elements carry the rotation, and each must report an unknown one exactly once.
        EXPECT_EQ(notes, known ? 0 : 3);
    }
}

// Streams that once made the drawing code write outside a bitmap or read an
// empty one (found by fuzzing): each decodes whole, every byte accounted for.
TEST(VirtualPrinterHostileInput, RegressionStreams)
{
    const char *source = std::getenv("ZEKORA_SOURCE_DIR");
    // Needs the environment variable set by whoever runs the test. The check has to stop here, as
    // building a std::string from a null pointer is undefined.
    ASSERT_NE(source, nullptr);
    const std::string dir = std::string(source) + "/tests/virtual_printer/regressions/";
    std::vector<std::string> names;
    if (DIR *folder = opendir(dir.c_str())) {
        while (const dirent *entry = readdir(folder)) {
            const std::string name = entry->d_name;
            // The size test comes first so that size() - 4 cannot wrap around; it also passes over
            // a file named just ".bin".
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bin") == 0) names.push_back(name);
        }
        closedir(folder);
    }
    // A missing folder leaves names empty, and the loop below would then pass without having
    // decoded anything.
    EXPECT_GE(names.size(), 4u);
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        std::ifstream in(dir + name, std::ios::binary);
        ASSERT_TRUE(in) << dir + name;
        // The extra parentheses keep this from being parsed as a function declaration.
        // istreambuf_iterator reads raw characters, so whitespace bytes in the stream are kept.
        const Bytes stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(stream.empty());
        const DecodedBlock d = zkvp::decode_block(stream.data(), stream.size(), settings());
        EXPECT_TRUE(accounts_for(d.transcript, stream.size()));
    }
}
