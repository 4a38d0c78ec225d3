// Barcodes and QR codes encoded by libzint, handed back as the module
// matrix so that the printer can draw each module at its own dot size.
#ifndef ZEKORA_VP_BARCODE_H
#define ZEKORA_VP_BARCODE_H

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap.h"

namespace zkvp {

struct Symbol {
    bool ok = false;
    std::string error;   // why the data could not be encoded
    std::string warning; // set when zint encoded with a warning
    int rows = 0;        // 1 for linear symbols
    int columns = 0;     // modules per row
    std::vector<uint8_t> modules; // rows * columns, 1 = dark
    std::string text;    // human-readable text (UTF-8)

    bool dark(int r, int c) const { return modules[static_cast<size_t>(r) * columns + c] != 0; }
};

struct SymbolRequest {
    int symbology = 0;   // a zint BARCODE_ value
    std::vector<uint8_t> data;
    int option_1 = -1;   // zint's option_1 (QR: error-correction level 1..4)
    int option_2 = 0;    // zint's option_2 (QR: version, 0 = smallest)
    int option_3 = 0;    // zint's option_3 (QR: mask (n + 1) << 8)
};

Symbol encode_symbol(const SymbolRequest &request);

// A linear symbol drawn module by module: each module `module` dots wide
// (or, with `wide` > 0, runs of one module `module` dots and longer runs
// `wide` dots: the narrow/wide form of CODE39, ITF and Codabar), `height`
// dots tall. Empty when it would be wider than `max_width`.
Bitmap draw_linear(const Symbol &s, int module, int height, int wide = 0, int max_width = 1 << 16);
// A two-dimensional symbol, each module `module` x `module` dots.
Bitmap draw_matrix(const Symbol &s, int module);

} // namespace zkvp

#endif
