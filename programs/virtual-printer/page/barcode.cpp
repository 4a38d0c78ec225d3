/*
 * Turns data into barcode dots in two steps. encode_symbol() has zint encode the data and copies
 * the result into a Symbol of its own, one byte per module; the draw_ functions then paint that
 * matrix at the printer's dot sizes, and give an empty Bitmap for a symbol that failed or sizes
 * that cannot work. The remaining functions prepare data for zint or comment on its result:
 * without_check_digit() runs before encoding and check_digit_note() after it, while
 * gs1_bracketed() puts element strings into the form that GS1 mode reads.
 */
#include "page/barcode.h"

#include <zint.h>

#include <algorithm>
#include <memory>

namespace zkvp {

namespace {

// Lets the unique_ptr free the zint symbol on the early returns of encode_symbol() too.
struct SymbolDeleter {
    void operator()(zint_symbol *s) const { ZBarcode_Delete(s); }
};

} // namespace

Symbol encode_symbol(const SymbolRequest &request)
{
    Symbol out;
    if (request.data.empty()) {
        out.error = "no data";
        return out;
    }
    std::unique_ptr<zint_symbol, SymbolDeleter> s(ZBarcode_Create());
    if (!s) {
        out.error = "out of memory";
        return out;
    }
    s->symbology = request.symbology;
    s->input_mode = request.gs1 ? GS1_MODE : DATA_MODE;
    s->option_1 = request.option_1;
    s->option_2 = request.option_2;
    s->option_3 = request.option_3;
    const int rc = ZBarcode_Encode(s.get(), request.data.data(), static_cast<int>(request.data.size()));
    // Codes below ZINT_ERROR are warnings that still leave a usable symbol; from ZINT_ERROR on
    // there is none.
    if (rc >= ZINT_ERROR) {
        out.error = s->errtxt;
        return out;
    }
    if (rc != 0) out.warning = s->errtxt;
    out.ok = true;
    out.rows = s->rows;
    out.columns = s->width;
    out.modules.assign(static_cast<size_t>(out.rows) * out.columns, 0);
    // zint packs eight modules into a byte, lowest bit first: column 10 is bit 2 of byte 1.
    for (int r = 0; r < out.rows; ++r)
        for (int c = 0; c < out.columns; ++c)
            out.modules[static_cast<size_t>(r) * out.columns + c] = (s->encoded_data[r][c / 8] >> (c % 8)) & 1;
    out.text = reinterpret_cast<const char *>(s->text);
    if (request.zint_scale > 0) {
        s->scale = request.zint_scale;
        if (ZBarcode_Buffer(s.get(), 0) >= ZINT_ERROR || !s->bitmap) {
            out.ok = false;
            out.error = s->errtxt;
            return out;
        }
        out.picture = Bitmap(s->bitmap_width, s->bitmap_height);
        for (int y = 0; y < s->bitmap_height; ++y)
            for (int x = 0; x < s->bitmap_width; ++x) {
                const unsigned char *px = s->bitmap + (static_cast<size_t>(y) * s->bitmap_width + x) * 3;
                // Three colour bytes per pixel: an average below 128 counts as ink.
                out.picture.set(x, y, px[0] + px[1] + px[2] < 3 * 128);
            }
    }
    return out;
}

Bitmap draw_linear(const Symbol &s, int module, int height, int wide, int max_width)
{
    if (!s.ok || s.columns <= 0 || module <= 0 || height <= 0) return Bitmap();
    // Runs of equal modules in the first row, each with the width it prints at.
    std::vector<std::pair<bool, int>> runs;
    for (int c = 0; c < s.columns;) {
        int n = 1;
        while (c + n < s.columns && s.dark(0, c + n) == s.dark(0, c)) ++n;
        // With `module` 2 and `wide` 5, a single module prints 2 dots and a run of two or three
        // prints 5; with `wide` 0 a run of three prints 6.
        const int dots = wide > 0 ? (n == 1 ? module : wide) : n * module;
        runs.emplace_back(s.dark(0, c), dots);
        c += n;
    }
    long width = 0;
    for (const auto &r : runs) width += r.second;
    if (width > max_width) return Bitmap();
    Bitmap b(static_cast<int>(width), height);
    int x = 0;
    for (const auto &r : runs) {
        if (r.first) b.fill_rect(x, 0, r.second, height);
        x += r.second;
    }
    return b;
}

Bitmap draw_two_heights(const Symbol &s, int module, int height)
{
    if (!s.ok || s.rows != 2 || module <= 0 || height < 2) return Bitmap();
    // At a height of 50 the short bars get 20 dots, and they stand on the bottom edge.
    const int short_bar = std::max(1, height * 2 / 5);
    Bitmap b(s.columns * module, height);
    for (int c = 0; c < s.columns; ++c) {
        if (s.dark(0, c)) b.fill_rect(c * module, 0, module, height);
        else if (s.dark(1, c)) b.fill_rect(c * module, height - short_bar, module, short_bar);
    }
    return b;
}

Bitmap draw_stacked(const Symbol &s, int module, int height)
{
    if (!s.ok || s.rows < 1 || module <= 0) return Bitmap();
    // What the rules leave is shared equally: two rows, `module` 2 and height 101 give (101 - 6) /
    // 2 = 47 dots a row. The odd dot is dropped, so the bitmap is 100 dots tall.
    const int row = (height - (s.rows + 1) * module) / s.rows;
    if (row < 1) return Bitmap();
    const int width = s.columns * module;
    Bitmap b(width, (s.rows + 1) * module + s.rows * row);
    int y = 0;
    for (int r = 0; r < s.rows; ++r) {
        b.fill_rect(0, y, width, module);
        y += module;
        for (int c = 0; c < s.columns; ++c)
            if (s.dark(r, c)) b.fill_rect(c * module, y, module, row);
        y += row;
    }
    b.fill_rect(0, y, width, module);
    return b;
}

Bitmap draw_matrix(const Symbol &s, int module, int row_height)
{
    if (!s.ok || module <= 0) return Bitmap();
    const int rh = row_height > 0 ? row_height : module;
    Bitmap b(s.columns * module, s.rows * rh);
    for (int r = 0; r < s.rows; ++r)
        for (int c = 0; c < s.columns; ++c)
            if (s.dark(r, c)) b.fill_rect(c * module, r * rh, module, rh);
    return b;
}

std::vector<uint8_t> without_check_digit(std::vector<uint8_t> data, size_t with_check, char *given)
{
    *given = 0;
    // Only data of exactly the full length made of digits alone lose their last digit; other data
    // pass through unchanged, so that zint judges them.
    if (with_check == 0 || data.size() != with_check) return data;
    for (uint8_t b : data)
        if (b < '0' || b > '9') return data;
    *given = static_cast<char>(data.back());
    data.pop_back();
    return data;
}

std::string check_digit_note(char given, const Symbol &s)
{
    if (!given || !s.ok) return "";
    // The last digit of the main symbol: an add-on follows a "+".
    char printed = 0;
    for (char ch : s.text) {
        // For the text "12345670+12" the digit compared is 0, not the 2 that ends the add-on.
        if (ch == '+') break;
        if (ch >= '0' && ch <= '9') printed = ch;
    }
    if (printed == 0 || printed == given) return "";
    return std::string(", check digit ") + given + " is wrong: the printer prints " + printed;
}

namespace {

// Length of the element (application identifier and data) that starts with
// these two digits, where GS1 fixes it; 0 where the data run to a GS byte
// or the end.
size_t fixed_element_length(char a, char b)
{
    static const struct {
        char a, b;
        size_t length;
    } fixed[] = {{'0', '0', 20}, {'0', '1', 16}, {'0', '2', 16}, {'0', '3', 16}, {'0', '4', 18}, {'1', '1', 8},
                 {'1', '2', 8},  {'1', '3', 8},  {'1', '4', 8},  {'1', '5', 8},  {'1', '6', 8},  {'1', '7', 8},
                 {'1', '8', 8},  {'1', '9', 8},  {'2', '0', 4},  {'3', '1', 10}, {'3', '2', 10}, {'3', '3', 10},
                 {'3', '4', 10}, {'3', '5', 10}, {'3', '6', 10}, {'4', '1', 16}};
    for (const auto &f : fixed)
        if (f.a == a && f.b == b) return f.length;
    return 0;
}

// Digits of the application identifier of a variable-length element.
size_t identifier_digits(char a, char b)
{
    if ((a == '1' && b == '0') || (a == '2' && (b == '1' || b == '2')) || a == '9' || (a == '3' && (b == '0' || b == '7')))
        return 2;
    if (a == '7' || a == '8' || a == '3') return 4;
    return 3;
}

} // namespace

std::string gs1_bracketed(const std::vector<uint8_t> &elements)
{
    std::string out;
    size_t i = 0;
    while (i < elements.size()) {
        if (elements[i] == 0x1D) {
            ++i;
            continue;
        }
        if (i + 2 > elements.size()) return "";
        const char a = static_cast<char>(elements[i]), b = static_cast<char>(elements[i + 1]);
        const size_t fixed = fixed_element_length(a, b);
        // A fixed-length identifier has four digits when it starts with 3, three when it starts
        // with 41 and two otherwise.
        const size_t id = fixed ? (a == '3' || (a == '4' && b == '1') ? (a == '3' ? 4 : 3) : 2) : identifier_digits(a, b);
        if (i + id > elements.size()) return "";
        out += "[" + std::string(elements.begin() + static_cast<long>(i), elements.begin() + static_cast<long>(i + id)) + "]";
        i += id;
        // `i` is already past the identifier, while the fixed length counts it: for "01" at 0, `i`
        // is 2 and the end is 2 - 2 + 16 = 16. Data that stop short are taken as they are. A
        // variable element runs up to the GS byte, which the top of the loop skips: "10AB", GS,
        // "21C" becomes "[10]AB[21]C".
        size_t end = fixed ? std::min(elements.size(), i - id + fixed) : i;
        if (!fixed)
            while (end < elements.size() && elements[end] != 0x1D) ++end;
        out.append(elements.begin() + static_cast<long>(i), elements.begin() + static_cast<long>(end));
        i = end;
    }
    return out;
}

} // namespace zkvp
