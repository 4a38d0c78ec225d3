// The label printer's state and its command handlers, shared by the files
// that hold them: tspl_decoder.cpp (framing, the command table, settings),
// tspl_drawing.cpp (text, lines, shapes and bitmaps) and tspl_symbols.cpp.
#ifndef ZEKORA_VP_TSPL_PRINTER_H
#define ZEKORA_VP_TSPL_PRINTER_H

#include <string>
#include <vector>

#include "page/barcode.h"
#include "page/code_pages.h"
#include "stream/decoder.h"
#include "page/page_model.h"

namespace zkvp {

// Fields of a command line after its word: split at commas outside quotes,
// blanks trimmed; a quoted field keeps its text without the quotes.
struct Field {
    std::string text;
    bool quoted = false;
};

// A command line as its handler sees it.
struct Line {
    const uint8_t *p;  // the command's bytes
    size_t size;
    size_t available;  // bytes in the window from p on
    std::vector<Field> f;
    std::vector<long> v;   // each field as a number (0 where it is none)
    std::vector<bool> ok;  // whether it is one
    // Whether the first `count` fields are numbers.
    bool ints(size_t count) const
    {
        if (f.size() < count) return false;
        for (size_t i = 0; i < count; ++i)
            if (!ok[i]) return false;
        return true;
    }
};

std::vector<Field> split_fields(const std::string &s);
// Numbers of a stream are held to +-kLargestNumber: far beyond any label
// (so nothing that small a bound changes is ever drawn), and small enough
// that positions, sizes, the reference point and the shift can be added up
// in an int without overflowing.
constexpr long kLargestNumber = 1000000;
bool to_int(const std::string &s, long *v);
constexpr double kDotsPerMm = 8.0; // 203 dpi
// What a line whose fields make no sense means.
constexpr const char *kMalformed = "malformed, ignored";

struct FontShape {
    const char *name;
    int w, h;
    bool scalable = false; // sizes in points instead of multipliers
};
// The font of a TEXT or BLOCK command; null when the printer has none of
// that name.
const FontShape *find_font(const std::string &name);

class TsplPrinter;
using TsplHandler = std::string (TsplPrinter::*)(const Line &);

// A row of the command table: the command word, its length rule, and the
// handler that gives the line's meaning (null: no effect on the picture,
// `meaning` says which kind). `own_line` handlers write their transcript
// line themselves.
struct TsplRow {
    const char *word;
    Length length;
    const char *meaning;
    TsplHandler run;
    bool own_line = false;
};

const std::vector<TsplRow> &tspl_table();

class TsplPrinter final : public WindowDecoder {
public:
    TsplPrinter(const Settings &s, Output &out);

    // --- settings (tspl_decoder.cpp)
    std::string size(const Line &l);
    std::string direction(const Line &l);
    std::string reference(const Line &l);
    std::string shift(const Line &l);
    std::string clear(const Line &l);
    std::string code_page(const Line &l);
    std::string print(const Line &l);
    // --- drawing (tspl_drawing.cpp)
    std::string bar(const Line &l);
    std::string box(const Line &l);
    std::string reverse_or_erase(const Line &l);
    std::string circle(const Line &l);
    std::string ellipse(const Line &l);
    std::string diagonal(const Line &l);
    std::string text_command(const Line &l);
    std::string block(const Line &l);
    std::string bitmap(const Line &l);
    std::string download(const Line &l);
    static size_t measure_download(const uint8_t *p, size_t n, bool final, const Settings &settings);
    // A line of a program file being downloaded (up to EOP): stored, not run.
    size_t stored_line(const uint8_t *p, size_t n, bool final);
    static size_t measure_bitmap(const uint8_t *p, size_t n, bool final, const Settings &settings);
    // --- symbols (tspl_symbols.cpp)
    std::string barcode(const Line &l);
    std::string qrcode(const Line &l);
    std::string data_matrix(const Line &l);
    std::string pdf417(const Line &l);

    // The human-readable text under a barcode.
    Bitmap small_text(const std::string &ascii) const;
    // The bars with their text under them, placed as `readable` asks (1
    // left, 2 centred, 3 right; 0 none).
    Bitmap small_text_block(const Bitmap &bars, const Symbol &s, long readable) const;

protected:
    size_t step(const uint8_t *p, size_t n, bool final) override;
    void end_of_stream() override;

private:
    size_t status_query(const uint8_t *p, size_t n, bool final);
    // Puts a drawn element with its top-left corner at (x, y) before
    // rotation, turned clockwise about that point. A rotation other than 0,
    // 90, 180 or 270 is drawn unrotated, as the printers take it; the note
    // for the transcript says so (empty otherwise).
    // `what`, when given, is recorded where the element lands.
    std::string place(const Bitmap &b, long x, long y, long rotation, Blend blend = Blend::Or,
                      const Mark *what = nullptr);
    // Text in a font's cells (`xm`, `ym` its multipliers); scalable fonts
    // take them as sizes in points.
    Bitmap text(const std::string &bytes, const FontShape &f, int xm, int ym) const;
    std::string shown(const std::string &bytes) const;

    PageModel paper_;
    const Coding *coding_;
    std::string program_file_; // a DOWNLOAD program file whose lines are coming, or empty
    long ref_x_ = 0, ref_y_ = 0, shift_ = 0;
    int direction_ = 0;
    bool mirror_ = false;
};

} // namespace zkvp

#endif
