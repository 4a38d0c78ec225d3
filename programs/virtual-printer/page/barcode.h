// Barcodes and QR codes encoded by libzint, handed back as the module
// matrix so that the printer can draw each module at its own dot size.
#ifndef ZEKORA_VP_BARCODE_H
#define ZEKORA_VP_BARCODE_H

#include <cstdint>
#include <string>
#include <vector>

#include "page/bitmap.h"

namespace zkvp {

struct Symbol {
    bool ok = false;
    std::string error;   // why the data could not be encoded
    std::string warning; // set when zint encoded with a warning
    int rows = 0;        // 1 for linear symbols
    int columns = 0;     // modules per row
    std::vector<uint8_t> modules; // rows * columns, 1 = dark
    std::string text;    // human-readable text (UTF-8)
    Bitmap picture;      // the symbol as zint draws it, when asked for (`zint_scale`)

    bool dark(int r, int c) const { return modules[static_cast<size_t>(r) * columns + c] != 0; }
};

struct SymbolRequest {
    int symbology = 0;   // a zint BARCODE_ value
    std::vector<uint8_t> data;
    int option_1 = -1;   // zint's option_1 (QR: error-correction level 1..4)
    int option_2 = 0;    // zint's option_2 (QR: version, 0 = smallest)
    int option_3 = 0;    // zint's option_3 (QR: mask (n + 1) << 8)
    bool gs1 = false;    // data are GS1 element strings, "[01]0950..."
    // Above 0: zint draws the symbol itself at this scale (MaxiCode, whose
    // hexagons and bullseye are no module matrix).
    float zint_scale = 0;
};

Symbol encode_symbol(const SymbolRequest &request);

// A linear symbol drawn module by module: each module `module` dots wide
// (or, with `wide` > 0, runs of one module `module` dots and longer runs
// `wide` dots: the narrow/wide form of CODE39, ITF and Codabar), `height`
// dots tall. Empty when it would be wider than `max_width`.
Bitmap draw_linear(const Symbol &s, int module, int height, int wide = 0, int max_width = 1 << 16);
// A symbol of bars of two heights (POSTNET: zint's first row holds the tall
// bars' upper parts, its second every bar), `height` dots tall, the short
// bars two fifths of it.
Bitmap draw_two_heights(const Symbol &s, int module, int height);
// A stacked symbol (CODE49): its rows one above the other, with a rule
// `module` dots high above, between and below them, `height` dots in all.
// Empty when the rows do not fit that height.
Bitmap draw_stacked(const Symbol &s, int module, int height);
// A two-dimensional symbol, each module `module` dots wide and
// `row_height` dots tall (0: square modules).
Bitmap draw_matrix(const Symbol &s, int module, int row_height = 0);

// EAN-13, EAN-8, UPC-A, UPC-E, ITF-14 and GS1 DataBar data sent with their
// check digit, as most encoders send them: the printer computes the check
// digit itself from the digits before it. `with_check` is the length of the
// data with a check digit (0: the symbology takes none). Gives the data
// zint is to encode; sets *given to the check digit that was sent (0 when
// none was).
std::vector<uint8_t> without_check_digit(std::vector<uint8_t> data, size_t with_check, char *given);
// ", check digit 3 is wrong: the printer prints 1" when the digit sent
// differs from the one the symbol carries, empty otherwise.
std::string check_digit_note(char given, const Symbol &s);

// GS1 element strings written without brackets, as the printers take them
// ("0109501101530003"), bracketed for zint ("[01]09501101530003"). A field
// of variable length ends at a GS byte (1D), as FNC1 ends it in the symbol.
std::string gs1_bracketed(const std::vector<uint8_t> &elements);

} // namespace zkvp

#endif
