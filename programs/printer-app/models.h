// The printers the application drives: one entry per driver name, with
// the facts the drivers, the filters and the status checks read.
#ifndef ZEKORA_PRINTER_APP_MODELS_H
#define ZEKORA_PRINTER_APP_MODELS_H

#include <pappl/pappl.h>

namespace zkapp {

enum class Language {
    escpos_zekora,  // the library's dialect: 24-dot picture bands, print depth
    escpos_generic, // generic ESC/POS: GS v 0 raster blocks
    tspl,           // TSPL label printers: one BITMAP a label
};

struct Model {
    const char *name;        // PAPPL driver name
    const char *description; // make and model
    Language language;
    int dpi;
    int paper_mm;     // receipts: roll width; labels: widest label
    int print_dots;   // dots across the print head (receipts: from the library's model table)
    const char *printer_model; // receipts: the library's printer model (zk_set_model); labels: null
};

// The raw formats the printers take as they are.
constexpr const char *kEscposFormat = "application/vnd.zekora-escpos";
constexpr const char *kTsplFormat = "application/vnd.zekora-tspl";

// The driver table for papplMainloop, and the model behind a driver name
// (nullptr when none).
int driver_count();
pappl_pr_driver_t *driver_table();
const Model *find_model(const char *driver_name);

inline bool is_label(const Model &m) { return m.language == Language::tspl; }
inline const char *raw_format(const Model &m) { return is_label(m) ? kTsplFormat : kEscposFormat; }

} // namespace zkapp

#endif
