/*
 * Turns a label printer's TSPL byte stream into label pictures and a transcript of what each
 * command did. step() answers status queries, gives BITMAP with its binary data to bitmap(), and
 * cuts everything else into lines whose fields command() acts on. Both draw on one canvas that
 * lasts between calls, mostly through place(), which applies the origin, shift and rotation in
 * force at that moment. PRINT copies the canvas into a waiting list, and step() hands the pages on
 * after the command's transcript line. looks_like_tspl() judges from the first bytes whether a
 * stream is of this kind.
 */
#include "tspl_decoder.h"

#include <zint.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "barcode.h"
#include "code_pages.h"

namespace zkvp {

namespace {

// A line that reaches this length without a line end is given up by step(), which would otherwise
// wait for ever more bytes.
constexpr size_t kLineCap = 64 * 1024; // longest command line, BITMAP data aside
constexpr double kDotsPerMm = 8.0;

// Used only to recognise a stream in looks_like_tspl(); command() compares words by itself, so a
// new command has to be added in both places.
const char *const kCommandWords[] = {
    "SIZE", "GAP", "BLINE", "OFFSET", "SPEED", "DENSITY", "DIRECTION", "REFERENCE", "SHIFT", "CLS", "TEXT", "BARCODE",
    "QRCODE", "BAR", "BOX", "BITMAP", "PRINT", "SET", "CODEPAGE", "HOME", "FEED", "BACKFEED", "FORMFEED", "CUT",
    "SOUND", "LIMITFEED", "REVERSE", "ERASE", "CIRCLE", "DIAGONAL", "SELFTEST", "INITIALPRINTER", "EOP", "DOWNLOAD",
    "KILL", "MOVE", "PUTBMP", "PUTPCX", "BLOCK", "ELLIPSE"};

// The whole word must match in capitals; "BAR" does not match "BARCODE", nor the other way round.
bool is_command_word(const std::string &w)
{
    for (const char *k : kCommandWords)
        if (w == k) return true;
    return false;
}

std::string num(long v) { return std::to_string(v); }

// Fields of a command line after its word: split at commas outside quotes,
// blanks trimmed; a quoted field keeps its text without the quotes.
struct Field {
    std::string text;
    bool quoted = false;
};

// An empty string gives one empty field, and a comma at the end gives an empty last field: "1,"
// has two. Callers can therefore not take a field's presence as a sign that it holds something.
std::vector<Field> split_fields(const std::string &s)
{
    std::vector<Field> out;
    size_t i = 0;
    while (i <= s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        Field f;
        if (i < s.size() && s[i] == '"') {
            // The field ends at the last quote before the next comma that
            // follows a quote, or at the last quote of the line.
            size_t close = std::string::npos;
            // A quote closes the field only when a comma or the line end follows it, blanks aside,
            // so quotes inside the content survive: "5" pipe" with its outer quotes yields 5" pipe
            // as one field.
            for (size_t k = i + 1; k < s.size(); ++k) {
                if (s[k] != '"') continue;
                size_t j = k + 1;
                while (j < s.size() && s[j] == ' ') ++j;
                if (j == s.size() || s[j] == ',') {
                    close = k;
                    break;
                }
            }
            // Without a closing quote the rest of the line is the text, commas included. i then
            // lands beyond the end, which the check below the push takes as the end of the line.
            if (close == std::string::npos) close = s.size();
            f.text = s.substr(i + 1, close - i - 1);
            f.quoted = true;
            i = close + 1;
            while (i < s.size() && s[i] != ',') ++i;
        } else {
            // An unquoted field runs to the next comma, and trailing blanks are dropped so that
            // "10 ,20" still gives a clean number.
            size_t comma = s.find(',', i);
            if (comma == std::string::npos) comma = s.size();
            f.text = s.substr(i, comma - i);
            while (!f.text.empty() && f.text.back() == ' ') f.text.pop_back();
            i = comma;
        }
        // Pushed even when empty, since the position of a field is its meaning to the commands.
        out.push_back(f);
        if (i >= s.size()) break;
        ++i; // the comma
    }
    return out;
}

// Numbers of a stream are held to +-kLargestNumber: far beyond any label
// (so nothing that small a bound changes is ever drawn), and small enough
// that positions, sizes, the reference point and the shift can be added up
// in an int without overflowing.
constexpr long kLargestNumber = 1000000;

// Reads a whole field as a decimal number. On failure *v is left untouched, which callers use to
// keep their defaults.
bool to_int(const std::string &s, long *v)
{
    if (s.empty()) return false;
    char *end = nullptr;
    // strtol stops at its own limits for huge input, so the clamp that follows holds for any
    // length of digits: "5000000" is accepted as 1000000.
    const long r = std::strtol(s.c_str(), &end, 10);
    // Anything left after the digits refuses the field: "12a" and "2.5" are not numbers here.
    if (*end != '\0') return false;
    *v = std::max(-kLargestNumber, std::min(r, kLargestNumber));
    return true;
}

// "55 mm", "2.5" (inches) or "400 dot": a length in dots at 8 dots per mm.
bool to_dots(const std::string &s, long *dots)
{
    // At 8 dots per mm, "55 mm" is 440 dots, "2.5" is 2.5 * 25.4 * 8 = 508, and "400 dot" stays
    // 400.
    char *end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // Refuses text without a number, negative values, infinity and NaN; the upper bound keeps the
    // rounded product within a long.
    if (end == s.c_str() || !std::isfinite(v) || v < 0 || v > 1e6) return false;
    std::string unit(end);
    // Blanks are removed so that "55mm" and "55 mm" mean the same.
    unit.erase(std::remove(unit.begin(), unit.end(), ' '), unit.end());
    double d;
    if (unit == "mm") d = v * kDotsPerMm;
    else if (unit == "dot" || unit == "dots") d = v;
    else if (unit.empty()) d = v * 25.4 * kDotsPerMm;
    else return false;
    *dots = std::lround(d);
    return true;
}

struct FontShape {
    const char *name;
    int w, h;
};

// Width and height of a single-byte character's cell. The order counts: the text under barcodes
// takes index 1 and unknown fonts fall back to index 2, so new fonts go at the end.
const FontShape kFonts[] = {{"1", 8, 12},   {"2", 12, 20},  {"3", 16, 24},         {"4", 24, 32},
                            {"5", 32, 48},  {"6", 14, 19},  {"7", 21, 27},         {"8", 14, 25},
                            {"TSS24.BF2", 12, 24}, {"TST24.BF2", 12, 24}, {"TSS16.BF2", 8, 16}, {"TSS20.BF2", 10, 20}};

// The decoder's state over a whole stream. Origin, shift and size act on what is drawn after them,
// while direction and mirroring are applied to the finished label at PRINT.
class TsplDecoder final : public WindowDecoder {
public:
    TsplDecoder(const Settings &s, Output &out) : WindowDecoder(s, out) {}

protected:
    size_t step(const uint8_t *p, size_t n, bool final) override;
    void end_of_stream() override;

private:
    // Allocates the canvas at its first use, so a stream that draws without a CLS works, and a
    // SIZE costs no memory until something needs the picture.
    void ensure_canvas()
    {
        if (canvas_.empty()) canvas_ = Bitmap(width_, height_);
    }
    // Puts a drawn element with its top-left corner at (x, y) before
    // rotation, turned clockwise about that point. A rotation other than 0,
    // 90, 180 or 270 is drawn unrotated, as the printers take it; the note
    // for the transcript says so (empty otherwise).
    std::string place(const Bitmap &b, long x, long y, long rotation, Blend blend = Blend::Or);
    Bitmap text(const std::string &gbk_bytes, const FontShape &f, int xm, int ym) const;
    std::string command(const std::string &word, const std::vector<Field> &f, const std::string &raw);
    size_t bitmap(const uint8_t *p, size_t n, bool final);

