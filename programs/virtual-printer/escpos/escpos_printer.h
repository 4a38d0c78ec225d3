// The receipt printer's state and its command handlers, shared by the files
// that hold them: escpos_decoder.cpp (framing, text and lines),
// escpos_commands.cpp (the command table and the settings),
// escpos_pictures.cpp and escpos_symbols.cpp.
#ifndef ZEKORA_VP_ESCPOS_PRINTER_H
#define ZEKORA_VP_ESCPOS_PRINTER_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "page/code_pages.h"
#include "stream/decoder.h"
#include "page/page_model.h"

namespace zkvp {

class EscposPrinter;

// One complete command as the framer found it.
struct Command {
    const uint8_t *p;
    size_t size;
    size_t available; // bytes in the window from p on (the command and what follows it)
};

using Handler = void (EscposPrinter::*)(const Command &);

// A row of the command table: the bytes that select it (the last of them
// may range over key[size - 1]..last), the profiles that know it, its
// length rule, its name and its handler.
struct EscposRow {
    std::array<uint8_t, 3> key;
    uint8_t key_size;
    uint8_t last;
    unsigned profiles;
    Length length;
    const char *name;
    Handler run;

    bool matches(const uint8_t *p) const
    {
        for (size_t i = 0; i + 1 < key_size; ++i)
            if (p[i] != key[i]) return false;
        return p[key_size - 1] >= key[key_size - 1] && p[key_size - 1] <= last;
    }
};

// The table, in the order rows are tried: a byte sequence takes the first
// row of the printer's profile that matches it.
const std::vector<EscposRow> &escpos_table();

class EscposPrinter final : public WindowDecoder {
public:
    EscposPrinter(const Settings &s, Output &out);

    // --- handlers (escpos_commands.cpp)
    void initialise(const Command &c);
    void default_pitch(const Command &c);
    void cut(const Command &c);
    void feed_and_cut(const Command &c);
    void status(const Command &c);
    void realtime_status(const Command &c);
    void printer_status(const Command &c);
    void print_mode(const Command &c);
    void underline(const Command &c);
    void upper_line(const Command &c);
    void line_spacing(const Command &c);
    void line_pitch(const Command &c);
    void char_spacing(const Command &c);
    void alignment(const Command &c);
    void left_margin(const Command &c);
    void right_margin(const Command &c);
    void area_left(const Command &c);
    void area_width(const Command &c);
    void feed_dots(const Command &c);
    void feed_lines(const Command &c);
    void reverse_print(const Command &c);
    void bold(const Command &c);
    void double_strike(const Command &c);
    void font(const Command &c);
    void rotation(const Command &c);
    void upside_down(const Command &c);
    void code_table(const Command &c);
    void size_factors(const Command &c);
    void char_size(const Command &c);
    void absolute_position(const Command &c);
    void relative_position(const Command &c);
    void tab_stops(const Command &c);
    void reverse(const Command &c);
    void italic(const Command &c); // ESC 4, ESC 5: no italic
    void international(const Command &c);
    void beep(const Command &c);
    void pulse(const Command &c);
    void chinese_on(const Command &c);
    void chinese_off(const Command &c);
    void chinese_mode(const Command &c);
    void chinese_code(const Command &c);
    void chinese_size(const Command &c);
    void turn(const Command &c);
    void script(const Command &c);
    void no_effect(const Command &c);
    void fs_function(const Command &c);
    // ESC t n as the printer's model numbers its pages.
    const Coding *model_code_page(int n) const;
    void unknown(const Command &c);
    // --- pictures (escpos_pictures.cpp)
    void row_record(const Command &c);
    void picture_row(const Command &c);
    void bit_columns(const Command &c);
    void raster(const Command &c);
    void graphics(const Command &c);
    void downloaded(const Command &c);
    // --- symbols (escpos_symbols.cpp)
    void barcode_height(const Command &c);
    void barcode_module(const Command &c);
    void barcode_text(const Command &c);
    void barcode_font(const Command &c);
    void barcode_position(const Command &c);
    void barcode_place(const Command &c);
    void barcode_nul(const Command &c);
    void barcode_counted(const Command &c);
    void numeric_barcode(const Command &c);
    void qr_nul(const Command &c);
    void qr_module(const Command &c);
    void qr_position(const Command &c);
    void symbol_function(const Command &c);
    void two_d_type(const Command &c);
    void two_d_print(const Command &c);

