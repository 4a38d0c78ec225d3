// The virtual printer's command tables and printer profiles: every command
// the library's encoder spells has a row that gives it a meaning, every row
// decodes to one, and where the profiles differ each draws what its
// printers draw.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "escpos/escpos_commands.h"
#include "tspl/tspl_twins.h"
#include "escpos/escpos_printer.h"
#include "byte_text.h"
#include "stream/stream_decoder.h"
#include "tspl/tspl_printer.h"

using zkvp::Bitmap;
using zkvp::DecodedBlock;
using zkvp::Profile;
using Bytes = std::vector<uint8_t>;
using zktest::operator+;
namespace enc = zekora::escpos;

namespace {

const zkvp::Font &unifont()
{
    static const zkvp::Font font = zkvp::Font::from_file(zkvp::Font::kUnifontPath);
    return font;
}

DecodedBlock decode(const Bytes &b, Profile profile = Profile::Zekora)
{
    zkvp::Settings s;
    s.font = &unifont();
    s.profile = profile;
    return zkvp::decode_block(b.data(), b.size(), s);
}

DecodedBlock decode(const std::string &t, Profile profile = Profile::Zekora)
{
    return decode(Bytes(t.begin(), t.end()), profile);
}

template <std::size_t N>
Bytes bytes(const enc::Command<N> &c)
{
    return Bytes(c.bytes, c.bytes + N);
}

// The transcript lines that cover bytes (not the notes).
std::vector<std::string> command_lines(const DecodedBlock &d)
{
    std::vector<std::string> out;
    for (const std::string &l : d.transcript)
        if (!l.empty() && l[0] != '#') out.push_back(l);
    return out;
}

size_t line_bytes(const std::string &line) { return std::stoul(line.substr(9, 6)); }

// The ink of a page's rows y0..y1 (exclusive).
int ink_rows(const Bitmap &b, int y0, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < b.width; ++x) n += b.at(x, y);
    return n;
}

} // namespace

