// The drivers: what each printer model advertises over IPP (resolution,
// media, options) and the callbacks that print for it.
#include <cstring>
#include <string>

#include "access.h"
#include "device.h"
#include "drivers.h"
#include "filters.h"
#include "identify.h"
#include "job_output.h"
#include "models.h"
#include "zekora.h"

namespace zkapp {
namespace {

// Receipt printers name the library's model they are; their print width
// comes from its table (zk_get_model_info). The generic ESC/POS drivers are
// the Chinese-market printers most of them are: Chinese text in their
// two-byte mode, other text in their code pages.
Model g_models[] = {
    {"zekora-receipt-80", "Zekora ESC/POS receipt printer, 80 mm", Language::escpos_zekora, 203, 80, 0, "zekora"},
    {"zekora-receipt-58", "Zekora ESC/POS receipt printer, 58 mm", Language::escpos_zekora, 203, 58, 0, "zekora"},
    {"escpos-receipt-80", "Generic ESC/POS receipt printer, 80 mm", Language::escpos_generic, 203, 80, 0, "pos-8360"},
    {"escpos-receipt-58", "Generic ESC/POS receipt printer, 58 mm", Language::escpos_generic, 203, 58, 0, "pos-5890"},
    {"epson-tm-t20iii-80", "Epson TM-T20III class receipt printer, 80 mm", Language::escpos_generic, 203, 80, 0,
     "epson-tm-t20iii"},
    {"epson-tm-t20iii-58", "Epson TM-T20III class receipt printer, 58 mm", Language::escpos_generic, 203, 58, 0,
     "epson-tm-t20iii"},
    {"epson-tm-t88iv-80", "Epson TM-T88IV class receipt printer, 80 mm", Language::escpos_generic, 203, 80, 0,
     "epson-tm-t88iv"},
    {"epson-tm-m30-80", "Epson TM-m30 class receipt printer, 80 mm", Language::escpos_generic, 203, 80, 0,
     "epson-tm-m30"},
    {"tspl-label-203", "TSPL label printer, 203 dpi", Language::tspl, 203, 104, 832, nullptr},
    {"tspl-label-300", "TSPL label printer, 300 dpi", Language::tspl, 300, 104, 1248, nullptr},
};
constexpr int kModelCount = sizeof g_models / sizeof g_models[0];

// The library's facts, filled in once before any other thread reads the
// rows.
const Model *models()
{
    static const bool filled = [] {
        for (Model &m : g_models) {
            if (!m.printer_model) continue;
            zk_model_info info{};
            if (zk_get_model_info(zk_find_model(m.printer_model), &info) != ZK_OK) continue;
            m.print_dots = m.paper_mm == 58 ? info.dots_58mm : info.dots_80mm;
            m.language = info.language == ZK_LANGUAGE_ZEKORA ? Language::escpos_zekora : Language::escpos_generic;
        }
        return true;
    }();
    (void)filled;
    return g_models;
}
const Model *const kModels = models();

// Static because driver_table returns a pointer to it; the entries are filled in there.
pappl_pr_driver_t g_drivers[kModelCount];

// Label sizes every label driver offers, and the range of custom sizes. The
// 4 x 6 in shipping label also goes by its PWG name for 4 x 6 in media,
// which clients (and IPP Everywhere's tests) ask for.
const char *const kLabelMedia[] = {
    "om_40x30mm_40x30mm",   "om_50x30mm_50x30mm",   "om_57x32mm_57x32mm",  "om_60x40mm_60x40mm",
    "om_100x50mm_100x50mm", "om_100x150mm_100x150mm", "om_40x60mm_40x60mm", "om_50x25mm_50x25mm",
    "oe_4x6-label_4x6in",   "na_index-4x6_4x6in",   "roll_min_20x10mm",    "roll_max_104x300mm",
};

const char *const kCutModes[] = {"after-job", "after-page", "none"};

// Lengths are in hundredths of a millimetre, so 10000 is 100 mm. The memset also leaves the top
// and bottom margins at 0.
void fill_media(pappl_media_col_t &m, const char *name, int width, int length, int left_right, const char *type)
{
    std::memset(&m, 0, sizeof m);
    std::snprintf(m.size_name, sizeof m.size_name, "%s", name);
    m.size_width = width;
    m.size_length = length;
    m.left_margin = m.right_margin = left_right;
    std::snprintf(m.source, sizeof m.source, "main-roll");
    std::snprintf(m.type, sizeof m.type, "%s", type);
    // Only the exact word "continuous" selects continuous tracking; every other type is tracked by
    // the gap.
    m.tracking = std::strcmp(type, "continuous") == 0 ? PAPPL_MEDIA_TRACKING_CONTINUOUS : PAPPL_MEDIA_TRACKING_GAP;
}

void receipt_driver(const Model &m, pappl_pr_driver_data_t *d, ipp_t *attrs)
{
    // d->media keeps pointers to these names after the call returns, so they must be static. Each
    // model has its own row, so setting up the 58 mm driver does not overwrite the names of the 80
    // mm one.
    static char names[kModelCount][3][64];
    // Holds only when m is an element of kModels itself, as find_model returns it; a copy of a
    // Model would give a meaningless index.
    const int index = static_cast<int>(&m - kModels);
    std::snprintf(names[index][0], 64, "om_receipt-%d_%dx200mm", m.paper_mm, m.paper_mm);
    std::snprintf(names[index][1], 64, "roll_min_%dx20mm", m.paper_mm);
    std::snprintf(names[index][2], 64, "roll_max_%dx1000mm", m.paper_mm);
    d->num_media = 3;
    for (int i = 0; i < 3; ++i) d->media[i] = names[index][i];
    // Half of the unprintable width, in hundredths of a millimetre. For 80 mm paper: 576 * 2540 /
    // 203 = 7207, and (8000 - 7207) / 2 = 396, so 3.96 mm a side. The 58 mm models get 498.
    const int margin = (m.paper_mm * 100 - m.print_dots * 2540 / m.dpi) / 2;
    d->left_right = margin;
    d->bottom_top = 0;
    // The width and the length of 20000 (200 mm) must agree with the size name built above.
    fill_media(d->media_default, names[index][0], m.paper_mm * 100, 20000, margin, "continuous");
    d->media_ready[0] = d->media_default;
    d->kind = PAPPL_KIND_RECEIPT | PAPPL_KIND_ROLL;
    d->tracking_supported = PAPPL_MEDIA_TRACKING_CONTINUOUS;
    d->num_type = 1;
    d->type[0] = "continuous";
    d->ppm = 60;
    if (m.language == Language::escpos_zekora) d->darkness_supported = 11; // print depth -5 .. +5
    // The names listed in d->vendor must match the "-supported" and "-default" attributes added
    // below.
    d->num_vendor = 2;
    d->vendor[0] = "cut-mode";
    d->vendor[1] = "feed-before-cut";
    ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "cut-mode-supported", 3, nullptr, kCutModes);
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "cut-mode-default", nullptr, kCutModes[0]);
    ippAddRange(attrs, IPP_TAG_PRINTER, "feed-before-cut-supported", 0, 100);
    ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "feed-before-cut-default", 4);
}