    static size_t measure_row_record(const uint8_t *p, size_t n, bool final, const Settings &settings);

protected:
    size_t step(const uint8_t *p, size_t n, bool final) override;
    void end_of_stream() override;

private:
    struct Style {
        bool bold = false;
        bool font_b = false;
        int underline = 0;
        int upperline = 0;
        bool reverse = false;
        int width = 1;
        int height = 1;
        int rotation = 0; // quarter turns clockwise
        int script = 0;   // 1 superscript, 2 subscript
        int char_spacing = 0;
    };
    struct BarcodeSettings {
        int height = 162;
        int module = 3;
        int hri = 0; // 0 none, 1 above, 2 below, 3 both
        bool hri_font_b = false;
        int position = -1; // dots from the left of the print area, -1: follow alignment
    };
    // The two-dimensional symbols of GS ( k: each family's settings and data.
    struct SymbolSettings {
        int module = 3;  // QR module size (1D 57 n, GS ( k fn 67)
        int ecc = 1;     // QR level 1..4 = L, M, Q, H
        int x = -1;      // 1D 6C: dots from the left, -1: follow alignment
        bool micro = false;      // QR model 3: Micro QR
        std::vector<uint8_t> qr; // stored QR data
        bool has_qr = false;
        int pdf_columns = 0, pdf_rows = 0, pdf_module = 3, pdf_row_height = 3, pdf_ecc = -1;
        std::vector<uint8_t> pdf417;
        bool has_pdf417 = false;
        int maxi_mode = 2;
        std::vector<uint8_t> maxicode;
        bool has_maxicode = false;
        int two_d_type = 0; // GS Z n: 0 PDF417, 1 DataMatrix, 2 QR
        std::vector<uint8_t> other; // DataMatrix or Aztec data
        int other_family = -1;
    };
    struct Item {
        int x;
        Bitmap bitmap;
        bool picture = false;
    };

    void reset();
    void say(const Command &c, const std::string &meaning) { line(c.p, c.size, meaning); }
    void answer(uint8_t b) { out_.answer({b}); }
    bool generic() const { return settings_.profile == Profile::Generic; }
    const EscposRow *find_row(const uint8_t *p, size_t n, bool *wait) const;
    void note_other_profile(const EscposRow &row, const uint8_t *p, size_t n);
    size_t control(const uint8_t *p, size_t n, bool final, bool after_cr);
    size_t tab(const uint8_t *p);
    size_t text_run(const uint8_t *p, size_t n, bool final);
    const Coding &coding() const;

    int area_left() const;
    int area_right() const;
    int area() const { return area_right() - area_left(); }
    void put_line(bool exact);
    void record_line(const std::vector<Item> &items, const std::string &text, int h, int shift);
    Bitmap compose_line(const std::vector<Item> &items, int h, int shift) const;
    void add_item(Bitmap b, bool picture);
    // A block of its own lines (a symbol or a raster picture), recorded as
    // `what` where it lands.
    void place_block(const Bitmap &b, int fixed_x, Mark what);
    std::string style_text() const;
    void mark_here(Mark::Kind kind, const std::string &text);
    void end_page(bool cut, const char *why);
    Bitmap char_cell(uint32_t cp, bool wide) const;
    Bitmap text_bitmap(const std::string &ascii, bool font_b) const;

    void print_linear(int type, const std::vector<uint8_t> &data, std::string *meaning);
    Bitmap with_hri(const Bitmap &bars, const std::string &text) const;
    void print_qr(const std::vector<uint8_t> &data, int version, int ecc, int module, std::string *meaning);
    void print_matrix(const std::string &family, int symbology, const std::vector<uint8_t> &data, int option_1,
                      int option_2, int option_3, int module, int row_height, std::string *meaning);
    std::string payload_text(const std::vector<uint8_t> &data) const;
    std::string qr_function(int fn, const uint8_t *d, size_t size);
    std::string pdf417_function(int fn, const uint8_t *d, size_t size);
    std::string maxicode_function(int fn, const uint8_t *d, size_t size);
    void put_column_band(const uint8_t *data, size_t columns, int dots, int fx, int fy, std::string m,
                         const Command &c);

    PageModel paper_;
    Style style_;
    BarcodeSettings barcode_;
    SymbolSettings symbols_;
    int align_ = 0;
    int left_margin_ = 0, right_margin_ = 0, gs_left_ = 0, area_width_ = 0;
    int pitch_;
    int extra_ = 0;
    std::vector<int> tabs_; // in characters
    const Coding *code_page_ = nullptr; // ESC t (generic profile)
    bool chinese_ = false;              // FS & (generic profile)
    bool utf8_ = false;                 // FS ( C function 48, m = 2 (generic profile)
    int international_ = 0;             // ESC R (generic profile): the set at the 12 ASCII places
    bool hinted_profile_ = false;       // the note on --profile generic was given
    bool upside_down_ = false;
    Bitmap graphics_; // GS ( L function 112: the picture waiting to be printed

    std::vector<Item> items_;
    std::string line_text_;  // the characters of the line being filled
    int line_text_x_ = 0;
    int line_text_end_ = 0;
    std::string line_style_;
    int x_ = 0;               // next position in the line, from the area's left edge
    bool positioned_ = false; // the line used an absolute position
    bool line_picture_ = false;
    bool cr_printed_ = false; // the last command was a CR that printed a picture line
    std::vector<const EscposRow *> noted_; // rows whose other meaning was noted
};

} // namespace zkvp

#endif