// Each command of the library's encoder, with the data it is sent with,
// is one transcript line of its own bytes that means something.
TEST(VirtualPrinterTable, EveryEncoderCommandHasARow)
{
    const Bytes row = {0xAA, 0x55};
    const std::vector<std::pair<const char *, Bytes>> commands = {
        {"initialize", bytes(enc::initialize())},
        {"horizontal_tab", bytes(enc::horizontal_tab())},
        {"line_feed", bytes(enc::line_feed())},
        {"form_feed", bytes(enc::form_feed())},
        {"carriage_return", bytes(enc::carriage_return())},
        {"feed_dots", bytes(enc::feed_dots(10))},
        {"feed_lines", bytes(enc::feed_lines(2))},
        {"select_peripheral", bytes(enc::select_peripheral(1))},
        {"reverse_print", bytes(enc::reverse_print(0))},
        {"print_mode", bytes(enc::print_mode(enc::kModeEmphasis))},
        {"upper_line", bytes(enc::upper_line(1))},
        {"underline", bytes(enc::underline(1))},
        {"white_on_black", bytes(enc::white_on_black(1))},
        {"rotation", bytes(enc::rotation(1))},
        {"superscript_subscript", bytes(enc::superscript_subscript(1))},
        {"font_size", bytes(enc::font_size(2, 2))},
        {"print_depth", bytes(enc::print_depth(true, 3))},
        {"absolute_position", bytes(enc::absolute_position(10, 0))},
        {"left_margin", bytes(enc::left_margin(8))},
        {"right_margin", bytes(enc::right_margin(8))},
        {"character_spacing", bytes(enc::character_spacing(1))},
        {"alignment", bytes(enc::alignment(1))},
        {"line_spacing", bytes(enc::line_spacing(4))},
        {"line_spacing_dots", bytes(enc::line_spacing_dots(30))},
        {"default_line_spacing", bytes(enc::default_line_spacing())},
        {"printer_image", bytes(enc::printer_image())},
        {"status_query", bytes(enc::status_query())},
        {"full_cut", bytes(enc::full_cut())},
        {"partial_cut", bytes(enc::partial_cut())},
        {"cut_and_feed", bytes(enc::cut_and_feed())},
        {"tab_stops", bytes(enc::tab_stops_start()) + Bytes{8, 16, enc::kTabStopsEnd}},
        {"bit_image_row", bytes(enc::bit_image_row(2u)) + row},
        {"bit_image_row_short", bytes(enc::bit_image_row_short(2)) + row},
        {"band_image", bytes(enc::band_image(1)) + Bytes{1, 2, 3}},
        {"raster_image", bytes(enc::raster_image(2, 1)) + row},
        {"barcode_height", bytes(enc::barcode_height(50))},
        {"barcode_width", bytes(enc::barcode_width(2))},
        {"barcode_hri_position", bytes(enc::barcode_hri_position(2))},
        {"barcode_horizontal_position", bytes(enc::barcode_horizontal_position(20))},
        {"barcode_symbol", bytes(enc::barcode_symbol(4)) + Bytes{'A', '1', '2', 'B', 0}},
        {"code128_symbol", bytes(enc::code128_symbol(enc::kCode128, 3)) + Bytes{'Z', 'K', '1'}},
        {"mixed_barcode", bytes(enc::mixed_barcode(2)) + Bytes{12, 34}},
        {"mixed_barcode_position", bytes(enc::mixed_barcode_position(10, 20))},
        {"mixed_barcode_direction", bytes(enc::mixed_barcode_direction(0))},
        {"qr_size", bytes(enc::qr_size(4))},
        {"qr_position", bytes(enc::qr_position(10, 0))},
        {"qr_symbol", bytes(enc::qr_symbol(0, 1)) + Bytes{'Q', 'R', enc::kQrSymbolEnd}},
        {"mixed_qr_symbol", bytes(enc::mixed_qr_symbol(0, 1)) + Bytes{'Q', 'R', enc::kQrSymbolEnd}},
        {"qr_model_2", bytes(enc::qr_model_2())},
        {"qr_module_size", bytes(enc::qr_module_size(4))},
        {"qr_error_correction", bytes(enc::qr_error_correction(1))},
        {"qr_store", bytes(enc::qr_store(2)) + Bytes{'Q', 'R'}},
        {"qr_print", bytes(enc::qr_print())},
    };
    for (const auto &c : commands) {
        SCOPED_TRACE(c.first);
        const std::vector<std::string> lines = command_lines(decode(c.second));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(line_bytes(lines[0]), c.second.size()) << lines[0];
        EXPECT_EQ(lines[0].find("unknown"), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].find("truncated"), std::string::npos) << lines[0];
    }
    // The label commands of the library's templates, and the status query.
    for (const char *line : {"SIZE 40 mm,30 mm\r\n", "GAP 2 mm,0 mm\r\n", "SPEED 4\r\n", "DENSITY 8\r\n",
                             "DIRECTION 0\r\n", "REFERENCE 0,0\r\n", "SHIFT 2\r\n", "CLS\r\n", "BAR 0,0,10,2\r\n",
                             "BOX 0,0,10,10,1\r\n", "TEXT 0,0,\"3\",0,1,1,\"A\"\r\n",
                             "BARCODE 0,0,\"128\",20,1,0,2,2,\"A1\"\r\n", "QRCODE 0,0,M,3,A,0,M1,S1,\"Q\"\r\n",
                             "QRCODE 0,0,M,3,A,0,M2,S7,\"Q\"\r\n", "BITMAP 0,0,1,1,0,00\r\n", "PRINT 1,1\r\n"}) {
        SCOPED_TRACE(line);
        const std::vector<std::string> lines = command_lines(decode(std::string(line)));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].find("unknown"), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].find("malformed"), std::string::npos) << lines[0];
    }
    const std::vector<std::string> lines = command_lines(decode(bytes(zekora::tspl_status_query())));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("answered"), std::string::npos);
}