    long width_ = 800, height_ = 400; // 100 mm x 50 mm until SIZE says otherwise
    // Added to the position of every element as it is drawn; shift_ moves it vertically only. A
    // later change leaves what is already on the canvas where it is.
    long ref_x_ = 0, ref_y_ = 0, shift_ = 0;
    int direction_ = 0;
    bool mirror_ = false;
    // Empty at the start and after SIZE, until something draws, clears or prints. PRINT does not
    // clear it, so a second PRINT without CLS shows the same content again.
    Bitmap canvas_;
    // Pages made by PRINT that wait for step() to hand them on.
    std::vector<Page> printed_;
    // True while the canvas holds drawing that no PRINT has taken; SIZE and CLS drop it.
    // end_of_stream() uses it to report a lost label.
    bool drawn_ = false;
    int labels_ = 0;
};

std::string TsplDecoder::place(const Bitmap &b, long x, long y, long rotation, Blend blend)
{
    // The canvas has to exist before the blit at the end, because the first element may come
    // before any CLS.
    ensure_canvas();
    drawn_ = true;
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
    // The turned bitmap is moved so that the original top-left corner stays at (x, y). With no
    // origin or shift, a 100x20 element at (200,50) turned by 90 is 20x100 and starts at (181,50);
    // turned by 180 it starts at (101,31), and turned by 270 at (200,-49).
    long left = x + ref_x_, top = y + ref_y_ + shift_;
    if (deg == 90) left -= r.width - 1;
    else if (deg == 180) {
        left -= r.width - 1;
        top -= r.height - 1;
    } else if (deg == 270) top -= r.height - 1;
    // Nothing is blitted, but the rotation note is still returned for the transcript.
    if (far(left) || far(top)) return note;
    blit(canvas_, r, static_cast<int>(left), static_cast<int>(top), blend);
    return note;
}

// Builds the line at its natural size from one cell per character and scales it once at the end.
// Widths are summed first because single-byte and double-byte characters have cells of different
// width.
Bitmap TsplDecoder::text(const std::string &s, const FontShape &f, int xm, int ym) const
{
    static const Font no_font;
    // Settings may carry no font; an empty Font then takes its place so that the loop needs no
    // special case.
    const Font &font = settings_.font ? *settings_.font : no_font;
    std::vector<Bitmap> cells;
    int width = 0;
    const auto *b = reinterpret_cast<const uint8_t *>(s.data());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = b[i];
        bool wide = false;
        // A byte from 0x80 up should begin a GBK pair. If it is the last byte or the pair does not
        // decode, it becomes the replacement character U+FFFD in a wide cell and only this byte is
        // used, so the next one is read afresh.
        if (b[i] >= 0x80) {
            cp = 0xFFFD;
            wide = true;
            if (i + 1 < s.size() && gbk::decode_pair(b[i], b[i + 1])) {
                cp = gbk::decode_pair(b[i], b[i + 1]);
                ++i;
            }
        }
        // Text beyond twice the longest label side cannot be on the label.
        if ((width + f.h) * xm > 2 * settings_.max_label_dots) break;
        // Wide characters get a square cell as wide as the font is high: in font 3 they take 24x24
        // dots beside 16x24 for the others.
        cells.push_back(font.cell(cp, wide ? f.h : f.w, f.h, wide));
        width += cells.back().width;
    }
    Bitmap line(width, f.h);
    int x = 0;
    for (const Bitmap &c : cells) {
        blit(line, c, x, 0);
        x += c.width;
    }
    return scaled(line, xm, ym);
}

// Handles one item at the start of the window and returns how many bytes it used, or 0 when it
// needs more bytes to decide. p[0] is read at once, so n must be at least 1. With `final` set no
// more bytes will come, and what is there is used as it is.
size_t TsplDecoder::step(const uint8_t *p, size_t n, bool final)
{
    // Status and control bytes a label printer answers outside the lines.
    if (p[0] == 0x1B) {
        // The comma operator writes the transcript line and then yields n, so an unfinished escape
        // at the stream's end is used up.
        if (n < 2) return final ? (line(p, n, "ESC at the end of the stream"), n) : 0;
        if (p[1] == 0x76) {
            out_.answer({settings_.status});
            line(p, 2, "status request: answered " + std::to_string(settings_.status));
            return 2;
        }
        if (p[1] == '!') {
            // The third byte separates the status query from other uses, so nothing is answered
            // until it has arrived.
            if (n < 3) return final ? (line(p, n, "ESC ! at the end of the stream"), n) : 0;
            if (p[2] == '?') {
                out_.answer({settings_.status});
                line(p, 3, "status request (ESC !?): answered " + std::to_string(settings_.status));
            } else {
                line(p, 3, std::string("ESC ! ") + static_cast<char>(p[2] >= 0x20 && p[2] < 0x7F ? p[2] : '?') +
                               " (no effect on the label)");
            }
            return 3;
        }
        line(p, 2, "unknown escape in a TSPL stream: both bytes ignored");
        return 2;
    }
    // The command word decides whether the line holds binary data.
    size_t w = 0;
    while (w < n && w < 16 && std::isalpha(p[w])) ++w;
    // Tested before any search for a line end, because raw bitmap data may contain that byte.
    // Requiring a byte after the six letters makes sure the word is complete and not the start of
    // a longer one.
    if (w == 6 && std::memcmp(p, "BITMAP", 6) == 0 && (n > 6 || final)) return bitmap(p, n, final);
    // So far only letters have come, and they may still turn into BITMAP, so the line must not be
    // treated as text yet.
    if (w == n && !final && w < 16) return 0;

    size_t end = 0;
    bool found = false;
    for (; end < n && end < kLineCap; ++end)
        if (p[end] == '\n') {
            found = true;
            break;
        }
    // Without a line end there are three cases: the line is too long, more bytes may still come,
    // or the stream is over.
    if (!found) {
        if (end >= kLineCap) {
            // The loop has passed kLineCap bytes, so 16 of them are surely in the window. They
            // stand for the line in the transcript and skip_through drops the rest up to its end.
            line(p, 16, "line longer than " + num(static_cast<long>(kLineCap)) + " bytes");
            skip_through('\n', settings_.max_picture_bytes, "the rest of the long line");
            return 16;
        }
        if (!final) return 0;
        end = n; // the last line of the stream has no line end
    } else {
        // The line end counts as used, so the next call starts at the following command.
        ++end;
    }
    // raw loses its line ends, CR as well as LF, before it is split; otherwise a CR would stick to
    // the last field or to a word like CLS.
    std::string raw(reinterpret_cast<const char *>(p), end);
    while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.pop_back();
    size_t sp = 0;
    while (sp < raw.size() && raw[sp] != ' ' && raw[sp] != '\t') ++sp;
    const std::string word = raw.substr(0, sp);
    std::string rest = sp < raw.size() ? raw.substr(sp + 1) : "";
    // Only the transcript uses this UTF-8 text; the fields keep the stream's own bytes, which
    // text() decodes later.
    std::string shown = gbk::to_utf8(reinterpret_cast<const uint8_t *>(raw.data()), raw.size());
    if (shown.size() > 120) shown = shown.substr(0, 117) + "...";
    std::string meaning;
    if (raw.empty() || raw.find_first_not_of(" \t") == std::string::npos)
        meaning = "empty line";
    else
        meaning = shown + ": " + command(word, split_fields(rest), raw);
    line(p, end, meaning);
    // Done after the line is written, so a page follows its PRINT command in the output. The list
    // is then cleared because its pages have been moved from.
    for (Page &pg : printed_) out_.page(std::move(pg));
    printed_.clear();
    return end;
}

std::string TsplDecoder::command(const std::string &word, const std::vector<Field> &f, const std::string &)
{
    std::vector<long> v(f.size(), 0);
    std::vector<bool> ok(f.size(), false);
    // v and ok run parallel to f. A quoted field is not a number even if it holds digits, and a
    // field that fails keeps 0 in v, so optional fields must be tested through ok.
    for (size_t i = 0; i < f.size(); ++i) ok[i] = !f[i].quoted && to_int(f[i].text, &v[i]);
    auto ints = [&](size_t count) {
        if (f.size() < count) return false;
        for (size_t i = 0; i < count; ++i)
            if (!ok[i]) return false;
        return true;
    };
    const std::string bad = "malformed, ignored";
    if (word == "SIZE") {
        long w = 0, h = 0;
        if (f.size() < 2 || !to_dots(f[0].text, &w) || !to_dots(f[1].text, &h) || w <= 0 || h <= 0) return bad;
        std::string m;
        const long cap = settings_.max_label_dots;
        // Each side is limited by itself, so an overlong label keeps its width: with a cap of
        // 4000, 800x9000 becomes 800x4000.
        if (w > cap || h > cap) {
            m = " (larger than " + num(cap) + " dots: cut to that)";
            w = std::min(w, cap);
            h = std::min(h, cap);
        }
        width_ = w;
        height_ = h;
        // Whatever was drawn under the old size is dropped; ensure_canvas() allocates the new size
        // when it is needed.
        canvas_ = Bitmap();
        drawn_ = false;
        return "label " + num(w) + "x" + num(h) + " dots" + m;
    }
    if (word == "GAP" || word == "BLINE" || word == "OFFSET") return "paper setting (no effect on the picture)";
    // These words are listed so that the transcript calls them harmless settings instead of
    // unknown commands.
    if (word == "SPEED" || word == "DENSITY" || word == "SET" || word == "CODEPAGE" || word == "SOUND" ||
        word == "LIMITFEED" || word == "SELFTEST" || word == "HOME" || word == "FEED" || word == "BACKFEED" ||
        word == "FORMFEED" || word == "CUT" || word == "INITIALPRINTER" || word == "EOP" || word == "KILL" ||
        word == "MOVE" || word == "DOWNLOAD")
        return "printer setting or paper motion (no effect on the picture)";
    if (word == "DIRECTION") {
        if (!ints(1)) return bad;
        direction_ = v[0] ? 1 : 0;
        // Without a second number mirroring is switched off again and does not keep its earlier
        // value.
        mirror_ = f.size() >= 2 && ok[1] && v[1] != 0;
        return std::string("direction ") + num(direction_) +
               (direction_ ? ": the label comes out turned by 180 degrees" : ": labels upright") +
               (mirror_ ? ", mirrored" : "");
    }
    if (word == "REFERENCE") {
        if (!ints(2)) return bad;
        ref_x_ = v[0];
        ref_y_ = v[1];
        return "origin at " + num(v[0]) + "," + num(v[1]);
    }
    if (word == "SHIFT") {
        if (!ints(1)) return bad;
        // Of two values the second is the vertical one and the first is not used: "SHIFT 8,16"
        // moves down by 16, "SHIFT 8" by 8.
        shift_ = f.size() >= 2 && ok[1] ? v[1] : v[0];
        return "everything moved down by " + num(shift_) + " dots";
    }
    if (word == "CLS") {
        canvas_ = Bitmap(width_, height_);
        drawn_ = false;
        return "label cleared";
    }
    if (word == "BAR") {
        if (!ints(4)) return bad;
        ensure_canvas();
        drawn_ = true;
        // Drawn straight on the canvas without place(), so origin and shift are added here. Each
        // number is within +-1000000, so the sums fit an int.
        canvas_.fill_rect(static_cast<int>(v[0] + ref_x_), static_cast<int>(v[1] + ref_y_ + shift_),
                          static_cast<int>(std::min(v[2], 100000L)), static_cast<int>(std::min(v[3], 100000L)));
        return "bar " + num(v[2]) + "x" + num(v[3]) + " at " + num(v[0]) + "," + num(v[1]);
    }
    if (word == "BOX") {
        if (!ints(5)) return bad;
        const long t = v[4];
        if (t <= 0) return "box with line thickness " + num(t) + ": nothing drawn";
        ensure_canvas();
        drawn_ = true;
        // BOX gives two opposite corners, not a size, so both get the origin and the shift.
        const long x0 = v[0] + ref_x_, y0 = v[1] + ref_y_ + shift_, x1 = v[2] + ref_x_, y1 = v[3] + ref_y_ + shift_;
        const int w = static_cast<int>(std::min(x1 - x0, 100000L)), h = static_cast<int>(std::min(y1 - y0, 100000L));
        const int th = static_cast<int>(std::min(t, 10000L));
        // The lines lie inside the corners: for 10,10,210,110 with thickness 4 the lower line
        // starts at y = 106 and the right one at x = 206.
        canvas_.fill_rect(static_cast<int>(x0), static_cast<int>(y0), w, th);
        canvas_.fill_rect(static_cast<int>(x0), static_cast<int>(y1 - th), w, th);
        canvas_.fill_rect(static_cast<int>(x0), static_cast<int>(y0), th, h);
        canvas_.fill_rect(static_cast<int>(x1 - th), static_cast<int>(y0), th, h);
        return "box from " + num(v[0]) + "," + num(v[1]) + " to " + num(v[2]) + "," + num(v[3]) + ", lines " + num(t) +
               " dots";
    }
    if (word == "REVERSE" || word == "ERASE") {
        if (!ints(4)) return bad;
        ensure_canvas();
        // Clamping to the label size bounds the memory for the area, and negative sizes become 0.
        Bitmap area(static_cast<int>(std::clamp(v[2], 0L, width_)), static_cast<int>(std::clamp(v[3], 0L, height_)));
        // A fully set area combined by Xor flips each dot below it, while the blank area written
        // with Overwrite further down clears them.
        if (word == "REVERSE") {
            invert(area);
            place(area, v[0], v[1], 0, Blend::Xor);
            return "area inverted";
        }
        place(area, v[0], v[1], 0, Blend::Overwrite);
        return "area erased";
    }
    if (word == "TEXT") {
        // Six parameters and the content make seven fields; an optional alignment comes between
        // them, so the content is read from the back.
        if (f.size() < 7 || !ints(2) || !f.back().quoted) return bad;
        long rot = 0, xm = 1, ym = 1;
        if (!to_int(f[3].text, &rot) || !to_int(f[4].text, &xm) || !to_int(f[5].text, &ym)) return bad;
        const FontShape *shape = nullptr;
        for (const FontShape &k : kFonts)
            if (f[2].text == k.name) shape = &k;
        std::string m;
        if (!shape) {
            // An unknown font does not lose the text: it is drawn in font 3 and the transcript
            // names the replacement.
            shape = &kFonts[2];
            m = " (font \"" + f[2].text + "\" drawn as font 3)";
        }
        if (xm < 1 || xm > 10 || ym < 1 || ym > 10) return "multipliers must be 1 to 10: " + bad;
        const std::string &content = f.back().text;
        const std::string turned = place(text(content, *shape, static_cast<int>(xm), static_cast<int>(ym)), v[0], v[1], rot);
        // The rotation is mentioned only if place() had no complaint; otherwise the element was
        // drawn unrotated and its note says so.
        return "text \"" + gbk::to_utf8(reinterpret_cast<const uint8_t *>(content.data()), content.size()) +
               "\" in font " + shape->name + " (" + num(shape->w) + "x" + num(shape->h) + ") times " + num(xm) + "x" +
               num(ym) + (rot && turned.empty() ? ", turned " + num(rot) : "") + m + turned;
    }
    if (word == "BARCODE") {
        if (f.size() < 9 || !ints(2) || !f.back().quoted) return bad;
        long h = 0, readable = 0, rot = 0, narrow = 1, wide = 1;
        if (!to_int(f[3].text, &h) || !to_int(f[4].text, &readable) || !to_int(f[5].text, &rot) ||
            !to_int(f[6].text, &narrow) || !to_int(f[7].text, &wide) || h <= 0 || h > 10000 || narrow < 1 ||
            narrow > 10 || wide < 1 || wide > 30)
            return bad;
        const std::string type = f[2].text;
        std::string content = f.back().text;
        struct Kind {
            const char *name;
            int symbology;
            bool narrow_wide;
        };
        // The flag tells which types use the command's wide value for their bars; for the others
        // draw_linear gets 0.
        static const Kind kinds[] = {{"128", BARCODE_CODE128, false},  {"128M", BARCODE_CODE128, false},
                                     {"EAN128", BARCODE_CODE128, false}, {"39", BARCODE_EXCODE39, true},
                                     {"39S", BARCODE_CODE39, true},    {"39C", BARCODE_EXCODE39, true},
                                     {"93", BARCODE_CODE93, false},    {"EAN13", BARCODE_EANX, false},
                                     {"EAN8", BARCODE_EANX, false},    {"UPCA", BARCODE_UPCA, false},
                                     {"UPCE", BARCODE_UPCE, false},    {"25", BARCODE_C25INTER, true},
                                     {"25C", BARCODE_C25INTER, true},  {"CODA", BARCODE_CODABAR, true},
                                     {"MSI", BARCODE_MSI_PLESSEY, false}, {"11", BARCODE_CODE11, true}};
        const Kind *kind = nullptr;
        for (const Kind &k : kinds)
            if (type == k.name) kind = &k;
        if (!kind) return "barcode type \"" + type + "\" not supported: nothing drawn";
        std::string m;
        if (type == "128M") {
            // !nnn are code values: 103..105 start code sets A..C, 99..101
            // switch; in code set C the digits go in pairs.
            std::string data;
            for (size_t i = 0; i < content.size(); ++i) {
                // Only "!" with three digits after it is a code value; "!103AB!9" becomes "AB!9",
                // the last "!" being data.
                if (content[i] == '!' && i + 3 < content.size() && std::isdigit(static_cast<unsigned char>(content[i + 1])) &&
                    std::isdigit(static_cast<unsigned char>(content[i + 2])) &&
                    std::isdigit(static_cast<unsigned char>(content[i + 3]))) {
                    i += 3;
                    continue;
                }
                data.push_back(content[i]);
            }
            content = data;
        }
        SymbolRequest req;
        req.symbology = kind->symbology;
        req.data.assign(content.begin(), content.end());
        const Symbol s = encode_symbol(req);
        if (!s.ok) return "barcode \"" + content + "\" not drawn: " + s.error;
        // Height is cut to the longest label side, and the last argument limits the width to twice
        // that, since even a partly visible symbol need not be longer. An empty bitmap means that
        // the limit was exceeded.
        Bitmap bars = draw_linear(s, static_cast<int>(narrow), static_cast<int>(std::min(h, static_cast<long>(settings_.max_label_dots))),
                                  kind->narrow_wide ? static_cast<int>(wide) : 0, 2 * settings_.max_label_dots);
        if (bars.empty()) return "barcode \"" + content + "\" wider than the label: not drawn";
        if (readable > 0) {
            std::string t;
            for (char ch : s.text)
                if (static_cast<unsigned char>(ch) >= 0x20 && static_cast<unsigned char>(ch) < 0x7F) t.push_back(ch);
            // The text is rendered in font 2 without enlargement, whatever the bars' module width
            // is.
            const Bitmap label = text(t, kFonts[1], 1, 1);
            // Bars and text become one bitmap before place() is called, so that they turn together
            // about the same point.
            Bitmap block(std::max(bars.width, label.width), bars.height + 2 + label.height);
            blit(block, bars, 0, 0);
            const int tx = readable == 1 ? 0 : readable == 3 ? block.width - label.width : (block.width - label.width) / 2;
            blit(block, label, tx, bars.height + 2);
            bars = block;
        }
        const std::string turned = place(bars, v[0], v[1], rot);
        return "barcode " + type + " \"" + content + "\", " + num(s.columns) + " modules, " + num(h) + " dots tall" +
               (readable ? ", with its text" : "") + m + turned;
    }
    if (word == "QRCODE") {
        if (f.size() < 6 || !ints(2) || !f.back().quoted) return bad;
        long cell = 0, rot = 0;
        if (!to_int(f[3].text, &cell) || cell < 1 || cell > 20) return bad;
        // A rotation that cannot be read leaves 0 in rot and does not make the command fail.
        to_int(f[5].text, &rot);
        static const std::string levels = "LMQH";
        const size_t level = levels.find(f[2].text.empty() ? '?' : f[2].text[0]);
        if (f[2].text.size() != 1 || level == std::string::npos) return "error-correction level \"" + f[2].text + "\": " + bad;
        std::string m;
        int mask = -1;
        for (size_t i = 6; i + 1 < f.size(); ++i) {
            const std::string &t = f[i].text;
            if (t == "M1") m += ", model 1 drawn as model 2";
            if (t.size() == 2 && t[0] == 'S' && t[1] >= '0' && t[1] <= '7') mask = t[1] - '0';
        }
        const std::string &content = f.back().text;
        SymbolRequest req;
        req.symbology = BARCODE_QRCODE;
        req.data.assign(content.begin(), content.end());
        req.option_1 = static_cast<int>(level) + 1;
        // zint's option_3 takes the mask plus one, shifted left by 8, so that 0 leaves the choice
        // to zint; S2 gives 768.
        if (mask >= 0) req.option_3 = (mask + 1) << 8;
        const Symbol s = encode_symbol(req);
        const std::string shown = gbk::to_utf8(req.data.data(), req.data.size());
        if (!s.ok) return "QR code \"" + shown + "\" not drawn: " + s.error;
        const std::string turned = place(draw_matrix(s, static_cast<int>(cell)), v[0], v[1], rot);
        return "QR code \"" + shown + "\", level " + levels[level] + ", " + num(s.columns) + "x" + num(s.rows) +
               " modules of " + num(cell) + " dots" + (mask >= 0 ? ", mask " + num(mask) : "") + m + turned;
    }
    if (word == "PRINT") {
        long sets = 1, copies = 1;
        // The number of sets is required; the copies default to 1 when the field is missing, but a
        // bad or zero value refuses the whole command.
        if (f.empty() || !to_int(f[0].text, &sets) || sets < 1) return bad;
        if (f.size() >= 2 && (!to_int(f[1].text, &copies) || copies < 1)) return bad;
        // A PRINT with nothing drawn still gives a page, a blank one of the current size.
        ensure_canvas();
        Page pg;
        pg.kind = Page::Kind::Label;
        pg.image = canvas_;
        // Turning comes before mirroring and both work on the page's own copy, so the canvas stays
        // upright for further drawing.
        if (direction_) pg.image = rotated(pg.image, 180);
        if (mirror_) {
            // A second bitmap is needed since writing in place would overwrite dots not yet read.
            // On a label 440 wide, column 0 goes to column 439.
            Bitmap m(pg.image.width, pg.image.height);
            for (int y = 0; y < m.height; ++y)
                for (int x = 0; x < m.width; ++x) m.set(m.width - 1 - x, y, pg.image.at(x, y));
            pg.image = m;
        }
        // Counts are stored on a single page instead of repeating the picture: "PRINT 2,3" gives
        // one page with 2 sets and 3 copies.
        pg.sets = static_cast<int>(std::min(sets, 1000000L));
        pg.copies = static_cast<int>(std::min(copies, 1000000L));
        ++labels_;
        drawn_ = false;
        printed_.push_back(std::move(pg)); // handed on after the command's line
        return "print " + num(sets) + " label" + (sets > 1 ? "s" : "") + ", " + num(copies) + " cop" +
               (copies > 1 ? "ies" : "y") + " each";
    }
    // Known words that would draw something get their own message, so the transcript shows that
    // the picture lacks an element.
    if (word == "CIRCLE" || word == "DIAGONAL" || word == "ELLIPSE" || word == "BLOCK" || word == "PUTBMP" ||
        word == "PUTPCX")
        return "not drawn by this printer";
    return "unknown command, ignored";
}

// BITMAP x,y,width_bytes,height,mode, then either hexadecimal digits to the
// line end or width_bytes * height raw bytes with no line end. A 0 bit is a
// dot; bit 7 is the leftmost dot of each byte.
size_t TsplDecoder::bitmap(const uint8_t *p, size_t n, bool final)
{
    // The data begin after the fifth comma, which must come within the first 96 bytes and before
    // any line end. head is the index of the first data byte and stays 0 if there is none.
    size_t commas = 0, head = 0;
    for (size_t k = 0; k < n && k < 96; ++k)
        if (p[k] == ',' && ++commas == 5) {
            head = k + 1;
            break;
        }
        else if (p[k] == '\n') break;
    if (head == 0) {
        // With fewer than 96 bytes and no line end the header may only be incomplete, so more
        // bytes are awaited.
        if (!final && n < 96) {
            bool newline = false;
            for (size_t k = 0; k < n; ++k) newline = newline || p[k] == '\n';
            if (!newline) return 0;
        }
        size_t end = 0;
        while (end < n && end < kLineCap && p[end] != '\n') ++end;
        if (end < n) ++end;
        line(p, end, "BITMAP without its five fields: ignored");
        return end;
    }
    // Skips the word and the one byte after it and leaves out the fifth comma: in "BITMAP
    // 10,20,2,3,0," head is 19 and the header is the 11 characters "10,20,2,3,0".
    const std::string header(reinterpret_cast<const char *>(p) + 7, head - 8);
    const std::vector<Field> f = split_fields(header);
    long v[5] = {};
    for (size_t i = 0; i < 5; ++i)
        if (f.size() < 5 || !to_int(f[i].text, &v[i])) {
            // Without usable numbers the length of the data is unknown, so only the header can be
            // taken off the stream.
            line(p, head, "BITMAP with a field that is not a number: the header is ignored");
            return head;
        }
    const long wb = v[2], h = v[3], mode = v[4];
    if (wb <= 0 || h <= 0 || wb > 100000 || h > 100000) {
        line(p, head, "BITMAP of " + num(wb) + "x" + num(h) + " bytes: nonsense size, the header is ignored");
        return head;
    }
    const size_t bytes = static_cast<size_t>(wb) * static_cast<size_t>(h);
    // Hexadecimal when the data start with hex digits.
    const size_t probe = std::min<size_t>(std::min<size_t>(bytes * 2, 64), n - head);
    if (probe < std::min<size_t>(bytes * 2, 64) && !final) return 0;
    bool hex = probe > 0;
    // A single byte that is no hexadecimal digit makes the data raw.
    for (size_t k = 0; k < probe; ++k) hex = hex && std::isxdigit(p[head + k]);
    // Checked before any data are stored. The skip needs to know the form: hexadecimal data end at
    // the line end, with room for CR and LF, while raw data end after exactly `bytes` bytes.
    if (bytes > settings_.max_picture_bytes) {
        line(p, head, "BITMAP of " + num(static_cast<long>(bytes)) + " bytes: larger than the picture limit");
        if (hex)
            skip_through('\n', bytes * 2 + 2, "hexadecimal bitmap data");
        else
            skip(bytes, "bitmap data");
        return head;
    }
    std::vector<uint8_t> data;
    size_t total = 0;
    std::string m;
    if (hex) {
        size_t end = head;
        while (end < n && p[end] != '\n' && end - head <= bytes * 2 + 2) ++end;
        // Hexadecimal data are decoded only once their whole line is in the window.
        if (end == n && !final) return 0;
        size_t digits = head;
        while (digits < end && std::isxdigit(p[digits])) ++digits;
        // Takes two digits per byte up to the first other character, such as a CR. A single digit
        // left over is dropped, and digits beyond the picture's size are ignored.
        for (size_t k = head; k + 1 < digits && data.size() < bytes; k += 2) {
            char pair[3] = {static_cast<char>(p[k]), static_cast<char>(p[k + 1]), 0};
            data.push_back(static_cast<uint8_t>(std::strtol(pair, nullptr, 16)));
        }
        if (data.size() < bytes) m = ", " + num(static_cast<long>(data.size())) + " of " + num(static_cast<long>(bytes)) + " bytes given (the rest blank)";
        // The line end belongs to the hexadecimal form and is used up with it.
        total = end < n ? end + 1 : end;
    } else {
        if (n < head + bytes) {
            // Raw data are awaited in full; only at the end of the stream is a shorter picture
            // accepted.
            if (!final) return 0;
            data.assign(p + head, p + n);
            m = ", the stream ends after " + num(static_cast<long>(data.size())) + " of " + num(static_cast<long>(bytes)) + " bytes";
            total = n;
        } else {
            data.assign(p + head, p + head + bytes);
            // Nothing after the raw data is taken, so a line end sent there reaches step() as an
            // empty line.
            total = head + bytes;
        }
    }
    // Missing bytes are filled with ones because a 1 bit is blank here; zeros would print a black
    // area.
    data.resize(bytes, 0xFF);
    // Each bit is inverted on the way in, as the bitmap's set dots are black: a byte 0x7F sets
    // only the leftmost of its eight dots.
    Bitmap b(static_cast<int>(wb * 8), static_cast<int>(h));
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < wb * 8; ++x)
            b.set(static_cast<int>(x), static_cast<int>(y),
                  !((data[static_cast<size_t>(y * wb + x / 8)] >> (7 - x % 8)) & 1));
    // Mode 0 replaces what is below, 1 adds dots and 2 flips them. An unknown mode acts like 0 and
    // is named in the transcript.
    Blend blend = Blend::Overwrite;
    if (mode == 1) blend = Blend::Or;
    else if (mode == 2) blend = Blend::Xor;
    else if (mode != 0) m += ", mode " + num(mode) + " unknown (drawn over)";
    place(b, v[0], v[1], 0, blend);
    line(p, total, std::string("BITMAP ") + (hex ? "hexadecimal" : "raw") + ", " + num(wb * 8) + "x" + num(h) +
                       " dots at " + num(v[0]) + "," + num(v[1]) + m);
    return total;
}

