// The label printer: framing by the command table, the label's settings and
// its printing.
#include "tspl/tspl_decoder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tspl/tspl_printer.h"

namespace zkvp {

namespace {

// Bounds the search for a line end, both for table commands framed by line and for stored program
// lines, so a stream without line ends cannot make the decoder wait forever.
constexpr size_t kLineCap = 64 * 1024; // longest command line, BITMAP data aside
// The longest word in the table, INITIALPRINTER, has 14 letters. A run of 16 can therefore match
// no row, and the word scans stop there instead of waiting for more bytes.
constexpr size_t kLongestWord = 16;

// "55 mm", "2.5" (inches) or "400 dot": a length in dots at 8 dots per mm.
bool to_dots(const std::string &s, long *dots)
{
    char *end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // strtod also accepts "inf" and "nan", which would make lround meaningless. The ceiling of 1e6
    // keeps even a length in inches, 1e6 * 25.4 * 8 = 203,200,000 dots, within a 32-bit long. On
    // failure *dots is left untouched.
    if (end == s.c_str() || !std::isfinite(v) || v < 0 || v > 1e6) return false;
    std::string unit(end);
    // strtod stops at the blank, so "55 mm" leaves " mm" here. Without the blanks removed the unit
    // would not match.
    unit.erase(std::remove(unit.begin(), unit.end(), ' '), unit.end());
    double d;
    // With 8 dots per mm, "55 mm" gives 440 dots, and "2.5" without a unit gives 2.5 * 25.4 * 8 =
    // 508.
    if (unit == "mm") d = v * kDotsPerMm;
    else if (unit == "dot" || unit == "dots") d = v;
    else if (unit.empty()) d = v * 25.4 * kDotsPerMm;
    else return false;
    *dots = std::lround(d);
    return true;
}

// Name, cell width and cell height in dots. The width is that of a narrow character; a wide one
// takes the height as its width, so TSS24.BF2 draws 12x24 and 24x24 cells. Font "0" has no cell of
// its own: its size comes from the command, in points.
const FontShape kFonts[] = {{"1", 8, 12},   {"2", 12, 20},  {"3", 16, 24},         {"4", 24, 32},
                            {"5", 32, 48},  {"6", 14, 19},  {"7", 21, 27},         {"8", 14, 25},
                            {"TSS24.BF2", 12, 24}, {"TST24.BF2", 12, 24}, {"TSS16.BF2", 8, 16}, {"TSS20.BF2", 10, 20},
                            {"0", 0, 0, true}};
// Stands for whatever .TTF or .TTC name a command gives. It is kept out of kFonts because
// find_font reaches it by the extension, not by its name.
const FontShape kTrueType = {"TrueType", 0, 0, true};

// These three texts are what the transcript says for rows without a handler; step() appends them
// to the command line.
constexpr const char *kPaper = "paper setting (no effect on the picture)";
constexpr const char *kSetting = "printer setting or paper motion (no effect on the picture)";
constexpr const char *kNotDrawn = "not drawn by this printer";

using T = TsplPrinter;

// A row gives the command word, how to find the command's end, a fixed meaning or a handler, and
// whether the handler writes its own transcript line. For those own-line rows (BITMAP and
// DOWNLOAD) step() ignores the returned text.
std::vector<TsplRow> build_table()
{
    const Length line = line_end(kLineCap);
    std::vector<TsplRow> rows = {
        {"SIZE", line, nullptr, &T::size},           {"GAP", line, kPaper, nullptr},
        {"BLINE", line, kPaper, nullptr},            {"OFFSET", line, kPaper, nullptr},
        {"DIRECTION", line, nullptr, &T::direction}, {"REFERENCE", line, nullptr, &T::reference},
        {"SHIFT", line, nullptr, &T::shift},         {"CLS", line, nullptr, &T::clear},
        {"CODEPAGE", line, nullptr, &T::code_page},  {"PRINT", line, nullptr, &T::print},
        {"BAR", line, nullptr, &T::bar},             {"BOX", line, nullptr, &T::box},
        {"REVERSE", line, nullptr, &T::reverse_or_erase}, {"ERASE", line, nullptr, &T::reverse_or_erase},
        {"CIRCLE", line, nullptr, &T::circle},       {"ELLIPSE", line, nullptr, &T::ellipse},
        {"DIAGONAL", line, nullptr, &T::diagonal},   {"TEXT", line, nullptr, &T::text_command},
        {"BLOCK", line, nullptr, &T::block},         {"BARCODE", line, nullptr, &T::barcode},
        {"QRCODE", line, nullptr, &T::qrcode},       {"DMATRIX", line, nullptr, &T::data_matrix},
        {"PDF417", line, nullptr, &T::pdf417},
        {"BITMAP", measured(6, &T::measure_bitmap), nullptr, &T::bitmap, true},
        {"DOWNLOAD", measured(8, &T::measure_download), nullptr, &T::download, true},
        {"PUTBMP", line, kNotDrawn, nullptr},        {"PUTPCX", line, kNotDrawn, nullptr},
    };
    // These words change nothing in the picture but still need rows: without them step() would
    // call them unknown, and looks_like_tspl() would not recognise a job that opens with, say,
    // SPEED.
    for (const char *w : {"SPEED", "DENSITY", "SET", "SOUND", "LIMITFEED", "SELFTEST", "HOME", "FEED", "BACKFEED",
                          "FORMFEED", "CUT", "INITIALPRINTER", "EOP", "KILL", "MOVE"})
        rows.push_back({w, line, kSetting, nullptr});
    return rows;
}

// Kept outside the table on purpose: looks_like_tspl() compares words with the table's rows, and a
// row with an empty word would match a stream that starts with no word at all.
const TsplRow kUnknown = {"", line_end(kLineCap), "unknown command, ignored", nullptr};

} // namespace

const std::vector<TsplRow> &tspl_table()
{
    // Built on first use and constant afterwards, so the row pointers taken by step() stay valid.
    static const std::vector<TsplRow> table = build_table();
    return table;
}

// Splits a command's arguments at commas. There is at least one field even for an empty string,
// and quoted fields are flagged so that digits inside quotes are not taken for numbers.
std::vector<Field> split_fields(const std::string &s)
{
    std::vector<Field> out;
    size_t i = 0;
    // The bound includes s.size() so that a trailing comma still yields an empty last field: "1,"
    // gives "1" and "".
    while (i <= s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        Field f;
        if (i < s.size() && s[i] == '"') {
            // The field ends at the last quote before the next comma that
            // follows a quote, or at the last quote of the line.
            size_t close = std::string::npos;
            // A quote inside the content does not end it unless a comma or the end follows, blanks
            // aside. For "5" pipe",1 the quote after 5 is followed by p and is kept, so the text
            // is 5" pipe.
            for (size_t k = i + 1; k < s.size(); ++k) {
                if (s[k] != '"') continue;
                size_t j = k + 1;
                while (j < s.size() && s[j] == ' ') ++j;
                if (j == s.size() || s[j] == ',') {
                    close = k;
                    break;
                }
            }
            // An unclosed field runs to the end of the line. The index then moves past the end,
            // which the bounds checks below turn into the end of the loop.
            if (close == std::string::npos) close = s.size();
            f.text = s.substr(i + 1, close - i - 1);
            f.quoted = true;
            i = close + 1;
            while (i < s.size() && s[i] != ',') ++i;
        } else {
            // Trailing blanks are dropped from an unquoted field because to_int() accepts nothing
            // after the digits: "10 ,20" must still give 10.
            size_t comma = s.find(',', i);
            if (comma == std::string::npos) comma = s.size();
            f.text = s.substr(i, comma - i);
            while (!f.text.empty() && f.text.back() == ' ') f.text.pop_back();
            i = comma;
        }
        out.push_back(f);
        if (i >= s.size()) break;
        ++i; // the comma
    }
    return out;
}

// Accepts a whole decimal number and nothing after it, so "12x" and "1.5" fail, as does an empty
// string. Larger values are held to kLargestNumber on either side, which lets later coordinate
// sums go without overflow checks. On failure *v keeps its old value, and callers rely on that for
// defaults.
bool to_int(const std::string &s, long *v)
{
    if (s.empty()) return false;
    char *end = nullptr;
    const long r = std::strtol(s.c_str(), &end, 10);
    if (*end != '\0') return false;
    *v = std::max(-kLargestNumber, std::min(r, kLargestNumber));
    return true;
}

// Built-in names must match exactly, while the file extension is compared without regard to case.
// A null result is left to the caller; TEXT and BLOCK then fall back to font 3.
const FontShape *find_font(const std::string &name)
{
    for (const FontShape &k : kFonts)
        if (name == k.name) return &k;
    if (name.size() > 4) {
        std::string ext = name.substr(name.size() - 4);
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which bytes above 0x7F would give where char is signed.
        for (char &ch : ext) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (ext == ".TTF" || ext == ".TTC") return &kTrueType;
    }
    return nullptr;
}

// The base class is built before paper_, so note() is usable as soon as the callback exists. Text
// is read as GBK until a CODEPAGE command changes coding_.
TsplPrinter::TsplPrinter(const Settings &s, Output &out)
    : WindowDecoder(s, out), paper_(settings_, out, [this](const std::string &t) { note(t); }), coding_(&gbk_coding())
{
    paper_.label_size(800, 400); // 100 mm x 50 mm until SIZE says otherwise
}

// Turns stream bytes in the current code page into UTF-8 for the transcript. The same bytes can
// read differently after a CODEPAGE command.
std::string TsplPrinter::shown(const std::string &bytes) const
{
    return to_utf8(*coding_, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

// Status and control bytes a label printer answers outside the lines.
size_t TsplPrinter::status_query(const uint8_t *p, size_t n, bool final)
{
    // A result of 0 asks for more bytes. At the end of the stream none will come, so the lone ESC
    // is reported and consumed instead.
    if (n < 2) return final ? (line(p, n, "ESC at the end of the stream"), n) : 0;
    if (p[1] == 0x76) {
        // The status is read once, so the byte sent back and the one written in the transcript
        // agree.
        const uint8_t now = settings_.status_now();
        out_.answer({now});
        line(p, 2, "status request: answered " + std::to_string(now));
        return 2;
    }
    if (p[1] != '!') {
        line(p, 2, "unknown escape in a TSPL stream: both bytes ignored");
        return 2;
    }
    if (n < 3) return final ? (line(p, n, "ESC ! at the end of the stream"), n) : 0;
    if (p[2] == '?') {
        const uint8_t now = settings_.status_now();
        out_.answer({now});
        line(p, 3, "status request (ESC !?): answered " + std::to_string(now));
    } else {
        // A byte outside printable ASCII is shown as a question mark to keep control bytes out of
        // the transcript.
        line(p, 3, std::string("ESC ! ") + static_cast<char>(p[2] >= 0x20 && p[2] < 0x7F ? p[2] : '?') +
                       " (no effect on the label)");
    }
    return 3;
}

// DOWNLOAD [n,]"NAME",SIZE,DATA stores SIZE bytes of a file (a font, a
// picture) in the printer; DOWNLOAD [n,]"NAME" alone begins a program file,
// whose lines up to EOP are stored, not run. Neither draws anything, and
// the file's bytes are no commands.
namespace {

// What the first bytes of a DOWNLOAD say: the quoted name, and whether
// ",SIZE," follows it (at most 10 digits) and where the data then begin.
// Looked for within the first 256 bytes and before the line's end.
struct DownloadHead {
    bool named = false;
    size_t name_from = 0, name_to = 0; // the name's bytes, without the quotes
    bool sized = false;
    size_t size = 0;
    size_t head = 0;       // where the data begin (sized)
    size_t line_bytes = 0; // through the line end, 0 when none is there yet
    bool size_cut = false; // the bytes end inside ",SIZE,"
};

// For DOWNLOAD "A.BMP",5, the opening quote is at 9, so name_from is 10, name_to 15, size 5 and
// head 19; the whole command then takes 24 bytes.
DownloadHead download_head(const uint8_t *p, size_t n)
{
    DownloadHead d;
    const size_t look = std::min<size_t>(n, 256);
    const uint8_t *end = std::find(p, p + look, '\n');
    d.line_bytes = end < p + look ? static_cast<size_t>(end - p) + 1 : 0;
    // Both quotes must come before the line end, or a quote from a later command could be taken
    // for this one's name.
    const size_t limit = d.line_bytes ? d.line_bytes : look;
    const uint8_t *open = std::find(p, p + limit, '"');
    const uint8_t *close = open < p + limit ? std::find(open + 1, p + limit, '"') : p + limit;
    if (close == p + limit) return d;
    d.named = true;
    d.name_from = static_cast<size_t>(open - p) + 1;
    d.name_to = static_cast<size_t>(close - p);
    size_t k = d.name_to + 1;
    // When the bytes stop right after the closing quote, it is still open whether a size follows,
    // hence size_cut. Another byte than a comma settles it: this is a program file.
    if (k >= look || p[k] != ',') {
        d.size_cut = k >= look;
        return d;
    }
    size_t digits = 0;
    // The loop stops after ten digits. An eleventh then stands where the comma should be, and the
    // command is not treated as sized.
    for (++k; k < look && std::isdigit(p[k]) && digits < 10; ++k, ++digits) d.size = d.size * 10 + (p[k] - '0');
    if (digits > 0 && k < look && p[k] == ',') {
        d.sized = true;
        d.head = k + 1;
    }
    d.size_cut = k >= look;
    return d;
}

} // namespace

// Tells how many bytes the command takes, or 0 while that cannot be told. The result may exceed n
// while a file's data are still arriving.
size_t TsplPrinter::measure_download(const uint8_t *p, size_t n, bool final, const Settings &settings)
{
    const DownloadHead d = download_head(p, n);
    // download_head() looks at no more than 256 bytes, so once that many are here, waiting could
    // not change its answer.
    const bool more_may_come = !final && n < 256;
    // This test comes before the one on line_bytes because a line feed found after the size may be
    // part of the file's data.
    if (d.sized) return d.size > settings.max_picture_bytes ? d.head : d.head + d.size; // the handler passes big data over
    if (d.named && d.size_cut && more_may_come) return 0;
    // No name yet, or a program file: the line, when it is all there.
    if (d.line_bytes) return d.line_bytes;
    return more_may_come ? 0 : std::min<size_t>(n, 256);
}

// Parses the same head that measure_download() measured, then either passes over the data of a
// sized file or opens a program file.
std::string TsplPrinter::download(const Line &l)
{
    const DownloadHead d = download_head(l.p, l.size);
    const std::string name = d.named ? shown(std::string(l.p + d.name_from, l.p + d.name_to)) : "";
    // An empty name must be refused here: program_file_ being non-empty is what tells step() that
    // lines are being stored.
    if (name.empty()) return line(l.p, l.size, "DOWNLOAD without a file name: ignored"), "";
    if (d.sized) {
        const size_t given = l.size - d.head;
        if (d.size > settings_.max_picture_bytes) {
            line(l.p, l.size, "DOWNLOAD \"" + name + "\" of " + num(static_cast<long>(d.size)) +
                                  " bytes: stored by the printer, its bytes passed over (no commands)");
            // Here the framed command was the head alone, so the data still lie ahead in the
            // stream and have to be skipped, or they would be run as commands.
            skip(d.size, "downloaded file data");
            return "";
        }
        line(l.p, l.size, "DOWNLOAD \"" + name + "\", " + num(static_cast<long>(d.size)) + " bytes" +
                              (given < d.size ? " (the stream ends after " + num(static_cast<long>(given)) + ")" : "") +
                              ": a file stored in the printer (a font or a picture), its bytes no commands");
        return "";
    }
    // From here on step() sends what follows to stored_line() until an EOP line clears the name
    // again.
    program_file_ = name;
    line(l.p, l.size, "DOWNLOAD \"" + name + "\": a program file begins; its lines up to EOP are stored, not run");
    return "";
}

size_t TsplPrinter::stored_line(const uint8_t *p, size_t n, bool final)
{
    size_t size = 0, taken = 0;
    if (!framed(line_end(kLineCap), "stored line", p, n, final, &size, &taken)) return taken;
    std::string raw(reinterpret_cast<const char *>(p), size);
    while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.pop_back();
    const size_t word = raw.find_first_of(" \t");
    // EOP has to be the first word with no blank before it; blanks or other text may follow it.
    if (raw.substr(0, word) == "EOP") {
        line(p, size, "EOP: the end of the program file \"" + program_file_ + "\" (stored, not run)");
        program_file_.clear();
        return size;
    }
    std::string text = shown(raw);
    if (text.size() > 120) text = text.substr(0, 117) + "...";
    line(p, size, text + ": stored in the program file \"" + program_file_ + "\", not run");
    return size;
}

// Handles one command at the front of the window and returns the bytes it took, or 0 to wait for
// more. At least one byte must be present. Stored program lines are tested first, so an ESC inside
// a program file is stored and not answered.
size_t TsplPrinter::step(const uint8_t *p, size_t n, bool final)
{
    if (!program_file_.empty()) return stored_line(p, n, final);
    if (p[0] == 0x1B) return status_query(p, n, final);
    // The command word picks the row, and the row how far the command goes.
    size_t w = 0;
    while (w < n && w < kLongestWord && std::isalnum(p[w])) ++w;
    // The word may continue in the next bytes: "SI" could still become SIZE.
    if (w == n && !final && w < kLongestWord) return 0;
    const std::string word(reinterpret_cast<const char *>(p), w);
    const TsplRow *row = &kUnknown;
    for (const TsplRow &r : tspl_table())
        if (word == r.word) row = &r;
    size_t size = 0, taken = 0;
    if (!framed(row->length, word, p, n, final, &size, &taken)) return taken;
    std::string raw(reinterpret_cast<const char *>(p), size);
    while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.pop_back();
    size_t sp = 0;
    while (sp < raw.size() && raw[sp] != ' ' && raw[sp] != '\t') ++sp;
    // The arguments start after the first blank. n goes along as well as size, since the BITMAP
    // handler has to look past the framed bytes when it skips large data.
    Line l{p, size, n, split_fields(sp < raw.size() ? raw.substr(sp + 1) : ""), {}, {}};
    l.v.assign(l.f.size(), 0);
    l.ok.assign(l.f.size(), false);
    // v and ok run parallel to f. A quoted "12" is text and leaves ok false, so number checks such
    // as ints() can tell it from a bare 12.
    for (size_t i = 0; i < l.f.size(); ++i) l.ok[i] = !l.f[i].quoted && to_int(l.f[i].text, &l.v[i]);
    if (row->own_line) {
        (this->*row->run)(l);
    } else if (raw.find_first_not_of(" \t") == std::string::npos) {
        line(p, size, "empty line");
    } else {
        std::string text = shown(raw);
        if (text.size() > 120) text = text.substr(0, 117) + "...";
        // A word must stand alone: "SIZEX" is no SIZE.
        const bool alone = sp == word.size();
        line(p, size, text + ": " + (!alone ? kUnknown.meaning : row->run ? (this->*row->run)(l) : row->meaning));
    }
    paper_.flush();
    return size;
}

// Reads the fields' text and not l.v, because "55 mm" is no plain integer. Both sides must come
// out positive; a malformed command keeps the former label size.
std::string TsplPrinter::size(const Line &l)
{
    long w = 0, h = 0;
    if (l.f.size() < 2 || !to_dots(l.f[0].text, &w) || !to_dots(l.f[1].text, &h) || w <= 0 || h <= 0)
        return kMalformed;
    std::string m;
    const long cap = settings_.max_label_dots;
    if (w > cap || h > cap) {
        m = " (larger than " + num(cap) + " dots: cut to that)";
        w = std::min(w, cap);
        h = std::min(h, cap);
    }
    paper_.label_size(static_cast<int>(w), static_cast<int>(h));
    return "label " + num(w) + "x" + num(h) + " dots" + m;
}

std::string TsplPrinter::direction(const Line &l)
{
    if (!l.ints(1)) return kMalformed;
    // Neither setting touches what is already drawn. print() hands both to the paper, so a
    // DIRECTION given after the drawing commands still applies to that label.
    direction_ = l.v[0] ? 1 : 0;
    mirror_ = l.f.size() >= 2 && l.ok[1] && l.v[1] != 0;
    return std::string("direction ") + num(direction_) +
           (direction_ ? ": the label comes out turned by 180 degrees" : ": labels upright") +
           (mirror_ ? ", mirrored" : "");
}

std::string TsplPrinter::reference(const Line &l)
{
    if (!l.ints(2)) return kMalformed;
    // The origin is added when an element is placed, so elements drawn earlier stay where they
    // are.
    ref_x_ = l.v[0];
    ref_y_ = l.v[1];
    return "origin at " + num(l.v[0]) + "," + num(l.v[1]);
}

std::string TsplPrinter::shift(const Line &l)
{
    if (!l.ints(1)) return kMalformed;
    // With two numbers the second is the vertical shift and the first is ignored: "SHIFT 5,20" and
    // "SHIFT 20" both move later elements down by 20.
    shift_ = l.f.size() >= 2 && l.ok[1] ? l.v[1] : l.v[0];
    return "everything moved down by " + num(shift_) + " dots";
}

std::string TsplPrinter::clear(const Line &)
{
    // Clears the drawing alone; origin, shift, direction and code page remain in force for the
    // next label.
    paper_.label_clear();
    return "label cleared";
}

std::string TsplPrinter::code_page(const Line &l)
{
    if (l.f.empty()) return kMalformed;
    // The field is looked up as text, since a code page may be given by a name. An unknown one
    // keeps the current coding.
    const Coding *c = tspl_code_page(l.f[0].text);
    if (!c) return "code page \"" + l.f[0].text + "\" not one this printer holds, " + coding_->name + " kept";
    coding_ = c;
    return std::string("text is read as code page ") + c->name;
}

std::string TsplPrinter::print(const Line &l)
{
    long sets = 1, copies = 1;
    if (l.f.empty() || !to_int(l.f[0].text, &sets) || sets < 1) return kMalformed;
    // The second number is optional and stays 1 when absent, but when given it must be valid.
    // "PRINT 2,3" means two sets of three copies.
    if (l.f.size() >= 2 && (!to_int(l.f[1].text, &copies) || copies < 1)) return kMalformed;
    paper_.label_print(direction_ != 0, mirror_, static_cast<int>(std::min(sets, 1000000L)),
                       static_cast<int>(std::min(copies, 1000000L)));
    return "print " + num(sets) + " label" + (sets > 1 ? "s" : "") + ", " + num(copies) + " cop" +
           (copies > 1 ? "ies" : "y") + " each";
}

// Turns an element if asked, moves it by the origin and shift, draws it and records its mark. It
// returns text for the transcript, empty unless the rotation was not one of the four angles.
std::string TsplPrinter::place(const Bitmap &b, long x, long y, long rotation, Blend blend, const Mark *what)
{
    std::string note;
    int deg = 0;
    if (rotation == 90 || rotation == 180 || rotation == 270)
        deg = static_cast<int>(rotation);
    else if (rotation != 0)
        note = ", rotation " + std::to_string(rotation) + " is not 0, 90, 180 or 270: drawn unrotated";
    // Unrotated elements are placed as they are, without a copy.
    Bitmap turned;
    if (deg != 0) turned = rotated(b, deg);
    const Bitmap &r = deg != 0 ? turned : b;
    // Stream numbers are held to +-kLargestNumber, so these sums cannot
    // overflow; a corner far beyond any label puts nothing on it.
    constexpr long kReach = 100000;
    const auto far = [](long v) { return v < -kReach || v > kReach; };
    long left = x + ref_x_, top = y + ref_y_ + shift_;
    // The given point stays the element's own top-left corner while it turns clockwise. An element
    // of 100x20 at x becomes 20x100 at 90 degrees and covers x - 19 to x; at 270 degrees it covers
    // y - 99 to y.
    if (deg == 90) left -= r.width - 1;
    else if (deg == 180) {
        left -= r.width - 1;
        top -= r.height - 1;
    } else if (deg == 270) top -= r.height - 1;
    // This test must come before the casts to int below. No mark is recorded for such an element.
    if (far(left) || far(top)) {
        paper_.label_touch();
        return note;
    }
    paper_.draw(r, static_cast<int>(left), static_cast<int>(top), blend);
    // The caller's mark carries text and kind with zeros for its place. Position and size are
    // filled in here, after rotation, when they are known. Inverted and erased areas pass no mark.
    if (what) {
        Mark m = *what;
        m.x = static_cast<int>(left);
        m.y = static_cast<int>(top);
        m.width = r.width;
        m.height = r.height;
        paper_.mark(std::move(m));
    }
    return note;
}

void TsplPrinter::end_of_stream()
{
    // The first case means that the job produced no picture at all, the second that an earlier
    // label did come out.
    if (paper_.label_drawn() && paper_.labels_printed() == 0)
        note("the stream ended with a label drawn but never printed: no picture written");
    else if (paper_.label_drawn())
        note("the stream ended with drawing after the last PRINT: not printed");
}

std::unique_ptr<Decoder> make_tspl_decoder(const Settings &settings, Output &out)
{
    return std::make_unique<TsplPrinter>(settings, out);
}

bool looks_like_tspl(const uint8_t *data, size_t size, bool *complete)
{
    // The label printers' status query ESC ! ? as the first bytes: a client
    // asking a label printer for its status before the job (in ESC/POS the
    // same bytes would set undefined print-mode bits). It is decided at
    // once, since the client waits for the answer before it sends more.
    static const uint8_t kStatusQuery[] = {0x1B, 0x21, 0x3F};
    // Compares as many bytes as are present, so a lone ESC already counts as a possible query but
    // leaves *complete false: an ESC/POS stream may start the same way.
    const size_t query_bytes = size < sizeof kStatusQuery ? size : sizeof kStatusQuery;
    if (query_bytes > 0 && std::equal(data, data + query_bytes, kStatusQuery)) {
        *complete = query_bytes == sizeof kStatusQuery;
        return true;
    }
    size_t i = 0;
    while (i < size && (data[i] == '\r' || data[i] == '\n' || data[i] == ' ')) ++i;
    std::string word;
    while (i < size && word.size() < kLongestWord && std::isupper(data[i])) word.push_back(static_cast<char>(data[i++]));
    bool known = false;
    for (const TsplRow &r : tspl_table()) known = known || word == r.word;
    // The word may go on in bytes not yet here. "PRINT" gives true and "PRIN" false, both with
    // *complete false, so the result is an answer for a stream that ends now.
    if (i == size) {
        *complete = false;
        return known;
    }
    *complete = true;
    // A known word followed by something else, such as "SIZE=", is not accepted as a command line.
    const bool ends = data[i] == ' ' || data[i] == '\r' || data[i] == '\n';
    return ends && known;
}

} // namespace zkvp