// Every row of both tables, given the shortest bytes its length rule takes,
// decodes in each of its profiles to a line of those bytes with a meaning.
TEST(VirtualPrinterTable, EveryRowHasAMeaning)
{
    for (const zkvp::EscposRow &row : zkvp::escpos_table()) {
        Bytes b(row.key.begin(), row.key.begin() + row.key_size);
        const size_t head = row.length.head;
        if (b.size() < head) b.resize(head, 0x01); // counts of one
        if (row.length.rule == zkvp::Length::Rule::Counted) b.resize(head + row.length.data(b.data()), 0x30);
        if (row.length.rule == zkvp::Length::Rule::UpToNul) b.push_back(0x00);
        if (row.length.rule == zkvp::Length::Rule::Measured) b = b + Bytes(b[3], 0x00) + Bytes{0x0A};
        for (Profile p : {Profile::Zekora, Profile::Generic}) {
            if (!(row.profiles & (p == Profile::Generic ? 2u : 1u))) continue;
            SCOPED_TRACE(std::string(row.name) + " in the " + zkvp::profile_name(p) + " profile");
            const std::vector<std::string> lines = command_lines(decode(b, p));
            ASSERT_FALSE(lines.empty());
            EXPECT_GE(line_bytes(lines[0]), std::min<size_t>(b.size(), row.key_size)) << lines[0];
            EXPECT_EQ(lines[0].find("unknown command"), std::string::npos) << lines[0];
            EXPECT_GT(lines[0].size(), 57u) << "no meaning: " << lines[0];
        }
    }
    std::set<std::string> words;
    for (const zkvp::TsplRow &row : zkvp::tspl_table()) {
        SCOPED_TRACE(row.word);
        EXPECT_TRUE(words.insert(row.word).second) << "a word with two rows";
        EXPECT_TRUE(row.run || row.meaning);
        const std::vector<std::string> lines = command_lines(decode(std::string("SIZE 10 mm,10 mm\r\n") + row.word + "\r\n"));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[1].find("unknown command"), std::string::npos) << lines[1];
    }
}

// 1B 2D: the library's upper line, every other encoder's underline.
TEST(VirtualPrinterProfiles, UnderlineOrUpperLine)
{
    const Bytes stream = Bytes{0x1B, 0x2D, 0x02, 'H'};
    const Bitmap zekora = decode(stream).pages.at(0).image;
    const Bitmap generic = decode(stream, Profile::Generic).pages.at(0).image;
    const Bitmap plain = decode(Bytes{'H'}).pages.at(0).image;
    EXPECT_EQ(ink_rows(zekora, 0, 2) - ink_rows(plain, 0, 2), 24) << "two rows over the cell";
    EXPECT_EQ(ink_rows(generic, 22, 24) - ink_rows(plain, 22, 24), 24) << "two rows under the cell";
}

// ESC * m = 0 and 1: 8-dot columns, each dot 3 dots tall at 203 dpi, two
// dots across at single density.
TEST(VirtualPrinterProfiles, EightDotColumns)
{
    const Bytes columns = {0x80, 0x01, 0xFF}; // top dot, bottom dot, all eight
    for (uint8_t m : {0, 1}) {
        SCOPED_TRACE(m);
        const DecodedBlock d = decode(Bytes{0x1B, 0x2A, m, 3, 0} + columns + Bytes{0x0A}, Profile::Generic);
        ASSERT_EQ(d.pages.size(), 1u);
        const Bitmap &p = d.pages[0].image;
        const int fx = m == 0 ? 2 : 1;
        for (int x = 0; x < 3 * fx; ++x)
            for (int y = 0; y < 24; ++y) {
                const uint8_t col = columns[static_cast<size_t>(x / fx)];
                EXPECT_EQ(p.at(x, y), ((col >> (7 - y / 3)) & 1) != 0) << x << "," << y;
            }
        EXPECT_FALSE(p.at(3 * fx, 0));
    }
}

// ESC { 1 turns the whole line: its first character ends up last, upside down.
TEST(VirtualPrinterProfiles, UpsideDownLinesTurnAsAWhole)
{
    const Bitmap upright = decode(std::string("AB\n")).pages.at(0).image;
    const Bitmap turned = decode(Bytes{0x1B, 0x7B, 0x01, 'A', 'B', 0x0A}).pages.at(0).image;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 576; ++x) EXPECT_EQ(turned.at(575 - x, 23 - y), upright.at(x, y)) << x << "," << y;
}

