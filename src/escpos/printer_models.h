// The printer models the library knows: what each one reads and how. The
// rows are data (printer_models.cpp); the text encoder, the model-aware
// builders and the query functions all read them from here.
#ifndef ZEKORA_ESCPOS_PRINTER_MODELS_H
#define ZEKORA_ESCPOS_PRINTER_MODELS_H

#include <cstdint>

namespace zekora {

// A single-byte character table as iconv knows it. `name` is how the query
// functions, the tool and Python's codecs call it.
struct CodePage {
    const char *name;  // "cp437", "cp1252", "iso8859-15", ...
    const char *iconv; // iconv's name for it
};

// One page a model holds, at the ESC t number that model uses for it.
struct HeldPage {
    const CodePage *page;
    uint8_t number;
};

enum class Language : uint8_t { zekora, escpos };

// Cutter bits, as ZK_CUTTER_FULL and ZK_CUTTER_PARTIAL.
constexpr int kCutFull = 1;
constexpr int kCutPartial = 2;

// Status command bits, as the ZK_STATUS_ flags.
constexpr int kAsksEscV = 1;      // ESC v, one byte (the library's own printers)
constexpr int kAsksDleEot = 2;    // DLE EOT 1..4, real time
constexpr int kSendsAutoStatus = 4; // GS a, automatic status back
constexpr int kAsksGsR = 8;       // GS r 1 and 2

enum class Pictures : uint8_t { columns, raster };

struct PrinterModel {
    const char *name;
    const char *description;
    const char *sources; // where the row's facts come from
    Language language;
    uint16_t dots_58mm; // dots a line on 58 mm paper (0: takes none)
    uint16_t dots_80mm; // and on 80 mm paper
    uint8_t font_a[2];  // cell width and height in dots
    uint8_t font_b[2];
    const HeldPage *pages; // in the order the encoder tries them
    uint8_t page_count;
    bool starts_chinese; // GB18030 two-byte mode at power-on (FS & / FS .)
    bool chinese_mode;   // has the two-byte mode at all
    bool utf8_mode;      // FS ( C, function 48
    uint8_t cutter;      // kCut bits
    bool qr, pdf417;
    Pictures pictures;
    uint8_t status;      // the status command bits
    bool buzzer;         // ESC B n t
};

// The most rows the table may have: the size of the per-model lists that
// the encoder and the layout keep.
constexpr int kModelLimit = 64;

int model_count();
// The row's position in the table (0 .. model_count() - 1).
int model_index(const PrinterModel &model);
// The row at `index` (0 .. model_count() - 1), or null.
const PrinterModel *model_at(int index);
// The row named `name`, or null; *index (may be null) is its position.
const PrinterModel *find_model(const char *name, int *index = nullptr);
// The library's own printers: the model of a buffer or connection nobody
// chose one for.
const PrinterModel &default_model();

} // namespace zekora

#endif