// Reports drawing that was lost for want of a PRINT. labels_ separates a stream that never printed
// from one with something left over after its last label.
void TsplDecoder::end_of_stream()
{
    if (drawn_ && labels_ == 0) note("the stream ended with a label drawn but never printed: no picture written");
    else if (drawn_) note("the stream ended with drawing after the last PRINT: not printed");
}

} // namespace

// The decoder class is local to its source, so other code gets one only through this function, as
// a plain Decoder.
std::unique_ptr<Decoder> make_tspl_decoder(const Settings &settings, Output &out)
{
    return std::make_unique<TsplDecoder>(settings, out);
}

// Returns the verdict on the bytes seen so far; *complete tells whether more bytes could change
// it. "SI" gives false and incomplete, "BAR" gives true but incomplete because it may become
// BARCODE, and "SIZE " is decided.
bool looks_like_tspl(const uint8_t *data, size_t size, bool *complete)
{
    // The label printers' status query ESC ! ? as the first bytes: a client
    // asking a label printer for its status before the job (in ESC/POS the
    // same bytes would set undefined print-mode bits). It is decided at
    // once, since the client waits for the answer before it sends more.
    static const uint8_t kStatusQuery[] = {0x1B, 0x21, 0x3F};
    const size_t query_bytes = size < sizeof kStatusQuery ? size : sizeof kStatusQuery;
    // A beginning of the query counts as a match, so a lone ESC gives true with *complete false.
    // Empty input is kept out here, since comparing zero bytes would match.
    if (query_bytes > 0 && std::equal(data, data + query_bytes, kStatusQuery)) {
        *complete = query_bytes == sizeof kStatusQuery;
        return true;
    }
    size_t i = 0;
    while (i < size && (data[i] == '\r' || data[i] == '\n' || data[i] == ' ')) ++i;
    // Leading blanks and line ends have been passed over; only capitals are collected, and at most
    // 16, which is longer than any command word.
    std::string word;
    while (i < size && word.size() < 16 && std::isupper(data[i])) word.push_back(static_cast<char>(data[i++]));
    if (i == size) {
        *complete = false;
        return is_command_word(word);
    }
    *complete = true;
    // The word must end in a blank or a line end, so text that merely begins like a command, such
    // as "SIZES", is not taken for one.
    const bool ends = data[i] == ' ' || data[i] == '\r' || data[i] == '\n';
    return ends && is_command_word(word);
}

} // namespace zkvp