// EAN-8, EAN-13 and UPC-A given with their check digit print as without it;
// a wrong check digit prints the right one and is flagged.
TEST(VirtualPrinterProfiles, CheckDigitsAreTheirOwn)
{
    struct Case {
        uint8_t type;
        std::string without, with;
    } cases[] = {{68, "9638507", "96385074"}, {67, "400638133393", "4006381333931"}, {65, "01234567890", "012345678905"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.with);
        auto barcode = [&](const std::string &data) {
            return Bytes{0x1D, 0x6B, c.type, static_cast<uint8_t>(data.size())} + Bytes(data.begin(), data.end());
        };
        const DecodedBlock a = decode(barcode(c.without), Profile::Generic), b = decode(barcode(c.with), Profile::Generic);
        ASSERT_EQ(a.pages.size(), 1u);
        ASSERT_EQ(b.pages.size(), 1u);
        EXPECT_EQ(a.pages[0].image.ink, b.pages[0].image.ink);
        std::string wrong = c.with;
        wrong.back() = wrong.back() == '0' ? '1' : '0';
        const DecodedBlock w = decode(barcode(wrong), Profile::Generic);
        ASSERT_EQ(w.pages.size(), 1u);
        EXPECT_EQ(w.pages[0].image.ink, a.pages[0].image.ink);
        const std::vector<std::string> lines = command_lines(w);
        EXPECT_NE(lines.at(0).find(std::string("check digit ") + wrong.back() + " is wrong: the printer prints " +
                                   c.with.back()),
                  std::string::npos)
            << lines.at(0);
    }
}

// TSPL: font "0" at its point size, BLOCK wrapping inside its box, CIRCLE
// and DIAGONAL where their numbers put them, CODEPAGE UTF-8 text.
TEST(VirtualPrinterProfiles, LabelShapesAndScalableText)
{
    const std::string head = "SIZE 40 mm,30 mm\r\nCLS\r\n";
    auto label = [&](const std::string &body) {
        const DecodedBlock d = decode(head + body + "PRINT 1\r\n");
        EXPECT_EQ(d.pages.size(), 1u);
        return d.pages.empty() ? Bitmap() : d.pages[0].image;
    };
    // 24 points at 203 dpi: 68 dots tall, not 24 x font 3.
    const Bitmap big = label("TEXT 0,0,\"0\",0,24,24,\"H\"\r\n");
    int bottom = 0;
    for (int y = 0; y < big.height; ++y)
        if (ink_rows(big, y, y + 1)) bottom = y;
    EXPECT_GT(bottom, 40);
    EXPECT_LT(bottom, 68);
    // BLOCK: two lines of font 3 in a box 100 dots wide, nothing outside it.
    const Bitmap block = label("BLOCK 10,10,100,60,\"3\",0,1,1,\"AAAA BBBB CCCC\"\r\n");
    EXPECT_GT(ink_rows(block, 10, 34), 0);
    EXPECT_GT(ink_rows(block, 34, 58), 0);
    EXPECT_EQ(ink_rows(block, 70, block.height), 0) << "the third line is beyond the block's height";
    for (int y = 0; y < block.height; ++y)
        for (int x = 110; x < block.width; ++x) EXPECT_FALSE(block.at(x, y));
    // CIRCLE 50,50,100,4: a ring touching (100,50) and (50,100), empty at its centre.
    const Bitmap circle = label("CIRCLE 50,50,100,4\r\n");
    EXPECT_TRUE(circle.at(100, 51));
    EXPECT_TRUE(circle.at(51, 100));
    EXPECT_TRUE(circle.at(148, 100));
    EXPECT_FALSE(circle.at(100, 100));
    EXPECT_FALSE(circle.at(49, 49));
    // DIAGONAL 0,0,100,100,2: the dots of the line y = x.
    const Bitmap diagonal = label("DIAGONAL 0,0,100,100,2\r\n");
    for (int k = 0; k <= 100; k += 10) EXPECT_TRUE(diagonal.at(k, k)) << k;
    EXPECT_FALSE(diagonal.at(100, 0));
    // CODEPAGE UTF-8: "é" is one character, not a GBK pair.
    const DecodedBlock utf8 = decode(head + "CODEPAGE UTF-8\r\nTEXT 0,0,\"3\",0,1,1,\"caf\xC3\xA9\"\r\nPRINT 1\r\n");
    bool seen = false;
    for (const std::string &l : utf8.transcript) seen = seen || l.find("text \"caf\xC3\xA9\"") != std::string::npos;
    EXPECT_TRUE(seen);
}
