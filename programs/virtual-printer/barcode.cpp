/*
 * Encodes data with libzint into a matrix of one byte per module and draws such a matrix as a
 * bitmap. A failed encoding leaves `ok` false with a reason, and both drawing functions then
 * return an empty Bitmap.
 */
#include "barcode.h"

#include <zint.h>

#include <algorithm>
#include <memory>

namespace zkvp {

namespace {

// Frees the zint symbol on every way out of encode_symbol; text and modules are therefore copied
// out before it returns.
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
    s->input_mode = DATA_MODE;
    s->option_1 = request.option_1;
    s->option_2 = request.option_2;
    s->option_3 = request.option_3;
    const int rc = ZBarcode_Encode(s.get(), request.data.data(), static_cast<int>(request.data.size()));
    // Codes below ZINT_ERROR are warnings: the symbol exists and is used, with zint's text kept.
    if (rc >= ZINT_ERROR) {
        out.error = s->errtxt;
        return out;
    }
    if (rc != 0) out.warning = s->errtxt;
    out.ok = true;
    out.rows = s->rows;
    out.columns = s->width;
    // zint packs eight modules to a byte, lowest bit first: column 10 is bit 2 of byte 1.
    out.modules.assign(static_cast<size_t>(out.rows) * out.columns, 0);
    for (int r = 0; r < out.rows; ++r)
        for (int c = 0; c < out.columns; ++c)
            out.modules[static_cast<size_t>(r) * out.columns + c] = (s->encoded_data[r][c / 8] >> (c % 8)) & 1;
    out.text = reinterpret_cast<const char *>(s->text);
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
        // With module 2 and wide 5, runs of 1 and 3 modules print 2 and 5 dots; with wide 0 they
        // print 2 and 6.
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

Bitmap draw_matrix(const Symbol &s, int module)
{
    if (!s.ok || module <= 0) return Bitmap();
    Bitmap b(s.columns * module, s.rows * module);
    for (int r = 0; r < s.rows; ++r)
        for (int c = 0; c < s.columns; ++c)
            if (s.dark(r, c)) b.fill_rect(c * module, r * module, module, module);
    return b;
}

} // namespace zkvp
