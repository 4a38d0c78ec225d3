// The table of printer models. One row a model; the pages each holds are
// listed beside it with the ESC t number that model gives them (the numbers
// differ between makers). Pages are tried in the order listed, so the
// common Latin pages come first.
//
// Sources:
// - Epson TM rows: Epson's ESC/POS command reference (ESC t table, GS V,
//   DLE EOT, GS a, GS ( k, FS ( C) and the models' data sheets
//   (dots a line, fonts, cutter). The older TM-T88 carries pages 0-5 and
//   16-19 only; newer firmware the whole table.
// - Chinese-market 58/80 mm rows: the printers' own manuals, as gathered in
//   the code-page tables of the ESC/POS encoders on npm
//   (@point-of-sale/receipt-printer-encoder 4.0.1, printer models POS-5890
//   and POS-8360): other ESC t numbers than Epson's, GB18030 two-byte mode
//   at power-on, the buzzer ESC B n t on the 80 mm printers.
// - The library's own printers: their command set as the library has
//   always sent it (GBK text, ESC v status, ESC * pictures).
// Pages that this system's iconv lacks (Katakana, Thai, TCVN, cp720) and
// pages without an independent table to check them against are left out.
#include "printer_models.h"

#include <cstring>

namespace zekora {
namespace {

// The pages, each once.
constexpr CodePage kCp437{"cp437", "CP437"};
constexpr CodePage kCp737{"cp737", "CP737"};
constexpr CodePage kCp775{"cp775", "CP775"};
constexpr CodePage kCp850{"cp850", "CP850"};
constexpr CodePage kCp852{"cp852", "CP852"};
constexpr CodePage kCp855{"cp855", "CP855"};
constexpr CodePage kCp857{"cp857", "CP857"};
constexpr CodePage kCp858{"cp858", "CP858"};
constexpr CodePage kCp860{"cp860", "CP860"};
constexpr CodePage kCp861{"cp861", "CP861"};
constexpr CodePage kCp862{"cp862", "CP862"};
constexpr CodePage kCp863{"cp863", "CP863"};
constexpr CodePage kCp865{"cp865", "CP865"};
constexpr CodePage kCp866{"cp866", "CP866"};
constexpr CodePage kCp869{"cp869", "CP869"};
constexpr CodePage kCp1125{"cp1125", "CP1125"};
constexpr CodePage kCp1250{"cp1250", "CP1250"};
constexpr CodePage kCp1251{"cp1251", "CP1251"};
constexpr CodePage kCp1252{"cp1252", "CP1252"};
constexpr CodePage kCp1253{"cp1253", "CP1253"};
constexpr CodePage kCp1254{"cp1254", "CP1254"};
constexpr CodePage kCp1255{"cp1255", "CP1255"};
constexpr CodePage kCp1257{"cp1257", "CP1257"};
constexpr CodePage kIso8859_1{"iso8859-1", "ISO-8859-1"};
constexpr CodePage kIso8859_2{"iso8859-2", "ISO-8859-2"};
constexpr CodePage kIso8859_7{"iso8859-7", "ISO-8859-7"};
constexpr CodePage kIso8859_15{"iso8859-15", "ISO-8859-15"};
constexpr CodePage kKz1048{"kz1048", "RK1048"};

// Epson's ESC t numbers, the whole table of newer TM firmware.
constexpr HeldPage kEpsonPages[] = {
    {&kCp437, 0},       {&kCp850, 2},       {&kCp858, 19},  {&kCp1252, 16}, {&kIso8859_15, 40},
    {&kCp852, 18},      {&kCp1250, 45},     {&kIso8859_2, 39}, {&kCp866, 17}, {&kCp1251, 46},
    {&kCp855, 34},      {&kCp1125, 44},     {&kCp737, 14},  {&kIso8859_7, 15}, {&kCp1253, 47},
    {&kCp869, 38},      {&kCp857, 13},      {&kCp1254, 48}, {&kCp860, 3},   {&kCp863, 4},
    {&kCp865, 5},       {&kCp861, 35},      {&kCp775, 33},  {&kCp1257, 51}, {&kCp862, 36},
    {&kCp1255, 49},     {&kKz1048, 53},
};

// The older TM-T88: 0-5 and 16-19.
constexpr HeldPage kOldEpsonPages[] = {
    {&kCp437, 0}, {&kCp850, 2}, {&kCp858, 19}, {&kCp1252, 16}, {&kCp852, 18},
    {&kCp866, 17}, {&kCp860, 3}, {&kCp863, 4}, {&kCp865, 5},
};

// The Chinese-market 58 mm printers (POS-5890 and its kind).
constexpr HeldPage kPos58Pages[] = {
    {&kCp437, 0},  {&kCp850, 2},  {&kCp858, 19}, {&kCp1252, 16}, {&kIso8859_1, 6},
    {&kCp852, 18}, {&kCp1250, 72}, {&kCp866, 17}, {&kCp1251, 23}, {&kCp855, 60},
    {&kCp737, 24}, {&kCp1253, 90}, {&kCp869, 66}, {&kCp857, 61},  {&kCp1254, 91},
    {&kCp860, 3},  {&kCp863, 4},  {&kCp865, 5},  {&kCp861, 56},  {&kCp775, 95},
    {&kCp1257, 25}, {&kCp862, 8}, {&kCp1255, 32},
};

// The Chinese-market 80 mm printers (POS-8360 and its kind): as the 58 mm
// ones, but WPC1253 at 7.
constexpr HeldPage kPos80Pages[] = {
    {&kCp437, 0},  {&kCp850, 2},  {&kCp858, 19}, {&kCp1252, 16}, {&kIso8859_1, 6},
    {&kCp852, 18}, {&kCp1250, 72}, {&kCp866, 17}, {&kCp1251, 23}, {&kCp855, 60},
    {&kCp737, 24}, {&kCp1253, 7}, {&kCp869, 66}, {&kCp857, 61},  {&kCp1254, 91},
    {&kCp860, 3},  {&kCp863, 4},  {&kCp865, 5},  {&kCp861, 56},  {&kCp775, 95},
    {&kCp1257, 25}, {&kCp862, 8}, {&kCp1255, 32},
};

template <typename T, int N>
constexpr uint8_t count_of(const T (&)[N])
{
    return static_cast<uint8_t>(N);
}

constexpr uint8_t kEpsonStatus = kAsksDleEot | kSendsAutoStatus | kAsksGsR;

// name, description, sources,
// language, dots 58 mm, dots 80 mm, font A, font B, pages,
// starts Chinese, Chinese mode, UTF-8 mode, cutter, QR, PDF417, pictures,
// status, buzzer
const PrinterModel kModels[] = {
    {"zekora", "Zekora receipt printers: the library's own command set, GBK text",
     "the library's command set",
     Language::zekora, 384, 576, {12, 24}, {9, 17}, nullptr, 0,
     true, true, false, kCutFull | kCutPartial, true, false, Pictures::columns,
     kAsksEscV | kAsksDleEot, false},
    {"epson-tm-t88iv", "Epson TM-T88IV class: ESC/POS, pages 0-5 and 16-19",
     "Epson ESC/POS reference; TM-T88IV data sheet",
     Language::escpos, 360, 512, {12, 24}, {9, 17}, kOldEpsonPages, count_of(kOldEpsonPages),
     false, false, false, kCutPartial, true, true, Pictures::raster,
     kEpsonStatus, false},
    {"epson-tm-t20iii", "Epson TM-T20III class: ESC/POS, Epson's whole page table",
     "Epson ESC/POS reference; TM-T20III data sheet",
     Language::escpos, 420, 576, {12, 24}, {9, 17}, kEpsonPages, count_of(kEpsonPages),
     false, false, false, kCutFull | kCutPartial, true, true, Pictures::raster,
     kEpsonStatus, false},
    {"epson-tm-m30", "Epson TM-m30 class: ESC/POS with the UTF-8 mode (FS ( C)",
     "Epson ESC/POS reference (FS ( C function 48); TM-m30 data sheet",
     Language::escpos, 0, 576, {12, 24}, {9, 17}, kEpsonPages, count_of(kEpsonPages),
     false, false, true, kCutPartial, true, true, Pictures::raster,
     kEpsonStatus, false},
    {"pos-5890", "Chinese-market 58 mm printer (POS-5890 class): GB18030 at power-on, no cutter",
     "the printers' manuals, via @point-of-sale/receipt-printer-encoder 4.0.1 (POS-5890)",
     Language::escpos, 384, 0, {12, 24}, {9, 17}, kPos58Pages, count_of(kPos58Pages),
     true, true, false, 0, true, true, Pictures::raster,
     kAsksDleEot | kAsksGsR, false},
    {"pos-8360", "Chinese-market 80 mm printer (POS-8360 class): GB18030 at power-on, cutter, buzzer",
     "the printers' manuals, via @point-of-sale/receipt-printer-encoder 4.0.1 (POS-8360)",
     Language::escpos, 0, 576, {12, 24}, {9, 17}, kPos80Pages, count_of(kPos80Pages),
     true, true, false, kCutFull | kCutPartial, true, true, Pictures::raster,
     kAsksDleEot | kAsksGsR, true},
};

constexpr int kModelCount = static_cast<int>(sizeof kModels / sizeof kModels[0]);
static_assert(kModelCount <= kModelLimit, "the per-model lists hold every row");

} // namespace

int model_count()
{
    return kModelCount;
}

int model_index(const PrinterModel &model)
{
    return static_cast<int>(&model - kModels);
}

const PrinterModel *model_at(int index)
{
    return index >= 0 && index < kModelCount ? &kModels[index] : nullptr;
}

const PrinterModel *find_model(const char *name, int *index)
{
    if (!name) return nullptr;
    for (int i = 0; i < kModelCount; ++i) {
        if (std::strcmp(kModels[i].name, name) == 0) {
            if (index) *index = i;
            return &kModels[i];
        }
    }
    return nullptr;
}

const PrinterModel &default_model()
{
    return kModels[0];
}

} // namespace zekora