void label_driver(const Model &m, pappl_pr_driver_data_t *d, ipp_t *attrs)
{
    // The count includes the roll_min and roll_max entries, which bound custom sizes. The strings
    // are static, so their pointers can be stored as they are.
    d->num_media = static_cast<int>(sizeof kLabelMedia / sizeof kLabelMedia[0]);
    for (int i = 0; i < d->num_media; ++i) d->media[i] = kLabelMedia[i];
    d->borderless = true;
    d->left_right = 0;
    d->bottom_top = 0;
    fill_media(d->media_default, "om_100x150mm_100x150mm", 10000, 15000, 0, "labels");
    d->media_ready[0] = d->media_default;
    d->kind = PAPPL_KIND_LABEL | PAPPL_KIND_ROLL;
    // Continuous stock is accepted as well, but the default media has the type "labels" and so is
    // tracked by the gap.
    d->tracking_supported = PAPPL_MEDIA_TRACKING_GAP | PAPPL_MEDIA_TRACKING_CONTINUOUS;
    d->num_type = 2;
    d->type[0] = "labels";
    d->type[1] = "continuous";
    d->ppm = 20;
    d->darkness_supported = 16; // DENSITY 0 .. 15
    // Speeds are in hundredths of a millimetre per second, 2540 to the inch: the range is 5080 to
    // 15240 (2 to 6 inches per second), with 10160 as the default.
    d->speed_supported[0] = 2 * 2540;
    d->speed_supported[1] = 6 * 2540;
    d->speed_default = 4 * 2540;
    d->num_vendor = 1;
    d->vendor[0] = "label-gap";
    ippAddRange(attrs, IPP_TAG_PRINTER, "label-gap-supported", 0, 25);
    ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "label-gap-default", 2);
    (void)m;
}

} // namespace

int driver_count() { return kModelCount; }

// The table has driver_count() entries. Each call writes the same values again, so calling it more
// than once changes nothing.
pappl_pr_driver_t *driver_table()
{
    for (int i = 0; i < kModelCount; ++i)
        g_drivers[i] = {kModels[i].name, kModels[i].description, nullptr, nullptr};
    return g_drivers;
}

const Model *find_model(const char *driver_name)
{
    if (!driver_name) return nullptr;
    for (int i = 0; i < kModelCount; ++i)
        if (!std::strcmp(kModels[i].name, driver_name)) return &kModels[i];
    return nullptr;
}

bool driver_callback(pappl_system_t *system, const char *driver_name, const char *device_uri, const char *,
                     pappl_pr_driver_data_t *d, ipp_t **attrs, void *)
{
    const Model *m = find_model(driver_name);
    if (!m) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "No such driver \"%s\".", driver_name ? driver_name : "");
        return false;
    }
    if (!device_uri || std::strncmp(device_uri, "zekora:", 7) != 0) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR,
                 "The %s driver prints to zekora:// devices only (zekora://usb/..., zekora://serial/..., "
                 "zekora://net/HOST:PORT).",
                 m->name);
        return false;
    }
    if (std::string reason; !device_uri_allowed(device_uri, reason)) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Refused the device %s: %s", device_uri, reason.c_str());
        return false;
    }
    d->printfile_cb = print_raw_file;
    d->rstartjob_cb = raster_start_job;
    d->rstartpage_cb = raster_start_page;
    d->rwriteline_cb = raster_write_line;
    d->rendpage_cb = raster_end_page;
    d->rendjob_cb = raster_end_job;
    d->status_cb = update_printer_status;
    // The paper is reported as a supply (printer-supply, the supplies page).
    d->has_supplies = true;
    d->format = raw_format(*m);
    std::snprintf(d->make_and_model, sizeof d->make_and_model, "%s", m->description);
    d->orient_default = IPP_ORIENT_PORTRAIT; // a roll has no landscape
    d->color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_MONOCHROME | PAPPL_COLOR_MODE_BI_LEVEL;
    d->color_default = PAPPL_COLOR_MODE_MONOCHROME;
    d->content_default = PAPPL_CONTENT_AUTO;
    d->quality_default = IPP_QUALITY_NORMAL;
    d->scaling_default = PAPPL_SCALING_AUTO;
    // 8-bit grey only: the dots are made here, by the library.
    d->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8;
    d->force_raster_type = PAPPL_PWG_RASTER_TYPE_SGRAY_8;
    d->duplex = PAPPL_DUPLEX_NONE;
    d->sides_supported = PAPPL_SIDES_ONE_SIDED;
    d->sides_default = PAPPL_SIDES_ONE_SIDED;
    d->num_resolution = 1;
    d->x_resolution[0] = d->y_resolution[0] = m->dpi;
    d->x_default = d->y_default = m->dpi;
    d->num_source = 1;
    d->source[0] = "main-roll";
    d->darkness_default = 0; // print-darkness: relative to the configured darkness
    d->darkness_configured = 50;
    d->identify_supported = identify_actions(*m, &d->identify_default);
    d->identify_cb = identify_printer;
    *attrs = ippNew();
    // IPP Everywhere's attributes PAPPL leaves to the driver, as these
    // printers are: overrides take only their selectors (no attribute of a
    // page can differ from the job's), no preferred values are proposed, no
    // colour management, and one side.
    static const char *const kOverrides[] = {"document-number", "pages"};
    ippAddStrings(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "overrides-supported", 2, nullptr, kOverrides);
    ippAddBoolean(*attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr, "auto");
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", nullptr, "auto");
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-sheet-back", nullptr, "normal");
    if (is_label(*m)) label_driver(*m, d, *attrs);
    else receipt_driver(*m, d, *attrs);
    return true;
}

} // namespace zkapp
